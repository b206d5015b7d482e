#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ContentCheck.h"
#include "support/Download.h"
#include "support/Transfer.h"

class DiskBudget;
class WriteAllowance;
class PartialFiles;
class ReplacingFile;

/// One file of the server installed as a local file, whole or not at all, with one request:
/// the response that tells the resource's length is also its body when the file is wanted.
///
/// The request goes out when the fetch is made and runs whenever the thread's transfers run,
/// so fetches made ahead of time go on while an earlier one is waited for. The body goes to a
/// temporary file beside the local file that replaces it only once complete. A transfer that
/// breaks is taken up again where it broke (a Range request that the resource must not have
/// changed for), as often as the HTTP session allows, and with `partials` also in a later run.
/// Only the one range asked for, of the same version of the resource, is added to the bytes
/// held; any other answer to a Range request starts the file over from its first byte, asked
/// for whole, so that a file is never made of two versions or of a multipart body.
/// With a content check, the bytes are checked as they arrive (those that an earlier run left
/// too) and the file is put in place only when they are the ones expected.
/// With mirrors, a transfer that fails on one host (no answer, a server error, a break that
/// taking up again does not mend) goes on from the next: by a range when that host's file has
/// the same length and its bytes before the range are those held, otherwise from byte 0.
class FileFetch {
  public:
    /// Whether the resource, of the given length (-1 when unknown), is to be installed.
    using Wanted = std::function<bool(std::int64_t length)>;
    /// What becomes of the complete file: it replaces the local file, or it stays under its
    /// temporary name (`ReplacingFile::partialPath`), still in the record of `partials`, for
    /// the caller to put in place with other changes. A complete temporary file that a later
    /// fetch of the same resource finds is taken as it is, after one byte asked again.
    enum class Completion { replace, stage };

    /// Sends the first request. Throws HttpError when `address` is not a URL. `mirrors`: the
    /// addresses of the same file on other hosts, in the order they are tried.
    FileFetch(std::string address, std::string localFileName, PartialFiles* partials, Wanted wanted,
              std::optional<ContentCheck> check = std::nullopt,
              Completion completion = Completion::replace, std::vector<std::string> mirrors = {});
    ~FileFetch();
    FileFetch(const FileFetch&) = delete;
    FileFetch& operator=(const FileFetch&) = delete;

    /// Tells `failed` the address of each host that this fetch leaves for the next mirror.
    void onHostFailure(std::function<void(const std::string& address)> failed) {
        hostFailed_ = std::move(failed);
    }
    /// Calls `waiting` each time the thread's transfers have run while `length` or `complete`
    /// waits for this one, so that the caller can start others as theirs end.
    void whileWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }
    /// Whether its request has ended, well or not: it holds no connection.
    bool ended() const;
    /// Counts what this fetch writes against what its run may write.
    void countWritesIn(WriteAllowance* run) { run_ = run; }

    /// Waits for the first response's headers; the length of the whole resource it reports,
    /// -1 when it reports none or the request failed (see `failure`).
    std::int64_t length();
    /// The first request's failure when it ended before a byte of its body, after `length`.
    const std::optional<HttpError>& failure() const { return failure_; }

    /// Installs the resource, showing the progress after every `filter` + 1 blocks of 1024
    /// bytes. Throws on a failure that taking up the transfer again does not mend, and
    /// UnverifiedContent for bytes that the check refuses; the local file is then as it was.
    void complete(int filter, DownloadProgress& progress);

  private:
    class Attempt;

    /// Sends a request for the resource from byte `from` on. With `overlap`, the bytes held
    /// just before `held`, the request goes to a host whose validators say nothing of those
    /// bytes: its answer must begin with them.
    void start(std::int64_t from, std::string overlap = {});
    /// Drops the bytes held and asks for the whole file again.
    void startOver();
    /// Whether a failure is the host's rather than the file's: no answer, a server error, a
    /// broken or stalled transfer.
    static bool hostFailure(const HttpError& failure);
    /// Goes on with the next mirror after `failure`: from the bytes held when they can be
    /// checked against it, else from byte 0.
    void nextHost(const HttpError& failure);
    /// When the current attempt's first bytes were not those held, says so and asks the same
    /// host for the whole file; true then.
    bool restartOnMismatch();
    /// Where a request takes up `held` bytes of an earlier attempt: after them, or, when they
    /// are the whole resource, at their last byte, so that the answer still says whether the
    /// resource is the same.
    std::int64_t resumeAt(std::int64_t held) const;
    /// What is wrong with the current attempt's response to the request it answers; empty when
    /// its body can be taken. Its headers must be in.
    std::string refusal() const;
    /// When the current attempt's response is refused, says so in the error log and sends a
    /// request for the whole resource instead, once; true then. Throws HttpError when the
    /// response to that request is refused too.
    bool restartOnRefusal();
    /// Takes body bytes of the current attempt; false to end it.
    bool take(const char* data, std::size_t size);
    /// The first body bytes of an attempt: where they go.
    void beginBody();
    /// Feeds the check the bytes of an earlier run's temporary file that the transfer goes on
    /// from.
    void checkHeldBytes(std::int64_t count);
    /// After a failure: keeps the temporary file for a later run when that can take it up,
    /// and removes it otherwise.
    void keepOrDrop();

    std::string address_;
    std::deque<std::string> mirrors_;
    std::function<void(const std::string&)> hostFailed_;
    std::function<void()> waiting_;
    std::string local_;
    std::string partial_;
    PartialFiles* partials_;
    Wanted wanted_;
    std::optional<ContentCheck> check_;
    Completion completion_;
    std::string validator_;
    // What the current attempt asked for: the body from this byte on, of this version.
    std::int64_t asked_ = 0;
    std::string askedValidator_;
    // The resource's length as the first response that was taken reported it; -1 for unknown.
    std::int64_t length_ = -1;
    // A response to a Range request was refused: the server's ranges are not asked for again.
    bool rangesRefused_ = false;
    std::unique_ptr<Attempt> attempt_;
    std::unique_ptr<ReplacingFile> output_;
    std::unique_ptr<DiskBudget> budget_;
    WriteAllowance* run_ = nullptr;
    std::optional<HttpError> failure_;
    // A failure of our own side (the disk) inside a transfer's callback, raised afterwards.
    std::exception_ptr ownFailure_;
    // The bytes of an earlier run's temporary file that the first request asks to go on from,
    // and the length of the resource they belong to (-1: unknown).
    std::int64_t held_ = 0;
    std::int64_t heldLength_ = -1;
    bool bodyBegun_ = false;
    // Bytes held that the current attempt's answer from another host must begin with, how many
    // of them it has matched, and whether one did not.
    std::string overlap_;
    std::size_t overlapSeen_ = 0;
    bool overlapMismatch_ = false;
};
