// The command line: a table of options (name, value, help, what it sets) from which both
// the parser and --help are made, and the search run without a window, with or without
// the duplicate finder after it.
#include "finder/core/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include "finder/core/CsvExport.h"
#include "finder/core/LogFile.h"
#include "finder/core/ResultList.h"
#include "finder/core/Search.h"
#include "finder/core/Settings.h"
#include "platform/core/CaseAZ.h"
#include "platform/core/DisplayText.h"
#include "platform/core/DosPath.h"
#include "platform/core/Drives.h"
#include "platform/core/Error.h"
#include "platform/core/HostPath.h"
#include "platform/core/RealPath.h"
#include "platform/core/XdgDirs.h"

#ifndef MORVENIC_VERSION
#define MORVENIC_VERSION "unknown"
#endif

namespace Morvenic {

namespace {

// One option. `Value` names its value in --help (nullptr: a flag); `Apply` sets it and
// returns what is wrong with the value, empty when nothing.
struct OptionSpec {
    const char* Name;
    const char* Value;
    const char* Help;
    std::string (*Apply)(TCommandLine& c, const std::string& value);
    bool SearchOnly;  // means something only with --search
    bool ValueOptional = false;  // the value only as --name=value; --name alone takes none
};

std::string SetDrive(TCommandLine& c, const std::string& v) {
    // "D:", "d:", "D:\" or "D".
    const bool ok = !v.empty() && platform::IsDriveLetter(v[0]) &&
                    (v.size() == 1 || (v[1] == ':' && (v.size() == 2 || (v.size() == 3 && (v[2] == '\\' || v[2] == '/')))));
    c.What = TCommandLine::Run::Search;
    if (ok) {
        c.Drive = platform::UpCaseAZ(v[0]);
        c.Folder.clear();
        return "";
    }
    // Anything else names one folder; which one, and on which drive, is found at the run.
    if (v.empty()) return "--search takes a drive or a folder, for instance D: or C:\\PICTURES";
    c.Drive = 0;
    c.Folder = v;
    return "";
}

// A --changed-* value into `at`, or why it is none (`refusal`, then the value).
std::string SetTimePoint(std::optional<int64_t>& at, const std::string& v, const char* refusal) {
    const std::optional<int64_t> when = ParseTimePoint(v, time(nullptr));
    if (!when) return refusal + std::string(", not \"") + v + "\"";
    at = when;
    return "";
}

const OptionSpec kOptions[] = {
    {"--search", "D:|FOLDER", "search drive D: without a window and print the list: the summary line first, "
                              "then one file a line; or search one FOLDER and everything below it, a DOS path "
                              "(C:\\PICTURES) or a host folder on a drive (~/Pictures, .)",
     SetDrive, false},
    {"--any-case", nullptr, "match extensions in any case (photo.jpg as PHOTO.JPG)",
     [](TCommandLine& c, const std::string&) { return c.AnyCase = true, std::string(); }, true},
    {"--no-any-case", nullptr, "match extensions in upper case only, as the packed table has them",
     [](TCommandLine& c, const std::string&) { return c.AnyCase = false, std::string(); }, true},
    {"--todays-types", nullptr, "also list today's image types by the text after the last dot (JPEG, PNG, WEBP, "
                                "HEIC, AVIF, raw camera files, ...)",
     [](TCommandLine& c, const std::string&) { return c.TodaysTypes = true, std::string(); }, true},
    {"--no-todays-types", nullptr, "list the packed table's types only",
     [](TCommandLine& c, const std::string&) { return c.TodaysTypes = false, std::string(); }, true},
    {"--skip-hidden", nullptr, "do not enter hidden folders (a name beginning with a dot), node_modules, or "
                               "folders holding a cache's CACHEDIR.TAG",
     [](TCommandLine& c, const std::string&) { return c.SkipHidden = true, std::string(); }, true},
    {"--no-skip-hidden", nullptr, "enter every folder",
     [](TCommandLine& c, const std::string&) { return c.SkipHidden = false, std::string(); }, true},
    {"--host-paths", nullptr, "print the host path of each file instead of its DOS path",
     [](TCommandLine& c, const std::string&) { return c.HostPaths = true, std::string(); }, true},
    {"--save", "FILE", "also write the list as a search log, as Save does (FILE's extension becomes .LOG; FILE is "
                       "a DOS path such as C:\\LOGS\\MAY or a host path, not a folder or a device)",
     [](TCommandLine& c, const std::string& v) {
         if (v.empty()) return std::string("--save takes a file name");
         c.SaveFile = v;
         return std::string();
     },
     true},
    {"--changed-within", "WHEN", "print only the files modified since WHEN: a duration back from now (30d, 2w, "
                                 "12h, 90min, 1y) or a date (2024-01-01, 2024-01-01 10:00)",
     [](TCommandLine& c, const std::string& v) {
         return SetTimePoint(c.Filter.ModifiedFrom, v, "--changed-within takes a duration (30d) or a date (2024-01-01)");
     },
     true},
    {"--changed-before", "WHEN", "print only the files modified before WHEN (a date or a duration, as above)",
     [](TCommandLine& c, const std::string& v) {
         return SetTimePoint(c.Filter.ModifiedBefore, v, "--changed-before takes a date (2024-01-01) or a duration (30d)");
     },
     true},
    {"--size", "+N|-N", "print only the files of at least (+) or at most (-) N bytes, with k, M, G, T "
                        "(1000s) or Ki, Mi, Gi, Ti (1024s): +1M, -100k, +1G; given twice, a range",
     [](TCommandLine& c, const std::string& v) {
         const std::optional<TSizeBound> b = ParseSizeBound(v);
         if (!b) return "--size takes +N or -N with a unit (+1M, -100k), not \"" + v + "\"";
         (b->AtLeast ? c.Filter.MinBytes : c.Filter.MaxBytes) = b->Bytes;
         return std::string();
     },
     true},
    {"--csv", nullptr, "print the files as CSV instead of the list: the header Path,DOS path,Bytes,Modified,"
                       "Width,Height,Type, then one record a file (the summary line is none)",
     [](TCommandLine& c, const std::string&) { return c.Csv = true, std::string(); }, true},
    {"--duplicates", nullptr, "print the groups of identical files among the files found instead of the list: "
                              "one path a line, a blank line between groups, the most space to gain first; a "
                              "file in no group is not printed",
     [](TCommandLine& c, const std::string&) { return c.Duplicates = true, std::string(); }, true},
    {"--similar", "LEVEL", "with --duplicates: similar pictures (a resized, recompressed, converted, grey, turned or "
                           "mirrored copy) join the group of their original; LEVEL is very-close (the default: no "
                           "two different pictures of the test set are joined) or close (more copies found, and "
                           "sometimes two pictures that only look alike)",
     [](TCommandLine& c, const std::string& v) {
         if (v.empty() || v == "very-close") c.SimilarLevel = TSimilarLevel::VeryClose;
         else if (v == "close") c.SimilarLevel = TSimilarLevel::Close;
         else return "--similar takes very-close or close (not \"" + v + "\")";
         c.Similar = true;
         return std::string();
     },
     true, true},
    {"--help", nullptr, "show this help and exit",
     [](TCommandLine& c, const std::string&) { return c.What = TCommandLine::Run::Help, std::string(); }, false},
    {"--version", nullptr, "show the version and exit",
     [](TCommandLine& c, const std::string&) { return c.What = TCommandLine::Run::Version, std::string(); }, false},
};

// The window toolkit's own options, which it takes out of the arguments itself: those
// followed by a value, and flags.
const char* const kToolkitWithValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                         "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style",
                                         "-stylesheet", "-session", "-display", "-geometry", "-qmljsdebugger"};
const char* const kToolkitFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

bool In(const char* const* list, size_t n, const std::string& a) {
    return std::any_of(list, list + n, [&a](const char* s) { return a == s; });
}

TCommandLine Failed(const std::string& error) {
    TCommandLine c;
    c.What = TCommandLine::Run::Error;
    c.Error = error;
    return c;
}

bool IsDosName(const std::string& file) {
    return file.size() >= 2 && platform::IsDriveLetter(file[0]) && file[1] == ':';
}

// The DOS name a --save value names: a DOS path as given, a host path through its drive.
std::string SaveDosName(const std::string& file) {
    return IsDosName(file) ? platform::FullDosPath(file) : platform::HostToDos(file);
}

// Why a --save value names no log to write, or "". The last name must be a name, and not that
// of a folder or a device there now (FOLDER.LOG beside the folder was not what was asked for);
// the log goes nowhere in /dev, /proc or /sys. A host path must lie on a drive (the log holds
// DOS names and is written as Save writes it) and its folder must be there as typed: a folder
// of another case is not taken in its place.
std::string SaveRefusal(const std::string& file) {
    const bool dos = IsDosName(file);
    const size_t cut = file.find_last_of(dos ? ":\\" : "/");
    const std::string last = cut == std::string::npos ? file : file.substr(cut + 1);
    if (last.empty() || last == "." || last == "..") return "--save needs a file name, not the folder " + file;
    if (!dos && platform::HostToDos(file).empty()) return file + " lies on no drive: the log could not be saved there";
    const std::optional<std::string> named = dos ? platform::DosToHost(SaveDosName(file)) : std::optional(file);
    struct stat st;
    if (named && ::stat(named->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "--save needs a file name, not the folder " + file;
    const std::optional<std::string> host = platform::DosToHostForWriting(LogFileName(SaveDosName(file)));
    for (const std::optional<std::string>& place : {named, host})
        if (place)
            if (const std::string why = LogPlaceRefusal(*place); !why.empty())
                return *place + " " + why + ": the log could not be saved there";
    if (dos) return "";
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut);
    if (platform::RealPath(folder).empty()) return "the folder " + folder + " is not there: the log could not be saved";
    // The log's own name comes from the name rule; its folder must be the one typed.
    const std::string logName = LogFileName(last);
    if (!host || platform::RealEntryPath(*host) != platform::RealEntryPath(folder + "/" + logName))
        return "the log could not be saved in " + folder + " as typed";
    return "";
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine c;
    bool help = false, version = false, searchOnly = false;
    std::string searchOnlyName;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (In(kToolkitWithValue, std::size(kToolkitWithValue), a)) {
            ++i;
            continue;
        }
        if (In(kToolkitFlags, std::size(kToolkitFlags), a)) continue;
        if (a.size() < 2 || a[0] != '-') return Failed("unexpected argument \"" + a + "\"");
        // --name=value or --name value.
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& o : kOptions)
            if (name == o.Name) spec = &o;
        if (!spec) return Failed("unknown option \"" + name + "\"");
        std::string value;
        if (spec->Value && spec->ValueOptional) {
            if (eq != std::string::npos) value = a.substr(eq + 1);
            if (eq != std::string::npos && value.empty())
                return Failed(std::string(spec->Name) + "= takes a value (" + spec->Value + ")");
        } else if (spec->Value) {
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return Failed(std::string(spec->Name) + " takes a value (" + spec->Value + ")");
            }
        } else if (eq != std::string::npos) {
            return Failed(std::string(spec->Name) + " takes no value");
        }
        const TCommandLine::Run before = c.What;
        if (std::string error = spec->Apply(c, value); !error.empty()) return Failed(error);
        // --help and --version answer whatever else is given; they do not undo --search.
        if (c.What == TCommandLine::Run::Help) help = true;
        if (c.What == TCommandLine::Run::Version) version = true;
        if (c.What == TCommandLine::Run::Help || c.What == TCommandLine::Run::Version) c.What = before;
        if (spec->SearchOnly && !searchOnly) {
            searchOnly = true;
            searchOnlyName = spec->Name;
        }
    }
    if (help) c.What = TCommandLine::Run::Help;
    else if (version) c.What = TCommandLine::Run::Version;
    else if (c.Similar && !c.Duplicates) return Failed("--similar needs --duplicates");
    else if (searchOnly && c.What != TCommandLine::Run::Search) return Failed(searchOnlyName + " needs --search");
    return c;
}

std::string HelpText() {
    std::string t =
        "Usage: morvenic [--search D:|FOLDER [OPTION]...]\n"
        "Finds image files on a drive or in a folder and lists them. Without options it opens\n"
        "its window.\n"
        "\n"
        "Options:\n";
    size_t width = 0;
    auto label = [](const OptionSpec& o) {
        if (!o.Value) return std::string(o.Name);
        return std::string(o.Name) + (o.ValueOptional ? "[=" + std::string(o.Value) + "]" : " " + std::string(o.Value));
    };
    for (const OptionSpec& o : kOptions) width = std::max(width, label(o).size());
    // Each help text wrapped at 79 columns beside its option.
    const size_t indent = width + 4;
    for (const OptionSpec& o : kOptions) {
        std::string line = "  " + label(o);
        line.resize(indent, ' ');
        size_t column = indent;
        const std::string help = o.Help;
        for (size_t at = 0; at < help.size();) {
            size_t end = help.find(' ', at);
            if (end == std::string::npos) end = help.size();
            const std::string word = help.substr(at, end - at);
            if (column > indent && column + 1 + word.size() > 79) {
                t += line + "\n";
                line.assign(indent, ' ');
                column = indent;
            }
            if (column > indent) {
                line += ' ';
                ++column;
            }
            line += word;
            column += word.size();
            at = end + 1;
        }
        t += line + "\n";
    }
    t += "\n"
         "The options of the search default to the Search Options of the window, kept in\n"
         "  " + (SettingsFilePath().empty() ? "(none: " + platform::HomeRefusal() + ")" : SettingsFilePath()) + "\n"
         "and the flags above override them for one run. Drives are those of the window's\n"
         "drive selector (DOSDRIVES replaces the table).\n"
         "\n"
         "Started from a shell in a terminal, Morvenic works in the current folder: Viewer.CFG,\n"
         "Viewer.BAK and the search logs are kept there. The installed program (/usr/bin/morvenic),\n"
         "started from its menu entry or in any other way, or from a folder that lies on no drive,\n"
         "works in $XDG_DATA_HOME/Morvenic (~/.local/share/Morvenic), made when missing.\n"
         "\n"
         "On a terminal, a name that holds a control byte (ESC, a newline, ...) is printed in\n"
         "the shell's quoting, as ls prints it: 'esc'$'\\033''[31mred.GIF' (pasted into a shell,\n"
         "it names the file). Into a pipe or a file every line goes out byte for byte.\n"
         "\n"
         "With --duplicates, files are identical when their bytes are; a file reached by\n"
         "several hard links is one file, printed once under its first name in the list.\n"
         "\n"
         "Exit status: 0 files (with --duplicates: groups) were printed; 1 no image files\n"
         "were found, or with --duplicates no copies among them; 2 a wrong command line, a\n"
         "drive that is not there or cannot be read, or a log or the list that cannot be\n"
         "written.\n";
    return t;
}

std::string VersionText() { return std::string("Morvenic ") + MORVENIC_VERSION + "\n"; }

namespace {

// A line of the list or of a group, and a name in a message: on a terminal in the shell's
// quoting when it holds a control byte, else byte for byte.
void PrintLine(std::ostream& out, std::string_view line, bool terminal) {
    std::string quoted;
    if (terminal) line = quoted = platform::TerminalText(line);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.put('\n');
}

std::string Named(std::string_view name, bool terminal) {
    return terminal ? platform::TerminalText(name) : std::string(name);
}

// Prints a path of a group as --host-paths asks.
void PrintPath(std::ostream& out, const TDupFile& f, bool hostPaths, bool terminal) {
    PrintLine(out, hostPaths ? f.Host : f.Line, terminal);
}

// The groups of copies among the listed files: one path a line, a blank line between
// groups; what was left out is said on `err`.
int PrintDuplicates(const TCommandLine& c, const TResultList& list, uint32_t count, const std::string& drive,
                    const PictureHashFn& pictureHash, std::ostream& out, std::ostream& err) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list.LineView(i));
    TDupOptions options;
    if (c.Similar) {
        options.PictureHash = pictureHash;
        options.Similar = c.SimilarLevel;
    }
    const TDupOutcome o = FindDuplicates(std::move(lines), std::move(options));
    if (o.Changed)
        err << "morvenic: " << o.Changed << (o.Changed == 1 ? " file" : " files")
            << " changed or vanished during the run and " << (o.Changed == 1 ? "was" : "were") << " left out\n";
    for (const std::string& line : o.Unreadable)
        err << "morvenic: " << Named(line, c.ErrIsTerminal) << " could not be read\n";
    if (o.Special)
        err << "morvenic: " << o.Special << (o.Special == 1 ? " line names" : " lines name")
            << " no regular file and " << (o.Special == 1 ? "was" : "were") << " not opened\n";
    for (const std::string& cache : CachesLeftOut(o)) err << "morvenic: " << cache << "\n";
    if (o.Groups.empty()) {
        err << "No " << (c.Similar ? "copies or similar pictures were" : "copies were") << " found among the "
            << count << (count == 1 ? " image file" : " image files") << (drive.size() > 2 ? " in " : " on drive ") << drive << ".\n";
        return 1;
    }
    bool first = true;
    for (const TDupGroup& g : o.Groups) {
        if (!first) out.put('\n');
        first = false;
        for (size_t i : g.Files) PrintPath(out, o.Files[i], c.HostPaths, c.OutIsTerminal);
    }
    if (!out.flush()) {
        err << "morvenic: the groups could not be written to standard output\n";
        return 2;
    }
    return 0;
}

int Search(const TCommandLine& c, const PictureHashFn& pictureHash, std::ostream& out, std::ostream& err) {
    const std::shared_ptr<const platform::TDriveTable> drives = platform::TDriveTable::Current();
    // A search of one folder: the folder as the host holds it, on the drive it lies on.
    TSearchFolder folder;
    if (!c.Folder.empty()) {
        folder = ResolveSearchFolder(*drives, c.Folder);
        if (!folder.Error.empty()) {
            err << "morvenic: " << folder.Error << "\n";
            return 2;
        }
    }
    const char letter = folder.Dos.empty() ? c.Drive : folder.Dos[0];
    // What the messages call the place searched: a drive (C:) or the folder.
    const std::string drive = folder.Dos.empty() ? std::string(1, letter) + ":" : folder.Dos;
    const platform::TDriveInfo* info = drives->Find(letter);
    if (!info) {
        err << "morvenic: there is no drive " << drive << "\n";
        return 2;
    }
    if (const std::string home = platform::HomeWarning(); !home.empty()) err << "morvenic: " << home << "\n";
    TSearchOptions options = ReadSearchOptions();
    if (c.AnyCase) options.AnyCase = *c.AnyCase;
    if (c.TodaysTypes) options.TodaysTypes = *c.TodaysTypes;
    if (c.SkipHidden) options.SkipHidden = *c.SkipHidden;

    const std::string rootPath = SearchRootPath(letter);
    const std::string root = folder.Dos.empty() ? rootPath : folder.Dos;
    // Shared with the export's jobs, once it is complete.
    const auto listed = std::make_shared<TResultList>();
    TResultList& list = *listed;
    list.SetSorted(true);
    // The lines join the list while the walk goes on, in the sorted batches the workers hand
    // over; the end merges them.
    std::mutex endMutex;
    std::condition_variable endSaid;
    bool ended = false;  // guarded by endMutex
    TSearch search(root, options);
    search.Start([&] {
        std::lock_guard<std::mutex> lock(endMutex);
        ended = true;
        endSaid.notify_one();
    });
    try {
        list.BeginUpdate();
        // The first look comes early, so that a walk of a cold tree is widened soon.
        for (auto tick = std::chrono::milliseconds(1);; tick = std::chrono::milliseconds(10)) {
            {
                std::unique_lock<std::mutex> lock(endMutex);
                if (endSaid.wait_for(lock, tick, [&ended] { return ended; })) break;
            }
            // A cold tree reads faster with more reads in flight than there are processors.
            search.WidenWhenReadingDisk();
            search.Drain(list, false);
        }
        search.Wait();
        search.Drain(list, false);
        list.EndUpdate();
        if (!search.Failure().empty()) throw platform::EPlatformError(search.Failure());
    } catch (const std::exception& e) {
        err << "morvenic: the search of " << drive << " ended early: " << e.what() << "\n";
        return 2;
    }
    for (const platform::TWalkSkip& s : search.Skipped())
        if (s.What == platform::TWalkSkip::Kind::Folder && s.Path == root) {
            err << "morvenic: " << (folder.Dos.empty() ? "drive " : "the folder ") << drive << " cannot be read ("
                << (folder.Dos.empty() ? info->HostRoot : folder.Host)
                << "): " << (s.Error ? platform::ErrnoText(s.Error) : std::string("not ready")) << "\n";
            return 2;
        }
    if (uint64_t unread = search.UnreadFolders())
        err << "morvenic: " << unread << (unread == 1 ? " folder" : " folders") << " could not be read\n";
    if (uint64_t leftOut = search.NamesLeftOut())
        err << "morvenic: " << leftOut << (leftOut == 1 ? " name" : " names")
            << " left out (a list line cannot carry it)\n";
    if (uint64_t more = search.MoreWithAllOptions())
        err << "morvenic: " << more << (more == 1 ? " more picture has a lower-case name or a newer type"
                                                  : " more pictures have lower-case names or newer types")
            << ": --any-case --todays-types lists " << (more == 1 ? "it" : "them") << "\n";
    if (uint64_t skipped = search.SkippedFolders())
        err << "morvenic: " << skipped << (skipped == 1 ? " hidden or cache folder was" : " hidden or cache folders were")
            << " skipped\n";
    const uint32_t count = search.Count();
    if (count == 0) {
        err << "No Image Files were found.\n";
        return 1;
    }
    const std::string summary = SummaryLine(count, rootPath, SearchVolumeLabel(rootPath), root);
    list.Add(summary);

    if (!c.SaveFile.empty()) {
        if (const std::string refusal = SaveRefusal(c.SaveFile); !refusal.empty()) {
            err << "morvenic: " << refusal << "\n";
            return 2;
        }
        const std::string typed = SaveDosName(c.SaveFile), name = LogFileName(typed);
        // There is no question to ask here: the log that takes the place of an older one, or
        // a name other than the one typed, is said instead.
        struct stat st;
        const std::optional<std::string> host = platform::DosToHostForWriting(name);
        const bool replaces = host && ::lstat(host->c_str(), &st) == 0;
        try {
            SaveLogFile(name, static_cast<size_t>(list.Count()),
                        [&list](size_t i) { return list.LineView(static_cast<int>(i)); });
        } catch (const std::exception& e) {
            err << "morvenic: " << e.what() << "\n";
            return 2;
        }
        // In the form it was typed in: a DOS path, or a host path.
        const std::string shown = IsDosName(c.SaveFile) || !host ? name : *host;
        if (replaces) err << "morvenic: the list was saved as " << shown << ", replacing the log there\n";
        else if (name != typed) err << "morvenic: the list was saved as " << shown << "\n";
    }
    // The filters choose the files printed (the log above holds them all).
    const auto filtered = std::make_shared<TResultList>();
    std::shared_ptr<const TResultList> shown = listed;
    if (!c.Filter.Empty()) {
        filtered->SetSorted(true);
        filtered->BeginUpdate();
        TLineFiles files;
        for (int i = 0; i < list.Count(); ++i) {
            const std::string line(list.LineView(i));
            if (line == summary || c.Filter.Matches(files.Facts(line))) filtered->Add(line);
        }
        filtered->EndUpdate();
        shown = filtered;
    }
    if (c.Duplicates) return PrintDuplicates(c, *shown, count, drive, pictureHash, out, err);
    if (c.Csv) {
        WriteCsv(shown, [&out](std::string_view s) { out.write(s.data(), static_cast<std::streamsize>(s.size())); });
        if (!out.flush()) {
            err << "morvenic: the list could not be written to standard output\n";
            return 2;
        }
        return 0;
    }
    // Written in pieces of some 64 KiB, not a line at a time (on a terminal, line by line).
    std::string piece;
    piece.reserve(size_t(72) << 10);
    const int lines = shown->Count();
    // The lines lie scattered in memory: each is asked for some lines before it is copied.
    constexpr int kAhead = 16;
    for (int i = 0; i < kAhead && i < lines; ++i) shown->PrefetchLine(i);
    for (int i = 0; i < lines; ++i) {
        shown->PrefetchLine(i + kAhead);
        std::string_view line = shown->LineView(i);
        std::string host;
        if (c.HostPaths && line != summary) {
            if (auto h = platform::DosToHostExactName(std::string(line))) {
                host = std::move(*h);
                line = host;
            }
        }
        if (c.OutIsTerminal) {
            PrintLine(out, line, true);
            continue;
        }
        piece.append(line).push_back('\n');
        if (piece.size() >= size_t(64) << 10) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            piece.clear();
        }
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    // A list that did not reach its reader (a full disk behind the redirection) is no list.
    if (!out.flush()) {
        err << "morvenic: the list could not be written to standard output\n";
        return 2;
    }
    if (c.EndsProcess && std::fflush(nullptr) == 0) _exit(0);
    return 0;
}

}  // namespace

int RunCommandLine(const TCommandLine& c, std::ostream& out, std::ostream& err, const PictureHashFn& pictureHash) {
    switch (c.What) {
        case TCommandLine::Run::Help:
        case TCommandLine::Run::Version:
            // An answer that cannot be written (a full disk, a closed pipe) is no answer.
            out << (c.What == TCommandLine::Run::Help ? HelpText() : VersionText());
            if (out.flush()) return 0;
            err << "morvenic: the answer could not be written to standard output\n";
            return 2;
        case TCommandLine::Run::Error:
            err << "morvenic: " << c.Error << "\nTry 'morvenic --help' for the options.\n";
            return 2;
        case TCommandLine::Run::Search:
            if (c.Similar && !pictureHash) {
                err << "morvenic: --similar needs the picture decoder, which this program lacks\n";
                return 2;
            }
            return Search(c, pictureHash, out, err);
        case TCommandLine::Run::Window: break;
    }
    return 0;
}

}  // namespace Morvenic
