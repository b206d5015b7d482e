// The studio's publishing tool: checks a server tree as the updater reads it, and writes the
// release manifest that the studio then signs with minisign.
//
//   vsth-publish check [-p PUBLIC_KEY] SERVER_DIR [BASE_URL]
//   vsth-publish manifest [-s SECRET_KEY] [--expires-in DAYS] SERVER_DIR
//   vsth-publish fix-zip IN.zip OUT.zip

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ServerHost.h"
#include "publish/Findings.h"
#include "publish/ManifestExpiry.h"
#include "publish/ManifestWriter.h"
#include "publish/ServerTreeChecker.h"
#include "publish/ZipFolderFixer.h"
#include "support/FileHandle.h"
#include "support/MinisignKey.h"
#include "support/ReleaseError.h"

namespace {

// Exit status for a command line that cannot be carried out as given; the commands themselves
// return 1 when their work fails and 0 when it succeeds.
constexpr int usageStatus = 2;

// Prints the three command forms and what their arguments mean to standard error, with this
// build's server host filled into the default base URL, and returns the status that main and the
// commands give for a bad command line.
int usage() {
    std::fprintf(stderr,
                 "usage: vsth-publish check [-p PUBLIC_KEY] SERVER_DIR [BASE_URL]\n"
                 "       vsth-publish manifest [-s SECRET_KEY] [--expires-in DAYS] SERVER_DIR\n"
                 "       vsth-publish fix-zip IN.zip OUT.zip\n"
                 "\n"
                 "SERVER_DIR is the folder served at the server base URL (the folder of\n"
                 "version.txt and filenames.txt). BASE_URL defaults to this build's:\n"
                 "  http://%s/qzr/downloads_public/updater/\n"
                 "PUBLIC_KEY is the studio's minisign.pub: with it, check verifies the\n"
                 "signature of the release. SECRET_KEY (minisign.key by default) is the key\n"
                 "that the printed minisign command signs with. DAYS, from 1 to 3650 (30 by\n"
                 "default): updaters refuse the release that many days after its manifest\n"
                 "was written.\n"
                 "fix-zip copies an archive with the folder entries it lacks added, without\n"
                 "recompressing anything.\n",
                 serverHost().c_str());
    return usageStatus;
}

/// The command line: the command, its options (each with one value) and the other arguments.
struct Arguments {
    std::string command;
    // Keyed by the option as typed, such as "-p"; an option given twice keeps its last value.
    std::map<std::string, std::string> options;
    std::vector<std::string> rest;
};

/// None when an option is not one of `known` for the command or lacks its value.
std::optional<Arguments> parse(const std::vector<std::string>& args) {
    if (args.empty()) {
        return std::nullopt;
    }
    // Each command's allowed options. A command not listed here is refused, so main only ever sees
    // one of these three.
    const std::map<std::string, std::vector<std::string>> known = {
        {"check", {"-p"}},
        {"manifest", {"-s", "--expires-in"}},
        {"fix-zip", {}},
    };
    const auto command = known.find(args[0]);
    if (command == known.end()) {
        return std::nullopt;
    }
    Arguments parsed{args[0], {}, {}};
    for (std::size_t i = 1; i < args.size(); ++i) {
        // A lone "-" is an argument and not an option, as is anything that does not start with
        // '-'. Arguments and options may come in any order.
        if (!args[i].starts_with('-') || args[i] == "-") {
            parsed.rest.push_back(args[i]);
            continue;
        }
        const auto& options = command->second;
        // The word after an option is its value whatever it looks like, so "-s -x" gives -s the
        // value "-x". An option that ends the line has no value, and the whole line is refused.
        if (std::find(options.begin(), options.end(), args[i]) == options.end() ||
            i + 1 == args.size()) {
            return std::nullopt;
        }
        parsed.options[args[i]] = args[i + 1];
        ++i;
    }
    return parsed;
}

/// `text` as a shell reads it back: quoted unless it is made of harmless characters only.
std::string shellWord(const std::string& text) {
    // Plain only when every character is a letter, a digit or one of _./:@%+=,- characters. The
    // empty text is never plain, so it comes back as two quotes.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
    });
    if (plain) {
        return text;
    }
    // Single quotes keep everything literal except a quote itself. Each quote closes the quoting,
    // adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string withoutTrailingSlash(std::string folder) {
    // Strips every trailing slash but keeps a lone "/": "srv//" gives "srv", and "/" stays "/".
    while (folder.size() > 1 && folder.ends_with('/')) {
        folder.pop_back();
    }
    return folder;
}

int check(const Arguments& arguments) {
    // Takes one server folder and at most one base URL.
    if (arguments.rest.empty() || arguments.rest.size() > 2) {
        return usage();
    }
    std::string baseUrl = arguments.rest.size() == 2
                              ? arguments.rest[1]
                              : "http://" + serverHost() + "/qzr/downloads_public/updater/";
    // A base given with or without its final slash gives the same URL.
    if (!baseUrl.ends_with('/')) {
        baseUrl += '/';
    }
    std::optional<MinisignKey> key;
    if (const auto given = arguments.options.find("-p"); given != arguments.options.end()) {
        // The whole key file is read as bytes. A file that does not parse as a minisign public key
        // ends the command with the usage status, instead of running a check without a signature.
        std::ifstream in(nativePath(given->second), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        try {
            key = MinisignKey::parse(text);
        } catch (const ReleaseError&) {
            std::fprintf(stderr, "vsth-publish: %s is not a minisign public key\n",
                         given->second.c_str());
            return usageStatus;
        }
    }
    // The checker writes its progress to stderr, so stdout carries only the findings and the
    // summary line.
    const TreeReport report =
        ServerTreeChecker(withoutTrailingSlash(arguments.rest[0]), baseUrl, key).check(stderr);
    for (const Findings::Finding& finding : report.findings.all()) {
        std::printf("%s\n", findingText(finding).c_str());
    }
    std::printf("%s\n", summaryLine(report).c_str());
    // Only errors fail the check. Findings of other kinds are printed but leave the status at 0.
    return report.findings.errors() > 0 ? 1 : 0;
}

// A month: long enough for a studio's release cycle, short enough that a frozen server is
// noticed.
const std::string defaultExpiryDays = "30";

/// The days of `--expires-in`: a whole number from 1 to 3650; none for anything else.
std::optional<std::int64_t> expiryDays(const std::string& text) {
    constexpr std::int64_t mostDays = 3650;
    std::int64_t days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    // from_chars takes no '+' and no leading spaces, and it must use up the whole text. So "7d"
    // and "+7" are refused, as are 0, negative numbers and numbers too large for int64.
    if (error != std::errc() || end != text.data() + text.size() || days < 1 || days > mostDays) {
        return std::nullopt;
    }
    return days;
}

int manifest(const Arguments& arguments) {
    if (arguments.rest.size() != 1) {
        return usage();
    }
    const auto secret = arguments.options.find("-s");
    // The key path is only printed in the signing command; it is not read here.
    const std::string key = secret == arguments.options.end() ? "minisign.key" : secret->second;
    const auto given = arguments.options.find("--expires-in");
    const auto days =
        expiryDays(given == arguments.options.end() ? defaultExpiryDays : given->second);
    // Only a given --expires-in can fail, because the default "30" always parses, so given is
    // never the end iterator here.
    if (!days) {
        std::fprintf(stderr,
                     "vsth-publish: --expires-in takes a whole number of days from 1 to 3650, "
                     "not \"%s\"\n",
                     given->second.c_str());
        return usageStatus;
    }
    constexpr std::int64_t secondsPerDay = std::int64_t{24} * 60 * 60;
    // Expiry in seconds since the epoch: now plus the days. For example, 30 days adds 30 × 86400 =
    // 2592000 seconds.
    const std::int64_t expires = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count() +
                                 *days * secondsPerDay;
    try {
        // The writer returns the manifest's path. It goes into the printed signing command, quoted
        // by shellWord, so the line can be pasted into a shell as it stands.
        const std::string path =
            ManifestWriter(withoutTrailingSlash(arguments.rest[0]), expires).write(stderr);
        std::printf(
            "wrote %s, which expires at %s: write and sign a new one before then\n"
            "sign it with: minisign -S -s %s -m %s\n",
            path.c_str(), utcText(expires).c_str(), shellWord(key).c_str(),
            shellWord(path).c_str());
        return 0;
    } catch (const ManifestError& error) {
        std::fprintf(stderr, "vsth-publish: %s\n", error.what());
        return 1;
    }
}

int fixZip(const Arguments& arguments) {
    // Takes exactly an input archive and an output archive.
    if (arguments.rest.size() != 2) {
        return usage();
    }
    try {
        const ZipFolderFixer::Report report =
            ZipFolderFixer(arguments.rest[0]).write(arguments.rest[1], stderr);
        std::printf(
            "wrote %s: entries copied as they were: %zu, folder entries added: %zu, moved "
            "before their contents: %zu\n",
            arguments.rest[1].c_str(), report.entries, report.added, report.moved);
        return 0;
    } catch (const ZipFixError& error) {
        // Fix failures are reported after the input archive's path.
        std::fprintf(stderr, "vsth-publish: %s: %s\n", arguments.rest[0].c_str(), error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // libarchive gives no names for non-ASCII entries under the "C" locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // argv[0] is left out. An empty or unparsable line prints the usage and returns status 2.
    const auto arguments = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        return usage();
    }
    try {
        if (arguments->command == "check") {
            return check(*arguments);
        }
        if (arguments->command == "fix-zip") {
            return fixZip(*arguments);
        }
        // parse admits only check, fix-zip and manifest, so whatever is left here is manifest.
        return manifest(*arguments);
    } catch (const std::exception& error) {
        // Any other exception that a command lets out is printed with the program's prefix and
        // gives status 1.
        std::fprintf(stderr, "vsth-publish: %s\n", error.what());
        return 1;
    }
}
