// libFuzzer target for the DOSDRIVES reader: the input is the variable's text (up to its first
// NUL, as an environment variable ends there). The table is checked against a reading written
// straight from the entry rules (L=HOSTFOLDER[,KIND][,label=TEXT][,net=NAME], ";" between
// entries, a malformed or repeated entry reported and ignored, Z: = "/" unless named), for its
// order and form, for one report line per ignored entry, and for giving the same drives when
// read again.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/core/Drives.h"

using fuzzsupport::Require;
using fuzzsupport::Shown;
using platform::TDriveKind;

namespace {

// Cuts blanks, tabs and line ends from both ends; text of nothing else gives an empty string. Once
// b is found, the search from the back finds a character too.
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

struct Want {
    char letter;
    std::string root;
    TDriveKind kind = TDriveKind::Fixed;
    // Left unset, the table's label for this drive is not compared.
    std::optional<std::string> label;  // when label= is given
    std::string net;
};

// Gives nothing for a malformed entry. "d = /data/ ,CDROM,label=Disk" gives letter D, root
// "/data", kind CdRom and label "Disk".
std::optional<Want> ParseEntry(const std::string& entry) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string letter = Trim(entry.substr(0, eq));
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) return std::nullopt;
    Want w;
    w.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    std::vector<std::string> fields = fuzzsupport::Split(entry.substr(eq + 1), ',');
    // One comma at the end of an entry is let pass.
    if (fields.back().empty()) fields.pop_back();
    // "C=" splits into one empty field, which has just been dropped, so fields[0] would not exist.
    // Only one comma is forgiven: "C=/a,," still has an empty second field, refused below as an
    // unknown word.
    if (fields.empty()) return std::nullopt;
    std::string folder = Trim(fields[0]);
    if (folder.empty() || folder[0] != '/') return std::nullopt;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    w.root = folder;
    bool haveKind = false;
    static const std::map<std::string, TDriveKind> kinds = {
        {"fixed", TDriveKind::Fixed}, {"removable", TDriveKind::Removable}, {"cdrom", TDriveKind::CdRom},
        {"network", TDriveKind::Network}, {"ramdisk", TDriveKind::RamDisk}};
    // A second kind makes the whole entry malformed, while a repeated label= or net= replaces the
    // earlier one.
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string word = Trim(fields[i]);
        std::string lower;
        for (char c : word) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (lower.rfind("label=", 0) == 0) {
            // Taken from word, not lower, so the text keeps its case; 6 is the length of "label=".
            w.label = word.substr(6);
        } else if (lower.rfind("net=", 0) == 0) {
            w.net = word.substr(4);
        } else if (!haveKind && kinds.count(lower)) {
            w.kind = kinds.at(lower);
            haveKind = true;
        } else {
            return std::nullopt;
        }
    }
    return w;
}

// Serves as the comparison for the second reading as well as report text, so a field left out here
// would go unchecked there.
std::string Describe(const platform::TDriveTable& t) {
    std::ostringstream s;
    for (const auto& d : t.Drives())
        s << d.Letter << "=" << Shown(d.HostRoot) << " kind " << static_cast<int>(d.Kind) << " label "
          << Shown(d.Label) << " net " << Shown(d.NetworkName) << "\n";
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Without a NUL, find gives npos and the whole text stays.
    text = text.substr(0, text.find('\0'));

    std::vector<Want> want;
    size_t ignored = 0;
    // A newline inside a quoted entry could split its report line, so such inputs skip the report
    // checks.
    bool plainReport = text.find('\n') == std::string::npos;
    // With "c=/a;C=/b;;x" the first entry is kept, the second repeats C and the last has no "=",
    // so ignored ends at 2; the blank one is not counted.
    for (const std::string& entry : fuzzsupport::Split(text, ';')) {
        if (Trim(entry).empty()) continue;
        std::optional<Want> w = ParseEntry(entry);
        bool repeated = false;
        // The first entry for a letter wins; w is tested before it is read, as a malformed entry
        // has none.
        for (const auto& x : want) repeated |= w && x.letter == w->letter;
        if (!w || repeated) {
            ++ignored;
            continue;
        }
        want.push_back(*w);
    }
    bool haveZ = false;
    for (const auto& w : want) haveZ |= w.letter == 'Z';
    // Here the label is set, though empty, so the Z: added by default must have an empty label.
    if (!haveZ) want.push_back({'Z', "/", TDriveKind::Fixed, std::string(), ""});
    // Drives are compared by index below, so the expected ones are put in letter order; letters
    // are unique by now.
    std::stable_sort(want.begin(), want.end(), [](const Want& a, const Want& b) { return a.letter < b.letter; });

    std::ostringstream err;
    platform::TDriveTable table = platform::TDriveTable::FromDosDrives(text, err);
    const auto& drives = table.Drives();
    const std::string context = "DOSDRIVES " + Shown(text) + " gave\n" + Describe(table);
    // Must come before the loop, which indexes want by the table's positions.
    Require(drives.size() == want.size(), "one drive for each well-formed entry, and Z:", context);
    for (size_t i = 0; i < drives.size(); ++i) {
        const auto& d = drives[i];
        const auto& w = want[i];
        Require(d.Letter == w.letter && d.HostRoot == w.root && d.Kind == w.kind && d.NetworkName == w.net &&
                    (!w.label || d.Label == *w.label),
                "each drive is its entry", context + "want " + w.letter + "=" + Shown(w.root));
        // Compares addresses: Find must return the table's own element, not an equal one
        // elsewhere.
        Require(table.Find(d.Letter) == &d && table.Find(static_cast<char>(std::tolower(d.Letter))) == &d,
                "a drive is found by its letter in either case", context);
    }
    for (char l = 'A'; l <= 'Z'; ++l) {
        bool mapped = false;
        for (const auto& w : want) mapped |= w.letter == l;
        Require((table.Find(l) != nullptr) == mapped, "only the named letters and Z: are mapped", context);
    }
    if (plainReport) {
        const std::vector<std::string> lines = fuzzsupport::Split(err.str(), '\n');
        // Each report line ends in a newline, so splitting leaves one empty part at the end: 2
        // ignored entries give 3 parts.
        Require(lines.size() == ignored + 1 && lines.back().empty(), "one report line for each ignored entry",
                context + "report " + Shown(err.str()));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            Require(lines[i].rfind("DOSDRIVES: ", 0) == 0 && lines[i].find('"') != std::string::npos,
                    "a report line names the variable and quotes the entry", Shown(lines[i]));
    }
    const platform::TDriveTable again = table.Rescanned();
    Require(Describe(again) == Describe(table), "reading the same text again gives the same drives",
            context + "then\n" + Describe(again));
    return 0;
}
