#include "suite/backup/archive_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common/crypto.h"
#include "common/text.h"

namespace zanovi {

namespace {

constexpr std::string_view kEncryptionLabel = "HRT_KEY_B4|";
constexpr std::string_view kMacLabel = "HRT_TAG_B4|";
constexpr int kKeyRounds = 4096;

std::string_view DigestBytes(const Sha256Digest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string HexEncode(std::string_view bytes) { return HexLower(bytes); }

bool HexDecode(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty() || text.size() % 2 != 0) return false;
  std::string decoded;
  decoded.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    decoded.push_back(static_cast<char>((high << 4) | low));
  }
  bytes = std::move(decoded);
  return true;
}

std::string Base64EncodeBytes(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  return Base64Encode(bytes);
}

bool Base64DecodeText(std::string_view text, std::string& bytes) {
  bytes.clear();
  const std::string_view trimmed = TrimView(text);
  // Decoded straight into a buffer of the largest size the text can give,
  // cut to size at the end: a backup's image is decoded without copies.
  std::string decoded(trimmed.size() / 4 * 3 + 3, '\0');
  char* out = decoded.data();
  uint32_t bits = 0;
  int bit_count = 0;
  bool padded = false;
  for (char c : trimmed) {
    if (c == '=') {
      padded = true;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0) continue;
    if (padded) return false;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      *out++ = static_cast<char>((bits >> bit_count) & 0xFF);
      bits &= (1u << bit_count) - 1;
    }
  }
  decoded.resize(static_cast<size_t>(out - decoded.data()));
  bytes = std::move(decoded);
  return true;
}

BackupKeys DeriveBackupKeys(std::string_view password, std::string_view salt) {
  std::string input;
  input.reserve(kEncryptionLabel.size() + password.size() + salt.size());
  input.append(kEncryptionLabel).append(password).append(salt);
  Sha256Digest key = Sha256(input);

  std::string round;
  round.reserve(key.size() + password.size() + salt.size());
  for (int i = 0; i < kKeyRounds; ++i) {
    round.assign(DigestBytes(key));
    round.append(password).append(salt);
    key = Sha256(round);
  }

  BackupKeys keys;
  keys.encryption_key.assign(DigestBytes(key));
  std::string mac_input;
  mac_input.append(kMacLabel).append(keys.encryption_key).append(salt);
  keys.mac_key.assign(DigestBytes(Sha256(mac_input)));
  return keys;
}

void KeystreamXorInPlace(std::string_view key, std::string_view nonce, std::string& data) {
  // The block input is key + nonce + counter; only the counter's 8 bytes
  // change from block to block.
  std::string block_input;
  block_input.reserve(key.size() + nonce.size() + 8);
  block_input.append(key).append(nonce).append(8, '\0');
  unsigned char* counter =
      reinterpret_cast<unsigned char*>(block_input.data()) + key.size() + nonce.size();
  unsigned char block[SHA256_DIGEST_LENGTH];
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data.data());
  const size_t size = data.size();
  for (uint64_t number = 0, offset = 0; offset < size; ++number, offset += sizeof block) {
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<unsigned char>(number >> (56 - 8 * i));
    SHA256(reinterpret_cast<const unsigned char*>(block_input.data()), block_input.size(), block);
    const size_t count = std::min(sizeof block, size - offset);
    for (size_t i = 0; i < count; ++i) bytes[offset + i] ^= block[i];
  }
}

std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data) {
  std::string out(data);
  KeystreamXorInPlace(key, nonce, out);
  return out;
}

std::string ComputeContainerMac(std::string_view mac_key, std::string_view salt,
                                std::string_view nonce, std::string_view ciphertext) {
  // Fed piece by piece, so a large ciphertext is never copied.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end()};
  auto feed = [&](std::string_view part) {
    return EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(part.data()),
                          part.size()) == 1;
  };
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  const bool ok = context != nullptr &&
                  EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(mac_key.data()),
                               mac_key.size(), params) == 1 &&
                  feed(kBackupContainerMagic) && feed(salt) && feed(nonce) && feed(ciphertext) &&
                  EVP_MAC_final(context, digest, &length, sizeof digest) == 1;
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
  if (!ok) throw std::runtime_error("HMAC-SHA256 failed.");
  return HexLower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool HexDigestEquals(std::string_view a, std::string_view b) {
  const std::string left = LowerAscii(Trim(a));
  const std::string right = LowerAscii(Trim(b));
  if (left.size() != 64 || right.size() != 64) return false;
  // OR of the XOR of every position, which the compiler cannot cut short.
  return ConstantTimeEquals(left, right);
}

}  // namespace zanovi
