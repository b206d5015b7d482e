#include "support/FileFetch.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "support/DiskBudget.h"
#include "support/FileHandle.h"
#include "support/HttpSession.h"
#include "support/PartialFiles.h"
#include "support/ReplacingFile.h"

namespace {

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
                     Wanted wanted)
    : address_(std::move(address)),
      local_(std::move(localFileName)),
      partial_(ReplacingFile::partialPath(local_)),
      partials_(partials),
      wanted_(std::move(wanted)) {
    Transfer::checkUrl(address_);
    if (partials_ != nullptr) {
        if (const auto source = partials_->resumable(partial_, address_)) {
            held_ = sizeOnDisk(partial_);
            validator_ = source->validator;
        }
    }
    start(held_);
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

void FileFetch::start(std::int64_t from) {
    HttpRequest request;
    request.url = address_;
    if (from > 0 && !validator_.empty()) {
        request.from = from;
        request.ifRange = validator_;
    }
    attempt_.reset();
    bodyBegun_ = false;
    attempt_ = std::make_unique<Attempt>(request, *this);
}

std::int64_t FileFetch::length() {
    if (!failure_) {
        try {
            attempt_->waitForHeaders();
        } catch (const HttpError& error) {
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
            if (!output_ && !wanted_(attempt_->resourceLength())) {
                // Up to date: the rest of the body is not read.
                return false;
            }
            beginBody();
        }
        budget_->check(output_->size() + static_cast<std::int64_t>(size));
        output_->write(data, size);
        return true;
    } catch (...) {
        ownFailure_ = std::current_exception();
        return false;
    }
}

void FileFetch::beginBody() {
    bodyBegun_ = true;
    const std::int64_t start = attempt_->bodyStart();
    const std::int64_t have = output_ ? output_->size() : held_;
    if (start != 0 && start != have) {
        // A range that was not asked for: the next attempt asks for all of it.
        validator_.clear();
        throw HttpError(address_ + ": the server sent a range from byte " + std::to_string(start) +
                            " instead of " + std::to_string(have),
                        true);
    }
    if (!output_) {
        output_ = std::make_unique<ReplacingFile>(local_, start);
        budget_ = std::make_unique<DiskBudget>(local_, -1);
    } else if (start == 0) {
        // The whole resource came: it changed meanwhile, or ranges are not served.
        output_->restart();
    }
    validator_ = attempt_->validator();
    if (partials_ != nullptr) {
        partials_->started(partial_, {address_, validator_});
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
    for (int attempt = 0;; ++attempt) {
        std::optional<HttpError> error;
        try {
            attempt_->waitForHeaders();
            if (!started) {
                progress.started();
                started = true;
            }
            while (!attempt_->done()) {
                attempt_->step();
                if (output_) {
                    shown.reached(output_->size(), attempt_->resourceLength(), false);
                }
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
            output_->commit();
            const std::int64_t total = output_->size();
            output_.reset();
            if (partials_ != nullptr) {
                partials_->ended(partial_);
            }
            progress.finished(total);
            return;
        } catch (const HttpError& failure) {
            error = failure;
        } catch (...) {
            keepOrDrop();
            throw;
        }
        if (!error->transient() || attempt >= limits.retries) {
            keepOrDrop();
            throw *error;
        }
        std::this_thread::sleep_for(limits.retryPause * (1 << attempt));
        start(output_ ? output_->size() : held_);
    }
}
