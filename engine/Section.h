#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileFetch;
class QvFileIO;
class RunContext;
class SectionReader;

/// A file line of a section's body as its installation meets it.
struct SectionFileLine {
    /// Where it is fetched from: the URL line before it, then the line.
    std::string address;
    /// The folder it goes to, relative to the install directory: empty or ending with "/".
    std::string folder;
    /// Where it goes in the install directory; for an archive, where a file of that name
    /// would go.
    std::string local;
    bool archive = false;
};

/// One installable section of a section file: its header, its versions, its place in the
/// section tree, whether it is chosen, and what happened when it was applied.
///
/// Every section read from one file shares that file's reader, so reading one section moves
/// the reading position of all of them. Sections live in shared pointers: a section lists
/// itself first among the sections it finds, and a sub-section holds on to its parent. The
/// choice may be read from any thread; everything else belongs to one thread at a time.
class Section : public std::enable_shared_from_this<Section> {
  public:
    using List = std::vector<std::shared_ptr<Section>>;

    /// Block counter limit of a section's transfers and archive entries: progress is shown every
    /// FILTER + 1 blocks.
    static constexpr int FILTER = 128;
    /// No version line found for the section.
    static constexpr const char* MAYBE = "MAYBE";
    /// No version record names the section: it is not installed.
    static constexpr const char* MAYBE2 = "MAYBE2";

    /// Reads the section's header from the reader's position. When the file ends before the
    /// name or right after it, there is no section: `exists` is false. `mainpath` is the install
    /// directory.
    Section(std::string mainpath, std::shared_ptr<SectionReader> reader,
            std::shared_ptr<Section> parent = nullptr);
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    /// This section, then every section after it in its file, in file order, chosen as the
    /// options and the installed versions say. The records of up-to-date sections are written
    /// to `versions` (none: not written). Empty when there is no section.
    List getSections(bool autoSelect, bool installedonly, QvFileIO* versions);
    /// Applies the section to the install directory of `run` when it is wanted and out of date,
    /// all of it or, when something fails, nothing; a section left out or failed keeps the
    /// record it had. Ends with the section's "Done" line and its notes.
    void update(RunContext& run);
    /// Fetches the file at `address` for `local`, whole or not at all, through `fetch` when a
    /// fetch of it is under way, and tells `run` how it goes. The complete file waits under its
    /// temporary name for the section's commit. A failure is described in the error log and
    /// marks the section as failed. Whether the whole file arrived.
    bool download(RunContext& run, const std::string& address, const std::string& local,
                  FileFetch* fetch = nullptr);
    /// Consumes lines up to and including this section's "END".
    void skip();
    /// Rewinds the shared reader to just after this section's name line.
    void returnToStart();

    bool exists() const { return exists_; }
    /// The install directory.
    const std::string& mainpath() const { return mainpath_; }
    const std::string& name() const { return name_; }
    Section* parent() const { return parent_.get(); }
    int numParents() const;
    /// The description, read again from the section file: it takes no memory meanwhile.
    std::string desc() const;
    /// The file lines of the section's own body, sub-sections left out, read again from the
    /// section file as the installation reads them; lines that it would refuse are left out.
    std::vector<SectionFileLine> fileLines() const;
    bool noauto() const { return noauto_; }
    const std::string& currentver() const { return currentver_; }
    const std::string& oldver() const { return oldver_; }
    bool installed() const { return oldver_ != MAYBE2; }
    /// Whether the installed version is the section's own, letter case aside.
    bool upToDate() const;
    /// Whether the section will be applied when the run comes to it: chosen with its whole
    /// tree, and out of date.
    bool wanted() const { return isTreeSelected() && !upToDate(); }

    bool isSelected() const { return selected_; }
    /// Chosen, and the parent, if any, tree-selected.
    bool isTreeSelected() const;
    void setSelected(bool selected) { selected_ = selected; }
    /// Whether the player may change the choice: not for an up-to-date section, nor, when only
    /// installed sections are updated, for one that is not installed.
    bool isEnabled() const { return enabled_; }

    /// Whether something of this section failed while it was applied.
    bool errored() const { return errored_; }
    /// The first failure: what failed and why; empty when nothing did.
    const std::string& failure() const { return failure_; }

  private:
    // Carries out the section's lines; it shares the section's reader, its notes and its state.
    friend class SectionUpdater;
    struct Walk;

    /// `nested`: the scan that found this section goes on after it.
    List listSections(bool autoSelect, bool installedonly, QvFileIO* versions, int depth,
                      Walk& walk, bool nested);
    /// Constructs the sub-section that starts at the reader's position, or none when it
    /// would nest deeper than the program follows.
    std::shared_ptr<Section> readSubSection(int depth, Walk* walk);
    /// Sets `currentver` from the first "VERSION" line after the name outside sub-sections.
    void scanVersion(int depth, Walk& walk);
    void lookUpInstalledVersion();
    void writeRecord(QvFileIO* versions, const std::string& version) const;
    /// Marks the section as failed for `cause`, telling `run` of its first failure.
    void fail(RunContext& run, const std::string& cause);

    std::shared_ptr<SectionReader> reader_;
    std::string mainpath_;
    std::string name_;
    // Reading positions in the section file: just after the name line, and at the first line
    // of the description (none without one).
    std::int64_t start_ = 0;
    std::int64_t descStart_ = -1;
    std::string currentver_ = MAYBE;
    std::string oldver_ = MAYBE2;
    std::shared_ptr<Section> parent_;
    std::string note_;
    std::string failure_;
    bool hasinstallnote_ = false;
    bool exists_ = false;
    bool errored_ = false;
    bool noauto_ = false;
    bool enabled_ = true;
    std::atomic<bool> selected_{false};
};
