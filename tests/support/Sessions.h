#pragma once
// Child processes for the tests: programs started with an environment of their own, an X
// server with a window manager (Xvfb + openbox), a private D-Bus session bus, and the
// calling test run again inside such a session.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class TempDir;

// True when `program` is an executable on PATH.
bool OnPath(const std::string& program);

// Starts a program with the process's environment plus `env` (a name given there replaces
// the process's own), its output to `output` (or nowhere) and, where `fd3` is given, that
// descriptor as its descriptor 3. The pid, or -1.
pid_t Start(std::vector<std::string> args, const std::vector<std::string>& env,
            const std::string& output = "/dev/null", int fd3 = -1);
// Waits for a child up to `seconds`, then kills it; its exit code, -1 when it did not exit.
int Finish(pid_t pid, double seconds);

// An X server of its own (Xvfb on a free display) with openbox managing its windows.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    bool Ready() const { return why_.empty() && wm_ > 0; }
    const std::string& Why() const { return why_; }
    const std::string& Display() const { return display_; }

private:
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    std::string display_;
    std::string why_;
};

// A private session bus (dbus-daemon --session), stopped at the end.
class BusSession {
public:
    BusSession();
    ~BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;
    bool Ready() const { return !address_.empty(); }
    const std::string& Why() const { return why_; }
    // What DBUS_SESSION_BUS_ADDRESS is set to for the bus.
    const std::string& Address() const { return address_; }

private:
    pid_t daemon_ = -1;
    std::unique_ptr<TempDir> services_;
    std::string address_;
    std::string why_;
};

// Runs the gtest `test` of this program again in a child on a new X session with a window
// manager, through the X platform, with the environment variable `marker` set to 1 (the
// test looks for it to know it is the child) and `env` besides. A test failure unless the
// child passes that one test; the calling test is skipped where there is no X session.
void RunInXSession(const std::string& test, const std::string& marker, const std::vector<std::string>& env = {});

}  // namespace testsupport
