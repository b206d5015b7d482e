/*
 * Turns the run's events into single-line JSON objects. objectOf picks one builder per event
 * alternative with std::visit, the Object helper appends the fields in call order, and jsonString
 * escapes every text value. notify writes each non-empty object through write, which ends the line
 * and flushes. jsonString checks the text with sequenceLength, so bytes that are not valid UTF-8
 * become U+FFFD escapes.
 */
#include "cli/JsonEvents.h"

#include <array>
#include <cstdint>

#include "support/Overloaded.h"

using namespace RunEvents;

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when no valid one does.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (first < 0x80) {
        return 1;
    }
    // The lead byte's high bits give the length, and lowest is the smallest code point that needs
    // that length. A continuation byte (10xxxxxx), or 0xF8 and above, as a lead byte returns 0.
    if ((first & 0xE0U) == 0xC0U) {
        length = 2;
        lowest = 0x80;
    } else if ((first & 0xF0U) == 0xE0U) {
        length = 3;
        lowest = 0x800;
    } else if ((first & 0xF8U) == 0xF0U) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (at + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t code = first & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (byte(at + i) & 0x3FU);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Rejects overlong forms, values beyond U+10FFFF and UTF-16 surrogates. C0 80 decodes to 0,
    // below 0x80, and ED A0 80 to 0xD800, a surrogate, so both give 0.
    return code < lowest || code > 0x10FFFF || surrogate ? 0 : length;
}

// Gives the "kind" value of the transfer events. A value outside the enum falls through to an
// empty string.
const char* kindName(Transfer kind) {
    switch (kind) {
        case Transfer::serverFile:
            return "server_file";
        case Transfer::sectionFile:
            return "section_file";
        case Transfer::extraction:
            return "extraction";
        case Transfer::passing:
            return "passing";
    }
    return "";
}

/// Builds one object: {"event":KIND, fields...}.
class Object {
  public:
    // The event name is inserted unescaped; every caller passes a literal.
    explicit Object(const char* event) : text_("{\"event\":\"" + std::string(event) + "\"") {}

    Object& field(const char* name, std::string_view value) { return raw(name, jsonString(value)); }
    // Without this overload, a string literal or kindName's result would pick the bool overload.
    // Pointer-to-bool is a standard conversion, while the string_view conversion is user-defined.
    Object& field(const char* name, const char* value) {
        return field(name, std::string_view(value));
    }
    // int64_t and int each have an exact overload, so counts and byte sizes are written as bare
    // numbers.
    Object& field(const char* name, std::int64_t value) { return raw(name, std::to_string(value)); }
    Object& field(const char* name, int value) { return raw(name, std::to_string(value)); }
    Object& field(const char* name, bool value) { return raw(name, value ? "true" : "false"); }
    std::string done() { return text_ + "}"; }

  private:
    // Field names are not escaped, and fields appear in the order the calls are chained.
    Object& raw(const char* name, const std::string& value) {
        text_ += ",\"" + std::string(name) + "\":" + value;
        return *this;
    }

    std::string text_;
};

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        const char c = text[at];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
            out += escaped.data();
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out + "\"";
}

JsonEvents::JsonEvents(std::FILE* out) : out_(out) {}

// An empty object marks an event that is left out, and nothing is written for it.
void JsonEvents::notify(const RunEvent& event) {
    const std::string object = objectOf(event);
    if (!object.empty()) {
        write(object);
    }
}

// The newline and the flush make each object its own line and hand it to the reader at once.
// HeadlessUpdater's exit event is written through here too.
void JsonEvents::write(const std::string& object) {
    std::fputs(object.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

// std::visit needs every alternative to return the same type. Each lambda therefore returns
// std::string: Object::done's result, or, for SectionRead, an empty std::string rather than a
// literal.
std::string JsonEvents::objectOf(const RunEvent& event) {
    return std::visit(
        Overloaded{
            [](const SectionStarted& e) {
                return Object("section_started")
                    .field("name", e.name)
                    .field("number", e.number)
                    .field("count", e.count)
                    .done();
            },
            [](const SectionDone& e) {
                return Object("section_done")
                    .field("name", e.name)
                    .field("applied", e.applied)
                    .field("failed", e.failed)
                    .done();
            },
            [](const SectionFailed& e) {
                return Object("section_failed")
                    .field("name", e.name)
                    .field("cause", e.cause)
                    .done();
            },
            [](const FileChecking& e) {
                return Object("file_checking").field("name", e.name).done();
            },
            [](const FileChecked& e) {
                return Object("file_checked")
                    .field("name", e.name)
                    .field("local_size", e.localSize)
                    .field("new_size", e.newSize)
                    .field("up_to_date", e.upToDate)
                    .done();
            },
            [](const TransferStarted& e) {
                return Object("transfer_started")
                    .field("kind", kindName(e.kind))
                    .field("file", e.file)
                    .field("total", e.total)
                    .done();
            },
            [](const TransferProgress& e) {
                return Object("transfer_progress")
                    .field("kind", kindName(e.kind))
                    .field("file", e.file)
                    .field("done", e.done)
                    .field("total", e.total)
                    .field("percent", e.percent)
                    .done();
            },
            [](const TransferDone& e) {
                return Object("transfer_done")
                    .field("kind", kindName(e.kind))
                    .field("file", e.file)
                    .field("done", e.done)
                    .done();
            },
            [](const ArchiveDone& e) {
                return Object("archive_done").field("file", e.file).done();
            },
            [](const NotesAdded& e) { return Object("notes_added").field("text", e.text).done(); },
            [](const NotesSaved& e) {
                return Object("notes_saved").field("path", e.path).field("text", e.text).done();
            },
            [](const RunFinished& e) {
                return Object("run_finished")
                    .field("failed", e.failed)
                    .field("bytes_written", e.bytesWritten)
                    .done();
            },
            [](const SectionRead&) { return std::string(); },
        },
        event);
}
