#pragma once
// Case as DOS treats it: only the letters A to Z and a to z have a case; every other byte
// (digits, punctuation, bytes of other character sets) is left as it is.
//
// Threads: any thread (plain functions of their arguments).
#include <string>
#include <string_view>

namespace platform {

inline char UpCaseAZ(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowCaseAZ(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string UpCaseAZ(std::string s) {
    for (char& c : s) c = UpCaseAZ(c);
    return s;
}
inline std::string LowCaseAZ(std::string s) {
    for (char& c : s) c = LowCaseAZ(c);
    return s;
}

// A drive letter: A to Z in either case, whatever the locale says of other bytes.
inline bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" at the start: the path names its drive.
inline bool HasDriveSpec(std::string_view path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

// "C:\" followed by a name: the full DOS path of an entry below a drive's root, as the result
// list and the logs hold them.
inline bool IsFullDosName(std::string_view path) {
    return path.size() >= 4 && HasDriveSpec(path) && path[2] == '\\';
}

// Equal but for the case of A to Z.
inline bool SameTextAZ(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpCaseAZ(a[i]) != UpCaseAZ(b[i])) return false;
    return true;
}

}  // namespace platform
