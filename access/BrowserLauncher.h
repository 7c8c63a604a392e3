// Opening a device's web page in the user's browser.
//
// The host and page come from discovery replies, so nothing of them reaches
// a browser unchecked: MakeBrowserAddress accepts only an IP literal with an
// optional port and a plain page name, and builds the address again from the
// values it parsed. A launcher then starts the browser on that address
// without a shell.
#pragma once

#include <string>

namespace nk {

// "http://" host "/" page, or false (address untouched) when the host or
// page is refused. The host is an IPv4 literal in dotted decimal ("10.0.0.5")
// or an IPv6 literal in brackets, optionally with a zone of letters, digits,
// ".", "_", "~" and "-" after "%25" ("[fe80::1%25eth0]"); either may be
// followed by ":" and a port of 1 to 65535 in decimal. The page is empty or
// made of letters, digits, ".", "_" and "-". The address is written from the
// parsed values (the addresses in their canonical text, the port without
// leading zeros).
bool MakeBrowserAddress(const std::string& host, const std::string& page, std::string& address);

class IBrowserLauncher {
public:
    virtual ~IBrowserLauncher() = default;
    // Starts the browser on an address MakeBrowserAddress built. 0 once it
    // was started, -1 when it could not be.
    virtual int Open(const std::string& address) = 0;
};

// The desktop's choice of browser: runs "xdg-open" found on PATH, with the
// address as its one argument (no shell), and returns once the program was
// started. The program is reaped by a thread of its own, so nothing waits for
// the browser and no process is left behind as a zombie.
class XdgOpenLauncher : public IBrowserLauncher {
public:
    int Open(const std::string& address) override;
};

}  // namespace nk
