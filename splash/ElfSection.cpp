// The section table of an ELF program file. The record is read from the file rather than
// through a symbol, because the compiler folds reads of a constant array to its compiled-in
// values, and a patched file must show its own bytes.

#include <elf.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>

#include "splash/ProgramFile.h"

namespace {

// Seeks to an absolute offset and reads size bytes; false when the offset exceeds the stream's
// offset range or the read comes up short.
bool readAt(std::ifstream& file, std::uint64_t offset, void* target, std::size_t size) {
    // ELF offsets are unsigned 64-bit; a larger value would turn negative as a streamoff.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        return false;
    }
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(target), static_cast<std::streamsize>(size));
    return file.good();
}

// Shared by both ELF classes: the header types fix the field widths, and the logic is the same.
template <typename Header, typename SectionHeader>
std::optional<std::vector<std::byte>> findSection(std::ifstream& file, std::string_view name) {
    Header header;
    // A mismatched entry size or a name-table index past the section count would make the reads
    // below index wrongly, so either one rejects the file.
    if (!readAt(file, 0, &header, sizeof header) || header.e_shentsize != sizeof(SectionHeader) ||
        header.e_shstrndx >= header.e_shnum) {
        return std::nullopt;
    }
    std::vector<SectionHeader> sections(header.e_shnum);
    if (!readAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(SectionHeader))) {
        return std::nullopt;
    }
    // Each section's sh_name is an offset into this string table.
    const SectionHeader& names = sections[header.e_shstrndx];
    std::vector<char> nameTable(names.sh_size);
    if (!readAt(file, names.sh_offset, nameTable.data(), nameTable.size())) {
        return std::nullopt;
    }
    for (const SectionHeader& section : sections) {
        // SHT_NOBITS sections occupy no bytes in the file, so they are never returned.
        if (section.sh_name >= nameTable.size() || section.sh_type == SHT_NOBITS) {
            continue;
        }
        const char* start = nameTable.data() + section.sh_name;
        // Bounding strnlen by the bytes left keeps a name with no terminating zero inside the
        // table.
        const std::size_t room = nameTable.size() - section.sh_name;
        if (std::string_view(start, strnlen(start, room)) != name) {
            continue;
        }
        // A section larger than the file is a damaged file, not a reason to allocate.
        if (section.sh_size > (1u << 20)) {
            return std::nullopt;
        }
        std::vector<std::byte> contents(section.sh_size);
        if (!readAt(file, section.sh_offset, contents.data(), contents.size())) {
            return std::nullopt;
        }
        return contents;
    }
    return std::nullopt;
}

}  // namespace

std::string programFilePath() {
    std::array<char, 4096> path{};
    // readlink writes no terminating zero, so the returned length bounds the string; failure gives
    // an empty path.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

std::optional<std::vector<std::byte>> readProgramSection(const std::string& path,
                                                         std::string_view name) {
    std::ifstream file(path, std::ios::binary);
    // Only little-endian ELF files pass; the class byte then selects 64- or 32-bit headers, and
    // any other class gives none.
    std::array<unsigned char, EI_NIDENT> ident{};
    if (!readAt(file, 0, ident.data(), ident.size()) ||
        std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        return findSection<Elf64_Ehdr, Elf64_Shdr>(file, name);
    }
    if (ident[EI_CLASS] == ELFCLASS32) {
        return findSection<Elf32_Ehdr, Elf32_Shdr>(file, name);
    }
    return std::nullopt;
}
