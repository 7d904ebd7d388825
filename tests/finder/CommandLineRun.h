#pragma once
// The command line run in the test's own process: its exit status and what it wrote.
#include <sstream>
#include <string>
#include <vector>

#include "finder/core/CommandLine.h"

namespace commandlinerun {

struct TResult {
    int status = 0;
    std::string out, err;
};

inline TResult RunArgs(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    TResult r;
    r.status = Morvenic::RunCommandLine(Morvenic::ParseCommandLine(args), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The lines of a text, without their LF.
inline std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace commandlinerun
