#pragma once

#include <string>
#include <vector>

#include "gui/InstallerPage.h"
#include "gui/InstallerSection.h"

/// The choice of the sections to install: on every activation the section files are fetched
/// again in the background and shown as a tree of check-box rows, kept consistent while the
/// user clicks.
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

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    /// `path` holds the sections whose fixing is under way, outermost first.
    void fixTree(InstallerSection& section, std::vector<const InstallerSection*>& path);
    /// One row per section, built here on the GUI thread.
    void showRows();
    void removeRows();

    QWidget* sectionspanel_ = nullptr;
    InstallerSection::List sections_;
};
