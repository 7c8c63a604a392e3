// Fuzz entry point of the binary image reader: whatever the bytes, reading
// them as a document or as an element must not crash, and an accepted image
// must write back to an image that reads as an equal tree and writes the
// same bytes again. The accepted tree also goes through the inspection
// operations and the text writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

namespace {

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

template <class Tree>
void CheckRoundTrip(const Tree& tree)
{
    const std::string image = tree.ToBinary();
    Tree again;
    if (!again.FromBinary(image))
        Fail("written image is refused");
    if (again.Compare(&tree) != 0 || tree.Compare(&again) != 0)
        Fail("tree read back differs");
    if (again.ToBinary() != image)
        Fail("second image differs");
    (void)again.IntegrityTest();
    (void)again.MemoryUsage();
    again.Compact();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    XmlDocument doc;
    if (doc.FromBinary(bytes)) {
        CheckRoundTrip(doc);
        std::string text;
        doc.SaveToMemory(text, true);
    }

    XmlElement element;
    if (element.FromBinary(bytes)) {
        CheckRoundTrip(element);
        (void)element.ToString();
    }
    return 0;
}
