// The main of the engine's test binaries: no window and no QApplication, as the headless
// updater runs the engine.

#include <gtest/gtest.h>

#include <clocale>

#include "support/FreshConfigFolder.h"
#include "support/HttpSession.h"
#include "support/TestLimits.h"

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HttpSession http(testHttpLimits());
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return RUN_ALL_TESTS();
}
