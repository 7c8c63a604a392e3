// The message box that tells the user an operation was refused because a
// secret setting is missing: which setting, and where the program reads it.
#pragma once

#include <string>

#include <wx/string.h>

#include "core/Secrets.h"

namespace nk {

// What the box says, in short lines: the secret in words and by its name,
// that the devices it was needed for read "Fail", its environment variable
// and the secrets file in the settings folder, then why that file did not
// count when the lookup's `reason` says so (the part after its "; "). Never
// a value: a lookup's reason holds none.
wxString MissingSecretText(SecretName name, const std::string& reason);

}  // namespace nk
