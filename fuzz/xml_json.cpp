// Fuzz entry point of the XML library's JSON import: whatever the text, the
// import must not crash, must not nest deeper than the cap, and the tree it
// builds must write, copy and parse again. A copy is compared in decoded
// form: keys become tag text, whose names are kept as they stand and encoded
// on copying.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlMaxDepth;

namespace {

size_t Depth(const XmlElement& root)
{
    size_t deepest = 0;
    std::vector<std::pair<const XmlElement*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [e, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (size_t i = 0; i < e->ChildCount(); ++i)
            pending.emplace_back(e->Child(i), depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlElement root;
    const int result = XmlImportJson(&root, text);
    if (result != 0 && result != 1)
        std::abort();
    if (Depth(root) > kXmlMaxDepth) {
        std::fprintf(stderr, "import nested %zu levels\n", Depth(root));
        std::abort();
    }
    const std::string line = root.ToString();
    const std::unique_ptr<XmlElement> copy = root.Duplicate();
    if (copy->ToDecodedString() != root.ToDecodedString()) {
        std::fprintf(stderr, "copy differs\n first: %s\nsecond: %s\n", root.ToDecodedString().c_str(),
                     copy->ToDecodedString().c_str());
        std::abort();
    }
    XmlElement again;
    (void)again.Parse(line);
    std::string memory;
    root.Export(memory, true, true);
    return 0;
}
