#include "finder/core/ListLine.h"

#include <cctype>
#include <string_view>

#include "platform/core/CaseAZ.h"

namespace Morvenic {

namespace {

// Digits, then the fixed words (a stopped search's line goes on after them).
bool IsSummaryLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    const std::string_view rest = std::string_view(line).substr(i);
    // A search of a drive, or of one folder on it.
    return i > 0 && (rest.starts_with(" Possible Image Files Found on ") || rest.starts_with(" Possible Image Files Found in "));
}

}  // namespace

std::string CutLineNamesNoFile() {
    return "The line was cut to 255 characters when the log was read: it names no file.";
}

TLineKind KindOfLine(const std::string& line, bool cut) {
    if (IsSummaryLine(line)) return TLineKind::Summary;
    if (!platform::IsFullDosName(line)) return TLineKind::NotFullPath;
    // A log keeps the first 255 characters of a longer line: what is left is the start of a
    // path, and taken as it stands it could name another file.
    if (cut) return TLineKind::Cut;
    return TLineKind::File;
}

std::string NamesNoFile(const std::string& line, bool cut) {
    switch (KindOfLine(line, cut)) {
        case TLineKind::Summary: return "This is the summary line of the search: it names no file.";
        case TLineKind::NotFullPath: return "This line does not name a file by its full path.";
        case TLineKind::Cut: return CutLineNamesNoFile();
        case TLineKind::File: break;
    }
    return "";
}

}  // namespace Morvenic
