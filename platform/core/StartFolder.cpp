/*
 * Decides which folder a program works in and moves the process there. ThisStart gathers the
 * facts, ChooseStartPlace turns them into a choice without touching the system, and
 * SettleStartFolder acts on it, making the data folder through MakeFolders when needed. Problems
 * are told on standard error, and the process then stays in its current folder.
 */
#include "platform/core/StartFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/XdgDirs.h"

#ifndef PLATFORM_INSTALL_BINDIR
#define PLATFORM_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef PLATFORM_INSTALL_DATADIR
#define PLATFORM_INSTALL_DATADIR "/usr/local/share"
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

// Makes every missing folder of an absolute path, each private to the user.
bool MakeFolders(const std::string& path) {
    // Grows the path one part at a time: "/a/b" makes "/a", then "/a/b".
    std::string sofar;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t next = path.find('/', pos + 1);
        sofar = path.substr(0, next);
        pos = next == std::string::npos ? path.size() : next;
        if (sofar.empty()) continue;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what a plain file in the way gives, so the end result is checked; ENOTDIR is
    // set for the caller's message.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
}

}  // namespace

TStartPlace ChooseStartPlace(const TStartFacts& facts) {
    if (!facts.Installed) return TStartPlace::CurrentFolder;
    // Both facts are needed: an installed program started from a terminal in a folder on no drive
    // still goes to the data folder.
    return facts.FromTerminal && facts.CurrentOnDrive ? TStartPlace::CurrentFolder
                                                      : TStartPlace::DataFolder;
}

bool InstalledProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    const fs::path bin = fs::weakly_canonical(PLATFORM_INSTALL_BINDIR, ec);
    if (ec) return false;
    // Compares the folders themselves, not their spelling, so a bin folder reached through a link
    // matches too; an error counts as not installed.
    return fs::equivalent(self.parent_path(), bin, ec) && !ec;
}

std::string InstalledDataDir() { return PLATFORM_INSTALL_DATADIR; }

TStartFacts ThisStart() {
    TStartFacts f;
    f.Installed = InstalledProgram();
    f.FromTerminal = ::isatty(0) || ::isatty(1) || ::isatty(2);
    f.CurrentOnDrive = CurrentDirOnDrive();
    return f;
}

std::string DataFolder(const std::string& name) {
    const std::string data = XdgDataHome();
    return data.empty() ? std::string() : data + "/" + name;
}

std::string SettleStartFolder(const std::string& name) { return SettleStartFolder(name, ThisStart()); }

std::string SettleStartFolder(const std::string& name, const TStartFacts& facts) {
    const std::string dir = DataFolder(name);
    // A HOME that cannot be taken is said once, at the start; without a data folder the
    // program stays where it was started.
    if (const std::string home = HomeWarning(); !home.empty()) {
        // The folder is named here only when the data folder was wanted and there is none, since
        // the code below then returns without a message.
        const bool stays = ChooseStartPlace(facts) == TStartPlace::DataFolder && dir.empty();
        std::fprintf(stderr, "%s: %s%s%s\n", name.c_str(), home.c_str(), stays ? "; working in " : "",
                     stays ? CurrentHostDir().c_str() : "");
    }
    if (ChooseStartPlace(facts) == TStartPlace::CurrentFolder || dir.empty()) return CurrentHostDir();
    if (!MakeFolders(dir) || ::chdir(dir.c_str()) != 0) {
        // Taken first, because later calls may change errno.
        const std::string why = ErrnoText(errno);
        std::fprintf(stderr, "%s: cannot work in %s (%s); working in %s instead\n", name.c_str(),
                     dir.c_str(), why.c_str(), CurrentHostDir().c_str());
        return CurrentHostDir();
    }
    return dir;
}

}  // namespace platform
