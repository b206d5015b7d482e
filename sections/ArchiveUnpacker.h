#pragma once

#include <cstdint>
#include <string>

#include "support/DiskBudget.h"
#include "support/ZipReader.h"

/// Unpacks a zip archive entry by entry into one folder of the install directory, writing
/// only the entries whose size differs from the local file's, and reporting every entry in
/// the status console.
class ArchiveUnpacker {
  public:
    /// `folder` is relative to `mainpath` and ends with "/" (or is empty); `section` names the
    /// section in refusals. No extraction leaves less than `diskReserve` bytes free.
    ArchiveUnpacker(std::string mainpath, std::string folder, std::string section,
                    std::int64_t diskReserve = DiskBudget::defaultReserve);

    /// Reads every entry of `zip`. Throws on the first failure; the rest is left alone.
    void unpack(ZipReader& zip) const;

  private:
    void unpackEntry(ZipReader& zip, const ZipReader::Entry& entry) const;

    std::string mainpath_;
    std::string folder_;
    std::string section_;
    std::int64_t diskReserve_;
};
