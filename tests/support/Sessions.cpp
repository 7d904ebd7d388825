/*
 * Gives tests a private X screen with a window manager, a private session bus, and a way to run
 * one test again in a child process. Start spawns a child with a changed environment and
 * redirected output, and Finish waits for it under a deadline and reaps it. The session classes
 * build on both: they learn a display number or bus address from a line the child writes to a
 * pipe, and stop their children when destroyed. TXDisplay is a separate client connection that
 * asks the server about windows, which the X session uses to tell when its window manager is up.
 */
#include "Sessions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TestSupport.h"

extern char** environ;

namespace testsupport {

namespace {

// The first line a child writes to a pipe as its descriptor 3 (Xvfb's display number once
// it takes connections, dbus-daemon's address once it listens), within XWaitMs; "" when none
// comes.
std::string FirstLine(int fd) {
    std::string line;
    struct pollfd p {fd, POLLIN, 0};
    // One deadline covers the whole line, so a child that writes slowly cannot stretch the wait
    // byte by byte.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(XWaitMs);
    char c;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // A read of 0 bytes means that every write end is closed, so a child that dies early ends
        // the wait at once instead of at the deadline.
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

void Stop(pid_t pid) {
    // kill() takes 0 and negative numbers as process groups or as every process, so a child that
    // never started must not get that far.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (Finish(pid, 5) < 0) ::waitpid(pid, nullptr, WNOHANG);
}

}  // namespace

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    // With PATH "/bin:/usr/bin" the entries are cut at 0 to 4 and 5 to 13, then start becomes 14,
    // past the size of 13, and the loop ends. Empty entries are passed over, not taken as the
    // current folder.
    for (size_t start = 0; start <= p.size();) {
        const size_t end = std::min(p.find(':', start), p.size());
        if (end > start && ::access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Entries of env must have the form NAME=value and take the place of inherited variables of the
// same name. Returns -1 when the spawn fails; otherwise the caller owns the child and has to reap
// it with Finish or Stop.
pid_t Start(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& output,
            int fd3) {
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
            // The compared part includes the "=": "DISPLAY=:5" replaces "DISPLAY=:0", but a
            // variable "DISPLAY_X=1" differs at the eighth character and stays.
            return var.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        });
        if (!replaced) envs.push_back(var);
    }
    // These arrays point into the strings of args and envs, so neither vector may change from here
    // until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open of descriptor 1, so that both streams share one file and one offset and
    // neither overwrites the other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The child's exit code, or -1 when a signal ended it or the time ran out. On a timeout it is
// killed and then waited for without a limit, so no zombie is left.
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

TXSession::TXSession() {
    if (!OnPath("Xvfb") || !OnPath("openbox") || !OnPath("xdotool")) {
        why_ = "Xvfb, openbox or xdotool is not installed";
        // Tells a machine without the programs, where RunInXSession skips, from a session that
        // failed to start, where it fails the test.
        missing_ = true;
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // -displayfd: the server takes a free display and writes its number.
    xvfb_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, "/dev/null",
                  fds[1]);
    ::close(fds[1]);
    // The parent's write end has to be closed by now: while it stayed open, the death of the
    // server would not show as end of file.
    const std::string number = xvfb_ > 0 ? FirstLine(fds[0]) : "";
    ::close(fds[0]);
    if (number.empty()) {
        why_ = "Xvfb did not name its display within " + std::to_string(XWaitMs / 1000) + " s";
        return;
    }
    display_ = ":" + number;
    wm_ = Start({"openbox"}, {"DISPLAY=" + display_});
    if (wm_ <= 0) {
        why_ = "openbox did not start";
        return;
    }
    // A window mapped before the manager runs is managed late, and the toolkit reads the
    // manager's abilities when it connects: the session is ready once openbox has taken the
    // screen and announced itself on the root.
    TXDisplay probe(display_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(XWaitMs);
    int status = 0;
    while (probe.Connected() && !probe.WindowManager()) {
        if (::waitpid(wm_, &status, WNOHANG) == wm_) {
            // waitpid has already reaped it, and its number may be reused, so the destructor must
            // not signal it.
            wm_ = -1;
            why_ = "openbox ended before it managed the screen";
            return;
        }
        // Leaves the loop without a reason set; the checks below ask once more and choose the
        // message.
        if (std::chrono::steady_clock::now() > until) break;
        ::usleep(10000);
    }
    if (!probe.Connected())
        why_ = "no connection to the X server on " + display_;
    else if (!probe.WindowManager())
        why_ = "openbox did not set _NET_SUPPORTING_WM_CHECK on " + display_ + " within " +
               std::to_string(XWaitMs / 1000) + " s";
}

TXSession::~TXSession() {
    // The window manager is a client of the server, so it is stopped while its display still
    // exists.
    Stop(wm_);
    Stop(xvfb_);
}

TBusSession::TBusSession() {
    if (!OnPath("dbus-daemon")) {
        why_ = "dbus-daemon is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Services the bus could start come from the data folders: empty ones, so that no
    // program of the machine answers for a name a test asks for.
    services_ = std::make_unique<TTempDir>();
    daemon_ = Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                    {"XDG_DATA_HOME=" + services_->Path(), "XDG_DATA_DIRS=" + services_->Path()}, "/dev/null", fds[1]);
    ::close(fds[1]);
    address_ = daemon_ > 0 ? FirstLine(fds[0]) : "";
    ::close(fds[0]);
    if (address_.empty()) why_ = "dbus-daemon did not start";
}

// The daemon is stopped in the body, before the members are destroyed and its temporary services
// folder with them.
TBusSession::~TBusSession() { Stop(daemon_); }

// Starts this same executable with a filter for the one test; the marker variable lets the test
// see that it is the child.
void RunAgain(const std::string& test, const std::string& marker, const std::vector<std::string>& env) {
    TTempDir out;
    std::vector<std::string> all = {marker + "=1"};
    all.insert(all.end(), env.begin(), env.end());
    const pid_t child = Start({"/proc/self/exe", "--gtest_filter=" + test}, all, out / "log");
    ASSERT_GT(child, 0);
    const int code = Finish(child, 240);
    const std::string log = ReadFile(out / "log");
    EXPECT_EQ(code, 0) << log;
    // An exit code of 0 is not enough: a filter that matches nothing and a skipped test also give
    // 0. The log must therefore show one passed test and no skipped one.
    EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
    EXPECT_EQ(log.find("[  SKIPPED ]"), std::string::npos) << log;
}

void RunInXSession(const std::string& test, const std::string& marker, const std::vector<std::string>& env) {
    // Lives until RunAgain has returned, so the server outlasts the child that draws on it. The
    // skip and assert macros below return from this function only, not from the test that called
    // it.
    TXSession x;
    if (x.Missing()) GTEST_SKIP() << x.Why();
    ASSERT_TRUE(x.Ready()) << x.Why();
    // The same test program on that display, through the X platform. The session bus
    // library that the X platform loads keeps a buffer to the end: not ours.
    // The X platform's plugins hold thread-local blocks of their own, and the sanitizer
    // runtime's __tls_get_addr interceptor (GCC 12) now and then takes a heap block for an old
    // glibc's TLS header and reads before it: the leak check's tracer then dies with signal 11
    // after the test has passed. Without the interceptor those blocks are only scanned as heap.
    TTempDir supp;
    WriteFile(supp / "lsan.supp", "leak:libdbus-1.so\n");
    std::vector<std::string> all = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb",
                                    "LSAN_OPTIONS=suppressions=" + supp / "lsan.supp" + ":intercept_tls_get_addr=0"};
    all.insert(all.end(), env.begin(), env.end());
    RunAgain(test, marker, all);
}

namespace {

// Replies from xcb are allocated with malloc and belong to the caller, so they need free and not
// delete.
template <class T>
struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

}  // namespace

TXDisplay::TXDisplay(const std::string& display) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    // xcb_connect returns an object even on failure, which still has to be released. c_ is set
    // only when the screen is found too.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name may select a screen: ":5.1" gives screen 1, hence one step. When rem
    // reaches 0 the server has no such screen.
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    c_ = c;
    root_ = it.data->root;
}

TXDisplay::~TXDisplay() {
    if (c_) xcb_disconnect(c_);
}

// Needs a connection, which the callers check first. An unknown name is created on the server, so
// 0 means that the request failed.
uint32_t TXDisplay::Atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
}

std::vector<uint32_t> TXDisplay::Windows(uint32_t window, const char* property) const {
    std::vector<uint32_t> out;
    if (!c_) return out;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, Atom(property), XCB_ATOM_WINDOW, 0, 4096), nullptr));
    // A missing property has format 0 and a vanished window gives no reply; both come back as an
    // empty list.
    if (!r || r->format != 32) return out;
    const auto* w = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes: 12 bytes are 3 windows. The request is limited to 4096 units of 32
    // bits, so to 4096 windows.
    out.assign(w, w + xcb_get_property_value_length(r.get()) / 4);
    return out;
}

uint32_t TXDisplay::ActiveWindow() const {
    const auto w = Windows(root_, "_NET_ACTIVE_WINDOW");
    return w.empty() ? 0 : w.front();
}

uint32_t TXDisplay::WindowManager() const {
    const auto w = Windows(root_, "_NET_SUPPORTING_WM_CHECK");
    if (w.empty() || !w.front()) return 0;
    // A manager that died can leave its property on the root. The window it names must exist and
    // name itself, or the manager does not count as running.
    const auto self = Windows(w.front(), "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self.front() == w.front() ? w.front() : 0;
}

// Ordered from the bottom window to the top one, as the window manager hints define it.
std::vector<uint32_t> TXDisplay::Stacking() const { return Windows(root_, "_NET_CLIENT_LIST_STACKING"); }

bool TXDisplay::Viewable(uint32_t window) const {
    if (!c_) return false;
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped; other windows may still
    // cover it.
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

uint32_t TXDisplay::SelectionOwner(const std::string& selection) const {
    if (!c_) return 0;
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, Atom(selection.c_str())), nullptr));
    return r ? r->owner : 0;
}

std::string TXDisplay::Describe(uint32_t window) const {
    if (!window) return "none";
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", unsigned(window));
    std::string out = id;
    if (!c_) return out;
    // The limit of 256 units of 32 bits cuts a title after 1024 bytes.
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 256), nullptr));
    if (r && r->format == 8)
        out += " \"" +
               std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                           size_t(xcb_get_property_value_length(r.get()))) +
               "\"";
    return out;
}

}  // namespace testsupport
