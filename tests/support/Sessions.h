#pragma once
// Child processes for the tests: programs started with an environment of their own, an X
// server with a window manager (Xvfb + openbox), a private D-Bus session bus, and the
// calling test run again inside such a session; what the X server says of its windows.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace testsupport {

class TTempDir;

// True when `program` is an executable on PATH.
bool OnPath(const std::string& program);

// Starts a program with the process's environment plus `env` (a name given there replaces
// the process's own), its output to `output` (or nowhere) and, where `fd3` is given, that
// descriptor as its descriptor 3. The pid, or -1.
pid_t Start(std::vector<std::string> args, const std::vector<std::string>& env,
            const std::string& output = "/dev/null", int fd3 = -1);
// Waits for a child up to `seconds`, then kills it; its exit code, -1 when it did not exit.
int Finish(pid_t pid, double seconds);

// How long a test under X waits for the server or the window manager to answer: generous,
// since a loaded machine may keep either from running for seconds; a wait ends as soon as
// what it waits for holds.
constexpr int XWaitMs = 30000;

// An X server of its own (Xvfb on a free display) with openbox managing its windows; ready
// once the server takes connections and the manager has announced itself on the screen.
class TXSession {
public:
    TXSession();
    ~TXSession();
    TXSession(const TXSession&) = delete;
    TXSession& operator=(const TXSession&) = delete;
    bool Ready() const { return why_.empty() && wm_ > 0; }
    // The programs it needs are not installed (the other reasons not to be ready are faults).
    bool Missing() const { return missing_; }
    const std::string& Why() const { return why_; }
    const std::string& Display() const { return display_; }

private:
    bool missing_ = false;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    std::string display_;
    std::string why_;
};

// A private session bus (dbus-daemon --session), stopped at the end.
class TBusSession {
public:
    TBusSession();
    ~TBusSession();
    TBusSession(const TBusSession&) = delete;
    TBusSession& operator=(const TBusSession&) = delete;
    bool Ready() const { return !address_.empty(); }
    const std::string& Why() const { return why_; }
    // What DBUS_SESSION_BUS_ADDRESS is set to for the bus.
    const std::string& Address() const { return address_; }

private:
    pid_t daemon_ = -1;
    std::unique_ptr<TTempDir> services_;
    std::string address_;
    std::string why_;
};

// Runs the gtest `test` of this program again in a child, with the environment variable
// `marker` set to 1 (the test looks for it to know it is the child) and `env` besides (the
// window platform, a scale factor). A test failure unless the child passes that one test.
void RunAgain(const std::string& test, const std::string& marker, const std::vector<std::string>& env = {});

// Runs the gtest `test` of this program again in a child on a new X session with a window
// manager, through the X platform, with the environment variable `marker` set to 1 (the
// test looks for it to know it is the child) and `env` besides. A test failure unless the
// child passes that one test; the calling test is skipped where Xvfb, openbox or xdotool is
// not installed, and fails where the session does not come up.
void RunInXSession(const std::string& test, const std::string& marker, const std::vector<std::string>& env = {});

// A connection of its own to an X display ($DISPLAY by default), to ask the server what it
// and the window manager have done: another client's view, not the toolkit's.
class TXDisplay {
public:
    explicit TXDisplay(const std::string& display = "");
    ~TXDisplay();
    TXDisplay(const TXDisplay&) = delete;
    TXDisplay& operator=(const TXDisplay&) = delete;
    bool Connected() const { return c_ != nullptr; }
    // The window the manager names in _NET_ACTIVE_WINDOW; 0 for none.
    uint32_t ActiveWindow() const;
    // The manager's check window (_NET_SUPPORTING_WM_CHECK on the root, naming itself as
    // well, as a running manager keeps it); 0 while no manager has announced itself.
    uint32_t WindowManager() const;
    // The manager's windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<uint32_t> Stacking() const;
    // The window is mapped and all its ancestors are (map state IsViewable).
    bool Viewable(uint32_t window) const;
    // The owner of a selection ("CLIPBOARD", "PRIMARY"); 0 for none.
    uint32_t SelectionOwner(const std::string& selection) const;
    // A window for a failure's message: its id and title ("0x1a00003 \"Morvenic\""), or "none".
    std::string Describe(uint32_t window) const;

private:
    uint32_t Atom(const char* name) const;
    std::vector<uint32_t> Windows(uint32_t window, const char* property) const;

    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
};

}  // namespace testsupport
