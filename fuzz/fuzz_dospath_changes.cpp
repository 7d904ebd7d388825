// libFuzzer target for the case-insensitive match of DOS paths while the folders change: the
// input is a script of changes to a scratch C: (files and folders created, removed, renamed,
// replaced by a new folder of the same name, links to folders) and of lookups of DOS paths that
// differ from the host names by case. Each lookup must give what reading the folders afresh
// gives: per name, the exact host name if there is one, else the caseless match that sorts
// first, else the rest of the names as given. The platform keeps a few folders' names between
// lookups; this checks that what it keeps never lags behind the disk.
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "tests/support/OneDrive.h"

namespace fs = std::filesystem;
using fuzzsupport::Require;
using fuzzsupport::Shown;

namespace {

std::string root;

// Few names that differ by case, so that changes and lookups meet.
const char* const kNames[] = {"a", "A", "ab", "aB", "AB", "b", "B", "x y", "X Y", "c.gif", "C.GIF", "Cc"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
// Folders (relative to the drive root) where changes happen; more than the platform keeps.
const char* const kFolders[] = {"", "a", "A", "b", "B", "a/a", "a/A", "a/b", "A/a", "A/ab", "b/x y", "B/X Y",
                                "a/a/a", "a/a/Cc"};
constexpr size_t kFolderCount = sizeof kFolders / sizeof kFolders[0];

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

bool SameAZ(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// The host path of names below the root, read afresh from the disk.
std::string Fresh(const std::vector<std::string>& names) {
    std::string cur = root;
    size_t i = 0;
    for (; i < names.size(); ++i) {
        struct stat st;
        const std::string cand = Join(cur, names[i]);
        if (lstat(cand.c_str(), &st) == 0) {
            cur = cand;
            continue;
        }
        if (errno != ENOENT) break;
        std::string best;
        if (DIR* d = opendir(cur.c_str())) {
            while (dirent* e = readdir(d))
                if (SameAZ(e->d_name, names[i]) && (best.empty() || best > e->d_name)) best = e->d_name;
            closedir(d);
        }
        if (best.empty()) break;
        cur = Join(cur, best);
    }
    for (; i < names.size(); ++i) cur = Join(cur, names[i]);
    return cur;
}

// A name with the case of its letters turned by the bits of `flips`.
std::string Turned(std::string s, unsigned flips) {
    for (char& c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (flips & 1) c = static_cast<char>(c ^ 0x20);
            flips >>= 1;
        }
    }
    return s;
}

std::vector<std::string> SplitSlash(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t next = s.find('/', at);
        if (next == std::string::npos) next = s.size();
        out.push_back(s.substr(at, next - at));
        at = next + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    root = fuzzsupport::ScratchRoot() + "/c";
    fs::create_directories(root);
    testsupport::MapDriveC(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    std::string script;  // what was done, for the report
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const unsigned op = data[i] % 8;
        const std::string folder = kFolders[data[i + 1] % kFolderCount];
        const std::string name = kNames[data[i + 2] % kNameCount];
        const std::string dir = folder.empty() ? root : Join(root, folder);
        const std::string path = Join(dir, name);
        const std::string other = Join(dir, kNames[(data[i + 2] / kNameCount) % kNameCount]);
        switch (op) {
            case 0:
                if (FILE* f = std::fopen(path.c_str(), "wx")) std::fclose(f);
                script += "file " + Shown(folder + "/" + name) + "\n";
                break;
            case 1:
                fs::create_directories(path, ec);
                script += "folder " + Shown(folder + "/" + name) + "\n";
                break;
            case 2:
                fs::remove_all(path, ec);
                script += "remove " + Shown(folder + "/" + name) + "\n";
                break;
            case 3:
                if (std::rename(path.c_str(), other.c_str()) == 0)
                    script += "rename " + Shown(folder + "/" + name) + " to " + Shown(other.substr(root.size())) + "\n";
                break;
            case 4: {
                // The same name, another folder: moved away, a new one made, the old one gone.
                const std::string away = root + ".away";
                if (std::rename(path.c_str(), away.c_str()) == 0) {
                    fs::create_directory(path, ec);
                    fs::remove_all(away, ec);
                    script += "replace " + Shown(folder + "/" + name) + " by a new folder\n";
                }
                break;
            }
            case 5:
                if (symlink(data[i + 2] & 0x80 ? "a" : "../A", path.c_str()) == 0)
                    script += "link " + Shown(folder + "/" + name) + "\n";
                break;
            default: {
                // A lookup of the folder and the name, their case turned.
                const unsigned flips = data[i + 1] ^ (data[i + 2] << 3) ^ (op << 6);
                std::vector<std::string> names = SplitSlash(folder);
                names.push_back(name);
                std::string dos = "C:";
                for (size_t k = 0; k < names.size(); ++k) {
                    names[k] = Turned(names[k], flips >> k);
                    dos += "\\" + names[k];
                }
                script += "lookup " + Shown(dos) + "\n";
                const auto got = platform::DosToHost(dos);
                const std::string want = Fresh(names);
                Require(got && *got == want, "a lookup gives what the folders hold now",
                        script + "got " + Shown(got.value_or("<none>")) + "\nwant " + Shown(want));
            }
        }
    }
    return 0;
}
