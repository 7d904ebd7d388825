// The finder's windows on a small screen at twice the scale (800 x 500 logical pixels): each
// stands within the screen's free area with its buttons inside it, and Find Duplicates'
// columns keep their text when the window is maximized.
// CTest label: threads
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <string>

#include "FinderWindows.h"
#include "SmallScreen.h"
#include "finder/core/Settings.h"
#include "finder/ui/PreviewWindow.h"
#include "finder/ui/Uduplicates.h"
#include "platform/ui/FileDialogs.h"

using namespace finderwindows;
using testsupport::FitsTheScreen;
using testsupport::ModalFitsTheScreen;
using testsupport::WriteFile;

namespace {

class SmallScreen : public TFinderWindows {
protected:
    void SetUp() override {
        if (!testsupport::OnSmallScreen()) return;
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 500));
        WriteFile(disk / "A.GIF", "GIF89a same");
        WriteFile(disk / "B.GIF", "GIF89a same");
        Start();
        Search();
        ASSERT_EQ(List().Count(), 3);
    }
    void TearDown() override {
        if (!testsupport::OnSmallScreen()) return;
        TFinderWindows::TearDown();
    }
    testsupport::TMessageScript script;
};

TEST_F(SmallScreen, EveryWindowStandsWithinTheScreenWithItsButtonsInside) {
    if (!testsupport::OnSmallScreen())
        return testsupport::RunOnSmallScreen("SmallScreen.EveryWindowStandsWithinTheScreenWithItsButtonsInside");
    EXPECT_TRUE(FitsTheScreen(Morvenic::MainFrm));
    Morvenic::MainFrm->showNormal();
    EXPECT_TRUE(FitsTheScreen(Morvenic::MainFrm));

    // The modeless windows, as their commands show them.
    for (const char* command : {"FindDuplicates1", "ConfigureExternalViewer1", "DeleteLogFile1", "About1", "HelpItem"}) {
        SCOPED_TRACE(command);
        Action(command)->trigger();
        QWidget* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != Morvenic::MainFrm) shown = w;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(FitsTheScreen(shown));
        shown->close();
    }

    // The modal dialogs.
    EXPECT_TRUE(ModalFitsTheScreen([] { Action("SearchOptions1")->trigger(); })) << "Search Options";
    EXPECT_TRUE(ModalFitsTheScreen([] { Action("PrintLogFile1")->trigger(); })) << "Print";
    EXPECT_TRUE(ModalFitsTheScreen([] { Action("SaveSearchResults")->trigger(); })) << "Save";
    EXPECT_TRUE(ModalFitsTheScreen([] { Action("OpenSearchLogFile1")->trigger(); })) << "Open";

    // The preview pane, floating at the size it was kept at, and docked beside the list.
    Morvenic::TPreviewPlace floating;
    floating.Floating = true;
    floating.FloatingGeometry = QRect(300, 200, 700, 600);
    ASSERT_EQ(Morvenic::WritePreviewPlace(floating), "");
    Morvenic::DestroyForms();
    Morvenic::CreateForms();
    const QRect area = Morvenic::MainFrm->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Morvenic::MainFrm->frameGeometry() == area; }, testsupport::XWaitMs));
    Action("PreviewImage1")->trigger();
    auto* pane = Morvenic::MainFrm->findChild<Morvenic::TPreviewWindow*>("PreviewWindow");
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isFloating());
    EXPECT_TRUE(FitsTheScreen(pane));
    pane->setFloating(false);
    EXPECT_TRUE(FitsTheScreen(Morvenic::MainFrm));
}

TEST_F(SmallScreen, FindDuplicatesMaximizedShowsItsColumnsWhole) {
    if (!testsupport::OnSmallScreen())
        return testsupport::RunOnSmallScreen("SmallScreen.FindDuplicatesMaximizedShowsItsColumnsWhole");
    Action("FindDuplicates1")->trigger();
    auto* dlg = Morvenic::MainFrm->findChild<Morvenic::TDupDialog*>("DupDialog");
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->Running(); }, testsupport::XWaitMs));
    // The group's heading row, then its files' rows.
    auto* tree = PartOf<QTreeView>(dlg, "Groups");
    ASSERT_GE(tree->model()->rowCount(), 2);
    dlg->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->isMaximized(); }, testsupport::XWaitMs));
    EXPECT_TRUE(FitsTheScreen(dlg));
    // Size, Date and Pixels each as wide as their widest text; the file's name takes the rest.
    for (int column = 1; column < tree->model()->columnCount(); ++column) {
        const QString file = tree->model()->index(1, column).data().toString();
        const std::string heading = tree->model()->headerData(column, Qt::Horizontal).toString().toStdString();
        const int text = tree->fontMetrics().horizontalAdvance(file);
        EXPECT_GE(tree->header()->sectionSize(column), text) << heading << " \"" << file.toStdString() << "\"";
        EXPECT_GE(tree->header()->sectionSize(column), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column))
            << heading;
    }
}

}  // namespace
