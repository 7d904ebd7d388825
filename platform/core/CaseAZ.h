#pragma once
// Case as DOS treats it: only the letters A to Z and a to z have a case; every other byte
// (digits, punctuation, bytes of other character sets) is left as it is.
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

// Equal but for the case of A to Z.
inline bool SameTextAZ(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpCaseAZ(a[i]) != UpCaseAZ(b[i])) return false;
    return true;
}

}  // namespace platform
