#include "Sessions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "TestSupport.h"

extern char** environ;

namespace testsupport {

namespace {

// The first line a child writes to a pipe as its descriptor 3 (Xvfb's display number,
// dbus-daemon's address), within ten seconds; "" when none comes.
std::string FirstLine(int fd) {
    std::string line;
    struct pollfd p {fd, POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (Finish(pid, 5) < 0) ::waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    for (size_t start = 0; start <= p.size();) {
        const size_t end = std::min(p.find(':', start), p.size());
        if (end > start && ::access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

pid_t Start(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& output,
            int fd3) {
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
            return var.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        });
        if (!replaced) envs.push_back(var);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int Finish(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XSession::XSession() {
    if (!OnPath("Xvfb") || !OnPath("openbox") || !OnPath("xdotool")) {
        why_ = "Xvfb, openbox or xdotool is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // -displayfd: the server takes a free display and writes its number.
    xvfb_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, "/dev/null",
                  fds[1]);
    ::close(fds[1]);
    const std::string number = xvfb_ > 0 ? FirstLine(fds[0]) : "";
    ::close(fds[0]);
    if (number.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
    wm_ = Start({"openbox"}, {"DISPLAY=" + display_});
    if (wm_ <= 0) why_ = "openbox did not start";
}

XSession::~XSession() {
    Stop(wm_);
    Stop(xvfb_);
}

BusSession::BusSession() {
    if (!OnPath("dbus-daemon")) {
        why_ = "dbus-daemon is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Services the bus could start come from the data folders: empty ones, so that no
    // program of the machine answers for a name a test asks for.
    services_ = std::make_unique<TempDir>();
    daemon_ = Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                    {"XDG_DATA_HOME=" + services_->Path(), "XDG_DATA_DIRS=" + services_->Path()}, "/dev/null", fds[1]);
    ::close(fds[1]);
    address_ = daemon_ > 0 ? FirstLine(fds[0]) : "";
    ::close(fds[0]);
    if (address_.empty()) why_ = "dbus-daemon did not start";
}

BusSession::~BusSession() { Stop(daemon_); }

void RunInXSession(const std::string& test, const std::string& marker, const std::vector<std::string>& env) {
    XSession x;
    if (!x.Ready()) GTEST_SKIP() << x.Why();
    // The same test program on that display, through the X platform. The session bus
    // library that the X platform loads keeps a buffer to the end: not ours.
    TempDir out;
    WriteFile(out / "lsan.supp", "leak:libdbus-1.so\n");
    std::vector<std::string> all = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb", marker + "=1",
                                    "LSAN_OPTIONS=suppressions=" + out / "lsan.supp"};
    all.insert(all.end(), env.begin(), env.end());
    const pid_t child = Start({"/proc/self/exe", "--gtest_filter=" + test}, all, out / "log");
    ASSERT_GT(child, 0);
    const int code = Finish(child, 240);
    const std::string log = ReadFile(out / "log");
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
    EXPECT_EQ(log.find("[  SKIPPED ]"), std::string::npos) << log;
}

}  // namespace testsupport
