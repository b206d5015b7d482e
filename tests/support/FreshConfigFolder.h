#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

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
