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
#include "platform/core/DisplayText.h"
#include "platform/ui/Application.h"

TEST(MessageBox, CaptionsByKindAndAnswer) {
    testsupport::TMessageScript script;
    script.Answer(platform::mbNo);
    int answer = platform::MessageDlg("Delete X.LOG", platform::TMsgKind::Warning,
                                      platform::mbYes | platform::mbNo);
    EXPECT_EQ(answer, platform::mbNo);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].Caption, "Warning");
    EXPECT_EQ(platform::CaptionOf(platform::TMsgKind::Confirm), "Confirm");
    EXPECT_EQ(platform::CaptionOf(platform::TMsgKind::Information), "Information");
}

TEST(MessageBox, GeneralErrorReportAddsFullStop) {
    testsupport::TMessageScript script;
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
        const int answer = platform::MessageDlg("Overwrite C:\\X", platform::TMsgKind::Confirm,
                                                c.buttons);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(defaultText, c.row.front());
        EXPECT_EQ(answer, c.escapeAnswer) << c.row.front();
    }
}

// The one display form: valid UTF-8 as it is, other bytes as Latin-1, a C0 control or DEL as
// its picture (ESC as U+241B), the C1 controls, the bidirectional ones and the line separators
// as "?", so that no name can break a line, act on what shows it or show its text in another
// order.
TEST(DisplayText, ControlsShowAsTheirPicturesAndOrderChangesAsQuestionMarks) {
    struct Case {
        std::string bytes;
        QString shown;
    } cases[] = {
        {"C:\\CAF\xC9.GIF", QString::fromUtf8("C:\\CAF\u00C9.GIF")},
        {"C:\\CAF\xC3\x89.GIF", QString::fromUtf8("C:\\CAF\u00C9.GIF")},
        {"\xE2\x80\xAE" "fig.exe", "?fig.exe"},            // U+202E right-to-left override
        {"a\xE2\x81\xA6" "b\xE2\x81\xA9", "a?b?"},         // U+2066 .. U+2069 isolates
        {"\xE2\x80\x8F\xD8\x9C", "??"},                    // U+200F, U+061C marks
        {"one\xE2\x80\xA8two", "one?two"},                 // U+2028 line separator
        {"c1\xC2\x85", "c1?"},                             // U+0085, a C1 control
        {"tab\tcr\r\nlf\n", QString::fromUtf8("tab\u2409cr\u240D\u240Alf\u240A")},
        {"esc\x1b[31mred.GIF\x7f", QString::fromUtf8("esc\u241B[31mred.GIF\u2421")},
        {std::string(1, '\0'), QString::fromUtf8("\u2400")},
        {"\xF0\x9F\x93\xB7.GIF", QString::fromUtf8("\U0001F4F7.GIF")},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::DisplayText(c.bytes), c.shown) << c.bytes;
    // In a message, CR LF ends a line; a lone CR or LF is a control like any other.
    EXPECT_EQ(platform::DisplayMessage("Copy\r\nfor: A\nB\r"), QString::fromUtf8("Copy\nfor: A\u240AB\u240D"));
}

// Bytes edited through their display form: what the edit left alone keeps its bytes.
TEST(DisplayText, AnEditKeepsTheBytesItLeftAlone) {
    struct Case {
        std::string before;
        QString edited;
        std::string after;
    } cases[] = {
        {"C:\\SH\xD6W", QString::fromUtf8("C:\\SH\u00D6W --fit"), "C:\\SH\xD6W --fit"},
        {"C:\\SH\xD6W", QString::fromUtf8("D:\\SH\u00D6W"), "D:\\SH\xD6W"},
        {"C:\\SH\xD6W", QString::fromUtf8("C:\\SH\u00D6\u00D6W"), "C:\\SH\xD6\xC3\x96W"},  // typed: UTF-8
        {"A\nB", QString::fromUtf8("A\u240AB"), "A\nB"},
        {"A\nB", QString::fromUtf8("A\u240A?B"), "A\n?B"},
        {"\xF0\x9F\x93\xB7x", QString::fromUtf8("\U0001F4F7"), "\xF0\x9F\x93\xB7"},
        {"x\xF0\x9F\x93\xB7", QString::fromUtf8("\U0001F4F8"), "\xF0\x9F\x93\xB8"},
        {"abc", "", ""},
    };
    for (const auto& c : cases) {
        platform::TEditedBytes e;
        e.SetBytes(c.before);
        EXPECT_EQ(e.BytesFor(c.edited), c.after) << c.before;
        e.SetShown(c.edited);
        EXPECT_EQ(e.Bytes(), c.after) << c.before;
    }
}

// The real box shows its text in the display form and as plain text, never as markup.
TEST(MessageBox, RealBoxShowsNamesAsTheListShowsThem) {
    platform::SetMessageBoxHandler(nullptr);
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        format = box->textFormat();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    platform::MessageDlg("Erase C:\\<b>CAF\xC9</b>\xE2\x80\xAE" "fig.GIF", platform::TMsgKind::Warning,
                         platform::mbYes | platform::mbCancel);
    EXPECT_EQ(shown, QString::fromUtf8("Erase C:\\<b>CAF\u00C9</b>?fig.GIF"));
    EXPECT_EQ(format, Qt::PlainText);
}
