// Children swapped out to files of the process's private temporary folder.
#include "core/xml/XmlSwap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/SafeFile.h"
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlWriter.h"

using nk::kXmlKindMemory;
using nk::kXmlMaxDepth;
using nk::XmlSwapInUse;
using nk::XmlSwapRead;
using nk::XmlSwapRemove;
using nk::XmlSwapWrite;
using nk::XmlWriter;

namespace {

// State shared by every swap call and guarded by its mutex; path stays empty until a folder is
// made, and files lists only the files XmlSwapWrite created in it, each with the byte count
// XmlSwapRead later demands back.
struct SwapFolder {
    std::mutex mutex;
    std::string path;
    pid_t owner = 0;  // the process that made the folder
    // Whether RemoveFolder was registered with atexit, so that it is registered at most once per
    // process image.
    bool exitHook = false;
    std::map<std::string, size_t> files;  // path -> bytes written
};

// Never destroyed: the exit hook runs after static objects may be gone.
SwapFolder& Folder()
{
    static SwapFolder* folder = new SwapFolder;
    return *folder;
}

// Set to files.size() after each change, so XmlSwapInUse can answer without taking the mutex.
std::atomic<size_t> gKeptFiles{0};

// Removes everything in the folder and the folder itself, in the process that
// made it only (a forked child leaves its parent's folder alone).
void RemoveFolder()
{
    SwapFolder& f = Folder();
    const std::lock_guard<std::mutex> lock(f.mutex);
    if (f.path.empty() || f.owner != getpid())
        return;
    // Names are gathered first and unlinked after the listing, so the directory is not changed
    // while readdir walks it.
    if (DIR* dir = opendir(f.path.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        for (const std::string& name : names)
            unlinkat(dirfd(dir), name.c_str(), 0);
        closedir(dir);
    }
    // rmdir only succeeds on an empty folder; clearing path afterwards lets a later swap in this
    // process make a fresh folder.
    rmdir(f.path.c_str());
    f.path.clear();
    f.files.clear();
    gKeptFiles = 0;
}

// The folder of this process, made when missing; "" when it cannot be made.
// Called with the mutex held.
const std::string& OwnFolder(SwapFolder& f)
{
    // A path made under another process id means this is a forked child: it drops the inherited
    // path and file list and makes its own folder.
    if (!f.path.empty() && f.owner == getpid())
        return f.path;
    // A forked child does not use (or remove) its parent's folder.
    f.path.clear();
    f.files.clear();
    gKeptFiles = 0;
    // TMPDIR counts only when it is absolute. Trailing slashes are trimmed but a lone "/" is kept,
    // so TMPDIR "/var/tmp//" gives the pattern "/var/tmp/nk-xml-XXXXXX", whose six X mkdtemp
    // replaces.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base && base[0] == '/' ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    pattern += "/nk-xml-XXXXXX";
    // mkdtemp creates the folder with mode 0700; on failure path stays empty and that empty string
    // is returned.
    if (!mkdtemp(pattern.data()))
        return f.path;
    f.path = pattern;
    f.owner = getpid();
    if (!f.exitHook)
        f.exitHook = std::atexit(RemoveFolder) == 0;
    return f.path;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A short write loops on the rest; EINTR retries, and a zero or other negative result ends
        // with false instead of looping forever.
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The child indexes from the root down to slot `index` of `parent`, joined by
// "-", with ".xmltmp".
std::string SlotFileName(const XmlElement* parent, size_t index)
{
    // For slot 5 of an element that is child 2 of the root, the walk prefixes "2-" once and stops
    // at the root, giving "2-5.xmltmp". An element not found among its parent's children ends the
    // walk early.
    std::string name = std::to_string(index) + ".xmltmp";
    for (const XmlElement* e = parent; e && e->Parent(); e = e->Parent()) {
        const int i = e->Parent()->IndexOfChild(e);
        if (i < 0)
            break;
        name = std::to_string(i) + "-" + name;
    }
    return name;
}

// How many levels the subtree below `e` has (0 for no children).
size_t SubtreeHeight(const XmlElement& e)
{
    size_t height = 0;
    // Depth-first with an explicit stack, so a deep tree does not recurse; a leaf gives 0, an
    // element with only children 1, with grandchildren 2.
    std::vector<std::pair<const XmlElement*, size_t>> pending{{&e, 0}};
    while (!pending.empty()) {
        const auto [x, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (size_t i = 0; i < x->ChildCount(); ++i) {
            if (const XmlElement* c = x->Child(i))
                pending.emplace_back(c, level + 1);
        }
    }
    return height;
}

}  // namespace

namespace nk {

std::string XmlSwapFolder()
{
    SwapFolder& f = Folder();
    const std::lock_guard<std::mutex> lock(f.mutex);
    // A forked child gets "" until it makes its own folder.
    return f.owner == getpid() ? f.path : std::string();
}

std::string XmlSwapWrite(const std::string& name, std::string_view bytes)
{
    SwapFolder& f = Folder();
    const std::lock_guard<std::mutex> lock(f.mutex);
    const std::string& folder = OwnFolder(f);
    // A name holding "/" could reach outside the folder, so it is refused like an empty one.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos)
        return std::string();
    const std::string path = folder + "/" + name;
    // O_EXCL and O_NOFOLLOW make the open fail on any existing entry, link or not, instead of
    // writing through it.
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string();
    const bool written = WriteAll(fd, bytes);
    // A failed close or short write removes the partial file, so it is never listed or read back.
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        return std::string();
    }
    // The recorded size is what XmlSwapRead will demand; gKeptFiles follows the map.
    f.files[path] = bytes.size();
    gKeptFiles = f.files.size();
    return path;
}

bool XmlSwapRead(const std::string& path, std::string& out)
{
    // Only the recorded size is taken under the lock; the file itself is read after the lock is
    // released.
    size_t size = 0;
    {
        SwapFolder& f = Folder();
        const std::lock_guard<std::mutex> lock(f.mutex);
        const auto it = f.files.find(path);
        if (it == f.files.end() || f.owner != getpid())
            return false;
        size = it->second;
    }
    // Passes the recorded size to ReadRegularFile and accepts only output of exactly that length.
    return ReadRegularFile(path, size, false, out) == ReadFileStatus::Ok && out.size() == size;
}

void XmlSwapRemove(const std::string& path)
{
    SwapFolder& f = Folder();
    const std::lock_guard<std::mutex> lock(f.mutex);
    const auto it = f.files.find(path);
    if (it == f.files.end())
        return;
    // A forked child forgets the entry without unlinking its parent's file.
    if (f.owner == getpid())
        unlink(path.c_str());
    f.files.erase(it);
    gKeptFiles = f.files.size();
}

bool XmlSwapInUse() { return gKeptFiles.load() != 0; }

}  // namespace nk

// ---- XmlElement: unloading and reloading ---------------------------------------

int XmlElement::UnloadChild(size_t index)
{
    // An out-of-range or empty slot is not swapped; 0 means nothing changed.
    if (index >= children_.size() || !children_[index])
        return 0;
    XmlElement& child = *children_[index];
    // Reloading first puts earlier-swapped grandchildren back and releases their files, so the
    // file written here holds the whole subtree.
    child.ReloadTree();
    // What cannot be parsed back is not swapped out.
    if (SubtreeHeight(child) >= kXmlMaxDepth)
        return 0;
    std::string text;
    // Written at depth 0 with children and raw texts, not in memory form: the text ReloadSlot
    // parses back.
    XmlWriter::Element(child, text, 0, true, true, false);
    std::string path = XmlSwapWrite(SlotFileName(this, index), text);
    if (path.empty())
        return 0;
    // The moved-from pointer leaves the slot null, and unloaded_ records which file holds that
    // index.
    Drop(std::move(children_[index]));
    unloaded_.push_back({index, std::move(path)});
    return 1;
}

bool XmlElement::ReloadSlot(size_t index) const
{
    if (index >= children_.size())
        return false;
    // A child already present needs no reload and counts as success.
    if (children_[index])
        return true;
    const auto slot = std::find_if(unloaded_.begin(), unloaded_.end(),
                                   [index](const UnloadedSlot& u) { return u.index == index; });
    std::string text;
    if (slot == unloaded_.end() || !XmlSwapRead(slot->file, text))
        return false;
    XmlDocument document;
    document.Load(text, kXmlKindMemory);
    // On a status of 2 or a missing root the file and the record stay, so a later call can try
    // again.
    if (document.Status() == 2 || !document.Root())
        return false;
    std::unique_ptr<XmlElement> child = document.DetachRoot();
    // The slot belongs to this element, which only its constness hides.
    child->parent_ = const_cast<XmlElement*>(this);
    children_[index] = std::move(child);
    // The file is removed and the record erased only after the child is back in its slot.
    XmlSwapRemove(slot->file);
    unloaded_.erase(slot);
    return true;
}

int XmlElement::ReloadChild(size_t index) { return ReloadSlot(index) ? 1 : 0; }

int XmlElement::ReloadAll()
{
    // Walks from the last record down; a successful ReloadSlot erases one record, so the guard
    // skips positions that no longer exist. Returns 1 only when every slot came back.
    for (size_t k = unloaded_.size(); k > 0; --k) {
        if (k <= unloaded_.size())
            ReloadSlot(unloaded_[k - 1].index);
    }
    return unloaded_.empty() ? 1 : 0;
}

void XmlElement::ReloadTree() const
{
    // The atomic count lets trees without any swapped file skip the walk.
    if (!XmlSwapInUse())
        return;
    std::vector<const XmlElement*> pending{this};
    while (!pending.empty()) {
        const XmlElement* e = pending.back();
        pending.pop_back();
        // Slots are reloaded before the children are pushed, so reloaded children are walked too
        // and their own swapped slots come back.
        for (size_t k = e->unloaded_.size(); k > 0; --k) {
            if (k <= e->unloaded_.size())
                e->ReloadSlot(e->unloaded_[k - 1].index);
        }
        for (const auto& c : e->children_) {
            if (c)
                pending.push_back(c.get());
        }
    }
}
