#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Section.h"

class ReleaseManifest;

/// What installing one section comes to, as far as it can be told before the installation: the
/// change of version, the files its lines name, and, where a checked release lists them, the
/// bytes to fetch and to write for what differs from the files in place.
struct SectionPlan {
    enum class Change {
        /// Not installed yet.
        fresh,
        /// Installed in another version.
        update,
        /// Installed in the offered version: nothing to do.
        none,
    };
    Change change = Change::fresh;
    /// The installed and the offered version; empty where there is none to tell.
    std::string from;
    std::string to;
    /// The section's own file lines: plain files and archives.
    int files = 0;
    /// The bytes to fetch (an archive whole when one of its entries differs) and to write (the
    /// files and entries that differ); none when the sizes are not known before the fetch.
    std::optional<std::int64_t> download;
    std::optional<std::int64_t> write;
    /// The most the section's lines can write, whatever is in place: every file and entry the
    /// release lists for them (a line it does not list writes nothing). None without a release.
    std::optional<std::int64_t> ceiling;
};

/// The plan of `section`, whose lines are read again for it. With a checked release (none in
/// an unsigned build), every file's size is the release's; without one, only the server
/// could tell them, file by file, so none are known. An up-to-date section reads nothing.
SectionPlan planSection(const Section& section, const ReleaseManifest* release);

/// "new", "update 1.0 → 1.1", "up to date".
std::string changeText(const SectionPlan& plan);
/// The change, and the bytes to fetch where they are known and any: "new, 3.40 MB".
std::string planText(const SectionPlan& plan);

/// What the sections that will change come to together.
struct PlanTotal {
    int sections = 0;
    int files = 0;
    /// None when one of them is not known.
    std::optional<std::int64_t> download;
    std::optional<std::int64_t> write;
    std::optional<std::int64_t> ceiling;
};

/// The total of the sections of `sections` that are wanted (ticked with their parents and out
/// of date); `plans` are theirs, in the same order.
PlanTotal totalOf(const Section::List& sections, const std::vector<SectionPlan>& plans);

/// The line under the tree: the total of the ticked sections and the free space of the install
/// folder's disk (none: it cannot be asked).
std::string totalText(const PlanTotal& total, std::optional<std::int64_t> freeBytes);
/// What to say before Next when the total would not fit on the disk, keeping the reserve that
/// the installation keeps free; empty when it fits or nothing is known.
std::string spaceWarning(const PlanTotal& total, std::optional<std::int64_t> freeBytes,
                         std::int64_t reserve);
