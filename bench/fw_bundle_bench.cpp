// Check, select and trim a 64 MiB firmware bundle in memory, as the
// user-interface thread does for each camera before its upload, against one
// plain copy of the same bytes in the same run. Every packet is selected (the
// camera runs older versions of all of them), so the trimmed bundle is as
// large as the source: the most work there can be. Prints the time ratio and
// the peak of the heap during one pass over the bundle's size (the source
// bundle itself, shared and never copied, not counted).
//
// The file-read variant does what the IP-camera driver does before an
// upload: read the bundle file once, then check, select and trim it, against
// reading the same file alone. It prints that time ratio and the bytes copied
// into large buffers (64 KiB and more) per byte of the file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/FileBuffer.h"
#include "core/FwBundle.h"

#include <unistd.h>

// ---------------------------------------------------------------------------
// Heap use: every allocation of the process is counted.

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};
// Bytes of the large blocks handed out: each is filled by a copy.
constexpr std::size_t kLargeBlock = std::size_t(64) << 10;
std::atomic<std::size_t> g_large{0};

void* Allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (size >= kLargeBlock)
        g_large.fetch_add(size);
    const std::size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Release(void* p)
{
    if (!p)
        return;
    g_current.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

constexpr std::size_t kBundleBytes = std::size_t(64) << 20;
constexpr int kPackets = 16;

// 16 packets of random bytes, 64 MiB in all, and an upgrade information that
// names every packet at an older version.
struct Input {
    std::shared_ptr<const std::string> bundle;
    std::string reply;
};

const Input& TheInput()
{
    static const Input input = [] {
        const std::size_t dataBytes = (kBundleBytes - 16) / kPackets - 72;
        CFwBundleWriter writer(kPackets);
        std::mt19937 rng(9);
        std::string data(dataBytes, '\0');
        std::string reply = "<?xml version=\"1.0\"?><FWUpgradeInfo><PacketNum>" + std::to_string(kPackets) +
                            "</PacketNum><PacketList>";
        for (int id = 1; id <= kPackets; ++id) {
            for (auto& c : data)
                c = static_cast<char>(rng());
            FwPacketHeader header;
            header.id = static_cast<std::uint32_t>(id);
            header.length = static_cast<std::uint32_t>(data.size());
            const std::string name = "PKT" + std::to_string(id) + "_Ver200";
            name.copy(header.name, sizeof header.name);
            writer.AddPacket(header, data.data());
            reply += "<Packet><id>" + std::to_string(id) + "</id><ver>100</ver><forceUpdate>0</forceUpdate></Packet>";
        }
        reply += "</PacketList></FWUpgradeInfo>";
        Input in;
        writer.Build();
        in.bundle = std::make_shared<const std::string>(writer.TakeBuffer());
        in.reply = reply;
        return in;
    }();
    return input;
}

// What the job manager's window does with a 200 answer to the query: the
// upload's content comes out.
std::shared_ptr<const std::string> CheckSelectTrim(const Input& in)
{
    CFwBundleReader reader;
    if (reader.LoadShared(in.bundle) != 0 || nk::CheckFwBundle(reader) != 0)
        return nullptr;
    std::vector<FwUpgradeEntry> entries;
    nk::ReadFwUpgradeInfo(in.reply, INT32_MAX, entries);
    std::string trimmed;
    if (nk::BuildTrimmedFwBundle(reader, nk::SelectFwPackets(reader, entries), trimmed) != 0)
        return nullptr;
    return std::make_shared<const std::string>(std::move(trimmed));
}

void Trim(benchmark::State& state)
{
    const Input& in = TheInput();
    for (auto _ : state) {
        auto out = CheckSelectTrim(in);
        if (!out || out->size() != in.bundle->size()) {
            state.SkipWithError("the bundle was refused");
            break;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

// The bundle as a file, written once and removed at exit.
const std::string& TheFile()
{
    static const struct File {
        std::string path;
        File()
        {
            char name[] = "/tmp/nk_fw_bundle_bench_XXXXXX";
            const int fd = mkstemp(name);
            if (fd >= 0) {
                const std::string& bytes = *TheInput().bundle;
                std::size_t done = 0;
                while (done < bytes.size()) {
                    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                    if (n <= 0)
                        break;
                    done += std::size_t(n);
                }
                close(fd);
                if (done == bytes.size())
                    path = name;
                else
                    unlink(name);
            }
        }
        ~File()
        {
            if (!path.empty())
                unlink(path.c_str());
        }
    } file;
    return file.path;
}

// The camera driver's road: the file read once, its bytes shared by the
// check, the selection and the trimmed bundle that becomes the upload.
std::shared_ptr<const std::string> ReadCheckSelectTrim(const std::string& path, const std::string& reply)
{
    std::shared_ptr<const std::string> content;
    {
        const CFileReader file(path);
        if (file.GetSize() <= 0)
            return nullptr;
        content = std::make_shared<const std::string>(file.GetData(), std::size_t(file.GetSize()));
    }
    CFwBundleReader reader;
    if (reader.LoadShared(content) != 0 || nk::CheckFwBundle(reader) != 0)
        return nullptr;
    std::vector<FwUpgradeEntry> entries;
    if (nk::ReadFwUpgradeInfo(reply, 100, entries) != 0)
        return nullptr;
    std::string trimmed;
    if (nk::BuildTrimmedFwBundle(reader, nk::SelectFwPackets(reader, entries), trimmed) != 0)
        return nullptr;
    return std::make_shared<const std::string>(std::move(trimmed));
}

void FileReadAlone(benchmark::State& state)
{
    const std::string& path = TheFile();
    for (auto _ : state) {
        const CFileReader file(path);
        if (file.GetSize() <= 0) {
            state.SkipWithError("the file cannot be read");
            break;
        }
        benchmark::DoNotOptimize(file.GetData());
    }
}

void FileReadTrim(benchmark::State& state)
{
    const std::string& path = TheFile();
    const Input& in = TheInput();
    for (auto _ : state) {
        auto out = ReadCheckSelectTrim(path, in.reply);
        if (!out || out->size() != in.bundle->size()) {
            state.SkipWithError("the bundle was refused");
            break;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

void PlainCopy(benchmark::State& state)
{
    const Input& in = TheInput();
    for (auto _ : state) {
        std::string copy = *in.bundle;
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Trim)->Unit(benchmark::kMillisecond);
BENCHMARK(FileReadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(FileReadTrim)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Freed blocks stay in the process, so both runs reuse their memory
    // instead of faulting fresh pages in on every pass.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    const Input& in = TheInput();

    const std::size_t before = g_current.load();
    g_peak.store(before);
    const bool ok = CheckSelectTrim(in) != nullptr;
    const double peak = double(g_peak.load() - before) / double(in.bundle->size());

    const bool fileOk = !TheFile().empty();
    const std::size_t largeBefore = g_large.load();
    const bool readOk = fileOk && ReadCheckSelectTrim(TheFile(), in.reply) != nullptr;
    const double copied = double(g_large.load() - largeBefore) / double(in.bundle->size());
    const std::size_t aloneBefore = g_large.load();
    {
        const CFileReader alone(TheFile());
    }
    const double copiedAlone = double(g_large.load() - aloneBefore) / double(in.bundle->size());

    benchmark::Initialize(&argc, argv);
    nkbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.Time("PlainCopy");
    const double trim = reporter.Time("Trim");
    if (ok && copy > 0.0 && trim > 0.0)
        std::printf(
            "fw bundle 64 MiB check + select + trim / one plain copy: time ratio %.1f, peak heap %.2f x the "
            "bundle's size\n",
            trim / copy, peak);
    else
        std::printf("fw bundle ratio: not measured\n");
    const double alone = reporter.Time("FileReadAlone");
    const double fileTrim = reporter.Time("FileReadTrim");
    if (readOk && alone > 0.0 && fileTrim > 0.0)
        std::printf(
            "fw bundle 64 MiB file read + check + select + trim / the file read alone: time ratio %.1f, bytes copied "
            "per input byte %.2f (the read alone %.2f)\n",
            fileTrim / alone, copied, copiedAlone);
    else
        std::printf("fw bundle file-read ratio: not measured\n");
    benchmark::Shutdown();
    return 0;
}
