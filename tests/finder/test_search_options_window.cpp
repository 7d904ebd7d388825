// The Search Options through the main window: the menu item and its dialog, the settings
// file read at start and after OK (a malformed one, a write that fails), a home of today's
// names searched under each setting with the same list as the command line gives, and the
// sentence on what the defaults leave out. Also the two mended faults met on the way: a
// removable drive without its disk is listed and found not ready, and Save's overwrite
// question names the log that will be written.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <sstream>

#include "FinderWindows.h"
#include "TestSupport.h"
#include "TodaysHome.h"
#include "finder/core/CommandLine.h"
#include "finder/core/Settings.h"
#include "platform/core/TestHooks.h"
#include "finder/ui/Drvcombo.h"
#include "finder/ui/Umorvenic.h"
#include "platform/ui/FileDialogs.h"

using namespace Morvenic;
using finderwindows::Lines;
using testsupport::TMessageScript;
using testsupport::ReadFile;
using testsupport::TScopedEnv;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// Runs `script` on the modal dialog the next event brings up; a script that leaves it
// open ends with Cancel.
void OnModal(std::function<void(QDialog*)> script) {
    QTimer::singleShot(0, [script] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        script(dlg);
        if (dlg->isVisible()) dlg->reject();
    });
}

class OptionsWindow : public finderwindows::TFinderWindows {
protected:
    TTempDir config;
    TScopedEnv env{"XDG_CONFIG_HOME", config.Path().c_str()};
    TMessageScript script;

    void SetUp() override { todayshome::Make(disk.Path()); }
    std::string File() const { return config / "Morvenic/Morvenic.conf"; }
    QString Status() const { return finderwindows::Part<QLabel>("StatusLine")->text(); }
    // The Search Options dialog, set as `o` says and closed with `button`.
    void SetInDialog(const TSearchOptions& o, const char* button) {
        OnModal([o, button](QDialog* dlg) {
            EXPECT_EQ(dlg->windowTitle(), "Search Options");
            dlg->findChild<QCheckBox*>("AnyCaseBox")->setChecked(o.AnyCase);
            dlg->findChild<QCheckBox*>("TodaysTypesBox")->setChecked(o.TodaysTypes);
            dlg->findChild<QPushButton*>(button)->click();
        });
        finderwindows::Action("SearchOptions1")->trigger();
    }
};

}  // namespace

TEST_F(OptionsWindow, MenuItemWithALetterOfItsOwnAndItsDialog) {
    Start();
    // Every item of the menu has a letter of its own (Search Options n, Find Duplicates u),
    // also while a search runs and the first item reads Stop Search.
    QAction* options = finderwindows::Action("SearchOptions1");
    auto letters = [](const char* when) {
        std::map<QChar, QString> taken;
        for (QAction* a : finderwindows::Part<QMenu>("Functions1")->actions()) {
            if (a->isSeparator()) continue;
            const QString text = a->text();
            const qsizetype at = text.indexOf('&');
            EXPECT_TRUE(at >= 0 && at + 1 < text.size()) << text.toStdString() << " " << when;
            if (at < 0 || at + 1 >= text.size()) continue;
            const auto [it, fresh] = taken.emplace(text[at + 1].toLower(), text);
            EXPECT_TRUE(fresh) << text.toStdString() << " shares its letter with " << it->second.toStdString() << " "
                               << when;
        }
        return taken;
    };
    EXPECT_EQ(letters("before a search")[QChar('n')], options->text());
    QString searchItem;
    platform::testhooks::SetDriveWalkHook([&](const std::string& dos) {
        if (dos != "C:\\") return;
        std::promise<void> done;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                searchItem = finderwindows::Action("SearchforImageFiles1")->text();
                letters("while a search runs");
                done.set_value();
            },
            Qt::QueuedConnection);
        done.get_future().wait();
    });
    finderwindows::Search();
    platform::testhooks::SetDriveWalkHook({});
    EXPECT_EQ(searchItem.toStdString(), "Stop Se&arch");
    // The dialog's boxes and their letters.
    OnModal([](QDialog* dlg) {
        EXPECT_EQ(dlg->findChild<QCheckBox*>("AnyCaseBox")->text(), "Match extensions in any &case");
        EXPECT_EQ(dlg->findChild<QCheckBox*>("TodaysTypesBox")->text(), "Also list &today's image types");
        EXPECT_FALSE(dlg->findChild<QCheckBox*>("AnyCaseBox")->isChecked());
        EXPECT_FALSE(dlg->findChild<QCheckBox*>("TodaysTypesBox")->isChecked());
        EXPECT_EQ(dlg->size(), dlg->minimumSize());
        EXPECT_EQ(dlg->size(), dlg->maximumSize());
    });
    options->trigger();
}

// Each setting as the dialog stores it: the window lists what the command line prints, and
// says how many more pictures every option on would list.
TEST_F(OptionsWindow, TodaysHomeUnderEachSettingAsTheCommandLineListsIt) {
    Start({}, "APP");
    for (const TSearchOptions& o : todayshome::kSettings) {
        const std::string label = std::to_string(o.AnyCase) + std::to_string(o.TodaysTypes);
        SetInDialog(o, "OKBtn");
        EXPECT_EQ(MainFrm->SearchOptions(), o) << label;
        EXPECT_EQ(ReadSearchOptions(), o) << label;
        finderwindows::Search();
        std::vector<std::string> expected = todayshome::Expected(o);
        expected.insert(expected.begin(), SummaryLine(static_cast<uint32_t>(expected.size()), "C:\\", "MYDISK"));
        EXPECT_EQ(Lines(), expected) << label;

        std::ostringstream out, err;
        EXPECT_EQ(RunCommandLine(ParseCommandLine({"--search", "C:"}), out, err), 0) << label;
        std::string window;
        for (const auto& l : Lines()) window += l + "\n";
        EXPECT_EQ(out.str(), window) << label;

        const QString more = QString::fromStdString(MorePicturesText(todayshome::More(o)));
        EXPECT_EQ(Status().endsWith(more), true) << Status().toStdString();
        if (o.AnyCase && o.TodaysTypes) EXPECT_FALSE(Status().contains("more picture")) << Status().toStdString();
    }
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(OptionsWindow, CancelChangesNothingAndAFailedWriteIsSaid) {
    WriteFile(File(), "[Search]\nAnyCase=true\nTodaysTypes=false\n");
    Start();
    EXPECT_EQ(MainFrm->SearchOptions(), (TSearchOptions{true, false}));  // read at start
    SetInDialog({false, true}, "CancelBtn");
    EXPECT_EQ(MainFrm->SearchOptions(), (TSearchOptions{true, false}));
    EXPECT_EQ(ReadFile(File()), "[Search]\nAnyCase=true\nTodaysTypes=false\n");
    EXPECT_TRUE(script.Requests().empty());

    // The folder of the settings cannot be made: a file stands in its way.
    TScopedEnv elsewhere("XDG_CONFIG_HOME", (config / "blocked").c_str());
    WriteFile(config / "blocked/Morvenic", "");
    SetInDialog({false, true}, "OKBtn");
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Error");
    EXPECT_EQ(script.Requests()[0].Text,
              "The settings could not be written to " + config / "blocked/Morvenic/Morvenic.conf" + ".");
    EXPECT_EQ(MainFrm->SearchOptions(), (TSearchOptions{true, false}));
}

TEST_F(OptionsWindow, AMalformedFileAtStartMeansTheSearchAsItAlwaysWas) {
    WriteFile(File(), "[Search]\nAnyCase=true\nTodaysTypes=sometimes\n");
    Start();
    EXPECT_EQ(MainFrm->SearchOptions(), TSearchOptions{});
    finderwindows::Search();
    std::vector<std::string> expected = todayshome::Expected({});
    expected.insert(expected.begin(), SummaryLine(static_cast<uint32_t>(expected.size()), "C:\\", "MYDISK"));
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(Status().endsWith(QString::fromStdString(MorePicturesText(13)))) << Status().toStdString();
    // OK writes a sound file in its place.
    SetInDialog({true, true}, "OKBtn");
    EXPECT_EQ(ReadSearchOptions(), (TSearchOptions{true, true}));
}

// Only a phone's photos: the search as it always was finds none and says so, and the status
// line says how many more the Search Options would list; with them on the photos are listed.
TEST_F(OptionsWindow, OnlyAPhonesPhotosAreFoundNoneAndCounted) {
    TTempDir phone;
    WriteFile(phone / "DCIM/Camera/PXL_20240601_101010123.jpg", "x");
    WriteFile(phone / "DCIM/Camera/PXL_20240602_111111456.jpg", "x");
    WriteFile(phone / "DCIM/Camera/PXL_20240603_121212789.mp4", "x");
    Start({testsupport::Drive('C', disk.Path(), "MYDISK"), testsupport::Drive('D', phone.Path(), "PHONE")});
    ASSERT_TRUE(finderwindows::Part<TDrvComboBox>("DrvComboBox")->SetSelectedDrive('d'));
    finderwindows::Search();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"No Image Files were found."});
    EXPECT_TRUE(Status().endsWith(QString::fromStdString(MorePicturesText(2)))) << Status().toStdString();

    script.Clear();
    SetInDialog({true, false}, "OKBtn");
    finderwindows::Search();
    EXPECT_EQ(Lines(), (std::vector<std::string>{SummaryLine(2, "D:\\", "PHONE"),
                                                  "D:\\DCIM\\Camera\\PXL_20240601_101010123.jpg",
                                                  "D:\\DCIM\\Camera\\PXL_20240602_111111456.jpg"}));
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_FALSE(Status().contains("more picture")) << Status().toStdString();
}

// A stick named in the drive table but not plugged in is listed as a drive without its
// disk; picked and searched, it is not ready: nothing is listed and the message says so.
TEST_F(OptionsWindow, ARemovableDriveWithoutItsDiskIsListedAndNotReady) {
    TTempDir media;
    Start({testsupport::Drive('C', disk.Path(), "MYDISK"),
           testsupport::Drive('A', media / "stick", "", platform::TDriveKind::Removable)});
    auto* combo = finderwindows::Part<TDrvComboBox>("DrvComboBox");
    ASSERT_GT(combo->count(), 0);
    EXPECT_EQ(combo->itemText(0), "a:");
    ASSERT_TRUE(combo->SetSelectedDrive('a'));
    finderwindows::Search();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(script.Texts(), std::vector<std::string>{"No Image Files were found."});
    EXPECT_TRUE(Status().contains("1 folder could not be read.")) << Status().toStdString();
    EXPECT_EQ(finderwindows::ResultCommandStates(), std::vector<bool>(6, true));
}

// MAY.TXT is saved as MAY.LOG; the real dialog asks about MAY.LOG, which is the file that
// would be replaced, and a No keeps it.
TEST_F(OptionsWindow, SaveAsksAboutTheLogItWillWrite) {
    Start({}, "APP");
    finderwindows::Search();
    ASSERT_FALSE(Lines().empty());
    WriteFile(disk / "APP/MAY.LOG", "OLD\r\n");
    WriteFile(disk / "APP/JUNE.TXT", "KEEP\r\n");
    auto saveAs = [](const char* typed) {
        OnModal([typed](QDialog* dlg) {
            auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        finderwindows::Click("SaveBtn");
    };
    script.Answer(platform::mbNo);
    saveAs("MAY.TXT");
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Text, "C:\\APP\\MAY.LOG already exists.\r\nDo you want to replace it?");
    EXPECT_EQ(ReadFile(disk / "APP/MAY.LOG"), "OLD\r\n");
    script.Clear();
    script.Answer(platform::mbYes);
    saveAs("MAY.TXT");
    EXPECT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(ReadFile(disk / "APP/MAY.LOG").substr(0, 2), Lines()[0].substr(0, 2));
    EXPECT_FALSE(std::filesystem::exists(disk / "APP/MAY.TXT"));
    // A typed name that exists while its log does not asks nothing: JUNE.TXT is not touched.
    script.Clear();
    saveAs("JUNE.TXT");
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_EQ(ReadFile(disk / "APP/JUNE.TXT"), "KEEP\r\n");
    EXPECT_TRUE(std::filesystem::exists(disk / "APP/JUNE.LOG"));
}
