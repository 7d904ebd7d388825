// The list's bound: opens a large search log (2 GB unless told) through the main window
// under a series of address-space limits (RLIMIT_AS, as ulimit -v sets it) and, as root, of
// memory cgroups (as systemd's MemoryMax or a container sets them), each in a child
// process, and tells how each run ended: the refusal "Unable to insert a line" shown with the
// lines read so far, or a kill, or no end in time, with the child's peak resident size. Not
// a timing: the outcome is the figure.
//
//   bench_list_bound [--log-mb N] [--limits MB,MB,...] [--cgroups MB,MB,...] [--wait S]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>


#include "BenchUtil.h"
#include "finder/ui/ListBox.h"
#include "tests/support/BigLog.h"
#include "tests/support/MemoryCgroup.h"

namespace {

std::string Outcome(pid_t pid, int waitSeconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    int status = 0;
    struct rusage ru;
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "NO END within " + std::to_string(waitSeconds) + " s (killed)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string peak = ", peak RSS " + std::to_string(ru.ru_maxrss / 1024) + " MB";
    if (WIFSIGNALED(status)) return std::string("KILLED: ") + strsignal(WTERMSIG(status)) + peak;
    return "exit " + std::to_string(WEXITSTATUS(status)) + peak;
}

}  // namespace

int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    if (argc == 3 && std::string(argv[1]) == "--child") {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int childArgc = 1;
        char* childArgv[] = {argv[0], nullptr};
        return testsupport::OpenBigLogChild(childArgc, childArgv, argv[2]);
    }
    long long logMb = 2048;
    std::vector<long long> limits = {1200, 1600, 2000, 2400, 3000};
    std::vector<long long> cgroups = {1024, 2048};
    int waitSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        if (o == "--log-mb") logMb = std::atoll(argv[i + 1]);
        if (o == "--wait") waitSeconds = std::atoi(argv[i + 1]);
        if (o == "--limits" || o == "--cgroups") {
            std::vector<long long>& to = o == "--limits" ? limits : cgroups;
            to.clear();
            for (char* p = argv[i + 1]; *p;) {
                to.push_back(std::strtoll(p, &p, 10));
                if (*p == ',') ++p;
            }
        }
    }
    char dir[] = "/tmp/morvenic-bound-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string log = std::string(dir) + "/BIG.LOG";
    const long long lines = testsupport::WriteBigLog(log, logMb << 20);
    if (lines < 0) return 1;
    std::printf("log of %lld MB, %lld lines (the list takes %d at most)\n", logMb, lines,
                Morvenic::TResultList::MaxLines);
    struct Bound {
        long long mb;
        bool cgroup;
    };
    std::vector<Bound> bounds;
    for (long long mb : limits) bounds.push_back({mb, false});
    for (long long mb : cgroups) bounds.push_back({mb, true});
    for (const Bound& b : bounds) {
        const long long mb = b.mb;
        testsupport::TMemoryCgroup cg;
        if (b.cgroup) {
            std::string why;
            cg = testsupport::MakeMemoryCgroup(static_cast<int64_t>(mb) << 20, why);
            if (cg.dir.empty()) {
                std::printf("memory cgroup %lld MB: not run (%s)\n", mb, why.c_str());
                continue;
            }
        }
        const std::string procs = cg.procs;
        std::fflush(stdout);
        int out[2];
        if (pipe(out) != 0) return 1;
        pid_t pid = fork();
        if (pid == 0) {
            if (b.cgroup) {
                const int fd = open(procs.c_str(), O_WRONLY);
                if (fd < 0 || write(fd, "0", 1) != 1) _exit(126);
                close(fd);
            } else {
                struct rlimit rl;
                rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(mb) << 20;
                setrlimit(RLIMIT_AS, &rl);
            }
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execl("/proc/self/exe", argv[0], "--child", dir, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string outcome = Outcome(pid, waitSeconds);
        std::string said;
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
        close(out[0]);
        for (char& ch : said)
            if (ch == '\n') ch = ';';
        if (b.cgroup) rmdir(cg.dir.c_str());
        std::printf("%s %lld MB: %s; %s\n", b.cgroup ? "memory cgroup" : "address space", mb, outcome.c_str(),
                    said.c_str());
    }
    unlink(log.c_str());
    std::string cfg = std::string(dir) + "/Viewer.CFG";
    unlink(cfg.c_str());
    rmdir(dir);
    return 0;
}
