/*
 * Estimates what installing each section would cost, and renders those estimates for the selection
 * page. planSection derives the kind of change from the section's state. With a release manifest,
 * it also sums sizes: the ceiling counts every listed byte, while download and write count only
 * files whose local copy lacks the listed length. totalOf adds up the ticked sections, and a sum
 * becomes unknown as soon as one part is unknown. The text functions build the labels, the total
 * line and the warning about free space.
 */
#include "engine/SectionPlan.h"

#include "engine/LocalFiles.h"
#include "engine/RunProgress.h"
#include "engine/SafePath.h"
#include "support/ReleaseManifest.h"

namespace {

// A sentinel version shows as an empty string, which changeText then leaves out.
std::string shown(const std::string& version, const char* sentinel) {
    return version == sentinel ? std::string() : version;
}

// Whether the local copy already holds `size` bytes: the installation leaves such a file alone.
bool inPlace(const std::string& local, std::int64_t size) {
    const LocalFile found = localFile(local);
    return found.regular && found.length == size;
}

// Unknown absorbs known: 5 plus nothing gives nothing.
std::optional<std::int64_t> plus(std::optional<std::int64_t> sum,
                                 std::optional<std::int64_t> more) {
    return sum && more ? std::optional<std::int64_t>(*sum + *more) : std::nullopt;
}

std::string bytes(std::int64_t count) {
    return byteSizeText(static_cast<std::uint64_t>(count));
}

}  // namespace

SectionPlan planSection(const Section& section, const ReleaseManifest* release) {
    SectionPlan plan;
    plan.from = shown(section.oldver(), Section::MAYBE2);
    plan.to = shown(section.currentver(), Section::MAYBE);
    if (!section.installed()) {
        plan.change = SectionPlan::Change::fresh;
    } else if (section.upToDate()) {
        plan.change = SectionPlan::Change::none;
        // An up-to-date section costs nothing, and its file lines are not read, so its file count
        // stays at its default.
        plan.download = 0;
        plan.write = 0;
        plan.ceiling = 0;
        return plan;
    } else {
        plan.change = SectionPlan::Change::update;
    }
    const std::vector<SectionFileLine> lines = section.fileLines();
    plan.files = static_cast<int>(lines.size());
    if (release == nullptr) {
        return plan;
    }
    std::int64_t download = 0;
    std::int64_t write = 0;
    std::int64_t ceiling = 0;
    bool listed = true;
    for (const SectionFileLine& line : lines) {
        const ReleaseManifest::File* file = release->file(line.address);
        // The ceiling still counts the files that are listed. Download and write are left unset
        // below, because one unknown size makes their sums unreliable.
        if (file == nullptr) {
            // The installation will refuse it; its size is nobody's to tell.
            listed = false;
            continue;
        }
        if (!line.archive) {
            ceiling += file->size;
            if (!inPlace(line.local, file->size)) {
                download += file->size;
                write += file->size;
            }
            continue;
        }
        // An archive is downloaded whole once if any of its entries differs. Example: a 10 MB
        // archive holding 30 MB, of which a 2 MB entry differs, adds 30 MB to the ceiling, 2 MB to
        // write and 10 MB to download.
        bool differs = false;
        for (const auto& [name, entry] : file->entries) {
            if (entry.folder) {
                continue;
            }
            ceiling += entry.size;
            const InstallPath path = entryPath(section.mainpath(), line.folder, name);
            // An entry whose path entryPath rejects counts toward the ceiling only.
            if (path && !inPlace(path.local, entry.size)) {
                write += entry.size;
                differs = true;
            }
        }
        if (differs) {
            download += file->size;
        }
    }
    plan.ceiling = ceiling;
    if (listed) {
        plan.download = download;
        plan.write = write;
    }
    return plan;
}

std::string changeText(const SectionPlan& plan) {
    switch (plan.change) {
        case SectionPlan::Change::fresh:
            return "new";
        case SectionPlan::Change::none:
            return "up to date";
        case SectionPlan::Change::update:
            break;
    }
    // Example: "1.0" to "1.1" gives "update 1.0 → 1.1", only "1.1" gives "update to 1.1", and
    // neither gives "update".
    if (!plan.from.empty() && !plan.to.empty()) {
        return "update " + plan.from + " \u2192 " + plan.to;
    }
    return plan.to.empty() ? "update" : "update to " + plan.to;
}

std::string planText(const SectionPlan& plan) {
    std::string text = changeText(plan);
    // An unknown or zero download adds nothing to the label.
    if (plan.download && *plan.download > 0) {
        text += ", " + bytes(*plan.download);
    }
    return text;
}

PlanTotal totalOf(const Section::List& sections, const std::vector<SectionPlan>& plans) {
    PlanTotal total{0, 0, 0, 0, 0};
    // The loop stops at the shorter of the two lists, and unticked sections add nothing.
    for (std::size_t i = 0; i < sections.size() && i < plans.size(); ++i) {
        if (!sections[i]->wanted()) {
            continue;
        }
        ++total.sections;
        total.files += plans[i].files;
        total.download = plus(total.download, plans[i].download);
        total.write = plus(total.write, plans[i].write);
        total.ceiling = plus(total.ceiling, plans[i].ceiling);
    }
    return total;
}

std::string totalText(const PlanTotal& total, std::optional<std::int64_t> freeBytes) {
    std::string text;
    if (total.sections == 0) {
        text = "Nothing ticked needs installing.";
    } else {
        text = "Ticked: " + std::to_string(total.sections) +
               (total.sections == 1 ? " section" : " sections") + " to install";
        // When either sum is unknown, no sizes are printed at all.
        if (total.download && total.write) {
            text += ", " + bytes(*total.download) + " to download, " + bytes(*total.write) +
                    " on disk.";
        } else {
            text += "; the sizes are known only as the files arrive.";
        }
    }
    if (freeBytes) {
        text += " Free on the install folder's disk: " + bytes(*freeBytes) + ".";
    }
    return text;
}

std::string spaceWarning(const PlanTotal& total, std::optional<std::int64_t> freeBytes,
                         std::int64_t reserve) {
    // No warning when the sizes or the free space are unknown. Example: writing 900 MB with a 100
    // MB reserve and 950 MB free warns, because 1000 MB exceeds 950 MB.
    if (!total.write || !freeBytes || *total.write + reserve <= *freeBytes) {
        return {};
    }
    return "Not enough free space: the ticked sections need " + bytes(*total.write) +
           ", and the install folder's disk has " + bytes(*freeBytes) + " free, of which the " +
           "updater leaves " + bytes(reserve) + " alone. Untick sections or make room first.";
}
