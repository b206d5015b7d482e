#pragma once

#include <string>
#include <string_view>

// How the lines of a section file become the addresses that are fetched. A file line is a name,
// never a piece of a URL: every character of it is sent as itself. A URL line is a URL, sent as
// it stands, except for what can never stand in one. Lines are taken as the section reader gives
// them: in UTF-8, decoded from the file's Windows-1252 (support/CodePage.h).

/// `path` (UTF-8) as a URL path: every byte percent-encoded (RFC 3986, upper-case hexadecimal)
/// but the unreserved characters (letters, digits, "-", ".", "_", "~") and "/", which separates
/// the segments.
std::string percentEncodedPath(std::string_view path);

/// `text` with every "%" and two hexadecimal digits turned into the byte they name; a "%" that
/// is not followed by two hexadecimal digits stays as it is.
std::string percentDecoded(std::string_view text);

/// The request path of a file line: its characters' UTF-8 bytes, percent-encoded as
/// `percentEncodedPath` does it.
std::string fileRequestPath(std::string_view fileLine);

/// A URL line as an address: the bytes that can never stand in a URL percent-encoded after its
/// host (control characters, blanks, the UTF-8 bytes of non-ASCII characters, and
/// " < > \ ^ ` { | }). Escapes it holds already are kept.
std::string urlLineAddress(std::string_view urlLine);

/// The address of the file that `fileLine` names under the current `urlLine`.
std::string fileAddress(std::string_view urlLine, std::string_view fileLine);

/// `address` in the one spelling that all spellings of the same resource share: its path
/// percent-decoded and encoded again as `percentEncodedPath` does it; the scheme and host as
/// they stand.
std::string canonicalAddress(std::string_view address);
