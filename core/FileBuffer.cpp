#include "core/FileBuffer.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "core/SafeFile.h"

using nk::kPlainFileMode;
using nk::OpenRegularFile;
using nk::ReadFileStatus;
using nk::WriteFileAtomically;

CFileReader::CFileReader(const std::string& path) : data_(1, '\0')
{
    struct stat st {};
    ReadFileStatus status = ReadFileStatus::Ok;
    const int fd = OpenRegularFile(path, true, st, status);
    if (fd < 0)
        return;
    // The size and its terminator must fit the 32-bit count.
    if (st.st_size <= 0 || st.st_size >= INT32_MAX) {
        close(fd);
        return;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    data_.assign(size + 1, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data_.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Part of a file is worse than none: a caller would take it whole.
            close(fd);
            std::vector<char>(1, '\0').swap(data_);
            return;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    // The file may have shrunk since it was measured: count what arrived.
    size_ = static_cast<std::int32_t>(done);
    data_[done] = '\0';
}

std::int32_t CFileReader::SetData(const char*, std::int32_t) { return -1; }

std::int32_t CFileWriter::SetData(const char* data, std::int32_t size)
{
    if (!data || size <= 0)
        return -1;
    data_.assign(data, data + size);
    return 0;
}

std::int32_t CFileWriter::Write(const std::string& path) const
{
    if (data_.empty())
        return -1;
    return WriteFileAtomically(path, std::string_view(data_.data(), data_.size()), kPlainFileMode) == 0 ? 0 : -1;
}
