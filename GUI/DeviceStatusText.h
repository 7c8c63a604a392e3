// The texts of the STATUS column, so that every writer uses the same text.
// They are cell vocabulary: never translated.
#pragma once

#include <wx/string.h>

namespace nk {
namespace DeviceStatusText {

inline wxString Login() { return "Login"; }
inline wxString Fail() { return "Fail"; }
inline wxString Success() { return "Success"; }
inline wxString Processing() { return "Processing"; }
inline wxString Queueing() { return "Queueing"; }
// Seconds -1: without seconds.
inline wxString Uploading(int seconds = -1)
{
    return seconds == -1 ? wxString("Uploading") : wxString::Format("Uploading %d sec", seconds);
}
inline wxString Flushing(int percent) { return wxString::Format("Flushing %d %%", percent); }
inline wxString Rebooting(int seconds = -1)
{
    return seconds == -1 ? wxString("Rebooting") : wxString::Format("Rebooting %d sec", seconds);
}
inline wxString NotAvailable() { return "N/A"; }
inline wxString LoginNotSupported() { return "Login function is not supported for this model"; }

}  // namespace DeviceStatusText
}  // namespace nk
