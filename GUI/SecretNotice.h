// What tells the user an operation was refused because a secret setting is
// missing: which setting, and where the program reads it. A command the user
// started is told in a message box; the search's own completion of a found
// record, which runs at every search, in the status line.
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

// A short line for the status line: the secret's environment variable
// (the box of a command says the rest).
wxString MissingSecretStatusText(SecretName name);

// While one lives on a thread, the work there is the search's own
// completion of a found record, not a command of the user's: a missing
// secret reported on that thread goes to the status line.
class RecordCompletionScope {
public:
    RecordCompletionScope();
    ~RecordCompletionScope();
    RecordCompletionScope(const RecordCompletionScope&) = delete;
    RecordCompletionScope& operator=(const RecordCompletionScope&) = delete;

    // A scope lives on the calling thread.
    static bool Active();

private:
    bool outer_;
};

}  // namespace nk
