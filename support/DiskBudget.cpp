#include "support/DiskBudget.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "support/FileHandle.h"
#include "support/SharedCache.h"

namespace {

// What the volume of one folder had free at the last look, and what budgets allowed their
// files to grow by since: thousands of small files in one folder ask the volume once a second,
// not once each, and what they write meanwhile counts against the answer.
struct VolumeLook {
    std::filesystem::path::string_type folder;
    std::int64_t available = 0;
    std::int64_t grantedSince = 0;
    std::chrono::steady_clock::time_point at;
};

// Shared by the threads that write files (the installation's worker, as a rule).
SharedCache<VolumeLook>& lookCache() {
    static SharedCache<VolumeLook> cache;
    return cache;
}

std::filesystem::path folderOf(const std::string& path) {
    std::filesystem::path folder = nativePath(path).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

WriteAllowance::WriteAllowance(std::optional<std::int64_t> listed)
    : limit_(listed ? std::optional(*listed + margin) : std::nullopt) {}

void WriteAllowance::take(const std::string& path, std::int64_t bytes) {
    const std::int64_t taken = taken_.fetch_add(bytes) + bytes;
    if (limit_ && taken > *limit_) {
        taken_.fetch_sub(bytes);
        throw DiskLimitError(path + ": the run would write more than the " +
                             std::to_string(*limit_) +
                             " bytes that the release lists for its sections and a margin");
    }
}

DiskBudget::DiskBudget(std::string path, std::int64_t declared, std::int64_t reserve,
                       WriteAllowance* run)
    : path_(std::move(path)),
      folder_(folderOf(path_)),
      declared_(declared),
      reserve_(reserve),
      run_(run) {
    measure(false);
    check(std::max<std::int64_t>(declared_, 0));
}

void DiskBudget::held(std::int64_t size) {
    if (size > checked_) {
        // Bytes on the disk already: the volume's answer counted them.
        allowed_ += size - checked_;
        checked_ = size;
    }
}

void DiskBudget::check(std::int64_t size) {
    if (declared_ >= 0 && size > declared_) {
        throw DiskLimitError(path_ + ": the data goes on beyond the " + std::to_string(declared_) +
                             " bytes its archive declares");
    }
    if (size > allowed_) {
        // The volume is asked again only when the last answer is used up: one system call
        // for as much as the disk had free then.
        measure(true);
        if (size > allowed_) {
            throw DiskLimitError(path_ + ": writing " + std::to_string(size) +
                                 " bytes would leave less than " + std::to_string(reserve_) +
                                 " bytes free on the disk");
        }
    }
    if (run_ != nullptr && size > checked_) {
        run_->take(path_, size - checked_);
    }
    grant(size);
}

void DiskBudget::measure(bool fresh) {
    SharedCache<VolumeLook>& cache = lookCache();
    const std::scoped_lock lock(cache.mutex);
    std::optional<VolumeLook>& look = cache.value;
    const auto now = std::chrono::steady_clock::now();
    if (fresh || !look || look->folder != folder_.native() ||
        now - look->at >= std::chrono::seconds(1)) {
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(folder_, error);
        if (error) {
            // A volume that cannot be asked leaves the declared bound and the writes' own errors.
            look.reset();
            allowed_ = INT64_MAX;
            return;
        }
        look = VolumeLook{folder_.native(), static_cast<std::int64_t>(space.available), 0, now};
    }
    // What is written so far already counts in what the volume has free.
    const std::int64_t available = look->available - look->grantedSince;
    allowed_ = checked_ + std::max<std::int64_t>(available - reserve_, 0);
}

void DiskBudget::grant(std::int64_t size) {
    if (size > checked_) {
        SharedCache<VolumeLook>& cache = lookCache();
        const std::scoped_lock lock(cache.mutex);
        std::optional<VolumeLook>& look = cache.value;
        if (look && look->folder == folder_.native()) {
            look->grantedSince += size - checked_;
        }
        // What was allowed once stays counted: a file that starts again writes into it.
        checked_ = size;
    }
}
