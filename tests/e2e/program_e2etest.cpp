// The program itself, as installed: started in a lab's application namespace
// with the debug viewer (tools/debugview) reading its log in a /dev/shm of
// their own, it lists a device of every family at its first search (each
// heard the probe, each listed in a log line), then ends on SIGTERM with its
// settings written and exit status 0. Nothing it wrote carries a secret of
// the run (tests/e2e/support/secret_scan.h): not the viewer's lines, its
// standard output and error, its settings folder, nor its command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GUI/ColumnOrderRules.h"
#include "GUI/components/AppConfig.h"
#include "core/DebugMailbox.h"
#include "tests/e2e/support/e2e_devices.h"
#include "tests/e2e/support/e2e_runner.h"
#include "tests/e2e/support/secret_scan.h"
#include "tests/netlab/netlab.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_kind.h"

using nk::kDebugMessageMemoryName;

extern char** environ;

namespace {

const auto* const kInitialCheck = ::testing::AddGlobalTestEnvironment(new netlab::InitialNamespaceCheck);

using nktest::e2e::Kind;
using nktest::e2e::Placement;
using Clock = std::chrono::steady_clock;

// How long the test waits for the program to list and to end; generous, so a
// loaded machine passes; times the tree's time-out scale. Nothing is measured.
const auto kGuard = nktest::Scaled(std::chrono::seconds(40));

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Waits for `pid` within the guard (then kills it); its wait status, -1
// when it had to be killed.
int WaitForEnd(pid_t pid)
{
    const auto deadline = Clock::now() + kGuard;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// The viewer and the program, in the lab's application namespace and in a
// mount namespace of their own whose /dev/shm is a fresh tmpfs: the
// mailboxes they share are no other process's. Both are this process's
// children.
class ViewedProgram {
public:
    ViewedProgram(const netlab::Lab& lab, const std::string& home) : home_(home)
    {
        const std::string netns = "/run/netns/" + lab.app_namespace();
        const int net = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
        if (net < 0)
            return;
        const std::string viewerOut = home + "/viewer.txt";
        std::vector<std::string> viewerArgs = {NK_DEBUGVIEW};
        std::vector<char*> viewerArgv = Pointers(viewerArgs);
        viewer_ = fork();
        if (viewer_ == 0) {
            const int out = open(viewerOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0 || setns(net, CLONE_NEWNET) != 0 || unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("nkshm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
                _exit(126);
            dup2(out, 1);
            dup2(out, 2);
            execv(viewerArgv[0], viewerArgv.data());
            _exit(127);
        }
        // The program starts once the viewer's mailbox is there.
        const std::string mailbox = "/proc/" + std::to_string(viewer_) + "/root/dev/shm/" +
                                    std::string(kDebugMessageMemoryName);
        const auto deadline = Clock::now() + kGuard;
        struct stat st {};
        while (viewer_ > 0 && stat(mailbox.c_str(), &st) != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int mnt = open(("/proc/" + std::to_string(viewer_) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
        if (mnt < 0) {
            close(net);
            return;
        }
        const std::string output = home + "/output.txt";
        std::vector<std::string> args = {NK_NETKESTRA};
        std::vector<char*> argv = Pointers(args);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("HOME=" + home);
        env.push_back("XDG_CONFIG_HOME=" + home + "/config");
        std::vector<char*> envp = Pointers(env);
        program_ = fork();
        if (program_ == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0 || setns(net, CLONE_NEWNET) != 0 || setns(mnt, CLONE_NEWNS) != 0 || chdir("/") != 0)
                _exit(126);
            dup2(out, 1);
            dup2(out, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(mnt);
        close(net);
    }
    ~ViewedProgram()
    {
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        StopViewer();
    }
    ViewedProgram(const ViewedProgram&) = delete;
    ViewedProgram& operator=(const ViewedProgram&) = delete;

    bool started() const { return viewer_ > 0 && program_ > 0; }
    pid_t program() const { return program_; }
    std::string ViewerLines() const { return ReadText(home_ + "/viewer.txt"); }
    std::string ProgramOutput() const { return ReadText(home_ + "/output.txt"); }

    // Sends the signal to the program; its wait status (-1: killed after the
    // guard).
    int End(int signal)
    {
        kill(program_, signal);
        const int status = WaitForEnd(program_);
        program_ = -1;
        return status;
    }
    void StopViewer()
    {
        if (viewer_ <= 0)
            return;
        kill(viewer_, SIGTERM);
        if (WaitForEnd(viewer_) < 0)
            ADD_FAILURE() << "the viewer did not end on SIGTERM";
        viewer_ = -1;
    }

private:
    std::string home_;
    pid_t viewer_ = -1;
    pid_t program_ = -1;
};

TEST(ProgramRun, ListsEveryFamilyThenEndsOnSigtermWithItsSettingsWritten)
{
    NETLAB_REQUIRE_AVAILABLE();
    netlab::Lab lab;
    const int lan = lab.AddLan("10.82.0.1/24");
    // A device of every family, and the texts its record carries as Protocol.
    struct Family {
        Placement placement;
        const char* protocol;
    };
    const std::vector<Family> families = {
        {{"zt-cam", Kind::ZtCamera, lan, "10.82.0.20/24"}, "Tarsk,PSIA"},
        {{"zt-p2", Kind::ZtRecorder, lan, "10.82.0.21/24"}, "ZTP2"},
        {{"zt-xml", Kind::ZtXml, lan, "10.82.0.22/24", nktest::e2e::Reply::Unicast, {{"category", "DVR"}}}, "ZTXML"},
        {{"nuuo", Kind::Nuuo, lan, "10.82.0.23/24"}, "Nuuo"},
        {{"afreey", Kind::Afreey, lan, "10.82.0.24/24"}, "Afreey"},
        {{"dynacolor", Kind::DynaColor, lan, "10.82.0.25/24"}, "DynaColor"},
        {{"tkr61vv", Kind::Tkr61vv, lan, "10.82.0.26/24"}, "TKR61VV"},
        {{"valueip", Kind::ValueIP, lan, "10.82.0.27/24"}, "ValueIP"},
        {{"raysharp", Kind::RaySharp, lan, "10.82.0.28/24"}, "RaySharp"},
        {{"onvif", Kind::Onvif, lan, "10.82.0.29/24"}, "ONVIF"},
    };
    for (const Family& family : families)
        lab.AddDevice(nktest::e2e::Spec(family.placement));
    std::string error;
    ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;

    // Stored settings: a short search and a column order that is no order,
    // which only the program's end replaces; the secrets the families need.
    nktest::TempDir home;
    const std::string config = home.str() + "/config";
    const std::vector<int> noOrder(nk::DefaultStoredColumnOrder().size(), 0);
    {
        nktest::ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", config);
        AppConfig seed;
        seed.SetDiscoverTimeout(2);
        seed.SetColumnOrder(noOrder);
        ASSERT_EQ(seed.Save(), 1);
    }
    {
        const std::string secrets = config + "/Zentarion/Net Kestra/secrets.conf";
        std::ofstream out(secrets);
        for (const auto& [name, value] : nktest::e2e::FixtureSecrets())
            out << name << "=" << value << "\n";
        out.close();
        ASSERT_EQ(chmod(secrets.c_str(), 0600), 0) << secrets;
    }

    ViewedProgram run(lab, home.str());
    ASSERT_TRUE(run.started());
    // Every device listed: its record in a log line of the listing step.
    auto listed = [&](const Family& family) {
        const std::string mac = Lower(lab.mac(family.placement.name));
        std::istringstream lines(run.ViewerLines());
        for (std::string line; std::getline(lines, line);) {
            const std::string lower = Lower(line);
            if (line.find("DeviceSearch::list_device") != std::string::npos && lower.find(mac) != std::string::npos &&
                line.find("<Protocol>" + std::string(family.protocol) + "</Protocol>") != std::string::npos)
                return true;
        }
        return false;
    };
    const auto deadline = Clock::now() + kGuard;
    bool all = false;
    while (!all && Clock::now() < deadline) {
        all = std::all_of(families.begin(), families.end(), listed);
        if (!all)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Family& family : families) {
        EXPECT_TRUE(listed(family)) << family.placement.name;
        size_t probes = 0;
        for (const netlab::LogEntry& entry : lab.sim(family.placement.name).Log())
            probes += entry.kind == "udp" && entry.from.rfind("10.82.0.1:", 0) == 0 ? 1 : 0;
        EXPECT_GE(probes, 1u) << family.placement.name << " heard no probe";
    }

    // The command line of the running program, one argument a line.
    std::string commandLine = ReadText("/proc/" + std::to_string(run.program()) + "/cmdline");
    EXPECT_FALSE(commandLine.empty()) << "the program's command line was not read";
    std::replace(commandLine.begin(), commandLine.end(), '\0', '\n');

    const int status = run.End(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << run.ProgramOutput();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.ProgramOutput();
    run.StopViewer();
    if (::testing::Test::HasFailure())
        std::printf("viewer lines:\n%s\n", run.ViewerLines().c_str());

    nktest::e2e::SecretScan scan;
    for (const auto& [name, value] : nktest::e2e::FixtureSecrets())
        scan.AddSetting(name, value);
    for (const nksim::Config& device : lab.device_configs())
        scan.AddAccount(device.user, device.password);
    const std::string viewerLines = run.ViewerLines();
    EXPECT_FALSE(viewerLines.empty()) << "the viewer took no log line";
    std::vector<std::string> hits = scan.Text("debug viewer output", viewerLines);
    for (const auto& found : {scan.Text("program output and standard error", run.ProgramOutput()),
                              scan.Text("program command line", commandLine), scan.Tree(config, {"/secrets.conf"})})
        hits.insert(hits.end(), found.begin(), found.end());
    for (const std::string& hit : hits)
        ADD_FAILURE() << "secret scan: " << hit;

    nktest::ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", config);
    AppConfig saved;
    EXPECT_EQ(saved.GetDiscoverTimeout(), 2);
    std::vector<int> order;
    saved.GetColumnOrder(order);
    EXPECT_EQ(order, nk::DefaultStoredColumnOrder());
    lab.Down();
}

}  // namespace
