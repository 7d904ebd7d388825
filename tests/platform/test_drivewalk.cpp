// The drive walk on its own: the same lines for one thread and many, under a low descriptor
// limit too; a stopped walk counts whole folders; a worker held up in a folder read does not
// hold up Abandon; and with no thread to be had the walk still finds everything.
// CTest label: threads
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
using testsupport::DriveMapping;
using testsupport::TempDir;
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

// A wide and deep tree: 12 folders of 12 of 12 below the root, one file in each, and a spine
// of 40 levels with a leaf folder at each, so that parents must be reopened when few
// descriptors are kept.
std::vector<std::string> WideAndDeep(const TempDir& root) {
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
    TempDir root, outside;
    const std::vector<std::string> tree = WideAndDeep(root);
    WriteFile(outside / "OUT", "");
    std::filesystem::create_directory_symlink(outside.Path(), root / "A0/OUTLINK");
    std::filesystem::create_directory_symlink(root.Path(), root / "A1/LOOP");
    ASSERT_EQ(mkfifo((root / "PIPE").c_str(), 0644), 0);
    DriveMapping map({Drive('C', root.Path())});
    // Links and the FIFO are entries like any file, never entered nor opened.
    std::vector<std::string> want = tree;
    for (const char* l : {"C:\\A0\\OUTLINK", "C:\\A1\\LOOP", "C:\\PIPE"}) want.push_back(l);
    std::sort(want.begin(), want.end());

    const Result one = Walk(1);
    EXPECT_EQ(one.lines, want);
    EXPECT_EQ(one.hits, want.size());
    EXPECT_EQ(one.folders, 1u + 12 + 144 + 1728 + 40 + 39);  // the spine's last level has no S
    EXPECT_FALSE(one.stopped);
    for (int threads : {2, 16}) EXPECT_EQ(Walk(threads), one) << threads;
}

// With one thread the lines come in the order of the walk: each folder's entries in the
// folder's own order (as readdir gives them), then its subfolders in the order they were met,
// each walked whole before the next.
TEST(TDriveWalk, OneThreadHandsTheLinesOverInTheOrderTheFoldersWereMet) {
    TempDir root;
    for (int a = 0; a < 5; ++a) {
        WriteFile(root / ("F" + std::to_string(a)), "");
        for (int b = 0; b < 4; ++b) {
            WriteFile(root / ("D" + std::to_string(a) + "/F" + std::to_string(b)), "");
            WriteFile(root / ("D" + std::to_string(a) + "/E" + std::to_string(b) + "/G"), "");
        }
    }
    DriveMapping map({Drive('C', root.Path())});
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
    // At a limit of 64, 32 or 20 (less what the test program holds) the walk cannot run
    // sixty-four workers: it runs fewer, keeps few folders open and reopens parents from the
    // root (where workers race to reopen a parent that its last child is about to close),
    // and every folder is read all the same.
    TempDir root;
    const std::vector<std::string> want = WideAndDeep(root);
    DriveMapping map({Drive('C', root.Path())});
    for (rlim_t limit : {64, 32, 20}) {
        FileLimit low(limit);
        ASSERT_TRUE(low.ok);
        for (int threads : {1, 64}) {
            TDriveWalk::Options o;
            o.Threads = threads;
            TDriveWalk walk("C:\\", o);
            walk.Start();
            walk.Wait();
            EXPECT_LE(walk.Threads(), threads == 1 ? 1 : 32) << limit;
            const Result r = Outcome(walk);
            EXPECT_EQ(r.lines, want) << limit << " " << threads;
            EXPECT_EQ(r.unread, 0u) << limit << " " << threads;
        }
    }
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
    TempDir root;
    WriteFile(root / "R1", "");
    WriteFile(root / "R2", "");
    WriteFile(root / "SMALL/S1", "");
    // Names long enough that the big folder takes several 64 KiB reads.
    const std::string pad(100, 'x');
    for (int i = 0; i < 3000; ++i) WriteFile(root / ("BIG/F" + std::to_string(i) + pad), "");
    DriveMapping map({Drive('C', root.Path())});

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
    TempDir root;
    WriteFile(root / "A", "");
    WriteFile(root / "HELD/H", "");
    WriteFile(root / "OTHER/O", "");
    DriveMapping map({Drive('C', root.Path())});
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

TEST(TDriveWalk, WithNoThreadToBeHadTheWalkStillFindsEverything) {
    // RLIMIT_NPROC binds an ordinary user only: a child process becomes one ("nobody") and
    // limits itself to 1 process (itself: no thread starts) and then to 3 (two start).
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir root;
    ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
    const std::vector<std::string> want = WideAndDeep(root);
    DriveMapping map({Drive('C', root.Path())});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        std::string report;
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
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
        if (write(out[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(5);
        _exit(0);
    }
    close(out[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string n = std::to_string(want.size());
    EXPECT_EQ(got, "none " + n + " 0 ended\nfewer " + n + " 0 ended\n");
}
