// The message box and the general error report, through the scripted box.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestSupport.h"
#include "platform/Application.h"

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
