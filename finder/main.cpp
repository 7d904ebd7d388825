// Morvenic: finds image files on a drive and lists them. The command line is read and run
// here, with QtCore and the search alone; a window (or --similar, which decodes pictures) is
// the window module's, loaded only then (finder/WindowPart.h).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "finder/WindowPart.h"
#include "finder/core/CommandLine.h"
#include "platform/core/QtMessages.h"

#ifndef MORVENIC_WINDOW_MODULE_DIR
#define MORVENIC_WINDOW_MODULE_DIR ""
#endif

namespace {

constexpr const char* kModuleName = "libmorvenic-window.so";

// The folder of the running program file, with its trailing slash; empty when unknown.
std::string ProgramFolder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The module beside the program (the build tree, a copy that Brevanor installed), else the
// package's private folder. Only these two places: nothing from the environment decides
// which code is loaded.
const Morvenic::TWindowPart* LoadWindowPart(std::string& error) {
    std::vector<std::string> places;
    if (const std::string here = ProgramFolder(); !here.empty()) places.push_back(here + kModuleName);
    if (*MORVENIC_WINDOW_MODULE_DIR) places.push_back(std::string(MORVENIC_WINDOW_MODULE_DIR) + "/" + kModuleName);
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0) continue;
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            error = why ? why : place;
            return nullptr;
        }
        using Entry = const Morvenic::TWindowPart* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, MORVENIC_WINDOW_PART_SYMBOL));
        if (!entry) {
            error = place + ": no " MORVENIC_WINDOW_PART_SYMBOL;
            return nullptr;
        }
        return entry();
    }
    error = std::string(kModuleName) + " is neither beside the program nor in " +
            (*MORVENIC_WINDOW_MODULE_DIR ? MORVENIC_WINDOW_MODULE_DIR : "its folder");
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    platform::InstallQtMessageFilter();
    Morvenic::TCommandLine command = Morvenic::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    command.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    command.ErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    const bool window = command.What == Morvenic::TCommandLine::Run::Window;
    const Morvenic::TWindowPart* part = nullptr;
    if (window || (command.What == Morvenic::TCommandLine::Run::Search && command.Similar)) {
        std::string error;
        part = LoadWindowPart(error);
        if (!part) {
            std::cerr << "morvenic: the window's part cannot be loaded: " << error << "\n";
            return 2;
        }
    }
    if (window) return part->Main(argc, argv);
    Morvenic::PictureHashFn hash;
    if (part) hash = part->PictureHashNow();
    return Morvenic::RunCommandLine(command, std::cout, std::cerr, hash);
}
