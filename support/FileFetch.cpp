#include "support/FileFetch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/DiskBudget.h"
#include "support/ErrorLog.h"
#include "support/FileHandle.h"
#include "support/HttpSession.h"
#include "support/PartialFiles.h"
#include "support/ReplacingFile.h"

namespace {

// How much of the bytes held a mirror's answer must repeat before they are taken as its file's.
constexpr std::int64_t overlapBytes = std::int64_t{64} * 1024;

std::int64_t sizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(path), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

/// One request of the fetch; its body goes to the fetch's temporary file.
class FileFetch::Attempt : public Transfer {
  public:
    Attempt(const HttpRequest& request, FileFetch& owner) : Transfer(request), owner_(owner) {}

    /// Lets the thread's transfers run once, waiting for the network when nothing is ready.
    void step() { pump(true); }

  protected:
    std::size_t consume(const char* data, std::size_t size) override {
        return owner_.take(data, size) ? size : 0;
    }

  private:
    FileFetch& owner_;
};

FileFetch::FileFetch(std::string address, std::string localFileName, PartialFiles* partials,
                     Wanted wanted, std::optional<ContentCheck> check, Completion completion,
                     std::vector<std::string> mirrors)
    : address_(std::move(address)),
      mirrors_(mirrors.begin(), mirrors.end()),
      local_(std::move(localFileName)),
      partial_(ReplacingFile::partialPath(local_)),
      partials_(partials),
      wanted_(std::move(wanted)),
      check_(std::move(check)),
      completion_(completion) {
    Transfer::checkUrl(address_);
    if (partials_ != nullptr) {
        if (const auto source = partials_->resumable(partial_, address_)) {
            held_ = sizeOnDisk(partial_);
            heldLength_ = source->length;
            validator_ = source->validator;
        }
    }
    start(resumeAt(held_));
}

std::int64_t FileFetch::resumeAt(std::int64_t held) const {
    // Asking for what follows a whole resource would be answered with an error (416) that does
    // not tell whether the resource changed.
    return held > 0 && held == heldLength_ ? held - 1 : held;
}

FileFetch::~FileFetch() {
    // The transfer goes first: its callback writes into the file.
    attempt_.reset();
    if (output_) {
        output_.reset();
        if (partials_ != nullptr) {
            partials_->ended(partial_);
        }
    }
}

void FileFetch::start(std::int64_t from, std::string overlap) {
    HttpRequest request;
    request.url = address_;
    overlap_ = std::move(overlap);
    overlapSeen_ = 0;
    overlapMismatch_ = false;
    if (from > 0 && !overlap_.empty()) {
        // Another host's validators say nothing of the bytes held: its answer must repeat the
        // last of them instead.
        request.from = from;
    } else if (from > 0 && !validator_.empty() && !rangesRefused_) {
        request.from = from;
        request.ifRange = validator_;
    }
    asked_ = request.from;
    askedValidator_ = request.ifRange;
    attempt_.reset();
    bodyBegun_ = false;
    attempt_ = std::make_unique<Attempt>(request, *this);
}

std::string FileFetch::refusal() const {
    if (!attempt_->partial()) {
        // The whole resource (200), which replaces whatever is held.
        return {};
    }
    const std::optional<Transfer::ContentRange> range = attempt_->contentRange();
    if (asked_ == 0) {
        return "a part of it (206) to a request for all of it";
    }
    if (!range) {
        return "a body of several parts, or of a part that it does not name";
    }
    if (range->first != asked_ || range->total < 0 || range->last != range->total - 1) {
        return "bytes " + std::to_string(range->first) + " to " + std::to_string(range->last) +
               " of " + std::to_string(range->total);
    }
    if (length_ >= 0 && range->total != length_) {
        return "a part of a resource of " + std::to_string(range->total) + " bytes instead of " +
               std::to_string(length_);
    }
    const std::string validator = attempt_->validator();
    if (!askedValidator_.empty() && validator != askedValidator_) {
        // A server that ignores If-Range: the part is of another version.
        return "a part of another version (" + (validator.empty() ? "none" : validator) +
               " instead of " + askedValidator_ + ")";
    }
    return {};
}

bool FileFetch::restartOnRefusal() {
    if (!attempt_->headersDone()) {
        return false;
    }
    const std::string refused = refusal();
    if (refused.empty()) {
        return false;
    }
    const std::string what = address_ + ": the server answered the request for its bytes from " +
                             std::to_string(asked_) + " on with " + refused;
    if (asked_ == 0 || rangesRefused_) {
        throw HttpError(what, false);
    }
    logFailure("Refused", what + "; the file is fetched again from its first byte");
    rangesRefused_ = true;
    overlap_.clear();
    validator_.clear();
    startOver();
    return true;
}

void FileFetch::startOver() {
    held_ = 0;
    if (output_) {
        output_->restart();
    }
    if (check_) {
        check_->restart();
    }
    start(0);
}

bool FileFetch::hostFailure(const HttpError& failure) {
    return !failure.answered() || failure.transient();
}

void FileFetch::nextHost(const HttpError& failure) {
    const std::string next = mirrors_.front();
    mirrors_.pop_front();
    logFailure("Mirror", std::string(failure.what()) + "; the file is taken from " + next);
    if (hostFailed_) {
        hostFailed_(address_);
    }
    attempt_.reset();
    address_ = next;
    validator_.clear();
    rangesRefused_ = false;
    if (length_ < 0) {
        length_ = heldLength_;
    }
    const std::int64_t held = output_ ? output_->size() : held_;
    if (held <= 0 || length_ <= 0) {
        startOver();
        return;
    }
    // The last bytes held, as the temporary file has them: it is written through.
    const std::int64_t from = std::max<std::int64_t>(held - overlapBytes, 0);
    std::string overlap(static_cast<std::size_t>(held - from), '\0');
    const FileHandle file = openFile(partial_, "rb");
    const bool read = file && std::fseek(file.get(), static_cast<long>(from), SEEK_SET) == 0 &&
                      std::fread(overlap.data(), 1, overlap.size(), file.get()) == overlap.size();
    if (!read || from == 0) {
        // Nothing to compare with, or all of it: asking for the whole file costs no more.
        startOver();
        return;
    }
    start(from, std::move(overlap));
}

bool FileFetch::restartOnMismatch() {
    if (!overlapMismatch_) {
        return false;
    }
    logFailure("Mirror", address_ +
                             ": the bytes before the part asked for are not those held from the "
                             "host before; the file is fetched again from its first byte");
    attempt_.reset();
    validator_.clear();
    startOver();
    return true;
}

bool FileFetch::ended() const {
    return !attempt_ || attempt_->done();
}

std::int64_t FileFetch::length() {
    if (!failure_) {
        try {
            attempt_->waitForHeaders(waiting_);
            if (restartOnRefusal() || restartOnMismatch()) {
                return length();
            }
        } catch (const HttpError& error) {
            if (restartOnRefusal() || restartOnMismatch()) {
                return length();
            }
            if (!mirrors_.empty() && hostFailure(error)) {
                nextHost(error);
                return length();
            }
            if (held_ > 0 && !error.transient()) {
                // A range that the server will not serve (the file shrank, say): ask for all.
                held_ = 0;
                validator_.clear();
                start(0);
                return length();
            }
            failure_ = error;
        }
    }
    return failure_ ? -1 : attempt_->resourceLength();
}

bool FileFetch::take(const char* data, std::size_t size) {
    try {
        if (!bodyBegun_) {
            // Nothing of a refused response is taken; the fetch asks again once it has ended.
            if (!refusal().empty()) {
                return false;
            }
            if (!output_ && !wanted_(attempt_->resourceLength())) {
                // Up to date: the rest of the body is not read.
                return false;
            }
            beginBody();
        }
        if (overlapSeen_ < overlap_.size()) {
            // The answer of another host repeats the bytes held before it goes on.
            const std::size_t count = std::min(size, overlap_.size() - overlapSeen_);
            if (std::memcmp(data, overlap_.data() + overlapSeen_, count) != 0) {
                overlapMismatch_ = true;
                return false;
            }
            overlapSeen_ += count;
            data += count;
            size -= count;
        }
        budget_->check(output_->size() + static_cast<std::int64_t>(size));
        if (check_) {
            check_->update(data, size);
        }
        output_->write(data, size);
        return true;
    } catch (...) {
        ownFailure_ = std::current_exception();
        return false;
    }
}

void FileFetch::beginBody() {
    bodyBegun_ = true;
    // What `refusal` let through: the whole resource, or the range asked for.
    const std::int64_t start = attempt_->bodyStart();
    if (start == 0) {
        overlap_.clear();
    }
    // The bytes that the answer repeats are held already.
    const std::int64_t keep = start + static_cast<std::int64_t>(overlap_.size());
    if (length_ < 0) {
        length_ = attempt_->resourceLength();
    }
    if (!output_) {
        // Every piece goes to the system as it arrives: a transfer cut by an exit or a kill
        // keeps all it got for the next attempt.
        output_ = std::make_unique<ReplacingFile>(
            local_, ReplacingFile::Options{.keep = keep, .direct = true});
        budget_ = std::make_unique<DiskBudget>(local_, -1, DiskBudget::defaultReserve, run_);
        budget_->held(keep);
        if (keep > 0) {
            checkHeldBytes(keep);
        }
    } else if (start == 0) {
        // The whole resource came: it changed meanwhile, or ranges are not served.
        output_->restart();
        if (check_) {
            check_->restart();
        }
    }
    validator_ = attempt_->validator();
    if (partials_ != nullptr) {
        partials_->started(partial_, {address_, validator_, length_});
    }
}

void FileFetch::checkHeldBytes(std::int64_t count) {
    if (!check_) {
        return;
    }
    const FileHandle held = openFile(partial_, "rb");
    std::vector<char> block(std::size_t{1} << 16);
    while (count > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(count, std::ssize(block)));
        const std::size_t got = held ? std::fread(block.data(), 1, want, held.get()) : 0;
        if (got == 0) {
            throw HttpError(partial_ + ": the bytes of the earlier transfer cannot be read again",
                            false);
        }
        check_->update(block.data(), got);
        count -= static_cast<std::int64_t>(got);
    }
}

void FileFetch::keepOrDrop() {
    attempt_.reset();
    if (partials_ != nullptr && !validator_.empty() && output_ && output_->size() > 0) {
        // A later run asks for the rest.
        output_->keep();
        output_.reset();
        return;
    }
    if (output_) {
        output_.reset();
        if (partials_ != nullptr) {
            partials_->ended(partial_);
        }
    }
}

void FileFetch::complete(int filter, DownloadProgress& progress) {
    const HttpSession::Limits& limits = HttpSession::current().limits();
    BlockProgress shown(filter, progress);
    bool started = false;
    int attempt = 0;
    for (;;) {
        std::optional<HttpError> error;
        try {
            attempt_->waitForHeaders(waiting_);
            if (restartOnRefusal() || restartOnMismatch()) {
                continue;
            }
            if (!started) {
                progress.started();
                started = true;
            }
            while (!attempt_->done()) {
                attempt_->step();
                if (output_) {
                    shown.reached(output_->size(), attempt_->resourceLength(), false);
                }
                if (waiting_) {
                    waiting_();
                }
            }
            if (restartOnRefusal() || restartOnMismatch()) {
                continue;
            }
            // The body may have come with the headers, all of it or up to a failure.
            if (output_) {
                shown.reached(output_->size(), attempt_->resourceLength(), false);
            }
            if (ownFailure_) {
                std::rethrow_exception(std::exchange(ownFailure_, nullptr));
            }
            if (attempt_->failed()) {
                throw attempt_->failure();
            }
            if (!bodyBegun_) {
                beginBody();  // an empty body
            }
            const std::int64_t length = attempt_->resourceLength();
            // A connection that closes early without chunking looks like a clean end.
            if (length >= 0 && output_->size() != length) {
                throw HttpError(address_ + ": the transfer ended after " +
                                    std::to_string(output_->size()) + " of " +
                                    std::to_string(length) + " bytes",
                                true);
            }
            shown.reached(output_->size(), length, true);
            attempt_.reset();
            if (check_) {
                check_->finish();
            }
            const std::int64_t total = output_->size();
            if (completion_ == Completion::stage) {
                output_->stage();
            } else {
                output_->commit();
                if (partials_ != nullptr) {
                    partials_->ended(partial_);
                }
            }
            output_.reset();
            progress.finished(total);
            return;
        } catch (const UnverifiedContent&) {
            // Nothing of bytes that are not the ones vouched for is kept for a later run.
            validator_.clear();
            keepOrDrop();
            throw;
        } catch (const HttpError& failure) {
            error = failure;
        } catch (...) {
            keepOrDrop();
            throw;
        }
        try {
            if (restartOnRefusal() || restartOnMismatch()) {
                continue;
            }
        } catch (const HttpError& failure) {
            error = failure;
        }
        if (!error->transient() || attempt >= limits.retries) {
            if (!mirrors_.empty() && hostFailure(*error)) {
                nextHost(*error);
                attempt = 0;
                continue;
            }
            keepOrDrop();
            throw HttpError(*error);
        }
        std::this_thread::sleep_for(limits.retryPause * (1 << attempt));
        ++attempt;
        start(output_ ? output_->size() : resumeAt(held_));
    }
}
