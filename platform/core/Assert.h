#pragma once
// The project's check of an invariant: MORVENIC_ASSERT(condition) stops the program with the
// condition's text, file and line where it does not hold. It is kept in debug builds and in
// the sanitizer and ThreadSanitizer builds (MORVENIC_ASSERTS), and compiled out of a release
// build, where the condition is not even evaluated: use it where the check is cheap (a count
// compared, a flag read), never for a check with an effect.
//
// Threads: any thread.

#if !defined(NDEBUG) || defined(MORVENIC_ASSERTS)
#define MORVENIC_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::platform::AssertFailed(#condition, __FILE__, __LINE__))
#else
#define MORVENIC_ASSERT(condition) static_cast<void>(0)
#endif

namespace platform {
[[noreturn]] void AssertFailed(const char* condition, const char* file, int line) noexcept;
}  // namespace platform
