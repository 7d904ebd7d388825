#pragma once
// What the fuzz targets share: a scratch folder for the run, file helpers, and a check that
// names the broken property and the values involved before it stops the run (libFuzzer
// keeps the input as a crash file).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

// A printable form of bytes: \r, \n, \t, \\, \" and \xHH for the others outside 0x20..0x7E.
// The parts of s between the separators (an empty part where two stand together), as the
// references read a path or a table.
inline std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t next = s.find(sep, at);
        out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return out;
        at = next + 1;
    }
}

inline std::string Shown(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c < 0x20 || c > 0x7E) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

// The scratch folder of the run once made (see ScratchRoot); empty before.
inline std::string& ScratchPath() {
    static std::string path;
    return path;
}

inline void RemoveScratch() {
    std::error_code ec;
    if (!ScratchPath().empty()) std::filesystem::remove_all(ScratchPath(), ec);
}

// Stops the run when a property does not hold (the scratch folder goes first: an abort runs
// no exit handlers).
inline void Require(bool ok, const char* property, const std::string& detail = "") {
    if (ok) return;
    std::fprintf(stderr, "\n*** property broken: %s\n%s\n", property, detail.c_str());
    std::fflush(stderr);
    RemoveScratch();
    std::abort();
}

// A fresh folder under TMPDIR (or /tmp), with no links in its path, removed at exit.
inline const std::string& ScratchRoot() {
    static const std::string root = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvenic-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) Require(false, "a scratch folder can be made", tmpl);
        char real[PATH_MAX];
        ScratchPath() = realpath(tmpl.c_str(), real) ? real : tmpl;
        std::atexit(RemoveScratch);
        return ScratchPath();
    }();
    return root;
}

// The working folder for a scope. Each input runs in it and the process's own folder is back
// between inputs, so that libFuzzer finds the files it was given by relative names.
class TInFolder {
public:
    explicit TInFolder(const std::string& path) : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        Require(saved_ >= 0 && chdir(path.c_str()) == 0, "the working folder can be set", path);
    }
    ~TInFolder() {
        Require(fchdir(saved_) == 0, "the working folder can be set back");
        close(saved_);
    }
    TInFolder(const TInFolder&) = delete;
    TInFolder& operator=(const TInFolder&) = delete;

private:
    int saved_;
};

inline void WriteFile(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    Require(static_cast<bool>(out), "a scratch file can be written", path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace fuzzsupport
