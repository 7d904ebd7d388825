// Morvenic: finds image files on a drive and lists them. The command line is read and run
// here, with QtCore and the search alone; a window is the window module's, and --similar's
// picture hash the pictures module's, each loaded only then (finder/Parts.h).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "finder/Parts.h"
#include "finder/core/CommandLine.h"
#include "platform/core/QtMessages.h"

#ifndef MORVENIC_MODULE_DIR
#define MORVENIC_MODULE_DIR ""
#endif

namespace {

// The folder of the running program file, with its trailing slash; empty when unknown.
std::string ProgramFolder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A module's part: the module beside the program (the build tree, a copy that Brevanor
// installed), else in the package's private folder. Only these two places: nothing from the
// environment decides which code is loaded.
template <class Part>
const Part* LoadPart(const char* moduleName, const char* symbol, std::string& error) {
    std::vector<std::string> places;
    if (const std::string here = ProgramFolder(); !here.empty()) places.push_back(here + moduleName);
    if (*MORVENIC_MODULE_DIR) places.push_back(std::string(MORVENIC_MODULE_DIR) + "/" + moduleName);
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0) continue;
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            error = why ? why : place;
            return nullptr;
        }
        using Entry = const Part* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, symbol));
        if (!entry) {
            error = place + ": no " + symbol;
            return nullptr;
        }
        return entry();
    }
    error = std::string(moduleName) + " is neither beside the program nor in " +
            (*MORVENIC_MODULE_DIR ? MORVENIC_MODULE_DIR : "its folder");
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    platform::InstallQtMessageFilter();
    Morvenic::TCommandLine command = Morvenic::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    command.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    command.ErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    command.EndsProcess = true;
    std::string error;
    if (command.What == Morvenic::TCommandLine::Run::Window) {
        const auto* part = LoadPart<Morvenic::TWindowPart>("libmorvenic-window.so", MORVENIC_WINDOW_PART_SYMBOL, error);
        if (!part) {
            std::cerr << "morvenic: the window's part cannot be loaded: " << error << "\n";
            return 2;
        }
        return part->Main(argc, argv);
    }
    Morvenic::PictureHashFn hash;
    if (command.What == Morvenic::TCommandLine::Run::Search && command.Similar) {
        const auto* part =
            LoadPart<Morvenic::TPicturesPart>("libmorvenic-pictures.so", MORVENIC_PICTURES_PART_SYMBOL, error);
        if (!part) {
            std::cerr << "morvenic: the picture decoders cannot be loaded: " << error << "\n";
            return 2;
        }
        hash = part->PictureHashNow();
    }
    return Morvenic::RunCommandLine(command, std::cout, std::cerr, hash);
}
