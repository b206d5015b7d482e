/*
 * Turns the engine's error text into short reasons for a player. plainReason first looks for an
 * HTTP status in libcurl's wording, then tries the reasons table in order, and otherwise returns
 * the message unchanged. plainFailure splits a section's cause into the file and the message and
 * shortens the file's path. failureSummary joins one such line per failed section.
 */
#include "engine/PlainWords.h"

#include <array>
#include <cctype>
#include <utility>

namespace {

bool mentions(std::string_view message, std::string_view part) {
    return message.find(part) != std::string_view::npos;
}

// libcurl's "The requested URL returned error: 404": the status the server answered with.
std::string_view statusCode(std::string_view message) {
    constexpr std::string_view marker = "returned error: ";
    const std::size_t at = message.find(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    // At most three characters are taken; fewer remain when the message ends early, and the size
    // check below rejects those.
    const std::string_view code = message.substr(at + marker.size(), 3);
    for (const char digit : code) {
        if (std::isdigit(static_cast<unsigned char>(digit)) == 0) {
            return {};
        }
    }
    return code.size() == 3 ? code : std::string_view();
}

// The first fitting line wins: a message can carry several of these parts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> reasons{{
    {"does not match the signed release manifest", "the bytes did not match the release"},
    {"is not listed in the signed release manifest", "the release does not list it"},
    {"no checked release vouches for it", "the release does not list it"},
    {"No space left on device", "the disk is full"},
    {"bytes free on the disk", "the disk is full"},
    {"was stopped before the section ended", "the installation was stopped"},
    {"resolve host", "the server's name was not found"},
    {"Couldn't connect to server", "the connection was refused"},
    {"Connection refused", "the connection was refused"},
    {"did not start its response", "the server did not answer in time"},
    {"timed out", "the server did not answer in time"},
    {"Timeout was reached", "the server did not answer in time"},
    {"Operation too slow", "the connection was lost"},
    {"Connection reset", "the connection was lost"},
    {"Recv failure", "the connection was lost"},
    {"Send failure", "the connection was lost"},
    {"Empty reply from server", "the connection was lost"},
    {"transfer closed", "the connection was lost"},
    {"the transfer ended after", "the connection was lost"},
    {"SSL", "a secure connection could not be made"},
    {"Read-only file system", "it could not be written"},
    {"Permission denied", "it could not be written"},
}};

}  // namespace

std::string plainReason(std::string_view message) {
    if (const std::string_view code = statusCode(message); !code.empty()) {
        const std::string number(code);
        // "returned error: 410" gives "the server did not send it (410)"; 503 falls to the next
        // case and 403 to the last.
        if (code == "404" || code == "410") {
            return "the server did not send it (" + number + ")";
        }
        if (code.front() == '5') {
            return "the server had a problem (" + number + ")";
        }
        return "the server refused it (" + number + ")";
    }
    // Reached only when no status was found, so a 404 message that also says "timed out" still
    // reads as a 404.
    for (const auto& [part, reason] : reasons) {
        if (mentions(message, part)) {
            return std::string(reason);
        }
    }
    return std::string(message);
}

std::string plainFailure(std::string_view cause, std::string_view instdir) {
    // Only the first ": " splits, so the engine's message may hold more of them.
    const std::size_t colon = cause.find(": ");
    if (colon == std::string_view::npos) {
        return plainReason(cause);
    }
    std::string_view what = cause.substr(0, colon);
    // With instdir "/games/x/", "/games/x/data/a.pak: No space left on device" becomes
    // "data/a.pak: the disk is full"; an empty instdir leaves the path whole.
    if (!instdir.empty() && what.starts_with(instdir)) {
        what.remove_prefix(instdir.size());
    }
    return std::string(what) + ": " + plainReason(cause.substr(colon + 2));
}

std::string failureSummary(const std::vector<std::pair<std::string, std::string>>& failed,
                           std::string_view instdir, std::string_view errorLog) {
    // Exactly one failure gets the singular heading; any other count, zero included, is written as
    // a number.
    std::string text = failed.size() == 1
                           ? "One section was not installed:\n"
                           : std::to_string(failed.size()) + " sections were not installed:\n";
    for (const auto& [name, cause] : failed) {
        text += "\u2022 " + name + " \u2014 " + plainFailure(cause, instdir) + "\n";
    }
    return text + "The next run takes up where this one stopped. The error log (" +
           std::string(errorLog) + ") keeps the details.";
}
