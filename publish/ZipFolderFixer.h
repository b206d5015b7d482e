#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

/// A zip archive that cannot be copied faithfully: not a zip, encrypted, spread over several
/// disks, or with bytes that its central directory does not account for.
class ZipFixError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Copies a zip archive with the folder entries it lacks added, each one just before the first
/// entry inside it, so that a reader that makes folders only from their entries, in archive
/// order, can unpack every file. Entries are copied as they are (local header, compressed
/// data and data descriptor, byte for byte); a folder entry that stands after its contents is
/// moved before them. Only the central directory is written anew, in the zip64 form where the
/// new archive needs it.
class ZipFolderFixer {
  public:
    struct Report {
        std::size_t entries = 0;
        std::size_t added = 0;
        std::size_t moved = 0;
    };

    /// Reads the central directory of the archive at `path` (UTF-8) and checks that every entry
    /// can be copied. Throws ZipFixError.
    explicit ZipFolderFixer(std::string path);

    /// Writes the fixed archive to `path`, with a progress bar on `progress` when that is a
    /// terminal. Throws ZipFixError; a half-written file is removed.
    Report write(const std::string& path, std::FILE* progress) const;

  private:
    /// One entry as the central directory describes it, and where its bytes lie.
    struct Entry {
        std::string name;
        /// The central directory record as it stands, name, extra field and comment included.
        std::string record;
        std::uint64_t offset = 0;
        /// Where its local header, data and data descriptor end.
        std::uint64_t end = 0;
        std::uint64_t size = 0;
        std::uint64_t compressedSize = 0;
    };
    /// What the new archive holds, in order: an entry of the old one, or a folder to add.
    struct Item {
        /// The index of the entry copied, or of the entry whose folder is added.
        std::size_t entry = 0;
        /// Empty for a copied entry.
        std::string folder;
        /// A folder entry copied ahead of its place, before its contents.
        bool moved = false;
    };

    void readDirectory();
    void readLocalHeaders();
    std::vector<Item> plan() const;

    std::string path_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t directoryOffset_ = 0;
    std::string comment_;
    /// In the order of their local headers in the file.
    std::vector<Entry> entries_;
};
