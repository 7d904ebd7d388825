// Host paths resolved by realpath(3).
#include "platform/core/RealPath.h"

#include <cstdlib>
#include <memory>

namespace platform {

std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must go back through
    // free.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string RealEntryPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "x" lies in "." and "/a/x" in "/a"; "/x" needs its own case, as substr would leave an empty
    // string.
    const std::string folder = RealPath(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    if (folder.empty()) return "";
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace platform
