// Fuzz entry point of the XML parser and writer: whatever the input, parsing
// must not crash, a parse must equal a copy of the parsed document's root,
// and a tree written as one line must parse again and give the same line
// (names holding a character that is encoded on every copy are left out of
// that comparison).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlElement.h"

using nk::kXmlKindMemory;

namespace {

bool NamesAreStable(const XmlElement& root)
{
    std::vector<const XmlElement*> pending{&root};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        if (e->RawName().find_first_of("&<>\"'") != std::string::npos)
            return false;
        for (size_t i = 0; i < e->ChildCount(); ++i)
            pending.push_back(e->Child(i));
    }
    return true;
}

void Fail(const char* what, const std::string& a, const std::string& b)
{
    std::fprintf(stderr, "%s\n first: %s\nsecond: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The document form, with everything the parser keeps, writes without harm.
    XmlDocument doc(text, kXmlKindMemory);
    std::string saved;
    doc.SaveToMemory(saved, true);
    doc.SaveToMemory(saved, false);

    XmlElement first;
    if (first.Parse(text) != 0)
        return 0;
    const std::string line = first.ToString();
    (void)first.ToDecodedString();

    // Parse gives what a copy of the document's root gives (texts holding
    // numeric references aside: Parse also trims the white space they give).
    if (text.find("&#") == std::string::npos) {
        XmlElement copy;
        copy.CopyFrom(doc.Root());
        if (copy.ToString() != line)
            Fail("copy of the root differs from the parse", line, copy.ToString());
    }

    // A name holding a special character is encoded once more on every copy
    // and may then change how its start tag reads.
    if (!NamesAreStable(first))
        return 0;
    XmlElement second;
    if (second.Parse(line) != 0)
        Fail("written line does not parse again", text, line);
    const std::string again = second.ToString();
    if (again != line)
        Fail("second writing differs", line, again);
    return 0;
}
