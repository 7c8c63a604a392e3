/*
 * Tests the CWP message layer: the byte-count frame, the hand-laid login and heartbeat texts, the
 * head builder and head reader, the auth and alarm reply readers, and the helpers that build
 * config-upload HTTP text. Built texts are checked both byte for byte against golden strings and
 * by parsing them with nlohmann, which shows that escaping holds. Readers run on prefilled records
 * to show which fields change, where texts are cut and that a failed read changes nothing. Auth
 * and HeartBeat draw message ids from one counter, so back-to-back builds get consecutive ids.
 */
#include "drivers/cwjson/CwJsonMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using nk::CwJsonHead;

// This strips the layout whitespace so the compact form of the login text can be checked. The
// texts it is given hold no tab or newline inside a string.
std::string WithoutTabsAndNewlines(std::string text)
{
    std::string out;
    for (const char c : text) {
        if (c != '\t' && c != '\n')
            out += c;
    }
    return out;
}

TEST(CwpFrame, LengthInBytesThenAtThenText)
{
    // 118 x characters plus two braces make 120 bytes.
    const std::string json = "{" + std::string(118, 'x') + "}";
    ASSERT_EQ(json.size(), 120u);
    EXPECT_EQ(nk::FrameCwpMessage(json), "CWP120@" + json);
    // The length counts bytes: eight ASCII bytes plus a three-byte character give 11. A null text
    // frames as length zero.
    EXPECT_EQ(nk::FrameCwpText("{\"n\":\"\xe6\xb0\xb4\"}"), "CWP11@{\"n\":\"\xe6\xb0\xb4\"}");
    EXPECT_EQ(nk::FrameCwpText(nullptr), "CWP0@");
}

TEST(CwJsonAuth, WrittenTextOfTheLoginRequest)
{
    int32_t id = 0;
    const std::string text = nk::BuildCwJsonAuth("admin", "secret", &id);
    // The id depends on how many messages were built before, so the expected text splices in
    // whatever id was reported.
    const std::string ids = std::to_string(id);
    // The login text is laid out with tabs and newlines, and its token is empty.
    EXPECT_EQ(text,
              "{\n\t\"head\":\n\t{\n"
              "\t\t\"version\":\"1.0\",\n"
              "\t\t\"token\":\"\",\n"
              "\t\t\"type\":\"request\",\n"
              "\t\t\"action\":\"CW_JSON_Auth\",\n"
              "\t\t\"message_id\":" +
                  ids +
                  "\n"
                  "\t},\n\t\"body\":\n\t{\n"
                  "\t\t\"UserName\":\"admin\",\n"
                  "\t\t\"UserPassword\":\"secret\"\n"
                  "\t}\n}");
    EXPECT_EQ(WithoutTabsAndNewlines(text),
              "{\"head\":{\"version\":\"1.0\",\"token\":\"\",\"type\":\"request\",\"action\":\"CW_JSON_Auth\","
              "\"message_id\":" +
                  ids + "},\"body\":{\"UserName\":\"admin\",\"UserPassword\":\"secret\"}}");
}

TEST(CwJsonAuth, HostileCredentialsStayInsideTheirTwoMembers)
{
    // A quote, a trailing backslash, a text that would close UserName and open a second
    // UserPassword, control characters, and multibyte input. Parsing must still find exactly two
    // members holding these values unchanged.
    const std::string users[] = {"a\"b", "a\\", "x\",\"UserPassword\":\"y", "tab\tline\nend\x01", "\xe6\xb0\xb4"};
    for (const std::string& user : users) {
        const std::string password = user + "!";
        const nlohmann::ordered_json msg = nlohmann::ordered_json::parse(nk::BuildCwJsonAuth(user, password));
        const auto& body = msg.at("body");
        ASSERT_EQ(body.size(), 2u) << user;
        EXPECT_EQ(body.at("UserName"), user);
        EXPECT_EQ(body.at("UserPassword"), password);
    }
}

TEST(CwJsonAuth, ConsecutiveBuildsCarryConsecutiveIds)
{
    int32_t first = 0;
    int32_t second = 0;
    nk::BuildCwJsonAuth("u", "p", &first);
    // The heartbeat follows the auth build, so its id is one higher. It has no body, and the quote
    // in its token is escaped.
    const std::string heartbeat = nk::BuildCwJsonHeartBeat("t\"k", &second);
    EXPECT_EQ(second, first + 1);
    const auto msg = nlohmann::ordered_json::parse(heartbeat);
    EXPECT_FALSE(msg.contains("body"));
    EXPECT_EQ(msg.at("head").at("token"), "t\"k");
    EXPECT_EQ(msg.at("head").at("action"), "CW_JSON_HeartBeat");
    EXPECT_EQ(msg.at("head").at("message_id"), second);
}

TEST(CwJsonHeadBuilder, ReplyFlagGivesResponseType)
{
    nk::JsonDocument doc;
    int32_t id = 0;
    // The final true makes the head type "response" instead of "request".
    nk::BuildCwJsonHead("CW_JSON_GetTime", "42", doc, &id, true);
    const auto msg = nlohmann::ordered_json::parse(doc.Write());
    EXPECT_EQ(msg.dump(), R"({"head":{"version":"1.0","token":"42","type":"response","action":"CW_JSON_GetTime",)"
                          R"("message_id":)" +
                              std::to_string(id) + "}}");
}

// Each field gets a sentinel value, so Describe shows which fields a read changed.
CwJsonHead Prefilled()
{
    CwJsonHead h;
    h.version = "v0";
    h.token = "t0";
    h.type = "y0";
    h.code = -1;
    h.reason = "r0";
    h.action = "a0";
    h.length = -2;
    h.message_id = -3;
    h.event = "e0";
    return h;
}

// Joins all nine head fields with '|' so a whole head compares as one string.
std::string Describe(const CwJsonHead& h)
{
    return h.version + "|" + h.token + "|" + h.type + "|" + std::to_string(h.code) + "|" + h.reason + "|" + h.action +
           "|" + std::to_string(h.length) + "|" + std::to_string(h.message_id) + "|" + h.event;
}

struct HeadCase {
    const char* name;
    std::string reply;
    std::string head;  // Describe() after ParseCwJsonReplyHead on a prefilled record
};

TEST(CwJsonHeadReader, Table)
{
    const std::string longReason(140, 'r');
    // 127 ASCII bytes are followed by a two-byte character, so a cut at 128 would split it. The
    // reader drops the whole character and keeps 127 bytes.
    const std::string accented = std::string(127, 'a') + "\xc3\xa9";
    const HeadCase cases[] = {
        {"NumberCodeStringReason",
         R"({"head":{"version":"1.0","token":"ab","type":"response","code":401,"reason":"bad \"pw\"",)"
         R"("action":"CW_JSON_Auth","message_id":9,"event":"ev"}})",
         R"(1.0|ab|response|401|bad \"pw\"|CW_JSON_Auth|-2|9|ev)"},
        {"UnknownMemberIgnoredMissingKept", R"({"head":{"extra":{"code":5},"code":"12x"}})",
         "v0|t0|y0|12|r0|a0|-2|-3|e0"},
        {"NoHeadLeavesRecordUnchanged", R"({"body":{"code":5}})", "v0|t0|y0|-1|r0|a0|-2|-3|e0"},
        {"LongReasonCutAt128Bytes", R"({"head":{"reason":")" + longReason + R"("}})",
         "v0|t0|y0|-1|" + std::string(128, 'r') + "|a0|-2|-3|e0"},
        {"ReasonCutOnACharacterBoundary", R"({"head":{"reason":")" + accented + R"("}})",
         "v0|t0|y0|-1|" + std::string(127, 'a') + "|a0|-2|-3|e0"},
        {"LongActionCutAt32Bytes", R"({"head":{"action":")" + std::string(40, 'x') + R"("}})",
         "v0|t0|y0|-1|r0|" + std::string(32, 'x') + "|-2|-3|e0"},
        {"EmptyMessageIdReadsAsZero", R"({"head":{"message_id":""}})", "v0|t0|y0|-1|r0|a0|-2|0|e0"},
        {"RepeatedMemberCountsWithItsLastValue", R"({"head":{"code":1,"version":"a","code":2,"version":"b"}})",
         "b|t0|y0|2|r0|a0|-2|-3|e0"},
    };
    // The head reader returns true for any JSON object, even one without a head.
    for (const auto& c : cases) {
        CwJsonHead head = Prefilled();
        EXPECT_TRUE(nk::ParseCwJsonReplyHead(c.reply, &head)) << c.name;
        EXPECT_EQ(Describe(head), c.head) << c.name;
    }
}

TEST(CwJsonHeadReader, ReplyAlsoSetsTheLengthAndUnparsableTextChangesNothing)
{
    const std::string reply = R"({"head":{"code":0}, "body":{}})";
    CwJsonHead head = Prefilled();
    ASSERT_TRUE(nk::ParseCwJsonReply(reply, &head));
    // ParseCwJsonReply also stores the byte size of the whole reply in length.
    EXPECT_EQ(head.length, static_cast<int32_t>(reply.size()));
    EXPECT_EQ(head.code, 0);

    head = Prefilled();
    EXPECT_FALSE(nk::ParseCwJsonReply("no object here", &head));
    EXPECT_EQ(Describe(head), Describe(Prefilled()));
}

TEST(CwJsonAuthReply, TokenFromTheBody)
{
    CwJsonHead head;
    std::string token = "before";
    // A 35-character token is cut to its first 32. A reply without a body still succeeds, and the
    // token is left as it was.
    ASSERT_TRUE(nk::ParseCwJsonAuthReply(
        R"({"head":{"code":200,"action":"CW_JSON_Auth"},"body":{"token":"0123456789abcdef0123456789abcdefXYZ"}})",
        &head, &token));
    EXPECT_EQ(head.code, 200);
    EXPECT_EQ(token, "0123456789abcdef0123456789abcdef");

    token = "kept";
    ASSERT_TRUE(nk::ParseCwJsonAuthReply(R"({"head":{"code":401}})", &head, &token));
    EXPECT_EQ(head.code, 401);
    EXPECT_EQ(token, "kept");
}

// Entry i has id i, message "m" followed by i, and a millisecond time too large for 32 bits.
std::string AlarmReply(int count)
{
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i != 0)
            list += ',';
        list += R"({"AlarmID":)" + std::to_string(i) + R"(,"AlarmMsg":"m)" + std::to_string(i) +
                R"(","AlarmTime":1700000000123,"AlarmType":3})";
    }
    return R"({"head":{"action":"CW_JSON_Alarm"},"body":{"Msg":[)" + list + "]}}";
}

TEST(CwJsonAlarmReader, ReadsAtMost1024Messages)
{
    std::vector<nk::CwJsonAlarmMessage> alarms;
    // 1500 entries come in and 1024 are stored, and the return value equals the count stored. The
    // next call replaces the vector rather than appending, so it shrinks to 2.
    EXPECT_EQ(nk::ParseCwJsonAlarmMessages(AlarmReply(1500), &alarms), 1024);
    ASSERT_EQ(alarms.size(), 1024u);
    EXPECT_EQ(alarms[1023].AlarmID, 1023);
    EXPECT_EQ(alarms[1023].AlarmMsg, "m1023");
    EXPECT_EQ(alarms[1023].AlarmTime, 1700000000123LL);
    EXPECT_EQ(alarms[1023].AlarmType, 3);

    EXPECT_EQ(nk::ParseCwJsonAlarmMessages(AlarmReply(2), &alarms), 2);
    EXPECT_EQ(alarms.size(), 2u);
}

TEST(CwJsonAlarmReader, LongMessageCutAndMissingListLeavesRecord)
{
    std::vector<nk::CwJsonAlarmMessage> alarms;
    // The bare 7 is skipped, which leaves a count of 1, and the 200-byte message is cut to 128.
    const std::string reply = R"({"body":{"Msg":[{"AlarmMsg":")" + std::string(200, 'z') + R"("},7]}})";
    EXPECT_EQ(nk::ParseCwJsonAlarmMessages(reply, &alarms), 1);
    EXPECT_EQ(alarms.at(0).AlarmMsg, std::string(128, 'z'));

    // With no Msg array the count is 0, and the vector keeps its one earlier entry.
    for (const char* other : {R"({"head":{}})", R"({"body":{"Msg":"none"}})", "garbage"})
        EXPECT_EQ(nk::ParseCwJsonAlarmMessages(other, &alarms), 0) << other;
    EXPECT_EQ(alarms.size(), 1u);
}

TEST(CfgUploadHeader, GoldenText)
{
    // Host and Referer come from the host argument, Content-Length from the size, and the file
    // name goes into Content-Disposition. The header ends with a blank line.
    EXPECT_EQ(nk::BuildCfgUploadHeader("192.168.1.10:8080", "config.bin", 1234),
              "POST /webs/updateCfg HTTP/1.1\r\n"
              "Accept: text/html, application/xhtml+xml, */*\r\n"
              "Referer: http://192.168.1.10:8080/live.html\r\n"
              "Accept-Language: zh-CN\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n"
              "Content-Type: multipart/form-data; boundary=---------------------------7de3aa27611444\r\n"
              "Accept-Encoding: gzip, deflate\r\n"
              "Host: 192.168.1.10:8080\r\n"
              "Content-Length: 1234\r\n"
              "DNT: 1\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-Control: no-cache\r\n"
              "Content-Disposition: form-data; name=\"fileurl\"; filename=\"config.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n"
              "\r\n");
}

TEST(CfgUploadHeader, RefusesTextsThatWouldBreakAHeaderLine)
{
    struct Case {
        std::string host;
        std::string file;
    };
    // A CR, LF or NUL in either argument, or a double quote in the file name, makes the builder
    // return an empty string.
    const Case cases[] = {
        {"h\r", "f"}, {"h\nX-Evil: 1", "f"},        {std::string("h\0x", 3), "f"}, {"h", "f\r"},
        {"h", "f\n"}, {"h", std::string("f\0", 2)}, {"h", "a\"; name=\"x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nk::BuildCfgUploadHeader(c.host, c.file, 1), "") << c.host << " " << c.file;
    // An apostrophe and non-ASCII bytes in the file name are still accepted.
    EXPECT_NE(nk::BuildCfgUploadHeader("h", "it's \xe6\xb0\xb4.cfg", 1), "");
}

TEST(PrependBoundaryLine, ExactFitWritesAndOneByteShortWritesNothing)
{
    const std::string line = "boundary=---------------------------7de3aa27611444\r\n";
    const std::string data = "PAYLOAD";
    // The buffer is exactly line plus data, and the '#' fill would show any byte left unwritten.
    std::vector<char> buffer(line.size() + data.size(), '#');
    std::size_t length = 0;
    ASSERT_TRUE(nk::PrependBoundaryLine(data.data(), data.size(), buffer.data(), buffer.size(), &length));
    EXPECT_EQ(length, line.size() + data.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), line + data);

    std::vector<char> small(buffer.size() - 1, '#');
    // With one byte too few the call fails, and both the buffer and the preset length stay
    // untouched.
    length = 77;
    EXPECT_FALSE(nk::PrependBoundaryLine(data.data(), data.size(), small.data(), small.size(), &length));
    EXPECT_EQ(std::string(small.begin(), small.end()), std::string(small.size(), '#'));
    EXPECT_EQ(length, 77u);
}

}  // namespace
