// A 2 GB log opened through the main window in a child process put in a memory cgroup of
// 1 GB (made by the test, as root): the child must end by itself, having shown the list's
// refusal with the lines it read, instead of being killed by the kernel. Skipped, with the
// reason, where no memory cgroup can be made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "MemoryCgroup.h"
#include "TestSupport.h"
#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/Drives.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"

namespace {

// The child: Open of C:\BIG.LOG with the window shown, as a user does it; every message box
// is written out with the count of lines listed while it was up.
int Child(int argc, char** argv, const std::string& dir) {
    platform::TApplication app(argc, argv);
    if (chdir(dir.c_str()) != 0) return 2;
    platform::TDriveInfo c;
    c.Letter = 'C';
    c.HostRoot = dir;
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDrives({c}));
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest& r) {
        std::printf("message \"%s\" with %d lines listed\n", r.Text.c_str(), Morvenic::MainFrm->List().Count());
        std::fflush(stdout);
        QCoreApplication::processEvents();  // the list is laid out and painted while the box is up
        return int(platform::mbOK);
    });
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\BIG.LOG";
        return true;
    });
    Morvenic::CreateForms();
    QCoreApplication::processEvents();
    Morvenic::MainFrm->findChild<QToolButton*>("OpenBtn")->click();
    QCoreApplication::processEvents();
    std::printf("ended with %d lines listed\n", Morvenic::MainFrm->List().Count());
    Morvenic::DestroyForms();
    return 0;
}

TEST(ListUnderMemoryCgroup, ATwoGigabyteLogInOneGigabyteEndsWithTheRefusalNotAKill) {
    std::string why;
    const testsupport::MemoryCgroup cg = testsupport::MakeMemoryCgroup(int64_t(1) << 30, why);
    if (cg.dir.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    {
        std::ofstream log(dir / "BIG.LOG", std::ios::binary);
        std::string buf;
        char line[96];
        for (int64_t bytes = 0, i = 0; bytes < (int64_t(2) << 30); ++i) {
            const int n = std::snprintf(line, sizeof line,
                                        "C:\\PICTURES\\HOLIDAY\\2024\\SUMMER\\IMG%09lld_ABCDEFGHIJK.GIF\r\n",
                                        static_cast<long long>(i));
            buf.append(line, static_cast<size_t>(n));
            bytes += n;
            if (buf.size() > (1 << 20)) {
                log.write(buf.data(), static_cast<std::streamsize>(buf.size()));
                buf.clear();
            }
        }
        log.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        ASSERT_TRUE(log.good());
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::string self = "/proc/self/exe", flag = "--child", folder = dir.Path();
    std::string procs = cg.procs;
    char* argv[] = {self.data(), flag.data(), folder.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        // Into the cgroup, then the program: the write is the only thing done after the fork.
        const int fd = ::open(procs.c_str(), O_WRONLY);
        if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(126);
        ::close(fd);
        ::execv(self.c_str(), argv);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::rmdir(cg.dir.c_str());
    ::unlink((dir / "BIG.LOG").c_str());

    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status) << "; it said: " << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    // The refusal was shown with the lines read so far listed, and they stayed listed.
    int shown = -1, ended = -2;
    const size_t at = said.find("message \"Unable to insert a line.\" with ");
    ASSERT_NE(at, std::string::npos) << said;
    std::sscanf(said.c_str() + at, "message \"Unable to insert a line.\" with %d", &shown);
    const size_t end = said.find("ended with ");
    ASSERT_NE(end, std::string::npos) << said;
    std::sscanf(said.c_str() + end, "ended with %d", &ended);
    EXPECT_GT(shown, 1000000) << said;
    EXPECT_EQ(ended, shown) << said;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::string(argv[1]) == "--child") return Child(argc, argv, argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
