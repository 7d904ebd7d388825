// The main of the window tests: an application object on the offscreen platform, then
// GoogleTest. Windows are real Qt windows, drawn nowhere.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testsupport::TProcessConfigHome config;
    ::testing::InitGoogleTest(&argc, argv);
    platform::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
