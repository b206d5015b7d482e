// The section table of a PE program file.

#include <windows.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "splash/ProgramFile.h"

namespace {

// A short read sets eof or fail, so good() turns false, and every caller treats that as no section
// found. A file that failed to open fails on the first call.
bool readAt(std::ifstream& file, std::uint32_t offset, void* target, std::size_t size) {
    file.seekg(offset);
    file.read(static_cast<char*>(target), static_cast<std::streamsize>(size));
    return file.good();
}

}  // namespace

// With a null module the path is the running executable's. If the call fails, the length is 0 and
// the result is an empty string.
std::string programFilePath() {
    std::array<char, MAX_PATH + 1> path{};
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), MAX_PATH);
    return std::string(path.data(), length);
}

// Follows e_lfanew from the DOS header to the PE header, then walks the section table. It returns
// the contents of the first section whose name matches. A bad signature, a failed read, no match
// or a size over 1 MiB all give nullopt.
std::optional<std::vector<std::byte>> readProgramSection(const std::string& path,
                                                         std::string_view name) {
    std::ifstream file(path, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    if (!readAt(file, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
        return std::nullopt;
    }
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    const auto headerAt = static_cast<std::uint32_t>(dos.e_lfanew);
    if (!readAt(file, headerAt, &signature, sizeof signature) || signature != IMAGE_NT_SIGNATURE ||
        !readAt(file, headerAt + sizeof signature, &header, sizeof header)) {
        return std::nullopt;
    }
    // The section table comes right after the 4-byte signature, the file header and an optional
    // header whose size the file header states.
    std::uint32_t at = headerAt + sizeof signature + sizeof header + header.SizeOfOptionalHeader;
    for (WORD i = 0; i < header.NumberOfSections; ++i, at += sizeof(IMAGE_SECTION_HEADER)) {
        IMAGE_SECTION_HEADER section{};
        if (!readAt(file, at, &section, sizeof section)) {
            return std::nullopt;
        }
        // A section name fills 8 bytes and has no terminator when all 8 are used, so the scan
        // stops at 8. A name longer than that can never match.
        const auto* sectionName = reinterpret_cast<const char*>(section.Name);
        std::size_t length = 0;
        while (length < IMAGE_SIZEOF_SHORT_NAME && sectionName[length] != '\0') {
            ++length;
        }
        if (std::string_view(sectionName, length) != name) {
            continue;
        }
        // The raw data is padded to the file alignment; the virtual size is the section's own.
        const DWORD size =
            section.Misc.VirtualSize != 0 && section.Misc.VirtualSize < section.SizeOfRawData
                ? section.Misc.VirtualSize
                : section.SizeOfRawData;
        // 1u << 20 is 1048576 bytes.
        if (size > (1u << 20)) {
            return std::nullopt;
        }
        std::vector<std::byte> contents(size);
        if (!readAt(file, section.PointerToRawData, contents.data(), contents.size())) {
            return std::nullopt;
        }
        return contents;
    }
    return std::nullopt;
}
