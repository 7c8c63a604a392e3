#include "core/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace nk {

namespace {

const AtomicWriteCalls kRealCalls = {::write, ::fsync, ::rename};
const AtomicWriteCalls* g_calls = &kRealCalls;
bool g_unnamedAllowed = true;
int (*g_setAcl)(int, acl_t) = ::acl_set_fd;

// Tries for a free temporary name before giving up.
constexpr int kNameAttempts = 100;

// A temporary's name: the target's name (its first kTemporaryBaseChars
// bytes, so the result stays a valid name), ".tmp" and kSuffixChars
// characters of kSuffixAlphabet.
constexpr std::size_t kTemporaryBaseChars = 200;
constexpr std::size_t kSuffixChars = 8;
constexpr char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string TemporaryStem(const std::string& base) { return base.substr(0, kTemporaryBaseChars) + ".tmp"; }

bool IsTemporaryName(const std::string& name, const std::string& stem)
{
    return name.size() == stem.size() + kSuffixChars && name.compare(0, stem.size(), stem) == 0 &&
           name.find_first_not_of(kSuffixAlphabet, stem.size()) == std::string::npos;
}

// The characters after a temporary's stem; unpredictable where the system
// has random bytes to give.
std::string RandomSuffix()
{
    unsigned char bytes[kSuffixChars];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned long long> counter{0};
        const unsigned long long mixed = (static_cast<unsigned long long>(getpid()) << 40) ^
                                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^
                                         static_cast<unsigned long long>(
                                             std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(bytes, &mixed, sizeof bytes);
    }
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += kSuffixAlphabet[b % (sizeof kSuffixAlphabet - 1)];
    return suffix;
}

// Links followed before a chain counts as a loop (as the kernel counts).
constexpr int kMaxLinkHops = 40;

// The folder part of `path`, "" for a bare name, with its final "/".
std::string FolderPrefix(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The kernel's rule for links in shared folders: in a sticky folder that
// everyone may write, a link is followed only when it belongs to the one who
// follows it or to the folder's owner. Anyone may plant a link there, and
// following it would write wherever its owner chose.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo)
{
    const std::string prefix = FolderPrefix(link);
    struct stat folder {};
    if (stat(prefix.empty() ? "." : prefix.c_str(), &folder) != 0)
        return false;
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & shared) != shared)
        return true;
    return linkInfo.st_uid == geteuid() || linkInfo.st_uid == folder.st_uid;
}

// The file WriteFileAtomically replaces: `path` itself when it is missing or
// a regular file, the regular file a chain of links finally names, each link
// taken only as MayFollowLink allows; false for anything else (nothing is to
// be created or renamed then). `existing` is set when there is a file to
// replace, with its status in `info`.
bool ResolveTarget(const std::string& path, std::string& target, bool& existing, struct stat& info)
{
    target = path;
    existing = false;
    for (int hops = 0;; ++hops) {
        if (lstat(target.c_str(), &info) != 0)
            return errno == ENOENT && hops == 0;  // a link that names nothing is refused
        if (!S_ISLNK(info.st_mode))
            break;
        if (hops == kMaxLinkHops || !MayFollowLink(target, info))
            return false;
        std::vector<char> named(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = readlink(target.c_str(), named.data(), named.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= named.size())
            return false;  // changed while it was read
        const std::string next(named.data(), static_cast<std::size_t>(n));
        target = next[0] == '/' ? next : FolderPrefix(target) + next;
    }
    existing = true;
    return S_ISREG(info.st_mode);
}

// Writes every byte and flushes them to disk.
bool WriteAndSync(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = g_calls->write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return g_calls->fsync(fd) == 0;
}

// Makes an entry beside the target under a fresh name: the folder `prefix`,
// the target's name `base` (shortened so the result stays a valid name),
// ".tmp" and a random suffix. `create` makes the entry under the name it is
// given and returns 0, or -1 with errno set (EEXIST: taken, try another).
// Returns the name, or "" on failure.
template <typename Create>
std::string CreateTemporaryName(const std::string& prefix, const std::string& base, Create create)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temp = prefix + TemporaryStem(base) + RandomSuffix();
        if (create(temp) == 0)
            return temp;
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

enum class Written { Yes, Failed, Unsupported };

// Gives `fd` the access ACL of the file `from`: true when it carries it now,
// or when the file system keeps no ACLs and the bits alone say who may read.
bool CopyAccessAcl(const std::string& from, int fd)
{
    acl_t acl = acl_get_file(from.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return errno == ENOTSUP;
    // An ACL the permission bits say in full needs no ACL support.
    const bool copied = g_setAcl(fd, acl) == 0 || (errno == ENOTSUP && acl_equiv_mode(acl, nullptr) == 0);
    acl_free(acl);
    return copied;
}

// Who may read a temporary that replaces the file `replacedPath`: the
// replaced file's access ACL, which also drops any entries the folder's
// default ACL gave the temporary, then its permission bits less any `mode`
// does not grant (a private file stays private; on a file with an ACL the
// group bits narrow its mask), whatever the umask. An ACL that could not be
// carried over leaves the owner's bits alone: the write still keeps the
// user's bytes, and nobody reads them who could not read the old file. A file
// system that takes no permission bits keeps what it gives.
void KeepAccess(int fd, const std::string& replacedPath, const struct stat* replaced, mode_t mode)
{
    if (!replaced)
        return;
    const mode_t kept = replaced->st_mode & mode & 0777;
    (void)fchmod(fd, CopyAccessAcl(replacedPath, fd) ? kept : kept & S_IRWXU);
}

// Writes into a file without a name, which disappears with the process if it
// dies halfway, and gives it a temporary name only once its bytes are on
// disk. Unsupported when the file system (or a missing /proc) does not allow
// that way; the caller then takes a named temporary.
Written WriteUnnamed(const std::string& folder, const std::string& prefix, const std::string& base,
                     std::string_view bytes, mode_t mode, const struct stat* replaced, std::string& temp)
{
    if (!g_unnamedAllowed)
        return Written::Unsupported;
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return Written::Unsupported;
    KeepAccess(fd, prefix + base, replaced, mode);
    if (!WriteAndSync(fd, bytes)) {
        close(fd);
        return Written::Failed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    temp = CreateTemporaryName(prefix, base, [&](const std::string& name) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno == EEXIST)
            return -1;
        // Without /proc: the same link by descriptor (needs a privilege).
        return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    });
    const bool closed = close(fd) == 0;
    if (temp.empty())
        return Written::Unsupported;
    if (!closed) {
        unlink(temp.c_str());
        return Written::Failed;
    }
    return Written::Yes;
}

Written WriteNamed(const std::string& prefix, const std::string& base, std::string_view bytes, mode_t mode,
                   const struct stat* replaced, std::string& temp)
{
    int fd = -1;
    temp = CreateTemporaryName(prefix, base, [&](const std::string& name) {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        return fd < 0 ? -1 : 0;
    });
    if (temp.empty())
        return Written::Failed;
    KeepAccess(fd, prefix + base, replaced, mode);
    bool ok = WriteAndSync(fd, bytes);
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return Written::Failed;
    }
    return Written::Yes;
}

}  // namespace

void SetAtomicWriteCallsForTest(const AtomicWriteCalls* calls) { g_calls = calls ? calls : &kRealCalls; }
void SetUnnamedTemporaryForTest(bool allowed) { g_unnamedAllowed = allowed; }
void SetAclSetterForTest(int (*setAcl)(int fd, acl_t acl)) { g_setAcl = setAcl ? setAcl : ::acl_set_fd; }

int OpenRegularFile(const std::string& path, bool followLinks, struct stat& info, ReadFileStatus& status)
{
    if (path.empty()) {
        status = ReadFileStatus::Missing;
        return -1;
    }

    // Look before opening: opening a FIFO for reading blocks until a writer
    // comes, and a device may do anything.
    if ((followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        status = errno == ENOENT || errno == ENOTDIR ? ReadFileStatus::Missing : ReadFileStatus::Error;
        return -1;
    }
    if (S_ISLNK(info.st_mode)) {
        status = ReadFileStatus::Link;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        status = ReadFileStatus::NotRegular;
        return -1;
    }

    // The entry may have been swapped since: never block, never follow a
    // link that was refused, and check again what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        status = errno == ELOOP    ? ReadFileStatus::Link
                 : errno == ENOENT ? ReadFileStatus::Missing
                                   : ReadFileStatus::Error;
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        status = S_ISREG(info.st_mode) ? ReadFileStatus::Error : ReadFileStatus::NotRegular;
        close(fd);
        errno = error;
        return -1;
    }
    status = ReadFileStatus::Ok;
    return fd;
}

ReadFileStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, bool followLinks, std::string& out,
                               struct stat* info)
{
    out.clear();
    struct stat st {};
    ReadFileStatus status = ReadFileStatus::Ok;
    const int fd = OpenRegularFile(path, followLinks, st, status);
    if (fd < 0)
        return status;

    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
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
    const int error = errno;
    close(fd);
    errno = error;
    if (status != ReadFileStatus::Ok)
        out.clear();
    else if (info)
        *info = st;
    return status;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system that cannot refuse a rename over an entry by itself:
    // look first. Only a process that makes the same entry at the same
    // moment can slip in between.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return std::rename(from.c_str(), to.c_str());
}

int RemoveStaleTemporaries(const std::string& path)
{
    const std::string prefix = FolderPrefix(path);
    const std::string base = path.substr(prefix.size());
    if (base.empty())
        return 0;
    const std::string stem = TemporaryStem(base);
    DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
    if (!dir)
        return 0;
    // The names first: what removing an entry does to a listing under way
    // is not defined.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (IsTemporaryName(entry->d_name, stem))
            names.emplace_back(entry->d_name);
    }
    const int folder = dirfd(dir);
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const std::string& name : names) {
        struct stat info {};
        // A changed time in the future (a clock set back) is not stale either.
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || now - info.st_mtime <= kStaleTemporarySeconds)
            continue;
        // unlinkat never follows a link, whatever the name has become.
        if (unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode)
{
    if (path.empty())
        return -1;
    std::string target;
    bool existing = false;
    struct stat info {};
    if (!ResolveTarget(path, target, existing, info))
        return -1;

    const std::string prefix = FolderPrefix(target);
    const std::string base = target.substr(prefix.size());
    const std::string folder = prefix.empty() ? "." : prefix;
    if (base.empty())
        return -1;

    const struct stat* replaced = existing ? &info : nullptr;
    std::string temp;
    Written written = WriteUnnamed(folder, prefix, base, bytes, mode, replaced, temp);
    if (written == Written::Unsupported)
        written = WriteNamed(prefix, base, bytes, mode, replaced, temp);
    if (written != Written::Yes)
        return -1;
    if (g_calls->rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }

    // Make the rename itself durable; the file is in place either way.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

}  // namespace nk
