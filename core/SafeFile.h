// Careful whole-file reads and writes.
//
// ReadRegularFile opens nothing but a regular file (a FIFO or a device named
// like a data file would block or misbehave), caps the size, and can refuse a
// symbolic link. WriteFileAtomically never leaves a half-written file behind:
// the bytes go to a temporary file in the same folder, which is flushed to
// disk and then renamed over the target; every file the program writes
// (settings, language files, configuration exports, CSV tables) goes this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace nk {

enum class ReadFileStatus {
    Ok,
    Missing,     // no such file (or an empty path)
    Link,        // a symbolic link, and links were refused
    NotRegular,  // a folder, FIFO, socket or device: not opened
    TooLarge,    // more than the cap
    Error,       // any other failure to open or read
};

// Opens `path` for reading only when it is a regular file: the entry is
// looked at before it is opened (a device is never opened), the open never
// waits (a FIFO swapped in meanwhile cannot block it), and the opened file is
// checked again. Returns the descriptor, which the caller closes, with
// `info` set to its status; or -1 with `status` saying why. Links are
// followed only when `followLinks` is set.
int OpenRegularFile(const std::string& path, bool followLinks, struct stat& info, ReadFileStatus& status);

// Reads the whole file into `out` (emptied first). `info` receives the status
// of the opened file. Links are followed only when `followLinks` is set. On
// Error, errno says why (EACCES: the file may not be read by this user).
ReadFileStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, bool followLinks, std::string& out,
                               struct stat* info = nullptr);

// Permission bits of a file WriteFileAtomically creates; the umask applies to
// both, as to any new file.
constexpr mode_t kPrivateFileMode = 0600;  // the program's own files: settings, language files
constexpr mode_t kPlainFileMode = 0666;    // files the user saves: what a plain new file gets

// 0 when `bytes` replaced the file `path`; -1 on any failure, and then the
// old file is untouched and no temporary file remains (an unnamed temporary
// is used where the file system allows, so not even a writer that dies
// halfway leaves one). A new file gets the permission bits `mode` less the
// umask; a file replaced keeps its own access ACL (who else may read it) and
// its own permission bits, less any `mode` does not grant (a re-export over a
// 0600 file leaves it 0600; the settings stay private). When the replaced
// file's ACL cannot be carried over, the new file is left to its owner alone
// (the other permission bits cleared): the bytes are kept, and nobody who
// could not read the old file reads the new one.
// A target that exists and is not a regular file (a folder, FIFO or device)
// is refused before anything is created. A symbolic link is followed as the
// kernel follows links in shared folders: in a sticky folder everyone may
// write, a link that belongs neither to this user nor to the folder's owner
// is refused (someone else planted it). A link followed names the regular
// file that is replaced, and the link stays; a link that names nothing or
// something other than a regular file is refused.
int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// Moves the entry `from` to `to` only when nothing is there yet: 0 when
// moved; -1 otherwise, with errno EEXIST when `to` exists (it is never
// replaced). Links are moved as they are, never followed.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// How long a temporary of WriteFileAtomically must have been left unchanged
// before RemoveStaleTemporaries takes it for one whose writer died: a writer
// still at work touches its file until the moment it renames it.
constexpr int kStaleTemporarySeconds = 60;

// Removes what writers of `path` that died before their rename left beside
// it: entries of the folder of `path` named exactly as WriteFileAtomically
// names its temporaries for that file name, that are regular files (a link
// is never followed nor removed), belong to this user and were last changed
// more than kStaleTemporarySeconds ago. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

// Test seam: the system calls WriteFileAtomically makes. Null restores the
// real ones.
struct AtomicWriteCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
void SetAtomicWriteCallsForTest(const AtomicWriteCalls* calls);
// Test seam: the call that gives the new file the replaced file's access ACL
// (acl_set_fd). Null restores the real one.
void SetAclSetterForTest(int (*setAcl)(int fd, acl_t acl));
// Test seam: false makes WriteFileAtomically take a named temporary file, as
// on a file system without unnamed ones; true restores the normal choice.
void SetUnnamedTemporaryForTest(bool allowed);

}  // namespace nk
