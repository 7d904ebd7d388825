// The duplicate finder from the main window, offscreen: the groups of a searched drive,
// similar pictures (a resized and a recompressed copy join their original, another picture
// of the same size does not), the keep rules, Move to Trash into a real trash folder, and
// the report through a scripted file dialog, the thumbnails decoded after the run and the
// program's end while one is decoded.
// CTest label: threads
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "FinderWindows.h"
#include "ImageFiles.h"
#include "finder/core/PreviewSource.h"
#include "finder/ui/PictureHash.h"
#include "finder/ui/TestHooks.h"
#include "finder/ui/Drvcombo.h"
#include "finder/ui/Uduplicates.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/FileDialogs.h"

using namespace finderwindows;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The groups' view is a flat list: a heading row for each group, its files' rows after it.
constexpr int kHeadingRole = Qt::UserRole + 2, kGroupRole = Qt::UserRole + 3;

// The file rows of the groups' view, by their lines.
std::map<std::string, QModelIndex> FileRows(QTreeView* tree) {
    std::map<std::string, QModelIndex> out;
    const QAbstractItemModel* m = tree->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex row = m->index(r, 0);
        if (!row.data(kHeadingRole).toBool()) out[row.data(Qt::UserRole).toString().toStdString()] = row;
    }
    return out;
}

int GroupCount(QTreeView* tree) {
    int n = 0;
    for (int r = 0; r < tree->model()->rowCount(); ++r) n += tree->model()->index(r, 0).data(kHeadingRole).toBool();
    return n;
}

std::vector<std::vector<std::string>> ShownGroups(QTreeView* tree) {
    std::map<qulonglong, std::vector<std::string>> byGroup;
    for (const auto& [line, row] : FileRows(tree)) byGroup[row.data(kGroupRole).toULongLong()].push_back(line);
    std::vector<std::vector<std::string>> out;
    for (auto& [g, files] : byGroup) {
        std::sort(files.begin(), files.end());
        out.push_back(files);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Takes the place of the desktop for file URLs: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<std::string> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

void Check(QTreeView* tree, const std::vector<std::string>& lines) {
    for (const auto& [line, row] : FileRows(tree)) {
        const bool on = std::find(lines.begin(), lines.end(), line) != lines.end();
        tree->model()->setData(row, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
}

class DuplicatesWindow : public TFinderWindows {
protected:
    void SetUp() override {
        trashHome = std::make_unique<testsupport::TTempDir>();
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(trashHome->Path()));
        const QImage a = testimages::Pattern(640, 480);
        ASSERT_TRUE(a.save(QString::fromStdString(disk / "ORIG.JPG"), "JPEG", 92));
        testsupport::MakeDirs(disk / "MAIL");
        ASSERT_TRUE(a.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .save(QString::fromStdString(disk / "MAIL/SMALL.JPG"), "JPEG", 75));
        ASSERT_TRUE(a.save(QString::fromStdString(disk / "RECOMP.JPG"), "JPEG", 35));
        ASSERT_TRUE(testimages::Circles(640, 480).save(QString::fromStdString(disk / "OTHER.JPG"), "JPEG", 92));
        testsupport::MakeDirs(disk / "CARD");
        testsupport::MakeDirs(disk / "PHONE");
        std::filesystem::copy_file(disk / "ORIG.JPG", disk / "CARD/IMG1.JPG");
        std::filesystem::copy_file(disk / "ORIG.JPG", disk / "PHONE/IMG1.JPG");
        // Two byte-identical GIF-named files that are not pictures at all.
        WriteFile(disk / "A.GIF", std::string(5000, 'x'));
        WriteFile(disk / "B.GIF", std::string(5000, 'x'));
        WriteFile(disk / "C.GIF", std::string(5000, 'y'));
        Start();
        finderwindows::Search();
        ASSERT_EQ(List().Count(), 10);  // nine files and the summary line
    }
    void TearDown() override {
        TFinderWindows::TearDown();
        qputenv("XDG_DATA_HOME", savedData);
        platform::SetFileDialogHandler(nullptr);
    }
    Morvenic::TDupDialog* OpenAndFind(bool similar) {
        Action("FindDuplicates1")->trigger();
        auto* dlg = Morvenic::MainFrm->findChild<Morvenic::TDupDialog*>("DupDialog");
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
        if (similar) {
            PartOf<QComboBox>(dlg, "SimilarityBox")->setCurrentIndex(int(Morvenic::TSimilarLevel::VeryClose));
            PartOf<QPushButton>(dlg, "FindBtn")->click();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
        }
        return dlg;
    }
    std::unique_ptr<testsupport::TTempDir> trashHome;
    QByteArray savedData;
};

}  // namespace

// A picture of one colour has no perceptual hash (its bits would be noise): two different ones
// of a size are never alike; a picture with shapes has one.
TEST(PictureHash, APictureOfOneColourHasNone) {
    for (int level : {0, 25, 200, 255}) {
        QImage flat(320, 240, QImage::Format_RGB32);
        flat.fill(qRgb(level, level, level));
        EXPECT_FALSE(Morvenic::PictureHashOf(flat).has_value()) << level;
    }
    QImage almost(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) almost.setPixel(x, y, qRgb(128 + (x + y) % 2, 128, 128));  // a spread of one level
    EXPECT_FALSE(Morvenic::PictureHashOf(almost).has_value());
    EXPECT_TRUE(Morvenic::PictureHashOf(testimages::Pattern(320, 240)).has_value());
}

TEST_F(DuplicatesWindow, IdenticalFilesAreGroupedFromTheList) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ShownGroups(PartOf<QTreeView>(dlg, "Groups")),
              (std::vector<std::vector<std::string>>{{"C:\\A.GIF", "C:\\B.GIF"},
                                                     {"C:\\CARD\\IMG1.JPG", "C:\\ORIG.JPG", "C:\\PHONE\\IMG1.JPG"}}));
    // The largest waste first: the three copies of the photo.
    EXPECT_EQ(dlg->Outcome().Files[dlg->Outcome().Groups[0].Files[0]].Line, "C:\\CARD\\IMG1.JPG");
}

TEST_F(DuplicatesWindow, SimilarPicturesJoinTheirOriginalButAnotherPictureOfTheSameSizeDoesNot) {
    auto* dlg = OpenAndFind(true);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ShownGroups(PartOf<QTreeView>(dlg, "Groups")),
              (std::vector<std::vector<std::string>>{
                  {"C:\\A.GIF", "C:\\B.GIF"},
                  {"C:\\CARD\\IMG1.JPG", "C:\\MAIL\\SMALL.JPG", "C:\\ORIG.JPG", "C:\\PHONE\\IMG1.JPG", "C:\\RECOMP.JPG"}}));
    // The margins of the threshold on these files.
    const auto& files = dlg->Outcome().Files;
    auto hashOf = [&](const char* line) {
        for (const auto& f : files)
            if (f.Line == line) return *f.PictureHash;
        ADD_FAILURE() << line;
        return uint64_t{0};
    };
    EXPECT_LE(Morvenic::HammingDistance(hashOf("C:\\ORIG.JPG"), hashOf("C:\\MAIL\\SMALL.JPG")), 3);
    EXPECT_LE(Morvenic::HammingDistance(hashOf("C:\\ORIG.JPG"), hashOf("C:\\RECOMP.JPG")), 3);
    EXPECT_GE(Morvenic::HammingDistance(hashOf("C:\\ORIG.JPG"), hashOf("C:\\OTHER.JPG")), 16);
}

// The drives re-read while a similar-pictures run hashes (C: now a folder where the same names
// hold other pictures) change nothing for it: its pictures decode on the table it was made
// with, as its files were taken on it.
TEST_F(DuplicatesWindow, ASimilarPicturesRunBuildsItsGroupsFromItsOwnDriveTable) {
    testsupport::TTempDir elsewhere;
    testsupport::MakeDirs(elsewhere / "MAIL");
    const QImage a = testimages::Pattern(640, 480);
    auto save = [&](const QImage& image, const std::string& name, int quality) {
        ASSERT_TRUE(image.save(QString::fromStdString(elsewhere / name), "JPEG", quality));
    };
    save(testimages::Circles(640, 480), "ORIG.JPG", 92);
    save(a.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "MAIL/SMALL.JPG", 75);
    save(a, "RECOMP.JPG", 35);
    save(a, "OTHER.JPG", 92);
    const std::vector<std::string> lines = {"C:\\ORIG.JPG", "C:\\MAIL\\SMALL.JPG", "C:\\RECOMP.JPG", "C:\\OTHER.JPG"};
    // Made as the window makes its run: one context for the files and the pictures.
    const std::shared_ptr<const Morvenic::TPreviewContext> context = Morvenic::TPreviewContext::Now();
    Morvenic::TDupOptions options;
    options.Threads = 1;
    options.Drives = context->Drives;
    options.PictureHash = Morvenic::PictureHashOn(context);
    const platform::TDriveTable saved = *context->Drives;
    std::ostringstream err;
    options.PassStarted = [&](Morvenic::TDupPass pass) {
        if (pass == Morvenic::TDupPass::Pictures)
            platform::testhooks::SetDriveTable(platform::TDriveTable::FromDosDrives("C=" + elsewhere.Path(), err));
    };
    const Morvenic::TDupOutcome outcome = Morvenic::FindDuplicates(lines, options);
    platform::testhooks::SetDriveTable(saved);
    std::vector<std::vector<std::string>> groups;
    for (const Morvenic::TDupGroup& g : outcome.Groups) {
        groups.emplace_back();
        for (size_t i : g.Files) groups.back().push_back(outcome.Files[i].Line);
    }
    EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"C:\\ORIG.JPG", "C:\\MAIL\\SMALL.JPG", "C:\\RECOMP.JPG"}}));
}

// The similar pass held in a picture's read that does not answer: closing the program takes
// no longer than the jobs' bound, and the pass is let go.
TEST_F(DuplicatesWindow, ClosingTheProgramWhileAPassIsHeldTakesNoLongerThanTheBound) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    struct Gate {
        std::atomic<bool> entered{false}, release{false}, left{false};
    };
    auto gate = std::make_shared<Gate>();
    Morvenic::testhooks::SetPreviewDecodeHook([gate](const std::string& host) {
        if (!host.ends_with("OTHER.JPG")) return;
        gate->entered = true;
        while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate->left = true;
    });
    struct Unhook {
        ~Unhook() { Morvenic::testhooks::SetPreviewDecodeHook(nullptr); }
    } unhook;
    PartOf<QComboBox>(dlg, "SimilarityBox")->setCurrentIndex(int(Morvenic::TSimilarLevel::VeryClose));
    PartOf<QPushButton>(dlg, "FindBtn")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.load(); }, 20000));
    const auto t0 = std::chrono::steady_clock::now();
    Morvenic::DestroyForms();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, platform::BackgroundJobsEndWaitMs + 1000);
    gate->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->left.load(); }, 20000));
}

TEST_F(DuplicatesWindow, EachPictureOfAGroupShowsItsPixelSizeAndThumbnailOnceDecoded) {
    auto* dlg = OpenAndFind(true);
    ASSERT_NE(dlg, nullptr);
    QTreeView* tree = PartOf<QTreeView>(dlg, "Groups");
    const std::map<std::string, QString> sizes = {
        {"C:\\CARD\\IMG1.JPG", "640 x 480"}, {"C:\\MAIL\\SMALL.JPG", "320 x 240"},
        {"C:\\ORIG.JPG", "640 x 480"},       {"C:\\PHONE\\IMG1.JPG", "640 x 480"},
        {"C:\\RECOMP.JPG", "640 x 480"}};
    auto shown = [&] {
        std::map<std::string, QString> out;
        for (const auto& [line, row] : FileRows(tree)) {
            const QString pixels = row.siblingAtColumn(3).data().toString();
            if (!pixels.isEmpty() && !row.data(Qt::DecorationRole).value<QIcon>().isNull()) out[line] = pixels;
        }
        return out;
    };
    // Decoded off the window's thread after the run, shown as they come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().size() == sizes.size(); }, 20000));
    EXPECT_EQ(shown(), sizes);
}

TEST_F(DuplicatesWindow, ClosingTheProgramWaitsForTheThumbnailBeingDecodedAndStartsNoOther) {
    // The first thumbnail's decode takes a while; the program ends meanwhile.
    std::mutex mu;
    int decodes = 0;
    bool firstReturned = false;
    Morvenic::testhooks::SetPreviewDecodeHook([&](const std::string&) {
        std::unique_lock<std::mutex> lock(mu);
        if (++decodes > 1) return;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.lock();
        firstReturned = true;
    });
    Action("FindDuplicates1")->trigger();
    // The run ends on the window's thread, then the thumbnails start.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mu);
            return decodes > 0;
        },
        20000));
    Morvenic::DestroyForms();
    {
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_TRUE(firstReturned);  // the window waited for it
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(decodes, 1);
    Morvenic::testhooks::SetPreviewDecodeHook(nullptr);
}

TEST_F(DuplicatesWindow, AllButTheOldestGoToTheTrashAndNothingIsDeleted) {
    // The card's copy is the oldest.
    ASSERT_TRUE(testsupport::SetMTime(disk / "CARD/IMG1.JPG", 1000000000));
    const std::string summary = List().Line(0);
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    dlg->SelectAllButOne(Morvenic::TDupDialog::Keep::Oldest);
    auto checked = dlg->CheckedLines();
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<std::string>{"C:\\B.GIF", "C:\\ORIG.JPG", "C:\\PHONE\\IMG1.JPG"}));

    testsupport::TMessageScript script;
    script.Answer(platform::mbYes);
    QSignalSpy trashed(dlg, &Morvenic::TDupDialog::FilesTrashed);
    dlg->MoveToTrashClick();
    ASSERT_EQ(script.Texts(), std::vector<std::string>{"Move 3 files to the Trash?"});
    EXPECT_EQ(script.Requests()[0].DefaultButton, platform::mbYes);
    ASSERT_EQ(trashed.count(), 1);
    for (const char* gone : {"B.GIF", "ORIG.JPG", "PHONE/IMG1.JPG"}) EXPECT_FALSE(std::filesystem::exists(disk / gone)) << gone;
    EXPECT_TRUE(std::filesystem::exists(disk / "CARD/IMG1.JPG"));
    EXPECT_TRUE(std::filesystem::exists(disk / "A.GIF"));
    // In the home trash, with their info files, never deleted.
    const std::string trash = trashHome->Path() + "/Trash";
    int inTrash = 0;
    for (const auto& e : std::filesystem::directory_iterator(trash + "/files")) {
        (void)e;
        ++inTrash;
    }
    EXPECT_EQ(inTrash, 3);
    EXPECT_TRUE(std::filesystem::exists(trash + "/info/ORIG.JPG.trashinfo"));
    // The groups left hold no file that was trashed: none is left with two files.
    EXPECT_EQ(GroupCount(PartOf<QTreeView>(dlg, "Groups")), 0);
    // Nor does the main list; its summary line stays as the search wrote it.
    std::vector<std::string> listed;
    for (int i = 0; i < List().Count(); ++i) listed.push_back(List().Line(i));
    EXPECT_EQ(listed, (std::vector<std::string>{summary, "C:\\A.GIF", "C:\\C.GIF", "C:\\CARD\\IMG1.JPG",
                                                "C:\\MAIL\\SMALL.JPG", "C:\\OTHER.JPG", "C:\\RECOMP.JPG"}));
}

// A copy on a tmpfs goes to the Trash at the top of that mount, which file managers do not
// show: the question says where it goes and that, and its default answer is No. (C: itself is
// the tmpfs here: the walk enters no other mount.)
TEST_F(DuplicatesWindow, TheQuestionSaysWhereACopyGoesWhenItIsNotTheHomeTrash) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string ram = disk.Path();
    ASSERT_TRUE(testsupport::MountTmpfs(ram, 1 << 20));
    struct Unmounted {
        std::string at;
        ~Unmounted() { testsupport::Unmount(at); }
    } unmount{ram};
    WriteFile(ram + "/R.GIF", std::string(3000, 'r'));
    std::filesystem::copy_file(ram + "/R.GIF", ram + "/COPY.GIF");
    ASSERT_TRUE(testsupport::SetMTime(ram + "/R.GIF", 1000000000));
    finderwindows::Search();
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    dlg->SelectAllButOne(Morvenic::TDupDialog::Keep::Oldest);
    ASSERT_EQ(dlg->CheckedLines(), std::vector<std::string>{"C:\\COPY.GIF"});

    testsupport::TMessageScript script;
    script.Answer(platform::mbNo);
    dlg->MoveToTrashClick();
    const std::string uid = std::to_string(::getuid());
    ASSERT_EQ(script.Texts(), std::vector<std::string>{"Move C:\\COPY.GIF to the Trash?\r\nIt goes to the Trash of " +
                                                       ram + " (" + ram + "/.Trash-" + uid +
                                                       ").\r\nFile managers do not show that Trash: its files can "
                                                       "only be found in that folder."});
    EXPECT_EQ(script.Requests()[0].DefaultButton, platform::mbNo);
    EXPECT_TRUE(std::filesystem::exists(ram + "/COPY.GIF"));
    dlg->close();
}

// The group was found on stick A as G:; stick B now stands under G: with files of the same
// names. Open, Show in Folder and Move to Trash refuse with the list's sentence and touch
// nothing on B.
TEST_F(DuplicatesWindow, AGroupWhoseDriveIsNowAnotherDiskIsNeitherOpenedNorTrashed) {
    testsupport::TTempDir images;
    const std::string stick = images / "stick";
    testsupport::TSwappedDisks disks(stick, images.Path());
    if (!disks.Why().empty()) GTEST_SKIP() << disks.Why();
    for (const char* name : {"/DCIM/A.JPG", "/DCIM/B.JPG"}) WriteFile(stick + name, "stick A");
    ASSERT_TRUE(disks.Swap());
    for (const char* name : {"/DCIM/A.JPG", "/DCIM/B.JPG"}) WriteFile(stick + name, "stick B");
    ASSERT_TRUE(disks.Back());
    MapDrives({testsupport::Drive('C', disk.Path(), "MYDISK"),
               testsupport::Drive('G', stick, "", platform::TDriveKind::Removable)});
    auto* combo = Part<Morvenic::TDrvComboBox>("DrvComboBox");
    combo->showPopup();  // the drop-down reads the drives again
    combo->hidePopup();
    ASSERT_TRUE(combo->SetSelectedDrive('g'));
    finderwindows::Search();
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    dlg->SelectAllButOne(Morvenic::TDupDialog::Keep::Oldest);
    ASSERT_EQ(dlg->CheckedLines().size(), 1u);
    ASSERT_TRUE(disks.Swap());

    UrlRecorder urls;
    testsupport::TMessageScript script;
    script.Answer(platform::mbYes);
    const std::string refusal = "G: is now another disk: the list's lines of G: were found on the disk it stood for then.";
    dlg->MoveToTrashClick();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
    script.Clear();
    dlg->OpenClick();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
    script.Clear();
    dlg->ShowInFolderClick();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
    EXPECT_TRUE(urls.opened.empty());
    for (const char* name : {"/DCIM/A.JPG", "/DCIM/B.JPG"}) EXPECT_EQ(ReadFile(stick + name), "stick B") << name;
    dlg->close();
}

TEST_F(DuplicatesWindow, AGroupIsNeverTrashedWhole) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    QTreeView* tree = PartOf<QTreeView>(dlg, "Groups");
    for (const auto& [line, row] : FileRows(tree)) tree->model()->setData(row, Qt::Checked, Qt::CheckStateRole);
    testsupport::TMessageScript script;
    dlg->MoveToTrashClick();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Every file of a group is checked: keep one of them."});
    EXPECT_TRUE(std::filesystem::exists(disk / "A.GIF"));
    EXPECT_TRUE(std::filesystem::exists(disk / "B.GIF"));
}

// Between the run and Move to Trash: the copy that stays is erased, or the file checked is
// changed in place. Neither goes: one would leave no copy, the other is no copy now.
TEST_F(DuplicatesWindow, NothingGoesWhenTheKeptCopyOrTheCheckedFileChangedMeanwhile) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    QTreeView* tree = PartOf<QTreeView>(dlg, "Groups");
    Check(tree, {"C:\\B.GIF", "C:\\PHONE\\IMG1.JPG"});
    std::filesystem::remove(disk / "A.GIF");
    std::string bytes = ReadFile(disk / "PHONE/IMG1.JPG");
    bytes[bytes.size() / 2] ^= 0x5A;
    WriteFile(disk / "PHONE/IMG1.JPG", bytes);
    ASSERT_TRUE(testsupport::SetMTime(disk / "PHONE/IMG1.JPG", 2000000000));
    testsupport::TMessageScript script;
    script.Answer(platform::mbYes);
    dlg->MoveToTrashClick();
    ASSERT_EQ(script.Texts().size(), 2u);
    EXPECT_EQ(script.Texts()[1],
              "These files could not be moved to the Trash and are kept: C:\\PHONE\\IMG1.JPG (it changed since the "
              "run), C:\\B.GIF (the copy kept, C:\\A.GIF, is gone).");
    EXPECT_TRUE(std::filesystem::exists(disk / "B.GIF"));
    EXPECT_EQ(ReadFile(disk / "PHONE/IMG1.JPG"), bytes);
    EXPECT_FALSE(std::filesystem::exists(trashHome->Path() + "/Trash/files"));
}

// While "Move C:\\PHONE\\IMG1.JPG to the Trash?" is up, PHONE becomes a link to a folder outside
// the drive, where another name of the same file stands (so that it is still the file compared).
// Yes trashes neither name: the entry asked about is not where the path leads now.
TEST_F(DuplicatesWindow, MoveToTrashReachesOnlyTheEntryTheQuestionNamed) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    Check(PartOf<QTreeView>(dlg, "Groups"), {"C:\\PHONE\\IMG1.JPG"});
    testsupport::TTempDir outside;
    testsupport::TMessageScript script;
    script.Answer(platform::mbYes, [&] {
        ASSERT_EQ(::link((disk / "PHONE/IMG1.JPG").c_str(), (outside / "IMG1.JPG").c_str()), 0);
        std::filesystem::rename(disk / "PHONE", disk / "PHONE.old");
        std::filesystem::create_directory_symlink(outside.Path(), disk / "PHONE");
    });
    dlg->MoveToTrashClick();
    EXPECT_EQ(script.Texts(), (std::vector<std::string>{
                                  "Move C:\\PHONE\\IMG1.JPG to the Trash?",
                                  "This file could not be moved to the Trash and is kept: C:\\PHONE\\IMG1.JPG (it "
                                  "changed since the run)."}));
    EXPECT_TRUE(std::filesystem::exists(outside / "IMG1.JPG"));
    EXPECT_TRUE(std::filesystem::exists(disk / "PHONE.old/IMG1.JPG"));
    EXPECT_FALSE(std::filesystem::exists(trashHome->Path() + "/Trash/files/IMG1.JPG"));
}

// The file kept is the one in the chosen folder itself, not one in a folder below it.
TEST_F(DuplicatesWindow, TheCopyKeptInAFolderIsInThatFolderItself) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    dlg->SelectAllButOne(Morvenic::TDupDialog::Keep::InFolder, "C:\\");
    auto checked = dlg->CheckedLines();
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<std::string>{"C:\\B.GIF", "C:\\CARD\\IMG1.JPG", "C:\\PHONE\\IMG1.JPG"}));
}

TEST_F(DuplicatesWindow, TheReportIsSavedWhereTheDialogSays) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        EXPECT_EQ(d.DefaultExt, "TXT");
        d.FileName = "C:\\DUPES.TXT";
        return true;
    });
    dlg->SaveReportClick();
    const std::string report = ReadFile(disk / "DUPES.TXT");
    EXPECT_EQ(report.substr(0, report.find("\r\n")), "3 identical files of " +
                                                         Morvenic::FileSizeText(int64_t(std::filesystem::file_size(disk / "ORIG.JPG"))) +
                                                         " each");
    EXPECT_NE(report.find("\r\n\r\n2 identical files of 4.9 KB each\r\nC:\\A.GIF\r\nC:\\B.GIF\r\n"), std::string::npos);
}

TEST_F(DuplicatesWindow, StopEndsARunMidwayAndShowsNoGroup) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    // The similar pass holds at one picture until Stop has been clicked. OTHER.JPG is in no
    // identical group, so the thumbnails of the first run never decode it.
    struct Gate {
        std::atomic<bool> entered{false}, release{false};
    };
    auto gate = std::make_shared<Gate>();
    Morvenic::testhooks::SetPreviewDecodeHook([gate](const std::string& host) {
        if (host.size() < 9 || host.compare(host.size() - 9, 9, "OTHER.JPG") != 0) return;
        gate->entered = true;
        while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Unhook {
        ~Unhook() { Morvenic::testhooks::SetPreviewDecodeHook(nullptr); }
    } unhook;
    PartOf<QComboBox>(dlg, "SimilarityBox")->setCurrentIndex(int(Morvenic::TSimilarLevel::VeryClose));
    auto* find = PartOf<QPushButton>(dlg, "FindBtn");
    find->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.load(); }, 20000));
    EXPECT_TRUE(dlg->Running());
    EXPECT_EQ(find->text(), "&Stop");
    find->click();
    EXPECT_EQ(PartOf<QLabel>(dlg, "ProgressText")->text(), "Stopping...");
    gate->release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
    EXPECT_TRUE(dlg->Outcome().Stopped);
    EXPECT_EQ(PartOf<QLabel>(dlg, "ProgressText")->text(), "Stopped: no group is shown from a run that did not end.");
    EXPECT_EQ(GroupCount(PartOf<QTreeView>(dlg, "Groups")), 0);
    EXPECT_FALSE(PartOf<QPushButton>(dlg, "TrashBtn")->isEnabled());
    EXPECT_EQ(find->text(), "&Find");
    // Find again runs to its end.
    find->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
    EXPECT_FALSE(dlg->Outcome().Stopped);
    EXPECT_EQ(GroupCount(PartOf<QTreeView>(dlg, "Groups")), 2);
}

// Esc hides the window as Close does, and stops its run as Close does: a hidden window reads
// no more of the list's files.
TEST_F(DuplicatesWindow, EscStopsTheRunAsCloseDoes) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    auto gate = std::make_shared<std::atomic<int>>(0);  // 1: entered, 2: released
    Morvenic::testhooks::SetPreviewDecodeHook([gate](const std::string& host) {
        if (host.size() < 9 || host.compare(host.size() - 9, 9, "OTHER.JPG") != 0) return;
        *gate = 1;
        while (*gate != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Unhook {
        ~Unhook() { Morvenic::testhooks::SetPreviewDecodeHook(nullptr); }
    } unhook;
    PartOf<QComboBox>(dlg, "SimilarityBox")->setCurrentIndex(int(Morvenic::TSimilarLevel::VeryClose));
    PartOf<QPushButton>(dlg, "FindBtn")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *gate == 1; }, 20000));
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    *gate = 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
    EXPECT_TRUE(dlg->Outcome().Stopped);
}

TEST_F(DuplicatesWindow, PixelSizesLandOnTheirOwnFilesAndTheLargestPictureIsKept) {
    // The window's thread decodes the grouped files' thumbnails after the run; here it is
    // held at the resized copy (its fourth decode: the run looks at it for its hash, then,
    // having a candidate, for the finer comparison and whole for its detail) while a file
    // before it in the window goes to the Trash.
    struct Gate {
        std::atomic<int> calls{0};
        std::atomic<bool> entered{false}, release{false};
    };
    auto gate = std::make_shared<Gate>();
    Morvenic::testhooks::SetPreviewDecodeHook([gate](const std::string& host) {
        if (host.size() < 9 || host.compare(host.size() - 9, 9, "SMALL.JPG") != 0 || ++gate->calls != 4) return;
        gate->entered = true;
        while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Unhook {
        ~Unhook() { Morvenic::testhooks::SetPreviewDecodeHook(nullptr); }
    } unhook;
    auto* dlg = OpenAndFind(true);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered.load(); }, 20000));
    QTreeView* tree = PartOf<QTreeView>(dlg, "Groups");
    auto item = [&](const std::string& line) -> std::optional<QModelIndex> {
        const auto rows = FileRows(tree);
        const auto it = rows.find(line);
        if (it == rows.end()) return std::nullopt;
        return it->second;
    };
    // The run told the pictures' sizes: the largest, then the oldest, is kept of the similar
    // group before any thumbnail is shown.
    dlg->SelectAllButOne(Morvenic::TDupDialog::Keep::LargestPicture);
    auto first = dlg->CheckedLines();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"C:\\CARD\\IMG1.JPG", "C:\\MAIL\\SMALL.JPG", "C:\\PHONE\\IMG1.JPG",
                                               "C:\\RECOMP.JPG"}));
    Check(tree, {});
    ASSERT_TRUE(item("C:\\CARD\\IMG1.JPG"));
    tree->model()->setData(*item("C:\\CARD\\IMG1.JPG"), Qt::Checked, Qt::CheckStateRole);
    testsupport::TMessageScript script;
    script.Answer(platform::mbYes);
    dlg->MoveToTrashClick();
    ASSERT_FALSE(item("C:\\CARD\\IMG1.JPG"));
    gate->release = true;
    for (const char* line : {"C:\\MAIL\\SMALL.JPG", "C:\\ORIG.JPG", "C:\\PHONE\\IMG1.JPG", "C:\\RECOMP.JPG"}) {
        ASSERT_TRUE(item(line)) << line;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !item(line)->siblingAtColumn(3).data().toString().isEmpty(); }, 20000)) << line;
        EXPECT_EQ(item(line)->siblingAtColumn(3).data().toString().toStdString(), std::string(line).find("SMALL") != std::string::npos ? "320 x 240" : "640 x 480")
            << line;
    }
    // The same once shown. The two GIF-named files hold no picture, so their group of
    // identical files stays unchecked under this rule.
    dlg->SelectAllButOne(Morvenic::TDupDialog::Keep::LargestPicture);
    auto checked = dlg->CheckedLines();
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<std::string>{"C:\\MAIL\\SMALL.JPG", "C:\\PHONE\\IMG1.JPG", "C:\\RECOMP.JPG"}));
}

// C:\PHONE\IMG1.JPG is grouped; then PHONE is renamed away and a folder phone with an IMG1.JPG
// of its own stands beside it. Open and Show in Folder refuse that line and act on the other.
TEST_F(DuplicatesWindow, OpenAndShowInFolderNeverReachAFileBelowACaseNeighbourOfItsFolder) {
    auto* dlg = OpenAndFind(false);
    ASSERT_NE(dlg, nullptr);
    std::filesystem::rename(disk / "PHONE", disk / "MOVED");
    WriteFile(disk / "phone/IMG1.JPG", "neighbour");
    Check(PartOf<QTreeView>(dlg, "Groups"), {"C:\\PHONE\\IMG1.JPG", "C:\\ORIG.JPG"});
    UrlRecorder desktop;
    testsupport::TMessageScript script;
    dlg->OpenClick();
    dlg->ShowInFolderClick();
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{disk / "ORIG.JPG", disk.Path()}));
    EXPECT_EQ(script.Texts(), (std::vector<std::string>{"Unable to open C:\\PHONE\\IMG1.JPG",
                                                        "Unable to show C:\\PHONE\\IMG1.JPG in its folder"}));
}

#include "test_duplicates_window.moc"
