#include "GUI/ExportJobs.h"

#include <algorithm>

namespace nk {

void ExportJobs::Start(const wxString& folder, const std::vector<std::string>& macs)
{
    if (!macs.empty())
        jobs_.push_back(Job{folder, macs});
}

wxString ExportJobs::Answered(const std::string& mac)
{
    for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
        const auto device = std::find(job->waiting.begin(), job->waiting.end(), mac);
        if (device == job->waiting.end())
            continue;
        const wxString folder = job->folder;
        job->waiting.erase(device);
        if (job->waiting.empty())
            jobs_.erase(job);
        return folder;
    }
    return wxString();
}

}  // namespace nk
