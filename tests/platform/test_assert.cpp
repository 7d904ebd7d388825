// The invariants' check: kept in this (debug or sanitizer) build, it stops the program with the
// condition, file and line; a condition that holds costs nothing else.
#include <gtest/gtest.h>

#include "platform/core/Assert.h"

TEST(Assert, ABrokenInvariantStopsTheProgramNamingItAndOneThatHoldsGoesOn) {
#if defined(NDEBUG) && !defined(MORVENIC_ASSERTS)
    GTEST_SKIP() << "a release build compiles the checks out";
#else
    int evaluated = 0;
    MORVENIC_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
    const int budget = 4, held = 5;
    EXPECT_DEATH(MORVENIC_ASSERT(held <= budget), "test_assert.cpp:[0-9]+: invariant broken: held <= budget");
#endif
}
