// The drive walk on its own: the same lines for one thread and many, with a descriptor table
// for each worker and with one shared table (also where the system refuses a thread a table
// of its own), under a low descriptor limit too; a folder swapped between its hand-over to
// another worker and that worker's open is not entered; a stopped walk counts whole folders;
// a worker held up in a folder read does not hold up Abandon; and with no thread to be had
// the walk still finds everything.
// CTest label: threads
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/kcmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/core/DriveWalk.h"
#include "platform/core/TestHooks.h"

using platform::TDriveWalk;
using testsupport::Drive;
using testsupport::TDriveMapping;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

struct Result {
    std::vector<std::string> lines;  // sorted
    uint64_t folders = 0, hits = 0, unread = 0;
    bool stopped = false;
    bool operator==(const Result&) const = default;
};

std::vector<std::string> Take(TDriveWalk& walk) {
    std::vector<std::string> lines;
    for (const platform::TWalkBatch& b : walk.TakeBatches())
        for (size_t i = 0; i < b.Count(); ++i) lines.emplace_back(b.Line(i));
    std::sort(lines.begin(), lines.end());
    return lines;
}

Result Outcome(TDriveWalk& walk) {
    Result r;
    r.lines = Take(walk);
    platform::TWalkProgress p = walk.Progress();
    r.folders = p.Folders;
    r.hits = p.Hits;
    r.unread = walk.UnreadFolders();
    r.stopped = walk.Stopped();
    return r;
}

Result Walk(int threads, TDriveWalk::Options o = {}) {
    o.Threads = threads;
    TDriveWalk walk("C:\\", o);
    walk.Start();
    walk.Wait();
    EXPECT_TRUE(walk.Finished());
    return Outcome(walk);
}

// The walk's folder hook for the scope.
struct Hook {
    explicit Hook(std::function<void(const std::string&)> f) { platform::testhooks::SetDriveWalkHook(std::move(f)); }
    ~Hook() { platform::testhooks::SetDriveWalkHook({}); }
};

// The walk's hand-over hook for the scope.
struct HandOverHook {
    explicit HandOverHook(std::function<void(const std::string&)> f) {
        platform::testhooks::SetDriveWalkHandOverHook(std::move(f));
    }
    ~HandOverHook() { platform::testhooks::SetDriveWalkHandOverHook({}); }
};

// The two ways the walk's workers hold descriptors: a table each (where the kernel has
// openat2 and allows unshare, as here), and one shared table, as on a kernel without openat2.
struct Design {
    const char* label;
    bool ownTables;
};
constexpr Design kDesigns[] = {{"a table per worker", true}, {"one table", false}};

// The design for the scope, and what the workers' tables were: the walk's folder hook asks
// the kernel (kcmp) whether the worker's descriptor table is the test thread's.
struct InDesign {
    explicit InDesign(const Design& d) : hook([this](const std::string&) { Look(); }) {
        platform::testhooks::SetDriveWalkWithoutOpenat2(!d.ownTables);
    }
    ~InDesign() { platform::testhooks::SetDriveWalkWithoutOpenat2(false); }
    void Look() {
        const long same = syscall(SYS_kcmp, gettid(), testThread, KCMP_FILES, 0, 0);
        std::lock_guard<std::mutex> lock(m);
        (same < 0 ? unknown : same == 0 ? shared : own) += 1;
    }
    // Folder opens on a table of the worker's own and on the test thread's.
    std::pair<int, int> Tables() {
        std::lock_guard<std::mutex> lock(m);
        return {own, shared};
    }
    bool KcmpWorks() {
        std::lock_guard<std::mutex> lock(m);
        return unknown == 0;
    }
    const pid_t testThread = gettid();
    std::mutex m;
    int own = 0, shared = 0, unknown = 0;  // guarded by m
    Hook hook;
};

// A soft descriptor limit for the scope.
struct FileLimit {
    explicit FileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved);
        struct rlimit low = saved;
        low.rlim_cur = soft;
        ok = setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    struct rlimit saved {};
    bool ok = false;
};

// Runs `child` in a forked child process and returns what it reports; the child ends with
// status 3 or more where it could not take a step of its own.
std::string InChild(const std::function<std::string()>& child) {
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const std::string report = child();
        if (write(out[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(5);
        _exit(0);
    }
    close(out[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; pid > 0 && (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    EXPECT_GT(pid, 0) << "fork";
    if (pid > 0) EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return got;
}

// A wide and deep tree: 12 folders of 12 of 12 below the root, one file in each, and a spine
// of 40 levels with a leaf folder at each, so that parents must be reopened when few
// descriptors are kept.
std::vector<std::string> WideAndDeep(const TTempDir& root) {
    std::vector<std::string> want;
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b)
            for (int c = 0; c < 12; ++c) {
                const std::string rel = "A" + std::to_string(a) + "/B" + std::to_string(b) + "/C" + std::to_string(c);
                WriteFile(root / (rel + "/F"), "");
                std::string dos = "C:\\" + rel + "\\F";
                std::replace(dos.begin(), dos.end(), '/', '\\');
                want.push_back(dos);
            }
    std::string spine = root.Path(), dos = "C:";
    for (int i = 0; i < 40; ++i) {
        WriteFile(spine + "/L" + std::to_string(i) + "/F", "");
        want.push_back(dos + "\\L" + std::to_string(i) + "\\F");
        spine += "/S";
        dos += "\\S";
    }
    std::sort(want.begin(), want.end());
    return want;
}

}  // namespace

TEST(TDriveWalk, OneThreadAndManyGiveTheSameLinesAndFollowNoLink) {
    TTempDir root, outside;
    const std::vector<std::string> tree = WideAndDeep(root);
    WriteFile(outside / "OUT", "");
    std::filesystem::create_directory_symlink(outside.Path(), root / "A0/OUTLINK");
    std::filesystem::create_directory_symlink(root.Path(), root / "A1/LOOP");
    ASSERT_EQ(mkfifo((root / "PIPE").c_str(), 0644), 0);
    TDriveMapping map({Drive('C', root.Path())});
    // Links and the FIFO are entries like any file, never entered nor opened.
    std::vector<std::string> want = tree;
    for (const char* l : {"C:\\A0\\OUTLINK", "C:\\A1\\LOOP", "C:\\PIPE"}) want.push_back(l);
    std::sort(want.begin(), want.end());

    for (const Design& d : kDesigns) {
        InDesign design(d);
        const Result one = Walk(1);
        EXPECT_EQ(one.lines, want) << d.label;
        EXPECT_EQ(one.hits, want.size()) << d.label;
        EXPECT_EQ(one.folders, 1u + 12 + 144 + 1728 + 40 + 39) << d.label;  // the spine's last level has no S
        EXPECT_FALSE(one.stopped) << d.label;
        for (int threads : {2, 16}) EXPECT_EQ(Walk(threads), one) << d.label << " " << threads;
        if (!design.KcmpWorks()) continue;  // the kernel cannot tell tables apart
        const auto [own, shared] = design.Tables();
        EXPECT_EQ(d.ownTables ? shared : own, 0) << d.label;
        EXPECT_EQ(own + shared, 3 * static_cast<int>(one.folders)) << d.label;
    }
}

// With one thread the lines come in the order of the walk: each folder's entries in the
// folder's own order (as readdir gives them), then its subfolders in the order they were met,
// each walked whole before the next.
TEST(TDriveWalk, OneThreadHandsTheLinesOverInTheOrderTheFoldersWereMet) {
    TTempDir root;
    for (int a = 0; a < 5; ++a) {
        WriteFile(root / ("F" + std::to_string(a)), "");
        for (int b = 0; b < 4; ++b) {
            WriteFile(root / ("D" + std::to_string(a) + "/F" + std::to_string(b)), "");
            WriteFile(root / ("D" + std::to_string(a) + "/E" + std::to_string(b) + "/G"), "");
        }
    }
    TDriveMapping map({Drive('C', root.Path())});
    std::vector<std::string> want;
    std::function<void(const std::string&, const std::string&)> walkRef = [&](const std::string& host,
                                                                              const std::string& dos) {
        std::vector<std::string> folders;
        DIR* d = opendir(host.c_str());
        ASSERT_NE(d, nullptr) << host;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            ASSERT_EQ(lstat((host + "/" + name).c_str(), &st), 0);
            if (S_ISDIR(st.st_mode))
                folders.push_back(name);
            else
                want.push_back(dos + name);
        }
        closedir(d);
        for (const std::string& f : folders) walkRef(host + "/" + f, dos + f + "\\");
    };
    walkRef(root.Path(), "C:\\");
    ASSERT_EQ(want.size(), 5u + 5 * 4 * 2);

    TDriveWalk::Options o;
    o.Threads = 1;
    TDriveWalk walk("C:\\", o);
    walk.Start();
    walk.Wait();
    std::vector<std::string> lines;
    for (const platform::TWalkBatch& b : walk.TakeBatches())
        for (size_t i = 0; i < b.Count(); ++i) lines.emplace_back(b.Line(i));
    EXPECT_EQ(lines, want);
}

TEST(TDriveWalk, FewDescriptorsCostThreadsNotLines) {
    // At a limit of 64, 32 or 20 (less what the test program holds) a table has room for few
    // descriptors: each worker keeps few folders open and reopens parents from the root, and
    // every folder is read all the same. In one shared table the walk cannot run sixty-four
    // workers and runs fewer (where workers race to reopen a parent that its last child is
    // about to close); with a table each, every worker has that room of its own.
    TTempDir root;
    const std::vector<std::string> want = WideAndDeep(root);
    TDriveMapping map({Drive('C', root.Path())});
    for (const Design& d : kDesigns) {
        InDesign design(d);
        for (rlim_t limit : {64, 32, 20}) {
            FileLimit low(limit);
            ASSERT_TRUE(low.ok);
            for (int threads : {1, 64}) {
                TDriveWalk::Options o;
                o.Threads = threads;
                TDriveWalk walk("C:\\", o);
                walk.Start();
                walk.Wait();
                if (d.ownTables) {
                    EXPECT_EQ(walk.Threads(), threads) << d.label << " " << limit;
                } else {
                    EXPECT_LE(walk.Threads(), threads == 1 ? 1 : 32) << d.label << " " << limit;
                }
                const Result r = Outcome(walk);
                EXPECT_EQ(r.lines, want) << d.label << " " << limit << " " << threads;
                EXPECT_EQ(r.unread, 0u) << d.label << " " << limit << " " << threads;
            }
        }
        if (!design.KcmpWorks()) continue;
        const auto [own, shared] = design.Tables();
        EXPECT_EQ(d.ownTables ? shared : own, 0) << d.label;
        EXPECT_GT(d.ownTables ? own : shared, 0) << d.label;
    }
}

TEST(TDriveWalk, AFolderSwappedBetweenItsHandOverAndItsOpenIsNotEntered) {
    // A worker hands a folder to another as its path and identity; the folder is swapped
    // before the other opens it, for a link to a folder outside the drive or for another
    // folder. The other worker enters neither and counts the folder as not read; everything
    // else is listed.
    struct Case {
        const char* label;
        bool link;  // else another folder
        int error;
    } cases[] = {{"a link", true, ENOTDIR}, {"another folder", false, ENOENT}};
    for (const Case& c : cases) {
        // A hand-over needs a worker that waits while another has folders to spare: the
        // root's worker lets the others reach the shared stack first, and the walk is tried
        // again in the rare run where none waited.
        bool handedOver = false;
        for (int attempt = 0; attempt < 10 && !handedOver; ++attempt) {
            TTempDir root, outside;
            std::vector<std::string> all;
            for (int i = 0; i < 30; ++i) {
                const std::string d = "D" + std::to_string(i);
                WriteFile(root / (d + "/F"), "");
                WriteFile(root / (d + "/S/G"), "");
                all.push_back("C:\\" + d + "\\F");
                all.push_back("C:\\" + d + "\\S\\G");
            }
            WriteFile(outside / "TARGET/OUT", "");
            WriteFile(outside / "TARGET/SUB/OUT2", "");
            TDriveMapping map({Drive('C', root.Path())});
            std::mutex m;
            std::string swapped;  // guarded by m: the DOS path of the folder swapped
            Hook wait([](const std::string& dos) {
                if (dos == "C:\\") std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
            HandOverHook swap([&](const std::string& dos) {
                std::lock_guard<std::mutex> lock(m);
                if (!swapped.empty()) return;
                swapped = dos;
                std::string host = root.Path() + "/" + dos.substr(3, dos.size() - 4);
                std::replace(host.begin(), host.end(), '\\', '/');
                ASSERT_EQ(rename(host.c_str(), (outside / "OLD").c_str()), 0) << host;
                if (c.link) {
                    std::filesystem::create_directory_symlink(outside / "TARGET", host);
                } else {
                    WriteFile(host + "/NEW", "");
                }
            });
            TDriveWalk::Options o;
            o.Threads = 4;
            TDriveWalk walk("C:\\", o);
            walk.Start();
            walk.Wait();
            const Result r = Outcome(walk);
            std::lock_guard<std::mutex> lock(m);
            if (swapped.empty()) continue;
            handedOver = true;
            std::vector<std::string> want;
            for (const std::string& l : all)
                if (l.rfind(swapped, 0) != 0) want.push_back(l);
            std::sort(want.begin(), want.end());
            EXPECT_EQ(r.lines, want) << c.label << ": " << swapped;
            EXPECT_EQ(r.unread, 1u) << c.label;
            const std::vector<platform::TWalkSkip> skipped = walk.Skipped();
            ASSERT_EQ(skipped.size(), 1u) << c.label;
            EXPECT_EQ(skipped[0].What, platform::TWalkSkip::Kind::Folder) << c.label;
            EXPECT_EQ(skipped[0].Path, swapped) << c.label;
            EXPECT_EQ(skipped[0].Error, c.error) << c.label;
        }
        EXPECT_TRUE(handedOver) << c.label << ": no folder was handed over in ten walks";
    }
}

TEST(TDriveWalk, AFolderHandedOverIsPassedOverForItsCacheTagAsAnyOther) {
    // Only the search's own folder is searched whatever it holds; a folder handed to another
    // worker (which arrives without its parent) is not taken for it.
    int handed = 0;
    for (int attempt = 0; attempt < 10 && handed == 0; ++attempt) {
        TTempDir root;
        for (int i = 0; i < 30; ++i) {
            const std::string d = "D" + std::to_string(i);
            WriteFile(root / (d + "/CACHEDIR.TAG"), "Signature: 8a477f597d28d172789f06886806bc55\n");
            WriteFile(root / (d + "/F"), "");
        }
        WriteFile(root / "R", "");
        TDriveMapping map({Drive('C', root.Path())});
        std::atomic<int> count{0};
        Hook wait([](const std::string& dos) {
            if (dos == "C:\\") std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        HandOverHook note([&count](const std::string&) { ++count; });
        TDriveWalk::Options o;
        o.Threads = 4;
        o.SkipHidden = true;
        TDriveWalk walk("C:\\", o);
        walk.Start();
        walk.Wait();
        handed = count.load();
        EXPECT_EQ(Take(walk), std::vector<std::string>{"C:\\R"}) << handed << " handed over";
    }
    EXPECT_GT(handed, 0) << "no folder was handed over in ten walks";
}

TEST(TDriveWalk, WhereTheSystemRefusesATableOfItsOwnTheWorkersShareOne) {
    // A system-call filter (as a sandbox sets) refuses unshare: the walk runs in the
    // process's one table, on many threads, and lists every line. In a child, as the filter
    // holds for the process that sets it.
    TTempDir root;
    const std::vector<std::string> want = WideAndDeep(root);
    TDriveMapping map({Drive('C', root.Path())});
    const std::string got = InChild([] {
        if (!testsupport::RefuseUnshare()) _exit(3);
        InDesign design(kDesigns[0]);  // the walk as it runs by default
        TDriveWalk::Options o;
        o.Threads = 8;
        TDriveWalk walk("C:\\", o);
        walk.Start();
        walk.Wait();
        const auto [own, shared] = design.Tables();
        return std::to_string(walk.Threads()) + " " + std::to_string(Take(walk).size()) + " " +
               std::to_string(walk.UnreadFolders()) + " " + walk.Failure() + "|" +
               (design.KcmpWorks() ? std::to_string(own) + " own" : std::string("unknown"));
    });
    const std::string lines = "8 " + std::to_string(want.size()) + " 0 |";
    EXPECT_EQ(got.substr(0, lines.size()), lines) << got;
    if (got.find("unknown") == std::string::npos) EXPECT_EQ(got.substr(lines.size()), "0 own") << got;
}

namespace {

// Stops the walk from inside its read of one folder, when the entry named `g_stopAt` is met.
std::atomic<TDriveWalk*> g_walk{nullptr};
std::string g_stopAt;
bool StopAtName(const char* name, size_t size) {
    if (std::string(name, size) == g_stopAt) g_walk.load()->Stop();
    return true;
}

}  // namespace

TEST(TDriveWalk, AStoppedWalkCountsWholeFoldersWithTheirFiles) {
    TTempDir root;
    WriteFile(root / "R1", "");
    WriteFile(root / "R2", "");
    WriteFile(root / "SMALL/S1", "");
    // Names long enough that the big folder takes several 64 KiB reads.
    const std::string pad(100, 'x');
    for (int i = 0; i < 3000; ++i) WriteFile(root / ("BIG/F" + std::to_string(i) + pad), "");
    TDriveMapping map({Drive('C', root.Path())});

    struct Case {
        const char* label;
        const char* hookFolder;  // stop just before this folder is opened
        const char* stopName;    // or when this entry is met
    } cases[] = {
        {"at the root", "C:\\", nullptr},
        {"inside the big folder's read", nullptr, "F1500"},
    };
    for (const Case& c : cases) {
        TDriveWalk::Options o;
        o.Threads = 1;
        g_stopAt = c.stopName ? c.stopName + pad : "";
        if (c.stopName) o.Accept = &StopAtName;
        TDriveWalk walk("C:\\", o);
        g_walk = &walk;
        Hook hook([&](const std::string& dos) {
            if (c.hookFolder && dos == c.hookFolder) walk.Stop();
        });
        walk.Start();
        walk.Wait();
        const Result r = Outcome(walk);
        EXPECT_TRUE(r.stopped) << c.label;
        EXPECT_EQ(r.hits, r.lines.size()) << c.label;
        // A folder is counted with all its files or not at all: no line of BIG without
        // all 3000, and the folders counted are those whose files are there.
        const auto big = std::count_if(r.lines.begin(), r.lines.end(),
                                       [](const std::string& l) { return l.rfind("C:\\BIG\\", 0) == 0; });
        EXPECT_EQ(big, 0) << c.label;
        if (c.stopName) {
            // The root, and SMALL when it came before BIG.
            const bool small = std::find(r.lines.begin(), r.lines.end(), "C:\\SMALL\\S1") != r.lines.end();
            EXPECT_EQ(r.folders, small ? 2u : 1u) << c.label;
            std::vector<std::string> want{"C:\\R1", "C:\\R2"};
            if (small) want.push_back("C:\\SMALL\\S1");
            EXPECT_EQ(r.lines, want) << c.label;
        } else {
            EXPECT_EQ(r.folders, 0u) << c.label;
            EXPECT_TRUE(r.lines.empty()) << c.label;
        }
        g_walk = nullptr;
    }
    // Stop after the end stops nothing.
    TDriveWalk::Options o;
    o.Threads = 2;
    TDriveWalk walk("C:\\", o);
    walk.Start();
    walk.Wait();
    walk.Stop();
    EXPECT_FALSE(walk.Stopped());
    EXPECT_EQ(walk.Progress().Folders, 3u);
}

TEST(TDriveWalk, AbandonDoesNotWaitForAWorkerHeldInARead) {
    TTempDir root;
    WriteFile(root / "A", "");
    WriteFile(root / "HELD/H", "");
    WriteFile(root / "OTHER/O", "");
    TDriveMapping map({Drive('C', root.Path())});
    // The worker that reaches HELD stays there until the test lets it go, as one reading a
    // dead share would; the state it uses outlives the test's scope.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool held = false, open = false, left = false;
    };
    auto gate = std::make_shared<Gate>();
    Hook hook([gate](const std::string& dos) {
        if (dos != "C:\\HELD\\") return;
        std::unique_lock<std::mutex> lock(gate->m);
        gate->held = true;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open; });
        gate->left = true;
        gate->cv.notify_all();
    });
    std::atomic<int> ends{0};
    {
        TDriveWalk::Options o;
        o.Threads = 2;
        auto walk = std::make_unique<TDriveWalk>("C:\\", o);
        walk->Start([&ends] { ++ends; });
        {
            std::unique_lock<std::mutex> lock(gate->m);
            ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->held; }));
        }
        // Let the other worker finish what it can, then let go while one is still held.
        for (int i = 0; i < 200 && walk->Progress().Folders < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto t0 = std::chrono::steady_clock::now();
        walk->Abandon();
        const Result r = Outcome(*walk);
        walk.reset();  // destroyed without waiting
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        EXPECT_TRUE(r.stopped);
        // The root was read whole before its worker went on, so its line is there however
        // the two folders below were shared out; OTHER is there when the other worker had it.
        const bool other = r.lines.size() == 2;
        std::vector<std::string> want{"C:\\A"};
        if (other) want.push_back("C:\\OTHER\\O");
        EXPECT_EQ(r.lines, want);
        EXPECT_EQ(r.hits, r.lines.size());
        EXPECT_EQ(r.folders, other ? 2u : 1u);
    }
    std::unique_lock<std::mutex> lock(gate->m);
    EXPECT_FALSE(gate->left);
    gate->open = true;
    gate->cv.notify_all();
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->left; }));
    lock.unlock();
    // The abandoned worker ends alone and tells no one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ends.load(), 0);
}

// A walk widened while it runs (as a search of a cold tree is) takes its new workers in:
// every line and every folder once. Once a walk, only with a table a worker, never after
// the end.
TEST(TDriveWalk, AWalkWidenedWhileItRunsFindsEveryLineOnce) {
    TTempDir root;
    const std::vector<std::string> tree = WideAndDeep(root);
    TDriveMapping map({Drive('C', root.Path())});
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool reached = false, open = false;
    };
    for (const Design& d : kDesigns) {
        platform::testhooks::SetDriveWalkWithoutOpenat2(!d.ownTables);
        // The worker that reaches A0 waits there until the walk has been widened, so that
        // the walk is still running then.
        auto gate = std::make_shared<Gate>();
        Hook hook([gate](const std::string& dos) {
            if (dos != "C:\\A0\\") return;
            std::unique_lock<std::mutex> lock(gate->m);
            gate->reached = true;
            gate->cv.notify_all();
            gate->cv.wait(lock, [&] { return gate->open; });
        });
        TDriveWalk::Options o;
        o.Threads = 2;
        TDriveWalk walk("C:\\", o);
        walk.Start();
        {
            std::unique_lock<std::mutex> lock(gate->m);
            ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->reached; })) << d.label;
        }
        const int added = walk.Widen(6);
        EXPECT_EQ(added, d.ownTables ? 6 : 0) << d.label;
        EXPECT_EQ(walk.Threads(), 2 + added) << d.label;
        EXPECT_EQ(walk.Widen(6), 0) << d.label;
        {
            std::lock_guard<std::mutex> lock(gate->m);
            gate->open = true;
        }
        gate->cv.notify_all();
        walk.Wait();
        const Result r = Outcome(walk);
        EXPECT_EQ(r.lines, tree) << d.label;
        EXPECT_EQ(r.hits, tree.size()) << d.label;
        EXPECT_EQ(r.folders, 1u + 12 + 144 + 1728 + 40 + 39) << d.label;
        EXPECT_FALSE(r.stopped) << d.label;
    }
    platform::testhooks::SetDriveWalkWithoutOpenat2(false);
    TDriveWalk::Options o;
    o.Threads = 2;
    TDriveWalk over("C:\\", o);
    over.Start();
    over.Wait();
    EXPECT_EQ(over.Widen(6), 0);
    EXPECT_EQ(over.Threads(), 2);
}

TEST(TDriveWalk, WithNoThreadToBeHadTheWalkStillFindsEverything) {
    // RLIMIT_NPROC binds an ordinary user only: a child process becomes one and limits
    // itself to 1 process (itself: no thread starts) and then to 3 (two start). The limit
    // counts every process of that user, so the user is one no other test becomes (other
    // tests run as "nobody" meanwhile): a uid of this process's own, with no account.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const uid_t own = static_cast<uid_t>(200000 + getpid() % 100000);
    TTempDir root;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    const std::vector<std::string> want = WideAndDeep(root);
    TDriveMapping map({Drive('C', root.Path())});
    const std::string got = InChild([own] {
        std::string report;
        if (setgid(65534) != 0 || setuid(own) != 0) _exit(3);
        for (rlim_t procs : {1, 3}) {
            struct rlimit rl {procs, 3};
            if (setrlimit(RLIMIT_NPROC, &rl) != 0) _exit(4);
            TDriveWalk::Options o;
            o.Threads = 8;
            TDriveWalk walk("C:\\", o);
            bool ended = false;
            walk.Start([&ended] { ended = true; });
            walk.Wait();
            // Under a sanitizer that runs a thread of its own, fewer than two may start.
            const int t = walk.Threads();
            report += (t == 0 ? "none" : t < 8 ? "fewer" : "all") + std::string(" ") + std::to_string(Take(walk).size()) + " " +
                      std::to_string(walk.UnreadFolders()) + " " + (ended ? "ended" : "running") + "\n";
        }
        return report;
    });
    const std::string n = std::to_string(want.size());
    EXPECT_EQ(got, "none " + n + " 0 ended\nfewer " + n + " 0 ended\n");
}
