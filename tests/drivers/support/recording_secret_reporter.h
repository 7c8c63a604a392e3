// A missing-secret reporter for tests: while it lives, every report a driver
// makes through ReportMissingSecret (from any thread) is recorded here; when
// it goes, no reporter is installed any more.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Secrets.h"

namespace nktest {

class RecordingSecretReporter {
public:
    // The secret reported missing and the reason given.
    using Report = std::pair<nk::SecretName, std::string>;

    RecordingSecretReporter();
    ~RecordingSecretReporter();
    RecordingSecretReporter(const RecordingSecretReporter&) = delete;
    RecordingSecretReporter& operator=(const RecordingSecretReporter&) = delete;

    // The reports so far, oldest first.
    std::vector<Report> Reports() const;
    // Forgets the reports so far.
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

}  // namespace nktest
