// A 64 MB firmware upload over the raw upload road (head, file and closing
// delimiter as one buffer sequence, non-blocking with bounded waits) to a
// loopback sink that reads and drops everything, against a plain blocking
// socket writing the same bytes to the same sink in the same run. Prints the
// ratio of the medians, and the peak memory of a child that reads the file
// and uploads it (its VmHWM) divided by the file size: for the newer
// recorders' request and for the ValueIP camera's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/upload_bench_support.h"
#include "core/DebugLog.h"
#include "core/FileBuffer.h"
#include "drivers/RawUpload.h"
#include "drivers/ValueIPUpload.h"
#include "drivers/ZentarionP3HttpCtrl.h"
#include "tests/drivers/support/free_port.h"
#include "tests/netlab/netlab.h"
#include "tests/support/temp_dir.h"

using nk::DebugUseTestMailboxes;

namespace {

// Times a 64 MB upload to a loopback sink two ways and prints the ratio of their median times,
// plus a child process's peak memory per file byte. main either runs as the upload child, when
// called with --upload-child, or does the setup. The setup starts the Sink, writes the random file
// and asks PrintChildPeak for two memory figures, the second with the valueip family. It then
// reads the file once into the Setup that the four benchmark functions reach through g_setup. Each
// benchmark pairs RawUpload or PlainUpload with one request head and tail, and MedianReporter
// supplies the medians that main divides.
const std::size_t kFileSize = 64u << 20;
// One bound serves for connecting, for writing and for the driver that builds the head.
const std::int32_t kTimeoutMs = 5000;

// Accepts connections on 127.0.0.1 and reads each to its end, one at a time.
class Sink {
public:
    // If listening fails, port_ stays 0 and no thread starts; main treats port 0 as the sink being
    // unavailable.
    Sink()
    {
        int port = 0;
        listener_ = nktest::ListenOnLoopback(8, port);
        if (listener_ < 0)
            return;
        port_ = static_cast<std::uint16_t>(port);
        thread_ = std::thread([this] { Run(); });
    }
    // Shutting the listener down makes a blocked accept fail, so Run returns and the join cannot
    // wait forever on an idle sink.
    ~Sink()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void Run()
    {
        // The contents are never looked at; the buffer only gives read somewhere to drop the
        // bytes.
        static char buffer[1 << 16];
        while (!stop_) {
            // Connections are served one at a time, so a second uploader waits in the backlog of 8
            // until the current one closes. A failing accept, as after the destructor's shutdown,
            // ends the thread.
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            // Reading stops at end of stream (0) or on an error, so the uploader closing its
            // socket finishes the connection.
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            ::close(fd);
        }
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destructor writes it on the main thread while Run reads it on the sink
    // thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Lives on main's stack. The benchmark functions use it only while main is inside
// RunSpecifiedBenchmarks, so g_setup is valid whenever they run.
struct Setup {
    nktest::TempDir folder;
    std::string file;
    std::unique_ptr<Sink> sink;
    std::unique_ptr<CFileReader> content;
    std::string head;
    std::string valueipHead;
};
Setup* g_setup = nullptr;

// One raw upload of head, file and closing delimiter; true when all went.
bool RawUpload(std::uint16_t port, const std::string& head, const IBuffer& content,
               const std::string& tail = ZentarionP3HttpCtrl::closing_delimiter())
{
    nk::RawTarget target;
    if (!nk::ParseRawTarget("127.0.0.1", port, &target))
        return false;
    const int fd = nk::ConnectRaw(target, kTimeoutMs, nullptr);
    if (fd < 0)
        return false;
    // Head, file bytes and tail go out in that order as one sequence; the file is passed as a view
    // of the reader's data.
    const bool ok = nk::WriteRawBuffers(
        fd, {head, std::string_view(content.GetData(), std::size_t(content.GetSize())), tail}, kTimeoutMs, nullptr,
        nullptr);
    ::close(fd);
    return ok;
}

// The same bytes through a plain blocking socket.
bool PlainUpload(std::uint16_t port, const std::string& head, const IBuffer& content,
                 const std::string& tail = ZentarionP3HttpCtrl::closing_delimiter())
{
    // No time-out is set on this socket, so unlike RawUpload its connect and sends wait without
    // bound.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // On either failure the descriptor, if one was made, is closed before returning false.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const std::string_view pieces[] = {head, std::string_view(content.GetData(), std::size_t(content.GetSize())), tail};
    bool ok = true;
    for (const auto& piece : pieces) {
        // send may take fewer bytes than asked, so the loop resumes at done. Once a send returns 0
        // or less, ok stays false and every later piece skips its loop. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of SIGPIPE.
        for (std::size_t done = 0; ok && done < piece.size();) {
            const ssize_t n = ::send(fd, piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
            ok = n > 0;
            if (ok)
                done += std::size_t(n);
        }
    }
    ::close(fd);
    return ok;
}

std::string Head(const std::string& file, std::int64_t size)
{
    ZentarionP3HttpCtrl driver(kTimeoutMs);
    return driver.build_upload_request("127.0.0.1", ZentarionP3HttpCtrl::kUploadPath, file, "admin", "pw", "dvr",
                                       "0f1e2d3c4b5a69788796a5b4c3d2e1f0", size);
}

// The ValueIP camera's request head for the file.
std::string ValueIPHead(std::int64_t size)
{
    return nk::ValueIPUploadHead("127.0.0.1", "fw_p3.bin", size, "admin", "pw");
}

// The child of the memory figure: reads the file, builds the head, uploads
// (the ValueIP request when `family` is "valueip"); prints "OK PEAK_BYTES".
int UploadChild(const std::string& file, int port, const std::string& family)
{
    std::unique_ptr<CFileReader> content;
    if (!ZentarionP3HttpCtrl::read_whole_file(file, content))
        return 1;
    // Any other family, including the empty one passed when argv has four entries, takes the
    // recorders' head and the default closing delimiter.
    const bool valueip = family == "valueip";
    const std::string head = valueip ? ValueIPHead(content->GetSize()) : Head(file, content->GetSize());
    // The tail must match the head's family: the ValueIP head goes with ValueIPUploadTail.
    const bool ok = valueip ? RawUpload(std::uint16_t(port), head, *content, nk::ValueIPUploadTail())
                            : RawUpload(std::uint16_t(port), head, *content);
    // Prints 1 for a finished upload and 0 otherwise. A failed file read returns 1 earlier and
    // prints nothing.
    nkbench::PrintChildResult(ok ? 1 : 0);
    return ok ? 0 : 1;
}

void BM_PlainSocketWrite(benchmark::State& state)
{
    for (auto _ : state) {
        if (!PlainUpload(g_setup->sink->port(), g_setup->head, *g_setup->content))
            state.SkipWithError("plain write failed");
    }
    // Counts only the file's bytes, not the head or the tail.
    state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}

void BM_RawUpload(benchmark::State& state)
{
    for (auto _ : state) {
        if (!RawUpload(g_setup->sink->port(), g_setup->head, *g_setup->content))
            state.SkipWithError("raw upload failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}

void BM_ValueIPPlainSocketWrite(benchmark::State& state)
{
    for (auto _ : state) {
        if (!PlainUpload(g_setup->sink->port(), g_setup->valueipHead, *g_setup->content, nk::ValueIPUploadTail()))
            state.SkipWithError("plain write failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}

void BM_ValueIPRawUpload(benchmark::State& state)
{
    for (auto _ : state) {
        if (!RawUpload(g_setup->sink->port(), g_setup->valueipHead, *g_setup->content, nk::ValueIPUploadTail()))
            state.SkipWithError("raw upload failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}

}  // namespace

int main(int argc, char** argv)
{
    // Child command line: --upload-child FILE PORT [FAMILY].
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--upload-child")
        return UploadChild(argv[2], std::atoi(argv[3]), argc == 5 ? argv[4] : "");

    // The process id in the suffix gives each run its own name.
    DebugUseTestMailboxes("-bench" + std::to_string(getpid()));
    Setup setup;
    g_setup = &setup;
    setup.sink = std::make_unique<Sink>();
    if (setup.sink->port() == 0) {
        std::fprintf(stderr, "dvr_upload_bench: cannot open the loopback sink\n");
        return 1;
    }
    setup.file = setup.folder.Write("fw_p3.bin", nkbench::RandomBody(kFileSize)).string();

    // Memory first, while this process is still small.
    nkbench::PrintChildPeak("dvr_upload_bench", "peak memory of a 64 MB raw upload / file size",
                            {setup.file, std::to_string(setup.sink->port())}, kFileSize);
    nkbench::PrintChildPeak("dvr_upload_bench", "peak memory of a 64 MB ValueIP raw upload / file size",
                            {setup.file, std::to_string(setup.sink->port()), "valueip"}, kFileSize);

    // The parent reads the file only now, after both children have finished.
    if (!ZentarionP3HttpCtrl::read_whole_file(setup.file, setup.content)) {
        std::fprintf(stderr, "dvr_upload_bench: cannot read the file\n");
        return 1;
    }
    setup.head = Head(setup.file, setup.content->GetSize());
    setup.valueipHead = ValueIPHead(setup.content->GetSize());

    // With Iterations(1) and Repetitions(9), each sample is one wall-clock upload, and the median
    // is the fifth of the nine sorted samples.
    benchmark::RegisterBenchmark("BM_PlainSocketWrite", BM_PlainSocketWrite)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(9);
    benchmark::RegisterBenchmark("BM_RawUpload", BM_RawUpload)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(9);
    benchmark::RegisterBenchmark("BM_ValueIPPlainSocketWrite", BM_ValueIPPlainSocketWrite)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(9);
    benchmark::RegisterBenchmark("BM_ValueIPRawUpload", BM_ValueIPRawUpload)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(9);
    benchmark::Initialize(&argc, argv);
    nkbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.Median("BM_PlainSocketWrite");
    // For example, a raw median of 60 ms against a plain median of 50 ms prints 1.200.
    const double raw = reporter.Median("BM_RawUpload");
    if (raw > 0 && plain > 0)
        std::printf("dvr_upload_bench: 64 MB upload, raw upload / plain blocking write (median time) = %.3f\n",
                    raw / plain);
    const double valueipPlain = reporter.Median("BM_ValueIPPlainSocketWrite");
    const double valueipRaw = reporter.Median("BM_ValueIPRawUpload");
    if (valueipRaw > 0 && valueipPlain > 0)
        std::printf("dvr_upload_bench: 64 MB ValueIP upload, raw upload / plain blocking write (median time) = %.3f\n",
                    valueipRaw / valueipPlain);
    benchmark::Shutdown();
    return 0;
}
