#include "support/DiskBudget.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "support/FileHandle.h"

DiskBudget::DiskBudget(std::string path, std::int64_t declared, std::int64_t reserve)
    : path_(std::move(path)), declared_(declared), reserve_(reserve) {
    measure();
    check(std::max<std::int64_t>(declared_, 0));
}

void DiskBudget::check(std::int64_t size) {
    if (declared_ >= 0 && size > declared_) {
        throw DiskLimitError(path_ + ": the data goes on beyond the " + std::to_string(declared_) +
                             " bytes its archive declares");
    }
    if (size > allowed_) {
        // The volume is asked again only when the last answer is used up: one system call
        // for as much as the disk had free then.
        measure();
        if (size > allowed_) {
            throw DiskLimitError(path_ + ": writing " + std::to_string(size) +
                                 " bytes would leave less than " + std::to_string(reserve_) +
                                 " bytes free on the disk");
        }
    }
    checked_ = size;
}

void DiskBudget::measure() {
    std::error_code error;
    std::filesystem::path folder = nativePath(path_).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error) {
        // A volume that cannot be asked leaves the declared bound and the writes' own errors.
        allowed_ = INT64_MAX;
        return;
    }
    // What is written so far already counts in what the volume has free.
    const auto available = static_cast<std::int64_t>(space.available);
    allowed_ = checked_ + std::max<std::int64_t>(available - reserve_, 0);
}
