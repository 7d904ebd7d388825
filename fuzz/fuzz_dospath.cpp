// libFuzzer target for DOS path translation: the input is a DOS path. Drives are scratch
// folders holding names that differ from DOS forms only by case (one drive lies inside
// another, one is "/"), and the working folder is a folder below C:'s root. Checked:
//  - the canonical form is the one the rules give (worked out here afresh): the drive letter,
//    ":\" and names joined by "\", none empty, "." or "..", and canonicalising it again
//    changes nothing;
//  - the host path is the drive's folder or lies below it, lexically: no "." or ".." and no
//    empty name in it, one name for each name of the canonical form, equal but for case;
//  - the canonical form and the path itself translate alike, and the host path's DOS path
//    is on the drive whose folder holds it most closely and translates back to it.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"

using fuzzsupport::Require;
using fuzzsupport::Shown;

namespace {

std::string workingFolder;

// The canonical form from the rules: a drive letter and ":" name the drive (else the current
// one, C:); "\" or "/" after it starts at the root, anything else at the current folder (on C:
// "Mixed Case\inner", on other drives their root); "." stays, ".." goes up but never above
// the root.
std::string Canonical(const std::string& dos) {
    std::string rest = dos;
    char drive = 'C';
    bool given = rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
    if (given) {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest = rest.substr(2);
    }
    std::vector<std::string> names;
    if (!given && (rest.empty() || (rest[0] != '\\' && rest[0] != '/'))) names = {"Mixed Case", "inner"};
    std::string name;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') {
            name.push_back(rest[i]);
            continue;
        }
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        name.clear();
    }
    std::string out = std::string(1, drive) + ":\\";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "\\" : "") + names[i];
    return out;
}

bool Below(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The names of `path` below `root` (none for the root itself).
std::vector<std::string> NamesBelow(const std::string& path, const std::string& root) {
    if (path == root) return {};
    return fuzzsupport::Split(path.substr(root == "/" ? 1 : root.size() + 1), '/');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string r = fuzzsupport::ScratchRoot();
    for (const char* f : {"c/Pictures/Holiday.GIF", "c/Pictures/holiday.gif", "c/Mixed Case/inner/File.TXT",
                          "c/DUP", "c/dup", "c/Dup/x", "d/A/b/C/deep.pcx", "z/readme"})
        fuzzsupport::WriteFile(r + "/" + f, "x");
    std::filesystem::create_directory_symlink("Pictures", r + "/c/Link");
    std::vector<platform::TDriveInfo> drives;
    for (auto [letter, root] : {std::pair{'C', r + "/c"}, {'D', r + "/d"}, {'E', r + "/c/Pictures"},
                                {'Y', std::string("/")}, {'Z', r + "/z"}}) {
        platform::TDriveInfo d;
        d.Letter = letter;
        d.HostRoot = root;
        drives.push_back(d);
    }
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDrives(drives));
    workingFolder = r + "/c/Mixed Case/inner";
    fuzzsupport::TInFolder in(workingFolder);
    Require(platform::GetCurrentDir() == "C:\\Mixed Case\\inner", "the working folder is C:\\Mixed Case\\inner",
            platform::GetCurrentDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dos(reinterpret_cast<const char*>(data), size);
    fuzzsupport::TInFolder in(workingFolder);
    const std::shared_ptr<const platform::TDriveTable> current = platform::TDriveTable::Current();
    const platform::TDriveTable& table = *current;
    const bool driveGiven = dos.size() >= 2 && std::isalpha(static_cast<unsigned char>(dos[0])) && dos[1] == ':';
    const char letter = driveGiven ? platform::UpCaseAZ(dos[0]) : 'C';

    const std::string full = platform::FullDosPath(dos);
    Require(full == Canonical(dos), "the canonical form follows the rules",
            Shown(dos) + " -> " + Shown(full) + ", want " + Shown(Canonical(dos)));
    const std::vector<std::string> names =
        full.size() == 3 ? std::vector<std::string>{} : fuzzsupport::Split(full.substr(3), '\\');
    for (const auto& n : names)
        Require(!n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos,
                "the canonical form holds names only", Shown(dos) + " -> " + Shown(full));
    Require(platform::FullDosPath(full) == full, "the canonical form is its own canonical form",
            Shown(dos) + " -> " + Shown(full) + " -> " + Shown(platform::FullDosPath(full)));

    const platform::TDriveInfo* drive = table.Find(letter);
    const auto host = platform::DosToHost(dos);
    if (!drive) {
        Require(!host, "an unmapped drive has no host path", Shown(dos) + " -> " + Shown(host.value_or("")));
        return 0;
    }
    Require(host.has_value(), "a path on a mapped drive has a host path", Shown(dos));
    const std::string& root = drive->HostRoot;
    Require(Below(*host, root), "the host path lies in the drive's folder",
            Shown(dos) + " -> " + Shown(*host) + ", drive folder " + Shown(root));
    const std::vector<std::string> hostNames = NamesBelow(*host, root);
    Require(hostNames.size() == names.size(), "one host name for each DOS name",
            Shown(dos) + " -> " + Shown(*host) + " (canonical " + Shown(full) + ")");
    for (size_t i = 0; i < names.size(); ++i)
        Require(platform::SameTextAZ(hostNames[i], names[i]) && hostNames[i] != "." && hostNames[i] != "..",
                "each host name is its DOS name but for case", Shown(dos) + " -> " + Shown(*host));
    Require(platform::DosToHost(full) == host, "the canonical form translates alike",
            Shown(dos) + " -> " + Shown(*host) + "; " + Shown(full) + " -> " +
                Shown(platform::DosToHost(full).value_or("<none>")));

    // The drive that holds the host path most closely (the longest folder).
    const platform::TDriveInfo* closest = nullptr;
    for (const auto& d : table.Drives())
        if (Below(*host, d.HostRoot) &&
            (!closest || (closest->HostRoot == "/" ? 0 : closest->HostRoot.size()) <
                             (d.HostRoot == "/" ? 0 : d.HostRoot.size())))
            closest = &d;
    const std::string back = platform::HostToDos(*host);
    Require(closest && !back.empty() && back[0] == closest->Letter,
            "the host path's DOS path is on the closest drive", Shown(*host) + " -> " + Shown(back));
    Require(platform::DosToHost(back) == host, "the host path's DOS path translates back to it",
            Shown(dos) + " -> " + Shown(*host) + " -> " + Shown(back) + " -> " +
                Shown(platform::DosToHost(back).value_or("<none>")));
    return 0;
}
