// The configuration exports the user started and whose answers are still to
// come. Each export keeps the folder chosen when it started and the devices
// it waits on; a device's answer belongs to the earliest export still
// waiting on it, so a device exported again into another folder before its
// first answer still answers each export into its own folder. An export
// ends, and nothing of it is kept, with the answer of its last device.
// A device asked through a driver answers within the search it was asked
// under or never (a new search drops the answer): a new search ends its wait.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <wx/string.h>

namespace nk {

// One device an export was sent to: its MAC cell, and whether a driver
// (rather than a controller job) asks it.
struct ExportSend {
    std::string mac;
    bool byDriver = false;
};

class ExportJobs {
public:
    // An export into `folder` was sent to these devices (one entry per
    // device sent) under the search of `generation`; without any, nothing is
    // kept.
    void Start(const wxString& folder, const std::vector<ExportSend>& sends, std::uint64_t generation);
    // The folder of the earliest export still waiting on the device of that
    // MAC cell, which then waits on it no more; "" when no export waits on
    // it (its answer is written nowhere). `generation` is the current
    // search's.
    wxString Answered(const std::string& mac, std::uint64_t generation);

private:
    struct Job {
        wxString folder;
        std::uint64_t generation = 0;
        // The devices whose answers are still to come.
        std::vector<ExportSend> waiting;
    };
    // Ends the waits on devices asked through a driver under another search
    // than `generation`, and the exports left waiting on nothing.
    void EndDriverWaitsBefore(std::uint64_t generation);
    // In the order the exports started.
    std::list<Job> jobs_;
};

}  // namespace nk
