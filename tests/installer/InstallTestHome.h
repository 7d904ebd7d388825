#pragma once
// Helpers of the installer tests: a temporary home for the menu files, and reading back a
// menu entry as a launcher would.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace installtest {

// HOME and the XDG folders inside the test's folder for the scope.
class TFakeHome {
public:
    explicit TFakeHome(const std::string& root) {
        for (auto [name, value] : {std::pair<const char*, std::string>{"HOME", root},
                                   {"XDG_DATA_HOME", root + "/.local/share"},
                                   {"XDG_CONFIG_HOME", root + "/.config"}}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
    }
    ~TFakeHome() {
        for (auto& [name, old] : saved_)
            old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
    }
    TFakeHome(const TFakeHome&) = delete;
    TFakeHome& operator=(const TFakeHome&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The keys of a desktop entry file, values as written.
inline std::map<std::string, std::string> ReadEntry(const std::string& path) {
    std::map<std::string, std::string> keys;
    const std::string text = testsupport::ReadFile(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return keys;
}

// A string value with its escapes undone.
inline std::string Unescape(const std::string& raw) {
    std::string v;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            char c = raw[++i];
            v.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c);
        } else {
            v.push_back(raw[i]);
        }
    }
    return v;
}

// Exec= as the argument vector a launcher builds (string escapes, then quoting, then %%).
inline std::vector<std::string> ExecArgv(const std::string& raw) {
    const std::string v = Unescape(raw);
    std::vector<std::string> argv;
    std::string cur;
    bool in = false, quoted = false;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (quoted && c == '"') {
            quoted = false;
        } else if (quoted && c == '\\' && i + 1 < v.size()) {
            cur.push_back(v[++i]);
        } else if (c == '%' && i + 1 < v.size() && v[i + 1] == '%') {
            cur.push_back('%');
            ++i;
            in = true;
        } else if (!quoted && c == ' ') {
            if (in) argv.push_back(cur);
            cur.clear();
            in = false;
        } else if (!quoted && c == '"') {
            quoted = in = true;
        } else {
            cur.push_back(c);
            in = true;
        }
    }
    if (in) argv.push_back(cur);
    return argv;
}

}  // namespace installtest
