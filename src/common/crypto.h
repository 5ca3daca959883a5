// Digests and encodings from OpenSSL: SHA-256, HMAC-SHA256, base64 and hex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zanovi {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);
// 64 lower-case hex digits of the SHA-256 digest of the text's bytes.
std::string Sha256Hex(std::string_view bytes);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

// Lower-case hex of raw bytes.
std::string HexLower(std::string_view bytes);

// Standard base64 with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// False when the text is not base64 (blanks and line breaks are skipped).
bool Base64Decode(std::string_view text, std::string& bytes);

// Compares in time that depends only on the lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace zanovi
