// The main of every test binary of the window: one QApplication for the whole process, on the
// offscreen platform unless the caller chose another.

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "support/FreshConfigFolder.h"
#include "support/HttpSession.h"
#include "support/TestLimits.h"

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder);
    // Death tests run in a fresh copy of the binary: forking a process with Qt's threads is not
    // safe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const HttpSession http(testHttpLimits());
    const QApplication application(argc, argv);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return RUN_ALL_TESTS();
}
