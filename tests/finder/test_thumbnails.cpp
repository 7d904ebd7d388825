// Thumbnails: made at reduced size into the desktop's cache, taken from it without decoding
// while the file is unchanged, remade when it changed, failures recorded, and the grid in the
// main window showing the list's lines with the list's selection and current line.
// CTest label: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "FinderWindows.h"
#include "ImageFiles.h"
#include "Sessions.h"
#include "TestSupport.h"
#include "finder/core/Duplicates.h"
#include "finder/core/ThumbnailCache.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/PictureHash.h"
#include "finder/ui/ThumbnailGrid.h"
#include "finder/ui/TestHooks.h"
#include "finder/ui/Thumbnailer.h"
#include "finder/ui/Uduplicates.h"
#include "finder/ui/Umorvenic.h"

using namespace Morvenic;
using namespace finderwindows;
using testsupport::MakeDirs;
using testsupport::TTempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
namespace ti = testimages;

namespace {

void SetMTime(const std::string& host, time_t sec) {
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
}

// The pictures decoded while it lives: for thumbnails, and through the preview's decode (the
// duplicate finder's hashes and icons).
class CountedDecodes {
public:
    CountedDecodes() {
        testhooks::SetThumbnailDecodeHook([this](const std::string& host) { Note(thumbnails_, host); });
        testhooks::SetPreviewDecodeHook([this](const std::string& host) { Note(previews_, host); });
    }
    ~CountedDecodes() {
        testhooks::SetThumbnailDecodeHook(nullptr);
        testhooks::SetPreviewDecodeHook(nullptr);
    }
    std::multiset<std::string> Thumbnails() { return Get(thumbnails_); }
    std::multiset<std::string> Previews() { return Get(previews_); }

private:
    void Note(std::multiset<std::string>& to, const std::string& host) {
        std::lock_guard<std::mutex> lock(mu_);
        to.insert(host);
    }
    std::multiset<std::string> Get(const std::multiset<std::string>& from) {
        std::lock_guard<std::mutex> lock(mu_);
        return from;
    }
    std::mutex mu_;
    std::multiset<std::string> thumbnails_, previews_;
};

// The cache in a folder of the test's own ($XDG_CACHE_HOME), C: on a temporary folder.
class Thumbnails : public TFinderWindows {
protected:
    void SetUp() override {
        const char* was = std::getenv("XDG_CACHE_HOME");
        saved_ = was ? std::optional<std::string>(was) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", cacheHome.Path().c_str(), 1);
        root = cacheHome / "thumbnails";
    }
    void TearDown() override {
        TFinderWindows::TearDown();
        if (saved_) ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
    }
    // A JPEG of w x h on C:, its DOS line returned.
    std::string Jpeg(const std::string& name, int w, int h, time_t mtime = 1'700'000'000) {
        const std::string host = disk / name;
        EXPECT_TRUE(ti::Save(host, ti::Pattern(w, h), "JPEG"));
        SetMTime(host, mtime);
        return "C:\\" + name;
    }
    TThumbnailResult Make(const std::string& line, TThumbnailFlavour flavour = TThumbnailFlavour::Normal) {
        return MakeThumbnail(TThumbnailContext::Now(flavour), line);
    }
    std::string ThumbPath(const std::string& name, const char* folder = "normal") {
        return root + "/" + folder + "/" + ThumbnailKey(ThumbnailUri(disk / name)) + ".png";
    }
    int Files(const std::string& folder) {
        int n = 0;
        if (fs::exists(folder))
            for (auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
        return n;
    }

    TTempDir cacheHome;
    std::string root;

private:
    std::optional<std::string> saved_;
};

TEST_F(Thumbnails, MadeAtTheFlavoursSizeAndWrittenWithTheFilesStamps) {
    MapDrives();
    const std::string line = Jpeg("wide.jpg", 900, 600);
    struct Case {
        TThumbnailFlavour flavour;
        const char* folder;
        QSize size;
    } cases[] = {{TThumbnailFlavour::Normal, "normal", {128, 85}}, {TThumbnailFlavour::Large, "large", {256, 171}}};
    for (const Case& c : cases) {
        const TThumbnailResult r = Make(line, c.flavour);
        EXPECT_EQ(r.Picture.size(), c.size) << c.folder;
        EXPECT_FALSE(r.FromCache);
        const QImage written(QString::fromStdString(ThumbPath("wide.jpg", c.folder)), "PNG");
        EXPECT_EQ(written.size(), c.size);
        EXPECT_EQ(written.text("Thumb::MTime"), "1700000000");
        EXPECT_EQ(written.text("Thumb::URI").toStdString(), ThumbnailUri(disk / "wide.jpg"));
        EXPECT_EQ(written.text("Thumb::Size").toLongLong(), static_cast<qint64>(fs::file_size(disk / "wide.jpg")));
    }
    // A picture smaller than the box is not enlarged.
    EXPECT_EQ(Make(Jpeg("small.jpg", 40, 30)).Picture.size(), QSize(40, 30));
}

TEST_F(Thumbnails, ACachedThumbnailIsUsedWithoutReadingThePicture) {
    MapDrives();
    const std::string line = Jpeg("p.jpg", 600, 400);
    const std::string host = disk / "p.jpg";
    CountedDecodes decodes;
    const QImage made = Make(line).Picture;
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(decodes.Thumbnails(), std::multiset<std::string>{host});
    const TThumbnailResult again = Make(line);
    EXPECT_TRUE(again.FromCache);
    EXPECT_EQ(again.Picture.size(), made.size());
    EXPECT_EQ(decodes.Thumbnails().size(), 1u);
    // The picture's bytes become garbage of the same size and stamp: only the cache can
    // still give a thumbnail, and nothing is recorded as failed.
    WriteFile(host, std::string(fs::file_size(host), 'x'));
    SetMTime(host, 1'700'000'000);
    EXPECT_EQ(Make(line).Picture.size(), made.size());
    EXPECT_EQ(decodes.Thumbnails().size(), 1u);
    EXPECT_EQ(Files(root + "/fail"), 0);
}

TEST_F(Thumbnails, AStaleThumbnailIsRemade) {
    MapDrives();
    const std::string line = Jpeg("p.jpg", 600, 400, 1000);
    ASSERT_EQ(Make(line).Picture.size(), QSize(128, 85));
    // Another picture under the same name, later: the old thumbnail no longer counts.
    Jpeg("p.jpg", 300, 600, 2000);
    CountedDecodes decodes;
    const TThumbnailResult r = Make(line);
    EXPECT_FALSE(r.FromCache);
    EXPECT_EQ(decodes.Thumbnails().size(), 1u);
    EXPECT_EQ(r.Picture.size(), QSize(64, 128));
    const QImage written(QString::fromStdString(ThumbPath("p.jpg")), "PNG");
    EXPECT_EQ(written.size(), QSize(64, 128));
    EXPECT_EQ(written.text("Thumb::MTime"), "2000");
}

// tumblerd wherever the machine's architecture put it; "" when tumbler is not installed.
std::string TumblerDaemon() {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib", "/usr/libexec"}) {
        const std::string path = std::string(dir) + "/tumbler-1/tumblerd";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

TEST_F(Thumbnails, ThumbnailsTumblerWroteAreTakenAndLeftAsTheyAre) {
    // tumbler (the desktop's thumbnail service) on a private bus makes the thumbnail of a file
    // whose stamp has a fraction; it writes Thumb::MTime with microseconds. Ours takes it as
    // valid, decodes nothing and writes nothing over it.
    const std::string daemon = TumblerDaemon();
    if (daemon.empty()) GTEST_SKIP() << "tumbler is not installed (its tumblerd is not there)";
    testsupport::TBusSession bus;
    if (!bus.Ready()) GTEST_SKIP() << bus.Why();
    MapDrives();
    const std::string line = Jpeg("tumbled.jpg", 600, 400);
    const std::string host = disk / "tumbled.jpg";
    const struct timespec stamp[2] = {{1777629600, 736986000}, {1777629600, 736986000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), stamp, 0), 0);
    TTempDir config;
    const pid_t tumbler = testsupport::Start({daemon}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                                                        "XDG_CACHE_HOME=" + cacheHome.Path(),
                                                        "XDG_CONFIG_HOME=" + config.Path(), "HOME=" + config.Path()},
                                             cacheHome / "tumbler.log");
    ASSERT_GT(tumbler, 0);
    struct Stopped {
        pid_t pid;
        ~Stopped() {
            ::kill(pid, SIGTERM);
            testsupport::Finish(pid, 10);
        }
    } stopped{tumbler};
    QDBusConnection dbus = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "tumbler-test");
    ASSERT_TRUE(dbus.isConnected());
    const QString service = "org.freedesktop.thumbnails.Thumbnailer1";
    for (int i = 0; i < 200 && !dbus.interface()->isServiceRegistered(service); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(dbus.interface()->isServiceRegistered(service)) << testsupport::ReadFile(cacheHome / "tumbler.log");
    QDBusMessage queue = QDBusMessage::createMethodCall(service, "/org/freedesktop/thumbnails/Thumbnailer1", service, "Queue");
    queue << QStringList{QString::fromStdString(ThumbnailUri(host))} << QStringList{"image/jpeg"} << QString("normal")
          << QString("default") << 0u;
    const QDBusMessage queued = dbus.call(queue);
    ASSERT_EQ(queued.type(), QDBusMessage::ReplyMessage) << queued.errorMessage().toStdString();
    const std::string thumb = ThumbPath("tumbled.jpg");
    for (int i = 0; i < 400 && !fs::exists(thumb); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QDBusConnection::disconnectFromBus("tumbler-test");
    ASSERT_TRUE(fs::exists(thumb)) << testsupport::ReadFile(cacheHome / "tumbler.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written whole (it renames into place)
    const std::string theirs = testsupport::ReadFile(thumb);
    const auto texts = PngTextChunks(theirs);
    ASSERT_TRUE(texts.count("Thumb::MTime"));
    EXPECT_EQ(texts.at("Thumb::MTime").substr(0, 11), "1777629600.") << "tumbler wrote " << texts.at("Thumb::MTime");
    struct stat before;
    ASSERT_EQ(::stat(thumb.c_str(), &before), 0);

    CountedDecodes decodes;
    const TThumbnailResult r = Make(line);
    EXPECT_TRUE(r.FromCache);
    EXPECT_FALSE(r.Picture.isNull());
    EXPECT_TRUE(decodes.Thumbnails().empty());
    // And were it written anyway (the grid's decode racing tumbler's), theirs stays.
    struct stat picture;
    ASSERT_EQ(::stat(host.c_str(), &picture), 0);
    TThumbnailCache(root).Write(TThumbnailSource::Of(host, picture), TThumbnailFlavour::Normal, theirs.substr(0, 8) + "x");
    struct stat after;
    ASSERT_EQ(::stat(thumb.c_str(), &after), 0);
    EXPECT_EQ(testsupport::ReadFile(thumb), theirs);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Thumbnails, APictureThatCannotBeDecodedIsRecordedAndNotTriedAgainWhileUnchanged) {
    MapDrives();
    // A real JPEG's bytes, and garbage of the same length first.
    const std::string line = Jpeg("p.jpg", 200, 100, 3000);
    const std::string host = disk / "p.jpg";
    const std::string good = testsupport::ReadFile(host);
    WriteFile(host, std::string(good.size(), 'x'));
    SetMTime(host, 3000);
    TThumbnailResult r = Make(line);
    EXPECT_TRUE(r.Picture.isNull());
    EXPECT_FALSE(r.Sentence.isEmpty());
    EXPECT_EQ(Files(root + "/fail/morvenic-" + TThumbnailCache::Software().substr(9)), 1);
    EXPECT_EQ(Files(root + "/normal"), 0);
    // The good bytes under the same size and stamp: the record stands, nothing is decoded.
    WriteFile(host, good);
    SetMTime(host, 3000);
    EXPECT_TRUE(Make(line).Picture.isNull());
    // Changed: tried again.
    SetMTime(host, 3001);
    EXPECT_EQ(Make(line).Picture.size(), QSize(128, 64));
}

TEST_F(Thumbnails, OnlyAFileThatIsDamagedIsRecordedAsFailed) {
    MapDrives();
    // A TGA 1.0 file (run-length, no footer) and a one-colour PNG of a 1-bit palette: their
    // thumbnails are made with their colours; a sound TGA of a variant not shown and a
    // picture too large to show are no failures of the file; a damaged one is.
    WriteFile(disk / "old.tga", ti::TgaOf(400, 300, 10, 24, false, false).toStdString());
    WriteFile(disk / "one.png",
              ti::PalettePng(1000, 1000, 1, {qRgb(0x33, 0x66, 0x99)}, [](int, int) { return 0; }).toStdString());
    QByteArray huffman = ti::TgaOf(40, 30, 2, 24, true, false);
    huffman[2] = 32;
    WriteFile(disk / "huffman.tga", huffman.toStdString());
    WriteFile(disk / "bomb.gif", ti::GifBomb().toStdString());
    QByteArray beyond = ti::TgaOf(40, 30, 1, 8, true, false);
    beyond[18 + 24 + 5] = char(9);
    WriteFile(disk / "beyond.tga", beyond.toStdString());
    const TThumbnailResult tga = Make("C:\\old.tga");
    ASSERT_EQ(tga.Picture.size(), QSize(128, 96)) << tga.Sentence.toStdString();
    EXPECT_EQ(tga.Picture.pixel(16, 24), ti::TgaTestColour(50, 75, 400, 300));
    EXPECT_EQ(tga.Picture.pixel(112, 72), ti::TgaTestColour(350, 225, 400, 300));
    const TThumbnailResult png = Make("C:\\one.png");
    ASSERT_EQ(png.Picture.size(), QSize(128, 128));
    const QImage written(QString::fromStdString(ThumbPath("one.png")), "PNG");
    for (const QImage& img : {png.Picture, written})
        for (QPoint p : {QPoint(0, 0), QPoint(37, 90), QPoint(127, 127)}) EXPECT_EQ(img.pixel(p), qRgb(0x33, 0x66, 0x99));
    const std::string fails = root + "/fail/morvenic-" + TThumbnailCache::Software().substr(9);
    EXPECT_TRUE(Make("C:\\huffman.tga").Picture.isNull());
    EXPECT_TRUE(Make("C:\\bomb.gif").Picture.isNull());
    EXPECT_EQ(Files(fails), 0);
    EXPECT_EQ(Make("C:\\beyond.tga").Sentence.toStdString(),
              "No preview for this file: the image data is damaged (a colour index beyond its colour map)");
    EXPECT_EQ(Files(fails), 1);
}

TEST_F(Thumbnails, FilesInsideTheCacheAreShownButNothingIsWrittenForThem) {
    // C: is the cache's own folder here.
    MapDrives({testsupport::Drive('C', cacheHome.Path(), "CACHE")});
    MakeDirs(root + "/normal");
    ASSERT_TRUE(ti::Save(root + "/normal/x.jpg", ti::Pattern(300, 200), "JPEG"));
    const int before = Files(root);
    EXPECT_FALSE(Make("C:\\thumbnails\\normal\\x.jpg").Picture.isNull());
    WriteFile(root + "/normal/bad.jpg", "garbage");
    EXPECT_TRUE(Make("C:\\thumbnails\\normal\\bad.jpg").Picture.isNull());
    EXPECT_EQ(Files(root), before + 1);  // bad.jpg itself
}

TEST_F(Thumbnails, LinesThatNameNoFileGiveTheirSentence) {
    MapDrives();
    MakeDirs(disk / "folder.jpg");
    for (const std::string line : {"C:\\missing.jpg", "C:\\folder.jpg", "Q:\\x.jpg"}) {
        const TThumbnailResult r = Make(line);
        EXPECT_TRUE(r.Picture.isNull()) << line;
        EXPECT_TRUE(r.Sentence.startsWith("No preview for this file: ")) << line;
    }
    EXPECT_EQ(Files(root), 0);
}

TEST_F(Thumbnails, TheDuplicateFindersHashTakesAValidCachedThumbnailWithoutDecoding) {
    MapDrives();
    const std::string line = Jpeg("p.jpg", 640, 480, 4000);
    TDupFile file;
    file.Line = line;
    file.Host = disk / "p.jpg";
    const std::atomic<bool> stop{false};
    CountedDecodes decodes;
    auto hashes = [&] {
        // Each look on the context of its time, as a run made then would take it.
        const auto look = PictureHash(*TPreviewContext::Now(), TThumbnailCache(), file, false, stop);
        EXPECT_TRUE(look);
        if (look) EXPECT_EQ(look->Pixels, 640 * 480);
        return look ? look->Hashes : std::array<uint64_t, 8>{};
    };
    const std::array<uint64_t, 8> decoded = hashes();
    EXPECT_EQ(decodes.Previews().size(), 1u);
    ASSERT_FALSE(Make(line).Picture.isNull());
    // The thumbnail is the same 128-pixel picture the hash decodes: the same hash, no decode.
    EXPECT_EQ(hashes(), decoded);
    EXPECT_EQ(decodes.Previews().size(), 1u);
    // Stale once the file changed: decoded again.
    SetMTime(file.Host, 4001);
    EXPECT_EQ(hashes(), decoded);
    EXPECT_EQ(decodes.Previews().size(), 2u);
}

TEST_F(Thumbnails, TheDuplicatesWindowTakesIconsAndSizesFromTheCacheWhereItHoldsThem) {
    Start();
    const std::vector<std::string> names = {"A.JPG", "B.JPG", "C.JPG", "D.JPG"};
    Jpeg(names[0], 640, 480);
    for (size_t k = 1; k < names.size(); ++k) fs::copy_file(disk / names[0], disk / names[k]);
    // A and B made here (with the picture's size in their chunks), C by another program
    // that leaves the size out, D not at all.
    Make("C:\A.JPG");
    Make("C:\B.JPG");
    struct stat st {};
    ASSERT_EQ(::stat((disk / "C.JPG").c_str(), &st), 0);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(ti::Pattern(128, 96).save(&buffer, "PNG"));
    }
    TThumbnailCache().Write(TThumbnailSource::Of(disk / "C.JPG", st), TThumbnailFlavour::Normal, png.toStdString());
    for (const std::string& n : names) List().Add("C:\\" + n);

    CountedDecodes decodes;
    Action("FindDuplicates1")->trigger();
    auto* dlg = MainFrm->findChild<TDupDialog*>("DupDialog");
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
    // One group: its heading row, then its four files' rows.
    const QAbstractItemModel* groups = PartOf<QTreeView>(dlg, "Groups")->model();
    ASSERT_EQ(groups->rowCount(), 5);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int k = 1; k < groups->rowCount(); ++k) {
                const QModelIndex file = groups->index(k, 0);
                if (file.data(Qt::DecorationRole).value<QIcon>().isNull() ||
                    file.siblingAtColumn(3).data().toString() != "640 x 480")
                    return false;
            }
            return true;
        },
        20000));
    EXPECT_EQ(decodes.Previews(), std::multiset<std::string>{disk / "D.JPG"});
}

// A making thread held at its first job, so that the requests behind it wait.
class HeldJobs {
public:
    HeldJobs() {
        testhooks::SetThumbnailJobHook([this](const std::string& line) {
            std::unique_lock<std::mutex> lock(mu_);
            started_.push_back(line);
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        });
    }
    ~HeldJobs() {
        Release();
        testhooks::SetThumbnailJobHook(nullptr);
    }
    bool WaitStarted(size_t n) {
        std::unique_lock<std::mutex> lock(mu_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mu_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Started() {
        std::lock_guard<std::mutex> lock(mu_);
        return started_;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    bool released_ = false;
};

TEST_F(Thumbnails, RequestsForCellsThatLeftTheScreenAreDropped) {
    MapDrives();
    std::vector<std::string> lines;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) lines.push_back(Jpeg(name, 64, 64));
    std::vector<std::string> made;
    {
        HeldJobs held;
        TThumbnailer maker(nullptr, 1);
        // Received on this thread (a functor without a receiver would run on the making thread).
        QObject::connect(&maker, &TThumbnailer::Made, &maker, [&](const TThumbnailResult& r) { made.push_back(r.Line); });
        maker.Want({lines[0], lines[1], lines[2]}, TThumbnailFlavour::Normal, false);
        ASSERT_TRUE(held.WaitStarted(1));
        // Added behind, then the screen moved on to d and e: b, c and the second a are dropped.
        maker.Want({lines[0], lines[3]}, TThumbnailFlavour::Normal, false);
        EXPECT_EQ(maker.Outstanding(), 4);
        maker.Want({lines[3], lines[4]}, TThumbnailFlavour::Normal, true);
        EXPECT_EQ(maker.Outstanding(), 3);
        held.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 3 && maker.Outstanding() == 0; }, 10000));
        EXPECT_EQ(held.Started(), (std::vector<std::string>{lines[0], lines[3], lines[4]}));
    }
    EXPECT_EQ(made, (std::vector<std::string>{lines[0], lines[3], lines[4]}));
}

TEST_F(Thumbnails, ALineAskedForAgainWhileItsCancelledJobRunsIsMadeAgain) {
    // The list was filled anew (a new search of the same files) while a line's thumbnail was
    // being made: that job's result is for the old list, and the line's new request is made.
    MapDrives();
    const std::string line = Jpeg("a.jpg", 64, 64);
    std::vector<std::string> made;
    HeldJobs held;
    TThumbnailer maker(nullptr, 1);
    QObject::connect(&maker, &TThumbnailer::Made, &maker, [&](const TThumbnailResult& r) { made.push_back(r.Line); });
    maker.Want({line}, TThumbnailFlavour::Normal, false);
    ASSERT_TRUE(held.WaitStarted(1));
    maker.CancelAll();
    maker.Want({line}, TThumbnailFlavour::Normal, false);
    EXPECT_EQ(maker.Outstanding(), 2);
    held.Release();
    // The result is delivered as a queued call after its job has left the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !made.empty() && maker.Outstanding() == 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(made, std::vector<std::string>{line});
    EXPECT_EQ(held.Started().size(), 2u);
}

// The main window with a list of pictures and the grid.
class ThumbnailGridTest : public Thumbnails {
protected:
    void SetUp() override {
        Thumbnails::SetUp();
        Start();
        for (int i = 0; i < 6; ++i) lines.push_back(Jpeg("P" + std::to_string(i) + ".JPG", 160 + i * 40, 120));
        for (const std::string& l : lines) List().Add(l);
        List().Add(summary);
        MainFrm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainFrm));
    }
    TThumbnailGrid* Grid() { return MainFrm->findChild<TThumbnailGrid*>("ThumbnailGrid"); }
    void CtrlT() { QTest::keyClick(MainFrm, Qt::Key_T, Qt::ControlModifier); }
    bool WaitFilled() {
        return QTest::qWaitFor([&] { return Grid()->Filled() && Grid()->Maker().Outstanding() == 0; }, 20000);
    }

    std::vector<std::string> lines;
    const std::string summary = "6 Possible Image Files Found on C:\\ [MYDISK] Drive.";
};

TEST_F(ThumbnailGridTest, CtrlTShowsTheSameLinesAsThumbnailsAndBackKeepingTheCurrentLine) {
    QAction* show = Action("ShowThumbnails1");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), "Show &Thumbnails");
    EXPECT_TRUE(show->isCheckable());
    const QList<QAction*> menu = Part<QMenu>("Functions1")->actions();
    EXPECT_EQ(menu.indexOf(show), menu.indexOf(Action("PreviewImage1")) + 1);

    List().SetItemIndex(2);
    CtrlT();
    ASSERT_NE(Grid(), nullptr);
    EXPECT_TRUE(show->isChecked());
    EXPECT_TRUE(Grid()->isVisible());
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(Grid()->currentIndex().row(), 2);
    EXPECT_EQ(Grid()->model()->rowCount(), 7);
    ASSERT_TRUE(WaitFilled());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(Grid()->Thumbnail(lines[i]).width(), 128) << lines[i];
    // The summary line names no file: nothing is asked for it.
    EXPECT_TRUE(Grid()->Thumbnail(summary).isNull());
    EXPECT_EQ(Files(root + "/normal"), 6);

    // Moving in the grid moves the list's current line; Ctrl+T again shows it in the list.
    QTest::keyClick(Grid(), Qt::Key_Right);
    EXPECT_EQ(List().ItemIndex(), 3);
    CtrlT();
    EXPECT_FALSE(show->isChecked());
    EXPECT_TRUE(List().isVisible());
    EXPECT_FALSE(Grid()->isVisible());
    EXPECT_EQ(List().ItemIndex(), 3);
    EXPECT_TRUE(List().viewport()->rect().intersects(List().visualRect(List().model()->index(3, 0))));
}

TEST_F(ThumbnailGridTest, CellsSayWhatTheyShowAndTheSummaryLineIsNone) {
    // A white picture, a damaged one and a phone photo's long name among the lines.
    QImage white(200, 150, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(QString::fromStdString(disk / "WHITE.PNG"), "PNG"));
    WriteFile(disk / "BROKEN.JPG", std::string(4000, 'x'));
    const std::string phone = "PXL_20240512_183045123.MP.JPG";
    ASSERT_TRUE(ti::Save(disk / phone, ti::Pattern(160, 120), "JPEG"));
    for (const char* name : {"WHITE.PNG", "BROKEN.JPG"}) List().Add(std::string("C:\\") + name);
    List().Add("C:\\" + phone);
    CtrlT();
    ASSERT_TRUE(WaitFilled());
    // The summary line has no cell; every file has.
    const QAbstractItemModel* m = Grid()->model();
    int hidden = 0;
    for (int row = 0; row < m->rowCount(); ++row) {
        const std::string line = m->index(row, 0).data().toString().toStdString();
        EXPECT_EQ(Grid()->isRowHidden(row), line == summary) << line;
        hidden += Grid()->isRowHidden(row);
    }
    EXPECT_EQ(hidden, 1);
    // Why a cell has no picture is its tooltip (the decode's sentence, or the failure record's
    // once one was written); a picture's is its name.
    const QString broken = Grid()->CellToolTip("C:\\BROKEN.JPG");
    EXPECT_EQ(broken, Grid()->Sentence("C:\\BROKEN.JPG"));
    EXPECT_TRUE(broken == "No preview for this file: its content is in no image format that can be shown" ||
                broken == "No preview for this file: the image data cannot be decoded")
        << broken.toStdString();
    EXPECT_EQ(Grid()->CellToolTip(summary).toStdString(), "Nothing to preview: this is the summary line of the search, not a file.");
    EXPECT_EQ(Grid()->CellToolTip("C:\\WHITE.PNG").toStdString(), "WHITE.PNG");
    // A long name goes on two lines whose second keeps the name's end.
    const QFontMetrics fm = Grid()->fontMetrics();
    const int width = Grid()->gridSize().width() - 4;
    const QStringList shown = TThumbnailGrid::CellName(fm, QString::fromStdString(phone), width);
    ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
    EXPECT_TRUE(QString::fromStdString(phone).startsWith(shown[0]));
    EXPECT_TRUE(shown[1].endsWith("5123.MP.JPG") || QString::fromStdString(phone).endsWith(shown[1])) << shown[1].toStdString();
    EXPECT_EQ(TThumbnailGrid::CellName(fm, "A.JPG", width), QStringList{"A.JPG"});
    // The white picture's cell shows a frame around it on the white cell.
    int row = 0;
    while (m->index(row, 0).data().toString() != "C:\\WHITE.PNG") ++row;
    Grid()->scrollTo(m->index(row, 0));
    QTest::qWait(50);
    const QRect cell = Grid()->visualRect(m->index(row, 0));
    const QImage painted = Grid()->viewport()->grab().toImage();
    const int px = Grid()->ThumbnailPixels(), top = cell.y() + 6 + (px - 96) / 2 - 1;
    const QRgb frame = painted.pixel(cell.center().x(), top);
    EXPECT_NE(frame, qRgb(255, 255, 255)) << "no frame above the white picture";
    EXPECT_EQ(painted.pixel(cell.center().x(), top + 10), qRgb(255, 255, 255));
}

TEST_F(ThumbnailGridTest, TheGridShowsAndSetsTheListsSelection) {
    List().SetSelected(1, true);
    List().SetSelected(4, true);
    CtrlT();
    ASSERT_NE(Grid(), nullptr);
    QItemSelectionModel* sel = Grid()->selectionModel();
    EXPECT_EQ(sel, List().selectionModel());
    EXPECT_TRUE(sel->isRowSelected(1, QModelIndex()));
    EXPECT_TRUE(sel->isRowSelected(4, QModelIndex()));
    EXPECT_EQ(List().SelCount(), 2);
    // A click and a Ctrl+click in the grid choose the list's lines (row 0, the summary line,
    // has no cell).
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualRect(Grid()->model()->index(2, 0)).center());
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      Grid()->visualRect(Grid()->model()->index(5, 0)).center());
    EXPECT_EQ(List().SelCount(), 2);
    EXPECT_TRUE(List().Selected(2));
    EXPECT_TRUE(List().Selected(5));
    EXPECT_EQ(List().ItemIndex(), 5);
}

TEST_F(ThumbnailGridTest, TheListsFileCommandsActOnTheGridsSelection) {
    testsupport::TTempDir data;
    testsupport::TScopedEnv dataHome("XDG_DATA_HOME", data.Path().c_str());
    CtrlT();
    ASSERT_NE(Grid(), nullptr);
    // Rows 1 and 3 of the list (after the summary line) chosen in the grid.
    const QPoint one = Grid()->visualRect(Grid()->model()->index(1, 0)).center();
    const QPoint three = Grid()->visualRect(Grid()->model()->index(3, 0)).center();
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, one);
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, three);
    ASSERT_TRUE(Grid()->hasFocus());
    const std::string first = disk / "P0.JPG", third = disk / "P2.JPG";

    // Ctrl+C in the grid: its two files.
    QTest::keyClick(Grid(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->data("text/plain").toStdString(), first + "\n" + third);
    EXPECT_TRUE(Grid()->dragEnabled());

    // Delete in the grid: both into the Trash, their cells gone from the grid and the list.
    testsupport::TMessageScript script;
    QTest::keyClick(Grid(), Qt::Key_Delete);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Move 2 files to the Trash?"});
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(data / "Trash/files/P2.JPG"));
    EXPECT_EQ(Grid()->model()->rowCount(), 5);
    EXPECT_EQ(List().Count(), 5);

    // The context menu of a right click in the grid (last: the window is no longer active
    // once the menu has gone).
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, one);
    std::vector<std::string> menu;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : m->actions()) menu.push_back(a->isSeparator() ? "-" : a->text().toStdString());
            look.stop();
            m->close();
        }
    });
    look.start();
    QContextMenuEvent right(QContextMenuEvent::Mouse, three, Grid()->viewport()->mapToGlobal(three));
    QApplication::sendEvent(Grid()->viewport(), &right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.empty(); }, 10000));
    EXPECT_EQ(menu, (std::vector<std::string>{"&Open", "Show in &Folder", "&View Image File", "-", "&Copy",
                                              "Copy DOS &Path", "-", "Move to &Trash", "E&rase Image File"}));
}

TEST_F(ThumbnailGridTest, LinesAddedWhileTheGridIsShownGetTheirThumbnails) {
    CtrlT();
    ASSERT_TRUE(WaitFilled());
    // The thumbnail made for the added line is the event waited for, whatever the grid does
    // with it after; and the grid is filled again only once a paint has seen the new cell.
    std::optional<TThumbnailResult> made;
    const std::string added = Jpeg("P0A.JPG", 500, 100);
    QObject::connect(&Grid()->Maker(), &TThumbnailer::Made, Grid(), [&](const TThumbnailResult& r) {
        if (r.Line == added) made = r;
    });
    // Sorted in among the others, as a search's lines arrive.
    List().Add(added);
    EXPECT_EQ(Grid()->model()->rowCount(), 8);
    EXPECT_FALSE(Grid()->Filled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.has_value(); }, 60000));
    EXPECT_EQ(made->Picture.size(), QSize(128, 26)) << made->Sentence.toStdString();
    ASSERT_TRUE(WaitFilled());
    EXPECT_EQ(Grid()->Thumbnail(added).size(), QSize(128, 26));
    for (const std::string& l : lines) EXPECT_FALSE(Grid()->Thumbnail(l).isNull()) << l;
}

TEST_F(ThumbnailGridTest, LargerThumbnailsComeFromTheLargeFolder) {
    CtrlT();
    Grid()->SetThumbnailPixels(256);
    ASSERT_TRUE(WaitFilled());
    // The first picture (after the summary line) is on screen, at its own 160 pixels, more
    // than a normal thumbnail holds.
    EXPECT_EQ(Grid()->Thumbnail(lines[0]).width(), 160);
    EXPECT_GE(Files(root + "/large"), 1);
}

}  // namespace
