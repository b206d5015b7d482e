#pragma once

#include <string>
#include <string_view>

/// Where the program keeps its own files in an install directory: the working folder
/// "Installer" (the local copies of the server's files, the installed versions, the logs, the
/// saved notes) and the temporary folder "temp". Paths are the install directory followed by
/// the folder, the platform's separator and the file's name.
class InstallLayout {
  public:
    // The names of the program's files, as the working and temporary folders hold them.
    static constexpr std::string_view workingFolderName = "Installer";
    static constexpr std::string_view temporaryFolderName = "temp";
    static constexpr std::string_view installedVersionsName = "installedversions.txt";
    static constexpr std::string_view statusLogName = "installer_status.log.txt";
    static constexpr std::string_view statusLogFallbackName = "installer_status.log";
    static constexpr std::string_view errorLogName = "installer_error.log.txt";
    static constexpr std::string_view sectionListName = "filenames.txt";
    static constexpr std::string_view versionFileName = "version.txt";
    static constexpr std::string_view endnoteName = "endnote.txt";
    static constexpr std::string_view journalName = "partial_files.txt";
    static constexpr std::string_view commitJournalName = "commit_journal.txt";
    static constexpr std::string_view notesPrefix = "install_notes_";
    static constexpr std::string_view notesSuffix = ".txt";

    /// `instdir` ends with the platform's separator.
    explicit InstallLayout(std::string instdir = {});

    /// The install directory.
    const std::string& instdir() const { return instdir_; }
    /// The working folder, ending with the separator.
    std::string working() const;
    /// The temporary folder, ending with the separator.
    std::string temporary() const;
    /// The file `name` in the working folder.
    std::string inWorking(std::string_view name) const;
    /// The file `name` in the temporary folder.
    std::string inTemporary(std::string_view name) const;

    std::string installedVersions() const { return inWorking(installedVersionsName); }
    /// The versions record that the selection starts, carried into the installed versions.
    std::string temporaryVersions() const { return inTemporary(installedVersionsName); }
    std::string statusLog() const { return inWorking(statusLogName); }
    std::string errorLog() const { return inWorking(errorLogName); }
    std::string sectionList() const { return inWorking(sectionListName); }
    std::string versionFile() const { return inTemporary(versionFileName); }
    std::string endnote() const { return inWorking(endnoteName); }
    /// The record of the temporary files of downloads and extractions under way.
    std::string journal() const { return inWorking(journalName); }
    /// The operations of a section's commit while they are carried out.
    std::string commitJournal() const { return inWorking(commitJournalName); }
    /// The saved closing notes of the moment `stamp`.
    std::string notesFile(std::string_view stamp) const;

    /// Whether `name` (in lower case) is one of the program's own files in the working folder.
    static bool isProgramFileName(std::string_view lowerCaseName);

  private:
    std::string instdir_;
};
