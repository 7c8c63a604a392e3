// The configuration exports the user started and whose answers are still to
// come. Each export keeps the folder chosen when it started and the devices
// it waits on; a device's answer belongs to the earliest export still
// waiting on it, so a device exported again into another folder before its
// first answer still answers each export into its own folder. An export
// ends, and nothing of it is kept, with the answer of its last device.
//
// User-interface thread only.
#pragma once

#include <list>
#include <string>
#include <vector>

#include <wx/string.h>

namespace nk {

class ExportJobs {
public:
    // An export into `folder` was sent to the devices of these MAC cells
    // (one entry per device sent); without any, nothing is kept.
    void Start(const wxString& folder, const std::vector<std::string>& macs);
    // The folder of the earliest export still waiting on the device of that
    // MAC cell, which then waits on it no more; "" when no export waits on
    // it (its answer is written nowhere).
    wxString Answered(const std::string& mac);

private:
    struct Job {
        wxString folder;
        // The MAC cells of the devices whose answers are still to come.
        std::vector<std::string> waiting;
    };
    // In the order the exports started.
    std::list<Job> jobs_;
};

}  // namespace nk
