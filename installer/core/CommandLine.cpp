#include "installer/core/CommandLine.h"

#ifndef BREVANOR_VERSION
#define BREVANOR_VERSION "1.10"
#endif
#ifndef BREVANOR_DISK_DIR
#define BREVANOR_DISK_DIR "/usr/lib/morvenic/install-disk"
#endif

namespace Brevanor {

std::string HelpText() {
    return "Usage: INSTALL [--help | --version]\n"
           "\n"
           "Brevanor installs Morvenic from an installation disk: a folder (a USB stick will do)\n"
           "that holds INSTALL (this program), INSTALL.INF and the files to install. Start it\n"
           "from inside that folder:\n"
           "\n"
           "    cd /media/stick\n"
           "    ./INSTALL\n"
           "\n"
           "It copies every file of the folder it is started in whose name does not begin with\n"
           "INSTALL into the folder that INSTALL.INF names, on drive C: (your home folder) or a\n"
           "drive you choose, and adds the program to a group of your application menu.\n"
           "The Morvenic package carries an installation disk in " BREVANOR_DISK_DIR ".\n"
           "\n"
           "  --help     show this text and end\n"
           "  --version  show the version and end\n";
}

std::string VersionText() { return "Brevanor " BREVANOR_VERSION "\n"; }

std::optional<int> HandleCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err) {
    if (args.empty()) return std::nullopt;
    const std::string& a = args.front();
    if (args.size() == 1 && (a == "--help" || a == "-h")) {
        out << HelpText();
        return 0;
    }
    if (args.size() == 1 && a == "--version") {
        out << VersionText();
        return 0;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "--version") continue;
        err << "INSTALL: " << (!arg.empty() && arg[0] == '-' ? "unknown option" : "unexpected argument")
            << " '" << arg << "'\nTry 'INSTALL --help'.\n";
        return 2;
    }
    err << "INSTALL: --help and --version go alone\nTry 'INSTALL --help'.\n";
    return 2;
}

}  // namespace Brevanor
