#include "support/Download.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "support/FileHandle.h"
#include "support/HttpStream.h"

namespace {

// One read from the connection delivers at most this much. Progress is counted in these
// blocks, so the size decides when the player sees the display move.
constexpr std::size_t blockBytes = 1024;
// Nobody sees the local file's buffering: sized for speed.
constexpr std::size_t fileBufferBytes = std::size_t{1} << 20;

[[noreturn]] void throwFileError(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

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
    std::setvbuf(file.get(), nullptr, _IOFBF, fileBufferBytes);
    return file;
}

}  // namespace

void downloadFile(const std::string& address, const std::string& localFileName, int filter,
                  DownloadProgress& progress) {
    HttpStream::checkUrl(address);
    // The file is closed after the stream, in every case.
    const FileHandle file = openOutput(localFileName);
    HttpStream stream(address);
    progress.started();

    std::array<char, blockBytes> block{};
    std::int64_t total = 0;
    int counter = 0;
    while (const std::size_t count = stream.read(block.data(), block.size())) {
        if (std::fwrite(block.data(), 1, count, file.get()) != count) {
            throwFileError("cannot write", localFileName);
        }
        total += static_cast<std::int64_t>(count);
        if (counter == filter) {
            progress.advanced(total, downloadPercent(total, stream.contentLength()));
            counter = 0;
        } else {
            ++counter;
        }
    }
    // Only a file that is complete on disk counts as downloaded.
    if (std::fflush(file.get()) != 0) {
        throwFileError("cannot write", localFileName);
    }
    progress.finished(total);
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
