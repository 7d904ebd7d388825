// A 2 GB log opened through the main window in a child process put in a memory cgroup of
// 1 GB (made by the test, as root): the child must end by itself, having shown the list's
// refusal with the lines it read, instead of being killed by the kernel. Skipped, with the
// reason, where no memory cgroup can be made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>


#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BigLog.h"
#include "MemoryCgroup.h"
#include "TestSupport.h"
#include "finder/ui/ListBox.h"

namespace {

TEST(ListUnderMemoryCgroup, ATwoGigabyteLogInOneGigabyteEndsWithTheRefusalNotAKill) {
    std::string why;
    const testsupport::TMemoryCgroup cg = testsupport::MakeMemoryCgroup(int64_t(1) << 30, why);
    if (cg.dir.empty()) GTEST_SKIP() << why;
    testsupport::TTempDir dir;
    ASSERT_GT(testsupport::WriteBigLog(dir / "BIG.LOG", int64_t(2) << 30), 0);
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
    if (argc == 3 && std::string(argv[1]) == "--child") return testsupport::OpenBigLogChild(argc, argv, argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
