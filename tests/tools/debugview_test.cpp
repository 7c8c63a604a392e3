/*
 * Runs the debugview program as a child with a per-test mailbox suffix and checks it from outside.
 * Viewer spawns the program with its stdout on a pipe, collects output until an expected line
 * appears, and kills and reaps it if it is still running at the end. The first test logs through
 * the client functions and expects one printed line per text, video and audio message. It then
 * expects a SIGTERM exit with status 0 that removes all three shared-memory mailboxes. The second
 * test runs only as root and expects the viewer to exit with 1 when one mailbox belongs to another
 * user.
 */
#include "core/DebugLog.h"
#include "core/DebugMailbox.h"
#include "tests/support/run_kind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using nk::DebugAudioMailbox;
using nk::DebugMailboxHost;
using nk::DebugMailboxName;
using nk::DebugTextMailbox;
using nk::DebugUseTestMailboxes;
using nk::kDebugAudioMemoryName;
using nk::kDebugMessageMemoryName;
using nk::kDebugVideoMemoryName;

extern char** environ;

namespace {

// debugview started with its own name suffix, its stdout on a pipe.
class Viewer {
public:
    explicit Viewer(const std::string& suffix)
    {
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto its stdout.
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string program = NK_DEBUGVIEW;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(suffix.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that a read returns 0 once the child exits.
        close(out[1]);
        fd_ = out[0];
    }
    ~Viewer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(fd_);
    }

    // Reads until `needle` appears in the output or 20 s pass.
    bool WaitFor(const std::string& needle)
    {
        // Output is kept across calls, so a later WaitFor also sees text read by an earlier one.
        const auto deadline = std::chrono::steady_clock::now() + nktest::Scaled(std::chrono::seconds(20));
        while (output_.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // poll gets the time left on each round. A timeout, an error or a closed pipe ends the
            // wait with false.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                return false;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends `sig` and returns the exit status (-1 when it did not exit normally).
    int Stop(int sig)
    {
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        // pid_ is cleared so the destructor does not kill or wait for the child a second time.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

bool Exists(const std::string& name)
{
    // A mailbox counts as existing when its shared-memory object opens read-only under its name
    // with a leading '/'.
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

TEST(Debugview, PrintsTextsAndPayloadsAndRemovesMailboxesOnSigterm)
{
    // The "-dv" prefix keeps these names apart from FakeViewer's "-test" suffix for the same pid.
    const std::string suffix = "-dv" + std::to_string(getpid());
    DebugUseTestMailboxes(suffix);
    // A leftover of ours, its last message never taken: the viewer replaces it.
    auto stale = DebugMailboxHost::Create(DebugMailboxName(kDebugMessageMemoryName), sizeof(DebugTextMailbox), nullptr);
    ASSERT_TRUE(stale);
    stale->Head().messageIn = 1;

    Viewer viewer(suffix);
    // Logging starts only after the ready line, which the viewer prints once all three mailboxes
    // exist and its serving threads run.
    ASSERT_TRUE(viewer.WaitFor("debugview: ready\n")) << viewer.output();
    DebugPrintf("%s(#%d) %s", "Test::Run", 7, "tab\there\x01\x7f end");
    const unsigned char bytes[3] = {1, 2, 3};
    ZTDumpMemory(bytes, 3, 5);
    ZTPlayAudio(bytes, 3);
    // The tab, 0x01 and 0x7f come back as \x09, \x01 and \x7F, and all other characters pass
    // unchanged.
    EXPECT_TRUE(viewer.WaitFor("Test::Run(#7) tab\\x09here\\x01\\x7F end\n")) << viewer.output();
    EXPECT_TRUE(viewer.WaitFor("[video] kind=69 length=3 param1=0 param2=0\n")) << viewer.output();
    EXPECT_TRUE(viewer.WaitFor("[audio] kind=1 length=3\n")) << viewer.output();
    EXPECT_TRUE(DebugToolPresent);

    // SIGTERM reaches the viewer's sigwait. The viewer then joins its threads, removes its
    // mailboxes, including the name stale was created under, and returns 0.
    EXPECT_EQ(viewer.Stop(SIGTERM), 0);
    for (const char* name : {kDebugMessageMemoryName, kDebugAudioMemoryName, kDebugVideoMemoryName})
        EXPECT_FALSE(Exists(DebugMailboxName(name))) << name;
}

TEST(Debugview, RefusesAnotherUsersMailbox)
{
    // Only root can fchown the object to another uid, so the test is skipped otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the mailbox to another user";
    }
    const std::string suffix = "-dvo" + std::to_string(getpid());
    DebugUseTestMailboxes(suffix);
    const std::string name = DebugMailboxName(kDebugAudioMemoryName);
    auto other = DebugMailboxHost::Create(name, sizeof(DebugAudioMailbox), nullptr);
    ASSERT_TRUE(other);
    const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);

    Viewer viewer(suffix);
    // The viewer creates the text mailbox first and then fails on the audio one. It removes the
    // text mailbox it made and exits 1, and the other user's mailbox is left in place.
    EXPECT_EQ(viewer.Wait(), 1);
    EXPECT_TRUE(Exists(name));
    EXPECT_FALSE(Exists(DebugMailboxName(kDebugMessageMemoryName)));
    other->Remove();
}

}  // namespace
