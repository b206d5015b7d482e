#include "support/Base64.h"

#include <sodium.h>

#include "support/Sodium.h"

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t size) {
    requireSodium();
    // Anything longer than the encoding of `size` bytes cannot be right; this also keeps the
    // work bounded whatever a server sends.
    if (text.size() != sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != size || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return bytes;
}
