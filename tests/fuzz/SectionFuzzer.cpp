// libFuzzer's entry for the section parser. The input is a section file; whatever follows its
// first "\n@@\n" becomes the installed versions instead. The two low bits of the first byte pick
// the listing's options. The parser logs its bounds on the standard error stream; run with
// -close_fd_mask=2 to keep only libFuzzer's and the sanitizers' reports:
//
//   ./SectionFuzzer -max_len=4096 -close_fd_mask=2 -dict=sections.dict corpus/

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/Section.h"
#include "engine/SectionReader.h"
#include "support/QvFileIO.h"

namespace {

constexpr std::string_view separator = "\n@@\n";
constexpr std::size_t maxListed = 1000;
constexpr int maxNesting = 64;

/// The install directory of every run, made once and removed when the process ends normally.
struct Workspace {
    std::string mainpath;
    std::string sections;
    std::string installed;
    std::string track;
};

std::string& workspaceRoot() {
    static std::string root;
    return root;
}

const Workspace& workspace() {
    static const Workspace made = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "section-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        workspaceRoot() = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(workspaceRoot(), ignored);
        });
        Workspace folders;
        folders.mainpath = pattern + "/";
        std::filesystem::create_directory(folders.mainpath + "Installer");
        folders.sections = folders.mainpath + "Installer/sections.txt";
        folders.installed = folders.mainpath + "Installer/installedversions.txt";
        folders.track = folders.mainpath + "Installer/tempversions.txt";
        // The parser prints every name it reads; libFuzzer reports on the standard error stream.
        const int sink = open("/dev/null", O_WRONLY);
        if (sink >= 0) {
            dup2(sink, STDOUT_FILENO);
            close(sink);
        }
        return folders;
    }();
    return made;
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A broken rule stops the run like a crash, so that libFuzzer keeps the input.
void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Workspace& folders = workspace();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(separator);
    writeFile(folders.sections, input.substr(0, split));
    if (split == std::string_view::npos) {
        std::filesystem::remove(folders.installed);
    } else {
        writeFile(folders.installed, input.substr(split + separator.size()));
    }
    const bool autoSelect = size > 0 && (data[0] & 1) != 0;
    const bool installedonly = size > 0 && (data[0] & 2) != 0;

    std::filesystem::remove(folders.track);
    auto track = std::make_shared<QvFileIO>(folders.track);
    auto reader = std::make_shared<SectionReader>(folders.sections, "sections.txt");
    auto first = std::make_shared<Section>(folders.mainpath, reader);
    const Section::List sections = first->getSections(autoSelect, installedonly, track.get());

    // The listing is a tree in file order within the parser's bounds.
    require(sections.size() <= maxListed);
    require(first->exists() == !sections.empty());
    require(sections.empty() || sections.front() == first);
    std::unordered_set<const Section*> listed;
    for (const auto& section : sections) {
        require(section->exists());
        require(section->parent() == nullptr || listed.contains(section->parent()));
        require(section->numParents() <= maxNesting);
        require(listed.insert(section.get()).second);
    }

    // Moving the shared reader about must hold up too.
    if (!sections.empty()) {
        Section& section = *sections[size % sections.size()];
        section.returnToStart();
        section.skip();
    }
    return 0;
}
