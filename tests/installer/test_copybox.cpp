// The copy progress window: its form, the Cancel button and Esc, fixed-size labels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "installer/ui/CCopy.h"
#include "platform/ui/Gauge.h"

using Brevanor::TCCopyBox;

namespace {

// A control of the form by its name.
template <class W = QWidget>
W* Control(const TCCopyBox& box, const char* name) {
    // findChild searches the whole tree below the window, so controls nested in a panel are found
    // too. It also matches the class: a name that exists on a control of another type gives null
    // and is reported here by that name.
    W* w = box.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}
QString Text(const TCCopyBox& box, const char* name) { return Control<QLabel>(box, name)->text(); }

}  // namespace

TEST(CopyBox, FormAsCreated) {
    TCCopyBox box;
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.windowTitle(), QString("Copying..."));
    EXPECT_EQ(Text(box, "Label1"), QString("Sourcefile:"));
    EXPECT_EQ(Text(box, "Label2"), QString("Targetfile:"));
    EXPECT_EQ(Text(box, "SourceLabel"), QString("Source"));
    EXPECT_EQ(Text(box, "TargetLabel"), QString("Target"));
    QPushButton* cancel = Control<QPushButton>(box, "BitBtn1");
    EXPECT_EQ(cancel->text(), QString("Cancel"));
    EXPECT_EQ(Control<platform::TGauge>(box, "Gauge")->Progress(), 0);
    EXPECT_EQ(Control<platform::TGauge>(box, "Gauge")->Text(), QString("0%"));
    EXPECT_NE(Control<QFrame>(box, "Panel1"), nullptr);
    EXPECT_FALSE(box.CancelPressed);
    EXPECT_FALSE(box.isModal());
    EXPECT_EQ(box.size(), QSize(357, 152));
    // Equal minimum and maximum sizes are what keep the user from resizing the window, so it stays
    // at 357 by 152.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());

    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);

    // The red cross, and a different (outlined) picture while disabled.
    const QIcon icon = cancel->icon();
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_NE(normal, disabled);
    // Point (8, 8) is the middle of the 16 by 16 picture, where the strokes of a cross meet. A
    // white, grey or black pixel has equal channels and cannot pass both limits below.
    const QColor centre = normal.pixelColor(8, 8);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 50);
}

TEST(CopyBox, CancelByClickOrEscOnlyRecordsTheRequest) {
    for (bool byEsc : {false, true}) {
        TCCopyBox box;
        box.ShowCentred();
        box.activateWindow();
        if (byEsc)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            QTest::mouseClick(Control<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
        // Events still queued, such as a hide or a close caused by the key or the click, are
        // delivered here. Without this the visibility check could pass too early.
        QApplication::processEvents();
        EXPECT_TRUE(box.CancelPressed) << (byEsc ? "Esc" : "click");
        EXPECT_TRUE(box.isVisible()) << "the window stays open";
        // A second press changes nothing.
        QTest::mouseClick(Control<QPushButton>(box, "BitBtn1"), Qt::LeftButton);
        EXPECT_TRUE(box.CancelPressed);
        EXPECT_TRUE(box.isVisible());
    }
}

TEST(CopyBox, CentredAndLongPathsDoNotGrowTheLabels) {
    TCCopyBox box;
    box.ShowCentred();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Halving odd widths and heights rounds each centre to whole pixels, so a distance of two,
    // counted over both axes together, is allowed.
    EXPECT_LE((box.frameGeometry().center() - area.center()).manhattanLength(), 2);

    // The path is 3 + 20 * 22 + 8 = 451 characters long, far more than a label 249 pixels wide can
    // show.
    const QString longPath = "C:\\" + QString("VERYLONGDIRECTORYNAME\\").repeated(20) + "FILE.EXE";
    box.ShowPaths(longPath, longPath);
    QApplication::processEvents();
    EXPECT_EQ(Text(box, "SourceLabel"), longPath);
    // The label keeps the full text while its rectangle stays put: its right edge is at 68 + 249 =
    // 317, inside the 357 of the window.
    EXPECT_EQ(Control(box, "SourceLabel")->geometry(), QRect(68, 12, 249, 13));
    EXPECT_EQ(Control(box, "TargetLabel")->geometry(), QRect(68, 28, 249, 13));
    EXPECT_EQ(box.size(), QSize(357, 152));
}
