/*
 * Checks a whole server folder. checkSections looks for the fixed files, then reads filenames.txt
 * line by line and hands each section file under the base URL to one shared SectionChecker. After
 * that, ReleaseChecker checks the signed release into the same Findings. summaryLine condenses the
 * resulting TreeReport into one line.
 */
#include "publish/ServerTreeChecker.h"

#include <set>

#include "publish/ReleaseChecker.h"
#include "publish/SectionChecker.h"
#include "publish/ServerTree.h"
#include "support/QvFileIO.h"
#include "support/TextRules.h"

namespace {

// The rule of the updater's selection page for the local copy of a section file.
bool isPlainName(const std::string& name) {
    // The name must be non-empty, must not be "." or "..", must have no backslash, and must be
    // printable UTF-8.
    return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string::npos &&
           isPrintableUtf8(name);
}

}  // namespace

// This gives, for example, "1 section file, 3 files, 0 archives, manifest not signed: 0 errors, 2
// warnings". Warnings are every finding that is not an error.
std::string summaryLine(const TreeReport& report) {
    const auto counted = [](std::size_t count, const std::string& what) {
        return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
    };
    const std::size_t errors = report.findings.errors();
    return counted(report.sectionFiles, "section file") + ", " + counted(report.files, "file") +
           ", " + counted(report.archives, "archive") + ", " + report.release + ": " +
           counted(errors, "error") + ", " +
           counted(report.findings.all().size() - errors, "warning");
}

ServerTreeChecker::ServerTreeChecker(std::string folder, std::string baseUrl,
                                     std::optional<MinisignKey> key)
    : folder_(std::move(folder)), baseUrl_(std::move(baseUrl)), key_(key) {}

// Sections are checked first, then the release, and both report into report.findings.
TreeReport ServerTreeChecker::check(std::FILE* progress) const {
    TreeReport report;
    checkSections(report);
    const ServerTree tree(folder_, baseUrl_);
    report.release = ReleaseChecker(tree, baseUrl_, key_).check(report.findings, progress);
    return report;
}

void ServerTreeChecker::checkSections(TreeReport& report) const {
    Findings& findings = report.findings;
    const ServerTree tree(folder_, baseUrl_);

    if (!tree.hasFile("version.txt")) {
        findings.error("version.txt", 0, "missing: every updater counts as outdated and ends");
    } else if (QvFileIO(tree.local("version.txt")).readFromFile().value_or("").empty()) {
        findings.error("version.txt", 1,
                       "the first line is empty: every updater counts as outdated");
    }
    for (const char* optional : {"endnote.txt", "top.png", "left.png", "right.png"}) {
        if (!tree.hasFile(optional)) {
            findings.warning(optional, 0, "missing: the updater shows nothing in its place");
        }
    }
    // Without filenames.txt there is nothing more to check, so sections, files and archives stay
    // at 0.
    if (!tree.hasFile("filenames.txt")) {
        findings.error("filenames.txt", 0, "missing: the updater offers no sections");
        return;
    }

    QvFileIO list(tree.local("filenames.txt"));
    SectionChecker::NameUses names;
    SectionChecker sections(tree, findings, names);
    std::set<std::string> localNames;
    std::size_t number = 0;
    std::size_t elsewhere = 0;
    while (list.hasNext()) {
        // number counts every line, empty ones included, so that findings match the file's own
        // line numbers.
        ++number;
        const std::string url = list.readFromFile().value_or("");
        if (url.empty()) {
            continue;
        }
        // This keeps the part after the last "/". When there is no "/", rfind gives npos and npos
        // + 1 wraps to 0, so the whole address is kept. An address ending in "/" leaves an empty
        // name, which is refused.
        const std::string local = url.substr(url.rfind('/') + 1);
        if (!isPlainName(local)) {
            findings.error("filenames.txt", number,
                           "the address must end in a plain file name after its last \"/\"");
            continue;
        }
        // Local names must be unique even when the addresses differ, since each address is stored
        // under its local name.
        if (!localNames.insert(local).second) {
            findings.error("filenames.txt", number,
                           "a second section file named " + local +
                               ": the updater keeps both under that one name");
        }
        const auto path = tree.pathOf(url);
        if (!path) {
            ++elsewhere;
        } else if (!tree.hasFile(*path)) {
            findings.error("filenames.txt", number,
                           "the section file " + *path + " is not in the server folder");
        } else {
            sections.check(*path);
            ++report.sectionFiles;
        }
    }
    // Addresses outside the base URL, both from this list and from file lines, are summed into a
    // single warning.
    elsewhere += sections.elsewhere();
    if (elsewhere > 0) {
        findings.warning("filenames.txt", 0,
                         std::to_string(elsewhere) + " address(es) lie outside " + baseUrl_ +
                             " and were not checked");
    }
    // These totals cover every section file checked, since the SectionChecker's sets add up across
    // files.
    report.files = sections.files();
    report.archives = sections.archives();
}
