#pragma once

#include <string>
#include <string_view>

// The program's text is UTF-8; the files it shares with the Windows build (the text files, the
// error log) are in Windows-1252, so that both builds read and write the same bytes. The Windows
// build uses the system's ANSI code page, which is Windows-1252 on Western systems.

/// Encodes UTF-8 text in Windows-1252. A character the code page cannot represent, and every
/// byte that is not part of valid UTF-8, becomes "?".
std::string toCodePage(std::string_view utf8);

/// Decodes Windows-1252 bytes into UTF-8. The five bytes the code page leaves unassigned stand
/// for the control characters of the same number, so every byte sequence reads back unchanged.
std::string fromCodePage(std::string_view bytes);
