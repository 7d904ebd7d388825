// The drive walk over getdents64, one folder at a time per worker.
//
// Work is a tree of folder nodes, in two parts that meet only at the node:
// - the descriptor cache decides which folders stay open for their subfolders: a folder keeps
//   its descriptor only while subfolders of it are still to be opened, and only within a
//   budget; past it, the descriptor is closed and a subfolder reopens its parent from the
//   drive's root (refusing links and mounts on the way), so the walk holds a bounded number
//   of descriptors however wide or deep the tree;
// - the work stack hands folders out: a worker takes a node, reads it whole into 64 KiB
//   buffers and pushes its subfolders on its own stack, last met first, so that it enters
//   them in the order met (one worker walks depth first in the folders' own order); a worker
//   with more than one node to do gives the oldest (the bottom of its stack: the shortest
//   paths, the largest parts of the tree as a rule) away to workers that wait on the shared
//   stack.
//
// Descriptor tables. Every open and close takes the lock of the descriptor table it works in,
// and with one table for the whole process the workers queue on that lock (on many cores it
// was most of the walk's time). So each worker runs with a table of its own
// (unshare(CLONE_FILES) as the first thing it does: the copy it gets is of the process's
// table, which never holds a worker's folder, since each opens folders only in its own; the
// root's descriptor, opened before the workers start, comes along in each copy, and no
// worker waits for the others to have theirs). A descriptor is then only ever used by the worker whose table holds it: a worker
// keeps descriptors for the folders it read, its children open from them, and a folder
// handed to another worker travels without one, as its DOS path (the path below the root)
// and the identity (device, inode) taken from its parent when it was handed over. The
// receiver opens it with one openat2 from the root (beneath it, no link, no other mount) and
// enters it only when it is the folder that was handed over: one swapped for a link or for
// another folder between the two is counted as not read. Where the kernel has no openat2, or
// refuses unshare, the workers share the process's table as before: a child then opens from
// its parent's descriptor whichever worker kept it, and the last child closes it.
//
// The mount is kept by opening with openat2's RESOLVE_NO_XDEV, which refuses to step onto
// another mount (a bind mount included) in the open itself, at no cost per folder. Where the
// kernel lacks openat2, each folder's mount id is compared after the open (statx).
//
// Shared state is one of: written before the workers start and only read afterwards (the
// options, the root's descriptor and mount, the budget, the choice of tables); owned by one
// worker; atomic with the order named beside it; or guarded by the mutex named beside it.
#include "platform/core/DriveWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <linux/openat2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/core/Assert.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Getdents.h"
#include "platform/core/OwnTables.h"
#include "platform/core/TestHooks.h"
#include "platform/core/Volume.h"

namespace platform {

namespace {

constexpr size_t kBufSize = 64 * 1024;
constexpr size_t kSkipsKept = 1000;
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned kStatxMask = STATX_TYPE | STATX_INO | STATX_MNT_ID;
// Descriptors a worker holds besides those the cache keeps: the folder it opens or reads and,
// while it reopens a parent, the step before.
constexpr int kPerWorker = 2;
constexpr int kMaxBudget = 4096;
// A batch's blocks: the first small (a search with few lines takes little), then doubling.
constexpr size_t kFirstBlock = 16 * 1024;
constexpr size_t kLargestBlock = 1024 * 1024;
// With Options::Less, a worker sorts and hands over its lines once they hold this much text
// (or when the taker asks): a few thousand lines a sort, and few batches for the list to merge.
constexpr size_t kSortedBatchBytes = 4 * 1024 * 1024;
// A walk whose process has read this many blocks of 512 bytes from the disk since it began
// waits on the disk (a warm walk reads none): WidenWhenReadingDisk then gives it this many
// workers more for each it has, up to kMostThreads in all.
constexpr long kDiskBlocksToWiden = 128;
constexpr int kWidenFactor = 3;
constexpr int kMostThreads = 256;

// SkipHidden: folders passed over by their name, hidden ones (a leading dot) and a package
// manager's node_modules, and those tagged as caches (the Cache Directory Tagging
// Specification): a regular file CACHEDIR.TAG that starts with the signature, opened without
// following a link and without blocking (a FIFO of that name is no tag).
inline bool SkippedByName(const char* name, size_t len) {
    return name[0] == '.' || (len == 12 && std::memcmp(name, "node_modules", 12) == 0);
}
constexpr char kCacheTagName[] = "CACHEDIR.TAG";
constexpr char kCacheTagSignature[] = "Signature: 8a477f597d28d172789f06886806bc55";

}  // namespace

bool HoldsCacheTag(int dirFd) {
    const int fd = openat(dirFd, kCacheTagName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    constexpr size_t n = sizeof kCacheTagSignature - 1;
    char head[n];
    struct stat st;
    const bool tagged = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, head, n, 0) == static_cast<ssize_t>(n) &&
                        std::memcmp(head, kCacheTagSignature, n) == 0;
    close(fd);
    return tagged;
}

namespace {

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_hook;      // guarded by g_hookMutex
std::function<void(const std::string&)> g_handHook;  // guarded by g_hookMutex
std::atomic<bool> g_withoutOpenat2{false};            // relaxed: read once per walk

// ---------------------------------------------------------------------------------------
// Folder nodes

// A folder of the walk.
//
// With a table per worker, a node's references and descriptor stay with one worker: every
// node but the root and a folder handed over (both "detached": no parent) was met by the
// worker that read its parent, and only that worker holds it (on its stack, or as the parent
// of nodes it holds), so a node is freed, and its descriptor closed, on the thread whose
// table holds that descriptor. A folder handed over lets go of its parent (on the giving
// worker) before it goes on the shared stack.
struct Node {
    // Set when the node is made, before any other thread can reach it, and never changed
    // (but cleared by the worker that hands the node over, before the work stack's lock
    // publishes it): read without a lock by the workers of its descendants.
    Node* parent = nullptr;  // holds one reference to it
    std::string name;        // the host name in the parent

    // The DOS path, ending in "\". Written once by the worker that takes the node (or hands
    // it over), before any child of it exists; read by its children's workers, which reach
    // the children through the work stack (its lock orders the write first) or the same
    // worker's stack. Freed by the last child's Release, which follows every child's read
    // (acq_rel below).
    std::string dos;

    // A folder handed over to another worker with its own table: set by the giver before it
    // goes on the work stack (whose lock publishes them), read by the worker that takes it.
    bool handed = false;
    int handErr = 0;  // why its identity could not be taken (an errno value), else 0
    // The search's own folder: no parent, and not one handed over (which has let go of its).
    bool Root() const { return !parent && !handed; }
    dev_t dev = 0;    // its identity as its parent listed it
    ino_t ino = 0;

    // Children and whoever holds the node (a stack, a worker) each hold one reference.
    // Taking one from a held reference is relaxed; dropping one is acq_rel, so that the
    // thread that frees a node follows every other thread's last use of it.
    std::atomic<uint32_t> refs{1};

    // The descriptor cache's part (see DescriptorCache).
    // The folder's descriptor, -1 when not kept. Stored with release by Keep, loaded with
    // acquire by the children that open themselves from it; closed by the last child. With a
    // table per worker only the worker that read the folder touches it.
    std::atomic<int> fd{-1};
    // Children that have not yet opened themselves from the folder (nor been handed over).
    // Set (relaxed) after the folder's read and before any child can be shared: the children
    // leave the reading worker's own stack only through the work stack's lock, which
    // publishes it. Counted down with acq_rel: the child that takes it to 0 is the last user
    // of `fd` and `dos`.
    std::atomic<uint32_t> pending{0};
    // Serialises the children that reopen the folder, so that it is reopened once.
    std::mutex reopen;
};

// Drops one reference to `n`; the last frees the node, and so its reference to its parent:
// a deep chain is freed in a loop, not by nested calls.
void Unref(Node* n) {
    while (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Node* parent = n->parent;
        // A node freed with its descriptor still kept is one whose children were dropped by a
        // stop; nothing opens from it any more. With a table per worker this is the thread
        // that kept it (see Node).
        int f = n->fd.load(std::memory_order_relaxed);
        if (f >= 0) close(f);
        delete n;
        n = parent;
    }
}

// One reference to a node, moved from holder to holder.
class NodeRef {
public:
    NodeRef() = default;
    explicit NodeRef(Node* n) : n_(n) {}
    NodeRef(NodeRef&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
    NodeRef& operator=(NodeRef&& o) noexcept {
        if (this != &o) {
            reset();
            n_ = std::exchange(o.n_, nullptr);
        }
        return *this;
    }
    NodeRef(const NodeRef&) = delete;
    NodeRef& operator=(const NodeRef&) = delete;
    ~NodeRef() { reset(); }
    void reset() { Unref(std::exchange(n_, nullptr)); }
    Node* get() const { return n_; }
    Node* operator->() const { return n_; }

    // A child of `parent`, which the caller holds.
    static NodeRef Child(Node& parent, const char* name, size_t size) {
        auto* kid = new Node;
        try {
            kid->name.assign(name, size);
        } catch (...) {
            delete kid;
            throw;
        }
        parent.refs.fetch_add(1, std::memory_order_relaxed);
        kid->parent = &parent;
        return NodeRef(kid);
    }

private:
    Node* n_ = nullptr;
};

// Blocks of 512 bytes the process has read from the disk so far (getrusage).
long BlocksRead() {
    struct rusage ru;
    return getrusage(RUSAGE_SELF, &ru) == 0 ? ru.ru_inblock : 0;
}

// Descriptors the process has open now; -1 when it cannot tell.
int OpenDescriptors() {
    int fd = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[4096];
    TDirentReader reader(fd, buf, sizeof buf);
    int n = 0;
    while (reader.Fill() > 0)
        while (const TDirent64* e = reader.Next())
            if (!IsDotEntry(DirentName(e))) ++n;
    close(fd);
    return n - 1;  // not the one that read them
}

// ---------------------------------------------------------------------------------------
// Descriptor cache

// The descriptor calls a worker makes on a table of its own beside those of OwnTables.h,
// which says why they are functions of their own.
[[gnu::noinline]] int DupInOwnTable(int fd) { return dup(fd); }
[[gnu::noinline]] int FstatatInOwnTable(int dir, const char* name, struct stat* st) {
    return fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
}
[[gnu::noinline]] bool HoldsCacheTagInOwnTable(int dirFd) { return HoldsCacheTag(dirFd); }

// The root's descriptor and mount, whether the workers have a table each, the budget of
// descriptors kept for subfolders (in each table), and the ways to open a folder below
// another. Everything but the kept counts and the nodes' own fields is set before the
// workers start and only read afterwards.
//
// The kept count a worker passes (`held`) is the one of the table it works in: its own, or
// the one every worker shares.
class DescriptorCache {
public:
    ~DescriptorCache() { CloseRoot(); }

    // Opens the drive's own folder (it may be reached through links; below it, nothing is);
    // 0 or the errno value. `dosRootSize`: the length of the DOS path that names it.
    int OpenRoot(const std::string& host, size_t dosRootSize) {
        dosRootSize_ = dosRootSize;
        rootFd_ = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd_ < 0) return errno;
        struct statx sx;
        if (statx(rootFd_, "", AT_EMPTY_PATH, kStatxMask, &sx) == 0) rootVolume_ = VolumeOf(sx);
        // openat2 where the kernel (and any system-call filter) has it.
        openat2_ = !g_withoutOpenat2.load(std::memory_order_relaxed);
        int probe = OpenBelow(rootFd_, ".");
        if (probe >= 0) {
            close(probe);
        } else if (errno == ENOSYS || errno == EPERM) {
            openat2_ = false;
        }
        return 0;
    }
    // The root's descriptor: the same number in every table (each worker's copy of it).
    int RootFd() const { return rootFd_; }
    // Closes the root's descriptor in the table of the thread that opened it, once; that
    // thread calls it when no worker of that table uses it any more.
    void CloseRoot() {
        if (rootFd_ >= 0 && !rootClosed_) close(rootFd_);
        rootClosed_ = true;
    }

    // Before the workers start: a table each for them when `wanted`, where the hand-over's
    // open (openat2) is to be had and the system allows it.
    void ChooseTables(bool wanted) { ownTables_ = wanted && openat2_ && rootFd_ >= 0 && OwnTablesAllowed(); }
    bool OwnTables() const { return ownTables_; }

    // A worker's descriptor calls, in the table it works in.
    int Close(int fd) const { return ownTables_ ? CloseInOwnTable(fd) : close(fd); }
    int Dup(int fd) const { return ownTables_ ? DupInOwnTable(fd) : dup(fd); }
    bool HoldsCacheTag(int dir) const { return ownTables_ ? HoldsCacheTagInOwnTable(dir) : platform::HoldsCacheTag(dir); }
    // The entry `name` of `dir` as it is, a link not followed.
    int Lstat(int dir, const char* name, struct stat* st) const {
        return ownTables_ ? FstatatInOwnTable(dir, name, st) : fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
    }

    // How many workers the walk can feed with descriptors, at most `asked`, and the budget
    // of kept descriptors that leaves in a table: each worker holds kPerWorker at a time, and
    // a quarter of what a table has left (at least 8) stays for the rest of the program. A
    // table of a worker's own starts as a copy of the process's, with the same room, so that
    // the descriptors limit what each worker keeps, not how many workers there are; in the
    // one table they share, workers and kept folders share the room.
    int Plan(int asked) {
        struct rlimit rl;
        if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
            budget_ = kMaxBudget;
            return asked;
        }
        const long limit = static_cast<long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
        int open = OpenDescriptors();
        if (open < 0) open = 16;
        const long left = limit - open;
        const long spare = left - std::max(8L, left / 4);
        if (ownTables_) {
            budget_ = static_cast<int>(std::clamp<long>(spare - kPerWorker, 0, kMaxBudget));
            return asked;
        }
        // A third of the spare for workers keeps as many descriptors for the folders as the
        // workers themselves hold.
        const int threads = static_cast<int>(std::clamp<long>(spare / (kPerWorker + 1), 1, asked));
        budget_ = static_cast<int>(std::clamp<long>(spare - long(kPerWorker) * threads, 0, kMaxBudget));
        return threads;
    }
    int Budget() const { return budget_; }
    // The kept count of the one table the workers share.
    std::atomic<int>& SharedHeld() { return held_; }

    // Opens the folder `name` below `dir` on the walk's mount, never through a link. -1 with
    // errno EXDEV for a mount point: another volume.
    int OpenBelow(int dir, const char* name) const {
        if (openat2_) {
            struct open_how how {};
            how.flags = kOpenFlags;
            how.resolve = RESOLVE_NO_XDEV;
            return static_cast<int>(syscall(SYS_openat2, dir, name, &how, sizeof how));
        }
        int fd = openat(dir, name, kOpenFlags);
        if (fd < 0) {
            int err = errno;
            struct statx sx;
            if (statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) == 0 &&
                S_ISDIR(sx.stx_mode) && OtherVolume(sx))
                err = EXDEV;
            errno = err;
            return -1;
        }
        struct statx sx;
        if (statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0 || OtherVolume(sx)) {
            close(fd);
            errno = EXDEV;
            return -1;
        }
        return fd;
    }

    // After the folder `n` has been read with `kids` subfolders: how many will open from it.
    // Before the children can be shared (see Node::pending).
    static void SetPending(Node& n, uint32_t kids) { n.pending.store(kids, std::memory_order_relaxed); }

    // Keeps `fd` as the descriptor of `n` within the budget; false when over it.
    bool Keep(Node& n, int fd, std::atomic<int>& held) {
        // `held` only counts against the budget and publishes nothing: relaxed.
        const int before = held.fetch_add(1, std::memory_order_relaxed);
        MORVENIC_ASSERT(before >= 0);
        if (before >= budget_) {
            held.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        // The budget is never passed: only the adds that found room keep their count.
        MORVENIC_ASSERT(before < budget_);
        n.fd.store(fd, std::memory_order_release);
        return true;
    }

    // Opens child `c` of `p` and lets go of `p`. -1 with `err` set, or `otherVolume` for a
    // mount point (which is another drive, not a folder that could not be read).
    int OpenChild(Node& p, Node& c, int& err, bool& otherVolume, std::atomic<int>& held) {
        int temp = -1;
        int pfd = ParentFd(p, temp, held);
        int fd = -1;
        if (pfd < 0) {
            err = errno;
        } else {
            fd = OpenBelow(pfd, c.name.c_str());
            if (fd < 0) {
                err = errno;
                otherVolume = err == EXDEV;
            }
        }
        if (temp >= 0) Close(temp);
        Release(p, held);
        return fd;
    }

    // With a table per worker: readies child `c` of `p` (which this worker read) to be handed
    // to another worker. `c` takes its DOS path and its identity as `p` holds it now (a link
    // or a file there is no folder: the receiver counts it as not read), then lets go of `p`
    // (whose descriptor is this worker's to close). False, and `c` stays as it was, when its
    // path is too long for one open from the root.
    bool Detach(Node& c, std::atomic<int>& held) {
        Node& p = *c.parent;
        if (p.dos.size() - dosRootSize_ + c.name.size() + 1 >= PATH_MAX) return false;
        c.dos.reserve(p.dos.size() + c.name.size() + 1);
        c.dos.assign(p.dos).append(c.name).push_back('\\');
        int temp = -1;
        const int pfd = ParentFd(p, temp, held);
        struct stat st;
        if (pfd < 0) {
            c.handErr = errno;
        } else if (FstatatInOwnTable(pfd, c.name.c_str(), &st) != 0) {
            c.handErr = errno;
        } else if (!S_ISDIR(st.st_mode)) {
            c.handErr = ENOTDIR;  // as its open would fail, a link included
        } else {
            c.dev = st.st_dev;
            c.ino = st.st_ino;
        }
        if (temp >= 0) CloseInOwnTable(temp);
        c.handed = true;
        Release(p, held);
        c.parent = nullptr;
        Unref(&p);
        return true;
    }

    // Opens the folder `n` that another worker handed over (Detach), from the root, and only
    // when it is still the folder that was handed over. -1 with `err` set, or `otherVolume`
    // (as OpenChild).
    int OpenHanded(const Node& n, int& err, bool& otherVolume) const {
        if (n.handErr != 0) {
            err = n.handErr;
            return -1;
        }
        int fd = OpenPath(n.dos);
        if (fd < 0) {
            err = errno;
            otherVolume = err == EXDEV;
            return -1;
        }
        struct stat st;
        if (FstatInOwnTable(fd, &st) != 0 || st.st_dev != n.dev || st.st_ino != n.ino) {
            CloseInOwnTable(fd);
            err = ENOENT;  // another folder in its place
            return -1;
        }
        return fd;
    }

    // A child of `p` no longer needs it (opened, handed over, or passed over by a stop): the
    // last one closes the folder's descriptor and frees its DOS path. Every child's use of
    // both comes before its own count-down, and the acq_rel chain of the count-downs brings
    // them all before the last one's.
    void Release(Node& p, std::atomic<int>& held) {
        const uint32_t before = p.pending.fetch_sub(1, std::memory_order_acq_rel);
        MORVENIC_ASSERT(before > 0);  // never below zero: one release for each child counted
        if (before != 1) return;
        int f = p.fd.exchange(-1, std::memory_order_relaxed);
        if (f >= 0) {
            Close(f);
            const int wasHeld = held.fetch_sub(1, std::memory_order_relaxed);
            MORVENIC_ASSERT(wasHeld > 0);
        }
        std::string().swap(p.dos);
    }

private:
    bool OtherVolume(const struct statx& sx) const { return platform::OtherVolume(rootVolume_, VolumeOf(sx)); }

    // The descriptor of `p` for a child: the kept one, or `p` opened again (see Reopen).
    int ParentFd(Node& p, int& temp, std::atomic<int>& held) {
        int pfd = p.fd.load(std::memory_order_acquire);
        return pfd >= 0 ? pfd : Reopen(p, temp, held);
    }

    // Opens `p` again from the root. Returns its descriptor; `temp` is set when the caller
    // must close it (the budget did not let it be kept). -1 with errno when the way is gone.
    // `p.dos` stays until the caller's Release.
    int Reopen(Node& p, int& temp, std::atomic<int>& held) {
        std::lock_guard<std::mutex> lock(p.reopen);
        int f = p.fd.load(std::memory_order_acquire);
        if (f >= 0) return f;  // another child reopened it meanwhile
        f = OpenPath(p.dos);
        if (f < 0) {
            if (errno == EXDEV) errno = ENOENT;  // no longer where it was
            return -1;
        }
        if (!Keep(p, f, held)) temp = f;
        return f;
    }

    // Opens the folder that the DOS path `dos` (the root's and names below it) names, from
    // the root: in one openat2 beneath it where the kernel has it and the path fits, else
    // one folder at a time; never through a link, never onto another mount (EXDEV).
    int OpenPath(const std::string& dos) const {
        if (dos.size() <= dosRootSize_) return Dup(rootFd_);
        const size_t relSize = dos.size() - dosRootSize_ - 1;  // without the final "\"
        if (openat2_ && relSize < PATH_MAX) {
            std::string rel(dos, dosRootSize_, relSize);
            std::replace(rel.begin(), rel.end(), '\\', '/');
            struct open_how how {};
            how.flags = kOpenFlags;
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
            // EAGAIN: a rename raced the lookup; it may be tried again.
            for (int tries = 0;; ++tries) {
                int fd = static_cast<int>(syscall(SYS_openat2, rootFd_, rel.c_str(), &how, sizeof how));
                if (fd >= 0 || errno != EAGAIN || tries == 2) return fd;
            }
        }
        int cur = Dup(rootFd_);
        std::string name;
        for (size_t from = dosRootSize_; cur >= 0 && from < dos.size();) {
            const size_t to = dos.find('\\', from);
            name.assign(dos, from, to - from);
            from = to + 1;
            int next = OpenBelow(cur, name.c_str());
            int err = errno;
            Close(cur);
            cur = next;
            if (cur < 0) errno = err;
        }
        return cur;
    }

    int rootFd_ = -1;
    bool rootClosed_ = false;  // by the thread that opened it (CloseRoot)
    size_t dosRootSize_ = 0;
    bool openat2_ = true;  // else the mount is checked after each open
    bool ownTables_ = false;
    TVolume rootVolume_;  // the drive folder's, for the walk's one mount
    int budget_ = kMaxBudget;  // in each table
    // Descriptors kept for subfolders now in the one table the workers share, at most
    // `budget_`.
    std::atomic<int> held_{0};
};

// ---------------------------------------------------------------------------------------
// Work stack

// The folders waiting for a worker, and the workers waiting for a folder.
class WorkStack {
public:
    // Before the workers start: the root, and how many workers there are.
    void Begin(NodeRef root, int workers) {
        std::lock_guard<std::mutex> lock(m_);
        shared_.push_back(std::move(root));
        active_ = workers;
    }
    // `n` workers that were counted did not start.
    void Fewer(int n) {
        {
            std::lock_guard<std::mutex> lock(m_);
            active_ -= n;
        }
        cv_.notify_all();
    }
    // `n` workers join a walk that has not ended (Widen): counted as not waiting until they
    // first come to Pop.
    void More(int n) {
        std::lock_guard<std::mutex> lock(m_);
        active_ += n;
    }

    // Takes a folder from the shared stack, waiting while another worker may still share
    // some. False when the walk is over (nothing left anywhere) or stopping.
    bool Pop(NodeRef& n, const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> lock(m_);
        --active_;
        for (;;) {
            // Relaxed: Wake takes the lock after setting it, so a waiter sees it.
            if (stop.load(std::memory_order_relaxed)) break;
            if (!shared_.empty()) {
                n = std::move(shared_.back());
                shared_.pop_back();
                ++active_;
                return true;
            }
            if (active_ == 0) break;
            waiting_.fetch_add(1, std::memory_order_relaxed);
            cv_.wait(lock);
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
        cv_.notify_all();
        return false;
    }

    // True when a worker waits: a hint (a stale value shares late or in vain, never wrongly).
    bool Wanted() const { return waiting_.load(std::memory_order_relaxed) > 0; }

    // How many folders of `spare` to give: one to each waiting worker (a hint, as Wanted).
    size_t Wanting(size_t spare) const {
        return std::min(spare, static_cast<size_t>(waiting_.load(std::memory_order_relaxed)));
    }
    // Gives the first `give` folders of `local` (the oldest) to waiting workers.
    void Share(std::vector<NodeRef>& local, size_t give) {
        if (give == 0) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            for (size_t i = 0; i < give; ++i) shared_.push_back(std::move(local[i]));
        }
        local.erase(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(give));
        cv_.notify_all();
    }

    // After the stop flag is set: every waiter looks at it again.
    void Wake() {
        std::lock_guard<std::mutex> lock(m_);
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<NodeRef> shared_;  // guarded by m_
    // Guarded by m_: workers not waiting in Pop. With an empty stack, 0 means no worker can
    // share anything more: the walk is over.
    int active_ = 0;
    // Workers waiting in Pop; changed under m_, read without it as a hint by Wanted/Share.
    std::atomic<int> waiting_{0};
};

// ---------------------------------------------------------------------------------------
// Workers and what they hand over

// What a worker has gone through and not yet handed over, or the walk's totals.
struct Counts {
    uint64_t done = 0;     // nodes gone through: read, unreadable, or another volume
    uint64_t created = 0;  // nodes pushed
    uint64_t folders = 0, hits = 0, unread = 0, leftOut = 0;
    uint64_t tallied = 0;  // regular files the Tally test took
    uint64_t skipped = 0;  // folders SkipHidden passed over
    void Add(const Counts& t) {
        tallied += t.tallied;
        skipped += t.skipped;
        folders += t.folders;
        hits += t.hits;
        unread += t.unread;
        leftOut += t.leftOut;
        created += t.created;
        done += t.done;
    }
};

// A worker. What it finds in the folder it reads is its own until the folder is read whole;
// then the folder's lines, counts and skips are committed together under `m`, where the
// taker (TakeBatches, Progress) collects them. The worker never waits for anything while it
// holds `m` (a sort of its own lines is the most it does there), so a worker held up in a
// read never holds up the taker, and what it committed before is taken all the same.
struct Worker {
    // The worker's own.
    std::unique_ptr<char[]> buf;
    bool ownTable = false;         // it runs with a descriptor table of its own
    // Started by Widen: counts down the latch Widen waits on, not the one of Start's workers.
    // Set before its thread starts.
    std::latch* unshared = nullptr;
    std::atomic<int> held{0};      // descriptors kept in that table (relaxed: see Keep)
    TDirentReader reader;
    TWalkBatch folder;                   // lines of the folder being read
    std::vector<TWalkSkip> folderSkips;  // names of it left out
    size_t skipsKept = 0;               // skips this worker has kept in all (at most kSkipsKept)

    // Guarded by m: committed and not yet taken.
    std::mutex m;
    TWalkBatch batch;                  // in the walk's order
    std::vector<TWalkBatch> sorted;    // with Options::Less: batches sorted, ready to take
    // The taker waits for lines: sort `batch` at the next commit. Set by the taker while
    // `batch` holds lines and cleared by the sort, so that, still set at the next take, it
    // says the worker did not come to a commit in between.
    bool sortAsked = true;
    Counts tally;
    std::vector<TWalkSkip> skips;
    bool frozen = false;  // the walk was abandoned: nothing more is committed

    // Commits the counts `t` and the folder's lines and skips, and starts the next folder.
    // With `less`, the lines are sorted and made ready once there are enough of them, or
    // the taker asked for them.
    void Commit(const Counts& t, bool (*less)(std::string_view, std::string_view)) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!frozen) {
                batch.Append(folder);
                tally.Add(t);
                skips.insert(skips.end(), std::make_move_iterator(folderSkips.begin()),
                             std::make_move_iterator(folderSkips.end()));
                if (less && batch.Count() > 0 && (sortAsked || batch.TextBytes() >= kSortedBatchBytes))
                    SortBatch(less);
            }
        }
        folder.Truncate(0);
        folderSkips.clear();
    }
    // The worker's end: what it still holds is sorted and made ready.
    void End(bool (*less)(std::string_view, std::string_view)) {
        std::lock_guard<std::mutex> lock(m);
        if (!frozen && less && batch.Count() > 0) SortBatch(less);
    }
    // Under `m`.
    void SortBatch(bool (*less)(std::string_view, std::string_view)) {
        batch.Sort(less);
        // The copy that cuts its last block is made here, on the worker, rather than by
        // the taker, which would make the copies of every worker one after the other.
        batch.Trim();
        sorted.push_back(std::move(batch));
        batch = TWalkBatch();
        sortAsked = false;
    }
};

}  // namespace

void TWalkBatch::Add(std::string_view folder, std::string_view name) {
    const size_t need = RecordBytes(folder.size() + name.size());
    // Room first, so that a failure leaves the batch as it was.
    if (refs_.size() == refs_.capacity()) refs_.reserve(std::max<size_t>(64, refs_.capacity() * 2));
    char* at = Room(need);
    WriteRecord(at, folder, name);
    used_ += need;
    text_ += need;
    refs_.push_back(at);
    sorted_ = false;
}

char* TWalkBatch::Room(size_t need) {
    if (blocks_.empty() || used_ + need > blocks_.back().size) {
        const size_t size =
            std::max(need, blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock));
        Block b;
        b.data.reset(new char[size]);
        b.size = size;
        b.firstLine = refs_.size();
        blocks_.push_back(std::move(b));
        used_ = 0;
    }
    return blocks_.back().data.get() + used_;
}

void TWalkBatch::Append(const TWalkBatch& more) {
    const size_t n = refs_.size() + more.Count();
    if (n > refs_.capacity()) refs_.reserve(std::max(n, refs_.capacity() * 2));
    for (TLineRef r : more.refs_) Add(LineOf(r), {});
}

void TWalkBatch::Truncate(size_t count) {
    if (count >= refs_.size()) return;
    // Only a batch in the walk's order: its records lie in the order of its lines.
    if (count == 0) {
        text_ = 0;
    } else {
        for (size_t i = count; i < refs_.size(); ++i) text_ -= RecordBytes(LineOf(refs_[i]).size());
    }
    while (blocks_.size() > 1 && blocks_.back().firstLine >= count) blocks_.pop_back();
    if (count == 0) {
        used_ = 0;
    } else {
        const TLineRef last = refs_[count - 1];
        used_ = static_cast<size_t>(last + RecordBytes(LineOf(last).size()) - blocks_.back().data.get());
    }
    refs_.resize(count);
}

void TWalkBatch::Sort(bool (*less)(std::string_view a, std::string_view b)) {
    std::sort(refs_.begin(), refs_.end(), [less](TLineRef a, TLineRef b) { return less(LineOf(a), LineOf(b)); });
    sorted_ = true;
}

void TWalkBatch::Trim() {
    if (!blocks_.empty() && used_ < blocks_.back().size - blocks_.back().size / 8) {
        // The last block cut to what it holds, so that the taker keeps no spare room; where
        // that fails, the room stays.
        Block& b = blocks_.back();
        std::unique_ptr<char[]> cut(new (std::nothrow) char[std::max<size_t>(used_, 1)]);
        if (cut) {
            const char* from = b.data.get();
            const auto begin = reinterpret_cast<uintptr_t>(from);
            std::memcpy(cut.get(), from, used_);
            for (TLineRef& r : refs_)
                if (const auto at = reinterpret_cast<uintptr_t>(r); at - begin < used_) r = cut.get() + (at - begin);
            b.data = std::move(cut);
            b.size = used_;
        }
    }
}

std::vector<std::unique_ptr<char[]>> TWalkBatch::TakeBlocks(size_t& bytes) {
    std::vector<std::unique_ptr<char[]>> out;
    out.reserve(blocks_.size());
    Trim();
    bytes = 0;
    for (Block& b : blocks_) {
        bytes += b.size;
        out.push_back(std::move(b.data));
    }
    blocks_.clear();
    used_ = 0;
    return out;
}

int WalkThreadCount() {
    if (const char* env = std::getenv("MORVENIC_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n >= 1) return static_cast<int>(std::min(n, 256L));
    }
    unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hw, 1u, 64u));
}

struct TDriveWalk::Impl {
    // Set before the workers start, only read afterwards.
    std::string dosRoot;
    Options opt;
    std::string reject;  // "\" and the bytes the caller leaves out
    std::function<void(const std::string&)> hook, handHook;
    int rootErr = 0;
    int threads = 0;

    DescriptorCache cache;
    WorkStack stack;
    // With a table per worker: counted down by each worker once it has its own table (and
    // by Start for those that did not start), so that Abandon knows when every worker has
    // its copy of the root's descriptor. Made before the workers start.
    std::unique_ptr<std::latch> unshared;
    // Counted down by the workers Widen started once each has its own table; Widen waits for
    // it before it returns, so that Abandon, on the same thread, follows it. Kept as long as
    // the walk's state, since a worker may still be in its count_down when Widen goes on.
    std::unique_ptr<std::latch> widenUnshared;
    // The process's blocks read from the disk when the walk started (getrusage's ru_inblock),
    // and whether it was widened: the owner's.
    long inblockAtStart = 0;
    bool widened = false;
    // Stop requested: stored seq_cst, read relaxed per folder and per buffer (a worker that
    // reads it late reads one buffer more); WorkStack::Wake publishes it to the waiters.
    std::atomic<bool> stop{false};

    // Guarded by `om`: a failure that ended the walk, and a folder being read.
    mutable std::mutex om;
    std::string failure;
    std::string current;
    // Asks the next worker that opens a folder to name it in `current` (relaxed: a hint).
    std::atomic<bool> wantCurrent{true};
    // Set by Abandon (before it freezes the workers), read by Stopped.
    std::atomic<bool> abandoned{false};

    // The array is the owner's (Start and Widen add to it, the takers go through it); each
    // Worker is its thread's, but for what its `m` guards. A worker is handed its own Worker
    // when its thread starts, never the array.
    std::vector<std::unique_ptr<Worker>> workers;
    // Workers not yet ended; the one that takes it to 0 ends the walk. acq_rel, so that the
    // last one follows every other's work, and `finished` (release) hands it all on to the
    // threads that load it with acquire.
    std::atomic<int> running{0};
    std::atomic<bool> finished{false};
    std::mutex endMutex;
    std::function<void()> onEnd;  // guarded by endMutex; cleared by Abandon

    // Something not taken in: a folder (committed at once) or a name (with its folder).
    void Skip(Worker& w, TWalkSkip::Kind kind, std::string path, int err, Counts* folder) {
        if (kind == TWalkSkip::Kind::Folder) {
            ++folder->unread;
        } else {
            ++folder->leftOut;
        }
        if (w.skipsKept < kSkipsKept) {
            w.folderSkips.push_back(TWalkSkip{kind, std::move(path), err});
            ++w.skipsKept;
        }
    }

    // The sum of what the workers committed, with `f` applied to each under its lock.
    template <class F>
    void EachWorker(F&& f) const {
        for (const auto& w : workers) {
            std::lock_guard<std::mutex> lock(w->m);
            f(*w);
        }
    }
    // The kept count of the table `w` works in.
    std::atomic<int>& Held(Worker& w) { return w.ownTable ? w.held : cache.SharedHeld(); }

    Counts Total() const {
        Counts t{.created = 1};  // the root is made by Start, not pushed by a worker
        EachWorker([&t](const Worker& w) { t.Add(w.tally); });
        return t;
    }

    void Process(Worker& w, NodeRef& node, std::vector<NodeRef>& local) {
        Node* p = node->parent;
        if (p) {
            node->dos.reserve(p->dos.size() + node->name.size() + 1);
            node->dos.assign(p->dos).append(node->name).push_back('\\');
        } else if (!node->handed) {
            node->dos = dosRoot;
        }
        if (hook) hook(node->dos);
        if (stop.load(std::memory_order_relaxed)) {
            if (p) cache.Release(*p, Held(w));
            return;  // not gone through
        }
        if (wantCurrent.exchange(false, std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(om);
            current = node->dos;
        }
        int err = 0;
        bool otherVolume = false;
        int fd;
        if (p) {
            fd = cache.OpenChild(*p, *node.get(), err, otherVolume, Held(w));
        } else if (node->handed) {
            fd = cache.OpenHanded(*node.get(), err, otherVolume);
        } else {
            fd = cache.RootFd() >= 0 ? cache.Dup(cache.RootFd()) : -1;
            err = cache.RootFd() >= 0 ? errno : rootErr;
        }
        if (fd < 0) {
            Counts t{.done = 1};
            if (!otherVolume) Skip(w, TWalkSkip::Kind::Folder, node->dos, err, &t);
            w.Commit(t, opt.Less);
            return;
        }
        Read(w, *node.get(), fd, local);
    }

    void Read(Worker& w, Node& node, int fd, std::vector<NodeRef>& local) {
        // Until the folder is read whole, nothing of it is committed.
        const size_t kidsBefore = local.size(), skipsBefore = w.folderSkips.size();
        Counts t{.done = 1, .folders = 1};
        const char* rejectSet = reject.c_str();
        bool tagged = false;  // a cache's tag was met: the folder is passed over
        // A failure (out of memory) in the read closes the folder here and drops the
        // subfolders met so far, which count on it for nothing yet (Drop lets go of the rest).
        struct Unwind {
            Impl& impl;
            std::vector<NodeRef>& local;
            size_t kidsBefore;
            int fd;
            bool armed = true;
            ~Unwind() {
                if (!armed) return;
                impl.cache.Close(fd);
                local.erase(local.begin() + static_cast<std::ptrdiff_t>(kidsBefore), local.end());
            }
        } unwind{*this, local, kidsBefore, fd};
        w.reader.Reset(fd, w.buf.get(), kBufSize);
        for (;;) {
            if (stop.load(std::memory_order_relaxed) || tagged) {
                // Not gone through (or a cache's): none of it counts.
                unwind.armed = false;
                cache.Close(fd);
                w.folder.Truncate(0);
                local.erase(local.begin() + static_cast<std::ptrdiff_t>(kidsBefore), local.end());
                w.skipsKept -= w.folderSkips.size() - skipsBefore;
                w.folderSkips.clear();
                if (tagged) w.Commit(Counts{.done = 1, .skipped = 1}, opt.Less);
                return;
            }
            long n = w.reader.Fill();
            if (n == 0) break;
            if (n < 0) {
                // What was read stays; the folder is named among those not read.
                Skip(w, TWalkSkip::Kind::Folder, node.dos, errno, &t);
                break;
            }
            while (const TDirent64* e = w.reader.Next()) {
                const char* name = DirentName(e);
                if (IsDotEntry(name)) continue;
                size_t len = std::strcspn(name, rejectSet);
                const bool bad = name[len] != 0;
                if (bad) len += std::strlen(name + len);
                unsigned char type = e->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st;
                    if (cache.Lstat(fd, name, &st) != 0) continue;  // gone
                    type = static_cast<unsigned char>(IFTODT(st.st_mode));
                }
                if (type == DT_DIR) {
                    if (opt.SkipHidden && SkippedByName(name, len)) {
                        ++t.skipped;
                        continue;
                    }
                    if (bad) {
                        Skip(w, TWalkSkip::Kind::Name, node.dos + std::string(name, len), 0, &t);
                        continue;
                    }
                    local.push_back(NodeRef::Child(node, name, len));
                } else if (opt.SkipHidden && !node.Root() && len == sizeof kCacheTagName - 1 &&
                           std::memcmp(name, kCacheTagName, len) == 0 && cache.HoldsCacheTag(fd)) {
                    // The search's own folder is searched whatever it holds.
                    tagged = true;
                    break;
                } else if (!opt.Accept || opt.Accept(name, len)) {
                    if (bad) {
                        Skip(w, TWalkSkip::Kind::Name, node.dos + std::string(name, len), 0, &t);
                        continue;
                    }
                    w.folder.Add(node.dos, std::string_view(name, len));
                } else if (opt.Tally && type == DT_REG && !bad && opt.Tally(name, len)) {
                    ++t.tallied;
                }
            }
        }
        unwind.armed = false;
        const size_t kids = local.size() - kidsBefore;
        // The worker takes its next folder from the back: the subfolders go on reversed, so
        // that one worker enters them in the order they were met.
        std::reverse(local.begin() + static_cast<std::ptrdiff_t>(kidsBefore), local.end());
        t.hits = w.folder.Count();
        t.created = kids;
        if (kids == 0) {
            cache.Close(fd);
        } else {
            DescriptorCache::SetPending(node, static_cast<uint32_t>(kids));
            if (!cache.Keep(node, fd, Held(w))) cache.Close(fd);
        }
        w.Commit(t, opt.Less);
    }

    void Fail(const std::string& text) {
        {
            std::lock_guard<std::mutex> lock(om);
            if (failure.empty()) failure = text;
        }
        RequestStop();
    }

    void RequestStop() {
        stop.store(true);
        stack.Wake();
    }

    void Run(Worker& w) {
        if (cache.OwnTables()) {
            // The process's table is copied as it is now: the root's descriptor with it, and
            // no folder of another worker, since each opens its folders only in its own table,
            // after this; so no worker waits for the others. One that cannot have its own
            // table (out of memory) ends the walk, which it must not walk in the process's.
            w.ownTable = unshare(CLONE_FILES) == 0;
            const int err = errno;
            (w.unshared ? w.unshared : unshared.get())->count_down();
            if (!w.ownTable) Fail(err == ENOMEM ? "Not enough memory" : std::system_category().message(err));
        }
        std::vector<NodeRef> local;
        try {
            w.buf.reset(new char[kBufSize]);
            for (;;) {
                NodeRef n;
                if (!local.empty() && !stop.load(std::memory_order_relaxed)) {
                    n = std::move(local.back());
                    local.pop_back();
                } else {
                    Drop(w, local);
                    if (!stack.Pop(n, stop)) break;
                }
                Process(w, n, local);
                n.reset();
                if (local.size() > 1 && stack.Wanted()) HandOver(w, local);
            }
            w.End(opt.Less);
        } catch (const std::bad_alloc&) {
            Fail("Not enough memory");
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        Drop(w, local);
        if (w.ownTable) CloseInOwnTable(cache.RootFd());  // its copy
        Ended(1);
    }

    // Passes over the folders of `local` (a stop, a failure): each lets go of its parent, so
    // that every descriptor the worker kept is closed by the worker, in its table (with a
    // table per worker, every parent of theirs was read by this worker), and none is left to
    // a node's deletion elsewhere.
    void Drop(Worker& w, std::vector<NodeRef>& local) {
        for (NodeRef& n : local)
            if (Node* p = n->parent) cache.Release(*p, Held(w));
        local.clear();
    }

    // Gives the oldest folders of `local` to waiting workers, keeping one. With a table per
    // worker each goes without a descriptor, as its path and identity (Detach).
    void HandOver(Worker& w, std::vector<NodeRef>& local) {
        size_t give = stack.Wanting(local.size() - 1);
        if (give == 0) return;
        if (w.ownTable) {
            size_t i = 0;
            for (; i < give && cache.Detach(*local[i].get(), w.held); ++i)
                if (handHook) handHook(local[i]->dos);
            give = i;
        }
        stack.Share(local, give);
    }

    // `n` workers have ended (or never started); the last one ends the walk.
    void Ended(int n) {
        if (running.fetch_sub(n, std::memory_order_acq_rel) != n) return;
        finished.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(endMutex);
        if (onEnd) onEnd();
    }
};

TDriveWalk::TDriveWalk(std::string dosFolder, Options options) : d_(std::make_shared<Impl>()) {
    d_->dosRoot = std::move(dosFolder);
    if (d_->dosRoot.empty() || d_->dosRoot.back() != '\\') d_->dosRoot += '\\';
    d_->opt = std::move(options);
    d_->reject = "\\" + d_->opt.LeaveOut;
    d_->reject.erase(std::remove(d_->reject.begin(), d_->reject.end(), '\0'), d_->reject.end());

    std::shared_ptr<const TDriveTable> drives = d_->opt.Drives ? d_->opt.Drives : TDriveTable::Current();
    std::optional<std::string> host = DosToHost(*drives, d_->dosRoot);
    d_->rootErr = host ? d_->cache.OpenRoot(*host, d_->dosRoot.size()) : ENOENT;
}

TDriveWalk::~TDriveWalk() {
    if (abandoned_) return;
    Stop();
    if (started_) Wait();
    d_->cache.CloseRoot();
}

void TDriveWalk::Start(std::function<void()> onEnd) {
    if (started_) return;
    started_ = true;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        d_->hook = g_hook;
        d_->handHook = g_handHook;
    }
    d_->onEnd = std::move(onEnd);
    const int asked = d_->opt.Threads > 0 ? d_->opt.Threads : WalkThreadCount();
    d_->cache.ChooseTables(true);
    const int n = d_->cache.Plan(asked);
    if (d_->cache.OwnTables()) d_->unshared = std::make_unique<std::latch>(n);
    for (int i = 0; i < n; ++i) d_->workers.push_back(std::make_unique<Worker>());
    d_->stack.Begin(NodeRef(new Node), n);
    d_->running.store(n, std::memory_order_relaxed);
    d_->inblockAtStart = BlocksRead();
    int started = 0;
    for (; started < n; ++started) {
        try {
            // Each thread holds the walk's state, so that an abandoned one still has it.
            threads_.emplace_back([impl = d_, w = d_->workers[static_cast<size_t>(started)].get()] { impl->Run(*w); });
        } catch (const std::system_error&) {
            break;  // the system starts no more threads (RLIMIT_NPROC, EAGAIN)
        }
    }
    d_->threads = started;
    if (started == n) return;
    if (started > 0) {
        // The walk goes on with those that started; they may all have ended already.
        if (d_->unshared) d_->unshared->count_down(n - started);
        d_->stack.Fewer(n - started);
        d_->Ended(n - started);
        return;
    }
    // No thread at all: the walk runs here, to its end, as its one worker, in the table of
    // the calling thread (which keeps the process's).
    d_->cache.ChooseTables(false);
    d_->cache.Plan(1);
    d_->stack.Fewer(n - 1);
    d_->running.store(1, std::memory_order_relaxed);
    d_->Run(*d_->workers[0]);
}

void TDriveWalk::Stop() { d_->RequestStop(); }

int TDriveWalk::Widen(int more) {
    Impl& d = *d_;
    if (!started_ || abandoned_ || d.widened || more <= 0 || d.threads == 0 || !d.cache.OwnTables() ||
        d.stop.load())
        return 0;
    d.widened = true;
    more = std::min(more, kMostThreads - d.threads);
    if (more <= 0) return 0;
    // Counted as running before they start, so that the walk cannot end meanwhile; none are
    // added to a walk that is over.
    int running = d.running.load(std::memory_order_relaxed);
    do {
        if (running == 0) return 0;
    } while (!d.running.compare_exchange_weak(running, running + more, std::memory_order_acq_rel));
    d.widenUnshared = std::make_unique<std::latch>(more);
    d.stack.More(more);
    int started = 0;
    try {
        for (; started < more; ++started) {
            d.workers.push_back(std::make_unique<Worker>());
            Worker* w = d.workers.back().get();
            w->unshared = d.widenUnshared.get();
            threads_.emplace_back([impl = d_, w] { impl->Run(*w); });
        }
    } catch (const std::exception&) {
        // No more threads or no memory: the walk goes on with those that started.
    }
    d.threads += started;
    if (started < more) {
        d.widenUnshared->count_down(more - started);
        d.stack.Fewer(more - started);
        d.Ended(more - started);
    }
    d.widenUnshared->wait();
    return started;
}

int TDriveWalk::WidenWhenReadingDisk() {
    if (!started_ || d_->widened || BlocksRead() - d_->inblockAtStart < kDiskBlocksToWiden) return 0;
    return Widen(kWidenFactor * d_->threads);
}

void TDriveWalk::Abandon() {
    if (abandoned_) return;
    abandoned_ = true;
    d_->RequestStop();
    d_->abandoned.store(true);
    d_->EachWorker([](Worker& w) { w.frozen = true; });
    {
        // Waits for an onEnd that is running now; none runs afterwards.
        std::lock_guard<std::mutex> lock(d_->endMutex);
        d_->onEnd = nullptr;
    }
    for (auto& t : threads_)
        if (t.joinable()) t.detach();
    // The workers' tables have their own copies of the root's descriptor once they all have
    // them: this table's is closed here, where it was opened. With one table the last user
    // of the walk's state closes it.
    if (d_->cache.OwnTables()) {
        d_->unshared->wait();
        d_->cache.CloseRoot();
    }
}

void TDriveWalk::Wait() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

bool TDriveWalk::Finished() const { return d_->finished.load(std::memory_order_acquire); }

bool TDriveWalk::Stopped() const {
    if (!d_->stop.load()) return false;
    // An abandoned walk that had not ended left work undone, whatever was committed.
    if (d_->abandoned.load() && !Finished()) return true;
    // Every node pushed (the root included) that was not gone through was passed over.
    const Counts t = d_->Total();
    return t.done < t.created;
}

std::string TDriveWalk::Failure() const {
    std::lock_guard<std::mutex> lock(d_->om);
    return d_->failure;
}

int TDriveWalk::Threads() const { return d_->threads; }

std::vector<TWalkBatch> TDriveWalk::TakeBatches(bool askForMore) {
    std::vector<TWalkBatch> taken;
    // Unsorted lines are taken only from a walk that sorts none, or that will sort no more.
    const bool asTheyAre = !d_->opt.Less || Finished() || d_->abandoned.load();
    d_->EachWorker([&](Worker& w) {
        for (TWalkBatch& b : w.sorted) taken.push_back(std::move(b));
        w.sorted.clear();
        if (w.batch.Count() == 0) return;
        // A worker that has not come to its next folder since it was asked (held up in a
        // read, or in a large folder) hands over its lines as they are.
        if (asTheyAre || (askForMore && w.sortAsked)) {
            taken.push_back(std::move(w.batch));
            w.batch = TWalkBatch();
        } else if (askForMore) {
            w.sortAsked = true;
        }
    });
    return taken;
}

TWalkProgress TDriveWalk::Progress() const {
    TWalkProgress p;
    const Counts t = d_->Total();
    p.Folders = t.folders;
    p.Hits = t.hits;
    {
        std::lock_guard<std::mutex> lock(d_->om);
        p.Current = d_->current;
    }
    d_->wantCurrent.store(true, std::memory_order_relaxed);
    return p;
}

uint64_t TDriveWalk::UnreadFolders() const { return d_->Total().unread; }

uint64_t TDriveWalk::NamesLeftOut() const { return d_->Total().leftOut; }

uint64_t TDriveWalk::Tallied() const { return d_->Total().tallied; }

uint64_t TDriveWalk::SkippedFolders() const { return d_->Total().skipped; }

std::vector<TWalkSkip> TDriveWalk::Skipped() const {
    std::vector<TWalkSkip> all;
    d_->EachWorker([&all](const Worker& w) { all.insert(all.end(), w.skips.begin(), w.skips.end()); });
    std::sort(all.begin(), all.end(), [](const TWalkSkip& a, const TWalkSkip& b) { return a.Path < b.Path; });
    if (all.size() > kSkipsKept) all.resize(kSkipsKept);
    return all;
}

namespace testhooks {

void SetDriveWalkWithoutOpenat2(bool without) { g_withoutOpenat2 = without; }

void SetDriveWalkHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void SetDriveWalkHandOverHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_handHook = std::move(hook);
}

}  // namespace testhooks

}  // namespace platform
