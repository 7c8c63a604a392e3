/*
 * Builds a browser address by checking the host and page and writing them again from parsed
 * values, then starts xdg-open on it. HostText separates a bracketed IPv6 literal (with an
 * optional zone) or an IPv4 literal from its port text, and Canonical rewrites the address through
 * inet_pton and inet_ntop. ParsePort then checks the port before MakeBrowserAddress joins the
 * pieces. Open spawns the program without a shell and leaves a detached thread to wait for the
 * child.
 */
#include "access/BrowserLauncher.h"

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "core/DebugLog.h"

// posix_spawnp takes the environment explicitly; passing environ gives the child this process's
// variables, PATH included.
extern char** environ;

namespace {

const char kBrowserProgram[] = "xdg-open";
const char kZoneSeparator[] = "%25";
const std::size_t kMaxPortDigits = 5;
const long kMaxPort = 65535;

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// An empty page passes, which gives an address that ends in "/".
bool IsPageText(const std::string& page)
{
    for (const char c : page)
        if (!IsAlnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

bool IsZoneText(const std::string& zone)
{
    if (zone.empty())
        return false;
    for (const char c : zone)
        if (!IsAlnum(c) && c != '.' && c != '_' && c != '~' && c != '-')
            return false;
    return true;
}

// 1 to 65535 written in 1 to 5 decimal digits; 0 otherwise.
long ParsePort(const std::string& text)
{
    // Five digits cap the value at 99999 before the range test, so the sum stays small; "08080"
    // has five digits and gives 8080.
    if (text.empty() || text.size() > kMaxPortDigits)
        return 0;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= kMaxPort ? value : 0;
}

// The canonical text of an address literal of `family`, or "".
std::string Canonical(int family, const std::string& text)
{
    // 16 bytes hold an IPv6 address; for AF_INET only the first 4 are written.
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN];
    if (inet_pton(family, text.c_str(), bytes) != 1 || !inet_ntop(family, bytes, out, sizeof out))
        return "";
    return out;
}

// The host part of the address, rebuilt, or "" when the host is refused.
std::string HostText(const std::string& host, std::string& portText)
{
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return "";
        // rest is what follows "]": either nothing, or ":" and a port, so "[::1]x" is refused.
        const std::string rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return "";
            portText = rest.substr(1);
            if (portText.empty())
                return "";
        }
        std::string literal = host.substr(1, close - 1);
        std::string zone;
        const std::size_t percent = literal.find('%');
        if (percent != std::string::npos) {
            // The zone must follow "%25"; a bare "%" as in "[fe80::1%eth0]" is refused.
            if (literal.compare(percent, std::strlen(kZoneSeparator), kZoneSeparator) != 0)
                return "";
            zone = literal.substr(percent + std::strlen(kZoneSeparator));
            literal.resize(percent);
            if (!IsZoneText(zone))
                return "";
        }
        // Rewriting through inet_ntop gives the canonical form, so "[FE80:0::1%25eth0]" becomes
        // "[fe80::1%25eth0]".
        const std::string address = Canonical(AF_INET6, literal);
        if (address.empty())
            return "";
        return "[" + address + (zone.empty() ? "" : kZoneSeparator + zone) + "]";
    }
    // Without brackets the first ":" starts the port, so an unbracketed "::1" leaves an empty
    // address part, which fails the IPv4 parse.
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos) {
        portText = host.substr(colon + 1);
        if (portText.empty())
            return "";
    }
    return Canonical(AF_INET, host.substr(0, colon));
}

}  // namespace

namespace nk {

bool MakeBrowserAddress(const std::string& host, const std::string& page, std::string& address)
{
    if (!IsPageText(page))
        return false;
    std::string portText;
    const std::string hostText = HostText(host, portText);
    if (hostText.empty())
        return false;
    std::string built = "http://" + hostText;
    if (!portText.empty()) {
        const long port = ParsePort(portText);
        if (port == 0)
            return false;
        built += ":" + std::to_string(port);
    }
    address = built + "/" + page;
    return true;
}

int XdgOpenLauncher::Open(const std::string& address)
{
    // argv needs non-const char pointers, so the name and address are copied into locals whose
    // buffers last until posix_spawnp returns.
    std::string program = kBrowserProgram;
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, which is why rc is passed to
    // strerror.
    const int rc = posix_spawnp(&pid, kBrowserProgram, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        NK_LOG("XdgOpenLauncher::Open", "[2]%s not started: %s", kBrowserProgram, std::strerror(rc));
        return -1;
    }
    // The program hands the page to the browser and ends; a thread of its
    // own collects it, holding nothing but its id.
    try {
        // The thread captures only the pid by value, so nothing it uses ends with this call;
        // waitpid is retried while a signal interrupts it.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception& e) {
        // Creating a thread can throw std::system_error; the browser was already started, so the
        // failure is only logged and Open still returns 0.
        NK_LOG("XdgOpenLauncher::Open", "[2]%s not reaped: %s", kBrowserProgram, e.what());
    }
    return 0;
}

}  // namespace nk
