// The FWInfo record: its exact one-line form, that the drivers' XML reader
// gets back every value that was given, and its log form, which keeps
// everything but the password.
#include "drivers/FwInfo.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverResults.h"
#include "drivers/HttpCtrl.h"

#include <gtest/gtest.h>

namespace {

// Arguments are address, MAC, firmware file, model, user and password; the elements come out in
// the order Addr, MacAddr, ModelName, FwFile.
TEST(FwInfo, GoldenTextWithEmptyValueAndEscapes)
{
    const std::string text = make_fw_info("10.1.0.11:8080", "00:1B:A9:05:3C:E0", "/tmp/fw <new> & old.kvx", "", "admin",
                                          "p<&>w\"'");
    // Only <, > and & are escaped; quotes and apostrophes stay as they are, and an empty value is
    // an empty element pair.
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
    // Indexes 3 and 2 are swapped because make_fw_info takes the file before the model.
    const std::string text = make_fw_info(fields[0].value, fields[1].value, fields[3].value, fields[2].value,
                                          fields[4].value, fields[5].value);
    XmlElement record;
    ASSERT_EQ(record.Parse(text), 0) << text;
    std::string version;
    ASSERT_EQ(record.GetAttribute("FWInfo", "version", version), 0);
    EXPECT_EQ(version, "1.0");
    for (const auto& f : fields) {
        // The "unset" seed proves GetText wrote each value, including the empty FwFile.
        std::string value = "unset";
        ASSERT_EQ(record.GetText(f.path, value), 0) << f.path;
        EXPECT_EQ(value, f.value) << f.path;
    }
    // The record stays on one line after a parse and ToString round trip.
    EXPECT_EQ(record.ToString().find('\n'), std::string::npos);
}

TEST(FwInfo, DispatcherBuildsTheSameRecord)
{
    EXPECT_EQ(HttpCtrl::make_fw_info("10.1.0.11:8080", "00:1B:A9:05:3C:E0", "/tmp/fw.kvx", "IPC-1", "admin", "pw"),
              "<FWInfo version=\"1.0\"><Addr>10.1.0.11:8080</Addr><MacAddr>00:1B:A9:05:3C:E0</MacAddr>"
              "<ModelName>IPC-1</ModelName><FwFile>/tmp/fw.kvx</FwFile>"
              "<Username>admin</Username><Password>pw</Password></FWInfo>");
}

TEST(FwInfo, LogFormHoldsNoPasswordAndStillParses)
{
    const std::string password = "S3cr<&\"t";
    const std::string record = make_fw_info("[fe80::1]:81", "02:00:00:00:00:01", "/tmp/f w.kvx", "m<&>", "admin",
                                            password);
    const std::string logged = nk::FwInfoForLog(record);
    // Neither the raw password, nor a prefix of it, nor its escaped form may appear in the log
    // form.
    for (const std::string& form : {password, std::string("S3cr"), std::string("S3cr&lt;&amp;\"t")})
        EXPECT_EQ(logged.find(form), std::string::npos) << logged;

    XmlElement parsed;
    ASSERT_EQ(parsed.Parse(logged), 0) << logged;
    std::string value = "unset";
    // The Password element is still there but empty, so readers of the record still find it.
    ASSERT_EQ(parsed.GetText("Password", value), 0);
    EXPECT_EQ(value, "");
    // Every other field, escapes included, parses back unchanged.
    const std::pair<const char*, const char*> kept[] = {
        {"Addr", "[fe80::1]:81"}, {"MacAddr", "02:00:00:00:00:01"}, {"ModelName", "m<&>"}, {"FwFile", "/tmp/f w.kvx"},
        {"Username", "admin"},
    };
    for (const auto& k : kept) {
        ASSERT_EQ(parsed.GetText(k.first, value), 0) << k.first;
        EXPECT_EQ(value, k.second) << k.first;
    }
}

TEST(FwInfo, LoggableKeys)
{
    const std::string mac = "02:00:00:00:00:01";
    const std::string device = "<DeviceInfo version=\"1.0\"><MacAddr>02:00:00:00:00:01</MacAddr></DeviceInfo>";
    // A bare MAC and a DeviceInfo record have no password to strip, so they come back unchanged.
    EXPECT_EQ(nk::LoggableKey(mac), mac);
    EXPECT_EQ(nk::LoggableKey(device), device);
    EXPECT_EQ(nk::LoggableKey(make_fw_info("a", mac, "", "", "u", "secret")).find("secret"), std::string::npos);
    // A second Password element, or one that cannot be parsed, keeps no password either.
    EXPECT_EQ(
        nk::LoggableKey("<FWInfo><Password>a</Password><x><Password>secret</Password></x></FWInfo>").find("secret"),
        std::string::npos);
    // A record that cannot be parsed is logged as "", not in part.
    EXPECT_EQ(nk::LoggableKey("<FWInfo><Password>secret"), "");
    EXPECT_EQ(nk::RecordMacAddr(device), mac);
    // Text with no MacAddr gives "".
    EXPECT_EQ(nk::RecordMacAddr("not a record"), "");
}

}  // namespace
