#pragma once
// What a result-list line names: a file by its full path, or nothing at all (the summary
// line of a search, a line that is no full path, a line that a log held longer than 255
// characters and that was cut when it was read). Every command that acts on the file behind
// a line asks here first.
#include <string>

namespace Morvenic {

enum class TLineKind {
    File,         // a full DOS path, as the search lists it
    Summary,      // "12 Possible Image Files Found on C:\ [MYDISK] Drive."
    NotFullPath,  // anything else a log may hold
    Cut,          // a log line cut to 255 characters: the start of a path, maybe another file's
};

// `cut`: the line is one an opened log held longer than 255 characters.
TLineKind KindOfLine(const std::string& line, bool cut);

// The sentence a command that acts on files gives for a line that names none; "" for a
// line that names a file.
std::string NamesNoFile(const std::string& line, bool cut);
// The sentence for a cut line alone (View and Erase refuse only those).
std::string CutLineNamesNoFile();

}  // namespace Morvenic
