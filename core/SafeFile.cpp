#include "core/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const AtomicWriteCalls kRealCalls = {::write, ::fsync, ::rename};
const AtomicWriteCalls* g_calls = &kRealCalls;

} // namespace

void SetAtomicWriteCallsForTest(const AtomicWriteCalls* calls) { g_calls = calls ? calls : &kRealCalls; }

ReadFileStatus ReadRegularFile(
    const std::string& path, std::size_t maxBytes, bool followLinks, std::string& out, struct stat* info)
{
    out.clear();
    if (path.empty())
        return ReadFileStatus::Missing;

    // Look before opening: opening a FIFO for reading blocks until a writer
    // comes, and a device may do anything.
    struct stat st {};
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadFileStatus::Missing : ReadFileStatus::Error;
    if (S_ISLNK(st.st_mode))
        return ReadFileStatus::Link;
    if (!S_ISREG(st.st_mode))
        return ReadFileStatus::NotRegular;

    // The entry may have been swapped since: never block, never follow a
    // link that was refused, and check again what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return errno == ELOOP ? ReadFileStatus::Link : ReadFileStatus::Error;
    ReadFileStatus status = ReadFileStatus::Ok;
    if (fstat(fd, &st) != 0) {
        status = ReadFileStatus::Error;
    } else if (!S_ISREG(st.st_mode)) {
        status = ReadFileStatus::NotRegular;
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        status = ReadFileStatus::TooLarge;
    } else {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                status = ReadFileStatus::Error;
                break;
            }
            if (n == 0)
                break;
            out.append(buffer.data(), static_cast<std::size_t>(n));
            // The file may grow while it is read.
            if (out.size() > maxBytes) {
                status = ReadFileStatus::TooLarge;
                break;
            }
        }
    }
    close(fd);
    if (status != ReadFileStatus::Ok)
        out.clear();
    else if (info)
        *info = st;
    return status;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return -1;
    std::string temp = path + ".tmpXXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;

    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = g_calls->write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && g_calls->fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && g_calls->rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return -1;
    }

    // Make the rename itself durable; the file is in place either way.
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}
