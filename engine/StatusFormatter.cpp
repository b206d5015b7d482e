/*
 * Turns run events into output: apply writes status-console lines and the notes area, and
 * advanceBar updates a BarState. A server file's progress only rewrites the console's last line
 * and never touches the bar. Section files, extractions and archive entry passing drive the bar,
 * and reach the console only at their start or end.
 */
#include "engine/StatusFormatter.h"

#include <exception>
#include <type_traits>

#include "engine/TextArea.h"
#include "support/Download.h"
#include "support/ErrorLog.h"
#include "support/Overloaded.h"

using namespace RunEvents;

namespace {

// Whole kilobytes, rounded down by integer division: 1535 bytes give "1", and 1023 give "0".
std::string whole(std::int64_t bytes) {
    return std::to_string(bytes / 1024);
}

}  // namespace

StatusFormatter::StatusFormatter(TextArea& status, TextArea& notes)
    : status_(status), notes_(notes) {}

void StatusFormatter::append(const std::string& text) {
    status_.append(text);
}

void StatusFormatter::replaceLastLine(const std::string& text) {
    // A failed rewrite of a progress line is only logged. append is not wrapped, so whatever it
    // throws reaches apply's caller.
    try {
        status_.replaceLastLine(text);
    } catch (const std::exception& failure) {
        logFailure(failure);
    }
}

void StatusFormatter::apply(const RunEvent& event) {
    // std::visit with Overloaded needs a callable for each alternative, so SectionFailed and
    // SectionRead get empty ones.
    std::visit(
        Overloaded{
            [this](const SectionStarted& e) { append("Starting section: " + e.name + "\n"); },
            [this](const SectionDone& e) { append("Done with section: " + e.name + "\n"); },
            [this](const FileChecking& e) { append("Checking: " + e.name + "\n"); },
            [this](const FileChecked& e) {
                append("Current File Size: " + std::to_string(e.localSize) + "\n");
                append("New File Size: " + std::to_string(e.newSize) + "\n");
                append("The File " + e.name +
                       (e.upToDate ? " is up to date.\n" : " is out of date.\n"));
            },
            [this](const TransferStarted& e) {
                // Server and section file transfers print nothing when they start.
                if (e.kind == Transfer::extraction) {
                    append("Starting Download and Extraction of: " + e.file + "\n");
                } else if (e.kind == Transfer::passing) {
                    append("Getting the next entry in the Zip file. This may take a while.\n");
                }
            },
            [this](const TransferProgress& e) {
                // After output that ends in a line feed, the last line is empty, so the first
                // progress fills a new line and later ones overwrite it in place.
                if (e.kind == Transfer::serverFile) {
                    replaceLastLine("Downloading: " + e.file + "\t " + std::to_string(e.percent) +
                                    "% Done" + "\t " + kilobytesText(e.done) + " KB");
                }
            },
            [this](const TransferDone& e) {
                switch (e.kind) {
                    case Transfer::serverFile:
                        // Ends with a line feed, so that later output starts on a line of its
                        // own.
                        replaceLastLine("Downloaded: " + e.file + "\t\t" + kilobytesText(e.done) +
                                        " KB\n");
                        break;
                    case Transfer::sectionFile:
                        // A section file's progress shows only on the bar, so its result becomes a
                        // new console line.
                        append("Downloaded: " + e.file + "\t\t" + kilobytesText(e.done) + " KB\n");
                        break;
                    case Transfer::extraction:
                        append("Downloaded And Extracted: " + e.file + "\t\t" +
                               kilobytesText(e.done) + " KB\n");
                        break;
                    case Transfer::passing:
                        append("Getting next entry, 100% Done.\n");
                        break;
                }
            },
            [this](const ArchiveDone& e) { append("Finished  with Zip File: " + e.file + "\n"); },
            [this](const NotesAdded& e) { notes_.append(e.text); },
            [this](const NotesSaved& e) { notes_.setText(e.text); },
            [this](const RunFinished&) { append("Install Finished.\n"); },
            [](const SectionFailed&) {},
            [](const SectionRead&) {},
        },
        event);
}

void advanceBar(BarState& bar, const RunEvent& event) {
    if (const auto* started = std::get_if<TransferStarted>(&event)) {
        // Server file transfers never touch the bar, at start, progress or end.
        if (started->kind != Transfer::serverFile) {
            // The text stays until the first progress replaces it.
            bar.busy = false;
            bar.value = 0;
        }
    } else if (const auto* progress = std::get_if<TransferProgress>(&event)) {
        const std::string percent = std::to_string(progress->percent);
        switch (progress->kind) {
            case Transfer::serverFile:
                return;
            case Transfer::sectionFile:
                // Example: a.zip at 40% with 2097152 bytes done reads "Downloading: a.zip 40% of
                // 2048 KB Done." and sets value 40.
                bar.text = "Downloading: " + progress->file + " " + percent + "% of " +
                           whole(progress->done) + " KB Done.";
                bar.file = progress->file;
                break;
            case Transfer::extraction:
                bar.text = "Downloading And Extracting: " + progress->file + " " + percent + "% (" +
                           whole(progress->done) + " KB) done.";
                bar.file = progress->file;
                break;
            case Transfer::passing:
                bar.text = "Getting next entry, " + percent + "% Done.";
                // Archive entries name no local file, so none goes with the bar.
                bar.file.clear();
                break;
        }
        bar.value = progress->percent;
    } else if (const auto* done = std::get_if<TransferDone>(&event)) {
        if (done->kind != Transfer::serverFile) {
            // Between transfers the bar is busy and reads "Working...", until the next start or
            // progress.
            bar.busy = true;
            bar.value = 0;
            bar.text = "Working...";
            bar.file.clear();
        }
    } else if (const auto* finished = std::get_if<RunFinished>(&event)) {
        bar.busy = false;
        // The bar is full and not busy either way; the failed flag only picks the text.
        bar.value = 100;
        bar.text =
            finished->failed ? "Install finished with errors: see the notes." : "Install finished.";
        bar.file.clear();
    }
}
