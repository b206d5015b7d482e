/*
 * Keeps one text under a mutex, together with an index of line starts. Every edit goes through
 * replaceFrom, which cuts the text at or after the last line's start, appends, indexes the new
 * line feeds and records the earliest changed line for the view. setText also counts a reset,
 * which sends tailFrom's readers back to offset 0.
 */
#include "engine/TextArea.h"

#include <algorithm>

void TextArea::append(std::string_view text) {
    const std::scoped_lock lock(mutex_);
    replaceFrom(text_.size(), text);
}

void TextArea::replaceLastLine(std::string_view text) {
    const std::scoped_lock lock(mutex_);
    replaceFrom(lastLineStart_, text);
}

void TextArea::setText(std::string_view text) {
    const std::scoped_lock lock(mutex_);
    ++resets_;
    text_.clear();
    lastLineStart_ = 0;
    lineFeeds_ = 0;
    lineStarts_.assign(1, 0);
    replaceFrom(0, text);
}

std::string TextArea::text() const {
    const std::scoped_lock lock(mutex_);
    return text_;
}

std::size_t TextArea::size() const {
    const std::scoped_lock lock(mutex_);
    return text_.size();
}

std::size_t TextArea::lineCount() const {
    const std::scoped_lock lock(mutex_);
    return lineStarts_.size();
}

std::vector<std::string> TextArea::lines(std::size_t first, std::size_t count) const {
    const std::scoped_lock lock(mutex_);
    std::vector<std::string> found;
    for (std::size_t line = first; line < lineStarts_.size() && line - first < count; ++line) {
        const std::size_t start = lineStarts_[line];
        const std::size_t end =
            line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : text_.size();
        found.push_back(text_.substr(start, end - start));
    }
    return found;
}

TextArea::Tail TextArea::tailFrom(std::size_t offset, std::uint64_t resets) const {
    const std::scoped_lock lock(mutex_);
    if (resets != resets_) {
        offset = 0;
    }
    // The clamp keeps the returned offset at or before lastLineStart_, so lastLineStart - offset
    // is never negative for the caller.
    offset = std::min(offset, lastLineStart_);
    return {offset, text_.substr(offset), lastLineStart_, resets_};
}

void TextArea::changeAll() {
    const std::scoped_lock lock(mutex_);
    dirtyOffset_ = 0;
    dirtyLine_ = 0;
}

std::optional<TextArea::Change> TextArea::takeChange() {
    const std::scoped_lock lock(mutex_);
    if (!dirtyOffset_) {
        return std::nullopt;
    }
    Change change{dirtyLine_, text_.substr(*dirtyOffset_)};
    dirtyOffset_.reset();
    return change;
}

// Called with the lock held. `offset` is never before the start of the last line.
void TextArea::replaceFrom(std::size_t offset, std::string_view text) {
    // The line that held `offset` is the first one a view must redraw.
    if (!dirtyOffset_ || lastLineStart_ < *dirtyOffset_) {
        dirtyOffset_ = lastLineStart_;
        dirtyLine_ = lineFeeds_;
    }
    text_.resize(offset);
    text_.append(text);
    // The cut is never before the last line's start, so no recorded line start is lost. For
    // example, "a\nbc" after replaceLastLine("d\ne") becomes "a\nd\ne" and gains a line start at
    // 4.
    for (std::size_t feed = text_.find('\n', offset); feed != std::string::npos;
         feed = text_.find('\n', feed + 1)) {
        lineStarts_.push_back(feed + 1);
    }
    lineFeeds_ = lineStarts_.size() - 1;
    const std::size_t lastFeed = text_.rfind('\n');
    lastLineStart_ = lastFeed == std::string::npos ? 0 : lastFeed + 1;
}
