// The main of every test binary: one QApplication for the whole process, on the offscreen
// platform unless the caller chose another.

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "support/HttpSession.h"
#include "support/TestLimits.h"

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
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
