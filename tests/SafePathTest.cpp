/*
 * Tests the checks that keep a relative path from a section or an archive inside an install
 * directory. confinedPath normalises a path by text alone and yields nullopt when it is absolute
 * or climbs above the start. installPath and entryPath are checked against real folders on disk:
 * they also refuse the working folders, characters and names some platforms reserve, partial
 * files, and links that lead outside. A refusal's text is matched by substring, and an accepted
 * result carries the local path and whether anything exists there yet.
 */
#include "engine/SafePath.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(SafePath, ConfinesToTheInstallDirectory) {
    // Backslashes become slashes, "." and empty segments drop out, and a trailing slash is kept.
    // Roots, UNC prefixes, drive letters (even "c:x" with no slash) and an embedded NUL give
    // nullopt. For example, "a/../b.txt" cancels "a" to give "b.txt", while "a/../../b" would need
    // one level above the start. The NUL case needs the length argument because the char*
    // constructor would stop at the NUL.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""},
        {"Data/", "Data/"},
        {"Data\\Maps\\", "Data/Maps/"},
        {"a/./b//c.txt", "a/b/c.txt"},
        {"a/../b.txt", "b.txt"},
        {"a/..", ""},
        {"..", std::nullopt},
        {"a/../../b", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {R"(\\server\share)", std::nullopt},
        {"C:\\x", std::nullopt},
        {"c:x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& [path, confined] : cases) {
        // Streaming the input names the failing case in the message.
        EXPECT_EQ(confinedPath(path), confined) << path;
    }
}

/// An install directory beside a folder outside it, both empty.
class InstallDirectory : public testing::Test {
  protected:
    // Builds root/Demo with its Installer, temp and Data folders, plus an "outside" folder beside
    // Demo, so that links can point at a sibling of the install directory.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The trailing slash matters because folder names are appended to it directly.
        root = root_.path().toStdString() + "/";
        mainpath = root + "Demo/";
        fs::create_directories(mainpath + "Installer");
        fs::create_directories(mainpath + "temp");
        fs::create_directories(mainpath + "Data");
        fs::create_directories(root + "outside");
    }

    QTemporaryDir root_;
    std::string root;
    std::string mainpath;
};

// What a section line names: "" when it may be used, otherwise a part of the refusal.
TEST_F(InstallDirectory, RefusesNamesThatOnlySomePlatformsHoldAndTheWorkingFolders) {
    // COM10, LPT0.txt and a bare "com" pass while LPT9 and "Data/Com1.tar.gz" are refused, so only
    // the numbered device names in that range count. The working-folder check ignores case and
    // applies after normalising ("a/../INSTALLER/x") and to the short form INSTAL~1; the refusal
    // quotes the folder as written. "a:b.txt" reads as a drive path and is refused as outside,
    // while "name:stream" gets the colon refusal. A partial name needs its leading dot to be
    // refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Data/x.txt", ""},
        {"Data\\Maps\\", ""},
        {"Data/Installer/x.txt", ""},
        {"Installers/x", ""},
        {"CONSOLE.txt", ""},
        {"COM10", ""},
        {"LPT0.txt", ""},
        {"com", ""},
        {".hidden", ""},
        {"../x.txt", "outside the install directory"},
        {"/x.txt", "outside the install directory"},
        {"C:\\x.txt", "outside the install directory"},
        {"Installer", "the program's own folder Installer"},
        {"Installer/installedversions.txt", "the program's own folder Installer"},
        {"installer/x", "the program's own folder installer"},
        {"a/../INSTALLER/x", "the program's own folder INSTALLER"},
        {"Data/..\\Installer", "the program's own folder Installer"},
        {"temp/installedversions.txt", "the program's own folder temp"},
        {"Temp", "the program's own folder Temp"},
        {"INSTAL~1/x", "the program's own folder INSTAL~1"},
        {"a\x1b[2J.txt", "control character"},
        {"a\tb.txt", "control character"},
        {"name:stream", "the character :"},
        {"a:b.txt", "outside the install directory"},
        {"Data/a<b", "the character <"},
        {"what?.txt", "the character ?"},
        {"*", "the character *"},
        {"a|b", "the character |"},
        {"quote\".txt", "the character \""},
        {"readme.", "ends in a dot or a space"},
        {"readme ", "ends in a dot or a space"},
        {"Data./x", "ends in a dot or a space"},
        {"CON", "Windows device name"},
        {"nul.txt", "Windows device name"},
        {"Data/Com1.tar.gz", "Windows device name"},
        {"LPT9", "Windows device name"},
        {"aux .txt", "Windows device name"},
        {"prn", "Windows device name"},
        {"CONOUT$", "Windows device name"},
        {"COM\xC2\xB9.log", "Windows device name"},
        {".game.exe.vsth-partial", "files it is still writing"},
        {"Data/.Game.EXE.VSTH-PARTIAL", "files it is still writing"},
        {"Data/game.vsth-partial", ""},
    };
    for (const auto& [relative, refusal] : cases) {
        const InstallPath path = installPath(mainpath, relative);
        if (refusal.empty()) {
            EXPECT_TRUE(path) << relative << ": " << path.refusal;
            // The local path must match the install directory joined with the normalised relative
            // path the result reports.
            EXPECT_EQ(path.local, inInstallDir(mainpath, path.relative)) << relative;
        } else {
            EXPECT_FALSE(path) << relative;
            // A substring match lets the refusal carry more context, such as the offending name.
            EXPECT_NE(path.refusal.find(refusal), std::string::npos)
                << relative << ": " << path.refusal;
        }
    }
}

// An absolute or drive-letter entry gets its own refusal rather than being joined under the
// folder. A ".." entry is resolved against the folder: under "Data/", "../x.txt" lands at "x.txt"
// in the install root, but "../../x.txt" leaves it.
TEST_F(InstallDirectory, ArchiveEntriesAreNeverReRootedUnderTheirFolder) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        // folder, entry, local path or a part of the refusal
        {"Data/", "maps/arena.map", "Data/maps/arena.map"},
        {"", "maps/", "maps/"},
        {"Data/", "../x.txt", "x.txt"},
        {"Data/", "/abs", "absolute"},
        {"Data/", "\\abs", "absolute"},
        {"Data/", "C:\\x", "drive letter"},
        {"Data/", "c:x", "drive letter"},
        {"", "/etc/passwd", "absolute"},
        {"Data/", "../../x.txt", "outside the install directory"},
        {"Data/", "a\nInstall Finished.\n", "control character"},
        {"", "Installer/installedversions.txt", "the program's own folder Installer"},
        {"Data/", "../temp/x", "the program's own folder temp"},
        {"Data/", "x/NUL", "Windows device name"},
    };
    // The third field is a local path when the result is valid and a refusal part otherwise. A
    // refusal case that wrongly succeeds therefore fails the path comparison.
    for (const auto& [folder, entry, expected] : cases) {
        const InstallPath path = entryPath(mainpath, folder, entry);
        if (path) {
            EXPECT_EQ(path.local, inInstallDir(mainpath, expected)) << folder << " + " << entry;
        } else {
            EXPECT_NE(path.refusal.find(expected), std::string::npos)
                << folder << " + " << entry << ": " << path.refusal;
        }
    }
}

// The look at the disk tells whether the path is free: the file's own look is then spared.
TEST_F(InstallDirectory, TellsWhetherNothingIsThereYet) {
    std::ofstream(mainpath + "Data/x.txt") << "here";
    // Missing means nothing is on disk at the path. An existing folder like "Data/" is not
    // missing, and "Data/x.txt/under" counts as missing even though its parent is a file.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Data/x.txt", false},      {"Data/", false},           {"Data/new.txt", true},
        {"New/deeper/x.txt", true}, {"Data/x.txt/under", true},
    };
    // Twice: the second look comes while the folders found before are still known.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [relative, missing] : cases) {
            const InstallPath path = installPath(mainpath, relative);
            EXPECT_TRUE(path) << relative << ": " << path.refusal;
            EXPECT_EQ(path.missing, missing) << relative << " in round " << round;
        }
    }
}

TEST_F(InstallDirectory, FollowsLinksAsTheFileSystemDoes) {
    std::error_code linked;
    // The error_code form lets a platform without links skip the test instead of throwing.
    fs::create_directory_symlink("../outside", mainpath + "out", linked);
    // The C++ library of the Windows build (libstdc++ of mingw-w64) makes no symbolic links,
    // and Wine 8 has none to make.
    if (linked == std::errc::function_not_supported) {
        GTEST_SKIP() << "this system cannot make links: " << linked.message();
    }
    ASSERT_FALSE(linked) << linked.message();
    fs::create_directory_symlink("Data", mainpath + "in");
    fs::create_directory_symlink("Installer", mainpath + "work");
    std::ofstream(root + "outside/victim.txt") << "keep";
    // A relative file link inside Data whose target lies outside the install directory.
    fs::create_symlink("../../outside/victim.txt", mainpath + "Data/victim.txt");
    fs::create_symlink("../nowhere/new.txt", mainpath + "dangling.txt");
    fs::create_directory_symlink(root + "outside", mainpath + "Data/abs");
    // Points back at Demo itself, so "Data/up/..." stays inside.
    fs::create_directory_symlink("..", mainpath + "Data/up");
    // Links are resolved and judged by where they lead. The refusal names the link at which the
    // path escapes, relative to the install directory. A link onto Installer is refused under the
    // target's name, a dangling link is refused, and a path through links that merely does not
    // exist yet is accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"in/x.txt", ""},
        {"in/", ""},
        {"Data/up/Data/x.txt", ""},
        {"Data/new/deeper/x.txt", ""},
        {"out", "outside the install directory through the link out"},
        {"out/x.txt", "outside the install directory through the link out"},
        {"in/abs/x.txt", "outside the install directory through the link in/abs"},
        {"Data/victim.txt", "outside the install directory through the link Data/victim.txt"},
        {"dangling.txt", "leads nowhere"},
        {"work/installedversions.txt", "the program's own folder Installer"},
        {"Data/up/Installer", "the program's own folder Installer"},
    };
    for (const auto& [relative, refusal] : cases) {
        const InstallPath path = installPath(mainpath, relative);
        if (refusal.empty()) {
            EXPECT_TRUE(path) << relative << ": " << path.refusal;
        } else {
            EXPECT_NE(path.refusal.find(refusal), std::string::npos)
                << relative << ": " << path.refusal;
        }
    }

    // The install directory itself may be reached through a link.
    fs::create_directory_symlink("Demo", root + "linked");
    // The install directory itself is resolved first, so paths under it still pass and an escaping
    // link is still refused.
    EXPECT_TRUE(installPath(root + "linked/", "Data/x.txt"));
    EXPECT_FALSE(installPath(root + "linked/", "out/x.txt"));
}

}  // namespace
