// The copy progress window: its form, the Cancel button and Esc, fixed-size labels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "installer/ui/CCopy.h"

using Brevanor::TCCopyBox;

TEST(CopyBox, FormAsCreated) {
    TCCopyBox box;
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.windowTitle(), QString("Copying..."));
    EXPECT_EQ(box.Label1->text(), QString("Sourcefile:"));
    EXPECT_EQ(box.Label2->text(), QString("Targetfile:"));
    EXPECT_EQ(box.SourceLabel->text(), QString("Source"));
    EXPECT_EQ(box.TargetLabel->text(), QString("Target"));
    EXPECT_EQ(box.BitBtn1->text(), QString("Cancel"));
    EXPECT_EQ(box.Gauge->Progress(), 0);
    EXPECT_EQ(box.Gauge->Text(), QString("0%"));
    EXPECT_FALSE(box.CancelPressed);
    EXPECT_FALSE(box.isModal());
    EXPECT_EQ(box.size(), QSize(357, 152));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());

    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);

    // The red cross, and a different (outlined) picture while disabled.
    const QIcon icon = box.BitBtn1->icon();
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_NE(normal, disabled);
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
            QTest::mouseClick(box.BitBtn1, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(box.CancelPressed) << (byEsc ? "Esc" : "click");
        EXPECT_TRUE(box.isVisible()) << "the window stays open";
        // A second press changes nothing.
        QTest::mouseClick(box.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(box.CancelPressed);
        EXPECT_TRUE(box.isVisible());
    }
}

TEST(CopyBox, CentredAndLongPathsDoNotGrowTheLabels) {
    TCCopyBox box;
    box.ShowCentred();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((box.frameGeometry().center() - area.center()).manhattanLength(), 2);

    const QString longPath = "C:\\" + QString("VERYLONGDIRECTORYNAME\\").repeated(20) + "FILE.EXE";
    box.SourceLabel->setText(longPath);
    box.TargetLabel->setText(longPath);
    QApplication::processEvents();
    EXPECT_EQ(box.SourceLabel->geometry(), QRect(68, 12, 249, 13));
    EXPECT_EQ(box.TargetLabel->geometry(), QRect(68, 28, 249, 13));
    EXPECT_EQ(box.size(), QSize(357, 152));
}
