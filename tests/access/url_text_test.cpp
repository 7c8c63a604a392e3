// The texts the controller sends: the percent-encodings of query values and
// of page names, and the iCatch command document.
#include <gtest/gtest.h>

#include <string>

#include "access/ICatchCommand.h"
#include "access/UrlEncode.h"
#include "core/xml/XmlElement.h"

namespace {

// One input with the encodings expected from the query-value encoder and the page-name encoder.
struct EncodeCase {
    std::string in;
    std::string query;  // nk::EncodeQueryValue
    std::string path;   // nk::EncodePathText
};

TEST(UrlEncode, QueryValueAndPathText)
{
    // Both encoders turn space, %, &, #, + and bytes outside printable ASCII into uppercase %XX
    // and keep letters, digits and ._~-; only the page-name form also escapes =, / and ?, so
    // x/../Reboot.cgi stays one segment.
    const EncodeCase cases[] = {
        {"Front Door Cam", "Front%20Door%20Cam", "Front%20Door%20Cam"},
        {"100%", "100%25", "100%25"},
        {"a&b#c+d", "a%26b%23c%2Bd", "a%26b%23c%2Bd"},
        {std::string("\x7F\xC3\xA9\x01", 4), "%7F%C3%A9%01", "%7F%C3%A9%01"},
        {"k=v/w", "k=v/w", "k%3Dv%2Fw"},
        {"a/b c", "a/b%20c", "a%2Fb%20c"},
        {"x/../Reboot.cgi", "x/../Reboot.cgi", "x%2F..%2FReboot.cgi"},
        {"?q#f", "?q%23f", "%3Fq%23f"},
        {"AZaz09._~-", "AZaz09._~-", "AZaz09._~-"},
        {std::string("n\0l", 3), "n%00l", "n%00l"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nk::EncodeQueryValue(c.in), c.query) << c.in;
        EXPECT_EQ(nk::EncodePathText(c.in), c.path) << c.in;
    }
}

TEST(ICatchCommand, LoginDocumentAsTheRecorderReadsIt)
{
    const std::string doc = nk::MakeICatchLoginDocument();
    // Compared byte for byte, then parsed back to check that an XML reader finds the File
    // attribute on GetConfiguration.
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
              "<DVR Platform=\"Hi3520\"><GetConfiguration File=\"service.xml\" /></DVR>");
    XmlElement tree;
    ASSERT_EQ(tree.Parse(doc), 0);
    std::string file;
    EXPECT_EQ(tree.GetAttribute("GetConfiguration", "File", file), 0);
    EXPECT_EQ(file, "service.xml");
}

}  // namespace
