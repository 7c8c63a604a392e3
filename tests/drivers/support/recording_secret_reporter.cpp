/*
 * The constructor installs a global reporter whose lambda captures this and appends under the
 * mutex. The destructor installs nullptr in its place, so the lambda never runs against a
 * destroyed object.
 */
#include "tests/drivers/support/recording_secret_reporter.h"

using nk::SecretName;
using nk::SetMissingSecretReporter;

namespace nktest {

RecordingSecretReporter::RecordingSecretReporter()
{
    SetMissingSecretReporter([this](SecretName name, const std::string& reason) {
        // Reports can come from any driver thread, and Reports and Clear take the same lock.
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.emplace_back(name, reason);
    });
}

RecordingSecretReporter::~RecordingSecretReporter() { SetMissingSecretReporter(nullptr); }

std::vector<RecordingSecretReporter::Report> RecordingSecretReporter::Reports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

void RecordingSecretReporter::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
}

}  // namespace nktest
