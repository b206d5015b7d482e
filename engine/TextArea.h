#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The text of a multi-line text area (the status console, the install-notes area), shared
/// between the thread that writes it and the one view that shows it.
///
/// Every change touches only the last line and what follows it, so a view catches up by
/// replacing its lines from the first one changed since it last looked. Many changes between
/// two looks cost one update of the view.
class TextArea {
  public:
    /// What changed since the last `takeChange`: the lines from `firstLine` (counted from 0) to
    /// the end are now `tail`.
    struct Change {
        std::size_t firstLine = 0;
        std::string tail;
    };

    TextArea() = default;
    TextArea(const TextArea&) = delete;
    TextArea& operator=(const TextArea&) = delete;

    void append(std::string_view text);
    /// Replaces the last line (the text after the last line feed, or all of it when there is
    /// none) by `text`.
    void replaceLastLine(std::string_view text);
    void setText(std::string_view text);
    std::string text() const;
    /// The length of the text in bytes.
    std::size_t size() const;
    /// The number of lines: one more than the line feeds.
    std::size_t lineCount() const;
    /// Up to `count` lines from line `first` (counted from 0) on, without their line feeds.
    std::vector<std::string> lines(std::size_t first, std::size_t count) const;

    /// The text from `offset` on (all of it when the area was reset since `resets`), with where
    /// its last line starts: the text before that never changes again until the next reset.
    struct Tail {
        std::size_t offset = 0;
        std::string text;
        std::size_t lastLineStart = 0;
        std::uint64_t resets = 0;
    };
    Tail tailFrom(std::size_t offset, std::uint64_t resets) const;

    /// Makes the next `takeChange` hand over the whole text, for a view that starts from it.
    void changeAll();
    /// Takes what changed since the last call, or nothing when nothing did.
    std::optional<Change> takeChange();

  private:
    void replaceFrom(std::size_t offset, std::string_view text);

    mutable std::mutex mutex_;
    std::string text_;
    std::size_t lastLineStart_ = 0;
    std::size_t lineFeeds_ = 0;
    // Where each line starts; the first at 0.
    std::vector<std::size_t> lineStarts_{0};
    // How often the whole text was replaced: what a reader kept of it is then stale.
    std::uint64_t resets_ = 0;
    // Where the view's copy starts to differ: an offset at the start of a line, and that line.
    std::optional<std::size_t> dirtyOffset_;
    std::size_t dirtyLine_ = 0;
};
