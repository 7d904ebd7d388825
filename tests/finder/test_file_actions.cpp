// The desktop's ways with the listed files, from the main window's list: the context menu
// and its keys, Open and Show in Folder (a stand-in file manager on a private session bus;
// the folder opened where none answers), the clipboard and a drag's data (read back by
// another X client under Xvfb), and Move to Trash into a real trash folder.
// CTest label: threads
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FinderWindows.h"
#include "Sessions.h"
#include "XWait.h"
#include "finder/ui/FileActions.h"
#include "finder/ui/Uduplicates.h"
#include "platform/ui/FileDialogs.h"

using namespace finderwindows;
using testsupport::MakeDirs;
using testsupport::TMessageScript;
using testsupport::ReadFile;
using testsupport::TScopedEnv;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Records the URLs the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// Stands in for a file manager on the session bus: records each ShowItems call.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown << uris;
        startupIds << startupId;
    }
};

namespace {

const std::string Summary = "3 Possible Image Files Found on C:\\ [MYDISK] Drive.";

class FileActions : public TFinderWindows {
protected:
    void SetUp() override {
        Start();
        MakeDirs(disk / "PICS");
        a = WriteFile(disk / "PICS/A.GIF", "GIF89a a");
        b = WriteFile(disk / "PICS/MY PIC #1.GIF", "GIF89a b");
        c = WriteFile(disk / "C.JPG", "jpeg c");
        Fill({"C:\\C.JPG", "C:\\PICS\\A.GIF", "C:\\PICS\\MY PIC #1.GIF", Summary});
        QDesktopServices::setUrlHandler("file", &urls, "Open");
        // The keys work in the active window.
        ASSERT_TRUE(testsupport::ActivateWindow(Morvenic::MainFrm));
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("file");
        TFinderWindows::TearDown();
    }
    void Fill(const std::vector<std::string>& lines) {
        List().Clear();
        for (const auto& l : lines) List().Add(l);
    }
    int Row(const std::string& line) {
        for (int i = 0; i < List().Count(); ++i)
            if (List().Line(i) == line) return i;
        ADD_FAILURE() << "not listed: " << line;
        return -1;
    }
    // Selects exactly these lines; the first becomes the current line.
    void Select(const std::vector<std::string>& lines) {
        QItemSelectionModel* sel = List().selectionModel();
        sel->clearSelection();
        for (const auto& l : lines)
            sel->select(List().model()->index(Row(l), 0), QItemSelectionModel::Select);
        if (!lines.empty())
            sel->setCurrentIndex(List().model()->index(Row(lines.front()), 0), QItemSelectionModel::NoUpdate);
        List().setFocus();
    }
    static std::string Uri(const std::string& host) { return QUrl::fromLocalFile(QString::fromStdString(host)).toString(QUrl::FullyEncoded).toStdString(); }
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const QUrl& u : urls.opened) out.push_back(u.toString(QUrl::FullyEncoded).toStdString());
        return out;
    }
    Morvenic::TFileCommands* Commands() { return Morvenic::MainFrm->findChild<Morvenic::TFileCommands*>(); }

    UrlRecorder urls;
    std::string a, b, c;
    testsupport::TTempDir data;
    TScopedEnv dataHome{"XDG_DATA_HOME", data.Path().c_str()};
};

// The texts of the menu that `open` brings up (separators as "-"), closed again at once. The
// menu may open at once (inside `open`) or later, from the event loop.
std::vector<std::string> MenuTexts(const std::function<void()>& open) {
    auto texts = std::make_shared<std::vector<std::string>>();
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [texts, &look] {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : m->actions()) texts->push_back(a->isSeparator() ? "-" : a->text().toStdString());
            look.stop();
            m->close();
        }
    });
    look.start();
    open();
    QTest::qWaitFor([&] { return !texts->empty(); }, testsupport::XWaitMs);
    return *texts;
}

// Runs a program to its end while this thread goes on handling events (the clipboard's
// owner must answer the program); its output, or "" when it failed.
std::string Output(const std::vector<std::string>& args) {
    testsupport::TTempDir out;
    const pid_t pid = testsupport::Start(args, {}, out / "out");
    if (pid <= 0) return "";
    int status = -1;
    const bool ended = QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, testsupport::XWaitMs);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return "";
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ReadFile(out / "out") : "";
}

// Ctrl+C in the list, and the wait until the X server names this program the CLIPBOARD's
// owner: another program reading the clipboard asks that owner.
::testing::AssertionResult CopyForAnotherProgram(const testsupport::TXDisplay& x) {
    const uint32_t before = x.SelectionOwner("CLIPBOARD");
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    return testsupport::WaitUntil(
        [&] { return QGuiApplication::clipboard()->ownsClipboard() && x.SelectionOwner("CLIPBOARD") != 0; },
        "the X server to name this program the CLIPBOARD's owner", [&] {
            return "owner " + x.Describe(x.SelectionOwner("CLIPBOARD")) + " (before Ctrl+C " + x.Describe(before) +
                   "), the toolkit owns it: " + (QGuiApplication::clipboard()->ownsClipboard() ? "yes" : "no");
        });
}

const char kUnderX[] = "FILE_ACTIONS_TEST_UNDER_X";

TEST(FileUris, EveryByteButTheUnreservedOnesIsEncodedAndComesBack) {
    const struct {
        std::string host, uri;
    } cases[] = {
        {"/home/ann/A.GIF", "file:///home/ann/A.GIF"},
        {"/home/ann/My Pics/50% #1?.gif", "file:///home/ann/My%20Pics/50%25%20%231%3F.gif"},
        {"/p/caf\xc3\xa9.jpg", "file:///p/caf%C3%A9.jpg"},
        {"/p/\xe9t\xe9.bmp", "file:///p/%E9t%E9.bmp"},  // Latin-1 bytes, no UTF-8
    };
    for (const auto& c : cases) {
        const QByteArray uri = Morvenic::FileUri(c.host);
        EXPECT_EQ(uri.toStdString(), c.uri);
        EXPECT_EQ(QByteArray::fromPercentEncoding(uri.mid(7)).toStdString(), c.host);
    }
}

TEST_F(FileActions, TheMenuOffersTheCommandsByRightClickAndByTheMenuKey) {
    Select({"C:\\PICS\\A.GIF"});
    const std::vector<std::string> expected = {"&Open", "Show in &Folder", "&View Image File", "-", "&Copy",
                                               "Copy DOS &Path", "-", "Move to &Trash", "E&rase Image File"};
    const QRect row = List().visualRect(List().model()->index(Row("C:\\PICS\\A.GIF"), 0));
    EXPECT_EQ(MenuTexts([&] {
                  QContextMenuEvent e(QContextMenuEvent::Mouse, row.center(), List().viewport()->mapToGlobal(row.center()));
                  QApplication::sendEvent(List().viewport(), &e);
              }),
              expected);
    // The Menu key, as the window system passes it on to the focus widget (at no place).
    EXPECT_EQ(MenuTexts([&] {
                  QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(), QPoint());
                  QApplication::sendEvent(&List(), &e);
              }),
              expected);

    const struct {
        const char* name;
        QKeySequence key;
    } keys[] = {{"OpenFile1", QKeySequence(Qt::Key_Return)},
                {"ShowInFolder1", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)},
                {"CopyFiles1", QKeySequence(Qt::CTRL | Qt::Key_C)},
                {"MoveToTrash1", QKeySequence(Qt::Key_Delete)}};
    for (const auto& k : keys) EXPECT_TRUE(Action(k.name)->shortcuts().contains(k.key)) << k.name;
}

TEST_F(FileActions, TheKeysRestWhileADialogOverTheWindowIsOpen) {
    Select({"C:\\C.JPG"});
    {
        QDialog dlg(Morvenic::MainFrm);
        dlg.setModal(true);
        auto* edit = new QLineEdit(&dlg);
        QSignalSpy entered(edit, &QLineEdit::returnPressed);
        QTimer::singleShot(0, [&] {
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClick(edit, Qt::Key_Delete);
            dlg.reject();
        });
        dlg.exec();
        EXPECT_EQ(entered.count(), 1);
        EXPECT_TRUE(urls.opened.isEmpty());
        EXPECT_TRUE(fs::exists(c));
    }
    // And work again once it is gone.
    Morvenic::MainFrm->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == Morvenic::MainFrm; }));
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(Opened(), std::vector<std::string>{Uri(c)});
}

TEST_F(FileActions, EnterOpensTheSelectedFilesAndWhatCannotBeOpenedIsNamed) {
    Select({"C:\\C.JPG", Summary, "C:\\PICS\\MY PIC #1.GIF"});
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(Opened(), (std::vector<std::string>{Uri(c), Uri(b)}));

    // No program for it: the desktop says no when nothing is set up to open a file.
    QDesktopServices::unsetUrlHandler("file");
    TMessageScript script;
    testsupport::TScopedEnv noPath("PATH", "/nonexistent");
    testsupport::TScopedEnv noDesktop("XDG_CURRENT_DESKTOP", nullptr);
    Select({"C:\\PICS\\A.GIF"});
    QTest::keyClick(&List(), Qt::Key_Enter);
    ASSERT_EQ(script.Texts(),
              std::vector<std::string>{"Unable to Open C:\\PICS\\A.GIF: no program could be started for it."});
    QDesktopServices::setUrlHandler("file", &urls, "Open");

    // Each file opened may start a program: past ten, Morvenic asks first.
    script.Clear();
    std::vector<std::string> many;
    for (int i = 0; i < 11; ++i) {
        WriteFile(disk / ("MANY/" + std::to_string(i) + ".GIF"), "GIF89a");
        many.push_back("C:\\MANY\\" + std::to_string(i) + ".GIF");
        List().Add(many.back());
    }
    urls.opened.clear();
    script.Answer(platform::mbCancel);
    Select(many);
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Open 11 files?"});
    EXPECT_TRUE(urls.opened.isEmpty());
    script.Clear();
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(urls.opened.size(), 11);

    // A file gone since it was listed, and lines that name no file.
    urls.opened.clear();
    script.Clear();
    fs::remove(a);
    Select({"C:\\PICS\\A.GIF", "C:\\C.JPG"});
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(Opened(), std::vector<std::string>{Uri(c)});
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"C:\\PICS\\A.GIF is no longer there."});
    script.Clear();
    Select({Summary});
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"This is the summary line of the search: it names no file."});
    EXPECT_EQ(Opened(), std::vector<std::string>{Uri(c)});
}

TEST_F(FileActions, ShowInFolderAsksTheFileManagerOnTheBusOrOpensTheFolder) {
    testsupport::TBusSession bus;
    if (!bus.Ready()) GTEST_SKIP() << bus.Why();
    // The program connects to the session bus at its first use, which is here.
    TScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str());
    QSignalSpy shown(Commands(), &Morvenic::TFileCommands::ShownInFolder);
    const auto showInFolder = [&] { QTest::keyClick(&List(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier); };

    // No file manager on the bus: each folder is opened once.
    Select({"C:\\C.JPG", "C:\\PICS\\A.GIF", "C:\\PICS\\MY PIC #1.GIF"});
    showInFolder();
    ASSERT_TRUE(shown.wait(15000));
    EXPECT_FALSE(shown[0][0].toBool());
    EXPECT_EQ(Opened(), (std::vector<std::string>{Uri(disk.Path()), Uri(disk / "PICS")}));

    // A file manager there: it is handed the files, and nothing is opened.
    QDBusConnection fm = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "filemanager");
    ASSERT_TRUE(fm.isConnected());
    FileManagerStandIn standIn;
    ASSERT_TRUE(fm.registerObject("/org/freedesktop/FileManager1", &standIn, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fm.registerService("org.freedesktop.FileManager1"));
    urls.opened.clear();
    shown.clear();
    showInFolder();
    ASSERT_TRUE(shown.wait(15000));
    EXPECT_TRUE(shown[0][0].toBool());
    ASSERT_EQ(standIn.shown.size(), 1);
    EXPECT_EQ(standIn.shown[0], (QStringList{QString::fromStdString(Uri(c)), QString::fromStdString(Uri(a)),
                                             QString::fromStdString(Uri(b))}));
    EXPECT_EQ(standIn.startupIds, QStringList{QString()});
    EXPECT_TRUE(urls.opened.isEmpty());
    fm.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("filemanager");
}

TEST_F(FileActions, CopyAndDragCarryUrisAndHostPathsAndCopyDosPathTheLines) {
    Select({"C:\\PICS\\MY PIC #1.GIF", Summary, "C:\\C.JPG"});
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    // In the list's order (it sorts its lines).
    const std::string uris = Uri(c) + "\r\n" + Uri(b) + "\r\n";
    EXPECT_EQ(clip->data("text/uri-list").toStdString(), uris);
    EXPECT_EQ(clip->data("text/plain").toStdString(), c + "\n" + b);
    EXPECT_EQ(clip->urls(), (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(c)),
                                         QUrl::fromLocalFile(QString::fromStdString(b))}));

    // A drag from the list carries the same (the summary line is no file).
    const std::unique_ptr<QMimeData> drag(List().model()->mimeData(List().selectionModel()->selectedIndexes()));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->data("text/uri-list").toStdString(), uris);
    EXPECT_EQ(drag->data("text/plain").toStdString(), c + "\n" + b);
    EXPECT_TRUE(List().dragEnabled());
    // Copied or linked, never moved: a move would let the target take the file away.
    EXPECT_EQ(List().model()->supportedDragActions(), Qt::CopyAction | Qt::LinkAction);
    Select({Summary});
    EXPECT_EQ(List().model()->mimeData(List().selectionModel()->selectedIndexes()), nullptr);

    // Copy DOS Path, from the menu: the lines as listed, the summary line among them.
    Select({"C:\\C.JPG", Summary});
    Action("CopyDosPath1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Summary + "\nC:\\C.JPG");
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat("text/uri-list"));
}

TEST_F(FileActions, MoveToTrashAsksOnceTakesTheLinesAwayAndKeepsWhatCannotGo) {
    TMessageScript script;
    Select({"C:\\PICS\\A.GIF", Summary, "C:\\C.JPG"});
    QTest::keyClick(&List(), Qt::Key_Delete);
    ASSERT_EQ(script.Texts(), std::vector<std::string>{"Move 2 files to the Trash?"});
    EXPECT_EQ(script.Requests()[0].DefaultButton, platform::mbYes);
    EXPECT_EQ(Lines(), (std::vector<std::string>{Summary, "C:\\PICS\\MY PIC #1.GIF"}));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(ReadFile(data / "Trash/files/A.GIF"), "GIF89a a");
    EXPECT_EQ(ReadFile(data / "Trash/files/C.JPG"), "jpeg c");

    // One file: named. Cancelled: nothing happens.
    script.Clear();
    script.Answer(platform::mbCancel);
    Select({"C:\\PICS\\MY PIC #1.GIF"});
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Move C:\\PICS\\MY PIC #1.GIF to the Trash?"});
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(List().Count(), 2);

    // A folder now at a listed file's name is not trashed; the file beside it goes; one
    // message names what stayed, whose line stays too.
    fs::create_directory(disk / "PICS/D.GIF");
    WriteFile(disk / "PICS/D.GIF/INSIDE.GIF", "x");
    Fill({"C:\\PICS\\D.GIF", "C:\\PICS\\MY PIC #1.GIF", Summary});
    script.Clear();
    Select({"C:\\PICS\\D.GIF", "C:\\PICS\\MY PIC #1.GIF"});
    Action("MoveToTrash1")->trigger();
    EXPECT_EQ(script.Texts(),
              (std::vector<std::string>{"Move 2 files to the Trash?",
                                        "Unable to move C:\\PICS\\D.GIF to the Trash (this is a folder, not a "
                                        "file); the file is kept."}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{Summary, "C:\\PICS\\D.GIF"}));
    EXPECT_TRUE(fs::exists(disk / "PICS/D.GIF/INSIDE.GIF"));
    EXPECT_FALSE(fs::exists(b));

    // PICS renamed away, and a folder pics beside it holding a file of the listed name: that
    // file is not trashed in the listed line's place, whatever is answered.
    WriteFile(disk / "PICS/E.GIF", "listed");
    Fill({"C:\\PICS\\E.GIF", Summary});
    fs::rename(disk / "PICS", disk / "MOVED");
    WriteFile(disk / "pics/E.GIF", "neighbour");
    script.Clear();
    script.Answer(platform::mbYes);
    Select({"C:\\PICS\\E.GIF"});
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(ReadFile(disk / "pics/E.GIF"), "neighbour");
    EXPECT_EQ(ReadFile(disk / "MOVED/E.GIF"), "listed");
    EXPECT_FALSE(fs::exists(data / "Trash/files/E.GIF"));

    // Only the summary line: refused in a sentence, nothing asked.
    script.Clear();
    Select({Summary});
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"This is the summary line of the search: it names no file."});
}

TEST_F(FileActions, LinesThatNameOneEntryTrashItOnceAndAllLeave) {
    // D: is C:'s PICS folder: C:\PICS\A.GIF and D:\A.GIF are one entry. C:\HARD.GIF is another
    // name of the same file, an entry of its own.
    MapDrives({testsupport::Drive('C', disk.Path(), "MYDISK"), testsupport::Drive('D', disk / "PICS", "PICS")});
    ASSERT_EQ(::link(a.c_str(), (disk / "HARD.GIF").c_str()), 0);
    Fill({"C:\\PICS\\A.GIF", "D:\\A.GIF", "C:\\HARD.GIF", Summary});
    TMessageScript script;
    Select({"C:\\PICS\\A.GIF", "D:\\A.GIF", "C:\\HARD.GIF"});
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Move 2 files to the Trash?"});
    EXPECT_EQ(Lines(), std::vector<std::string>{Summary});
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(disk / "HARD.GIF"));
    EXPECT_EQ(ReadFile(data / "Trash/files/A.GIF"), "GIF89a a");
    EXPECT_EQ(ReadFile(data / "Trash/files/HARD.GIF"), "GIF89a a");
}

// While "Move C:\PICS\A.GIF to the Trash?" is up, PICS becomes a link to a folder outside the
// drive holding an A.GIF of its own. Yes trashes neither: the listed file is not where the
// path leads now, and the other one was never asked about.
TEST_F(FileActions, MoveToTrashReachesOnlyTheFileTheQuestionNamed) {
    testsupport::TTempDir outside;
    WriteFile(outside / "A.GIF", "other");
    TMessageScript script;
    script.Answer(platform::mbYes, [&] {
        fs::rename(disk / "PICS", disk / "PICS.old");
        fs::create_directory_symlink(outside.Path(), disk / "PICS");
    });
    Select({"C:\\PICS\\A.GIF"});
    Action("MoveToTrash1")->trigger();
    EXPECT_EQ(script.Texts(), (std::vector<std::string>{
                                  "Move C:\\PICS\\A.GIF to the Trash?",
                                  "Unable to move C:\\PICS\\A.GIF to the Trash (C:\\PICS is now a link, not the "
                                  "folder listed); the file is kept."}));
    EXPECT_EQ(ReadFile(outside / "A.GIF"), "other");
    EXPECT_EQ(ReadFile(disk / "PICS.old/A.GIF"), "GIF89a a");
    EXPECT_FALSE(fs::exists(data / "Trash/files/A.GIF"));
    EXPECT_EQ(Row("C:\\PICS\\A.GIF") >= 0, true);
}

// A line of G: (a stick at a folder of its own) after another stick with the same names was
// mounted there: Open, Copy, Move to Trash and a drag refuse it with one sentence, and the
// other stick's file is neither opened, copied nor trashed.
TEST_F(FileActions, ALineWhoseDriveIsNowAnotherDiskIsRefusedByEveryFileCommand) {
    testsupport::TTempDir images;
    const std::string stick = images / "stick";
    testsupport::TSwappedDisks disks(stick, images.Path());
    if (!disks.Why().empty()) GTEST_SKIP() << disks.Why();
    WriteFile(stick + "/DCIM/IMG_0001.JPG", "stick A");
    ASSERT_TRUE(disks.Swap());
    WriteFile(stick + "/DCIM/IMG_0001.JPG", "stick B");
    ASSERT_TRUE(disks.Back());
    MapDrives({testsupport::Drive('C', disk.Path(), "MYDISK"),
               testsupport::Drive('G', stick, "", platform::TDriveKind::Removable)});
    const std::string line = "G:\\DCIM\\IMG_0001.JPG";
    Fill({line, "C:\\C.JPG"});
    // As a search of G: takes its disk when it starts.
    List().Items().SetDriveVolumes(platform::TDriveVolumes::Take(*platform::TDriveTable::Current(), "G"));
    ASSERT_TRUE(disks.Swap());

    TMessageScript script;
    const std::string refusal = "G: is now another disk: the list's lines of G: were found on the disk it stood for then.";
    QApplication::clipboard()->clear();
    for (const char* action : {"OpenFile1", "ShowInFolder1", "CopyFiles1", "MoveToTrash1"}) {
        script.Clear();
        Select({line});
        Action(action)->trigger();
        EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal}) << action;
    }
    EXPECT_TRUE(urls.opened.isEmpty());
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!clip || !clip->hasUrls());
    EXPECT_EQ(List().model()->mimeData(List().selectionModel()->selectedIndexes()), nullptr);
    EXPECT_EQ(ReadFile(stick + "/DCIM/IMG_0001.JPG"), "stick B");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"C:\\C.JPG", line}));

    // With a file of another drive the refused line is named beside what was done.
    script.Clear();
    Select({line, "C:\\C.JPG"});
    Action("OpenFile1")->trigger();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
    EXPECT_EQ(Opened(), std::vector<std::string>{Uri(c)});

    // A log opened now takes the drives as they are: its G: line is the second stick's file,
    // until the first one is back.
    WriteFile(disk / "OLD.LOG", line + "\r\n");
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\OLD.LOG";
        return true;
    });
    Button("OpenBtn")->click();
    platform::SetFileDialogHandler(nullptr);
    ASSERT_EQ(Lines(), std::vector<std::string>{line});
    script.Clear();
    Select({line});
    Action("CopyFiles1")->trigger();
    EXPECT_TRUE(script.Texts().empty());
    ASSERT_NE(QApplication::clipboard()->mimeData(), nullptr);
    EXPECT_EQ(QApplication::clipboard()->mimeData()->urls().value(0).toLocalFile().toStdString(),
              stick + "/DCIM/IMG_0001.JPG");
    ASSERT_TRUE(disks.Back());
    Action("CopyFiles1")->trigger();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal});
}

// Where a file's trash is not the home trash the question says where it goes; where file
// managers do not show that trash (a tmpfs) it says so too, and No is the default; a trash
// that cannot be made is named as the reason, not the file.
TEST_F(FileActions, TheQuestionSaysWhereTheFileGoesAndATrashThatCannotBeMadeIsNamed) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a second file system needs root";
    const std::string ram = disk / "RAM", stick = disk / "STICK";
    ASSERT_TRUE(testsupport::MountTmpfs(ram, 1 << 20));
    struct Unmounted {
        std::vector<std::string> at;
        ~Unmounted() {
            for (const std::string& p : at) testsupport::Unmount(p);
        }
    } unmount{{ram}};
    testsupport::TTempDir images;
    const std::string why = testsupport::MountDiskImage(images / "stick.img", stick);
    if (why.empty()) unmount.at.push_back(stick);
    WriteFile(ram + "/R.GIF", "on the tmpfs");
    const std::string uid = std::to_string(::getuid());
    Fill({"C:\\RAM\\R.GIF", "C:\\STICK\\S.GIF", "C:\\PICS\\A.GIF"});

    TMessageScript script;
    script.Answer(platform::mbNo);
    Select({"C:\\RAM\\R.GIF"});
    Action("MoveToTrash1")->trigger();
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Texts()[0], "Move C:\\RAM\\R.GIF to the Trash of " + ram + " (" + ram + "/.Trash-" + uid +
                                     ")?\r\nFile managers do not show that Trash: its files can only be found in "
                                     "that folder.");
    EXPECT_EQ(script.Requests()[0].Buttons, platform::mbYes | platform::mbNo);
    EXPECT_EQ(script.Requests()[0].DefaultButton, platform::mbNo);
    EXPECT_EQ(ReadFile(ram + "/R.GIF"), "on the tmpfs");

    // The trash of the volume cannot be made: a file stands at its name.
    WriteFile(ram + "/.Trash-" + uid, "not a folder");
    script.Clear();
    script.Answer(platform::mbYes);
    Action("MoveToTrash1")->trigger();
    EXPECT_EQ(script.Texts().back(), "C:\\RAM\\R.GIF could not be moved: the Trash of " + ram +
                                         " cannot be made (not a directory); the file is kept.");
    EXPECT_EQ(ReadFile(ram + "/R.GIF"), "on the tmpfs");

    // A bind mount: another folder of a disk mounted a second time, whose trash GLib neither
    // makes nor lists.
    testsupport::TTempDir elsewhere;
    WriteFile(elsewhere / "X.GIF", "bound");
    const std::string bound = disk / "BOUND";
    MakeDirs(bound);
    ASSERT_EQ(::mount(elsewhere.Path().c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
    unmount.at.push_back(bound);
    Fill({"C:\\BOUND\\X.GIF"});
    script.Clear();
    script.Answer(platform::mbNo);
    Select({"C:\\BOUND\\X.GIF"});
    Action("MoveToTrash1")->trigger();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Move C:\\BOUND\\X.GIF to the Trash of " + bound + " (" + bound +
                                                       "/.Trash-" + uid + ")?\r\nFile managers do not show that "
                                                       "Trash: its files can only be found in that folder."});
    EXPECT_EQ(script.Requests()[0].DefaultButton, platform::mbNo);

    if (!why.empty()) GTEST_SKIP() << why;
    Fill({"C:\\RAM\\R.GIF", "C:\\STICK\\S.GIF", "C:\\PICS\\A.GIF"});
    WriteFile(stick + "/S.GIF", "on the stick");
    script.Clear();
    script.Answer(platform::mbNo);
    Select({"C:\\STICK\\S.GIF", "C:\\PICS\\A.GIF"});
    Action("MoveToTrash1")->trigger();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Move 2 files to the Trash?\r\n1 of them goes to the Trash of " +
                                                       stick + " (" + stick + "/.Trash-" + uid + ")."});
    EXPECT_EQ(script.Requests()[0].DefaultButton, platform::mbYes);
    script.Clear();
    script.Answer(platform::mbYes);
    Select({"C:\\STICK\\S.GIF"});
    Action("MoveToTrash1")->trigger();
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"Move C:\\STICK\\S.GIF to the Trash of " + stick + " (" +
                                                       stick + "/.Trash-" + uid + ")?"});
    EXPECT_EQ(ReadFile(stick + "/.Trash-" + uid + "/files/S.GIF"), "on the stick");
}

TEST_F(FileActions, ACutLogLineIsRefusedByEveryFileCommand) {
    // A log line of 260 characters is listed as its first 255: the start of another name.
    const std::string stem = std::string(246, 'A') + ".JPG";
    MakeDirs(disk / "P");
    WriteFile(disk / ("P/" + stem), "the other file");
    WriteFile(disk / ("P/" + stem + "12345"), "the listed file");
    WriteFile(disk / "OLD.LOG", Summary + "\r\nC:\\P\\" + stem + "12345\r\n");
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\OLD.LOG";
        return true;
    });
    Button("OpenBtn")->click();
    platform::SetFileDialogHandler(nullptr);
    const std::string cut = ("C:\\P\\" + stem + "12345").substr(0, 255);
    ASSERT_EQ(Lines(), (std::vector<std::string>{Summary, cut}));

    TMessageScript script;
    const std::string refusal = "The line was cut to 255 characters when the log was read: it names no file.";
    // (Open and Move to Trash are off for a list from a log: the next test.)
    for (const char* action : {"ShowInFolder1", "CopyFiles1"}) {
        script.Clear();
        Select({cut});
        Action(action)->trigger();
        EXPECT_EQ(script.Texts(), std::vector<std::string>{refusal}) << action;
    }
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_EQ(ReadFile(disk / ("P/" + stem)), "the other file");
    EXPECT_EQ(List().Count(), 2);
    EXPECT_EQ(List().model()->mimeData(List().selectionModel()->selectedIndexes()), nullptr);
}

// A list from a log is neither viewed nor erased until a search has run, and so its files
// are neither opened nor moved to the Trash: from the list, the grid or Find Duplicates.
// What changes nothing (Show in Folder, Copy, Copy DOS Path, a drag) stays.
TEST_F(FileActions, AfterALogIsOpenedOpenAndMoveToTrashFollowViewAndErase) {
    WriteFile(disk / "TWIN.GIF", "GIF89a a");  // A.GIF's twin: a group for Find Duplicates
    WriteFile(disk / "OLD.LOG", Summary + "\r\nC:\\C.JPG\r\nC:\\PICS\\A.GIF\r\nC:\\TWIN.GIF\r\n");
    const auto states = [] {
        std::vector<bool> on;
        for (const char* name : {"ViewImageFile", "OpenFile1", "EraseImageFile", "MoveToTrash1", "ShowInFolder1",
                                 "CopyFiles1", "CopyDosPath1"})
            on.push_back(Action(name)->isEnabled());
        return on;
    };
    const std::vector<bool> allOn(7, true), fromLog = {false, false, false, false, true, true, true};
    EXPECT_EQ(states(), allOn);
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\OLD.LOG";
        return true;
    });
    Button("OpenBtn")->click();
    platform::SetFileDialogHandler(nullptr);
    ASSERT_EQ(List().Count(), 4);
    EXPECT_EQ(states(), fromLog);

    // Enter and Delete do nothing, in the lines and in the grid.
    TMessageScript script;
    Select({"C:\\C.JPG"});
    QTest::keyClick(&List(), Qt::Key_Return);
    QTest::keyClick(&List(), Qt::Key_Delete);
    Action("ShowThumbnails1")->trigger();
    QWidget* grid = Part<QWidget>("ThumbnailGrid");
    ASSERT_TRUE(grid && grid->isVisible());
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Delete);
    Action("ShowThumbnails1")->trigger();
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(fs::exists(c));
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_EQ(List().Count(), 4);
    // Copy and a drag carry the file still.
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/uri-list").toStdString(), Uri(c) + "\r\n");
    EXPECT_NE(std::unique_ptr<QMimeData>(List().model()->mimeData(List().selectionModel()->selectedIndexes())), nullptr);

    // Find Duplicates over the log's lines: its group is shown, and only looked at.
    Morvenic::TDupDialog* dlg = nullptr;
    const auto dupButtons = [&dlg] {
        Action("FindDuplicates1")->trigger();
        dlg = Morvenic::MainFrm->findChild<Morvenic::TDupDialog*>("DupDialog");
        EXPECT_NE(dlg, nullptr);
        if (!dlg) return std::vector<bool>{};
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, 20000));
        EXPECT_EQ(dlg->Outcome().Groups.size(), 1u);
        std::vector<bool> on;
        for (const char* name : {"OpenBtn", "TrashBtn", "ShowBtn", "ReportBtn"})
            on.push_back(PartOf<QPushButton>(dlg, name)->isEnabled());
        return on;
    };
    EXPECT_EQ(dupButtons(), (std::vector<bool>{false, false, true, true}));
    // A file's double click in the groups opens it: not for a log's lines.
    ASSERT_NE(dlg, nullptr);
    // The group's heading row, then its files' rows.
    auto* groups = PartOf<QTreeView>(dlg, "Groups");
    ASSERT_GE(groups->model()->rowCount(), 2);
    groups->setCurrentIndex(groups->model()->index(1, 0));
    dlg->OpenClick();
    EXPECT_TRUE(urls.opened.isEmpty());
    dlg->hide();

    // A search turns them on again.
    finderwindows::Search();
    EXPECT_EQ(states(), allOn);
    EXPECT_EQ(dupButtons(), (std::vector<bool>{true, true, true, true}));
    dlg->hide();
    Select({"C:\\C.JPG"});
    Action("OpenFile1")->trigger();
    EXPECT_EQ(Opened(), std::vector<std::string>{Uri(c)});
}

TEST_F(FileActions, UnderXAnotherProgramPastesTheFilesAndTheMenuKeyOpensTheMenu) {
    // Here the test starts an X session and itself again inside it; there it does the work.
    if (!std::getenv(kUnderX))
        return testsupport::RunInXSession("FileActions.UnderXAnotherProgramPastesTheFilesAndTheMenuKeyOpensTheMenu",
                                          kUnderX);
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    if (!testsupport::OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
    const testsupport::TXDisplay x;
    ASSERT_TRUE(x.Connected());
    Select({"C:\\PICS\\MY PIC #1.GIF", "C:\\C.JPG"});
    ASSERT_TRUE(CopyForAnotherProgram(x));
    const auto paste = [](const char* type) { return Output({"xclip", "-selection", "clipboard", "-o", "-t", type}); };
    EXPECT_EQ(paste("text/uri-list"), Uri(c) + "\r\n" + Uri(b) + "\r\n") << "xclip -o -t text/uri-list";
    EXPECT_EQ(paste("text/plain"), c + "\n" + b) << "xclip -o -t text/plain";

    // The Menu key through the X server goes to the window the manager made active: the
    // menu opens at the current line.
    ASSERT_TRUE(testsupport::WaitActive(Morvenic::MainFrm, x));
    List().setFocus();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::focusWidget() == &List(); }, "the focus on the list",
                                       [] { return "the focus on " + testsupport::Named(QApplication::focusWidget()); }));
    const std::vector<std::string> texts = MenuTexts([] { Output({"xdotool", "key", "Menu"}); });
    ASSERT_FALSE(texts.empty()) << "no menu within " << testsupport::XWaitMs / 1000 << " s of xdotool's Menu key; "
                                << testsupport::ActiveWindows(x) << ", the focus on "
                                << testsupport::Named(QApplication::focusWidget());
    EXPECT_EQ(texts.front(), "&Open");
}

// GTK file managers (Thunar, Nautilus, Nemo; Caja under MATE's name) paste only their own
// type: "copy", then one URI a line, no line break after the last. Read back by another
// program on the display, and carried by a drag as well.
TEST_F(FileActions, UnderXGtkFileManagersGetTheirCopiedFilesType) {
    if (!std::getenv(kUnderX))
        return testsupport::RunInXSession("FileActions.UnderXGtkFileManagersGetTheirCopiedFilesType", kUnderX);
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    if (!testsupport::OnPath("xclip")) GTEST_SKIP() << "xclip is not installed";
    const testsupport::TXDisplay x;
    ASSERT_TRUE(x.Connected());
    Select({"C:\\PICS\\MY PIC #1.GIF", Summary, "C:\\C.JPG"});
    ASSERT_TRUE(CopyForAnotherProgram(x));
    const auto paste = [](const char* type) { return Output({"xclip", "-selection", "clipboard", "-o", "-t", type}); };
    const std::string copied = "copy\n" + Uri(c) + "\n" + Uri(b);
    const std::string targets = paste("TARGETS");
    for (const char* type : {"text/uri-list", "x-special/gnome-copied-files", "x-special/mate-copied-files"})
        EXPECT_NE(targets.find(type), std::string::npos) << type << " in " << targets;
    EXPECT_EQ(paste("x-special/gnome-copied-files"), copied);
    EXPECT_EQ(paste("x-special/mate-copied-files"), copied);

    const std::unique_ptr<QMimeData> drag(List().model()->mimeData(List().selectionModel()->selectedIndexes()));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->data("x-special/gnome-copied-files").toStdString(), copied);
}

}  // namespace

#include "test_file_actions.moc"
