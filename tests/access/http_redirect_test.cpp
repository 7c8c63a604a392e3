// Redirects against the request kinds of CHttpHelper's library transfers:
// every operation a command or an upload is sent with, answered with each
// redirect status. A Command or an Upload fails (-1, out-parameters as
// passed), the device sees exactly one request and nothing reaches the place
// the redirect names, and the log line names the status and the Location; a
// Read still lands where the redirect points.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "tests/access/helper_operations.h"
#include "tests/access/loopback_devices.h"
#include "tests/support/fake_viewer.h"

namespace {

using namespace httptest;
using Kind = nk::HttpRequestKind;

const char kFormField[] = "importfile";
const char kFormFile[] = "config.bin";

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Read: return "Read";
    case Kind::Command: return "Command";
    case Kind::Upload: return "Upload";
    }
    return "?";
}

// Big enough that a resend would have to rewind it.
const std::string& Content()
{
    static const std::string content = RandomBytes(100000, 31);
    return content;
}

Call Perform(Op op, Kind kind, CHttpHelper& helper, const std::string& path)
{
    Devices& d = Devices::Instance();
    return PerformOp(op, helper, d.Url("plain", path), d.Port("plain"), kUser, kPassword, 0,
                     {Content(), kFormField, kFormFile, "application/octet-stream"}, kind);
}

// The texts logged up to now: a line of the test's own marks the end, so
// every line the helper wrote before it has arrived.
std::vector<std::string> LoggedUpToNow(nktest::FakeViewer& viewer)
{
    static int serial = 0;
    const std::string mark = "end of the helper's lines " + std::to_string(++serial);
    DebugPrintf("%s", mark.c_str());
    std::vector<std::string> texts;
    for (int tries = 0; tries < 200; ++tries) {
        texts.clear();
        bool marked = false;
        for (const auto& t : viewer.Texts()) {
            marked = marked || t.text.find(mark) != std::string::npos;
            texts.push_back(t.text);
        }
        if (marked)
            return texts;
        viewer.WaitFor(texts.size() + 1, 0, 0, std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the log mark never arrived";
    return texts;
}

class Redirects : public LoopbackTest, public ::testing::WithParamInterface<std::tuple<Op, int, Kind>> {};

TEST_P(Redirects, OnlyAReadFollows)
{
    const auto [op, status, kind] = GetParam();
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string path = devices().FreshPath("command");
    const std::string location = devices().Url("plain", path + "-login");
    ASSERT_TRUE(sim("plain").Next({MakeScript(path, {MakeReply(status, "moved", {{"Location", location}})})}));
    CHttpHelper helper(5000);
    const Call c = Perform(op, kind, helper, path);

    const auto sent = EntriesFor(sim("plain"), path);
    const auto landed = EntriesFor(sim("plain"), path + "-login");
    if (kind == Kind::Read) {
        EXPECT_EQ(c.status, 200);
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(landed.size(), 1u);
        return;
    }
    EXPECT_EQ(c.status, -1);
    EXPECT_EQ(c.headers, kSentinelHeaders);
    EXPECT_EQ(c.body, kSentinelBody);
    EXPECT_EQ(sent.size(), 1u) << "the command was sent again";
    EXPECT_TRUE(landed.empty()) << "the redirect was followed";

    int lines = 0;
    for (const auto& text : LoggedUpToNow(viewer))
        if (text.find("redirect " + std::to_string(status)) != std::string::npos) {
            ++lines;
            EXPECT_NE(text.find(location), std::string::npos) << text;
        }
    EXPECT_EQ(lines, 1);
}

INSTANTIATE_TEST_SUITE_P(Http, Redirects,
                         ::testing::Combine(::testing::Values(Op::Get, Op::Put, Op::Post, Op::PostForm,
                                                              Op::PostFormData),
                                            ::testing::Values(301, 302, 303, 307, 308),
                                            ::testing::Values(Kind::Read, Kind::Command, Kind::Upload)),
                         [](const auto& info) {
                             return std::string(OpName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_" + KindName(std::get<2>(info.param));
                         });

// The calls that send a body, made without a kind: they are taken as a
// Command. A device whose every answer redirects to itself sees the body
// once and the call fails, instead of one request per redirect.
class DefaultKind : public LoopbackTest, public ::testing::WithParamInterface<Op> {};

TEST_P(DefaultKind, SendsOnceAlongARedirectChain)
{
    const Op op = GetParam();
    const std::string path = devices().FreshPath("unkinded");
    const std::string url = devices().Url("plain", path);
    const std::uint16_t port = devices().Port("plain");
    const std::vector<nksim::Reply> chain(6, MakeReply(307, "moved", {{"Location", url}}));
    ASSERT_TRUE(sim("plain").Next({MakeScript(path, chain)}));
    CHttpHelper helper(5000);
    Call c;
    switch (op) {
    case Op::Put: c.status = helper.put(url, port, "", "", Content(), c.headers, c.body, 0); break;
    case Op::Post: c.status = helper.post(url, port, "", "", Content(), c.headers, c.body, 0); break;
    case Op::PostForm: {
        const std::string file = devices().folder().Write(kFormFile, Content()).string();
        c.status = helper.post_form(url, port, "", "", kFormField, file, c.headers, c.body, 0);
        break;
    }
    case Op::PostFormData:
        c.status = helper.post_form_data(url, port, "", "", kFormField, kFormFile, "application/octet-stream",
                                         Content(), c.headers, c.body, 0);
        break;
    case Op::Get: FAIL() << "get reads";
    }
    EXPECT_EQ(c.status, -1);
    EXPECT_EQ(c.body, kSentinelBody);
    EXPECT_EQ(EntriesFor(sim("plain"), path).size(), 1u) << "the body was sent again along the redirects";
}

INSTANTIATE_TEST_SUITE_P(Http, DefaultKind, ::testing::Values(Op::Put, Op::Post, Op::PostForm, Op::PostFormData),
                         [](const auto& info) { return std::string(OpName(info.param)); });

// A Location a device wrote to spoil the log: cut, and no control byte gets
// through; the call fails all the same.
class RedirectLog : public LoopbackTest {};

TEST_F(RedirectLog, HostileLocationIsCutAndHasNoControlBytes)
{
    nktest::FakeViewer viewer;
    ASSERT_TRUE(viewer.ok());
    const std::string path = devices().FreshPath("hostile");
    const std::string location = "/login\x1b[2J" + std::string(3000, 'x');
    ASSERT_TRUE(sim("plain").Next({MakeScript(path, {MakeReply(302, "", {{"Location", location}})})}));
    CHttpHelper helper(5000);
    std::string headers, body;
    EXPECT_EQ(
        helper.get(devices().Url("plain", path), devices().Port("plain"), "", "", headers, body, 0, Kind::Command), -1);
    bool logged = false;
    for (const auto& text : LoggedUpToNow(viewer)) {
        if (text.find("redirect 302") == std::string::npos)
            continue;
        logged = true;
        EXPECT_NE(text.find("/login?[2J"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_LT(text.size(), 1024u);
    }
    EXPECT_TRUE(logged);
}

}  // namespace
