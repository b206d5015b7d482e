#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class QvFileIO;

/// Reads the lines of a "DESC" or "NOTE" block from the reader's position up to and including
/// `endLine`, or to the end of the file. Each line that still fits, with the "\n" it gets, under
/// `limit` bytes together with what `into` holds is appended to `into`; with no `into`, lines are
/// only counted. True when a line did not fit and was left out.
bool readTextBlock(QvFileIO& reader, std::string_view endLine, std::size_t limit,
                   std::string* into);
