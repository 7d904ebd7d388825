// The drive walk over getdents64, one folder at a time per worker.
//
// Work is a tree of folder nodes, in two parts that meet only at the node:
// - the descriptor cache decides which folders stay open for their subfolders: a folder keeps
//   its descriptor only while subfolders of it are still to be opened, and only within a
//   budget; past it, the descriptor is closed and a subfolder reopens its parent step by step
//   from the drive's root (each step refusing links and mounts), so the walk holds a bounded
//   number of descriptors however wide or deep the tree;
// - the work stack hands folders out: a worker takes a node, reads it whole into 64 KiB
//   buffers and pushes its subfolders on its own stack, last met first, so that it enters
//   them in the order met (one worker walks depth first in the folders' own order); a worker
//   with more than one node to do gives the oldest away to workers that wait on the shared
//   stack.
//
// The mount is kept by opening with openat2's RESOLVE_NO_XDEV, which refuses to step onto
// another mount (a bind mount included) in the open itself, at no cost per folder. Where the
// kernel lacks openat2, each folder's mount id is compared after the open (statx).
//
// Shared state is one of: written before the workers start and only read afterwards (the
// options, the root's descriptor and mount, the budget); owned by one worker; atomic with the
// order named beside it; or guarded by the mutex named beside it.
#include "platform/core/DriveWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/openat2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/core/Assert.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Getdents.h"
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

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_hook;  // guarded by g_hookMutex
std::atomic<bool> g_withoutOpenat2{false};        // relaxed: read once per walk

// ---------------------------------------------------------------------------------------
// Folder nodes

// A folder of the walk.
struct Node {
    // Set when the node is made, before any other thread can reach it, and never changed:
    // read without a lock by the workers of its descendants (Reopen walks the chain).
    Node* parent = nullptr;  // holds one reference to it
    std::string name;        // the host name in the parent

    // The DOS path, ending in "\". Written once by the worker that takes the node, before
    // any child of it exists; read by its children's workers, which reach the children
    // through the work stack (its lock orders the write first) or the same worker's stack.
    // Freed by the last child's Release, which follows every child's read (acq_rel below).
    std::string dos;

    // Children and whoever holds the node (a stack, a worker) each hold one reference.
    // Taking one from a held reference is relaxed; dropping one is acq_rel, so that the
    // thread that frees a node follows every other thread's last use of it.
    std::atomic<uint32_t> refs{1};

    // The descriptor cache's part (see DescriptorCache).
    // The folder's descriptor, -1 when not kept. Stored with release by Keep, loaded with
    // acquire by the children that open themselves from it; closed by the last child.
    std::atomic<int> fd{-1};
    // Children that have not yet opened themselves from the folder. Set (relaxed) after the
    // folder's read and before any child can be shared: the children leave the reading
    // worker's own stack only through the work stack's lock, which publishes it. Counted
    // down with acq_rel: the child that takes it to 0 is the last user of `fd` and `dos`.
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
        // stop; nothing opens from it any more.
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

// The root's descriptor and mount, the budget of descriptors kept for subfolders, and the
// ways to open a folder below another. Everything but `held_` and the nodes' own fields is
// set before the workers start and only read afterwards.
class DescriptorCache {
public:
    ~DescriptorCache() {
        if (rootFd_ >= 0) close(rootFd_);
    }

    // Opens the drive's own folder (it may be reached through links; below it, nothing is);
    // 0 or the errno value.
    int OpenRoot(const std::string& host) {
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
    int RootFd() const { return rootFd_; }

    // How many workers the walk can feed with descriptors, at most `asked`, and the budget
    // of kept descriptors that leaves: each worker holds kPerWorker at a time, and a quarter
    // of what the process has left (at least 8) stays for the rest of the program.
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
        // A third of the spare for workers keeps as many descriptors for the folders as the
        // workers themselves hold.
        const int threads = static_cast<int>(std::clamp<long>(spare / (kPerWorker + 1), 1, asked));
        budget_ = static_cast<int>(std::clamp<long>(spare - long(kPerWorker) * threads, 0, kMaxBudget));
        return threads;
    }
    int Budget() const { return budget_; }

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
    bool Keep(Node& n, int fd) {
        // `held_` only counts against the budget and publishes nothing: relaxed.
        const int before = held_.fetch_add(1, std::memory_order_relaxed);
        MORVENIC_ASSERT(before >= 0);
        if (before >= budget_) {
            held_.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        // The budget is never passed: only the adds that found room keep their count.
        MORVENIC_ASSERT(before < budget_);
        n.fd.store(fd, std::memory_order_release);
        return true;
    }

    // Opens child `c` of `p` and lets go of `p`. -1 with `err` set, or `otherVolume` for a
    // mount point (which is another drive, not a folder that could not be read).
    int OpenChild(Node& p, Node& c, int& err, bool& otherVolume) {
        int temp = -1;
        int pfd = p.fd.load(std::memory_order_acquire);
        if (pfd < 0) pfd = Reopen(p, temp);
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
        if (temp >= 0) close(temp);
        Release(p);
        return fd;
    }

    // A child of `p` no longer needs it (opened, or passed over by a stop): the last one
    // closes the folder's descriptor and frees its DOS path. Every child's use of both comes
    // before its own count-down, and the acq_rel chain of the count-downs brings them all
    // before the last one's.
    void Release(Node& p) {
        const uint32_t before = p.pending.fetch_sub(1, std::memory_order_acq_rel);
        MORVENIC_ASSERT(before > 0);  // never below zero: one release for each child counted
        if (before != 1) return;
        int f = p.fd.exchange(-1, std::memory_order_relaxed);
        if (f >= 0) {
            close(f);
            const int held = held_.fetch_sub(1, std::memory_order_relaxed);
            MORVENIC_ASSERT(held > 0);
        }
        std::string().swap(p.dos);
    }

private:
    bool OtherVolume(const struct statx& sx) const { return platform::OtherVolume(rootVolume_, VolumeOf(sx)); }

    // Opens `p` again from the root, one step at a time. Returns its descriptor; `temp` is
    // set when the caller must close it (the budget did not let it be kept). -1 with errno
    // when the way is gone. The chain's `parent` and `name` fields never change and are kept
    // alive by the references each node holds to its parent.
    int Reopen(Node& p, int& temp) {
        std::lock_guard<std::mutex> lock(p.reopen);
        int f = p.fd.load(std::memory_order_acquire);
        if (f >= 0) return f;  // another child reopened it meanwhile
        std::vector<const Node*> chain;
        for (const Node* n = &p; n->parent; n = n->parent) chain.push_back(n);
        int cur = dup(rootFd_);
        for (auto it = chain.rbegin(); cur >= 0 && it != chain.rend(); ++it) {
            int next = OpenBelow(cur, (*it)->name.c_str());
            int err = errno;
            close(cur);
            cur = next;
            if (cur < 0) errno = err == EXDEV ? ENOENT : err;  // no longer where it was
        }
        if (cur >= 0 && !Keep(p, cur)) temp = cur;
        return cur;
    }

    int rootFd_ = -1;
    bool openat2_ = true;  // else the mount is checked after each open
    TVolume rootVolume_;  // the drive folder's, for the walk's one mount
    int budget_ = kMaxBudget;
    // Descriptors kept for subfolders now, at most `budget_`.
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

    // Gives the oldest folders of `local` (the largest parts of the tree, as a rule) to
    // waiting workers, keeping one.
    void Share(std::vector<NodeRef>& local) {
        size_t give = std::min(local.size() - 1, static_cast<size_t>(waiting_.load(std::memory_order_relaxed)));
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
    void Add(const Counts& t) {
        tallied += t.tallied;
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
// holds `m`, so a worker held up in a read never holds up the taker, and what it committed
// before is taken all the same.
struct Worker {
    // The worker's own.
    std::unique_ptr<char[]> buf;
    TDirentReader reader;
    TWalkBatch folder;                   // lines of the folder being read
    std::vector<TWalkSkip> folderSkips;  // names of it left out
    size_t skipsKept = 0;               // skips this worker has kept in all (at most kSkipsKept)

    // Guarded by m: committed and not yet taken.
    std::mutex m;
    TWalkBatch batch;
    Counts tally;
    std::vector<TWalkSkip> skips;
    bool frozen = false;  // the walk was abandoned: nothing more is committed

    // Commits the counts `t` and the folder's lines and skips, and starts the next folder.
    void Commit(const Counts& t) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!frozen) {
                batch.Append(folder);
                tally.Add(t);
                skips.insert(skips.end(), std::make_move_iterator(folderSkips.begin()),
                             std::make_move_iterator(folderSkips.end()));
            }
        }
        folder.Truncate(0);
        folderSkips.clear();
    }
};

}  // namespace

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
    std::function<void(const std::string&)> hook;
    int rootErr = 0;
    int threads = 0;

    DescriptorCache cache;
    WorkStack stack;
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

    std::vector<std::unique_ptr<Worker>> workers;  // each touched by its own thread only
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
        } else {
            node->dos = dosRoot;
        }
        if (hook) hook(node->dos);
        if (stop.load(std::memory_order_relaxed)) {
            if (p) cache.Release(*p);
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
            fd = cache.OpenChild(*p, *node.get(), err, otherVolume);
        } else {
            fd = cache.RootFd() >= 0 ? dup(cache.RootFd()) : -1;
            err = cache.RootFd() >= 0 ? errno : rootErr;
        }
        if (fd < 0) {
            Counts t{.done = 1};
            if (!otherVolume) Skip(w, TWalkSkip::Kind::Folder, node->dos, err, &t);
            w.Commit(t);
            return;
        }
        Read(w, *node.get(), fd, local);
    }

    void Read(Worker& w, Node& node, int fd, std::vector<NodeRef>& local) {
        // Until the folder is read whole, nothing of it is committed.
        const size_t kidsBefore = local.size(), skipsBefore = w.folderSkips.size();
        Counts t{.done = 1, .folders = 1};
        const char* rejectSet = reject.c_str();
        w.reader.Reset(fd, w.buf.get(), kBufSize);
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                // Not gone through: none of it counts.
                close(fd);
                w.folder.Truncate(0);
                local.erase(local.begin() + static_cast<std::ptrdiff_t>(kidsBefore), local.end());
                w.skipsKept -= w.folderSkips.size() - skipsBefore;
                w.folderSkips.clear();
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
                    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
                    type = static_cast<unsigned char>(IFTODT(st.st_mode));
                }
                if (type == DT_DIR) {
                    if (bad) {
                        Skip(w, TWalkSkip::Kind::Name, node.dos + std::string(name, len), 0, &t);
                        continue;
                    }
                    local.push_back(NodeRef::Child(node, name, len));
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
        const size_t kids = local.size() - kidsBefore;
        // The worker takes its next folder from the back: the subfolders go on reversed, so
        // that one worker enters them in the order they were met.
        std::reverse(local.begin() + static_cast<std::ptrdiff_t>(kidsBefore), local.end());
        t.hits = w.folder.Count();
        t.created = kids;
        if (kids == 0) {
            close(fd);
        } else {
            DescriptorCache::SetPending(node, static_cast<uint32_t>(kids));
            if (!cache.Keep(node, fd)) close(fd);
        }
        w.Commit(t);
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
        std::vector<NodeRef> local;
        try {
            w.buf.reset(new char[kBufSize]);
            for (;;) {
                NodeRef n;
                if (!local.empty() && !stop.load(std::memory_order_relaxed)) {
                    n = std::move(local.back());
                    local.pop_back();
                } else {
                    local.clear();
                    if (!stack.Pop(n, stop)) break;
                }
                Process(w, n, local);
                n.reset();
                if (local.size() > 1 && stack.Wanted()) stack.Share(local);
            }
        } catch (const std::bad_alloc&) {
            Fail("Not enough memory");
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        local.clear();
        Ended(1);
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
    d_->rootErr = host ? d_->cache.OpenRoot(*host) : ENOENT;
}

TDriveWalk::~TDriveWalk() {
    if (abandoned_) return;
    Stop();
    if (started_) Wait();
}

void TDriveWalk::Start(std::function<void()> onEnd) {
    if (started_) return;
    started_ = true;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        d_->hook = g_hook;
    }
    d_->onEnd = std::move(onEnd);
    const int asked = d_->opt.Threads > 0 ? d_->opt.Threads : WalkThreadCount();
    const int n = d_->cache.Plan(asked);
    for (int i = 0; i < n; ++i) d_->workers.push_back(std::make_unique<Worker>());
    d_->stack.Begin(NodeRef(new Node), n);
    d_->running.store(n, std::memory_order_relaxed);
    int started = 0;
    for (; started < n; ++started) {
        try {
            // Each thread holds the walk's state, so that an abandoned one still has it.
            threads_.emplace_back([impl = d_, started] { impl->Run(*impl->workers[static_cast<size_t>(started)]); });
        } catch (const std::system_error&) {
            break;  // the system starts no more threads (RLIMIT_NPROC, EAGAIN)
        }
    }
    d_->threads = started;
    if (started == n) return;
    if (started > 0) {
        // The walk goes on with those that started; they may all have ended already.
        d_->stack.Fewer(n - started);
        d_->Ended(n - started);
        return;
    }
    // No thread at all: the walk runs here, to its end, as its one worker.
    d_->stack.Fewer(n - 1);
    d_->running.store(1, std::memory_order_relaxed);
    d_->Run(*d_->workers[0]);
}

void TDriveWalk::Stop() { d_->RequestStop(); }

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

std::vector<TWalkBatch> TDriveWalk::TakeBatches() {
    std::vector<TWalkBatch> taken;
    d_->EachWorker([&taken](Worker& w) {
        if (w.batch.Count() == 0) return;
        taken.push_back(std::move(w.batch));
        w.batch = TWalkBatch();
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

}  // namespace testhooks

}  // namespace platform
