#pragma once
// What every benchmark times with: the wall time of one call, the median of a sample, peers
// timed interleaved (A, B, A, B, ... rather than all of A, then all of B, so that a change in
// the machine's load, its clock or its caches falls on every peer alike), and running a peer
// program with its output thrown away.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace benchutil {

// For the benchmark's run, configuration, data, cache and state folders of its own, so that
// no benchmark reads the settings of the user who runs it (a pane width kept there, say) or
// writes its own into them; removed at the end. Made first thing in main.
class TOwnXdgFolders {
public:
    TOwnXdgFolders() {
        char dir[] = "/tmp/morvenic-bench-xdg-XXXXXX";
        if (!mkdtemp(dir)) return;
        path_ = dir;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const std::string folder = path_ + "/" + name;
            if (mkdir(folder.c_str(), 0700) == 0) setenv(name, folder.c_str(), 1);
        }
    }
    ~TOwnXdgFolders() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TOwnXdgFolders(const TOwnXdgFolders&) = delete;
    TOwnXdgFolders& operator=(const TOwnXdgFolders&) = delete;

private:
    std::string path_;
};

// The wall time of one call of f, in seconds.
inline double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of a sample (the mean of the two middle values of an even one); 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Times the peers round by round, each once per round in the order given: A, B, C, A, B, C...
// Each peer's times, in the order of the peers.
inline std::vector<std::vector<double>> Interleaved(int rounds, const std::vector<std::function<void()>>& peers) {
    std::vector<std::vector<double>> times(peers.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < peers.size(); ++i) times[i].push_back(Seconds(peers[i]));
    return times;
}

// The median time of each peer, timed interleaved over `rounds` rounds.
inline std::vector<double> InterleavedMedians(int rounds, const std::vector<std::function<void()>>& peers) {
    std::vector<double> medians;
    for (const auto& t : Interleaved(rounds, peers)) medians.push_back(Median(t));
    return medians;
}

// Runs a program as the shell would with > /dev/null 2>&1 (or only > /dev/null, so that a
// failing peer says why, with showErrors), optionally with LC_ALL=C; true when it started
// and exited with 0.
inline bool RunQuiet(std::vector<std::string> args, bool cLocale = false, bool showErrors = false) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        if (!cLocale || std::string(*e).rfind("LC_ALL=", 0) != 0) envs.emplace_back(*e);
    if (cLocale) envs.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!showErrors) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A figure of this process's /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when absent.
inline long StatusKb(const char* key) {
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, n) == 0) kb = std::atol(line + n + 1);
        std::fclose(f);
    }
    return kb;
}

}  // namespace benchutil
