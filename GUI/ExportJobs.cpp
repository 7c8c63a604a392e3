/*
 * Keeps the pending configuration exports in start order and maps each device's answer to a
 * folder. Start and Answered both first drop driver-asked waits from older searches, so a stale
 * wait never claims an answer. Answered then takes the first job listing the MAC and removes that
 * one entry; a job is erased once nothing is left in it.
 */
#include "GUI/ExportJobs.h"

#include <algorithm>

namespace nk {

void ExportJobs::Start(const wxString& folder, const std::vector<ExportSend>& sends, std::uint64_t generation)
{
    EndDriverWaitsBefore(generation);
    if (!sends.empty())
        jobs_.push_back(Job{folder, generation, sends});
}

wxString ExportJobs::Answered(const std::string& mac, std::uint64_t generation)
{
    EndDriverWaitsBefore(generation);
    for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
        const auto device = std::find_if(job->waiting.begin(), job->waiting.end(),
                                         [&mac](const ExportSend& send) { return send.mac == mac; });
        if (device == job->waiting.end())
            continue;
        // Copied first, because erasing the last waiting entry also erases the job, and its folder
        // with it.
        const wxString folder = job->folder;
        job->waiting.erase(device);
        if (job->waiting.empty())
            jobs_.erase(job);
        return folder;
    }
    return wxString();
}

void ExportJobs::EndDriverWaitsBefore(std::uint64_t generation)
{
    for (auto job = jobs_.begin(); job != jobs_.end();) {
        if (job->generation != generation) {
            auto& waiting = job->waiting;
            waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                         [](const ExportSend& send) { return send.byDriver; }),
                          waiting.end());
        }
        // erase hands back the next job, so a job that is now empty is dropped without skipping
        // its neighbour.
        job = job->waiting.empty() ? jobs_.erase(job) : std::next(job);
    }
}

}  // namespace nk
