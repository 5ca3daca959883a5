/*
 * Wraps OpenSSL for SHA-256, HMAC-SHA256, base64 and a constant-time compare, plus a hand-written
 * hex encoder. Sha256Hex chains Sha256 into HexLower. The base64 pair sizes their buffers from the
 * 4-characters-per-3-bytes ratio and then trims to the count OpenSSL reports.
 */
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace zanovi {

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  // The digest is written straight into the 32-byte array.
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string HexLower(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The high nibble comes first, so byte 0xA7 becomes "a7".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  const Sha256Digest digest = Sha256(bytes);
  return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // A null return from HMAC means failure and becomes an exception instead of an all-zero digest.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
           &length) == nullptr)
    throw std::runtime_error("HMAC-SHA256 failed.");
  return digest;
}

std::string Base64Encode(std::string_view bytes) {
  // Holds 4 characters per started group of 3 bytes, so 5 bytes need 4*((5+2)/3) = 8 characters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  // The string is cut to the count EVP_EncodeBlock returns.
  out.resize(static_cast<size_t>(written));
  return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  bytes.clear();
  // Text that is empty or only blanks decodes to zero bytes and succeeds.
  if (compact.empty()) return true;
  // Padded base64 always comes in whole groups of 4, so other lengths are rejected before OpenSSL
  // sees them.
  if (compact.size() % 4 != 0) return false;
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    // '=' is allowed only in the last two places, and in the second-to-last only when the last is
    // also '='. "QQ==" passes and "QQ=A" fails.
    const bool padding =
        c == '=' && i >= compact.size() - 2 && (i == compact.size() - 1 || compact.back() == '=');
    if (!alphabet && !padding) return false;
  }
  // Each 4 characters decode to at most 3 bytes.
  bytes.resize(compact.size() / 4 * 3);
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(compact.data()),
                                      static_cast<int>(compact.size()));
  if (written < 0) return false;
  size_t size = static_cast<size_t>(written);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (compact.back() == '=') --size;
  // "QQ==" decodes to 3 bytes, and removing the two padding bytes leaves 1.
  if (compact[compact.size() - 2] == '=') --size;
  bytes.resize(size);
  return true;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Different lengths return at once, so only the lengths affect the timing.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zanovi
