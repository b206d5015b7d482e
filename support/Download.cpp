#include "support/Download.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "support/ContentCheck.h"
#include "support/FileFetch.h"
#include "support/FileHandle.h"
#include "support/HttpStream.h"

namespace {

// Progress is counted in blocks of this size, so the size decides when the player sees the
// display move.
constexpr std::size_t blockBytes = 1024;
// What one read from the connection takes at most: as much as has arrived, straight from
// libcurl's buffer, written out in one call. Nobody sees the size.
constexpr std::size_t readBytes = std::size_t{1} << 20;

[[noreturn]] void throwFileError(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

/// A stream written in large pieces, unbuffered: a buffer would only copy them once more.
FileHandle openOutput(const std::string& path) {
    FileHandle file = openFile(path, "wb");
    if (!file) {
        // One more attempt, as a fresh empty file: a file that vanished or was unlocked
        // meanwhile still gets written.
        file = openFile(path, "wb");
    }
    if (!file) {
        throwFileError("cannot write", path);
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

void checkSize(std::int64_t size, const DownloadLimits& limits, const std::string& address) {
    if (limits.maxBytes >= 0 && size > limits.maxBytes) {
        throw HttpError(address + ": the file is larger than the " +
                        std::to_string(limits.maxBytes) + " bytes that the program accepts");
    }
}

}  // namespace

std::unique_ptr<HttpStream> requestAhead(const std::string& address, const DownloadLimits& limits) {
    HttpRequest request;
    request.url = address;
    request.deadline = limits.deadline;
    return HttpStream::sent(request);
}

void downloadFile(const std::string& address, const std::string& localFileName, int filter,
                  DownloadProgress& progress, const DownloadLimits& limits, ContentCheck* check) {
    downloadFile(address, localFileName, filter, progress, limits, check, nullptr);
}

void downloadFile(const std::string& address, const std::string& localFileName, int filter,
                  DownloadProgress& progress, const DownloadLimits& limits, ContentCheck* check,
                  std::unique_ptr<HttpStream> sent) {
    HttpStream::checkUrl(address);
    // The file is closed after the stream, in every case.
    FileHandle output = openOutput(localFileName);
    std::FILE* file = output.get();
    try {
        const std::unique_ptr<HttpStream> response =
            sent ? std::move(sent) : requestAhead(address, limits);
        response->waitForHeaders();
        HttpStream& stream = *response;
        checkSize(stream.contentLength(), limits, address);
        progress.started();

        std::vector<char> block(readBytes);
        std::int64_t total = 0;
        BlockProgress shown(filter, progress);
        // A file over the limit is refused one byte past it, and nothing more of it is read.
        const auto room = [&] {
            return limits.maxBytes < 0
                       ? block.size()
                       : static_cast<std::size_t>(std::min<std::int64_t>(
                             static_cast<std::int64_t>(block.size()), limits.maxBytes - total + 1));
        };
        while (const std::size_t count = stream.readSome(block.data(), room())) {
            if (check != nullptr) {
                check->update(block.data(), count);
            }
            if (std::fwrite(block.data(), 1, count, file) != count) {
                throwFileError("cannot write", localFileName);
            }
            total += static_cast<std::int64_t>(count);
            checkSize(total, limits, address);
            shown.reached(total, stream.contentLength(), false);
        }
        if (check != nullptr) {
            check->finish();
        }
        shown.reached(total, stream.contentLength(), true);
        // Only a file that is complete on disk counts as downloaded.
        if (std::fflush(file) != 0) {
            throwFileError("cannot write", localFileName);
        }
        progress.finished(total);
    } catch (const UnverifiedContent&) {
        // Nothing of a file that is not the one vouched for is read. What is buffered goes
        // out before the file is emptied, not after.
        output.reset();
        output = openFile(localFileName, "wb");
        throw;
    } catch (const HttpError&) {
        // Nothing of a refused file is read: it is left empty.
        if (limits.maxBytes >= 0 || check != nullptr) {
            output.reset();
            output = openFile(localFileName, "wb");
        }
        throw;
    }
}

void installFile(const std::string& address, const std::string& localFileName, int filter,
                 DownloadProgress& progress, PartialFiles* partials,
                 std::optional<ContentCheck> check, bool stage) {
    HttpStream::checkUrl(address);
    // As with any file that is written: a missing folder fails before the connection is made.
    std::error_code error;
    if (!std::filesystem::is_directory(nativePath(localFileName).parent_path(), error)) {
        throw std::system_error(ENOENT, std::generic_category(), "cannot write " + localFileName);
    }
    FileFetch fetch(
        address, localFileName, partials, [](std::int64_t /*length*/) { return true; },
        std::move(check), stage ? FileFetch::Completion::stage : FileFetch::Completion::replace);
    fetch.complete(filter, progress);
}

BlockProgress::BlockProgress(int filter, DownloadProgress& progress)
    : period_(std::int64_t{filter} + 1), progress_(progress) {}

void BlockProgress::reached(std::int64_t total, std::int64_t length, bool done) {
    const auto block = static_cast<std::int64_t>(blockBytes);
    const std::int64_t blocks = done ? (total + block - 1) / block : total / block;
    while (shownBlocks_ + period_ <= blocks) {
        shownBlocks_ += period_;
        const std::int64_t at = std::min(shownBlocks_ * block, total);
        progress_.advanced(at, length, downloadPercent(at, length));
    }
}

int downloadPercent(std::int64_t total, std::int64_t length) {
    // Divide first: 29 bytes of 100 are 28 %, as the double quotient 0.29 times 100 gives.
    const double percent = static_cast<double>(total) / static_cast<double>(length) * 100.0;
    if (std::isnan(percent)) {
        return 0;
    }
    const double bounded = std::clamp(percent, 0.0, 100.0);
    return static_cast<int>(bounded);
}

std::string kilobytesText(std::int64_t total) {
    return decimalText(static_cast<double>(total) / 1024.0);
}

std::string decimalText(double value) {
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    // The shortest round-trip digits, as d.ddde±x.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::scientific);
    std::string scientific(buffer.data(), end);
    if (error != std::errc() || !std::isfinite(value)) {
        return scientific;
    }
    std::string sign;
    std::string_view text = scientific;
    if (text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits(text.substr(0, e));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);

    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        std::string whole;
        std::string fraction;
        if (exponent >= 0) {
            const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
            digits.resize(std::max(digits.size(), wholeDigits), '0');
            whole = digits.substr(0, wholeDigits);
            fraction = digits.substr(wholeDigits);
        } else {
            whole = "0";
            fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
        return sign + whole + "." + (fraction.empty() ? "0" : fraction);
    }
    const std::string rest = digits.size() > 1 ? digits.substr(1) : "0";
    return sign + digits.substr(0, 1) + "." + rest + "E" + std::to_string(exponent);
}
