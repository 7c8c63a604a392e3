// Library transfers of CHttpHelper (get, put, post, post_form,
// post_form_data) against simulated devices on loopback: one table of server
// behaviours run through each of the five operations, then the particulars of
// each operation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "access/HttpHelper.h"
#include "tests/access/helper_operations.h"
#include "tests/access/loopback_devices.h"
#include "tests/sim/codec.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_kind.h"

namespace {

using namespace httptest;

// Field name of the one form part that PostForm and PostFormData send; ExpectContent checks the
// logged part against it, the file name and the type.
const char kFormField[] = "firmware";
const char kFormFile[] = "fw.bin";
const char kFormType[] = "application/octet-stream";  // what libcurl gives a file "fw.bin"

// Content of every upload: binary, NUL bytes included, big enough that a
// resend after a 401 or a 307 must rewind.
const std::string& Content()
{
    // Built on the first call and kept for the program's life, so every case and operation sends,
    // and compares against, the same 200000 bytes.
    static const std::string content = RandomBytes(200000, 7);
    return content;
}

// One request as a case's setup describes it: device is a key of Devices, and timeout_ms goes to
// the CHttpHelper constructor rather than to the call. Defaults are Basic with the known
// credentials and 5000 ms.
struct Request {
    std::string device;
    std::string path;
    std::string user = kUser;
    std::string password = kPassword;
    std::int32_t auth = CURLAUTH_BASIC;
    std::int32_t timeout_ms = 5000;
};

// Turns the device name into its loopback URL and port, and hands PerformOp the shared Content()
// together with the form descriptors. Every operation therefore sends the same bytes, which
// ExpectContent relies on.
Call Perform(Op op, CHttpHelper& helper, const Request& r)
{
    Devices& d = Devices::Instance();
    return PerformOp(op, helper, d.Url(r.device, r.path), d.Port(r.device), r.user, r.password, r.auth,
                     {Content(), kFormField, kFormFile, kFormType});
}

// The request carried the operation's content whole.
void ExpectContent(Op op, const netlab::LogEntry& e)
{
    // GET carries no body, so only its method is checked. Each other operation must have sent
    // Content() whole, as a raw body or as the one form part.
    switch (op) {
    case Op::Get: EXPECT_EQ(e.method, "GET"); break;
    case Op::Put:
    case Op::Post:
        EXPECT_EQ(e.method, op == Op::Put ? "PUT" : "POST");
        // EXPECT_TRUE with a size message instead of EXPECT_EQ, so a mismatch prints a byte count
        // rather than two 200000-byte strings.
        EXPECT_TRUE(e.body == Content()) << "body of " << e.body.size() << " bytes";
        break;
    case Op::PostForm:
    case Op::PostFormData:
        EXPECT_EQ(e.method, "POST");
        // ASSERT_EQ here returns only from ExpectContent, so the part checks below never index an
        // empty list.
        ASSERT_EQ(e.parts.size(), 1u);
        EXPECT_EQ(e.parts[0].name, kFormField);
        EXPECT_EQ(e.parts[0].filename, kFormFile);
        EXPECT_EQ(e.parts[0].type, kFormType);
        EXPECT_TRUE(e.parts[0].data == Content()) << "part of " << e.parts[0].data.size() << " bytes";
        break;
    }
}

// A failed transfer returns -1 and leaves both out-parameters at their sentinel values. Any write
// to them before the failure shows up here.
void ExpectFailed(const Call& c)
{
    EXPECT_EQ(c.status, -1);
    EXPECT_EQ(c.headers, kSentinelHeaders);
    EXPECT_EQ(c.body, kSentinelBody);
}

// setup runs before the helper is built, so its timeout_ms sets the helper's timeout. check gets
// run as a closure it may call more than once or from another thread, and gets the helper so it
// can abort it.
struct ServerCase {
    const char* name;
    // Prepares the devices and says what to request.
    std::function<Request(Devices&)> setup;
    // Runs the request through `run` and checks the outcome.
    std::function<void(Op, const Request&, const std::function<Call()>& run, CHttpHelper&)> check;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

// A device with the fault switch on: -1 and the out-parameters untouched.
ServerCase Failing(const char* name, const char* fault, std::int32_t timeout_ms)
{
    // Builds a case that turns a fault switch on and expects a plain failure. A timeout_ms of 0
    // keeps the Request default of 5000 ms; other values shorten the wait.
    return {name,
            [=](Devices& d) {
                // Only the plain device's switch is set; LoopbackTest's TearDown clears it after
                // each test.
                EXPECT_TRUE(d.Get("plain").Set(fault));
                // FreshPath gives a target no earlier test used, so scripts left from other cases
                // cannot answer it.
                Request r{"plain", d.FreshPath(fault)};
                if (timeout_ms)
                    r.timeout_ms = timeout_ms;
                return r;
            },
            [](Op, const Request&, const std::function<Call()>& run, CHttpHelper&) { ExpectFailed(run()); }};
}

// 14 cases, each run for all five operations by the INSTANTIATE below, 70 tests in all.
const ServerCase kServerCases[] = {
    {"BinaryBody",
     [](Devices& d) {
         Request r{"plain", d.FreshPath("nul")};
         // The length argument keeps the NUL bytes; without it the string would end at the first
         // NUL. The one-time script answers only this fresh target.
         d.Get("plain").Next({MakeScript(r.path, {MakeReply(200, std::string("a\0b\0\0c", 6), {{"X-Kind", "nul"}})})});
         return r;
     },
     [](Op op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 200);
         // rfind with position 0 tests for a prefix: the status line must come first.
         EXPECT_EQ(c.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.headers;
         EXPECT_NE(c.headers.find("X-Kind: nul\r\n"), std::string::npos) << c.headers;
         EXPECT_EQ(c.body, std::string("a\0b\0\0c", 6));
         const auto log = EntriesFor(Devices::Instance().Get(r.device), r.path);
         // The plain device needs no authentication, so exactly one request must reach it.
         ASSERT_EQ(log.size(), 1u);
         ExpectContent(op, log[0]);
     }},
    {"BasicWrongPassword",
     [](Devices& d) {
         // The basic device rejects the password. The helper must hand back the device's 401, its
         // headers and its body, rather than -1.
         Request r{"basic", d.FreshPath("wrong")};
         r.password = "wrong";
         return r;
     },
     [](Op, const Request&, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 401);
         EXPECT_NE(c.headers.find("WWW-Authenticate: Basic"), std::string::npos) << c.headers;
         EXPECT_EQ(c.body, "401 Unauthorized\n");
     }},
    {"DigestChallengeThenOk",
     [](Devices& d) {
         Request r{"digest", d.FreshPath("digest")};
         r.auth = CURLAUTH_DIGEST;
         return r;
     },
     [](Op op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 200);
         // Both replies land in headers. Searching for the 200 only after the 401's position makes
         // their order part of the check.
         const size_t challenge = c.headers.find("HTTP/1.1 401");
         EXPECT_NE(challenge, std::string::npos) << c.headers;
         EXPECT_NE(c.headers.find("HTTP/1.1 200", challenge), std::string::npos) << c.headers;
         // The echo personality names the target in its body, which shows the final reply came
         // from this request.
         EXPECT_NE(c.body.find("target: " + r.path), std::string::npos) << c.body;
         const auto log = EntriesFor(Devices::Instance().Get(r.device), r.path);
         ASSERT_FALSE(log.empty());
         EXPECT_EQ(log.back().auth, "ok");
         EXPECT_EQ(log.back().Header("Authorization").rfind("Digest ", 0), 0u);
         // The digest device answers the first request with a challenge, so log.back() is the
         // retried request.
         ExpectContent(op, log.back());  // sent again, whole, with the answer to the challenge
     }},
    {"NtlmOnlyOffered",
     [](Devices& d) {
         Request r{"plain", d.FreshPath("ntlm")};
         // CURLAUTH_ANY is an unsigned long in libcurl; the cast fits the Request field.
         r.auth = std::int32_t(CURLAUTH_ANY);
         // A scripted 401 that offers only NTLM. Every logged request, the retry included, must go
         // out without an Authorization header.
         d.Get("plain").Next({MakeScript(r.path, {MakeReply(401, "no", {{"WWW-Authenticate", "NTLM"}})})});
         return r;
     },
     [](Op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 401);
         for (const auto& e : EntriesFor(Devices::Instance().Get(r.device), r.path))
             EXPECT_EQ(e.Header("Authorization"), "") << "credentials offered to an NTLM-only server";
     }},
    {"BasicAndDigestOffered",
     [](Devices& d) {
         // The both device offers Basic and Digest and accepts only Digest. With CURLAUTH_ANY the
         // last request must use Digest and succeed.
         Request r{"both", d.FreshPath("both")};
         r.auth = std::int32_t(CURLAUTH_ANY);
         return r;
     },
     [](Op op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 200);
         const auto log = EntriesFor(Devices::Instance().Get(r.device), r.path);
         ASSERT_FALSE(log.empty());
         EXPECT_EQ(log.back().auth, "ok");
         EXPECT_EQ(log.back().Header("Authorization").rfind("Digest ", 0), 0u);
         ExpectContent(op, log.back());
     }},
    Failing("Refused", "refused", 0),
    Failing("NeverAccepted", "no-accept", 300),
    {"RedirectSameHost",
     [](Devices& d) {
         // A 302 to another target on the same device. The landed request must still carry valid
         // credentials, and the 302 must appear in headers before the final 200.
         Request r{"basic", d.FreshPath("start")};
         d.Get("basic").Next(
             {MakeScript(r.path, {MakeReply(302, "", {{"Location", d.Url("basic", r.path + "-landed")}})})});
         return r;
     },
     [](Op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 200);
         EXPECT_NE(c.headers.find("HTTP/1.1 302"), std::string::npos) << c.headers;
         const auto landed = EntriesFor(Devices::Instance().Get(r.device), r.path + "-landed");
         ASSERT_EQ(landed.size(), 1u);
         EXPECT_EQ(landed[0].auth, "ok");
     }},
    {"RedirectOtherHost",
     [](Devices& d) {
         // The Location names the other device, a different 127.0.0.x address and so a different
         // host. The landed request must carry no credentials.
         Request r{"basic", d.FreshPath("away")};
         d.Get("basic").Next(
             {MakeScript(r.path, {MakeReply(302, "", {{"Location", d.Url("other", r.path + "-landed")}})})});
         return r;
     },
     [](Op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 200);
         const auto landed = EntriesFor(Devices::Instance().Get("other"), r.path + "-landed");
         ASSERT_EQ(landed.size(), 1u);
         // landing_auth comes from the other device's start fault, landing.
         EXPECT_FALSE(landed[0].landing_auth);
         EXPECT_EQ(landed[0].Header("Authorization"), "");
     }},
    {"RedirectToFtp",
     [](Devices& d) {
         Request r{"basic", d.FreshPath("ftp")};
         d.Get("basic").Next({MakeScript(
             r.path, {MakeReply(302, "", {{"Location", "ftp://" + d.Address("other") + "/firmware.bin"}})})});
         return r;
     },
     [](Op, const Request&, const std::function<Call()>& run, CHttpHelper&) { ExpectFailed(run()); }},
    {"TemporaryRedirectKeepsTheBody",
     [](Devices& d) {
         Request r{"plain", d.FreshPath("moved")};
         // A 307 to a relative Location keeps the method and body. The landed request must hold
         // the whole content, which needs the rewind Content() is sized to force.
         d.Get("plain").Next({MakeScript(r.path, {MakeReply(307, "", {{"Location", r.path + "-here"}})})});
         return r;
     },
     [](Op op, const Request& r, const std::function<Call()>& run, CHttpHelper&) {
         const Call c = run();
         EXPECT_EQ(c.status, 200);
         const auto landed = EntriesFor(Devices::Instance().Get(r.device), r.path + "-here");
         ASSERT_EQ(landed.size(), 1u);
         ExpectContent(op, landed[0]);
     }},
    Failing("CloseMidReply", "close-reply", 0),
    Failing("SilentAfterAccept", "stall", 1000),
    {"SilentUntilAborted",
     [](Devices& d) {
         // The device stalls. The ten-minute timeout ensures only abort can end the request within
         // the test.
         EXPECT_TRUE(d.Get("plain").Set("stall"));
         Request r{"plain", d.FreshPath("aborted")};
         r.timeout_ms = 10 * 60 * 1000;
         return r;
     },
     // The request runs in another thread; this one aborts once the device
     // holds it. Every later call fails at once.
     [](Op, const Request& r, const std::function<Call()>& run, CHttpHelper& helper) {
         // A real thread (std::launch::async). run captures helper and r by reference, and both
         // outlive pending.get().
         auto pending = std::async(std::launch::async, run);
         // Abort only once the device has logged the request, so it lands mid-transfer rather than
         // before the connection.
         ASSERT_EQ(Devices::Instance().Get(r.device).WaitFor(1, "http", "*", r.path, 30000), 1u);
         helper.abort();
         ExpectFailed(pending.get());
         // A call made after abort on the same helper fails as well, and must also leave the
         // out-parameters alone.
         ExpectFailed(run());
     }},
};

// The parameter pairs an operation with a server case.
class ServerTable : public LoopbackTest, public ::testing::WithParamInterface<std::tuple<Op, ServerCase>> {};

TEST_P(ServerTable, OutcomeAndOutParameters)
{
    const Op op = std::get<0>(GetParam());
    const ServerCase& c = std::get<1>(GetParam());
    // setup first, because the helper's timeout comes from the Request it returns.
    const Request r = c.setup(devices());
    CHttpHelper helper(r.timeout_ms);
    // The run closure captures op, helper and r by reference; all three live until check returns.
    c.check(
        op, r, [&] { return Perform(op, helper, r); }, helper);
}

// Test names read Operation_Case, built from OpName and the case name.
INSTANTIATE_TEST_SUITE_P(
    Http, ServerTable,
    ::testing::Combine(::testing::Values(Op::Get, Op::Put, Op::Post, Op::PostForm, Op::PostFormData),
                       ::testing::ValuesIn(kServerCases)),
    [](const auto& info) { return std::string(OpName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name; });

// ---------------------------------------------------------------------------

class Transfers : public LoopbackTest {};

// An empty std::string as content, with no credentials and auth 0. The device must log
// Content-Length 0, no Expect header, and a complete request.
TEST_F(Transfers, EmptyPutSendsZeroLengthWithoutExpect)
{
    CHttpHelper helper(5000);
    std::string headers, body;
    const std::string path = devices().FreshPath("empty");
    EXPECT_EQ(helper.put(devices().Url("plain", path), devices().Port("plain"), "", "", std::string(), headers, body,
                         0),
              200);
    const auto log = EntriesFor(sim("plain"), path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].Header("Content-Length"), "0");
    EXPECT_FALSE(log[0].expect);
    EXPECT_TRUE(log[0].complete);
}

// Every upload is checked on the unauthenticated plain device with auth 0, so one request each,
// none carrying an Expect header.
TEST_F(Transfers, UploadsCarryNoExpectHeader)
{
    CHttpHelper helper(5000);
    for (const Op op : {Op::Put, Op::Post, Op::PostForm}) {
        SCOPED_TRACE(OpName(op));
        Request r{"plain", devices().FreshPath("expect")};
        r.auth = 0;
        EXPECT_EQ(Perform(op, helper, r).status, 200);
        const auto log = EntriesFor(sim("plain"), r.path);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FALSE(log[0].expect);
    }
}

// Content passed as a shared_ptr. A use_count back to 1 after put returns shows the helper kept no
// reference once the transfer ended.
TEST_F(Transfers, SharedContentIsSentAndLeftToItsOwner)
{
    CHttpHelper helper(5000);
    auto content = std::make_shared<const std::string>(RandomBytes(4096, 3));
    std::string headers, body;
    const std::string path = devices().FreshPath("shared");
    EXPECT_EQ(helper.put(devices().Url("plain", path), devices().Port("plain"), "", "", content, headers, body, 0),
              200);
    // Checked before the log is read: the helper must have released its reference by the time put
    // returns.
    EXPECT_EQ(content.use_count(), 1);
    const auto log = EntriesFor(sim("plain"), path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].body == *content);
}

// extra is sent as raw header lines. content_type is the Content-Type the device must then log.
struct PostCase {
    const char* name;
    std::vector<std::string> extra;
    const char* content_type;
};

void PrintTo(const PostCase& c, std::ostream* os) { *os << c.name; }

class PostHeaders : public LoopbackTest, public ::testing::WithParamInterface<PostCase> {};

// With no extra lines the POST gets the form-urlencoded type. A Content-Type line among the extras
// replaces it, and every extra line must reach the device unchanged.
TEST_P(PostHeaders, ContentTypeAndExtraLines)
{
    const PostCase& c = GetParam();
    CHttpHelper helper(5000);
    std::string headers, body;
    const std::string path = devices().FreshPath("post");
    EXPECT_EQ(helper.post(devices().Url("plain", path), devices().Port("plain"), "", "", std::string("<a/>"), headers,
                          body, 0, c.extra),
              200);
    const auto log = EntriesFor(sim("plain"), path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Header("Content-Type"), c.content_type);
    // "<a/>" is 4 bytes.
    EXPECT_EQ(log[0].Header("Content-Length"), "4");
    EXPECT_EQ(log[0].body, "<a/>");
    for (const auto& line : c.extra) {
        // The header name is the text before the first colon. Rebuilding "name: value" from the
        // logged header must give back the line as sent.
        const std::string name = line.substr(0, line.find(':'));
        EXPECT_EQ(name + ": " + log[0].Header(name), line);
    }
}

INSTANTIATE_TEST_SUITE_P(Http, PostHeaders,
                         ::testing::Values(PostCase{"NoExtraLines", {}, "application/x-www-form-urlencoded"},
                                           PostCase{"SoapLines",
                                                    {"Content-Type: application/soap+xml; charset=utf-8",
                                                     "SOAPAction: \"urn:x\""},
                                                    "application/soap+xml; charset=utf-8"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The empty field name takes precedence over the missing file: a plain empty POST with no parts
// still goes out and returns 200. FormFile's Missing case, which has a field name, fails instead.
TEST_F(Transfers, PostFormWithoutFieldNameSendsAnEmptyPost)
{
    CHttpHelper helper(5000);
    std::string headers, body;
    const std::string path = devices().FreshPath("noform");
    EXPECT_EQ(helper.post_form(devices().Url("plain", path), devices().Port("plain"), "", "", "", "/nonexistent",
                               headers, body, 0),
              200);
    const auto log = EntriesFor(sim("plain"), path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].Header("Content-Length"), "0");
    EXPECT_TRUE(log[0].parts.empty());
}

// A part from memory goes out byte for byte as the part of a file with that
// name and content: same headers, same part, only the boundary differs.
TEST_F(Transfers, PartFromMemoryIsThePartOfTheFile)
{
    // An ampersand entity and a trailing CRLF, so any change to the bytes shows.
    const std::string document = "<?xml version=\"1.0\"?><DVR><Q a=\"&amp;\" /></DVR>\r\n";
    // Written into the devices' folder so post_form can read it from disk.
    const std::string file = devices().folder().Write("cmd/dvrcmd.xml", document).string();
    struct Sent {
        std::string contentType;
        std::string body;
        netlab::LogPart part;
    };
    // A fresh helper for each send. Both requests go to the basic device with real credentials.
    auto send = [&](bool fromMemory) {
        CHttpHelper helper(5000);
        std::string headers, body;
        const std::string path = devices().FreshPath(fromMemory ? "memory" : "file");
        const std::string url = devices().Url("basic", path);
        const int status = fromMemory ? helper.post_form_data(url, devices().Port("basic"), kUser, kPassword,
                                                              "datafile", "dvrcmd.xml", "application/xml", document,
                                                              headers, body, CURLAUTH_BASIC)
                                      : helper.post_form(url, devices().Port("basic"), kUser, kPassword, "datafile",
                                                         file, headers, body, CURLAUTH_BASIC);
        EXPECT_EQ(status, 200);
        const auto log = EntriesFor(sim("basic"), path);
        Sent sent;
        // Anything other than one entry with one part ends this send with an empty Sent, after a
        // failure is recorded.
        if (log.size() != 1 || log[0].parts.size() != 1) {
            ADD_FAILURE() << "no single part sent";
            return sent;
        }
        // The boundary is random: put a fixed text in its place.
        sent.contentType = log[0].Header("Content-Type");
        // 9 is the length of "boundary=". From "multipart/form-data; boundary=XYZ" this takes
        // "XYZ".
        const std::string boundary = sent.contentType.substr(sent.contentType.find("boundary=") + 9);
        sent.body = log[0].body;
        // Every occurrence, in the header and in the body, becomes the fixed text "BOUNDARY", so
        // the two sends compare equal when only the boundary differs.
        for (auto* text : {&sent.contentType, &sent.body})
            for (std::size_t at; (at = text->find(boundary)) != std::string::npos;)
                text->replace(at, boundary.size(), "BOUNDARY");
        sent.part = log[0].parts[0];
        return sent;
    };
    const Sent fromFile = send(false);
    const Sent fromMemory = send(true);
    // The file's part gets the type libcurl gives a .xml name, the type post_form_data is handed
    // explicitly.
    EXPECT_EQ(fromFile.part.type, "application/xml");
    EXPECT_EQ(fromFile.part.filename, "dvrcmd.xml");
    EXPECT_EQ(fromFile.part.data, document);
    EXPECT_EQ(fromMemory.contentType, fromFile.contentType);
    EXPECT_EQ(fromMemory.body, fromFile.body);
    EXPECT_NE(fromMemory.body.find("Content-Disposition: form-data; name=\"datafile\"; filename=\"dvrcmd.xml\""),
              std::string::npos)
        << fromMemory.body;

    // Without a field name nothing is sent.
    CHttpHelper helper(5000);
    // Sentinels, so the -1 call below can be shown to have left headers untouched.
    std::string headers = kSentinelHeaders, body = kSentinelBody;
    // The basic device's log length before the call, to see that nothing new arrives.
    const std::size_t before = sim("basic").Log().size();
    EXPECT_EQ(helper.post_form_data(devices().Url("basic", "/none"), devices().Port("basic"), kUser, kPassword, "",
                                    "dvrcmd.xml", "application/xml", document, headers, body, CURLAUTH_BASIC),
              -1);
    EXPECT_EQ(headers, kSentinelHeaders);
    // Waiting 300 ms for one more entry and still getting the old count shows no request reached
    // the device.
    EXPECT_EQ(sim("basic").WaitFor(before + 1, "*", "*", "*", 300), before);
}

// A form file that is missing or is no regular file fails at once: a FIFO
// would block the library's read for ever, a device could be read without end.
struct FormFileCase {
    // make builds the bad path inside the test's temporary folder, or returns a fixed system path.
    const char* name;
    std::function<std::string(const nktest::TempDir&)> make;  // gives the path
};

void PrintTo(const FormFileCase& c, std::ostream* os) { *os << c.name; }

class FormFile : public LoopbackTest, public ::testing::WithParamInterface<FormFileCase> {};

TEST_P(FormFile, RefusedAtOnceWithNothingSent)
{
    nktest::TempDir dir;
    // The path is made on the test thread, before the transfer starts.
    const std::string file = GetParam().make(dir);
    CHttpHelper helper(5000);
    const std::string path = devices().FreshPath("form");
    const std::string url = devices().Url("plain", path);  // the device starts on this thread, which outlives it
    const std::uint16_t port = devices().Port("plain");
    // The call runs on another thread, so a post_form that blocks reading the file cannot hang the
    // test.
    auto pending = std::async(std::launch::async, [&] {
        Call c;
        c.status = helper.post_form(url, port, "", "", kFormField, file, c.headers, c.body, 0);
        return c;
    });
    const bool returned = pending.wait_for(nktest::Scaled(std::chrono::seconds(10))) == std::future_status::ready;
    EXPECT_TRUE(returned) << "post_form still reading " << file;
    if (!returned) {  // a blocked FIFO reader gets its end of file; a device read ends with the transfer
        // Opening a FIFO for writing without blocking succeeds only if a reader is present.
        // Closing it at once gives that reader end of file. Paths that cannot be opened are
        // skipped.
        const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        // Ends a transfer still reading, such as one streaming /dev/zero.
        helper.abort();
    }
    // Whether it returned at once or was unblocked, the call must fail with untouched
    // out-parameters.
    ExpectFailed(pending.get());
    // A refused file must fail before any request reaches the device.
    EXPECT_TRUE(EntriesFor(sim("plain"), path).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Http, FormFile,
    ::testing::Values(FormFileCase{"Missing", [](const nktest::TempDir& d) { return d.str() + "/no-such-file.bin"; }},
                      FormFileCase{"Fifo",
                                   [](const nktest::TempDir& d) {
                                       // A FIFO no process writes to: a blocking read of it would
                                       // never return.
                                       const std::string path = d.str() + "/fw.bin";
                                       EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
                                       return path;
                                   }},
                      FormFileCase{"Folder", [](const nktest::TempDir& d) { return d.str(); }},
                      FormFileCase{"Device", [](const nktest::TempDir&) { return std::string("/dev/zero"); }},
                      FormFileCase{"LinkToAFifo",
                                   [](const nktest::TempDir& d) {
                                       // The form file's name is a symbolic link whose target is a
                                       // FIFO.
                                       const std::string fifo = d.str() + "/pipe";
                                       const std::string link = d.str() + "/fw.bin";
                                       EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                                       EXPECT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
                                       return link;
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfers, UrlWithoutSchemeIsPlainHttp)
{
    CHttpHelper helper(5000);
    std::string headers, body;
    const std::string path = devices().FreshPath("noscheme");
    const std::string url = devices().Address("plain") + ":" + std::to_string(devices().Port("plain")) + path;
    EXPECT_EQ(helper.get(url, devices().Port("plain"), "", "", headers, body, 0), 200);
    EXPECT_EQ(EntriesFor(sim("plain"), path).size(), 1u);
}

// The credentials are given but the authentication kind is 0. None are sent, so the basic device
// logs them as missing and answers 401.
TEST_F(Transfers, NoAuthenticationKindSendsNoCredentials)
{
    CHttpHelper helper(5000);
    std::string headers, body;
    const std::string path = devices().FreshPath("anon");
    EXPECT_EQ(helper.get(devices().Url("basic", path), devices().Port("basic"), kUser, kPassword, headers, body, 0),
              401);
    const auto log = EntriesFor(sim("basic"), path);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].auth, "missing");
}

// The overall limit ends a transfer that keeps the device busy but is not
// stalled long enough for the stall limit.
TEST_F(Transfers, OverallLimitEndsASlowReply)
{
    // Every reply from plain is delayed 1500 ms: longer than the 300 ms overall limit, shorter
    // than the helper's 5000 ms timeout.
    ASSERT_TRUE(sim("plain").Set("delay", "1500"));
    // A limit of 0 sets no overall limit, so the slow reply arrives as 200. 300 ends the transfer
    // with -1.
    for (const int limit : {0, 300}) {
        SCOPED_TRACE(limit);
        CHttpHelper helper(5000);
        helper.set_transfer_timeout(limit);
        std::string headers, body;
        EXPECT_EQ(helper.get(devices().Url("plain", devices().FreshPath("slow")), devices().Port("plain"), "", "",
                             headers, body, 0),
                  limit ? -1 : 200);
    }
}

// Two threads on one helper: the second request waits until the first is
// answered, so the device never sees both at once.
TEST_F(Transfers, RequestsOnOneHelperNeverOverlap)
{
    // The gate switch makes plain hold requests until it is cleared.
    CHttpHelper helper(5000);
    auto& plain = sim("plain");
    ASSERT_TRUE(plain.Set("gate"));
    const std::string first = devices().FreshPath("first");
    const std::string second = devices().FreshPath("second");
    auto get = [&](const std::string& path) {
        std::string headers, body;
        return helper.get(devices().Url("plain", path), devices().Port("plain"), "", "", headers, body, 0);
    };
    // The first request reaches the device and is held there by the gate.
    auto a = std::async(std::launch::async, get, first);
    ASSERT_EQ(plain.WaitFor(1, "http", "GET", first), 1u);
    auto b = std::async(std::launch::async, get, second);
    // The second request must not reach the device within 500 ms while the first is still
    // unanswered on the same helper.
    EXPECT_EQ(plain.WaitFor(1, "http", "GET", second, 500), 0u) << "second request reached the device early";
    // Clearing the gate answers the first request, which lets the second through.
    ASSERT_TRUE(plain.Clear("gate"));
    EXPECT_EQ(a.get(), 200);
    EXPECT_EQ(b.get(), 200);
    // The second request reached the device exactly once, after the first was answered.
    EXPECT_EQ(EntriesFor(plain, second).size(), 1u);
}

}  // namespace
