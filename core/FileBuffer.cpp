#include "core/FileBuffer.h"

#include <cerrno>
#include <climits>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

CFileReader::CFileReader(const std::string& path) : m_data(1, '\0')
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return;
    const std::streamoff end = in.tellg();
    // The size and its terminator must fit the 32-bit count.
    if (end <= 0 || end >= INT32_MAX)
        return;
    m_data.assign(static_cast<std::size_t>(end) + 1, '\0');
    in.seekg(0);
    in.read(m_data.data(), end);
    // The file may have shrunk since it was measured: count what arrived.
    m_size = static_cast<std::int32_t>(in.gcount());
}

std::int32_t CFileReader::SetData(const char*, std::int32_t) { return -1; }

std::int32_t CFileWriter::SetData(const char* data, std::int32_t size)
{
    if (!data || size <= 0)
        return -1;
    m_data.assign(data, data + size);
    return 0;
}

std::int32_t CFileWriter::Write(const std::string& path) const
{
    if (m_data.empty())
        return -1;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < m_data.size()) {
        const ssize_t n = write(fd, m_data.data() + done, m_data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0 ? 0 : -1;
}
