/*
 * Runs the updater from a command line. HeadlessOptions::parse turns the arguments into options,
 * and HeadlessUpdater::run drives a RunContext through a fixed order: prepare the install
 * directory, check the server, load the sections, tick the sections named with --sections, then
 * either list them or install. Progress reaches the standard output through at most one observer
 * attached to the run: JsonEvents for --json, otherwise StatusPrinter unless --quiet or --list.
 * The updater's own messages go to the separate messages stream through end. Once the directory is
 * prepared, every exit goes through the finish lambda, which maps the outcome to a HeadlessExit
 * code.
 */
#include "cli/HeadlessUpdater.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/JsonEvents.h"
#include "cli/StatusPrinter.h"
#include "engine/LocalFiles.h"
#include "engine/RunContext.h"
#include "support/DiskBudget.h"
#include "support/FileHandle.h"
#include "support/PathSeparator.h"

namespace {

// Splits on commas and drops empty pieces, so "a,,b," gives {"a","b"}, while an empty or all-comma
// list gives nothing, which parse rejects. std::min clamps find's npos to the size, so the last
// piece ends at the string's end; start then passes the size and the loop stops.
std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) {
            names.push_back(list.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return names;
}

// run passes this to StatusPrinter, which draws its rewritten line under way only when this is
// true.
bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// A version equal to the given sentinel is listed as "-". list passes Section::MAYBE2 for the
// installed version and Section::MAYBE for the offered one.
std::string orNone(const std::string& version, const char* sentinel) {
    return version == sentinel ? "-" : version;
}

// The --list --json form of orNone: a bare null instead of a quoted string.
std::string jsonOrNull(const std::string& version, const char* sentinel) {
    return version == sentinel ? "null" : jsonString(version);
}

}  // namespace

// Reads the arguments in order. A repeated option keeps its last value, and the flags are only
// recorded here, not checked against each other. Anything not recognised throws UsageError.
HeadlessOptions HeadlessOptions::parse(const std::vector<std::string>& arguments) {
    HeadlessOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "--dir DIR" or "--dir=DIR".
        const auto value = [&](const std::string& name) -> std::optional<std::string> {
            // The separate form consumes the next argument whatever it is, advancing the loop's i
            // through the reference capture so that argument is not read again as an option.
            // "--dir --json" thus sets the folder to "--json".
            if (argument == name) {
                if (i + 1 >= arguments.size()) {
                    throw UsageError(name + " needs a value");
                }
                return arguments[++i];
            }
            // The name is matched with its "=", so "--directory" is not taken for "--dir".
            if (argument.starts_with(name + "=")) {
                return argument.substr(name.size() + 1);
            }
            return std::nullopt;
        };
        if (const auto dir = value("--dir")) {
            // Catches "--dir=" and an empty following argument. An empty dir means the default
            // folder in prepareDirectory.
            if (dir->empty()) {
                throw UsageError("--dir needs a folder");
            }
            options.dir = *dir;
        } else if (const auto names = value("--sections")) {
            options.sections = splitNames(*names);
            // splitNames drops empty pieces, so "--sections=," ends up here.
            if (options.sections->empty()) {
                throw UsageError("--sections needs at least one section name");
            }
        } else if (argument == "--installed-only") {
            options.installedOnly = true;
        } else if (argument == "--no-auto") {
            options.noAuto = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--list") {
            options.list = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            throw UsageError("unknown argument \"" + argument + "\"");
        }
    }
    return options;
}

// The exit codes listed here are the values of HeadlessExit.
std::string headlessHelp() {
    return "Usage: vsth-update [--dir DIR] [--sections NAME,...] [--installed-only] [--no-auto]\n"
           "                   [--json] [--quiet]\n"
           "       vsth-update --list [--dir DIR] [--installed-only] [--no-auto] [--json]\n"
           "       vsth-update --version | --help\n"
           "\n"
           "Installs the game's sections from the update server without a window: the same\n"
           "server, files and records as the wizard.\n"
           "\n"
           "  --dir DIR         the install directory (made when missing); by default the\n"
           "                    wizard's default directory\n"
           "  --sections A,B    tick exactly these sections (and the sections they are in);\n"
           "                    without it, what the wizard ticks with its default options\n"
           "  --installed-only  update installed sections only (\"Update Installed Sections\n"
           "                    Only\")\n"
           "  --no-auto         start with no section ticked (\"Say Yes To All\" off)\n"
           "  --json            one JSON object per event on the standard output\n"
           "  --quiet           nothing on the standard output\n"
           "  --list            the sections the wizard would show: name, depth, installed\n"
           "                    version, offered version, whether ticked; nothing installed\n"
           "  --version         the updater's version and server\n"
           "  --help            this text\n"
           "\n"
           "Exit codes:\n"
           "    0  everything chosen is installed or up to date\n"
           "    1  a section failed (the others went on); the error log tells why\n"
           "    2  the update server could not be reached or did not answer\n"
           "    3  the server's release was refused (signature, older release, unlisted file)\n"
           "    4  this updater is outdated (the newest one's address is printed)\n"
           "    5  the install directory cannot be used (cannot be made or written, disk full)\n"
           "   64  bad usage\n"
           "  130  interrupted (Ctrl+C, SIGINT or SIGTERM): stopped between two files; what\n"
           "       was fetched is kept for the next run\n"
           "\n"
           "The error log is DIR/Installer/installer_error.log.txt, the status log\n"
           "DIR/Installer/installer_status.log.txt.\n";
}

HeadlessUpdater::HeadlessUpdater(HeadlessOptions options, std::FILE* out, std::FILE* messages)
    : options_(std::move(options)), out_(out), messages_(messages) {}

HeadlessExit HeadlessUpdater::run(RunContext& run) {
    // The directory comes first, so a failure here returns through end alone: no observer is
    // attached yet and no JSON exit event is written.
    if (const std::optional<std::string> problem = prepareDirectory(run.config().defaultDir)) {
        return end(HeadlessExit::unusableDirectory,
                   "the install directory " + dir_ + " cannot be used: " + *problem);
    }
    run.setInstallDir(dir_);
    // The first flag is on unless --no-auto is given; the second is --installed-only.
    run.setOptions(!options_.noAuto, options_.installedOnly);

    // Both are made in every mode, because finish always calls printer->finish(). At most one is
    // attached: --json wins over --quiet, and --list attaches none, so its own lines are not mixed
    // with status text.
    const auto json = std::make_unique<JsonEvents>(out_);
    const auto printer = std::make_unique<StatusPrinter>(run.status(), out_, isTerminal(out_));
    if (options_.json) {
        run.setObserver(json.get());
    } else if (!options_.quiet && !options_.list) {
        run.setObserver(printer.get());
    }
    // The exit path from here on. It clears the printer's line under way, then detaches the
    // observer so that no event follows. In JSON mode it writes the exit event with the code's
    // number and the message. Finally it prints the message through end.
    const auto finish = [&](HeadlessExit code, const std::string& message = {}) {
        printer->finish();
        run.setObserver(nullptr);
        if (options_.json) {
            json->write(R"({"event":"exit","code":)" + std::to_string(static_cast<int>(code)) +
                        R"(,"message":)" + jsonString(message) + "}");
        }
        return end(code, message);
    };

    // Each outcome but upToDate ends the run with its own code. unusableFolder maps to the same
    // code as a prepareDirectory failure.
    const ServerCheck check = run.prepare();
    switch (check.outcome) {
        case ServerCheck::Outcome::unusableFolder:
            return finish(HeadlessExit::unusableDirectory,
                          "the install directory " + dir_ + " cannot be used: " + check.reason);
        case ServerCheck::Outcome::unreachable:
            return finish(HeadlessExit::unreachable,
                          "the update server could not be reached: " + check.reason);
        case ServerCheck::Outcome::refused:
            return finish(HeadlessExit::refused,
                          "the server's release was refused: " + check.reason);
        case ServerCheck::Outcome::outdated:
            return finish(
                HeadlessExit::outdated,
                "this updater is outdated; the newest one is at " + run.config().latestURL());
        case ServerCheck::Outcome::upToDate:
            break;
    }
    // A stop requested during the server check or the section load ends the run before anything is
    // ticked or installed.
    if (run.stopRequested()) {
        return finish(HeadlessExit::interrupted, "interrupted");
    }
    run.loadSections();
    if (run.stopRequested()) {
        return finish(HeadlessExit::interrupted, "interrupted");
    }
    // chooseSections has already printed the unknown name through end, so finish gets no message
    // and the JSON exit event carries an empty one.
    if (options_.sections && !chooseSections(run)) {
        return finish(HeadlessExit::usage);
    }
    // --list returns before install but after any --sections ticking, so its ticked column shows
    // the choice that would be installed.
    if (options_.list) {
        list(run);
        return finish(HeadlessExit::ok);
    }

    const RunOutcome outcome = run.install();
    // The notes are saved whatever the outcome, including a stop or failures.
    run.saveNotes(std::chrono::system_clock::now());
    // Clears the line under way before the notes are printed below it.
    printer->finish();
    if (!options_.json && !options_.quiet) {
        std::fputs(("\n" + run.notes().text() + "\n").c_str(), out_);
        std::fflush(out_);
    }
    // A stop wins over failures: a run that stopped after a section failed still exits with
    // interrupted.
    if (outcome.stopped || run.stopRequested()) {
        return finish(HeadlessExit::interrupted,
                      "interrupted: what was fetched is kept for the next run");
    }
    if (!outcome.failed.empty()) {
        // With two failures the message reads "2 sections failed:", followed by one indented
        // "name: failure" line per section.
        std::string message = std::to_string(outcome.failed.size()) +
                              (outcome.failed.size() == 1 ? " section" : " sections") + " failed:";
        for (const auto& section : outcome.failed) {
            message += "\n  " + section->name() + ": " + section->failure();
        }
        return finish(HeadlessExit::sectionFailed, message);
    }
    return finish(HeadlessExit::ok);
}

// Sets dir_ to an absolute path ending in the separator and makes the folder. It then asks
// folderProblem whether the folder can be used with DiskBudget::defaultReserve kept free; an empty
// answer means it can.
std::optional<std::string> HeadlessUpdater::prepareDirectory(const std::string& defaultDir) {
    dir_ = options_.dir.empty() ? defaultDir : options_.dir;
    std::error_code error;
    // Paths in the logs and records read the same whatever folder the updater was started in.
    std::filesystem::path absolute = std::filesystem::absolute(nativePath(dir_), error);
    // When absolute fails, the path is kept as given. Run from /home/p with --dir games on a POSIX
    // system, dir_ becomes /home/p/games/.
    if (!error) {
        dir_ = utf8Path(absolute.make_preferred());
    }
    // A separator is added only when missing, so a given trailing separator is not doubled.
    if (!dir_.ends_with(pathSeparator)) {
        dir_ += pathSeparator;
    }
    // Reusing error works because the error_code overload clears it on success. A folder that
    // already exists is no error.
    std::filesystem::create_directories(nativePath(dir_), error);
    if (error) {
        return "it cannot be made: " + error.message();
    }
    const std::string problem = folderProblem(dir_, DiskBudget::defaultReserve);
    return problem.empty() ? std::nullopt : std::optional<std::string>(problem);
}

// Every name is checked before any box changes, so an unknown name leaves the ticks as the wizard
// set them.
bool HeadlessUpdater::chooseSections(RunContext& run) {
    const Section::List& sections = run.sections();
    for (const std::string& name : *options_.sections) {
        const bool known = std::any_of(sections.begin(), sections.end(),
                                       [&name](const auto& s) { return s->name() == name; });
        if (!known) {
            end(HeadlessExit::usage, "the server offers no section named \"" + name + "\"");
            return false;
        }
    }
    // What a player would see after unticking everything and ticking the named ones: a box
    // that the player cannot change stays as it is.
    for (const auto& section : sections) {
        // A disabled box keeps its state, ticked or not.
        if (section->isEnabled()) {
            section->setSelected(false);
        }
    }
    // Sections are visited in the run's order, not in the order of the names, and a duplicate name
    // changes nothing.
    for (const auto& section : sections) {
        const auto& names = *options_.sections;
        if (std::find(names.begin(), names.end(), section->name()) == names.end()) {
            continue;
        }
        // Walks up the parent chain so that a named section's ancestors are ticked too. Disabled
        // ancestors are left as they are.
        for (Section* ancestor = section.get(); ancestor != nullptr;
             ancestor = ancestor->parent()) {
            if (ancestor->isEnabled()) {
                ancestor->setSelected(true);
            }
        }
        // A named section whose box is disabled and unticked stays unticked. This is only reported
        // on the messages stream; the run goes on and true is still returned.
        if (!section->isSelected()) {
            std::fprintf(messages_,
                         "vsth-update: the section \"%s\" cannot be chosen: it is not installed, "
                         "and only installed sections are updated\n",
                         section->name().c_str());
        }
    }
    return true;
}

// Writes one line per section in the run's order. The line is either a JSON object in the events'
// format or tab-separated fields: name, depth, installed version, offered version and ticked
// state.
void HeadlessUpdater::list(RunContext& run) {
    for (const auto& section : run.sections()) {
        std::string line;
        if (options_.json) {
            line = R"({"event":"section","name":)" + jsonString(section->name()) + R"(,"depth":)" +
                   std::to_string(section->numParents()) +
                   ",\"installed\":" + jsonOrNull(section->oldver(), Section::MAYBE2) +
                   ",\"offered\":" + jsonOrNull(section->currentver(), Section::MAYBE) +
                   ",\"ticked\":" + (section->isSelected() ? "true" : "false") + "}";
        } else {
            line = section->name() + "\t" + std::to_string(section->numParents()) + "\t" +
                   orNone(section->oldver(), Section::MAYBE2) + "\t" +
                   orNone(section->currentver(), Section::MAYBE) + "\t" +
                   (section->isSelected() ? "ticked" : "not ticked");
        }
        std::fputs((line + "\n").c_str(), out_);
    }
    std::fflush(out_);
}

// Prints a non-empty message with the program's prefix on the messages stream, flushed at once. It
// returns code so that callers can write return end(...).
HeadlessExit HeadlessUpdater::end(HeadlessExit code, const std::string& message) {
    if (!message.empty()) {
        std::fputs(("vsth-update: " + message + "\n").c_str(), messages_);
        std::fflush(messages_);
    }
    return code;
}
