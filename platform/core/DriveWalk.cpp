// The drive walk over getdents64, one folder at a time per worker.
//
// Work is a tree of folder nodes. A worker takes a node, opens it relative to its parent's
// descriptor, reads it whole into 64 KiB buffers and pushes its subfolders on its own stack;
// a worker with more than one node to do gives nodes away while others wait. A folder keeps
// its descriptor open only while subfolders of it are still to be opened, and only within a
// budget: past it, the descriptor is closed and a subfolder reopens its parent step by step
// from the drive's root (each step refusing links and mounts), so the walk holds a bounded
// number of descriptors however wide or deep the tree.
//
// The mount is kept by opening with openat2's RESOLVE_NO_XDEV, which refuses to step onto
// another mount (a bind mount included) in the open itself, at no cost per folder. Where the
// kernel lacks openat2, each folder's mount id is compared after the open (statx).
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
#include <thread>
#include <vector>

#include "platform/core/DosPath.h"
#include "platform/core/Getdents.h"

namespace platform {

namespace {

constexpr size_t kBufSize = 64 * 1024;
constexpr size_t kBatchLines = 2048;
constexpr size_t kBatchBytes = size_t(128) << 10;
constexpr size_t kSkipsKept = 1000;
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned kStatxMask = STATX_TYPE | STATX_INO | STATX_MNT_ID;

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_hook;
std::atomic<bool> g_withoutOpenat2{false};

// A folder of the walk. Its descriptor is open while subfolders of it wait to be opened
// (and the budget allowed keeping it); its DOS path lives as long.
struct Node {
    std::shared_ptr<Node> parent;
    std::string name;  // the host name in the parent
    std::string dos;   // DOS path ending in "\"
    std::atomic<int> fd{-1};
    std::atomic<uint32_t> pending{0};
    std::mutex reopen;

    ~Node() {
        int f = fd.exchange(-1);
        if (f >= 0) close(f);
    }
};

using NodePtr = std::shared_ptr<Node>;

// A node whose last owner let go. A deep chain is released in a loop, not by nested
// destructors: a node freed while another is being freed on this thread (its child, which
// held it) waits in the outer call's list. Only the release of the last owner gets here, so
// a node is never looked at while another thread may still hold it.
void FreeNode(Node* n) noexcept {
    thread_local std::vector<Node*>* freeing = nullptr;
    if (freeing) {
        try {
            freeing->push_back(n);
            return;
        } catch (const std::bad_alloc&) {
            delete n;  // no room to wait: freed at once, nested
            return;
        }
    }
    std::vector<Node*> waiting{n};
    freeing = &waiting;
    while (!waiting.empty()) {
        Node* next = waiting.back();
        waiting.pop_back();
        delete next;
    }
    freeing = nullptr;
}

NodePtr MakeNode() { return NodePtr(new Node, FreeNode); }

struct Worker {
    // Written by the worker alone, read by Progress().
    alignas(64) std::atomic<uint64_t> folders{0};
    std::atomic<uint64_t> hits{0};
    // The worker's own; read after the threads have ended.
    uint64_t created = 0, finished = 0;  // nodes pushed / gone through
    uint64_t unread = 0, leftOut = 0, tallied = 0;
    std::vector<WalkSkip> skips;
    WalkBatch batch;
    std::unique_ptr<char[]> buf;

    void Bump(std::atomic<uint64_t>& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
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

struct DriveWalk::Impl {
    std::string dosRoot;
    Options opt;
    std::string reject;  // "\" and the bytes the caller leaves out
    std::function<void(const std::string&)> hook;

    int rootFd = -1;
    int rootErr = 0;
    bool openat2 = true;  // else the mount is checked after each open
    bool haveMntId = false;
    uint64_t rootMnt = 0;
    uint32_t rootDevMajor = 0, rootDevMinor = 0;

    std::atomic<bool> stop{false};
    std::atomic<int> held{0};
    int budget = 256;

    // The shared stack of folders and the idle workers waiting on it.
    std::mutex qm;
    std::condition_variable qcv;
    std::vector<NodePtr> shared;
    int active = 0;
    std::atomic<int> waiting{0};

    std::mutex om;
    std::vector<WalkBatch> out;
    std::string failure;

    std::atomic<bool> wantCurrent{true};
    mutable std::mutex cm;
    std::string current;

    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> threads;
    std::atomic<int> running{0};
    std::atomic<bool> finished{false};
    bool started = false;
    std::function<void()> onEnd;

    bool OtherVolume(const struct statx& sx) const {
        if (haveMntId && (sx.stx_mask & STATX_MNT_ID)) return sx.stx_mnt_id != rootMnt;
        return sx.stx_dev_major != rootDevMajor || sx.stx_dev_minor != rootDevMinor;
    }

    void Skip(Worker& w, WalkSkip::Kind kind, std::string path, int err) {
        (kind == WalkSkip::Kind::Folder ? w.unread : w.leftOut)++;
        if (w.skips.size() < kSkipsKept) w.skips.push_back(WalkSkip{kind, std::move(path), err});
    }

    void Flush(Worker& w) {
        if (w.batch.Count() == 0) return;
        std::lock_guard<std::mutex> lock(om);
        out.push_back(std::move(w.batch));
        w.batch = WalkBatch();
    }

    // The subfolder no longer waits on its parent: the last one closes the parent.
    void Release(Node& p) {
        if (p.pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        int f = p.fd.exchange(-1);
        if (f >= 0) {
            close(f);
            held.fetch_sub(1, std::memory_order_relaxed);
        }
        std::string().swap(p.dos);
    }

    // Keeps `fd` as the descriptor of `n` within the budget; false when over it.
    bool Keep(Node& n, int fd) {
        if (held.fetch_add(1, std::memory_order_relaxed) >= budget) {
            held.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        n.fd.store(fd, std::memory_order_release);
        return true;
    }

    // Opens the folder `name` below `dir` on the walk's mount, never through a link. -1 with
    // errno EXDEV for a mount point: another volume.
    int OpenBelow(int dir, const char* name) const {
        if (openat2) {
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

    // Opens `p` again from the root, one step at a time. Returns its descriptor; `temp` is
    // set when the caller must close it. -1 with errno when the way is gone.
    int Reopen(Node& p, int& temp) {
        std::lock_guard<std::mutex> lock(p.reopen);
        int f = p.fd.load(std::memory_order_acquire);
        if (f >= 0) return f;
        std::vector<Node*> chain;
        for (Node* n = &p; n->parent; n = n->parent.get()) chain.push_back(n);
        int cur = dup(rootFd);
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

    void Process(Worker& w, const NodePtr& node, std::vector<NodePtr>& local) {
        Node* p = node->parent.get();
        if (p) {
            node->dos.reserve(p->dos.size() + node->name.size() + 1);
            node->dos.assign(p->dos).append(node->name).push_back('\\');
        } else {
            node->dos = dosRoot;
        }
        if (hook) hook(node->dos);
        if (stop.load(std::memory_order_relaxed)) {
            if (p) Release(*p);
            return;
        }
        if (wantCurrent.exchange(false, std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(cm);
            current = node->dos;
        }
        int err = 0;
        bool otherVolume = false;
        int fd;
        if (p) {
            fd = OpenChild(*p, *node, err, otherVolume);
        } else {
            fd = rootFd >= 0 ? dup(rootFd) : -1;
            err = rootFd >= 0 ? errno : rootErr;
        }
        if (fd < 0) {
            if (!otherVolume) Skip(w, WalkSkip::Kind::Folder, node->dos, err);
            ++w.finished;
            return;
        }
        Read(w, node, fd, local);
    }

    void Read(Worker& w, const NodePtr& node, int fd, std::vector<NodePtr>& local) {
        const size_t before = local.size();
        const char* rejectSet = reject.c_str();
        char* buf = w.buf.get();
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                close(fd);
                return;  // not gone through: the walk is stopping
            }
            long n = ReadDirents(fd, buf, kBufSize);
            if (n == 0) break;
            if (n < 0) {
                Skip(w, WalkSkip::Kind::Folder, node->dos, errno);
                break;
            }
            for (long pos = 0; pos < n;) {
                const char* record = buf + pos;
                const auto* e = reinterpret_cast<const Dirent64*>(record);
                pos += e->d_reclen;
                const char* name = DirentName(e);
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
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
                        Skip(w, WalkSkip::Kind::Name, node->dos + std::string(name, len), 0);
                        continue;
                    }
                    auto kid = MakeNode();
                    kid->parent = node;
                    kid->name.assign(name, len);
                    local.push_back(std::move(kid));
                } else if (!opt.Accept || opt.Accept(name, len)) {
                    if (bad) {
                        Skip(w, WalkSkip::Kind::Name, node->dos + std::string(name, len), 0);
                        continue;
                    }
                    w.batch.Add(node->dos, std::string_view(name, len));
                    w.Bump(w.hits);
                    if (w.batch.Count() >= kBatchLines || w.batch.TextBytes() >= kBatchBytes) Flush(w);
                } else if (opt.Tally && type == DT_REG && !bad && opt.Tally(name, len)) {
                    ++w.tallied;
                }
            }
        }
        ++w.finished;
        w.Bump(w.folders);
        const size_t kids = local.size() - before;
        w.created += kids;
        if (kids == 0) {
            close(fd);
            return;
        }
        node->pending.store(static_cast<uint32_t>(kids), std::memory_order_relaxed);
        if (!Keep(*node, fd)) close(fd);
    }

    // Takes a folder from the shared stack, waiting while others may still add some. False
    // when the walk is over (nothing left anywhere) or stopping.
    bool PopShared(NodePtr& n) {
        std::unique_lock<std::mutex> lock(qm);
        --active;
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            if (!shared.empty()) {
                n = std::move(shared.back());
                shared.pop_back();
                ++active;
                return true;
            }
            if (active == 0) break;
            waiting.fetch_add(1, std::memory_order_relaxed);
            qcv.wait(lock);
            waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        qcv.notify_all();
        return false;
    }

    // Gives the oldest folders of `local` (the largest parts of the tree, as a rule) to
    // waiting workers, keeping one.
    void Share(std::vector<NodePtr>& local) {
        size_t give = std::min(local.size() - 1, static_cast<size_t>(waiting.load(std::memory_order_relaxed)));
        if (give == 0) return;
        {
            std::lock_guard<std::mutex> lock(qm);
            for (size_t i = 0; i < give; ++i) shared.push_back(std::move(local[i]));
        }
        local.erase(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(give));
        qcv.notify_all();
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
        std::lock_guard<std::mutex> lock(qm);
        qcv.notify_all();
    }

    void Run(Worker& w) {
        std::vector<NodePtr> local;
        try {
            w.buf.reset(new char[kBufSize]);
            for (;;) {
                NodePtr n;
                if (!local.empty() && !stop.load(std::memory_order_relaxed)) {
                    n = std::move(local.back());
                    local.pop_back();
                } else {
                    local.clear();
                    if (!PopShared(n)) break;
                }
                Process(w, n, local);
                n.reset();
                if (local.size() > 1 && waiting.load(std::memory_order_relaxed) > 0) Share(local);
            }
            Flush(w);
        } catch (const std::bad_alloc&) {
            Fail("Not enough memory");
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        local.clear();
        if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            finished.store(true, std::memory_order_release);
            if (onEnd) onEnd();
        }
    }
};

DriveWalk::DriveWalk(std::string dosFolder, Options options) : d_(std::make_unique<Impl>()) {
    d_->dosRoot = std::move(dosFolder);
    if (d_->dosRoot.empty() || d_->dosRoot.back() != '\\') d_->dosRoot += '\\';
    d_->opt = std::move(options);
    d_->reject = "\\" + d_->opt.LeaveOut;
    d_->reject.erase(std::remove(d_->reject.begin(), d_->reject.end(), '\0'), d_->reject.end());

    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        d_->budget = static_cast<int>(std::clamp<rlim_t>(rl.rlim_cur / 4, 16, 4096));
    else
        d_->budget = 4096;

    std::optional<std::string> host = DosToHost(d_->dosRoot);
    if (!host) {
        d_->rootErr = ENOENT;
        return;
    }
    // The drive's own folder may be reached through links; below it, nothing is.
    d_->rootFd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d_->rootFd < 0) {
        d_->rootErr = errno;
        return;
    }
    struct statx sx;
    if (statx(d_->rootFd, "", AT_EMPTY_PATH, kStatxMask, &sx) == 0) {
        d_->haveMntId = (sx.stx_mask & STATX_MNT_ID) != 0;
        d_->rootMnt = sx.stx_mnt_id;
        d_->rootDevMajor = sx.stx_dev_major;
        d_->rootDevMinor = sx.stx_dev_minor;
    }
    // openat2 where the kernel (and any system-call filter) has it.
    d_->openat2 = !g_withoutOpenat2.load();
    int probe = d_->OpenBelow(d_->rootFd, ".");
    if (probe >= 0) {
        close(probe);
    } else if (errno == ENOSYS || errno == EPERM) {
        d_->openat2 = false;
    }
}

DriveWalk::~DriveWalk() {
    Stop();
    if (d_->started) Wait();
    if (d_->rootFd >= 0) close(d_->rootFd);
}

void DriveWalk::Start(std::function<void()> onEnd) {
    if (d_->started) return;
    d_->started = true;
    d_->onEnd = std::move(onEnd);
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        d_->hook = g_hook;
    }
    const int n = d_->opt.Threads > 0 ? d_->opt.Threads : WalkThreadCount();
    for (int i = 0; i < n; ++i) d_->workers.push_back(std::make_unique<Worker>());
    d_->shared.push_back(MakeNode());  // the root
    d_->active = n;
    d_->running = n;
    for (int i = 0; i < n; ++i) {
        try {
            d_->threads.emplace_back([this, i] { d_->Run(*d_->workers[static_cast<size_t>(i)]); });
        } catch (...) {
            // Fewer threads than asked for: the walk goes on with those that started.
            {
                std::lock_guard<std::mutex> lock(d_->qm);
                d_->active -= n - i;
            }
            d_->qcv.notify_all();
            if (d_->running.fetch_sub(n - i) == n - i) {
                d_->finished.store(true, std::memory_order_release);
                if (d_->onEnd) d_->onEnd();
            }
            if (i == 0) throw;
            break;
        }
    }
}

void DriveWalk::Stop() { d_->RequestStop(); }

void DriveWalk::Wait() {
    for (auto& t : d_->threads)
        if (t.joinable()) t.join();
}

bool DriveWalk::Finished() const { return d_->finished.load(std::memory_order_acquire); }

bool DriveWalk::Stopped() const {
    if (!d_->stop.load() || !Finished()) return d_->stop.load();
    uint64_t created = 1, done = 0;  // the root
    for (const auto& w : d_->workers) {
        created += w->created;
        done += w->finished;
    }
    return done < created;
}

std::string DriveWalk::Failure() const {
    std::lock_guard<std::mutex> lock(d_->om);
    return d_->failure;
}

std::vector<WalkBatch> DriveWalk::TakeBatches() {
    std::vector<WalkBatch> taken;
    std::lock_guard<std::mutex> lock(d_->om);
    taken.swap(d_->out);
    return taken;
}

WalkProgress DriveWalk::Progress() const {
    WalkProgress p;
    for (const auto& w : d_->workers) {
        p.Folders += w->folders.load(std::memory_order_relaxed);
        p.Hits += w->hits.load(std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> lock(d_->cm);
        p.Current = d_->current;
    }
    d_->wantCurrent.store(true, std::memory_order_relaxed);
    return p;
}

uint64_t DriveWalk::UnreadFolders() const {
    uint64_t n = 0;
    if (Finished())
        for (const auto& w : d_->workers) n += w->unread;
    return n;
}

uint64_t DriveWalk::NamesLeftOut() const {
    uint64_t n = 0;
    if (Finished())
        for (const auto& w : d_->workers) n += w->leftOut;
    return n;
}

uint64_t DriveWalk::Tallied() const {
    uint64_t n = 0;
    if (Finished())
        for (const auto& w : d_->workers) n += w->tallied;
    return n;
}

std::vector<WalkSkip> DriveWalk::Skipped() const {
    std::vector<WalkSkip> all;
    if (!Finished()) return all;
    for (const auto& w : d_->workers) all.insert(all.end(), w->skips.begin(), w->skips.end());
    std::sort(all.begin(), all.end(), [](const WalkSkip& a, const WalkSkip& b) { return a.Path < b.Path; });
    if (all.size() > kSkipsKept) all.resize(kSkipsKept);
    return all;
}

void DriveWalk::SetWithoutOpenat2ForTests(bool without) { g_withoutOpenat2 = without; }

void DriveWalk::SetTestHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

}  // namespace platform
