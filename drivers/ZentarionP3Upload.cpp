// ZentarionP3HttpCtrl's firmware upload: a multipart POST with Digest that the
// driver builds itself and writes over a plain TCP connection to the
// device's HTTP port.
//
// The recorder's challenge comes from a probe of its login page sent
// without credentials; when it gives no usable Digest challenge, the fallback
// realm and nonce below stand in (recorders that never challenge expect
// them). The client nonce is fresh for every upload. A user name or a file
// name that could break the request head is refused before anything is sent.
//
// The answer is optional on this road: after the last byte the driver waits
// at most min(connect time-out, 5 s) for a status line. A status of 300 or
// more fails the upload (a redirect is no accepted file); silence or a close leaves it a success, which the
// progress poller then confirms or refutes.
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "core/FileBuffer.h"
#include "core/Md5.h"
#include "core/xml/XmlElement.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"
#include "drivers/RawUpload.h"
#include "drivers/ZentarionP3HttpCtrl.h"

namespace {

const char kBoundary[] = "---------------------------17485282843849";
const char kNonceCount[] = "00000001";
// The longest wait for the answer's status line after the last byte.
const std::int32_t kAnswerWaitMs = 5000;

// A challenge value that can stand between double quotes of our head as it
// came: no quote, no backslash (an escaped quote the probe could not undo),
// no control character.
bool UsableChallengeValue(const std::string& value)
{
    return !value.empty() && std::none_of(value.begin(), value.end(),
                                          [](char c) { return c == '"' || c == '\\' || nk::IsControlByte(c); });
}

// A user name that can stand in the quoted username field.
bool UsableUser(const std::string& user)
{
    return std::none_of(user.begin(), user.end(), [](char c) { return c == '"' || c == '\\' || nk::IsControlByte(c); });
}

// 16 lowercase hexadecimal digits from the kernel's random source; "" when
// none can be had.
std::string RandomClientNonce()
{
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return "";
        got += static_cast<std::size_t>(n);
    }
    return HexEncode(bytes, sizeof bytes);
}

}  // namespace

void ZentarionP3HttpCtrl::set_cnonce_source(CnonceSource source) { cnonce_source_ = std::move(source); }

void ZentarionP3HttpCtrl::UpdateFirmware(std::string key, std::string address, std::string user, std::string password,
                                         HttpCtrlCallback callback)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::UpdateFirmware";
    const char* const addr = address.c_str();
    const auto report = [&](std::int32_t value) { nk::ReportNumber(life(), key, value, callback); };
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "[2]%s(#%p) Invalid address", addr, nk::LogThreadId());
        return report(-1);
    }
    std::string mac, file;
    XmlElement record;
    if (record.Parse(key) == 0) {
        record.GetText("MacAddr", mac);
        record.GetText("FwFile", file);
    }
    NK_LOG(kWhere, "%s(#%p) FW_FILE = %s, MAC %s", addr, nk::LogThreadId(), file.c_str(), mac.c_str());

    if (!UsableUser(user) || nk::UploadFileName(file).empty()) {
        NK_LOG(kWhere, "[2]%s(#%p) User or file name cannot go into the request", addr, nk::LogThreadId());
        return report(-1);
    }
    std::unique_ptr<CFileReader> content;
    if (!read_whole_file(file, content)) {
        NK_LOG(kWhere, "[2]%s(#%p) Read the file %s error", addr, nk::LogThreadId(), file.c_str());
        return report(-1);
    }
    if (life()->stopped())
        return;

    std::string realm = kFallbackRealm;
    std::string nonce = kFallbackNonce;
    if (!probe_md5(host, port, user, password, realm, nonce))
        NK_LOG(kWhere, "%s(#%p) No Digest challenge: fallback realm and nonce", addr, nk::LogThreadId());
    const std::string head = build_upload_request(host, kUploadPath, file, user, password, realm, nonce,
                                                  static_cast<std::int64_t>(content->GetSize()));
    if (head.empty()) {
        NK_LOG(kWhere, "[2]%s(#%p) Cannot build the request", addr, nk::LogThreadId());
        return report(-1);
    }
    if (life()->stopped())
        return;

    NK_LOG(kWhere, "%s(#%p) Upgrade firmware", addr, nk::LogThreadId());
    report(0);
    if (!dvr_post(host, port, head, *content)) {
        NK_LOG(kWhere, "[2]%s(#%p) Upgrade firmware Failed", addr, nk::LogThreadId());
        return report(-1);
    }
    report(100);
}

bool ZentarionP3HttpCtrl::probe_md5(const std::string& host, std::int32_t port, const std::string& user,
                                    const std::string& password, std::string& realm, std::string& nonce)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::probe_md5";
    if (life()->stopped())
        return false;
    // The probe goes without credentials: whatever scheme the page offers,
    // the account is never sent in the clear.
    (void)user;
    (void)password;
    std::string r, n;
    helper()->get_digest_challenge(host, nk::HttpPort(port), "", "", r, n);
    if (r.empty() && n.empty()) {
        NK_LOG(kWhere, "[2] Authenticate failed");
        return false;
    }
    if (r.empty())
        NK_LOG(kWhere, "[2] Realm failed");
    if (n.empty())
        NK_LOG(kWhere, "[2] Nonce failed");
    if (r.empty() || n.empty())
        return false;
    if (!UsableChallengeValue(r) || !UsableChallengeValue(n)) {
        NK_LOG(kWhere, "[2] Not match");
        return false;
    }
    realm.swap(r);
    nonce.swap(n);
    return true;
}

std::string ZentarionP3HttpCtrl::build_upload_request(const std::string& host, const std::string& path,
                                                      const std::string& filePath, const std::string& user,
                                                      const std::string& password, const std::string& realm,
                                                      const std::string& nonce, std::int64_t fileSize)
{
    const std::string fileName = nk::UploadFileName(filePath);
    const std::string hostHeader = nk::RawHostHeader(host);
    const std::string hostText = hostHeader.empty() ? host : hostHeader;
    if (fileName.empty() || fileSize < 0 || !UsableUser(user) || !UsableChallengeValue(realm) ||
        !UsableChallengeValue(nonce) ||
        std::any_of(hostText.begin(), hostText.end(), [](char c) { return nk::IsControlByte(c) || c == ' '; }))
        return "";
    const std::string cnonce = cnonce_source_ ? cnonce_source_() : RandomClientNonce();
    if (!UsableChallengeValue(cnonce))
        return "";
    try {
        std::string preamble = std::string("--") + kBoundary + "\r\n";
        preamble += "Content-Disposition: form-data; name=\"file1\"; filename=\"" + fileName + "\"\r\n";
        preamble += "Content-Type: application/octet-stream\r\n\r\n";
        const std::int64_t length = static_cast<std::int64_t>(preamble.size()) + fileSize +
                                    static_cast<std::int64_t>(closing_delimiter().size());

        const std::string ha1 = MD5Hex({user, ":", realm, ":", password});
        const std::string ha2 = MD5Hex({"POST:", path});
        const std::string response = MD5Hex({ha1, ":", nonce, ":", kNonceCount, ":", cnonce, ":auth:", ha2});

        std::string head = "POST " + path + " HTTP/1.1\r\n";
        head += "Host: " + hostText + "\r\n";
        head += "User-Agent: Mozilla/5.0 (Windows NT 6.1) Gecko/20100101\r\n";
        head += "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";
        head += "Accept-Language: zh-TW,zh;q=0.8,en-US;q=0.5,en;q=0.3\r\n";
        head += "Accept-Encoding: gzip, deflate\r\n";
        head += "Referer: http://" + hostText + "/system/Misc.html\r\n";
        head += "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                "\",uri=\"" + path + "\", response=\"" + response + "\", qop=auth, nc=" + kNonceCount + ", cnonce=\"" +
                cnonce + "\"\r\n";
        head += "Connection: keep-alive\r\n";
        head += std::string("Content-Type: multipart/form-data; boundary=") + kBoundary + "\r\n";
        head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += "\r\n";
        head += preamble;
        return head;
    } catch (...) {  // no memory for the head
        return "";
    }
}

bool ZentarionP3HttpCtrl::read_whole_file(const std::string& filePath, std::unique_ptr<CFileReader>& content)
{
    try {
        auto reader = std::make_unique<CFileReader>(filePath);
        if (reader->GetSize() <= 0)
            return false;
        content = std::move(reader);
        return true;
    } catch (...) {  // no memory for the file
        return false;
    }
}

bool ZentarionP3HttpCtrl::dvr_post(const std::string& host, std::int32_t port, const std::string& head,
                                   const IBuffer& content)
{
    const char* const kWhere = "ZentarionP3HttpCtrl::dvr_post";
    nk::RawTarget target;
    if (!nk::ParseRawTarget(host, nk::HttpPort(port), &target)) {
        NK_LOG(kWhere, "[2] Not a numeric address: %s", host.c_str());
        return false;
    }
    const std::shared_ptr<nk::DriverLife> life = this->life();
    const nk::RawStopped stopped = [life] { return life->stopped(); };
    const int fd = nk::ConnectRaw(target, timeout_ms_, stopped);
    if (fd < 0) {
        NK_LOG(kWhere, "[2] Connect failed");
        return false;
    }
    NK_LOG(kWhere, "Send Request ");
    const std::string tail = closing_delimiter();
    std::size_t written = 0;
    const bool sent = nk::WriteRawBuffers(
        fd, {head, std::string_view(content.GetData(), static_cast<std::size_t>(content.GetSize())), tail}, timeout_ms_,
        stopped, &written);
    NK_LOG(kWhere, "Send Request %zu finished", written);
    int status = 0;
    if (sent)
        status = nk::ReadRawStatus(fd, std::min(timeout_ms_, kAnswerWaitMs), stopped);
    ::close(fd);
    if (!sent)
        return false;
    if (nk::RawUploadRefused(status)) {
        NK_LOG(kWhere, "[2] Upload answered %d", status);
        return false;
    }
    return true;
}

std::string ZentarionP3HttpCtrl::closing_delimiter() { return std::string("\r\n--") + kBoundary + "--\r\n"; }
