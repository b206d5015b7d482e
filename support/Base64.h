#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/// Decodes standard base64 with its padding, as minisign writes keys and signatures, into
/// exactly `size` bytes; none for any other text or length.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t size);
