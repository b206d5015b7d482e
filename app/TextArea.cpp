/*
 * Holds text behind one mutex, with a last line that can be rewritten in place. Every edit goes
 * through replaceFrom, which tracks where the last line starts, the line-feed count, and the
 * earliest line a view must redraw. takeChange hands that line over and clears it. The listener
 * fires only when clean text turns dirty. The resets_ count lets tailFrom callers notice setText.
 */
#include "app/TextArea.h"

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

TextArea::Tail TextArea::tailFrom(std::size_t offset, std::uint64_t resets) const {
    const std::scoped_lock lock(mutex_);
    if (resets != resets_) {
        offset = 0;
    }
    // Clamped so the last line, which may still be rewritten, is always sent again.
    offset = std::min(offset, lastLineStart_);
    return {offset, text_.substr(offset), lastLineStart_, resets_};
}

void TextArea::setListener(std::function<void()> listener) {
    const std::scoped_lock lock(mutex_);
    listener_ = std::move(listener);
    dirtyOffset_ = 0;
    dirtyLine_ = 0;
    if (listener_) {
        listener_();
    }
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
    const bool wasClean = !dirtyOffset_;
    if (wasClean || lastLineStart_ < *dirtyOffset_) {
        dirtyOffset_ = lastLineStart_;
        dirtyLine_ = lineFeeds_;
    }
    // Cutting here removes no line feed, because offset is never before the last line's start; so
    // lineFeeds_ only needs the appended text's feeds added.
    text_.resize(offset);
    text_.append(text);
    lineFeeds_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t lastFeed = text_.rfind('\n');
    lastLineStart_ = lastFeed == std::string::npos ? 0 : lastFeed + 1;
    if (wasClean && listener_) {
        listener_();
    }
}
