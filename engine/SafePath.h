#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

/// A path that a section file or an archive names, relative to the install directory, in the
/// form the program uses: "/" between names ("\" counts as one too, since the server's files
/// are written for Windows), without "." and ".." steps, a trailing "/" kept. None when the path
/// would lead outside the install directory: an absolute path, a drive letter, a ".." that
/// climbs above the start, or a NUL character; on Windows also a name that Windows reads as
/// something else (a device such as CON or NUL, a file's stream "a:b", a name ending in a dot
/// or a space).
std::optional<std::string> confinedPath(std::string_view relative);

/// Why `name`, one step of a path, cannot name a file on every platform the program serves
/// (the server's files are meant for Windows): a control character, a character Windows file
/// names cannot hold, a Windows device name, a trailing dot or space. Empty when it can.
std::string unportableName(std::string_view name);

/// Whether `name`, one step of a path, names one of the program's own folders in the install
/// directory ("Installer", the working folder, and "temp"), in any letter case.
bool isWorkingFolderName(std::string_view name);

/// Why the program refuses `relative`, a path that a section line names relative to the install
/// directory, before it looks at the disk: it leads outside, holds a name that only some
/// platforms can hold, or lies in the program's own folders. Empty when it is not refused.
std::string pathRefusal(std::string_view relative);

/// The same for an archive entry unpacked into `folder` (relative, empty or ending with "/"):
/// an entry that is absolute or starts with a drive letter is refused whatever the folder.
std::string entryRefusal(std::string_view folder, std::string_view entry);

/// A place in the install directory that a section line or an archive entry names, checked
/// before anything is written, deleted, renamed or made there.
struct InstallPath {
    /// The confined form of the path (see confinedPath); a trailing "/" kept.
    std::string relative;
    /// The install directory followed by `relative`, with the platform's separator.
    std::string local;
    /// Why the path is refused, to follow its name in a message; empty when it is not.
    std::string refusal;
    /// Whether the check found that nothing is there yet; false when something is there or it
    /// did not look.
    bool missing = false;

    explicit operator bool() const { return refusal.empty(); }
};

/// Checks `relative` against the install directory `mainpath`: first as pathRefusal does, then,
/// as the file system resolves the steps that exist already, it must lead through no link to
/// somewhere outside or into the program's own folders.
InstallPath installPath(const std::string& mainpath, std::string_view relative);

/// The same for an archive entry unpacked into `folder`, checked first as entryRefusal does.
InstallPath entryPath(const std::string& mainpath, std::string_view folder, std::string_view entry);

/// A path that a section file or an archive names and that the program refuses to touch.
class RefusedPath : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
