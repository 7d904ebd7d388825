// Brevanor's command line: --help and --version answer and end; anything else is refused.
#include <gtest/gtest.h>

#include <sstream>

#include "installer/core/CommandLine.h"

using Brevanor::HandleCommandLine;

// The return value is the exit code when the command line was answered, 0 here, and the text goes
// to the out stream alone.
TEST(BrevanorCommandLine, HelpAndVersionPrintAndEnd) {
    for (const char* help : {"--help", "-h"}) {
        std::ostringstream out, err;
        EXPECT_EQ(HandleCommandLine({help}, out, err), 0);
        EXPECT_EQ(out.str(), Brevanor::HelpText());
        EXPECT_EQ(err.str(), "");
    }
    // The help says how to start it from a disk, and where the package keeps one.
    EXPECT_NE(Brevanor::HelpText().find("./INSTALL"), std::string::npos);
    EXPECT_NE(Brevanor::HelpText().find("install-disk"), std::string::npos);
    std::ostringstream out, err;
    EXPECT_EQ(HandleCommandLine({"--version"}, out, err), 0);
    // Compared whole, newline included, so a new version number must be changed here too.
    EXPECT_EQ(out.str(), "Brevanor 1.10\n");
}

TEST(BrevanorCommandLine, NoArgumentsOpenTheWindowAnythingElseIsNamedAndRefused) {
    std::ostringstream out, err;
    // An empty optional rather than 0 tells the caller to carry on instead of exiting.
    EXPECT_EQ(HandleCommandLine({}, out, err), std::nullopt);
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // A valid --help does not rescue the rest: with --frob after it the result is still 2 and no
    // help is printed. Two known options together are refused as well.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"INSTALL.INF"}, "unexpected argument 'INSTALL.INF'"},
        {{"--help", "--frob"}, "unknown option '--frob'"},
        {{"--help", "--version"}, "go alone"},
    };
    for (const Case& c : cases) {
        std::ostringstream o, e;
        EXPECT_EQ(HandleCommandLine(c.args, o, e), 2) << c.named;
        EXPECT_EQ(o.str(), "") << c.named;
        // Only a part of the message is matched, so the wording around it may change.
        EXPECT_NE(e.str().find(c.named), std::string::npos) << e.str();
    }
}
