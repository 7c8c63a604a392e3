// The FWInfo record: its exact one-line form, and that the drivers' XML
// reader gets back every value that was given.
#include "drivers/FwInfo.h"
#include "core/xml/XmlElement.h"

#include <gtest/gtest.h>

namespace {

TEST(FwInfo, GoldenTextWithEmptyValueAndEscapes)
{
    const std::string text = make_fw_info("10.1.0.11:8080", "00:1B:A9:05:3C:E0", "/tmp/fw <new> & old.kvx", "", "admin",
                                          "p<&>w\"'");
    EXPECT_EQ(text,
              "<FWInfo version=\"1.0\"><Addr>10.1.0.11:8080</Addr><MacAddr>00:1B:A9:05:3C:E0</MacAddr>"
              "<ModelName></ModelName><FwFile>/tmp/fw &lt;new&gt; &amp; old.kvx</FwFile>"
              "<Username>admin</Username><Password>p&lt;&amp;&gt;w\"'</Password></FWInfo>");
}

TEST(FwInfo, ParsesBackToTheGivenValues)
{
    struct Field {
        const char* path;
        std::string value;
    };
    const Field fields[] = {
        {"Addr", "[fe80::1]:81"}, {"MacAddr", "AA:BB:CC:DD:EE:FF"}, {"ModelName", "IPC-<x>&y"},
        {"FwFile", ""},           {"Username", "a&amp;b"},          {"Password", "</Password><x>&lt;"},
    };
    const std::string text = make_fw_info(fields[0].value, fields[1].value, fields[3].value, fields[2].value,
                                          fields[4].value, fields[5].value);
    XmlElement record;
    ASSERT_EQ(record.Parse(text), 0) << text;
    std::string version;
    ASSERT_EQ(record.GetAttribute("FWInfo", "version", version), 0);
    EXPECT_EQ(version, "1.0");
    for (const auto& f : fields) {
        std::string value = "unset";
        ASSERT_EQ(record.GetText(f.path, value), 0) << f.path;
        EXPECT_EQ(value, f.value) << f.path;
    }
    EXPECT_EQ(record.ToString().find('\n'), std::string::npos);
}

}  // namespace
