#pragma once

#include <QWidget>
#include <memory>
#include <string>

class InstallerGUI;

/// One page of the wizard: a panel built once when the page is made, a name, the link to the
/// frame, and what happens each time the page becomes the current one.
class InstallerPage {
  public:
    virtual ~InstallerPage();
    InstallerPage(const InstallerPage&) = delete;
    InstallerPage& operator=(const InstallerPage&) = delete;

    /// Links the page to its frame.
    virtual void GUI(InstallerGUI* gui);
    /// The frame; none until the frame has linked the page.
    virtual InstallerGUI* GUI() const;
    /// The page's reaction to becoming the current page: it sets the three buttons first.
    virtual void activatePage() = 0;
    virtual QWidget* getPanel() const;
    /// The run has told something new: the page brings its views of the run up to date.
    virtual void runChanged() {}

    /// The page's kind, then "(", a number that tells this page from every other, then ")".
    std::string getName() const;

  protected:
    explicit InstallerPage(std::string kind);

    /// Builds the panel. Each page kind calls it once from its own constructor, where
    /// `createPage` already reaches that kind.
    void build();
    virtual std::unique_ptr<QWidget> createPage() = 0;

  private:
    std::string kind_;
    // Owned here until the frame shows it; deleting it then also takes it out of the frame.
    std::unique_ptr<QWidget> page_;
    InstallerGUI* gui_ = nullptr;
};
