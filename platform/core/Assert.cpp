#include "platform/core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void AssertFailed(const char* condition, const char* file, int line) noexcept {
    // Written at once and unbuffered: the program stops here, and the report must not wait
    // in a buffer that abort never writes out.
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
