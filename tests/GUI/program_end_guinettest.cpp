// The program itself, on this test's X server and inside a lab of its own,
// ends on SIGTERM, SIGINT and SIGHUP as File > Exit ends it: in the middle of
// its first search it closes the window, writes the settings of the run and
// exits with status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GUI/ColumnOrderRules.h"
#include "operations/CommandRules.h"
#include "GUI/components/AppConfig.h"
#include "tests/netlab/netlab.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_kind.h"

extern char** environ;

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

// How long the test waits for the program to start and to end; generous, so
// a loaded machine passes; times the tree's time-out scale. Nothing is
// measured.
const auto kGuard = nktest::Scaled(std::chrono::seconds(30));

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when `pid` is the program and catches `signal` (the SigCgt mask of
// /proc/<pid>/status): its handler is in place.
bool ProgramCatches(pid_t pid, int signal)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    if (ReadText(proc + "/comm") != "netkestra\n")
        return false;
    std::istringstream status(ReadText(proc + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1u) != 0;
    }
    return false;
}

// The program with its own settings folder, in the lab's application
// namespace ("ip netns exec" and "env" replace themselves with it, so the pid
// is the program's); its output goes to `output`.
pid_t StartProgram(const netlab::Lab& lab, const std::string& home, const std::string& output)
{
    std::vector<std::string> args = {
        "ip",        "netns", "exec", lab.app_namespace(), "env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
        NK_NETKESTRA};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the program's end within the guard (then kills it); its wait
// status, -1 when it had to be killed.
int WaitForEnd(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class ProgramEnd : public ::testing::TestWithParam<int> {};

TEST_P(ProgramEnd, TheSignalClosesTheWindowWritesTheSettingsAndExitsWithZero)
{
    NETLAB_REQUIRE_AVAILABLE();
    const int signal = GetParam();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.77.1.1/24");
    netlab::DeviceSpec device("a", lan, "10.77.1.20/24");
    device.sim.personality = "ztbin";
    device.sim.http_port = 0;
    device.sim.udp_ports = {31501};
    device.sim.options = {{"form", "binary"}};
    lab.AddDevice(device);
    std::string error;
    ASSERT_TRUE(lab.Up(&error)) << error;

    // The settings the run starts from: a discovery time-out the options do
    // not allow and a column order that is no order. The window runs with
    // the built-in ones, and only its end writes them.
    nktest::TempDir home;
    const std::string config = home.str() + "/config";
    const std::vector<int> noOrder(nk::DefaultStoredColumnOrder().size(), 0);
    {
        nktest::ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", config);
        AppConfig seed;
        seed.SetDiscoverTimeout(99);
        seed.SetColumnOrder(noOrder);
        ASSERT_EQ(seed.Save(), 1);
    }

    const std::string output = home.str() + "/output.txt";
    const pid_t pid = StartProgram(lab, home.str(), output);
    ASSERT_GT(pid, 0);
    // Started: the handler is in place and the first search reached the
    // device, so the window and its search threads run.
    auto searched = [&lab] {
        for (const netlab::LogEntry& entry : lab.sim("a").Log()) {
            if (entry.kind == "udp")
                return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        started = ProgramCatches(pid, signal) && searched();
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(started) << ReadText(output);

    kill(pid, signal);
    const int status = WaitForEnd(pid);
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << ReadText(output);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(output);

    nktest::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", config);
    AppConfig saved;
    EXPECT_EQ(saved.GetDiscoverTimeout(), nk::kDefaultDiscoveryTimeoutMs / 1000);
    std::vector<int> order;
    saved.GetColumnOrder(order);
    EXPECT_EQ(order, nk::DefaultStoredColumnOrder());
    lab.Down();
}

std::string SignalName(const ::testing::TestParamInfo<int>& info)
{
    const std::map<int, std::string> names = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    return names.at(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnd, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

}  // namespace
