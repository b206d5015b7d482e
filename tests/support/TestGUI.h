#pragma once

#include <memory>
#include <vector>

#include "app/BuiltInConfig.h"
#include "engine/RunContext.h"
#include "gui/InstallerGUI.h"

/// Holds the run of a test's frame, made before the frame and gone after it.
struct TestRunHolder {
    // The configuration that the test binary links: its test server's host and its key, as
    // they stand when the frame is made.
    RunContext ownRun{builtInConfig()};
};

/// A wizard frame over the given pages with a run of its own, as the program makes them.
class TestGUI : private TestRunHolder, public InstallerGUI {
  public:
    explicit TestGUI(std::vector<std::unique_ptr<InstallerPage>> pages)
        : InstallerGUI(std::move(pages), ownRun) {}
};
