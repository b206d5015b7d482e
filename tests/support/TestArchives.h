#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Zip archives made for the tests, as studios' tools and hostile servers make them.

struct ZipEntry {
    std::string name;
    std::string content;
    bool folder = false;
    bool sizeInHeader = true;
};

/// A zip archive made by libarchive's writer; entries without a size in their header are
/// written as streaming writers do, with the size after the data.
std::string makeZip(const std::vector<ZipEntry>& entries);

/// A zip archive of stored entries with their sizes in their local headers, as zip tools write
/// archives of files, in the zip64 form when asked: sizes and places in extra fields, and the
/// zip64 end records. With `wrongCrc`, every entry records a CRC-32 that its bytes do not have.
std::string makeStoredZip(const std::vector<ZipEntry>& entries, bool zip64 = false,
                          bool wrongCrc = false);

/// A zip archive of one entry `name` compressed with LZMA (method 14) that holds `size` zero
/// bytes and announces a dictionary of `dictionaryBytes`: a decoder that believes the header
/// fills that much memory with the entry's data.
std::string makeLzmaZip(const std::string& name, std::size_t size, std::uint32_t dictionaryBytes);

/// A zip archive of one entry `name`, deflated from `inflated` zero bytes, whose central
/// directory and (unless the sizes follow the data, as streaming writers put them) local header
/// declare `declared` bytes: a bomb when that is less. `inflated` may be far larger than memory
/// allows to hold; the archive is small, and ends with a comment of `commentBytes`.
std::string makeDeflatedZeros(const std::string& name, std::uint64_t inflated,
                              std::uint32_t declared, bool sizeInHeader = true,
                              std::uint16_t commentBytes = 0);
