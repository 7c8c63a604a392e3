// main() of every GUI test binary.
//  - a wx application without a main window, so tests build their own;
//  - a wx assert fails the running test instead of opening a dialog that would
//    hang a headless run;
//  - log messages go to stderr, never to a modal box;
//  - HOME and XDG_CONFIG_HOME point at a fresh folder removed at exit, so no
//    test reads or writes the real user's settings;
//  - standard error is watched: a GTK critical message or an invalid
//    rectangle fails the test that caused it (tests/GUI/support/stderr_watch.h).
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/GUI/support/stderr_watch.h"
#include "tests/support/run_all_tests.h"
#include "tests/support/run_kind.h"

namespace {

class GuiTestApp : public wxApp {
public:
    // No command-line parsing: gtest has already taken its own flags.
    bool OnInit() override { return true; }
};

void FailTestOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << (msg.empty() ? "" : " - ") << msg.utf8_str().data();
}

std::string MakePrivateHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nkgui-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    const std::string home = buf.data();
    std::filesystem::create_directories(home + "/config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    // Lets a test script check that the folder is gone after the run.
    if (const char* report = std::getenv("NK_GUI_TEMP_REPORT")) {
        std::ofstream out(report);
        out << home << '\n';
    }
    return home;
}

// Standard error through a pipe read by a thread of its own. The thread
// passes every line on to the real standard error and keeps the fault lines.
// A sync marker written through the pipe tells when everything written before
// it has been read.
class StderrWatch {
public:
    bool Start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        realErr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (realErr_ < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        // fd 2 itself stays open in child processes: their lines are watched
        // too.
        close(fds[1]);
        readEnd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
        return true;
    }

    // Standard error goes back to where it went; lines written after this are
    // no longer watched.
    void Stop()
    {
        if (!reader_.joinable())
            return;
        Sync();
        stop_ = true;
        dup2(realErr_, STDERR_FILENO);
        reader_.join();
        close(readEnd_);
        close(realErr_);
    }

    // Fault lines written since the last call.
    std::vector<std::string> TakeFaults()
    {
        if (!reader_.joinable())
            return {};
        Sync();
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> faults;
        faults.swap(faults_);
        return faults;
    }

    void StartLines()
    {
        if (!reader_.joinable())
            return;
        Sync();
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        keepLines_ = true;
    }

    std::vector<std::string> TakeLines()
    {
        if (!reader_.joinable())
            return {};
        Sync();
        std::lock_guard<std::mutex> lock(mutex_);
        keepLines_ = false;
        std::vector<std::string> lines;
        lines.swap(lines_);
        return lines;
    }

private:
    static constexpr char kMarker[] = "\x1fnk-stderr-sync:";

    static bool IsFault(const std::string& line)
    {
        return line.find("Invalid rectangle") != std::string::npos || line.find("-CRITICAL **") != std::string::npos;
    }

    void Forward(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = write(realErr_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void Sync()
    {
        unsigned long long ticket = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ticket = ++asked_;
        }
        char text[64];
        const int length = std::snprintf(text, sizeof text, "%s%llu\x1f\n", kMarker, ticket);
        // Shorter than PIPE_BUF: one write, never mixed with another's bytes.
        while (write(STDERR_FILENO, text, static_cast<std::size_t>(length)) < 0 && errno == EINTR) {
        }
        std::unique_lock<std::mutex> lock(mutex_);
        synced_.wait_for(lock, nktest::Scaled(std::chrono::seconds(20)), [&] { return seen_ >= ticket; });
    }

    // One whole line, its "\n" included.
    void Line(std::string line, std::size_t forwarded)
    {
        const std::size_t marker = line.find(kMarker);
        if (marker != std::string::npos) {
            const std::size_t end = line.find('\x1f', marker + std::strlen(kMarker));
            const unsigned long long ticket = std::strtoull(line.c_str() + marker + std::strlen(kMarker), nullptr, 10);
            line.erase(marker, end == std::string::npos ? std::string::npos : end + 1 - marker);
            if (line.size() > forwarded && line != "\n")
                Forward(line.data() + forwarded, line.size() - forwarded);
            std::lock_guard<std::mutex> lock(mutex_);
            seen_ = std::max(seen_, ticket);
            synced_.notify_all();
            return;
        }
        if (line.size() > forwarded)
            Forward(line.data() + forwarded, line.size() - forwarded);
        line.pop_back();
        std::lock_guard<std::mutex> lock(mutex_);
        if (keepLines_)
            lines_.push_back(line);
        if (IsFault(line))
            faults_.push_back(std::move(line));
    }

    void Read()
    {
        std::string pending;
        // Bytes of `pending` already passed on while the line was incomplete.
        std::size_t forwarded = 0;
        char buffer[4096];
        for (;;) {
            pollfd ready{readEnd_, POLLIN, 0};
            const int r = poll(&ready, 1, 100);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                // Quiet: pass on an incomplete line, but keep it for the
                // fault check of the whole line.
                if (pending.size() > forwarded && pending.find(kMarker) == std::string::npos) {
                    Forward(pending.data() + forwarded, pending.size() - forwarded);
                    forwarded = pending.size();
                }
                if (stop_ || r < 0)
                    break;
                continue;
            }
            const ssize_t n = read(readEnd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                Line(pending.substr(0, newline + 1), forwarded);
                pending.erase(0, newline + 1);
                forwarded = 0;
            }
        }
        if (pending.size() > forwarded)
            Forward(pending.data() + forwarded, pending.size() - forwarded);
    }

    int realErr_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable synced_;
    unsigned long long asked_ = 0;
    unsigned long long seen_ = 0;
    std::vector<std::string> faults_;
    bool keepLines_ = false;
    std::vector<std::string> lines_;
};

StderrWatch& Watch()
{
    static StderrWatch watch;
    return watch;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// Fault lines outside any test: counted against the run.
std::vector<std::string> outsideFaults;

class StderrFaultListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const std::vector<std::string> faults = Watch().TakeFaults();
        outsideFaults.insert(outsideFaults.end(), faults.begin(), faults.end());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { nktest::ExpectNoStderrFaults(); }
};

}  // namespace

void nktest::ExpectNoStderrFaults()
{
    const std::vector<std::string> faults = Watch().TakeFaults();
    if (!faults.empty())
        ADD_FAILURE() << "standard error reports a fault:" << Joined(faults);
}

void nktest::StartStderrLines() { Watch().StartLines(); }

std::vector<std::string> nktest::TakeStderrLines() { return Watch().TakeLines(); }

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    const std::string home = MakePrivateHome();
    if (home.empty()) {
        std::fprintf(stderr, "cannot create a private HOME for the GUI tests\n");
        return 1;
    }
    if (!Watch().Start()) {
        std::fprintf(stderr, "cannot watch standard error\n");
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        return 1;
    }
    // Appended last, it runs first at the end of a test (end events go to the
    // listeners in reverse order), so the printer sees its failure.
    ::testing::UnitTest::GetInstance()->listeners().Append(new StderrFaultListener);

    wxApp::SetInstance(new GuiTestApp());
    int rc = 1;
    if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit()) {
        wxSetAssertHandler(FailTestOnAssert);
        delete wxLog::SetActiveTarget(new wxLogStderr());
        wxLog::SetTimestamp(wxString());

        rc = nktest::RunAllTestsWithSkipCode();

        for (wxWindow* w : wxTopLevelWindows)
            w->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxTheApp->OnExit();
        wxEntryCleanup();
    } else {
        std::fprintf(stderr, "cannot start the wx application (is there a display?)\n");
    }
    const std::vector<std::string> late = Watch().TakeFaults();
    outsideFaults.insert(outsideFaults.end(), late.begin(), late.end());
    Watch().Stop();
    if (!outsideFaults.empty()) {
        std::fprintf(stderr, "standard error reports a fault outside the tests:%s\n", Joined(outsideFaults).c_str());
        if (rc == 0 || rc == 77)
            rc = 1;
    }

    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
