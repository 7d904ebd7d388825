#pragma once
// Runs the built program as a user runs it from a shell: the given arguments and environment
// only (no display), standard output and standard error caught in files. A sanitizer's
// options (its suppressions) go with it, as the program is built with the tests' sanitizer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace runprogram {

struct Outcome {
    int Status = -1;  // the exit status; -1 when it did not exit (a signal, no start)
    std::string Out, Err;
};

// `stdoutTo`: the file standard output goes to instead (/dev/full for a full disk); Out is
// then empty.
inline Outcome Run(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                   const char* stdoutTo = nullptr) {
    testsupport::TempDir io;
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string outFile = io / "out", errFile = io / "err";
    posix_spawn_file_actions_addopen(&fa, 1, stdoutTo ? stdoutTo : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    Outcome o;
    o.Status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.Out = stdoutTo ? "" : testsupport::ReadFile(outFile);
    o.Err = testsupport::ReadFile(errFile);
    return o;
}

}  // namespace runprogram
