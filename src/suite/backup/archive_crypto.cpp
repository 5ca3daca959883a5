#include "suite/backup/archive_crypto.h"

#include <cstdint>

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
  const std::string trimmed = Trim(text);
  std::string decoded;
  decoded.reserve(trimmed.size() / 4 * 3 + 3);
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
      decoded.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
      bits &= (1u << bit_count) - 1;
    }
  }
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

std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data) {
  std::string out(data);
  std::string block_input;
  block_input.reserve(key.size() + nonce.size() + 8);
  Sha256Digest block{};
  for (size_t i = 0; i < out.size(); ++i) {
    if (i % block.size() == 0) {
      const uint64_t number = i / block.size();
      block_input.assign(key).append(nonce);
      for (int shift = 56; shift >= 0; shift -= 8)
        block_input.push_back(static_cast<char>((number >> shift) & 0xFF));
      block = Sha256(block_input);
    }
    out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) ^ block[i % block.size()]);
  }
  return out;
}

std::string ComputeContainerMac(std::string_view mac_key, std::string_view salt,
                                std::string_view nonce, std::string_view ciphertext) {
  std::string message;
  message.reserve(8 + salt.size() + nonce.size() + ciphertext.size());
  message.append(kBackupContainerMagic).append(salt).append(nonce).append(ciphertext);
  return HexLower(DigestBytes(HmacSha256(mac_key, message)));
}

bool HexDigestEquals(std::string_view a, std::string_view b) {
  const std::string left = LowerAscii(Trim(a));
  const std::string right = LowerAscii(Trim(b));
  if (left.size() != 64 || right.size() != 64) return false;
  // OR of the XOR of every position, which the compiler cannot cut short.
  return ConstantTimeEquals(left, right);
}

}  // namespace zanovi
