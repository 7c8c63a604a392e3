// The browser launcher: the address check, and the default launcher with a
// stand-in program found on PATH (so no browser can ever start here).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/BrowserLauncher.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The default launcher runs "xdg-open" from PATH without a shell: here a
// stand-in script that writes down its arguments, alone on PATH, so no
// browser can start.
class DefaultLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string script =
            "#!/bin/sh\n"
            "printf '%s\\n' \"$#\" \"$@\" > '" +
            (folder_.path() / "args.tmp").string() + "'\nexec /bin/mv '" + (folder_.path() / "args.tmp").string() +
            "' '" + Args() + "'\n";
        bin_ = folder_.path() / "bin";
        const auto program = folder_.Write("bin/xdg-open", script);
        ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    }
    std::string Args() const { return (folder_.path() / "args").string(); }
    // The stand-in's argument lines, once it has written them (bounded).
    std::vector<std::string> WaitForArgs() const
    {
        for (int i = 0; i < 1000 && !std::filesystem::exists(Args()); ++i)
            std::this_thread::sleep_for(10ms);
        std::ifstream in(Args());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The processes whose parent is this one, zombies included.
    static std::set<long> Children()
    {
        std::set<long> children;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream in(entry.path() / "stat");
            std::string stat;
            if (!std::getline(in, stat))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks.
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            long parent = 0;
            if (rest >> state >> parent && parent == long(getpid()))
                children.insert(std::stol(pid));
        }
        return children;
    }

    nktest::TempDir folder_;
    std::filesystem::path bin_;
    nktest::ScopedEnv env_;
};

TEST_F(DefaultLauncher, SpawnsTheProgramWithTheAddressAsItsOneArgument)
{
    env_.Set("PATH", bin_.string());
    std::string address;
    ASSERT_TRUE(nk::MakeBrowserAddress("[FE80::1%25eth0]:08080", "index.htm", address));
    EXPECT_EQ(address, "http://[fe80::1%25eth0]:8080/index.htm");
    nk::XdgOpenLauncher launcher;
    const std::set<long> before = Children();
    EXPECT_EQ(launcher.Open(address), 0);
    EXPECT_EQ(WaitForArgs(), (std::vector<std::string>{"1", "http://[fe80::1%25eth0]:8080/index.htm"}));
    // The program ended and was collected: no zombie is left behind.
    std::set<long> children = Children();
    for (int i = 0; i < 1000 && children != before; ++i) {
        std::this_thread::sleep_for(10ms);
        children = Children();
    }
    EXPECT_EQ(children, before);
}

TEST_F(DefaultLauncher, NoProgramOnPathFails)
{
    env_.Set("PATH", (folder_.path() / "empty").string());
    nk::XdgOpenLauncher launcher;
    EXPECT_EQ(launcher.Open("http://10.0.0.5/"), -1);
    EXPECT_FALSE(std::filesystem::exists(Args()));
}

}  // namespace
