// The program's stored settings as a window test needs them: written before
// the window is made, removed again when the test ends (the window saves its
// settings when it closes).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "GUI/components/AppConfig.h"
#include "GUI/components/NetkestraConfigPath.h"

namespace nktest {

// Stored settings with IPv6 on, on the interface of index `interfaceIndex`.
class Ipv6Settings {
public:
    explicit Ipv6Settings(int interfaceIndex)
    {
        AppConfig stored;
        stored.SetIPv6Enable(true);
        stored.SetIPv6Interface(interfaceIndex);
        EXPECT_EQ(stored.Save(), 1);
    }
    ~Ipv6Settings() { std::filesystem::remove(nk::ToUtf8(NetkestraConfigPath().FullPath("netkestra.cfg"))); }
    Ipv6Settings(const Ipv6Settings&) = delete;
    Ipv6Settings& operator=(const Ipv6Settings&) = delete;
};

}  // namespace nktest
