// The message box and the general error report, through the scripted box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/Application.h"

TEST(MessageBox, CaptionsByKindAndAnswer) {
    testsupport::MessageScript script;
    script.Answer(platform::mbNo);
    int answer = platform::MessageDlg("Delete X.LOG", platform::MsgKind::Warning,
                                      platform::mbYes | platform::mbNo);
    EXPECT_EQ(answer, platform::mbNo);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Warning");
    EXPECT_EQ(platform::CaptionOf(platform::MsgKind::Confirm), "Confirm");
    EXPECT_EQ(platform::CaptionOf(platform::MsgKind::Information), "Information");
}

TEST(MessageBox, GeneralErrorReportAddsFullStop) {
    testsupport::MessageScript script;
    auto* app = platform::TApplication::Instance();
    ASSERT_NE(app, nullptr);
    app->Title = "Morvenic";
    platform::Guarded([] { throw std::runtime_error("File access denied"); });
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Morvenic");
    EXPECT_EQ(script.Requests()[0].Text, "File access denied.");
    EXPECT_TRUE(script.Requests()[0].ErrorIcon);
    EXPECT_EQ(script.Requests()[0].Buttons, platform::mbOK);
}

// The real box: its buttons stand in the fixed order whatever roles the desktop sorts by,
// the first is the default, and Esc answers as before (the one "No", the one button).
TEST(MessageBox, RealBoxKeepsTheFixedOrderOfItsButtons) {
    struct Case {
        int buttons;
        std::vector<std::string> row;
        int escapeAnswer;
    } cases[] = {
        {platform::mbYes | platform::mbNo | platform::mbAll, {"&Yes", "&No", "&All"}, platform::mbNo},
        {platform::mbYes | platform::mbNo, {"&Yes", "&No"}, platform::mbNo},
        {platform::mbOK | platform::mbCancel | platform::mbHelp, {"&OK", "&Cancel", "&Help"},
         platform::mbCancel},
        {platform::mbOK, {"&OK"}, platform::mbOK},
    };
    platform::SetMessageBoxHandler(nullptr);
    for (const auto& c : cases) {
        std::vector<std::string> row;
        std::string defaultText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QList<QPushButton*> shown;
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->isVisible()) shown.push_back(b);
            std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) {
                return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
            });
            for (QPushButton* b : shown) row.push_back(b->text().toStdString());
            if (box->defaultButton()) defaultText = box->defaultButton()->text().toStdString();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const int answer = platform::MessageDlg("Overwrite C:\\X", platform::MsgKind::Confirm,
                                                c.buttons);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(defaultText, c.row.front());
        EXPECT_EQ(answer, c.escapeAnswer) << c.row.front();
    }
}
