// Program start without a shell: the command's words become the program and its arguments
// directly, so nothing in a word (";", "$(...)", quotes of a file name) is ever interpreted.
#include "platform/core/Exec.h"
#include "platform/core/CaseAZ.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

#include "platform/core/DosPath.h"
#include "platform/core/HostPath.h"

extern char** environ;

namespace platform {

namespace {
bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '"') {
            inWord = true;  // "" is an empty word of its own
            if (quoted && i + 1 < command.size() && command[i + 1] == '"') {
                word += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && IsWordBreak(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string CommandWord(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word)
        if (c == '"' || IsWordBreak(c)) plain = false;
    if (plain) return word;
    std::string out = "\"";
    for (char c : word) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string TranslateWord(const std::string& word) {
    if (word.size() < 3 || !HasDriveSpec(word) || (word[2] != '\\' && word[2] != '/'))
        return word;
    if (auto host = DosToHost(word)) return *host;
    return word;
}

namespace {

// WinExec's failure numbers for the reasons a start fails here.
int StartError(int err, const std::string& program) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        // A program named with a folder whose folder is missing: "path not found".
        return program.find('/') != std::string::npos ? detail::DosErrorForPath(ENOENT, program) : 2;
    case EACCES:
    case EPERM:
        return 5;
    case ENOEXEC:
    case ELIBBAD:
        return 11;
    case ENOMEM:
    case E2BIG:
        return 8;
    default:
        return 0;
    }
}

// Collects the started program when it ends, so that it leaves no zombie behind while the
// caller goes on; the program itself is never waited for.
void Reap(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

int StartProgram(const std::string& command, const std::vector<std::string>& extraArgs,
                 int /*showMode: every start opens the program's own window as it chooses*/) {
    std::vector<std::string> words = SplitCommandLine(command);
    if (words.empty() || words[0].empty()) return 2;
    for (auto& w : words) w = TranslateWord(w);
    for (const auto& a : extraArgs) words.push_back(TranslateWord(a));

    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // No input from our terminal, and none of our open files beyond the standard three.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // A session of its own (it outlives us and our terminal), default signal handling and
    // an empty signal mask, as a freshly started program expects.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    // A name without a folder is looked up on the search path, as WinExec looked it up.
    int rc = words[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                 : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return StartError(rc, words[0]);
    Reap(pid);
    return 33;
}

}  // namespace platform
