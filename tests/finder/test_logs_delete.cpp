// The Delete Log File window on a real folder mapped as drive C:, with scripted questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "finder/ui/Udelete.h"

using namespace Morvenic;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The dialog's parts, by their names in the form.
TFileListBox* List(const TDelDialog& d) { return d.findChild<TFileListBox*>("FileListBox"); }
QPushButton* Button(const TDelDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }

// Entries are read through Entry(i), not through the item's text. The two differ for names with
// control or non-ASCII bytes, and comparisons here must see the bytes on disk.
std::vector<std::string> Listed(const TDelDialog& d) {
    std::vector<std::string> out;
    for (int i = 0; i < List(d)->count(); ++i) out.push_back(List(d)->Entry(i));
    return out;
}

// Adds the row to the selection without going near the disk, so a file that is already gone can
// still be selected while its row stands. A name that is not listed selects nothing and raises no
// failure.
void Select(TDelDialog& d, const std::string& entry) {
    for (int i = 0; i < List(d)->count(); ++i)
        if (List(d)->Entry(i) == entry) List(d)->item(i)->setSelected(true);
}

// A failed ASSERT_TRUE returns from this helper only. The calling test records the failure but
// carries on.
void Activate(QWidget* w) {
    w->activateWindow();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Drive C: on a temporary folder; the program folder is C:\ or C:\APP.
struct ProgramFolder {
    explicit ProgramFolder(const std::string& sub = "")
        : host(sub.empty() ? dir.Path() : dir / sub), map({Drive('C', dir.Path())}),
          wd((MakeDirs(host), host)) {}
    TTempDir dir;
    std::string host;
    TDriveMapping map;
    TWorkingDir wd;
};

}  // namespace

TEST(DelDialog, ListsTheOrdinaryLogFilesOfItsFolderSortedByName) {
    ProgramFolder pf;
    // Three names qualify, whatever the case of their extension. The others fail by extension
    // (NOTE.TXT, X.LOGX), by the leading dot, or by lying in a subfolder.
    for (const char* f : {"B.LOG", "a.log", "Z.LoG", "NOTE.TXT", "X.LOGX", ".HID.LOG", "SUB/IN.LOG"})
        WriteFile(pf.host + "/" + f, "x\r\n");
    fs::create_directory(pf.host + "/DIR.LOG");
    // A folder and a pipe carry the right extension but are not ordinary files, so neither may be
    // listed.
    ASSERT_EQ(mkfifo((pf.host + "/PIPE.LOG").c_str(), 0644), 0);
    TDelDialog d;
    EXPECT_EQ(List(d)->Directory, "C:\\");
    // The order ignores case: by plain bytes "B.LOG" (0x42) would come before "a.log" (0x61).
    EXPECT_EQ(Listed(d), (std::vector<std::string>{"a.log", "B.LOG", "Z.LoG"}));
    EXPECT_TRUE(List(d)->selectedItems().isEmpty());
}

TEST(DelDialog, FolderIsFixedAtCreationAndEveryActivationRereadsIt) {
    ProgramFolder pf("APP");
    WriteFile(pf.host + "/OLD.LOG", "");
    auto d = std::make_unique<TDelDialog>();
    EXPECT_EQ(List(*d)->Directory, "C:\\APP");
    QWidget other;  // stands for the main window
    other.show();
    d->show();
    Activate(d.get());
    EXPECT_EQ(Listed(*d), std::vector<std::string>{"OLD.LOG"});

    // A log saved while the dialog is open, the working folder moved elsewhere meanwhile.
    Activate(&other);
    WriteFile(pf.host + "/NEW.LOG", "");
    WriteFile(pf.dir / "ELSEWHERE.LOG", "");
    fs::remove(pf.host + "/OLD.LOG");
    TWorkingDir moved(pf.dir.Path());
    Select(*d, "OLD.LOG");
    Activate(d.get());
    EXPECT_EQ(Listed(*d), std::vector<std::string>{"NEW.LOG"});
    EXPECT_TRUE(List(*d)->selectedItems().isEmpty());
}

TEST(DelDialog, DeleteAsksAndAlwaysRereadsAndStaysOpen) {
    const struct {
        const char* name;
        const char* folder;  // program folder under the drive
        bool select;
        bool goneBefore;  // the file vanishes before the answer
        int answer;
        bool asked;
        bool removed;
    } cases[] = {
        {"nothing selected", "", false, false, platform::mbYes, false, false},
        {"answered No", "", true, false, platform::mbNo, true, false},
        {"answered Yes at the root", "", true, false, platform::mbYes, true, true},
        {"answered Yes in a folder", "APP", true, false, platform::mbYes, true, true},
        {"file already gone", "", true, true, platform::mbYes, true, true},
    };
    for (const auto& c : cases) {
        ProgramFolder pf(c.folder);
        const std::string path = WriteFile(pf.host + "/RESULTS.LOG", "x\r\n");
        WriteFile(pf.host + "/OTHER.LOG", "");
        TDelDialog d;
        d.show();
        TMessageScript script;
        script.Answer(c.answer);
        if (c.select) Select(d, "RESULTS.LOG");
        if (c.goneBefore) fs::remove(path);
        QTest::mouseClick(Button(d, "BitBtn1"), Qt::LeftButton);
        if (c.asked) {
            ASSERT_EQ(script.Requests().size(), 1u) << c.name;
            const auto& r = script.Requests()[0];
            EXPECT_EQ(r.Caption, "Warning") << c.name;
            EXPECT_EQ(r.Text, "Delete RESULTS.LOG") << c.name;
            EXPECT_EQ(r.Kind, platform::TMsgKind::Warning) << c.name;
            EXPECT_EQ(r.Buttons, platform::mbYes | platform::mbNo) << c.name;
        } else {
            EXPECT_TRUE(script.Requests().empty()) << c.name;
        }
        EXPECT_EQ(fs::exists(path), !c.removed) << c.name;
        EXPECT_TRUE(d.isVisible()) << c.name;
        std::vector<std::string> want = {"OTHER.LOG"};
        if (!c.removed) want.push_back("RESULTS.LOG");
        EXPECT_EQ(Listed(d), want) << c.name;
        EXPECT_TRUE(List(d)->selectedItems().isEmpty()) << c.name;
    }
}

TEST(DelDialog, WindowSettingsEnterDeletesEscHides) {
    ProgramFolder pf;
    WriteFile(pf.host + "/RESULTS.LOG", "");
    TDelDialog d;
    EXPECT_EQ(d.windowTitle(), "Delete Log File");
    const Qt::WindowFlags f = d.windowFlags();
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(f & Qt::CustomizeWindowHint);
    EXPECT_FALSE(f & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                      Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(d.isModal());
    EXPECT_TRUE(d.font().bold());
    EXPECT_EQ(d.font().family(), "MS Sans Serif");
    EXPECT_EQ(Button(d, "BitBtn1")->text(), "&Delete");
    EXPECT_EQ(Button(d, "BitBtn2")->text(), "&Exit");
    EXPECT_TRUE(Button(d, "BitBtn1")->isDefault());
    EXPECT_EQ(List(d)->size(), QSize(145, 97));

    d.show();
    Activate(&d);
    EXPECT_EQ(d.size(), QSize(251, 114));
    const QRect screen = d.screen()->availableGeometry();
    EXPECT_LE((d.frameGeometry().center() - screen.center()).manhattanLength(), 2);

    TMessageScript script;
    script.Answer(platform::mbNo);
    Select(d, "RESULTS.LOG");
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Delete RESULTS.LOG"});
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
}

// Names are shown as the result list shows them (a Latin-1 byte as its letter, a control as
// its picture), whatever the locale; the bytes are what is deleted.
TEST(DelDialog, NamesAreShownInTheOneDisplayFormAndDeletedByTheirBytes) {
    ProgramFolder pf;
    const std::string latin = "CAF\xC9.LOG", control = "A\nB.LOG", bidi = "\xE2\x80\xAEGOL.LOG";
    for (const std::string& n : {latin, control, bidi}) WriteFile(pf.host + "/" + n, "");
    TDelDialog d;
    std::vector<QString> shown;
    for (int i = 0; i < List(d)->count(); ++i) shown.push_back(List(d)->item(i)->text());
    EXPECT_EQ(shown, (std::vector<QString>{QString::fromUtf8("A\u240AB.LOG"), QString::fromUtf8("CAF\u00C9.LOG"), "?GOL.LOG"}));
    TMessageScript script;
    script.Answer(platform::mbYes);
    Select(d, latin);
    QTest::mouseClick(Button(d, "BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Delete " + latin});
    EXPECT_FALSE(fs::exists(pf.host + "/" + latin));
    EXPECT_EQ(Listed(d), (std::vector<std::string>{control, bidi}));
}

// The program folder C:\APP is renamed away while the window is open, and a folder app with
// a log of the same name stands beside it: the delete refuses, neither log is lost, and the
// neighbour's logs are not listed in the folder's place.
TEST(DelDialog, DeleteNeverReachesALogBelowACaseNeighbourOfItsFolder) {
    ProgramFolder pf("APP");
    WriteFile(pf.host + "/RESULTS.LOG", "listed");
    TDelDialog d;
    d.show();
    ASSERT_EQ(Listed(d), std::vector<std::string>{"RESULTS.LOG"});
    fs::rename(pf.host, pf.dir / "MOVED");
    WriteFile(pf.dir / "app/RESULTS.LOG", "neighbour");
    TMessageScript script;
    script.Answer(platform::mbYes);
    Select(d, "RESULTS.LOG");
    QTest::mouseClick(Button(d, "BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Delete RESULTS.LOG"});
    EXPECT_EQ(ReadFile(pf.dir / "app/RESULTS.LOG"), "neighbour");
    EXPECT_EQ(ReadFile(pf.dir / "MOVED/RESULTS.LOG"), "listed");
    EXPECT_TRUE(Listed(d).empty());

    // Back under its own name, the folder is listed and its log deleted again.
    fs::rename(pf.dir / "MOVED", pf.host);
    d.FormActivate();
    ASSERT_EQ(Listed(d), std::vector<std::string>{"RESULTS.LOG"});
    script.Answer(platform::mbYes);
    Select(d, "RESULTS.LOG");
    QTest::mouseClick(Button(d, "BitBtn1"), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(pf.host + "/RESULTS.LOG"));
    EXPECT_EQ(ReadFile(pf.dir / "app/RESULTS.LOG"), "neighbour");
}
