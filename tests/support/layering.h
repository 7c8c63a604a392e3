// Source scan that keeps the layers honest: a file may include only headers
// of its own layer or of the layers below it, and no wx header below GUI/.
#pragma once

#include <string>
#include <vector>

namespace nktest {

struct LayerViolation {
    std::string file;     // path relative to the scanned root
    int line = 0;         // 1-based
    std::string include;  // the included name as written
    std::string reason;
};

// Layer index of a path relative to the source root: core 0, discovery 1,
// access 2, drivers 3, operations 4, GUI/components 5, GUI 6; -1 outside the
// layers.
int LayerOfPath(const std::string& relativePath);

// Scans every C++ source and header under the layer folders of `root`.
std::vector<LayerViolation> ScanLayering(const std::string& root);

std::string Describe(const LayerViolation& v);

}  // namespace nktest
