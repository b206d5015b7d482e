#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class RunContext;

/// The exit codes of the headless updater.
enum class HeadlessExit : int {
    /// Everything chosen is installed or up to date.
    ok = 0,
    /// A section failed; the others went on.
    sectionFailed = 1,
    /// The update server could not be reached or did not answer.
    unreachable = 2,
    /// The server's release was refused: its signature, an older release, an unlisted file.
    refused = 3,
    /// This updater is outdated.
    outdated = 4,
    /// The install directory cannot be used: it cannot be made or written, or its disk is full.
    unusableDirectory = 5,
    /// The command line is not one the updater understands.
    usage = 64,
    /// Interrupted: the run stopped between two files.
    interrupted = 130,
};

/// The command line that the headless updater understands.
struct HeadlessOptions {
    /// The install directory; empty for the default one.
    std::string dir;
    /// The sections to tick, when given.
    std::optional<std::vector<std::string>> sections;
    bool installedOnly = false;
    bool noAuto = false;
    bool json = false;
    bool quiet = false;
    bool list = false;
    bool version = false;
    bool help = false;

    /// Reads the arguments after the program's name; throws UsageError for anything else.
    static HeadlessOptions parse(const std::vector<std::string>& arguments);
};

/// A command line that the updater does not understand.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The usage text, with the exit codes, for `--help`.
std::string headlessHelp();

/// Runs the updater without a window: the same engine, server, files and records as the
/// wizard. The status text goes to the standard output as the wizard's console shows it, or,
/// with --json, one JSON object per event; messages for the person at the terminal go to the
/// error stream the program started with.
class HeadlessUpdater {
  public:
    /// `out` receives the status text or the events; `messages` the updater's own messages.
    HeadlessUpdater(HeadlessOptions options, std::FILE* out, std::FILE* messages);

    /// The whole run; its exit code. Asking `run` to stop (see RunContext::requestStop) ends it
    /// between two files.
    HeadlessExit run(RunContext& run);

  private:
    /// Makes the install directory when it is missing; why it cannot be used, or nothing.
    std::optional<std::string> prepareDirectory(const std::string& defaultDir);
    /// Ticks exactly the sections named, and their ancestors; false when a name is unknown.
    bool chooseSections(RunContext& run);
    void list(RunContext& run);
    HeadlessExit end(HeadlessExit code, const std::string& message = {});

    HeadlessOptions options_;
    std::string dir_;
    std::FILE* out_;
    std::FILE* messages_;
};
