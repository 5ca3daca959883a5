/*
 * Implements the backup encryption primitives on top of OpenSSL: hex and base64 codecs, an
 * iterated SHA-256 key derivation, a SHA-256 counter-mode keystream and an HMAC-SHA256 tag over
 * the container fields. DeriveBackupKeys produces the encryption key that KeystreamXor and
 * KeystreamXorInPlace consume and the MAC key that ComputeContainerMac consumes. HexDigestEquals
 * compares such tags. Base64DecodeText tries a strict fast path through EVP_DecodeBlock first and
 * falls back to a character-by-character reader. No function keeps state between calls, and
 * KeystreamXorInPlace joins every thread it starts before it returns.
 */
#include "suite/backup/archive_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"

namespace zanovi {

namespace {

// Prefixes that keep the encryption-key input and the MAC-key input apart. Changing either one, or
// kKeyRounds, changes every derived key, so existing backups would no longer decrypt or verify.
constexpr std::string_view kEncryptionLabel = "HRT_KEY_B4|";
constexpr std::string_view kMacLabel = "HRT_TAG_B4|";
constexpr int kKeyRounds = 4096;

// A view over the 32 digest bytes with no copy, so they can be appended to strings as raw bytes.
std::string_view DigestBytes(const Sha256Digest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// -1 marks a non-hex character, and HexDecode rejects the whole text on it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Standard alphabet only. -1 makes the strict path reject the text and the lenient reader skip the
// character.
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
  // Decoding into a local buffer means a bad pair found midway still leaves bytes empty. For
  // example, "0aFf" gives 0x0A 0xFF, while "0g" gives false.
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

namespace {

// The common case at full speed: whole groups of four alphabet characters
// with at most two "=" at the very end. False (nothing decoded) for anything
// else, which the lenient reader then takes.
bool DecodeCleanBase64(std::string_view text, std::string& bytes) {
  // EVP_DecodeBlock works on whole 4-character groups, so any other length goes to the lenient
  // reader.
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // Whitespace, line breaks or a "=" before the end all fail here and leave the text to the
  // lenient reader.
  for (size_t i = 0; i < text.size() - padding; ++i)
    if (Base64Value(text[i]) < 0) return false;
  std::string decoded(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock writes 3 bytes per group, padding positions included, as zero bytes. That is
  // why the padding count is subtracted afterwards. For example, "QQ==" returns 3, and 3 - 2
  // leaves 1 byte.
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return false;
  decoded.resize(static_cast<size_t>(written) - padding);
  bytes = std::move(decoded);
  return true;
}

}  // namespace

bool Base64DecodeText(std::string_view text, std::string& bytes) {
  bytes.clear();
  const std::string_view trimmed = TrimView(text);
  if (DecodeCleanBase64(trimmed, bytes)) return true;
  // Decoded straight into a buffer of the largest size the text can give,
  // cut to size at the end: a backup's image is decoded without copies.
  std::string decoded(trimmed.size() / 4 * 3 + 3, '\0');
  char* out = decoded.data();
  uint32_t bits = 0;
  int bit_count = 0;
  bool padded = false;
  // The bits are kept in an accumulator, and a byte is emitted whenever 8 or more are held. Fewer
  // than 8 bits left at the end are dropped.
  for (char c : trimmed) {
    if (c == '=') {
      padded = true;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0) continue;
    // A '=' only sets a flag, so the reader fails only if an alphabet character appears after
    // padding. Trailing "=" runs of any length are accepted.
    if (padded) return false;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      *out++ = static_cast<char>((bits >> bit_count) & 0xFF);
      // Only the unconsumed low bits are kept, so the accumulator never holds more than 13 bits.
      // For "QQ": 16, then (16<<6)|16 = 1040 with 12 bits gives byte 1040>>4 = 65, and bits
      // becomes 0.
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
  // Each round hashes the previous digest again with the password and salt. One call therefore
  // costs 4097 SHA-256 computations for the encryption key, plus one for the MAC key.
  for (int i = 0; i < kKeyRounds; ++i) {
    round.assign(DigestBytes(key));
    round.append(password).append(salt);
    key = Sha256(round);
  }

  BackupKeys keys;
  keys.encryption_key.assign(DigestBytes(key));
  std::string mac_input;
  // The MAC key is hashed from the finished encryption key and the salt, so both keys change
  // together with the password or salt but are never equal.
  mac_input.append(kMacLabel).append(keys.encryption_key).append(salt);
  keys.mac_key.assign(DigestBytes(Sha256(mac_input)));
  return keys;
}

namespace {

// XORs blocks [first, last) of the data with the keystream. Each block costs
// one SHA-256 of key + nonce + counter; the low-level interface is used on
// purpose: the one-shot and EVP forms look the algorithm up on every call,
// which costs more than hashing these 56 bytes.
void XorBlocks(std::string_view key, std::string_view nonce, unsigned char* bytes, size_t size,
               uint64_t first, uint64_t last) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Key and nonce are hashed once into a prefix context. Copying that context for each block
  // avoids rehashing them per counter.
  SHA256_CTX prefix;
  SHA256_Init(&prefix);
  SHA256_Update(&prefix, key.data(), key.size());
  SHA256_Update(&prefix, nonce.data(), nonce.size());
  unsigned char counter[8];
  unsigned char block[SHA256_DIGEST_LENGTH];
  for (uint64_t number = first; number < last; ++number) {
    // The counter is written big-endian. Block 1 gives 00 00 00 00 00 00 00 01.
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<unsigned char>(number >> (56 - 8 * i));
    SHA256_CTX context = prefix;
    SHA256_Update(&context, counter, sizeof counter);
    SHA256_Final(block, &context);
    // Every block except the last covers 32 bytes. For 70 bytes there are 3 blocks, and block 2
    // starts at offset 64 and XORs only 6 bytes.
    const size_t offset = static_cast<size_t>(number) * sizeof block;
    const size_t count = std::min(sizeof block, size - offset);
    for (size_t i = 0; i < count; ++i) bytes[offset + i] ^= block[i];
  }
#pragma GCC diagnostic pop
}

}  // namespace

void KeystreamXorInPlace(std::string_view key, std::string_view nonce, std::string& data) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data.data());
  const size_t size = data.size();
  // Ceiling division, so empty data gives 0 blocks and nothing is touched.
  const uint64_t blocks = (size + SHA256_DIGEST_LENGTH - 1) / SHA256_DIGEST_LENGTH;
  // Blocks are independent (counter mode): a large archive is shared out
  // over the cores.
  constexpr uint64_t kBlocksPerThreadMin = 1 << 17;  // 4 MiB
  // hardware_concurrency may report 0, so at least one core is assumed.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // One part per 131072 blocks, capped at the core count. For 64 MiB there are 2097152 blocks,
  // which would allow 16 parts, so 8 cores give 8 parts with step 262144.
  const uint64_t parts =
      std::min<uint64_t>(cores, std::max<uint64_t>(1, blocks / kBlocksPerThreadMin));
  if (parts <= 1) {
    XorBlocks(key, nonce, bytes, size, 0, blocks);
    return;
  }
  std::vector<std::thread> workers;
  // Each part is a disjoint block range, so the threads write to separate bytes of the shared
  // buffer.
  const uint64_t step = (blocks + parts - 1) / parts;
  for (uint64_t first = step; first < blocks; first += step) {
    const uint64_t last = std::min(blocks, first + step);
    try {
      // Only the views and the raw pointer are passed. The data stays valid because every worker
      // is joined before this function returns.
      workers.emplace_back(XorBlocks, key, nonce, bytes, size, first, last);
    } catch (const std::system_error&) {
      XorBlocks(key, nonce, bytes, size, first, last);  // no thread to spare: do it here
    }
  }
  // The calling thread handles the first range itself while the workers run.
  XorBlocks(key, nonce, bytes, size, 0, std::min(blocks, step));
  for (std::thread& worker : workers) worker.join();
}

std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data) {
  // Copies the input so the caller's data stays untouched, then XORs the copy in place.
  std::string out(data);
  KeystreamXorInPlace(key, nonce, out);
  return out;
}

std::string ComputeContainerMac(std::string_view mac_key, std::string_view salt,
                                std::string_view nonce, std::string_view ciphertext) {
  // Fed piece by piece, so a large ciphertext is never copied.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // The context is created only when the HMAC algorithm could be fetched from the default library
  // context. Otherwise ok is false.
  EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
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
  // The && chain stops at the first failing call. Verification must feed magic, salt, nonce and
  // ciphertext in this same order. The magic array converts to a string_view of its 8 characters,
  // without the terminator.
  const bool ok = context != nullptr &&
                  EVP_MAC_init(context, reinterpret_cast<const unsigned char*>(mac_key.data()),
                               mac_key.size(), params) == 1 &&
                  feed(kBackupContainerMagic) && feed(salt) && feed(nonce) && feed(ciphertext) &&
                  EVP_MAC_final(context, digest, &length, sizeof digest) == 1;
  // Both free calls run on success and failure alike, and OpenSSL's free functions accept null.
  EVP_MAC_CTX_free(context);
  EVP_MAC_free(mac);
  if (!ok) throw std::runtime_error("HMAC-SHA256 failed.");
  // HMAC-SHA256 gives 32 bytes, which become 64 hex digits.
  return HexLower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool HexDigestEquals(std::string_view a, std::string_view b) {
  // Trimming and lower-casing let surrounding spaces and upper-case digits compare equal.
  const std::string left = LowerAscii(Trim(a));
  const std::string right = LowerAscii(Trim(b));
  // A wrong length returns early. Only the content comparison goes over every position.
  if (left.size() != 64 || right.size() != 64) return false;
  // OR of the XOR of every position, which the compiler cannot cut short.
  return ConstantTimeEquals(left, right);
}

}  // namespace zanovi
