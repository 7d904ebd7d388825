#pragma once
// Runs the built program as a user runs it from a shell: the given arguments and environment
// only (no display), standard output and standard error caught in files or on terminals. A
// sanitizer's options (its suppressions) go with it, as the program is built with the tests'
// sanitizer: what Qt does inside itself, or what ThreadSanitizer cannot model, is no race of
// the program's there either.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace runprogram {

struct TOutcome {
    int Status = -1;  // the exit status; -1 when it did not exit (a signal, no start)
    std::string Out, Err;
};

// Starts the program with the arguments and environment, its descriptors as `fa` sets them;
// the child's id, or 0 when it did not start.
inline pid_t Spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                   const posix_spawn_file_actions_t& fa) {
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// The exit status of a started child; -1 when it did not exit or did not start.
inline int ExitStatus(pid_t pid) {
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `stdoutTo`: the file standard output goes to instead (/dev/full for a full disk); Out is
// then empty.
inline TOutcome Run(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                   const char* stdoutTo = nullptr) {
    testsupport::TTempDir io;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string outFile = io / "out", errFile = io / "err";
    posix_spawn_file_actions_addopen(&fa, 1, stdoutTo ? stdoutTo : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Spawn(program, std::move(args), std::move(env), fa);
    posix_spawn_file_actions_destroy(&fa);
    TOutcome o;
    o.Status = ExitStatus(pid);
    o.Out = stdoutTo ? "" : testsupport::ReadFile(outFile);
    o.Err = testsupport::ReadFile(errFile);
    return o;
}

// The same with standard output and standard error each on a pseudo-terminal of its own (in
// raw mode: the bytes as written, no CR before a LF), as from a shell in a terminal window.
inline TOutcome RunOnTerminal(const std::string& program, std::vector<std::string> args,
                             std::vector<std::string> env) {
    TOutcome o;
    int master[2] = {-1, -1}, slave[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        if (::openpty(&master[k], &slave[k], nullptr, nullptr, nullptr) != 0) return o;
        struct termios raw;
        ::tcgetattr(slave[k], &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave[k], TCSANOW, &raw);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, slave[0], 1);
    posix_spawn_file_actions_adddup2(&fa, slave[1], 2);
    for (int k = 0; k < 2; ++k) {
        posix_spawn_file_actions_addclose(&fa, master[k]);
        posix_spawn_file_actions_addclose(&fa, slave[k]);
    }
    const pid_t pid = Spawn(program, std::move(args), std::move(env), fa);
    const bool started = pid > 0;
    posix_spawn_file_actions_destroy(&fa);
    for (int fd : slave) ::close(fd);
    // Until the child has gone (EIO once no one holds the terminal open); the outputs are a
    // few lines, well within what a terminal holds, so reading one after the other is safe.
    std::string* into[2] = {&o.Out, &o.Err};
    for (int k = 0; k < 2 && started; ++k) {
        char buf[4096];
        for (ssize_t got; (got = ::read(master[k], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR);)
            if (got > 0) into[k]->append(buf, static_cast<size_t>(got));
    }
    o.Status = ExitStatus(pid);
    for (int fd : master) ::close(fd);
    return o;
}

}  // namespace runprogram
