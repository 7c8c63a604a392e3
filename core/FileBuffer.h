// Whole files in memory: CFileReader reads a file in binary mode, CFileWriter
// holds bytes and writes them to a file in binary mode. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes and their count.
class IBuffer {
public:
    virtual ~IBuffer() = default;
    virtual const char* GetData() const = 0;
    virtual std::int32_t GetSize() const = 0;
    // Replaces the bytes; 0 on success, -1 when refused.
    virtual std::int32_t SetData(const char* data, std::int32_t size) = 0;
};

// The whole file, followed by one zero byte that GetSize() does not count, so
// a text file can be parsed directly. A missing or unreadable file, one of
// 2 GiB or more, and anything but a regular file (a folder, FIFO or device:
// never waited on, never read) gives size 0.
class CFileReader : public IBuffer {
public:
    explicit CFileReader(const std::string& path);

    const char* GetData() const override { return data_.data(); }
    std::int32_t GetSize() const override { return size_; }
    std::int32_t SetData(const char* data, std::int32_t size) override;  // always -1

private:
    std::vector<char> data_;
    std::int32_t size_ = 0;
};

class CFileWriter : public IBuffer {
public:
    CFileWriter() = default;

    // Null until SetData() first succeeded.
    const char* GetData() const override { return data_.empty() ? nullptr : data_.data(); }
    std::int32_t GetSize() const override { return static_cast<std::int32_t>(data_.size()); }
    // Keeps a copy of the bytes; -1 (the bytes held stay) when `data` is null
    // or `size` is not positive.
    std::int32_t SetData(const char* data, std::int32_t size) override;

    // Replaces the file with the held bytes, through a temporary file in the
    // same folder, so a failure leaves the old file as it was. A new file gets
    // the mode of any new plain file (0666 less the umask). 0 on success; -1
    // when no bytes are held, the path names something other than a regular
    // file, or the file cannot be written. The bytes stay held.
    std::int32_t Write(const std::string& path) const;

private:
    std::vector<char> data_;
};
