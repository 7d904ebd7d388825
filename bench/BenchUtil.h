#pragma once
// Small pieces the benchmarks share: the best time of a few runs, and running a peer program
// with its output thrown away.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

extern char** environ;

namespace benchutil {

// The best wall time of `runs` calls of f, in seconds.
inline double BestSeconds(const std::function<void()>& f, int runs) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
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

}  // namespace benchutil
