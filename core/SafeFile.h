// Careful whole-file reads and writes for the program's own files.
//
// ReadRegularFile opens nothing but a regular file (a FIFO or a device named
// like a data file would block or misbehave), caps the size, and can refuse a
// symbolic link. WriteFileAtomically never leaves a half-written file behind:
// the bytes go to a temporary file in the same folder, which is flushed to
// disk and then renamed over the target.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

enum class ReadFileStatus {
    Ok,
    Missing,    // no such file (or an empty path)
    Link,       // a symbolic link, and links were refused
    NotRegular, // a folder, FIFO, socket or device: not opened
    TooLarge,   // more than the cap
    Error,      // any other failure to open or read
};

// Reads the whole file into `out` (emptied first). `info` receives the status
// of the opened file. Links are followed only when `followLinks` is set.
ReadFileStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, bool followLinks, std::string& out,
    struct stat* info = nullptr);

// 0 when `bytes` replaced the file `path` (mode 0600); -1 on any failure, and
// then the old file is untouched and no temporary file remains.
int WriteFileAtomically(const std::string& path, std::string_view bytes);

// Test seam: the system calls WriteFileAtomically makes. Null restores the
// real ones.
struct AtomicWriteCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
void SetAtomicWriteCallsForTest(const AtomicWriteCalls* calls);
