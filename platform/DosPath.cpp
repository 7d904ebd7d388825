// DOS paths and host paths, both ways, confined to the drive root.
#include "platform/DosPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/Error.h"
#include "platform/HostPath.h"

namespace platform {

namespace detail {

namespace {
bool IsSep(char c) { return c == '\\' || c == '/'; }

// Appends the components of text to names and resolves dots on the way: with A and B already in
// names, "..\C" drops B and leaves A, C. Doubled, leading and trailing separators add nothing.
void AddNames(const std::string& text, std::vector<std::string>& names) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSep(text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !IsSep(text[j])) ++j;
        if (j > i) {
            std::string n = text.substr(i, j - i);
            if (n == "..") {
                if (!names.empty()) names.pop_back();  // never above the root
            } else if (n != ".") {
                names.push_back(std::move(n));
            }
        }
        i = j;
    }
}

// The entry of `dir` whose name equals `name` without regard to ASCII case; empty if none.
// Several candidates: the one that sorts first, so that the choice is stable.
std::string FindCaseless(const std::string& dir, const std::string& name) {
    // A directory that cannot be opened counts as one without a match.
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string best;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    closedir(d);
    return best;
}
}  // namespace

// An empty dir gives the name alone, and a dir ending in a slash, such as "/", gets no second one.
std::string JoinHost(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Splits a path into a drive letter and clean components, without touching the disk for the path
// itself. "C:\A" and "C:A" both count from the root of C, "\A" from the root of the current drive,
// and plain "A" from the current directory.
DosParts ParseDosPath(const std::string& dosPath) {
    DosParts p;
    std::string rest = dosPath;
    bool driveGiven = false;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        p.Drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest = rest.substr(2);
        driveGiven = true;
    }
    if (!driveGiven) {
        std::string cur = GetCurrentDir();
        p.Drive = cur.empty() ? 'Z' : cur[0];
        // The first three characters are the letter, the colon and the backslash: "C:\A\B" gives
        // "A\B", while "C:\" has nothing after them to add.
        if (rest.empty() || !IsSep(rest[0])) AddNames(cur.size() > 3 ? cur.substr(3) : "", p.Names);
    }
    AddNames(rest, p.Names);
    return p;
}

std::string ExactHost(const DosParts& parts) {
    const DriveInfo* d = DriveTable::Instance().Find(parts.Drive);
    if (!d) return "";
    std::string exact = d->HostRoot;
    for (const auto& n : parts.Names) {
        if (exact.back() != '/') exact += '/';
        exact += n;
    }
    return exact;
}

// Tries the names as spelled first and searches directories only when that fails. The result need
// not exist; it is empty only for an unknown drive.
std::string ResolveHost(const DosParts& parts) {
    const DriveInfo* d = DriveTable::Instance().Find(parts.Drive);
    if (!d) return "";
    std::string exact = ExactHost(parts);
    struct stat st;
    // lstat does not follow links, so a link that leads nowhere still counts as an existing entry.
    if (parts.Names.empty() || lstat(exact.c_str(), &st) == 0) return exact;
    // Some component differs in case from the host's name: match it as DOS would.
    std::string cur = d->HostRoot;
    size_t i = 0;
    for (; i < parts.Names.size(); ++i) {
        std::string cand = JoinHost(cur, parts.Names[i]);
        if (lstat(cand.c_str(), &st) == 0) {
            cur = cand;
            continue;
        }
        // errno still comes from the lstat just above, so no other call may slip in between.
        // Errors other than a missing entry end the matching without a search.
        std::string found = errno == ENOENT ? FindCaseless(cur, parts.Names[i]) : "";
        if (found.empty()) break;
        cur = JoinHost(cur, found);
    }
    // From the first unmatched name on, the caller's spelling is kept, so a file about to be
    // created gets the name asked for. With a host directory "Docs", "docs\New.txt" ends in
    // "Docs/New.txt".
    for (; i < parts.Names.size(); ++i) cur = JoinHost(cur, parts.Names[i]);
    return cur;
}

// DOS tells a missing file (2) from a missing path (3), where the host has ENOENT for both. The
// parent decides: for "/a/b" the answer is 2 if "/a" is a directory, otherwise 3.
int DosErrorForPath(int err, const std::string& hostPath) {
    if (err == ENOENT) {
        size_t slash = hostPath.rfind('/');
        std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
        struct stat st;
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
        return 2;
    }
    return DosErrorFromErrno(err);
}

}  // namespace detail

namespace {

// The prefix must end at a component boundary: "/home/ab" is not under "/home/a".
bool UnderHost(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Works on the text alone, so links stay unresolved and the path need not exist. A relative path
// is first put after the working directory.
std::string NormalizeHost(const std::string& hostPath) {
    std::string abs = hostPath;
    if (abs.empty() || abs[0] != '/') {
        char buf[PATH_MAX];
        std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
        abs = cwd + "/" + abs;
    }
    std::vector<std::string> names;
    size_t i = 0;
    while (i < abs.size()) {
        while (i < abs.size() && abs[i] == '/') ++i;
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string n = abs.substr(i, j - i);
        if (n == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!n.empty() && n != ".") {
            names.push_back(n);
        }
        i = j;
    }
    std::string out;
    for (const auto& n : names) out += "/" + n;
    return out.empty() ? "/" : out;
}

}  // namespace

std::optional<std::string> DosToHost(const std::string& dosPath) {
    detail::DosParts parts = detail::ParseDosPath(dosPath);
    if (!DriveTable::Instance().Find(parts.Drive)) return std::nullopt;
    return detail::ResolveHost(parts);
}

// The drive with the longest matching root wins: with C on "/home/u" and Z on "/", "/home/u/x"
// becomes "C:\x" and "/etc" becomes "Z:\etc". Empty when no drive covers the path.
std::string HostToDos(const std::string& hostPath) {
    std::string path = NormalizeHost(hostPath);
    const DriveInfo* best = nullptr;
    size_t bestLen = 0;
    std::string bestRoot;
    for (const auto& d : DriveTable::Instance().Drives()) {
        std::string roots[2] = {d.HostRoot, ""};
        char real[PATH_MAX];
        // getcwd reports paths with links resolved, so a root reached through a link must also be
        // tried in its resolved form.
        if (realpath(d.HostRoot.c_str(), real) && d.HostRoot != real) roots[1] = real;
        for (const auto& r : roots) {
            if (r.empty() || !UnderHost(path, r)) continue;
            // Length 0 for "/" lets any longer root beat it and keeps the path's leading slash in
            // the remainder.
            size_t len = r == "/" ? 0 : r.size();
            if (!best || len > bestLen) {
                best = &d;
                bestLen = len;
                bestRoot = r;
            }
        }
    }
    if (!best) return "";
    std::string rel = path.substr(bestLen);
    std::replace(rel.begin(), rel.end(), '/', '\\');
    // A path equal to the drive's root leaves nothing over, and still needs its backslash.
    if (rel.empty() || rel[0] != '\\') rel = "\\" + rel;
    return std::string(1, best->Letter) + ":" + rel;
}

std::string FullDosPath(const std::string& dosPath) {
    detail::DosParts parts = detail::ParseDosPath(dosPath);
    std::string out = std::string(1, parts.Drive) + ":\\";
    for (size_t i = 0; i < parts.Names.size(); ++i) {
        if (i) out += "\\";
        out += parts.Names[i];
    }
    return out;
}

std::string GetCurrentDir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return HostToDos("/");
    std::string dos = HostToDos(buf);
    return dos.empty() ? "Z:\\" : dos;
}

char CurrentDrive() { return GetCurrentDir()[0]; }

// Moves the working directory of the whole process. No separate DOS directory is kept, so relative
// paths parsed later start from here.
bool SetCurrentDir(const std::string& dosPath) {
    std::optional<std::string> host = DosToHost(dosPath);
    if (!host) return false;
    return chdir(host->c_str()) == 0;
}

}  // namespace platform
