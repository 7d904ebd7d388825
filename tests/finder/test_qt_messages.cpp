// Qt's messages on the command line's standard error: the image plugins' chatter about the
// pictures they decode is dropped, through the program itself with a real damaged picture
// (a cut JPEG), unless QT_LOGGING_RULES asks for it; every other message of Qt's is passed
// on. (A TGA without its 2.0 footer, which Qt's TGA handler complained of, is read by the
// program's own reader and shown.)
// CTest label: threads
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "platform/core/QtMessages.h"

using testsupport::TTempDir;

namespace {

Q_LOGGING_CATEGORY(lcJpeg, "qt.gui.imageio.jpeg")
Q_LOGGING_CATEGORY(lcFonts, "qt.qpa.fonts")

// Two copies of a picture (so that --duplicates has a group to print) and a JPEG cut short
// (libjpeg: "Corrupt JPEG data: premature end of data segment").
class DamagedPictures : public ::testing::Test {
protected:
    TTempDir disk, config;
    void SetUp() override {
        ASSERT_TRUE(testimages::Save(disk / "ORIG.JPG", testimages::Pattern(320, 240), "JPEG", 90));
        testimages::WriteBytes(disk / "COPY.JPG", testimages::ReadBytes(disk / "ORIG.JPG"));
        const QByteArray whole = testimages::ReadBytes(disk / "ORIG.JPG");
        testimages::WriteBytes(disk / "CUT.JPG", whole.left(whole.size() / 2));
    }
    runprogram::TOutcome Run(std::vector<std::string> env) {
        env.insert(env.end(), {"HOME=" + config.Path(), "XDG_CONFIG_HOME=" + config.Path(),
                               "XDG_CACHE_HOME=" + config.Path(), "DOSDRIVES=D=" + disk.Path(),
                               "PATH=/usr/bin:/bin"});
        return runprogram::Run(MORVENIC_PROGRAM, {"--search", "D:", "--duplicates", "--similar"}, env);
    }
};

}  // namespace

TEST_F(DamagedPictures, TheDecodersChatterStaysOffTheCommandLine) {
    const runprogram::TOutcome r = Run({});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "D:\\COPY.JPG\nD:\\ORIG.JPG\n");
    EXPECT_EQ(r.Err, "");
    // Asked for, as when a picture is being debugged, it is there: the pictures do make the
    // plugins talk.
    const runprogram::TOutcome asked = Run({"QT_LOGGING_RULES=qt.gui.imageio*=true"});
    EXPECT_EQ(asked.Out, r.Out);
    EXPECT_NE(asked.Err.find("qt.gui.imageio.jpeg: Corrupt JPEG data"), std::string::npos) << asked.Err;
    // A plugin's own category asks for it too.
    const runprogram::TOutcome jpeg = Run({"QT_LOGGING_RULES=qt.gui.imageio.jpeg=true"});
    EXPECT_NE(jpeg.Err.find("qt.gui.imageio.jpeg: Corrupt JPEG data"), std::string::npos) << jpeg.Err;
}

TEST(QtMessageFilter, DropsTheImagePluginsMessagesUnlessTheRulesAskAndPassesTheRestOn) {
    using platform::IsDroppedQtMessage;
    struct Case {
        QtMsgType type;
        const char* category;
        const char* text;
        const char* rules;
        bool dropped;
    } cases[] = {
        {QtWarningMsg, "qt.gui.imageio.jpeg", "Corrupt JPEG data: 12 extraneous bytes", "", true},
        {QtWarningMsg, "qt.gui.imageio", "libpng warning: iCCP: known incorrect sRGB profile", "", true},
        {QtCriticalMsg, "qt.gui.imageio.gif", "x", "", true},
        {QtWarningMsg, "default", "QTgaHandler::canRead(): Image type (non-TrueVision 2.0) not supported", "", true},
        {QtWarningMsg, nullptr, "QtIcoHandler::canRead() called with no device", "", true},
        {QtWarningMsg, "default", "QICNSHandler::read(): The device wasn't parsed properly!", "", true},
        // Not the plugins': passed on.
        {QtWarningMsg, "default", "QWidget::repaint: Recursive repaint detected", "", false},
        {QtWarningMsg, "qt.qpa.xcb", "QXcbConnection: XCB error", "", false},
        {QtWarningMsg, "qt.gui.imageiox", "a category of its own", "", false},
        {QtWarningMsg, "morvenic", "QTgaHandler:: in a category of its own", "", false},
        {QtFatalMsg, "qt.gui.imageio", "fatal", "", false},
        // The rules, the last that matches deciding; a type named in a rule is that type only.
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "qt.gui.imageio*=true", false},
        {QtWarningMsg, "default", "QTgaHandler::canRead(): x", "qt.gui.imageio*=true", false},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "*=true", false},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "*.jpeg=true", false},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "qt.gui.imageio.jpeg.warning = true", false},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "qt.gui.imageio.jpeg.debug=true", true},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "qt.*=true;qt.gui.imageio*=false", true},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "qt.gui.imageio*=false\nqt.gui.*=true", false},
        {QtWarningMsg, "qt.gui.imageio.jpeg", "x", "qt.qpa.*=true", true},
        {QtWarningMsg, "default", "QTgaHandler::canRead(): x", "qt.gui.imageio.jpeg=true", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDroppedQtMessage(c.type, c.category, QString::fromUtf8(c.text), QString::fromUtf8(c.rules)),
                  c.dropped)
            << (c.category ? c.category : "(none)") << ": " << c.text << " under " << c.rules;
}

// In this process: what the filter passes on reaches the handler that was there before it.
TEST(QtMessageFilter, PassesOtherMessagesToTheHandlerBefore) {
    static std::vector<std::string> seen;
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { seen.push_back(text.toStdString()); });
    platform::InstallQtMessageFilter();
    qWarning("QTgaHandler::canRead(): Image type (non-TrueVision 2.0) not supported");
    qCWarning(lcJpeg) << "Corrupt JPEG data";
    qWarning("a message of the program's own");
    qCWarning(lcFonts).noquote() << "no font";
    qInstallMessageHandler(before);
    EXPECT_EQ(seen, (std::vector<std::string>{"a message of the program's own", "no font"}));
}
