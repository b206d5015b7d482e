#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/SectionPlan.h"
#include "gui/InstallerPage.h"
#include "gui/InstallerSection.h"

class QLabel;

/// The choice of the sections to install: on every activation the section files are fetched
/// again in the background and shown as a tree of check-box rows, kept consistent while the
/// user clicks. Each row says what installing it comes to, and under the tree the ticked
/// sections' total stands beside the free space of the install folder's disk.
class SelectPage final : public InstallerPage {
  public:
    SelectPage();

    void activatePage() override;
    /// A click on the check box of the section named `command`.
    void actionPerformed(const std::string& command);
    /// Unchecks `section` when its parent chain is not checked, and everything below an
    /// unchecked section.
    void fixTree(InstallerSection& section);
    /// Every section in display order; empty before the first activation.
    const InstallerSection::List& getSections() const;
    /// The text after the last "/" of `url`, or all of it.
    static std::string getFileName(const std::string& url);
    /// What the sections that will change come to, as they are ticked now.
    PlanTotal plannedTotal() const;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    /// `path` holds the sections whose fixing is under way, outermost first.
    void fixTree(InstallerSection& section, std::vector<const InstallerSection*>& path);
    /// One row per section, built here on the GUI thread.
    void showRows();
    void removeRows();
    /// The line under the tree and the warning before Next, after a change of the ticks.
    void showTotal();

    QWidget* sectionspanel_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* spaceWarning_ = nullptr;
    InstallerSection::List sections_;
    // The engine's sections of the rows, and their plans, in the same order.
    Section::List engineSections_;
    std::vector<SectionPlan> plans_;
    std::optional<std::int64_t> freeBytes_;
};
