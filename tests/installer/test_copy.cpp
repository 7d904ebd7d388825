// The copy component on real folders mapped as drives: checks, totals, questions, the block
// copy, stamps and the cancel request. The progress window is scripted (a recorder that can
// press Cancel at a chosen block) except where the real window is the point.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <linux/fs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sessions.h"
#include "TestSupport.h"
#include "installer/ui/TestHooks.h"
#include "installer/ui/CCopy.h"
#include "installer/core/CCopydlg.h"
#include "platform/core/TestHooks.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"
#include "platform/ui/Gauge.h"

namespace fs = std::filesystem;
using namespace testsupport;
extern char** environ;
using Brevanor::TCCopyBoxDlg;
using platform::mbAll;
using platform::mbNo;
using platform::mbNone;
using platform::mbOK;
using platform::mbYes;

namespace {

// What the component did with its progress window, in order: "show", "pump", "gauge N",
// "source TEXT", "target TEXT", "paint" (the last values painted at once).
struct ProgressLog {
    std::vector<std::string> events;
    bool cancelPressed = false;
    int windows = 0;  // windows alive
    int created = 0;
    std::string source;  // the source label's text
    // Called after each gauge setting, e.g. to press Cancel during a chosen file.
    std::function<void(ProgressLog&, int)> onGauge;

    // The gauge values set while `sourceFile` was in hand, from the 0 that starts it.
    std::vector<int> Gauges(const std::string& sourceFile) const {
        std::vector<int> out;
        for (size_t i = 1; i < events.size(); ++i) {
            if (events[i] != "source " + sourceFile) continue;
            for (size_t j = i - 1; j < events.size(); ++j) {
                if (j > i && j + 1 < events.size() && events[j + 1].rfind("source ", 0) == 0)
                    break;  // the next file's first 0
                if (events[j].rfind("gauge ", 0) == 0) out.push_back(std::stoi(events[j].substr(6)));
            }
        }
        return out;
    }
    int Count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

class ScriptedProgress : public Brevanor::TCopyProgress {
public:
    explicit ScriptedProgress(ProgressLog& log) : log_(log) {
        ++log_.windows;
        ++log_.created;
    }
    ~ScriptedProgress() override { --log_.windows; }
    void Show() override { log_.events.push_back("show"); }
    void SetSourceText(const std::string& t) override {
        log_.source = t;
        log_.events.push_back("source " + t);
    }
    void SetTargetText(const std::string& t) override { log_.events.push_back("target " + t); }
    void SetGauge(int v) override {
        log_.events.push_back("gauge " + std::to_string(v));
        if (log_.onGauge) log_.onGauge(log_, v);
    }
    bool CancelPressed() const override { return log_.cancelPressed; }
    void SetCancelPressed(bool p) override { log_.cancelPressed = p; }
    void ProcessMessages() override { log_.events.push_back("pump"); }
    void PaintNow() override { log_.events.push_back("paint"); }

private:
    ProgressLog& log_;
};

// A message box answered by a function (for answers that must act, e.g. insert a disk).
class Responder {
public:
    explicit Responder(std::function<int(const platform::TMessageBoxRequest&)> respond)
        : respond_(std::move(respond)) {
        platform::SetMessageBoxHandler([this](const platform::TMessageBoxRequest& r) {
            requests.push_back(r);
            return respond_(r);
        });
    }
    ~Responder() { platform::SetMessageBoxHandler(nullptr); }
    std::vector<platform::TMessageBoxRequest> requests;

private:
    std::function<int(const platform::TMessageBoxRequest&)> respond_;
};

struct timespec Stamp(int year, int mon, int day, int h, int m, int s, long nsec) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return {std::mktime(&tm), nsec};
}

void SetMTime(const std::string& host, struct timespec t) {
    struct timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << host;
}

struct timespec MTime(const std::string& host) {
    struct stat st {};
    EXPECT_EQ(::stat(host.c_str(), &st), 0) << host;
    return st.st_mtim;
}

bool SameTime(struct timespec a, struct timespec b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Bytes that differ from block to block, so a misplaced block shows.
std::string Pattern(size_t n, char seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 32768);
    return s;
}

int64_t FreeBytes(const std::string& host) {
    struct statvfs v {};
    if (statvfs(host.c_str(), &v) != 0) return -1;
    return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

const struct timespec kOld = Stamp(2019, 7, 1, 10, 20, 30, 0);
const struct timespec kNew = Stamp(2021, 3, 4, 5, 6, 8, 123456789);

class CopyTest : public ::testing::Test {
protected:
    TTempDir tmp;
    const std::string src = tmp / "SRC";
    const std::string dst = tmp / "DST";
    std::unique_ptr<TDriveMapping> drives;
    std::unique_ptr<TWorkingDir> cwd;
    ProgressLog log;
    TCCopyBoxDlg dlg;

    void SetUp() override {
        MakeDirs(src);
        MakeDirs(dst);
        Map({Drive('C', tmp.Path())});
        cwd = std::make_unique<TWorkingDir>(src);
        dlg.ProgressFactory = [this] { return std::make_unique<ScriptedProgress>(log); };
    }
    void TearDown() override {
        cwd.reset();
        drives.reset();
    }
    void Map(std::vector<platform::TDriveInfo> d) {
        drives.reset();
        drives = std::make_unique<TDriveMapping>(std::move(d));
    }
    void Chdir(const std::string& host) {
        cwd.reset();
        MakeDirs(host);
        cwd = std::make_unique<TWorkingDir>(host);
    }
    std::string Source(const std::string& name, const std::string& content,
                       struct timespec t = kNew) {
        WriteFile(src + "/" + name, content);
        SetMTime(src + "/" + name, t);
        return src + "/" + name;
    }
    std::string Target(const std::string& name, const std::string& content,
                       struct timespec t = kOld) {
        WriteFile(dst + "/" + name, content);
        SetMTime(dst + "/" + name, t);
        return dst + "/" + name;
    }
    void Run(std::vector<std::string> files, const std::string& source = "C:\\SRC",
             const std::string& target = "C:\\DST") {
        dlg.FileList = std::move(files);
        dlg.SourceDir = source;
        dlg.TargetDir = target;
        dlg.Execute();
        EXPECT_EQ(log.windows, 0) << "the progress window is destroyed at the end of the run";
        EXPECT_EQ(log.created, 1);
        log.created = 0;
    }
};

std::string OverwriteQuestion(const std::string& target, int64_t targetSize,
                              struct timespec targetTime, const std::string& source,
                              int64_t sourceSize, struct timespec sourceTime) {
    using platform::DateTimeToFileDate;
    using platform::FileDateToText;
    return "Overwrite " + target + "\r\nSize: " + std::to_string(targetSize) +
           " bytes  Date:" + FileDateToText(DateTimeToFileDate(targetTime.tv_sec)) +
           "\r\n\r\nwith: " + source + "\r\nSize: " + std::to_string(sourceSize) +
           " bytes  Date:" + FileDateToText(DateTimeToFileDate(sourceTime.tv_sec)) + "\r\n\r\n";
}

const std::string kSpaceQuestionHead = "There is insufficient space on the target drive\r\nfor: ";
const std::string kSpaceQuestionTail = "\r\n\r\nDo you wish to cancel the copy process?";

}  // namespace

TEST_F(CopyTest, AnEmptyDirectoryMeansNoFilesToCopy) {
    Source("A.TXT", "a");
    const std::pair<std::string, std::string> cases[] = {{"", "C:\\DST"}, {"C:\\SRC", ""}};
    for (const auto& [s, t] : cases) {
        TMessageScript script;
        log.events.clear();
        Run({"A.TXT"}, s, t);
        ASSERT_EQ(script.Texts(), std::vector<std::string>{"No files to copy!"});
        EXPECT_EQ(script.Requests()[0].Caption, "Warning");
        EXPECT_EQ(script.Requests()[0].Buttons, mbOK);
        EXPECT_TRUE(log.events.empty()) << "the window is never shown";
    }
    EXPECT_FALSE(fs::exists(dst + "/A.TXT"));
}

TEST_F(CopyTest, AnEmptyListStillChecksTheDirectories) {
    {
        TMessageScript script;
        Run({}, "C:\\SRC", "C:\\NOPE");
        EXPECT_EQ(script.Texts(), std::vector<std::string>{"\"C:\\NOPE\" Directory not found"});
    }
    TMessageScript script;
    log.events.clear();
    Run({}, "C:\\SRC", "C:\\DST");
    EXPECT_TRUE(script.Texts().empty());
    EXPECT_EQ(log.events, (std::vector<std::string>{"show", "paint"}));
    EXPECT_TRUE(dlg.Result().Complete()) << "nothing asked, nothing missing";
}

TEST_F(CopyTest, CopiesEveryFileWithItsStampAndTheGaugePerBlock) {
    struct File { std::string name; size_t size; std::vector<int> gauges; };
    const std::vector<File> files = {
        {"EMPTY.DAT", 0, {0, 100}},
        {"BLOCK.DAT", 32768, {0, 100, 100}},  // one more read, which returns nothing
        {"ODD.DAT", 100001, {0, 33, 66, 98, 100, 100}},
        // 12.5, 37.5, 62.5 and 87.5 go to the even neighbour.
        {"EIGHT.DAT", 262144, {0, 12, 25, 38, 50, 62, 75, 88, 100, 100}},
    };
    std::vector<std::string> list;
    for (size_t i = 0; i < files.size(); ++i) {
        Source(files[i].name, Pattern(files[i].size, static_cast<char>(i)),
               Stamp(2020, 1 + static_cast<int>(i), 2, 3, 4, 6, 100000000L * (i + 1)));
        list.push_back(files[i].name);
    }
    list[2] = "C:\\ELSEWHERE\\ODD.DAT";  // only the name part counts

    TMessageScript script;
    Run(list);
    EXPECT_TRUE(script.Texts().empty());
    EXPECT_FALSE(dlg.Cancelled);
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ReadFile(dst + "/" + f.name), ReadFile(src + "/" + f.name));
        EXPECT_TRUE(SameTime(MTime(dst + "/" + f.name), MTime(src + "/" + f.name)));
        EXPECT_EQ(log.Gauges("C:\\SRC\\" + f.name), f.gauges);
    }
    // The points where window messages are delivered: before each file's cancel check,
    // after the labels are set, after each file.
    const std::vector<std::string> first(log.events.begin(), log.events.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string>{"show", "pump", "gauge 0",
                                               "source C:\\SRC\\EMPTY.DAT",
                                               "target C:\\DST\\EMPTY.DAT", "pump", "gauge 100",
                                               "pump"}));
    EXPECT_EQ(log.events.back(), "paint") << "the last values are painted before the window goes";
    EXPECT_TRUE(dlg.Result().Complete());
    EXPECT_EQ(dlg.Result().Copied, files.size());
}

TEST_F(CopyTest, TheSameFolderIsNeverBothSourceAndTarget) {
    Source("A.TXT", "source");
    Map({Drive('C', tmp.Path()), Drive('D', src)});
    for (const char* target : {"c:\\src", "C:\\SRC\\", "D:\\", "C:\\SRC\\..\\SRC"}) {
        SCOPED_TRACE(target);
        TMessageScript script;
        Run({"A.TXT"}, "C:\\SRC", target);
        EXPECT_EQ(script.Texts(), std::vector<std::string>{"Can not overwrite source files."});
        EXPECT_EQ(ReadFile(src + "/A.TXT"), "source");
    }
}

TEST_F(CopyTest, ADriveRootTargetBecomesTheBareDrive) {
    Source("A.TXT", "aaa");
    Map({Drive('C', tmp.Path()), Drive('D', dst)});
    TMessageScript script;
    Run({"A.TXT"}, "C:\\SRC", "D:\\");
    EXPECT_TRUE(script.Texts().empty());
    EXPECT_EQ(dlg.TargetDir, "D:");
    EXPECT_EQ(ReadFile(dst + "/A.TXT"), "aaa");
    EXPECT_EQ(log.Count("target D:\\A.TXT"), 1);
}

TEST_F(CopyTest, AFailedTargetCheckFallsBackToTheWorkingDirectory) {
    Source("A.TXT", "aaa");
    const std::string work = tmp / "WORK";
    MakeDirs(tmp / "FLOPPY");
    Map({Drive('C', tmp.Path()), Drive('A', tmp / "FLOPPY", "", platform::TDriveKind::Removable)});
    struct Case { const char* target; bool workIsSource; std::vector<std::string> texts; };
    const Case cases[] = {
        {"C:\\NOPE", true,
         {"\"C:\\NOPE\" Directory not found", "Can not overwrite source files."}},
        {"C:\\NOPE", false, {"\"C:\\NOPE\" Directory not found"}},
        {"A:\\NOPE", false, {}},  // a removable drive says nothing
        {"1:\\X", false, {"Invalid drive ID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(work);
        Chdir(c.workIsSource ? src : work);
        TMessageScript script;
        Run({"A.TXT"}, "C:\\SRC", c.target);
        EXPECT_EQ(script.Texts(), c.texts);
        if (!c.workIsSource) {
            EXPECT_EQ(dlg.TargetDir, "C:\\WORK");
            EXPECT_EQ(ReadFile(work + "/A.TXT"), "aaa");
        }
        EXPECT_FALSE(fs::exists(tmp / "FLOPPY/NOPE"));
    }
}

TEST_F(CopyTest, ARemovableDriveIsAskedForUntilItAnswers) {
    Source("A.TXT", "aaa");
    const std::string floppy = tmp / "FLOPPY";  // no disk: the folder is not there yet
    auto removable = Drive('A', floppy, "", platform::TDriveKind::Removable);
    removable.Present = false;
    Map({Drive('C', tmp.Path()), removable});
    int prompts = 0;
    Responder box([&](const platform::TMessageBoxRequest& r) {
        if (r.Text == "Please insert a floppy disk into the floppy drive" && ++prompts == 2) {
            MakeDirs(floppy);  // the disk goes in after the second prompt
            auto ready = removable;
            ready.Present = true;
            platform::testhooks::SetDriveTable(
                platform::TDriveTable::FromDrives({Drive('C', tmp.Path()), ready}));
        }
        return mbOK;
    });
    Run({"A.TXT"}, "C:\\SRC", "A:\\");
    ASSERT_EQ(box.requests.size(), 2u);
    for (const auto& r : box.requests) {
        EXPECT_EQ(r.Text, "Please insert a floppy disk into the floppy drive");
        EXPECT_EQ(r.Caption, "Information");
        EXPECT_EQ(r.Buttons, mbOK);
    }
    EXPECT_EQ(ReadFile(floppy + "/A.TXT"), "aaa");
}

TEST_F(CopyTest, TheOverwriteQuestionAndItsAnswers) {
    struct Case { std::vector<int> answers; int questions; bool replaced; };
    const Case cases[] = {
        {{mbYes, mbYes}, 2, true},
        {{mbNo, mbNo}, 2, false},
        {{mbNone, mbNone}, 2, false},  // the box closed without a button
        {{mbAll}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers[0]);
        Source("A.TXT", "new-a");
        Source("B.TXT", "new-b");
        Target("A.TXT", "old");
        Target("B.TXT", "old");
        TMessageScript script;
        for (int a : c.answers) script.Answer(a);
        Run({"A.TXT", "B.TXT"});
        ASSERT_EQ(static_cast<int>(script.Requests().size()), c.questions);
        const auto& q = script.Requests()[0];
        EXPECT_EQ(q.Text, OverwriteQuestion("C:\\DST\\A.TXT", 3, kOld, "C:\\SRC\\A.TXT", 5, kNew));
        EXPECT_EQ(q.Caption, "Confirm");
        EXPECT_EQ(q.Buttons, mbYes | mbNo | mbAll);
        for (const char* name : {"A.TXT", "B.TXT"}) {
            const std::string t = dst + "/" + name;
            EXPECT_EQ(ReadFile(t), c.replaced ? ReadFile(src + "/" + name) : "old");
            EXPECT_TRUE(SameTime(MTime(t), c.replaced ? kNew : kOld));
        }
        EXPECT_FALSE(TCCopyBoxDlg::OverwriteAll) << "All lasts for one run only";
        EXPECT_EQ(dlg.Result().Copied, c.replaced ? 2u : 0u);
        EXPECT_EQ(dlg.Result().Kept, c.replaced ? 0u : 2u) << "the targets kept at No";
        EXPECT_EQ(dlg.Result().End, Brevanor::TCopyResult::TEnd::Done);
    }
    // After "All" the next run asks again, with the window's last values painted first.
    Target("A.TXT", "old");
    std::string before;
    Responder box([&](const platform::TMessageBoxRequest&) {
        before = log.events.back();
        return int(mbNo);
    });
    Run({"A.TXT"});
    EXPECT_EQ(box.requests.size(), 1u);
    EXPECT_EQ(before, "paint");
}

TEST_F(CopyTest, ACancelPressIsAskedAboutBeforeTheNextFile) {
    struct Case { int pressDuring; std::vector<int> answers; int questions; int copied; };
    const Case cases[] = {
        {0, {mbNo}, 1, 3},   // No clears the request: no second question
        {0, {mbYes}, 1, 1},  // Yes stops before the second file
        {2, {}, 0, 3},       // during the last file: nothing more to ask about
    };
    const std::vector<std::string> names = {"A.DAT", "B.DAT", "C.DAT"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressDuring);
        fs::remove_all(dst);
        MakeDirs(dst);
        for (const auto& n : names) Source(n, Pattern(70000));
        const std::string pressed = "C:\\SRC\\" + names[c.pressDuring];
        log.onGauge = [&](ProgressLog& l, int v) {
            if (l.source == pressed && v > 0 && v < 100) l.cancelPressed = true;
        };
        TMessageScript script;
        for (int a : c.answers) script.Answer(a);
        Run(names);
        ASSERT_EQ(static_cast<int>(script.Requests().size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(script.Requests()[0].Text, "Do you really want to interrupt the copy process?");
            EXPECT_EQ(script.Requests()[0].Caption, "Confirm");
            EXPECT_EQ(script.Requests()[0].Buttons, mbYes | mbNo);
        }
        int copied = 0;
        for (const auto& n : names) copied += fs::exists(dst + "/" + n);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(ReadFile(dst + "/A.DAT"), Pattern(70000)) << "the file in hand is completed";
        EXPECT_EQ(dlg.Cancelled, c.copied == 1);
        EXPECT_EQ(dlg.Result().End, c.copied == 1 ? Brevanor::TCopyResult::TEnd::Stopped
                                                  : Brevanor::TCopyResult::TEnd::Done);
        EXPECT_EQ(dlg.Result().Copied, static_cast<size_t>(c.copied));
    }
}

TEST_F(CopyTest, SourcesThatCannotBeOpenedAreReportedAndSkipped) {
    Source("A.TXT", "aaa");
    ASSERT_EQ(mkfifo((src + "/PIPE").c_str(), 0644), 0);
    MakeDirs(src + "/SUBDIR");
    TMessageScript script;
    Run({"GONE.TXT", "PIPE", "SUBDIR", "A.TXT"});
    EXPECT_EQ(script.Texts(), (std::vector<std::string>{"Could not open: C:\\SRC\\GONE.TXT",
                                                        "Could not open: C:\\SRC\\PIPE",
                                                        "Could not open: C:\\SRC\\SUBDIR"}));
    EXPECT_EQ(ReadFile(dst + "/A.TXT"), "aaa");
    EXPECT_FALSE(fs::exists(dst + "/PIPE"));
}

TEST_F(CopyTest, HiddenSystemOrLinkedTargetsAreNotReplaced) {
    // A link in the target folder is a target that is not a regular file: nothing is written
    // through it, wherever it leads, and nobody is asked about it.
    TTempDir elsewhere;  // on no drive
    WriteFile(elsewhere / "KEEP.TXT", "precious");
    Source(".CFG", "new");
    Target(".CFG", "old");
    Source("PIPE", "data");
    ASSERT_EQ(mkfifo((dst + "/PIPE").c_str(), 0644), 0);  // would block a writer
    Source("LINK.TXT", "source");
    fs::create_symlink(src + "/LINK.TXT", dst + "/LINK.TXT");  // creating it would empty the source
    Source("KEEP.TXT", "replacement");
    fs::create_symlink(elsewhere / "KEEP.TXT", dst + "/KEEP.TXT");
    Source("NEW.TXT", "escaped");
    fs::create_symlink(elsewhere / "NEW.TXT", dst + "/NEW.TXT");  // dangling, out of the drive
    Source("HARD.TXT", "linked");
    fs::create_hard_link(src + "/HARD.TXT", dst + "/HARD.TXT");  // the source under another name
    Source("A.TXT", "aaa");
    TMessageScript script;
    script.Answer(mbYes);  // replace HARD.TXT
    Run({".CFG", "PIPE", "LINK.TXT", "KEEP.TXT", "NEW.TXT", "HARD.TXT", "A.TXT"});
    const auto texts = script.Texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "Could not create: C:\\DST\\.CFG");
    EXPECT_EQ(texts[1], "Could not create: C:\\DST\\PIPE");
    EXPECT_EQ(texts[2], "Could not create: C:\\DST\\LINK.TXT");
    EXPECT_EQ(texts[3], "Could not create: C:\\DST\\KEEP.TXT");
    EXPECT_EQ(texts[4], "Could not create: C:\\DST\\NEW.TXT");
    EXPECT_EQ(texts[5].rfind("Overwrite C:\\DST\\HARD.TXT\r\n", 0), 0u);
    EXPECT_EQ(texts[6], "Could not create: C:\\DST\\HARD.TXT");
    EXPECT_EQ(ReadFile(dst + "/.CFG"), "old");
    EXPECT_EQ(ReadFile(src + "/LINK.TXT"), "source");
    EXPECT_EQ(ReadFile(elsewhere / "KEEP.TXT"), "precious");
    EXPECT_FALSE(fs::exists(elsewhere / "NEW.TXT"));
    EXPECT_TRUE(fs::is_symlink(dst + "/NEW.TXT"));
    EXPECT_EQ(ReadFile(src + "/HARD.TXT"), "linked");
    EXPECT_EQ(ReadFile(dst + "/A.TXT"), "aaa");
    EXPECT_EQ(dlg.Result().Copied, 1u);
    EXPECT_FALSE(dlg.Result().Complete());
}

TEST_F(CopyTest, NamesAreCopiedAsTheyStand) {
    // A ":" is no drive separator in a name, and "*" and "?" are no wildcards: each name is
    // its own file. Targets whose names such a pattern would match are not asked about.
    const std::vector<std::string> names = {"a:b.txt", "x*y.txt", "q?.txt"};
    for (const auto& n : names) Source(n, "new " + n);
    Target("b.txt", "keep b");
    Target("xAy.txt", "keep xAy");
    Target("q1.txt", "keep q1");
    TMessageScript script;
    Run(names);
    EXPECT_TRUE(script.Texts().empty()) << script.Texts()[0];
    for (const auto& n : names) EXPECT_EQ(ReadFile(dst + "/" + n), "new " + n);
    EXPECT_EQ(ReadFile(dst + "/b.txt"), "keep b");
    EXPECT_EQ(ReadFile(dst + "/xAy.txt"), "keep xAy");
    EXPECT_EQ(ReadFile(dst + "/q1.txt"), "keep q1");
    EXPECT_TRUE(dlg.Result().Complete());
}

TEST_F(CopyTest, AReadOnlyTargetIsAskedAboutThenCannotBeCreated) {
    Source("A.TXT", "new");
    const std::string target = Target("A.TXT", "old");
    // Root may write any file regardless of its mode: the immutable flag makes it really
    // read-only.
    int fd = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    if (!immutable) GTEST_SKIP() << "the file system or the user cannot set the immutable flag";
    struct Unfreeze {
        std::string path;
        ~Unfreeze() {
            int fd = ::open(path.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
    } unfreeze{target};

    TMessageScript script;
    script.Answer(mbYes);
    Run({"A.TXT"});
    ASSERT_EQ(script.Texts().size(), 2u);
    EXPECT_EQ(script.Texts()[0].rfind("Overwrite C:\\DST\\A.TXT\r\n", 0), 0u);
    EXPECT_EQ(script.Texts()[1], "Could not create: C:\\DST\\A.TXT");
    EXPECT_EQ(script.Requests()[1].Caption, "Warning");
    EXPECT_EQ(ReadFile(target), "old");
}

// A small tmpfs as the target drive T:.
class CopyToSmallDiskTest : public CopyTest {
protected:
    const std::string disk = tmp / "DISK";
    static constexpr long long kDiskSize = 65536;

    void SetUp() override {
        CopyTest::SetUp();
        if (!IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
        ASSERT_TRUE(MountTmpfs(disk, kDiskSize));
        mounted_ = true;
        Map({Drive('C', tmp.Path()), Drive('T', disk)});
    }
    void TearDown() override {
        if (mounted_) Unmount(disk);
        CopyTest::TearDown();
    }

private:
    bool mounted_ = false;
};

TEST_F(CopyToSmallDiskTest, TheRunChecksTheRoomBeforeCopying) {
    // T: (64 KiB) holds FILL (4096 bytes, not in the list) and an 8192-byte A.TXT that the
    // run replaces: 53248 bytes free, 61440 available to the run.
    struct Case { const char* what; size_t sizeB; std::vector<std::string> texts; };
    const std::string spaceQuestion = kSpaceQuestionHead + "C:\\SRC\\B.TXT" + kSpaceQuestionTail;
    const Case cases[] = {
        {"more than the disk holds", 65536 - 8192 + 1,
         {"Insufficient space on target for all of the selected files"}},
        {"one byte more than free plus replaced", 53248 + 1,
         {"Insufficient free space on target for selected files"}},
        // Exactly equal passes; then B.TXT is exactly as large as the room left for it.
        {"exactly free plus replaced", 53248, {"Overwrite T:\\A.TXT\r\n", spaceQuestion}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(disk)) fs::remove(e.path());
        WriteFile(disk + "/FILL", std::string(4096, 'f'));
        WriteFile(disk + "/A.TXT", std::string(8192, 'o'));
        Source("A.TXT", std::string(8192, 'n'));
        Source("B.TXT", std::string(c.sizeB, 'b'));
        Source("C.TXT", "");
        ASSERT_EQ(FreeBytes(disk), 53248);
        TMessageScript script;
        script.Answer(mbYes);  // overwrite A.TXT
        script.Answer(mbNo);   // do not cancel at B.TXT: skip it
        Run({"A.TXT", "B.TXT", "C.TXT"}, "C:\\SRC", "T:\\");
        const auto texts = script.Texts();
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].rfind(c.texts[i], 0), 0u) << texts[i];
        if (c.texts.size() == 1) {
            EXPECT_EQ(ReadFile(disk + "/A.TXT"), std::string(8192, 'o')) << "nothing copied";
            EXPECT_FALSE(fs::exists(disk + "/C.TXT"));
            EXPECT_EQ(dlg.Result().End, Brevanor::TCopyResult::TEnd::Failed);
            EXPECT_EQ(dlg.Result().Copied, 0u);
        } else {
            EXPECT_EQ(texts[1], spaceQuestion);
            EXPECT_EQ(ReadFile(disk + "/A.TXT"), std::string(8192, 'n'));
            EXPECT_FALSE(fs::exists(disk + "/B.TXT"));
            EXPECT_TRUE(fs::exists(disk + "/C.TXT")) << "the run goes on after No";
            EXPECT_FALSE(dlg.Cancelled);
        }
    }
}

TEST_F(CopyToSmallDiskTest, YesToTheSpaceQuestionStopsTheRun) {
    Source("A.TXT", std::string(65536, 'a'));  // exactly the room: does not fit
    Source("C.TXT", "");                       // would fit, but the run has stopped
    TMessageScript script;
    script.Answer(mbYes);
    Run({"A.TXT", "C.TXT"}, "C:\\SRC", "T:");
    EXPECT_EQ(script.Texts(),
              std::vector<std::string>{kSpaceQuestionHead + "C:\\SRC\\A.TXT" + kSpaceQuestionTail});
    EXPECT_EQ(script.Requests()[0].Caption, "Confirm");
    EXPECT_EQ(script.Requests()[0].Buttons, mbYes | mbNo);
    EXPECT_TRUE(dlg.Cancelled);
    EXPECT_FALSE(fs::exists(disk + "/A.TXT"));
    EXPECT_FALSE(fs::exists(disk + "/C.TXT"));
}

TEST_F(CopyToSmallDiskTest, AHiddenTargetEarnsNoRoom) {
    WriteFile(disk + "/.CFG", std::string(8192, 'o'));
    Source(".CFG", std::string(65536 - 8192 + 1, 'n'));  // fits only if the old one is credited
    TMessageScript script;
    Run({".CFG"}, "C:\\SRC", "T:");
    EXPECT_EQ(script.Texts(),
              std::vector<std::string>{"Insufficient free space on target for selected files"});
}

TEST_F(CopyToSmallDiskTest, AFileThatCannotBeWrittenWholeEndsTheRunAndIsRemoved) {
    // The disk fills up in the middle of S.BIN: the run ends with an error naming the file,
    // and no cut file is left that could pass for whole. The room it held is free again.
    struct Case {
        const char* what;
        bool replaceSparse;  // S.BIN is there already, credited with its size but holding no room
        bool sourceGrows;    // the source grows past the room while it is copied
    };
    const Case cases[] = {
        {"a replaced file that frees no room", true, false},
        {"a source that grows past the room reserved for it", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(disk)) fs::remove(e.path());
        WriteFile(disk + "/FILL", std::string(c.replaceSparse ? 32768 : 16384, 'f'));
        if (c.replaceSparse) {
            { std::ofstream(disk + "/S.BIN"); }
            fs::resize_file(disk + "/S.BIN", 1 << 20);
        }
        Source("A.TXT", "first");
        const std::string content = Pattern(c.replaceSparse ? 49152 : 40960);
        Source("S.BIN", content);
        Source("Z.TXT", "after");
        log.onGauge = [&](ProgressLog& l, int v) {
            if (c.sourceGrows && l.source == "C:\\SRC\\S.BIN" && v > 0 && v < 100) {
                std::ofstream(src + "/S.BIN", std::ios::app) << Pattern(40960);
                log.onGauge = nullptr;
            }
        };
        const int64_t freeBefore = FreeBytes(disk);
        TMessageScript script;
        script.Answer(mbYes);  // replace S.BIN
        try {
            Run({"A.TXT", "S.BIN", "Z.TXT"}, "C:\\SRC", "T:");
            ADD_FAILURE() << "the run must end with an error";
        } catch (const platform::EPlatformError& e) {
            EXPECT_STREQ(e.what(), "Disk full: T:\\S.BIN");
        }
        EXPECT_EQ(log.windows, 0) << "the window is gone";
        log.created = 0;
        EXPECT_EQ(script.Texts().size(), c.replaceSparse ? 1u : 0u) << "only the overwrite question";
        EXPECT_FALSE(fs::exists(disk + "/S.BIN")) << "no cut file";
        EXPECT_FALSE(fs::exists(disk + "/Z.TXT")) << "the run has ended";
        EXPECT_EQ(ReadFile(disk + "/A.TXT"), "first");
        const int64_t aTxt = 4096;  // A.TXT's one page
        EXPECT_EQ(FreeBytes(disk), freeBefore - aTxt) << "the room the cut file held is given back";
        EXPECT_EQ(dlg.Result().End, Brevanor::TCopyResult::TEnd::Failed);
        EXPECT_EQ(dlg.Result().Copied, 1u);
        EXPECT_EQ(dlg.Result().Asked, 3u);
        log.onGauge = nullptr;
    }
}

// A 1 MiB ext2 image (1 KiB blocks, none kept for root) mounted as the target drive T:.
class CopyToExt2Test : public CopyTest {
protected:
    const std::string image = tmp / "ext2.img";
    const std::string disk = tmp / "EXT2";

    void SetUp() override {
        CopyTest::SetUp();
        if (!IsRoot()) GTEST_SKIP() << "mounting a disk image needs root";
        MakeDirs(disk);
        {
            std::ofstream(image).close();
            fs::resize_file(image, 1 << 20);
        }
        if (!Quietly("mkfs.ext2 -q -F -b 1024 -m 0 -N 32 '" + image + "'"))
            GTEST_SKIP() << "mkfs.ext2 is not there or failed";
        if (!Quietly("mount -o loop '" + image + "' '" + disk + "'"))
            GTEST_SKIP() << "a loop mount was refused";
        mounted_ = true;
        Map({Drive('C', tmp.Path()), Drive('T', disk)});
    }
    void TearDown() override {
        if (mounted_) Unmount(disk);
        CopyTest::TearDown();
    }
    static bool Quietly(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Fills the disk until `blocks` blocks of 1 KiB are left.
    void FillUntil(int64_t blocks) {
        const int fd = ::open((disk + "/FILL").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        const std::string kb(1024, 'f');
        while (FreeBytes(disk) > blocks * 1024) ASSERT_EQ(::write(fd, kb.data(), kb.size()), 1024);
        ::close(fd);
        ASSERT_EQ(FreeBytes(disk), blocks * 1024);
    }

private:
    bool mounted_ = false;
};

TEST_F(CopyToExt2Test, AFileThatNeedsMoreBlocksThanItsBytesIsReportedNotCut) {
    // 100 blocks free and a file a little smaller: every room check passes, but
    // past its twelfth block the file needs a block of block numbers as well.
    FillUntil(100);
    const std::string content = Pattern(100 * 1024 - 100);
    Source("MORVENIC.EXE", content);
    Source("README.TXT", "read me");
    TMessageScript script;
    try {
        Run({"MORVENIC.EXE", "README.TXT"}, "C:\\SRC", "T:");
        ADD_FAILURE() << "the run must end with an error";
    } catch (const platform::EPlatformError& e) {
        EXPECT_STREQ(e.what(), "Disk full: T:\\MORVENIC.EXE");
        EXPECT_EQ(e.Code, 101);
    }
    log.created = 0;
    EXPECT_TRUE(script.Texts().empty()) << script.Texts()[0];
    EXPECT_FALSE(fs::exists(disk + "/MORVENIC.EXE")) << "no cut program that passes for whole";
    EXPECT_FALSE(fs::exists(disk + "/README.TXT"));
    EXPECT_EQ(FreeBytes(disk), 100 * 1024) << "its blocks are free again";
    EXPECT_EQ(dlg.Result().End, Brevanor::TCopyResult::TEnd::Failed);
    EXPECT_EQ(dlg.Result().Copied, 0u);
    EXPECT_FALSE(dlg.Result().Complete());
}

TEST_F(CopyTest, TheRoomIsThatOfTheFileSystemWhereTheFilesGo) {
    // A small tmpfs mounted inside drive C: takes the files; C:'s own disk has plenty.
    if (!IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string small = dst + "/SMALL";
    ASSERT_TRUE(MountTmpfs(small, 1 << 20));
    struct Unmounter {
        std::string path;
        ~Unmounter() { Unmount(path); }
    } unmount{small};
    Source("BIG.DAT", Pattern(3 << 20));
    TMessageScript script;
    Run({"BIG.DAT"}, "C:\\SRC", "C:\\DST\\SMALL");
    EXPECT_EQ(script.Texts(),
              std::vector<std::string>{"Insufficient space on target for all of the selected files"});
    EXPECT_FALSE(fs::exists(small + "/BIG.DAT"));

    // Room for the set, and then exactly the room for the second file: the question
    // ("exactly as large as the room counts as not fitting") comes from the same file system.
    WriteFile(small + "/FILL", std::string(31 * 4096, 'f'));
    WriteFile(small + "/A.DAT", std::string(75 * 4096, 'o'));
    ASSERT_EQ(FreeBytes(small), 150 * 4096);
    Source("A.DAT", Pattern(75 * 4096));
    Source("B.DAT", Pattern(150 * 4096));
    script.Clear();
    script.Answer(mbYes);  // replace A.DAT
    script.Answer(mbNo);   // do not cancel: skip B.DAT
    Run({"A.DAT", "B.DAT"}, "C:\\SRC", "C:\\DST\\SMALL");
    ASSERT_EQ(script.Texts().size(), 2u);
    EXPECT_EQ(script.Texts()[1], kSpaceQuestionHead + "C:\\SRC\\B.DAT" + kSpaceQuestionTail);
    EXPECT_EQ(ReadFile(small + "/A.DAT"), Pattern(75 * 4096));
    EXPECT_FALSE(fs::exists(small + "/B.DAT"));
}

TEST_F(CopyTest, HolesStayHolesAndTheGaugeCountsThemAsCopied) {
    // 64 MiB long: 4 KiB of data at the start and in the middle, holes elsewhere.
    const std::string path = src + "/SPARSE.DAT";
    const std::string data = Pattern(4096, 3);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), 4096);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 32 << 20), 4096);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ::close(fd);
    }
    SetMTime(path, kNew);
    struct stat s {};
    ASSERT_EQ(::stat(path.c_str(), &s), 0);
    if (s.st_blocks * 512 >= s.st_size) GTEST_SKIP() << "the file system keeps no holes";

    TMessageScript script;
    Run({"SPARSE.DAT"});
    EXPECT_TRUE(script.Texts().empty());
    struct stat t {};
    ASSERT_EQ(::stat((dst + "/SPARSE.DAT").c_str(), &t), 0);
    EXPECT_EQ(t.st_size, s.st_size);
    EXPECT_LE(t.st_blocks, s.st_blocks) << "holes stay holes";
    EXPECT_TRUE(SameTime(t.st_mtim, kNew));
    EXPECT_EQ(ReadFile(dst + "/SPARSE.DAT"), ReadFile(path));
    // After the first block 4 KiB of 64 MiB, after the middle one half, then the hole at the end.
    EXPECT_EQ(log.Gauges("C:\\SRC\\SPARSE.DAT"), (std::vector<int>{0, 0, 50, 100}));

    // The room it needs is what it holds: it goes onto a disk far smaller than its size.
    if (!IsRoot()) return;
    const std::string small = dst + "/SMALL";
    ASSERT_TRUE(MountTmpfs(small, 1 << 20));
    struct Unmounter {
        std::string path;
        ~Unmounter() { Unmount(path); }
    } unmount{small};
    Run({"SPARSE.DAT"}, "C:\\SRC", "C:\\DST\\SMALL");
    EXPECT_TRUE(script.Texts().empty()) << script.Texts()[0];
    EXPECT_EQ(ReadFile(small + "/SPARSE.DAT"), ReadFile(path));
}

// The real progress window behind a test's watcher, which overrides what it looks at.
class RealWindowProgress : public Brevanor::TCopyProgress {
public:
    void Show() override { real_->Show(); }
    void SetSourceText(const std::string& t) override { real_->SetSourceText(t); }
    void SetTargetText(const std::string& t) override { real_->SetTargetText(t); }
    void SetGauge(int v) override { real_->SetGauge(v); }
    bool CancelPressed() const override { return real_->CancelPressed(); }
    void SetCancelPressed(bool p) override { real_->SetCancelPressed(p); }
    void ProcessMessages() override { real_->ProcessMessages(); }
    void PaintNow() override { real_->PaintNow(); }

protected:
    std::unique_ptr<Brevanor::TCopyProgress> real_ = Brevanor::CreateCopyBoxProgress();
};

// The real progress window.
class CopyWindowTest : public CopyTest {
protected:
    void SetUp() override {
        CopyTest::SetUp();
        dlg.ProgressFactory = Brevanor::CreateCopyBoxProgress;
    }
    void Run(std::vector<std::string> files) {
        dlg.FileList = std::move(files);
        dlg.SourceDir = "C:\\SRC";
        dlg.TargetDir = "C:\\DST";
        dlg.Execute();
    }
    static int Boxes() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<Brevanor::TCCopyBox*>(w) != nullptr;
        return n;
    }
    // A control of the progress window of the run in progress, by its name in the form.
    template <class W>
    static W* Control(const char* name) {
        return Brevanor::testhooks::ShownCopyBox() ? Brevanor::testhooks::ShownCopyBox()->findChild<W*>(name) : nullptr;
    }
    // The screen shows the control as it is now: the window's pixels where the control lies
    // equal a fresh rendering of the window there.
    static bool OnScreen(QWidget* control) {
        QWidget* top = control->window();
        const QRect area(control->mapTo(top, QPoint(0, 0)), control->size());
        const QImage shown = top->screen()->grabWindow(top->winId()).copy(area).toImage();
        const QImage now = top->grab(area).toImage();
        return !shown.isNull() && shown.convertToFormat(QImage::Format_RGB32) ==
                                      now.convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(CopyWindowTest, ARunThatEndsAtItsChecksShowsTheInitialWindow) {
    Source("A.TXT", "a");
    bool seen = false;
    Responder box([&](const platform::TMessageBoxRequest&) {
        auto* w = Brevanor::testhooks::ShownCopyBox();
        seen = w && w->isVisible() && Control<QLabel>("SourceLabel")->text() == "Source" &&
               Control<QLabel>("TargetLabel")->text() == "Target" &&
               Control<platform::TGauge>("Gauge")->Progress() == 0 &&
               OnScreen(Control<QLabel>("SourceLabel"));
        return mbOK;
    });
    dlg.FileList = {"A.TXT"};
    dlg.SourceDir = "C:\\SRC";
    dlg.TargetDir = "c:\\src";
    dlg.Execute();
    ASSERT_EQ(box.requests.size(), 1u);
    EXPECT_TRUE(seen);
    EXPECT_EQ(Brevanor::testhooks::ShownCopyBox(), nullptr);
    EXPECT_EQ(Boxes(), 0);
}

TEST_F(CopyWindowTest, EscWaitsForTheNextFile) {
    Source("A.TXT", "new-a");
    Source("B.TXT", "new-b");
    Target("A.TXT", "old");
    Responder box([&](const platform::TMessageBoxRequest& r) {
        if (r.Text.rfind("Overwrite", 0) == 0) {
            // Queued, as a key press during a copy would be; seen at the next pump.
            QApplication::postEvent(Brevanor::testhooks::ShownCopyBox(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            return int(mbYes);
        }
        return int(mbYes);
    });
    Run({"A.TXT", "B.TXT"});
    ASSERT_EQ(box.requests.size(), 2u);
    EXPECT_EQ(box.requests[1].Text, "Do you really want to interrupt the copy process?");
    EXPECT_TRUE(dlg.Cancelled);
    EXPECT_EQ(ReadFile(dst + "/A.TXT"), "new-a");
    EXPECT_FALSE(fs::exists(dst + "/B.TXT"));
    EXPECT_EQ(Boxes(), 0);
}

TEST_F(CopyWindowTest, AnErrorEndsTheRunAndStillDestroysTheWindow) {
    Source("A.TXT", "new-a");
    Source("B.TXT", "new-b");
    Target("A.TXT", "old");
    int questions = 0;
    // "All" at A.TXT; the warning about the missing source then fails.
    Responder box([&](const platform::TMessageBoxRequest&) -> int {
        if (++questions == 2) throw std::runtime_error("Disk read error");
        return mbAll;
    });
    EXPECT_THROW(Run({"A.TXT", "GONE.TXT", "B.TXT"}), std::runtime_error);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(Brevanor::testhooks::ShownCopyBox(), nullptr);
    EXPECT_EQ(Boxes(), 0);
    EXPECT_FALSE(TCCopyBoxDlg::OverwriteAll);
}

TEST_F(CopyWindowTest, TheLastValuesAreOnTheScreenBeforeEveryQuestion) {
    // A.TXT takes far less than a frame: the window has not painted it on its own yet when
    // the question about B.TXT comes.
    Source("A.TXT", Pattern(70000));
    Source("B.TXT", "new-b");
    Target("B.TXT", "old");
    bool shown = false;
    Responder box([&](const platform::TMessageBoxRequest& r) {
        if (r.Text.rfind("Overwrite", 0) != 0) return int(mbOK);
        auto* source = Control<QLabel>("SourceLabel");
        auto* gauge = Control<platform::TGauge>("Gauge");
        shown = source && gauge && source->text() == "C:\\SRC\\A.TXT" && gauge->Progress() == 100 &&
                OnScreen(source) && OnScreen(Control<QLabel>("TargetLabel")) && OnScreen(gauge);
        return int(mbNo);
    });
    Run({"A.TXT", "B.TXT"});
    ASSERT_EQ(box.requests.size(), 1u);
    EXPECT_TRUE(shown) << "the labels and the gauge of A.TXT are painted before the question";
    EXPECT_EQ(dlg.Result().Kept, 1u);
}

TEST_F(CopyWindowTest, EscDuringALargeFileIsTakenAtOnceAndAskedAboutAfterIt) {
    // Esc comes while BIG.DAT's blocks go: the window takes it within a frame or so, the file
    // is finished all the same, and the question comes before the next file.
    Source("BIG.DAT", Pattern(4 << 20));
    Source("NEXT.DAT", "next");
    struct Watch {
        int blocks = 0;
        bool takenDuringTheFile = false;
    } watch;
    class Watched : public RealWindowProgress {
    public:
        Watched(Watch& w) : w_(w) {}
        void SetSourceText(const std::string& t) override {
            big_ = t == "C:\\SRC\\BIG.DAT";
            real_->SetSourceText(t);
        }
        void SetGauge(int v) override {
            real_->SetGauge(v);
            if (v == 0 || !big_) return;
            const int b = ++w_.blocks;
            if (b == 2)
                QApplication::postEvent(Brevanor::testhooks::ShownCopyBox(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            if (b > 2 && b < 100) ::usleep(2000);  // some frames go by
            if (b == 100) w_.takenDuringTheFile = real_->CancelPressed();
        }

    private:
        Watch& w_;
        bool big_ = false;
    };
    dlg.ProgressFactory = [&] { return std::make_unique<Watched>(watch); };
    TMessageScript script;
    script.Answer(mbYes);
    Run({"BIG.DAT", "NEXT.DAT"});
    EXPECT_TRUE(watch.takenDuringTheFile);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Do you really want to interrupt the copy process?"});
    EXPECT_EQ(ReadFile(dst + "/BIG.DAT"), Pattern(4 << 20)) << "the file in hand is finished";
    EXPECT_FALSE(fs::exists(dst + "/NEXT.DAT"));
    EXPECT_EQ(dlg.Result().End, Brevanor::TCopyResult::TEnd::Stopped);
}

TEST_F(CopyWindowTest, ThePaintingKeepsTheScreensPaceAndEndsWithTheLastValue) {
    // Many small files: labels set 2,000 times, painted at most about 60 times a second,
    // the last file's path painted before the window goes.
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        names.push_back("F" + std::to_string(i) + ".DAT");
        Source(names.back(), "x");
    }
    struct PaintCounter : QObject {
        int paints = 0;
        QString last;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                ++paints;
                last = static_cast<QLabel*>(o)->text();
            }
            return false;
        }
    } counter;
    dlg.ProgressFactory = [&] {
        auto progress = Brevanor::CreateCopyBoxProgress();
        Control<QLabel>("SourceLabel")->installEventFilter(&counter);
        return progress;
    };
    TMessageScript script;
    const auto t0 = std::chrono::steady_clock::now();
    Run(names);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(script.Texts().empty());
    EXPECT_TRUE(dlg.Result().Complete());
    // A frame's pace, and a few pictures more: the first one, one at each end.
    EXPECT_LE(counter.paints, 60.0 * seconds + 4) << counter.paints << " paints in " << seconds << " s";
    EXPECT_EQ(counter.last, "C:\\SRC\\F1999.DAT");
}

// ---- under a window manager ------------------------------------------------------------

namespace {

const char kUnderWm[] = "COPY_TEST_UNDER_WINDOW_MANAGER";

}  // namespace

class CopyWindowUnderWm : public CopyWindowTest {
protected:
    // The screen (the X server's own pixels) shows the named controls of the progress
    // window as the window would paint them now: nine pixels in ten the same at least.
    static bool ScreenShows(std::initializer_list<const char*> names) {
        QWidget* box = Brevanor::testhooks::ShownCopyBox();
        for (const char* name : names) {
            QWidget* w = Control<QWidget>(name);
            if (!w) return false;
            const QRect area(w->mapTo(box, QPoint(0, 0)), w->size());
            const QPoint global = box->mapToGlobal(area.topLeft());
            const QImage shown = box->screen()
                                     ->grabWindow(0, global.x(), global.y(), area.width(), area.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage now = box->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
            if (shown.size() != now.size()) return false;
            qint64 same = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) same += shown.pixel(x, y) == now.pixel(x, y);
            if (same * 10 < qint64(now.width()) * now.height() * 9) return false;
        }
        return true;
    }
};

TEST_F(CopyWindowUnderWm, PaintedFromTheFirstBlockOnAndAfterBeingShownAnew) {
    // Here the test starts an X session and itself again inside it; there it does the work.
    if (!std::getenv(kUnderWm))
        return RunInXSession("CopyWindowUnderWm.PaintedFromTheFirstBlockOnAndAfterBeingShownAnew", kUnderWm);
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    // The session's window manager is up (RunInXSession waits for it), so the window is
    // framed and mapped as soon as the manager gets to it.

    Source("BIG.DAT", Pattern(4 << 20));  // 128 blocks
    // Looks at the screen while the blocks of the one file go: the window's own messages are
    // handled only where the window lets them through.
    struct Watch {
        bool first = false;   // after the first block
        std::string firstSeen;
        bool labels = false;  // at the window's pace: the file's paths
        bool remapped = false;
        bool uncovered = false;
        int blocks = 0;
    } watch;
    class Watched : public RealWindowProgress {
    public:
        Watched(Watch& w) : w_(w) {}
        void SetGauge(int v) override {
            real_->SetGauge(v);
            if (v == 0) return;  // the file's start
            const int b = ++w_.blocks;
            if (b == 1) {
                w_.first = ScreenShows({"Label1", "Label2", "BitBtn1"});
                QWindow* h = Brevanor::testhooks::ShownCopyBox()->windowHandle();
                w_.firstSeen = std::string("exposed ") + (h && h->isExposed() ? "yes" : "no");
                return;
            }
            if (!w_.labels) {
                // The labels are painted a frame after they change, at the earliest: looked
                // at block by block, a few milliseconds apart, so that frames go by.
                w_.labels = ScreenShows({"SourceLabel", "TargetLabel"}) &&
                            Control<QLabel>("SourceLabel")->text() == "C:\\SRC\\BIG.DAT";
                if (!w_.labels) {
                    ::usleep(5000);
                    return;
                }
            }
            if (w_.remapped || w_.uncovered) return;
            // Taken off the screen and put back by another program, as a window manager may
            // do at any time: the window gets an expose and must paint itself anew.
            const std::string id = std::to_string(Brevanor::testhooks::ShownCopyBox()->winId());
            const pid_t p = Start({"xdotool", "windowunmap", "--sync", id, "windowmap", "--sync", id}, {});
            w_.remapped = p > 0 && Finish(p, XWaitMs / 1000) == 0;
            if (!w_.remapped) return;
            // The expose comes when the window system delivers it: this block is held, the
            // window's messages let through as the copy lets them through between blocks,
            // until the screen shows the window again.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(XWaitMs);
            while (!(w_.uncovered = ScreenShows({"Label1", "SourceLabel", "BitBtn1"})) &&
                   std::chrono::steady_clock::now() < until) {
                ::usleep(3000);
                real_->ProcessMessages();
            }
        }

    private:
        Watch& w_;
    };
    dlg.ProgressFactory = [&] { return std::make_unique<Watched>(watch); };
    TMessageScript script;
    Run({"BIG.DAT"});
    EXPECT_TRUE(script.Texts().empty());
    EXPECT_GE(watch.blocks, 120);
    EXPECT_TRUE(watch.first) << "the window is on the screen before the first block is done; " << watch.firstSeen;
    EXPECT_TRUE(watch.labels) << "the file's paths are painted while its blocks go; not by block " << watch.blocks;
    ASSERT_TRUE(watch.remapped) << "xdotool could not take the window off the screen and back";
    EXPECT_TRUE(watch.uncovered) << "shown anew during the file, the window paints itself again; waited "
                                 << XWaitMs / 1000 << " s with its messages let through";
}
