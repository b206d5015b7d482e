// The main of every test binary: one QApplication for the whole process, on the offscreen
// platform unless the caller chose another.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <memory>

#include "support/HttpSession.h"

namespace {

/// Gives every test a configuration folder of its own, empty at its start: what the program
/// keeps for the user (the newest release stamp) never reaches the real user's folder, nor one
/// test's the next.
class FreshConfigFolder : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo& /*test*/) override {
        folder_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", folder_->path().toUtf8());
    }

  private:
    std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace

int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder);
    // Death tests run in a fresh copy of the binary: forking a process with Qt's threads is not
    // safe.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Short limits, so that the tests of dead, hanging and stalled servers end quickly.
    using std::chrono_literals::operator""s;
    using std::chrono_literals::operator""ms;
    const HttpSession http({.connectTimeout = 5s,
                            .lowSpeedTime = 2s,
                            .responseTimeout = 2000ms,
                            .retryPause = 10ms,
                            .smallFileDeadline = 4s});
    const QApplication application(argc, argv);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return RUN_ALL_TESTS();
}
