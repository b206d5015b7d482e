#pragma once

/// The wizard frame as the code below the pages sees it: the navigation buttons and the shown
/// page. Every operation may be called from any thread; changes made off the GUI thread are
/// applied there, in the order they were made.
class WizardFrame {
  public:
    WizardFrame() = default;
    virtual ~WizardFrame() = default;
    WizardFrame(const WizardFrame&) = delete;
    WizardFrame& operator=(const WizardFrame&) = delete;

    virtual void enableExit(bool on) = 0;
    virtual void enableNext(bool on) = 0;
    virtual void enablePrev(bool on) = 0;
    /// Shows the current page's card again, without activating the page.
    virtual void refresh() = 0;
};
