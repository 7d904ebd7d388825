#pragma once
// Brevanor's command line: it takes no arguments of its own; --help and --version print and
// end the program before any window (or display) is needed, and anything else is refused.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Brevanor {

// The help text: what Brevanor does and how to start it from an installation disk.
std::string HelpText();
// "Brevanor 1.10".
std::string VersionText();

// The arguments after the program's name. nullopt: go on and open the window. Otherwise the
// exit status: 0 after --help or --version (printed on `out`), 2 for an unknown option or an
// argument, which is named on `err`.
std::optional<int> HandleCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

}  // namespace Brevanor
