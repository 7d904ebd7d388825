// The main of the core tests: GoogleTest alone. No application object exists, so a core that
// reached for a window, a message box or the Qt printer would show it here.
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
    testsupport::TProcessConfigHome config;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
