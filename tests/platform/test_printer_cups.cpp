// The Qt printer on CUPS queues of a scheduler that this program starts for itself: a
// private configuration in a temporary folder, a Unix socket as its only way in, and queues
// that print into files (file: device, a PDF pass-through driver with unprintable strips).
// The program has its own main: the client library asks for CUPS_SERVER once, so the
// scheduler is started and named before the application object and any printer exist.
// Without cupsd every test here is skipped.
#include <gtest/gtest.h>

#include <QDir>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtPrinter.h"
#include "PdfText.h"

using platform::TQtPrinter;
using testsupport::ErrorText;

namespace {

namespace fs = std::filesystem;

// A driver that hands the PDF on as it is, for an A4 sheet with unprintable strips of
// 18 pt left and right and 36 pt top and bottom.
const char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TESTFILE.PPD"
*Manufacturer: "Test"
*Product: "(Test File Printer)"
*ModelName: "Test File Printer"
*ShortNickName: "Test File Printer"
*NickName: "Test File Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

std::string Tool(const char* name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin", "/sbin"});
    return found.toStdString();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The scheduler of this program.
class Scheduler {
public:
    ~Scheduler() { Stop(); }

    // Starts cupsd and points the client library at it; false (Why() says why) when it
    // cannot run here.
    bool Start() {
        const std::string cupsd = Tool("cupsd");
        if (cupsd.empty()) return Fail("cupsd is not installed (Debian package cups)");
        for (const char* t : {"lpadmin", "lpstat", "cupsreject", "cupsdisable", "cupsenable"})
            if (Tool(t).empty()) return Fail(std::string(t) + " is not installed");
        char tmpl[] = "/tmp/morvenic-cups-XXXXXX";
        if (!::mkdtemp(tmpl)) return Fail("no temporary folder");
        dir_ = tmpl;
        ::chmod(dir_.c_str(), 0755);  // the scheduler runs filters as its own user
        for (const char* d : {"spool", "tmp", "cache", "state", "log", "ppd", "out"})
            fs::create_directories(dir_ + "/" + d);
        ::chmod((dir_ + "/out").c_str(), 0777);
        socket_ = dir_ + "/cups.sock";
        Write(dir_ + "/cupsd.conf",
              "Listen " + socket_ + "\n"
              "LogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
              "<Location />\n  Order deny,allow\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
              "  </Limit>\n</Policy>\n");
        Write(dir_ + "/cups-files.conf",
              "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                  "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\n"
                  "ErrorLog " + dir_ + "/log/error_log\nAccessLog " + dir_ + "/log/access_log\n"
                  "PageLog " + dir_ + "/log/page_log\nPrintcap " + dir_ + "/printcap\n"
                  "FileDevice Yes\n");
        Write(dir_ + "/test.ppd", kPpd);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(cupsd.c_str(), "cupsd", "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
                    (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return Fail("cannot start cupsd");
        for (int i = 0; i < 200 && !Answers(); ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return Fail("cupsd ended at start: see " + dir_ + "/log/error_log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!Answers()) return Fail("cupsd does not answer on " + socket_);
        ::setenv("CUPS_SERVER", socket_.c_str(), 1);
        // The program's own temporary files go here too, where a test can see them all.
        fs::create_directories(dir_ + "/client");
        ::setenv("TMPDIR", (dir_ + "/client").c_str(), 1);
        running_ = true;
        return true;
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
            dir_.clear();
        }
    }
    bool Running() const { return running_; }
    const std::string& Why() const { return why_; }
    const std::string& Dir() const { return dir_; }

private:
    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }
    bool Answers() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }
    std::string dir_, socket_, why_;
    pid_t pid_ = -1;
    bool running_ = false;
};

Scheduler* g_scheduler = nullptr;

// Runs a CUPS command against the scheduler; its exit code, and its output in *out.
int Cups(const char* tool, const QStringList& args, std::string* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(Tool(tool)), args);
    if (!p.waitForFinished(30000)) return -1;
    if (out) *out = p.readAll().toStdString();
    return p.exitCode();
}

// The jobs of a queue: those not yet completed, or all of them.
std::vector<std::string> Jobs(const std::string& queue, bool all) {
    std::string out;
    QStringList args;
    if (all) args << "-W" << "all";
    args << "-o" << QString::fromStdString(queue);
    Cups("lpstat", args, &out);
    std::vector<std::string> jobs;
    for (const QString& l : QString::fromStdString(out).split('\n', Qt::SkipEmptyParts))
        if (l.startsWith(QString::fromStdString(queue) + "-")) jobs.push_back(l.section(' ', 0, 0).toStdString());
    return jobs;
}

class CupsQueue : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_scheduler->Running()) GTEST_SKIP() << g_scheduler->Why();
    }
    void TearDown() override {
        for (const std::string& q : queues_) Cups("lpadmin", {"-x", QString::fromStdString(q)});
    }
    // A queue that prints into Output(name), enabled and accepting jobs.
    void AddQueue(const std::string& name) {
        std::string out;
        ASSERT_EQ(Cups("lpadmin", {"-p", QString::fromStdString(name), "-v",
                                   QString::fromStdString("file://" + Output(name)), "-P",
                                   QString::fromStdString(g_scheduler->Dir() + "/test.ppd"), "-E"},
                       &out),
                  0)
            << out;
        queues_.push_back(name);
    }
    static std::string Output(const std::string& queue) {
        return g_scheduler->Dir() + "/out/" + queue + ".pdf";
    }
    // Waits until the queue has no job left to print.
    static bool Drained(const std::string& queue) {
        for (int i = 0; i < 300; ++i) {
            if (Jobs(queue, false).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Two sheets of text.
    static void Draw(TQtPrinter& p) {
        p.TextOut(0, 0, "first sheet");
        p.NewPage();
        p.TextOut(0, 0, "second sheet");
    }

    std::vector<std::string> queues_;
};

}  // namespace

TEST_F(CupsQueue, WholeJobReachesTheQueueOnTheDevicesSheet) {
    AddQueue("files");
    TQtPrinter p;
    ASSERT_NE(std::find(TQtPrinter::SystemPrinters().begin(), TQtPrinter::SystemPrinters().end(),
                        "files"),
              TQtPrinter::SystemPrinters().end());
    p.SelectSystemPrinter("files");
    ASSERT_FALSE(p.IsPdf());
    // Margins chosen in the dialog do not change the device's unprintable strips.
    p.Qt().setPageMargins(QMarginsF(25, 25, 25, 25), QPageLayout::Millimeter);
    p.AfterSetup();
    const double dots = p.LogPixelsX() / 72.0;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(p.GetPrintingOffset(x, y));
    ASSERT_TRUE(p.GetPhysPageSize(w, h));
    EXPECT_NEAR(x, 18 * dots, 1.5);
    EXPECT_NEAR(y, 36 * dots, 1.5);
    EXPECT_NEAR(w, 595 * dots, 1.5);
    EXPECT_NEAR(p.PageWidth(), (577 - 18) * dots, 1.5);
    EXPECT_NEAR(p.PageHeight(), (806 - 36) * dots, 1.5);

    p.BeginDoc();
    Draw(p);
    p.EndDoc();
    EXPECT_FALSE(p.Printing());
    ASSERT_TRUE(Drained("files"));
    EXPECT_EQ(Jobs("files", true).size(), 1u);
    auto pages = testsupport::ReadPdf(Output("files"));
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].lines.size(), 1u);
    EXPECT_EQ(pages[0].lines[0].text, "first sheet");
    EXPECT_EQ(pages[1].lines[0].text, "second sheet");
    // Drawn from the printable area's corner.
    EXPECT_NEAR(pages[0].lines[0].x0, 18.0, 1.0);
}

TEST_F(CupsQueue, QueueThatRejectsOrLosesTheJobIsReported) {
    struct Case {
        const char* name;
        const char* tool;  // what happens to the queue
        QStringList args;
        bool beforeBeginDoc;
        std::string error;  // the start of the text raised
    } cases[] = {
        {"refusing", "cupsreject", {"refusing"}, false, "Printer refusing did not take the print job: "},
        {"refusing2", "cupsreject", {"refusing2"}, true, "Printer refusing2 did not take the print job: "},
        {"gone", "lpadmin", {"-x", "gone"}, false, "Printer gone did not take the print job: no such printer"},
        {"gone2", "lpadmin", {"-x", "gone2"}, true, "Printer selected is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddQueue(c.name);
        TQtPrinter p;
        p.SelectSystemPrinter(c.name);
        std::string error = ErrorText([&] {
            if (c.beforeBeginDoc) {
                ASSERT_EQ(Cups(c.tool, c.args), 0);
            }
            p.BeginDoc();
            Draw(p);
            if (!c.beforeBeginDoc) {
                ASSERT_EQ(Cups(c.tool, c.args), 0);
            }
            p.EndDoc();
        });
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        if (c.error.back() == ' ') {
            EXPECT_GT(error.size(), c.error.size()) << "no reason given";
        }
        EXPECT_FALSE(p.Printing());
        EXPECT_TRUE(Jobs(c.name, true).empty());
        EXPECT_FALSE(fs::exists(Output(c.name)));
    }
    // Nothing of the jobs is left behind in the temporary folder.
    for (const auto& e : fs::directory_iterator(QDir::tempPath().toStdString()))
        EXPECT_NE(e.path().filename().string().rfind("morvenic-print-", 0), 0u) << e.path();
}

TEST_F(CupsQueue, AbortSendsNothingAndTheNextJobPrints) {
    AddQueue("files");
    TQtPrinter p;
    p.SelectSystemPrinter("files");
    p.BeginDoc();
    Draw(p);
    p.Abort();
    EXPECT_FALSE(p.Printing());
    EXPECT_TRUE(Jobs("files", true).empty());

    p.BeginDoc();
    p.TextOut(0, 0, "after the abort");
    p.EndDoc();
    ASSERT_TRUE(Drained("files"));
    EXPECT_EQ(Jobs("files", true).size(), 1u);
    auto pages = testsupport::ReadPdf(Output("files"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].lines.at(0).text, "after the abort");
}

TEST_F(CupsQueue, StoppedQueueKeepsTheJobUntilItIsStarted) {
    AddQueue("paused");
    ASSERT_EQ(Cups("cupsdisable", {"paused"}), 0);
    TQtPrinter p;
    p.SelectSystemPrinter("paused");
    EXPECT_EQ(ErrorText([&] {
                  p.BeginDoc();
                  Draw(p);
                  p.EndDoc();
              }),
              "");
    // Taken, waiting in the queue, not lost.
    EXPECT_EQ(Jobs("paused", false).size(), 1u);
    EXPECT_FALSE(fs::exists(Output("paused")));
    ASSERT_EQ(Cups("cupsenable", {"paused"}), 0);
    ASSERT_TRUE(Drained("paused"));
    EXPECT_EQ(testsupport::ReadPdf(Output("paused")).size(), 2u);
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    Scheduler scheduler;
    g_scheduler = &scheduler;
    // Listing the tests needs no scheduler.
    if (!::testing::GTEST_FLAG(list_tests)) scheduler.Start();
    int rc = 0;
    {
        platform::TApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    scheduler.Stop();
    return rc;
}
