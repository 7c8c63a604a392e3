/*
 * Builds throw-away virtual networks out of Linux network namespaces for tests and cleans them up
 * again. A Lab collects LANs and devices, and Up creates one namespace per LAN (holding a bridge),
 * one for the application and one per device, joining them with veth pairs through ip batch files.
 * It then waits until every bridge port forwards and starts a Sim process in each simulated
 * device's namespace, talking to it over a socket pair. Run spawns commands with captured output
 * and a deadline, and it and Sim register child pids in fixed arrays, as Build does with namespace
 * names. This lets a fatal-signal handler kill those children and delete those namespaces.
 * Leftovers of dead processes are found by the "nk<pid>-" name prefix, and InitialNamespaceCheck
 * compares the home namespace before and after a test.
 */
#include "tests/netlab/netlab.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/sim/codec.h"
#include "tests/support/run_kind.h"

// Passed to posix_spawnp so spawned commands inherit this process's environment.
extern char** environ;

namespace netlab {

namespace {

using Clock = std::chrono::steady_clock;

// Where ip netns keeps the bind-mounted files that name namespaces; lab names are joined to it.
const char kNetnsDir[] = "/run/netns";

// ---------------------------------------------------------------------------
// What the signal handlers clean up: fixed arrays, touched only with
// async-signal-safe calls.

const int kMaxEntries = 512;
// Names are truncated to 63 characters plus the terminator when registered.
char g_namespaces[kMaxEntries][64];
// A slot's name is live only while its flag is set; atomic so the signal handler can read it
// without the mutex.
std::atomic<bool> g_ns_used[kMaxEntries];
// Zero marks a free slot; the signal handler kills every positive value.
std::atomic<pid_t> g_pids[kMaxEntries];
// Serializes register and unregister between threads; the signal handler never takes it, since
// locking is not async-signal-safe.
std::mutex g_registry_mutex;

// Fills the first free slot, writing the name before setting the flag so the handler never sees a
// half-copied name; with all 512 slots used the name is dropped without notice.
void RegisterNamespace(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    for (int i = 0; i < kMaxEntries; ++i) {
        if (!g_ns_used[i]) {
            const size_t n = std::min(name.size(), sizeof g_namespaces[i] - 1);
            std::memcpy(g_namespaces[i], name.data(), n);
            g_namespaces[i][n] = '\0';
            g_ns_used[i] = true;
            return;
        }
    }
}

// Clears every slot holding this name, so a name registered twice is fully removed.
void UnregisterNamespace(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    for (int i = 0; i < kMaxEntries; ++i)
        if (g_ns_used[i] && name == g_namespaces[i])
            g_ns_used[i] = false;
}

// Takes the first zero slot; when all are taken the pid is not registered at all.
void RegisterPid(pid_t pid)
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    for (auto& p : g_pids) {
        if (p == 0) {
            p = pid;
            return;
        }
    }
}

// Clears every slot equal to pid.
void UnregisterPid(pid_t pid)
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    for (auto& p : g_pids)
        if (p == pid)
            p = 0;
}

// Same as "ip netns del": detach the bind mount that keeps the namespace and
// remove its name. The namespace goes when nothing uses it any more.
void DeleteNamespaceFile(const char* name)
{
    // Built by hand in a stack buffer, with no allocation, because the signal handler calls this;
    // the copy stops one byte short of the buffer, so an overlong name is truncated.
    char path[128] = "/run/netns/";
    size_t at = std::strlen(path);
    for (size_t i = 0; name[i] && at + 1 < sizeof path; ++i)
        path[at++] = name[i];
    path[at] = '\0';
    // MNT_DETACH unmounts even while the namespace is in use; unlink then removes the empty mount
    // point. Failures of either are ignored.
    umount2(path, MNT_DETACH);
    unlink(path);
}

// Kills every registered child, deletes every registered namespace, then restores the default
// action and re-raises the signal so the process still dies of it and its wait status reports that
// signal.
void OnFatalSignal(int sig)
{
    for (auto& p : g_pids) {
        const pid_t pid = p;
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    for (int i = 0; i < kMaxEntries; ++i)
        if (g_ns_used[i])
            DeleteNamespaceFile(g_namespaces[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Runs its body once per process, however many labs or simulators are started.
void InstallSignalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
                continue;  // ignored by whoever started us: keep it so
            struct sigaction sa {};
            sa.sa_handler = OnFatalSignal;
            // sa_flags stays zero (no SA_RESTART), so a system call interrupted by a handled
            // signal returns EINTR; Run's poll loop tolerates that.
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
    });
}

// ---------------------------------------------------------------------------

int Remaining(Clock::time_point deadline)
{
    // Milliseconds until the deadline, clamped at zero; callers treat zero as expired, e.g. a
    // deadline 3 ms in the past gives 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : int(ms);
}

// Shell-style codes: the exit status, 128 plus the signal number for a killed process (SIGKILL
// gives 137), -1 for anything else.
int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits up to `timeout_ms` for `pid`; kills it if it is still there.
int ReapOrKill(pid_t pid, int timeout_ms)
{
    // Polls with WNOHANG every 5 ms; a timeout of 0 checks once and then kills.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return DecodeStatus(status);
        // waitpid fails when pid is not an unreaped child of this process, e.g. already reaped.
        if (r < 0)
            return -1;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // The blocking wait after SIGKILL reaps the child so no zombie remains.
    if (waitpid(pid, &status, 0) == pid)
        return DecodeStatus(status);
    return -1;
}

std::string ReadFile(const std::string& path)
{
    // Reads the whole file; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool StatNs(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0; }

std::vector<std::string> ListNamespaces()
{
    std::vector<std::string> out;
    // A missing /run/netns means no namespaces, giving an empty list.
    DIR* d = opendir(kNetnsDir);
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            out.push_back(n);
    }
    closedir(d);
    return out;
}

// Pid in a lab namespace name "nk<pid>-...", or 0.
pid_t OwnerOf(const std::string& name)
{
    // E.g. "nk1234-1-app" gives 1234; "nk-x" (no digits) and "nk12" (no dash) give 0. Values above
    // 2^30 are rejected as pids.
    if (name.size() < 4 || name.compare(0, 2, "nk") != 0)
        return 0;
    size_t i = 2;
    long pid = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
        pid = pid * 10 + (name[i++] - '0');
    if (i == 2 || i >= name.size() || name[i] != '-' || pid <= 0 || pid > 1 << 30)
        return 0;
    return pid_t(pid);
}

// The namespace this process started in (the machine's own when tests start
// outside any lab), kept open before any test can move a thread.
const int g_home_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);

// Runs fn on a fresh thread inside the namespace `ns_path` (or `ns_fd`).
std::string RunInThreadOf(const std::string& ns_path, int ns_fd, const std::function<std::string()>& fn)
{
    // setns on a fresh thread moves only that thread, so the caller's thread keeps its namespace
    // and the moved thread simply ends. An fd opened here is closed here; a passed ns_fd stays
    // open for reuse. The result is fn's return value or an error text naming ns_path.
    std::string result;
    std::thread t([&] {
        const int fd = ns_fd >= 0 ? ns_fd : open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0 && fd != ns_fd)
            close(fd);
        result = entered ? fn() : "cannot enter network namespace " + ns_path;
    });
    t.join();
    return result;
}

// Numbers each Lab in this process so two labs never share a prefix; guarded by g_lab_mutex.
uint64_t g_lab_counter = 0;
std::mutex g_lab_mutex;

}  // namespace

// ---------------------------------------------------------------------------

CommandResult Run(const std::vector<std::string>& argv_in, int timeout_ms, const std::string& ns,
                  const std::function<bool()>& until)
{
    CommandResult result;
    // With a namespace the command runs as "ip netns exec <ns> ...", so the child enters it
    // instead of this process.
    std::vector<std::string> args;
    if (!ns.empty())
        args = {"ip", "netns", "exec", ns};
    args.insert(args.end(), argv_in.begin(), argv_in.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the read ends out of the child; dup2 onto 1 and 2 gives the child copies
    // without that flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null so a child never waits for terminal input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must close, or reads would never see end of file after the child
    // exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        // On a failed spawn only err is set; exit_code keeps CommandResult's default.
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // Registered so a fatal signal kills it.
    RegisterPid(pid);
    // A watchdog: times the tree's time-out scale.
    const auto deadline = Clock::now() + nktest::Scaled(std::chrono::milliseconds(timeout_ms));
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        const int left = Remaining(deadline);
        if (left == 0) {
            result.timed_out = true;
            break;
        }
        // until is checked before each poll, and poll is capped at 100 ms when until is given, so
        // a stop is noticed within about 100 ms.
        if (until && until()) {
            result.stopped = true;
            break;
        }
        // EINTR just restarts the loop; any other poll error stops reading.
        if (poll(fds, 2, until ? std::min(left, 100) : left) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so the zero-length or failed read that follows
            // closes that pipe and lowers open_fds.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    const bool cut = result.timed_out || result.stopped;
    if (cut)
        kill(pid, SIGKILL);
    // A cut command is already killed, so 0 only reaps it; a command that closed both pipes gets
    // what is left of the deadline plus one second to exit.
    const int code = ReapOrKill(pid, cut ? 0 : Remaining(deadline) + 1000);
    UnregisterPid(pid);
    // A timed-out or stopped command always reports -1, whatever its status.
    result.exit_code = cut ? -1 : code;
    return result;
}

bool Available(std::string* why)
{
    // why must be non-null on failure; only root can create namespaces.
    if (geteuid() != 0) {
        *why = "network tests need root to create network namespaces (running as uid " + std::to_string(geteuid()) +
               ")";
        return false;
    }
    const CommandResult r = Run({"ip", "-V"}, 5000);
    if (r.exit_code != 0) {
        *why = "network tests need iproute2 (\"ip\" did not run: " + r.err + ")";
        return false;
    }
    return true;
}

bool CiMode()
{
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts.
    return ci && std::string(ci) == "true";
}

::testing::AssertionResult RequireLabNamespace()
{
    // Network namespaces are identified by inode and device of their nsfs file; the thread's own
    // link is compared with each lab file.
    struct stat self {};
    if (!StatNs("/proc/thread-self/ns/net", &self))
        return ::testing::AssertionFailure() << "cannot read this thread's network namespace";
    // Only namespaces named for this pid count, so another process's lab does not satisfy the
    // check.
    for (const auto& n : NamespacesOf(getpid())) {
        struct stat st {};
        if (StatNs(std::string(kNetnsDir) + "/" + n, &st) && st.st_ino == self.st_ino && st.st_dev == self.st_dev)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "this thread is not inside a lab namespace; nothing may be sent from here";
}

// ---------------------------------------------------------------------------
// Sim

std::string LogEntry::Header(const std::string& name) const
{
    // Case-insensitive, first match wins; a missing header and an empty one both give "".
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return "";
}

std::string LogEntry::BasicAccount() const
{
    const std::string header = Header("Authorization");
    std::string decoded;
    // The "Basic " prefix is matched case-sensitively; a missing header or undecodable base64
    // gives "".
    if (header.rfind("Basic ", 0) != 0 || !nksim::Base64Decode(header.substr(6), &decoded))
        return "";
    return decoded;
}

std::unique_ptr<Sim> StartSim(const nksim::Config& config, const std::string& ns, const std::string& folder,
                              std::string* error)
{
    std::unique_ptr<Sim> sim = Sim::Launch(config, ns, folder, error);
    // On a failed Connect the unique_ptr is destroyed, and Sim's destructor stops the child.
    if (!sim || !sim->Connect(error))
        return nullptr;
    return sim;
}

std::unique_ptr<Sim> Sim::Launch(const nksim::Config& config_in, const std::string& ns, const std::string& folder,
                                 std::string* error)
{
    InstallSignalHandlers();
    // Works on a copy so the caller's config keeps an empty log_path.
    nksim::Config config = config_in;
    const std::string base = folder + "/" + config.name;
    if (config.log_path.empty())
        config.log_path = base + ".log";
    {
        // The scope closes the file before fork, so the child reads a complete config.
        std::ofstream out(base + ".conf", std::ios::binary);
        out << nksim::Serialize(config);
        if (!out) {
            *error = "cannot write " + base + ".conf";
            return nullptr;
        }
    }
    // The control connection: a socket pair whose one end the child keeps
    // across exec. It needs no path (a socket's path is bounded, however
    // long the temporary folder's is) and no namespace.
    int pair[2];
    // Both ends start close-on-exec; only the child clears it on pair[1], so no other exec'd
    // process inherits the control socket.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = std::string("no control socket: ") + std::strerror(errno);
        return nullptr;
    }

    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls happen.
    const std::string ns_path = ns.empty() ? "" : std::string(kNetnsDir) + "/" + ns;
    const std::string conf_path = base + ".conf";
    const std::string parent = std::to_string(getpid());
    const std::string control = std::to_string(pair[1]);
    // The child end's descriptor number is passed on the command line, since that number is
    // unchanged across exec.
    const char* argv[] = {NK_SIM_PATH,     "--config", conf_path.c_str(), "--control-fd",
                          control.c_str(), "--parent", parent.c_str(),    nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // The kernel kills the child when the forking thread exits, so a crashed test leaves no
        // simulator running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!ns_path.empty()) {
            const int fd = open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
                _exit(126);
        }
        if (fcntl(pair[1], F_SETFD, 0) != 0)
            _exit(126);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    // The parent closes its copy of the child's end, so the child's exit ends the parent's reads.
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        *error = "fork failed";
        return nullptr;
    }
    RegisterPid(pid);
    std::unique_ptr<Sim> sim(new Sim());
    sim->name_ = config.name;
    sim->ns_ = ns;
    sim->pid_ = pid;
    sim->log_path_ = config.log_path;
    sim->control_ = pair[0];
    return sim;
}

bool Sim::Connect(std::string* error)
{
    std::string line;
    // Fails only when the greeting, read within 15 s (scaled), neither succeeds nor starts with
    // "ready"; a timeout leaves line empty.
    if (!Command("", &line, 15000) && line.rfind("ready", 0) != 0) {
        // A child that is gone closed its end: the greeting's read ended.
        int status = 0;
        // Only a child that has already exited is reaped here; otherwise the text read, or a
        // generic message, becomes the error.
        if (line.empty() && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            UnregisterPid(pid_);
            pid_ = -1;
            *error = "nksim exited with " + std::to_string(DecodeStatus(status)) + " before its greeting";
        } else {
            *error = line.empty() ? "nksim said nothing" : line;
        }
        return false;
    }
    ready_ = line;
    const size_t at = line.find("http=");
    // E.g. "ready http=8080" gives 8080; atoi stops at the first non-digit. Without "http="
    // http_port_ is unchanged.
    if (at != std::string::npos)
        http_port_ = std::atoi(line.c_str() + at + 5);
    return true;
}

Sim::~Sim() { Stop(); }

int Sim::Stop()
{
    // Closing the control socket first lets the child see end of file before it is waited for.
    if (control_ >= 0) {
        close(control_);
        control_ = -1;
    }
    if (pid_ > 0) {
        // Waits 2 s times the time-out scale, then kills. Later calls return the stored status
        // because pid_ is -1.
        status_ = ReapOrKill(pid_, 2000 * nktest::TimeoutScale());
        UnregisterPid(pid_);
        pid_ = -1;
    }
    return status_;
}

// Line protocol: one command line out, one reply line back. Each byte is read alone so nothing
// past the newline is consumed from the socket.
bool Sim::Command(const std::string& line, std::string* reply, int timeout_ms)
{
    std::string answer;
    if (reply)
        reply->clear();
    if (control_ < 0)
        return false;
    // An empty line only reads (the greeting after start).
    if (!line.empty()) {
        const std::string out = line + "\n";
        // MSG_NOSIGNAL turns a write to a dead child into an error instead of SIGPIPE; a partial
        // send counts as failure.
        if (send(control_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size()))
            return false;
    }
    // A watchdog: times the tree's time-out scale.
    const auto deadline = Clock::now() + nktest::Scaled(std::chrono::milliseconds(timeout_ms));
    char c;
    while (true) {
        pollfd p{control_, POLLIN, 0};
        const int left = Remaining(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0)
            return false;
        const ssize_t n = read(control_, &c, 1);
        // End of file ends the line, keeping whatever partial answer was read.
        if (n <= 0)
            break;
        if (c == '\n')
            break;
        answer += c;
    }
    if (reply)
        *reply = answer;
    // Success means the reply starts with "ok" or "ready".
    return answer.rfind("ok", 0) == 0 || answer.rfind("ready", 0) == 0;
}

bool Sim::Set(const std::string& fault, const std::string& value)
{
    // With an empty value the command is just "set <fault>".
    return Command("set " + nksim::Escape(fault) + (value.empty() ? "" : " " + nksim::Escape(value)));
}

bool Sim::Clear(const std::string& fault) { return Command("clear " + nksim::Escape(fault)); }

bool Sim::Next(const std::vector<nksim::Script>& scripts)
{
    return Command("next " + nksim::Escape(nksim::SerializeScripts(scripts)));
}

bool Sim::SetUdpReply(nksim::UdpReplyMode::Kind kind, int port, const std::string& group)
{
    // Indexed by the enum's integer value, so these names must follow the Kind order.
    const char* names[] = {"unicast", "broadcast", "multicast"};
    return Command(std::string("udp-reply ") + names[int(kind)] + " " + std::to_string(port) +
                   (group.empty() ? "" : " " + nksim::Escape(group)));
}

bool Sim::Step(int timeout_ms) { return Command("step", nullptr, timeout_ms); }

bool Sim::AddAddress(const std::string& cidr)
{
    // Only a simulator in its own namespace can get an address; it is added to that namespace's
    // eth0.
    if (ns_.empty())
        return false;
    const CommandResult r = Run({"ip", "-n", ns_, "addr", "add", cidr, "dev", "eth0"}, 10000);
    if (r.exit_code != 0)
        return false;
    return Command("address " + nksim::Escape(cidr.substr(0, cidr.find('/'))));
}

size_t Sim::WaitFor(size_t count, const std::string& kind, const std::string& method, const std::string& target,
                    int timeout_ms)
{
    // A watchdog: times the tree's time-out scale (Command scales its own).
    std::string reply;
    Command("wait " + std::to_string(count) + " " + nksim::Escape(kind) + " " + nksim::Escape(method) + " " +
                nksim::Escape(target) + " " + std::to_string(timeout_ms * nktest::TimeoutScale()),
            &reply, timeout_ms + 5000);
    const size_t space = reply.find(' ');
    // The count is the reply's second word, e.g. "ok 3" gives 3; no space, as after a local
    // timeout, gives 0.
    return space == std::string::npos ? 0 : size_t(std::atol(reply.c_str() + space + 1));
}

std::vector<LogEntry> Sim::Log() const
{
    namespace pt = boost::property_tree;
    // Lines already read stay parsed: a test reading the log after each step
    // of a long run parses every line once, not once per reading.
    std::lock_guard<std::mutex> lock(logLock_);
    std::ifstream file(log_path_, std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file ? std::streamoff(file.tellg()) : 0;
    // A file shorter than what was already read, or a missing one (size 0), is treated as a
    // replaced log.
    if (size < std::streamoff(logRead_)) {  // a new log: read it from the start
        logRead_ = 0;
        logEntries_.clear();
    }
    std::string text(std::size_t(size - std::streamoff(logRead_)), '\0');
    file.seekg(std::streamoff(logRead_));
    file.read(text.data(), std::streamsize(text.size()));
    // gcount trims the buffer if fewer bytes arrived than the size promised.
    text.resize(std::size_t(file.gcount()));
    // A line still being written is read next time.
    const std::size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    logRead_ += whole;
    std::vector<LogEntry>& out = logEntries_;
    std::istringstream in(text.substr(0, whole));
    std::string line;
    // Empty and unparsable lines are skipped but still counted as read, so they are never tried
    // again.
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        pt::ptree t;
        try {
            std::istringstream js(line);
            pt::read_json(js, t);
        } catch (const std::exception&) {
            continue;
        }
        LogEntry e;
        e.kind = t.get("kind", "");
        e.time_ns = t.get("t", uint64_t(0));
        e.from = t.get("from", "");
        e.to = t.get("to", "");
        e.port = t.get("port", 0);
        e.method = t.get("method", "");
        e.target = t.get("target", "");
        e.version = t.get("version", "");
        e.auth = t.get("auth", "");
        e.complete = t.get("complete", false);
        e.expect = t.get("expect", false);
        e.landing_auth = t.get("landing_auth", false);
        e.conn = t.get("conn", uint64_t(0));
        e.body_len = t.get("body_len", uint64_t(0));
        e.open = t.get("open", 0);
        nksim::Base64Decode(t.get("raw_b64", ""), &e.raw);
        // UDP entries carry their payload under "b64", all others under "body_b64".
        nksim::Base64Decode(t.get(e.kind == "udp" ? "b64" : "body_b64", ""), &e.body);
        if (auto headers = t.get_child_optional("headers")) {
            for (const auto& h : *headers) {
                std::vector<std::string> pair;
                // Each header is a two-element array of name and value; entries of any other
                // length are dropped.
                for (const auto& v : h.second)
                    pair.push_back(v.second.data());
                if (pair.size() == 2)
                    e.headers.emplace_back(pair[0], pair[1]);
            }
        }
        if (auto parts = t.get_child_optional("parts")) {
            for (const auto& p : *parts) {
                LogPart part;
                part.name = p.second.get("name", "");
                part.filename = p.second.get("filename", "");
                part.type = p.second.get("type", "");
                nksim::Base64Decode(p.second.get("b64", ""), &part.data);
                e.parts.push_back(part);
            }
        }
        out.push_back(std::move(e));
    }
    // Returns a copy of the whole cache each time.
    return out;
}

DeviceSpec DeviceRange(const std::string& name, int lan, const std::string& first_cidr, int count,
                       const std::string& mac)
{
    DeviceSpec d(name, lan, first_cidr);
    d.mac = mac;
    d.sim.count = count;
    const size_t slash = first_cidr.find('/');
    const std::string prefix = slash == std::string::npos ? "" : first_cidr.substr(slash);
    in_addr first{};
    inet_pton(AF_INET, first_cidr.substr(0, slash).c_str(), &first);
    for (int i = 1; i < count; ++i) {
        in_addr next{};
        next.s_addr = htonl(ntohl(first.s_addr) + uint32_t(i));
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &next, text, sizeof text);
        d.extra_cidrs.push_back(text + prefix);
    }
    return d;
}

// ---------------------------------------------------------------------------
// Lab

Lab::Lab()
{
    std::lock_guard<std::mutex> lock(g_lab_mutex);
    // E.g. pid 4321's second lab gets "nk4321-2-", the form OwnerOf parses.
    prefix_ = "nk" + std::to_string(getpid()) + "-" + std::to_string(++g_lab_counter) + "-";
    app_ns_ = prefix_ + "app";
}

Lab::~Lab() { Down(); }

int Lab::AddLan(const std::string& adapter_cidr)
{
    // The LAN's namespace is "<prefix>l<index>"; the application's interface on LAN l is later
    // named eth<l>.
    lans_.push_back(Lan{adapter_cidr, prefix_ + "l" + std::to_string(lans_.size()), {}, {}});
    return int(lans_.size()) - 1;
}

void Lab::AddAdapterAddress(int lan, const std::string& cidr) { lans_.at(size_t(lan)).extra_cidrs.push_back(cidr); }

void Lab::AddAdapterIpv6(int lan, const std::string& cidr) { lans_.at(size_t(lan)).ipv6_cidrs.push_back(cidr); }

void Lab::AddDevice(const DeviceSpec& device)
{
    Dev d;
    d.spec = device;
    d.ns = prefix_ + "d" + std::to_string(devices_.size());
    if (d.spec.mac.empty()) {
        char mac[32];
        // E.g. LAN 1, device 3 gives 02:4e:4b:00:01:03; the leading 02 marks a locally
        // administered address. Only the low byte of each index is used, so indices 256 apart
        // collide.
        std::snprintf(mac, sizeof mac, "02:4e:4b:00:%02x:%02x", unsigned(device.lan & 0xff),
                      unsigned(devices_.size() & 0xff));
        d.spec.mac = mac;
    }
    devices_.push_back(std::move(d));
}

std::string Lab::adapter_address(int lan) const
{
    const auto& c = lans_.at(size_t(lan)).adapter_cidr;
    return c.substr(0, c.find('/'));
}

std::string Lab::device_namespace(const std::string& name) const
{
    for (const auto& d : devices_)
        if (d.spec.name == name)
            return d.ns;
    return "";
}

std::string Lab::device_address(const std::string& name) const
{
    for (const auto& d : devices_)
        if (d.spec.name == name)
            return d.spec.cidr.substr(0, d.spec.cidr.find('/'));
    return "";
}

std::string Lab::mac(const std::string& name) const
{
    for (const auto& d : devices_)
        if (d.spec.name == name)
            return d.spec.mac;
    return "";
}

// Throws for an unknown name and for a device that is not simulated.
Sim& Lab::sim(const std::string& name)
{
    for (auto& d : devices_)
        if (d.spec.name == name && d.sim)
            return *d.sim;
    throw std::out_of_range("no simulated device named " + name);
}

// The configs as given; Build's name, MAC and addresses are filled only into the copies it
// launches.
std::vector<nksim::Config> Lab::device_configs() const
{
    std::vector<nksim::Config> configs;
    for (const auto& d : devices_)
        configs.push_back(d.spec.sim);
    return configs;
}

CommandResult Lab::RunInApp(const std::vector<std::string>& argv, int timeout_ms,
                            const std::function<bool()>& until) const
{
    return Run(argv, timeout_ms, app_ns_, until);
}

// Order is the app, then LANs, then devices: namespaces.batch creates them in this order before
// any link refers to them.
std::vector<std::string> Lab::Namespaces() const
{
    std::vector<std::string> all = {app_ns_};
    for (const auto& l : lans_)
        all.push_back(l.ns);
    for (const auto& d : devices_)
        all.push_back(d.ns);
    return all;
}

bool Lab::Up(std::string* error)
{
    std::string ignored;
    // error may be null; messages then go to a local string.
    if (!error)
        error = &ignored;
    if (up_) {
        *error = "lab already up";
        return false;
    }
    if (lans_.empty()) {
        *error = "a lab needs at least one LAN";
        return false;
    }
    InstallSignalHandlers();
    // Removes namespaces and folders left by lab processes that have died.
    RemoveStaleNamespaces();
    // The folder carries the pid too, so a killed process's folder is found.
    std::string pattern = "/tmp/" + prefix_ + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "mkdtemp failed";
        return false;
    }
    folder_ = pattern;
    // up_ is set before Build so the Down after a failure tears down whatever was built.
    up_ = true;
    if (!Build(error)) {
        Down();
        return false;
    }
    return true;
}

bool Lab::Build(std::string* error)
{
    auto run_batch = [&](const std::string& ns, const std::string& file, const std::string& text) {
        const std::string path = folder_ + "/" + file;
        std::ofstream(path) << text;
        std::vector<std::string> argv = {"ip"};
        if (!ns.empty())
            argv.insert(argv.end(), {"-n", ns});
        argv.insert(argv.end(), {"-batch", path});
        const CommandResult r = Run(argv, 30000);
        if (r.exit_code != 0) {
            *error = "ip batch " + path + " failed: " + r.err;
            return false;
        }
        return true;
    };

    // IPv6 only from the unique local range: nothing a lab builds could
    // stand for a real network's address.
    auto uniqueLocal = [](const std::string& cidr) {
        // Only the first two characters are checked: "fd00::1/64" passes, anything not starting
        // with "fd" in either case fails.
        return cidr.size() > 2 && (cidr[0] == 'f' || cidr[0] == 'F') && (cidr[1] == 'd' || cidr[1] == 'D');
    };
    for (const auto& lan : lans_)
        for (const auto& v6 : lan.ipv6_cidrs)
            if (!uniqueLocal(v6)) {
                *error = "not a unique local IPv6 address: " + v6;
                return false;
            }
    for (const auto& d : devices_)
        for (const auto& v6 : d.spec.ipv6_cidrs)
            if (!uniqueLocal(v6)) {
                *error = "not a unique local IPv6 address: " + v6;
                return false;
            }

    // Only namespaces are made from the machine's own namespace; every link,
    // address and route below is made by an ip running inside a lab namespace.
    std::string names;
    for (const auto& n : Namespaces()) {
        // Each name is registered before it exists, so a signal during the build still deletes it.
        RegisterNamespace(n);
        names += "netns add " + n + "\n";
    }
    if (!run_batch("", "namespaces.batch", names))
        return false;

    for (size_t l = 0; l < lans_.size(); ++l) {
        std::ostringstream b;
        // Each LAN namespace holds bridge br0 with multicast snooping off, so multicast floods to
        // every port. The veth end eth<l> moves to the app namespace while its peer "app" joins
        // the bridge.
        b << "link set lo up\n"
          << "link add br0 type bridge mcast_snooping 0\n"
          << "link set br0 up\n"
          << "link add eth" << l << " netns " << app_ns_ << " type veth peer name app\n"
          << "link set app master br0 up\n";
        for (size_t i = 0; i < devices_.size(); ++i) {
            const auto& d = devices_[i];
            if (d.spec.lan != int(l))
                continue;
            // Each device on this LAN gets eth0 in its own namespace with its MAC; the peer d<i>
            // stays on the bridge.
            b << "link add eth0 netns " << d.ns << " address " << d.spec.mac << " type veth peer name d" << i << "\n"
              << "link set d" << i << " master br0 up\n";
        }
        if (!run_batch(lans_[l].ns, "lan" + std::to_string(l) + ".batch", b.str()))
            return false;
    }
    for (const auto& d : devices_) {
        // A device with an out-of-range LAN was skipped by the wiring loop above and is reported
        // here.
        if (d.spec.lan < 0 || size_t(d.spec.lan) >= lans_.size()) {
            *error = "device " + d.spec.name + " names LAN " + std::to_string(d.spec.lan) + ", which does not exist";
            return false;
        }
    }

    std::ostringstream app;
    app << "link set lo up\n";
    for (size_t l = 0; l < lans_.size(); ++l) {
        app << "addr add " << lans_[l].adapter_cidr << " dev eth" << l << "\n";
        for (const auto& extra : lans_[l].extra_cidrs)
            app << "addr add " << extra << " dev eth" << l << "\n";
        for (const auto& v6 : lans_[l].ipv6_cidrs)
            app << "addr add " << v6 << " dev eth" << l << " nodad\n";
        app << "link set eth" << l << " up\n";
    }
    if (default_route_ >= 0)
        app << "route add default dev eth" << default_route_ << "\n";
    if (!run_batch(app_ns_, "app.batch", app.str()))
        return false;
    // /proc/sys/net shows the namespace of the thread that opens it, so the writes run on a thread
    // moved into the app namespace.
    if (rp_filter_ >= 0) {
        const std::string value = std::to_string(rp_filter_);
        const size_t lan_count = lans_.size();
        const std::string failed = RunInThreadOf(std::string(kNetnsDir) + "/" + app_ns_, -1, [&] {
            std::vector<std::string> ifs = {"all", "default"};
            for (size_t l = 0; l < lan_count; ++l)
                ifs.push_back("eth" + std::to_string(l));
            for (const auto& i : ifs) {
                std::ofstream f("/proc/sys/net/ipv4/conf/" + i + "/rp_filter");
                f << value;
                if (!f)
                    return "cannot set rp_filter on " + i;
            }
            return std::string();
        });
        if (!failed.empty()) {
            *error = failed;
            return false;
        }
    }

    // The devices' namespaces are set up side by side, a few at a time.
    auto configure = [this](size_t i) -> std::string {
        const auto& d = devices_[i];
        std::ostringstream b;
        b << "link set lo up\n"
          << "addr add " << d.spec.cidr << " dev eth0\n";
        for (const auto& extra : d.spec.extra_cidrs)
            b << "addr add " << extra << " dev eth0\n";
        for (const auto& v6 : d.spec.ipv6_cidrs)
            b << "addr add " << v6 << " dev eth0 nodad\n";
        b << "link set eth0 up\n"
          << "route add default dev eth0\n";
        const std::string path = folder_ + "/d" + std::to_string(i) + ".batch";
        std::ofstream(path) << b.str();
        const CommandResult r = Run({"ip", "-n", d.ns, "-batch", path}, 30000);
        if (r.exit_code != 0)
            return "ip batch " + path + " failed: " + r.err;
        const std::string failed = RunInThreadOf(std::string(kNetnsDir) + "/" + d.ns, -1, [] {
            for (const char* conf : {"all", "default", "eth0"}) {
                std::ofstream f(std::string("/proc/sys/net/ipv4/conf/") + conf + "/promote_secondaries");
                f << "1";
                if (!f)
                    return std::string("cannot set promote_secondaries on ") + conf;
            }
            return std::string();
        });
        return failed.empty() ? "" : "device " + d.spec.name + ": " + failed;
    };
    std::vector<std::string> failures(devices_.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // At most six workers pull indices from the shared counter, so each device is configured
    // exactly once; failures are kept per index.
    for (size_t w = 0; w < std::min<size_t>(devices_.size(), 6); ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < devices_.size(); i = next++)
                failures[i] = configure(i);
        });
    for (auto& w : workers)
        w.join();
    for (const auto& failure : failures) {
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
    }
    if (!WaitForForwarding(error))
        return false;

    // Every simulator is started before the first is waited for.
    for (size_t i = 0; i < devices_.size(); ++i) {
        auto& d = devices_[i];
        if (!d.spec.simulate)
            continue;
        nksim::Config c = d.spec.sim;
        // "d<i>" names the config and log files in the lab folder; after Connect the Sim takes the
        // device's own name.
        c.name = "d" + std::to_string(i);
        c.mac = d.spec.mac;
        c.addresses = {d.spec.cidr.substr(0, d.spec.cidr.find('/'))};
        for (const auto& extra : d.spec.extra_cidrs)
            c.addresses.push_back(extra.substr(0, extra.find('/')));
        for (const auto& v6 : d.spec.ipv6_cidrs)
            c.http6.push_back(v6.substr(0, v6.find('/')));
        std::string why;
        d.sim = Sim::Launch(c, d.ns, folder_, &why);
        if (!d.sim) {
            *error = "simulator " + d.spec.name + ": " + why;
            return false;
        }
    }
    for (auto& d : devices_) {
        if (!d.sim)
            continue;
        std::string why;
        if (!d.sim->Connect(&why)) {
            *error = "simulator " + d.spec.name + ": " + why;
            return false;
        }
        d.sim->name_ = d.spec.name;
        d.sim->iface_ = "eth0";
    }
    return true;
}

bool Lab::WaitForForwarding(std::string* error) const
{
    namespace pt = boost::property_tree;
    // One deadline, 10 s scaled, is shared by all LANs, not given to each.
    const auto deadline = Clock::now() + nktest::Scaled(std::chrono::seconds(10));
    for (size_t l = 0; l < lans_.size(); ++l) {
        std::set<std::string> ports = {"app"};
        for (size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].spec.lan == int(l))
                ports.insert("d" + std::to_string(i));
        std::string last;
        while (true) {
            // The bridge's ports as JSON; output that does not parse counts as no port forwarding.
            const CommandResult r = Run({"bridge", "-n", lans_[l].ns, "-j", "link", "show"}, 10000);
            last = r.out + r.err;
            std::set<std::string> forwarding;
            pt::ptree links;
            try {
                std::istringstream in(r.out);
                pt::read_json(in, links);
            } catch (const std::exception&) {
                links.clear();
            }
            for (const auto& link : links)
                if (link.second.get("state", "") == "forwarding")
                    forwarding.insert(link.second.get("ifname", ""));
            // Both sets are sorted, so includes tells whether every expected port forwards.
            if (std::includes(forwarding.begin(), forwarding.end(), ports.begin(), ports.end()))
                break;
            if (Remaining(deadline) == 0) {
                *error = "bridge ports of LAN " + std::to_string(l) + " not forwarding within 10 s: " + last;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return true;
}

void Lab::Down()
{
    if (!up_)
        return;
    // Simulators are stopped first, while their namespaces still exist.
    for (auto& d : devices_)
        d.sim.reset();
    for (const auto& n : Namespaces()) {
        DeleteNamespaceFile(n.c_str());
        UnregisterNamespace(n);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    up_ = false;
}

// ---------------------------------------------------------------------------

EnterAppNamespace::EnterAppNamespace(const Lab& lab) : EnterAppNamespace(lab.app_namespace()) {}

EnterAppNamespace::EnterAppNamespace(const std::string& ns)
{
    // The thread's current namespace is saved so the destructor can return to it; only the calling
    // thread moves.
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open((std::string(kNetnsDir) + "/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // ok_ is false if saving, opening or entering fails, and then the destructor does not switch
    // back.
    ok_ = saved_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
}

EnterAppNamespace::~EnterAppNamespace()
{
    if (saved_ < 0)
        return;
    if (ok_ && setns(saved_, CLONE_NEWNET) != 0) {
        // Staying in a lab namespace that is about to go is worse than dying.
        std::fprintf(stderr, "netlab: cannot return to the original network namespace\n");
        std::abort();
    }
    close(saved_);
}

// ---------------------------------------------------------------------------

std::vector<std::string> NamespacesOf(pid_t pid)
{
    std::vector<std::string> out;
    for (const auto& n : ListNamespaces())
        if (OwnerOf(n) == pid)
            out.push_back(n);
    return out;
}

void RemoveStaleNamespaces()
{
    for (const auto& n : ListNamespaces()) {
        const pid_t owner = OwnerOf(n);
        // An owner counts as dead only when kill(owner, 0) fails with ESRCH; a live process, or
        // one kill may not signal, keeps its namespaces.
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        // Processes still inside the dead lab's namespace are killed, except pid 1, before its
        // name is deleted.
        const CommandResult r = Run({"ip", "netns", "pids", n}, 5000);
        std::istringstream pids(r.out);
        long pid;
        while (pids >> pid)
            if (pid > 1)
                kill(pid_t(pid), SIGKILL);
        DeleteNamespaceFile(n.c_str());
    }
    std::error_code ec;
    // Lab folders in /tmp carry the same prefix, so those of dead owners are removed too.
    for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
        const std::string name = e.path().filename().string();
        const pid_t owner = OwnerOf(name);
        if (owner != 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(e.path(), ec);
    }
}

std::string InitialNamespaceState()
{
    // The path text appears only in the error message, because the saved descriptor is used to
    // enter. Commands spawned from that thread inherit its namespace.
    return RunInThreadOf("of this process at start", g_home_ns, [] {
        std::string s;
        for (const auto& argv :
             std::vector<std::vector<std::string>>{{"ip", "-o", "link"}, {"ip", "-o", "addr"}, {"ip", "route"}}) {
            const CommandResult r = Run(argv, 10000);
            // Each section is headed by its subcommand, e.g. "$ ip link".
            s += "$ ip " + argv.back() + "\n" + r.out;
        }
        return s;
    });
}

void InitialNamespaceCheck::SetUp()
{
    std::string why;
    // Without root or iproute2 the check does nothing in SetUp or TearDown.
    active_ = Available(&why);
    if (active_)
        before_ = InitialNamespaceState();
}

void InitialNamespaceCheck::TearDown()
{
    if (!active_)
        return;
    EXPECT_EQ(InitialNamespaceState(), before_) << "the machine's own namespace changed";
    const auto left = NamespacesOf(getpid());
    EXPECT_TRUE(left.empty()) << "lab namespace left behind: " << left.front();
    // Children of this process that are still running.
    std::vector<std::string> children;
    // Finds this process's children that are not zombies by reading the parent pid, the fourth
    // field of /proc/<pid>/stat.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::istringstream stat(ReadFile(e.path().string() + "/stat"));
        std::string pid, comm, state;
        long ppid = 0;
        stat >> pid >> comm >> state >> ppid;
        if (ppid == getpid() && state != "Z")
            children.push_back(pid + " " + comm);
    }
    EXPECT_TRUE(children.empty()) << "child process left running: " << children.front();
}

}  // namespace netlab
