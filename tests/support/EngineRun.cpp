/*
 * Sets up a per-test engine run in a QTemporaryDir, which by default deletes the folder and its
 * contents when folder_ is destroyed. select writes the section file and lists it through the
 * RunContext, and install then installs that selection.
 */
#include "support/EngineRun.h"

#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

// A class of its own lets the header forward-declare Folder; the destructor is defaulted below,
// where Folder is complete, as unique_ptr needs.
class EngineRun::Folder : public QTemporaryDir {};

EngineConfig testConfig(std::string homeURL, std::string trustedKey) {
    EngineConfig config;
    config.version = "Vsth Demo Updater Fixed";
    config.homeURL = std::move(homeURL);
    config.trustedKey = std::move(trustedKey);
    return config;
}

EngineRun::EngineRun(std::string homeURL, std::string trustedKey, std::vector<std::string> mirrors)
    : folder_(std::make_unique<Folder>()) {
    if (!folder_->isValid()) {
        throw std::runtime_error("no temporary folder for the test");
    }
    root_ = folder_->path().toStdString() + "/";
    dir_ = root_ + "Demo/";
    std::filesystem::create_directories(dir_ + "Installer");
    std::filesystem::create_directories(dir_ + "temp");
    // The install directory is set after testConfig, so every run gets its own folder under the
    // temporary one.
    EngineConfig config = testConfig(std::move(homeURL), std::move(trustedKey));
    config.defaultDir = dir_;
    config.mirrorURLs = std::move(mirrors);
    run_ = std::make_unique<RunContext>(std::move(config));
}

EngineRun::~EngineRun() = default;

const Section::List& EngineRun::select(const std::string& text, bool autoSelect, bool installedonly,
                                       const std::string& name) {
    writeFile(working() + name, crlf(text));
    run_->setOptions(autoSelect, installedonly);
    run_->beginSelection();
    run_->readSectionFile(name, name);
    return run_->sections();
}

RunOutcome EngineRun::install() {
    RunOutcome outcome;
    // The thread is joined at once: install runs off the caller's thread, yet the call still
    // blocks, and outcome is set before join returns.
    std::thread([this, &outcome] { outcome = run_->install(); }).join();
    return outcome;
}

RunOutcome EngineRun::install(const std::string& text, bool autoSelect) {
    select(text, autoSelect);
    return install();
}
