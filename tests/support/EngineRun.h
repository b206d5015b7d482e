#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/RunContext.h"
#include "support/TestFiles.h"

/// A run of the engine for one test: an install directory of its own (a temporary folder with
/// its working folder made), against the server base URL given.
class EngineRun {
  public:
    /// `homeURL` ends with "/"; `trustedKey` makes a signed build; `mirrors`, the base URLs of
    /// the same files on other hosts.
    explicit EngineRun(std::string homeURL = "http://127.0.0.1:9/", std::string trustedKey = {},
                       std::vector<std::string> mirrors = {});
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    RunContext& run() { return *run_; }
    /// The install directory, ending with "/".
    const std::string& dir() const { return dir_; }
    /// The folder that holds the install directory; nothing is written there.
    const std::string& root() const { return root_; }
    std::string working() const { return dir_ + "Installer/"; }

    /// Writes `text` (LF line ends, written as CR LF) as the section file `name` in the working
    /// folder and lists its sections as the selection page does, after a fresh selection.
    const Section::List& select(const std::string& text, bool autoSelect = true,
                                bool installedonly = false, const std::string& name = "game.txt");
    /// Installs what `select` listed, on a thread of its own as the installation page does.
    RunOutcome install();
    /// `select`, then `install`.
    RunOutcome install(const std::string& text, bool autoSelect = true);

  private:
    class Folder;
    std::unique_ptr<Folder> folder_;
    std::string root_;
    std::string dir_;
    std::unique_ptr<RunContext> run_;
};

/// The engine's configuration for a test against `homeURL`.
EngineConfig testConfig(std::string homeURL, std::string trustedKey = {});
