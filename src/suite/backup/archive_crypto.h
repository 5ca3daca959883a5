// The building blocks of encrypted backups: hex and base64 texts, the
// password-based key derivation, the SHA-256 counter keystream, the container
// MAC and a constant-time digest comparison.
//
// The construction is encrypt-then-MAC: two 32-byte keys come from the
// password and a 16-byte salt; the data is XORed with a keystream under the
// encryption key and a 16-byte nonce; HMAC-SHA256 under the MAC key covers the
// container magic, salt, nonce and ciphertext. Salts and nonces come from the
// OS random source (platform/random.h).
//
// Byte arrays are std::string (or string_view) of raw bytes. None of these
// functions keeps state or touches files; all are thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// The first 8 bytes of every backup container; the bar belongs to it.
inline constexpr char kBackupContainerMagic[] = "ZNVBKP1|";

// Two lower-case hex digits per byte, high nibble first.
std::string HexEncode(std::string_view bytes);
// False (and no bytes) for an empty text, an odd length or any character
// outside 0-9, A-F, a-f; upper-case digits decode like lower-case ones.
bool HexDecode(std::string_view text, std::string& bytes);

// Standard base64 with "=" padding and no line breaks; empty for no bytes.
std::string Base64EncodeBytes(std::string_view bytes);
// Lenient: the text is trimmed (blank gives true and no bytes), characters
// outside the base64 alphabet (line breaks, spaces) are skipped, padding may be
// missing, and a lone trailing digit that cannot make a byte is dropped. False
// (and no bytes) only when base64 digits follow the "=" padding.
bool Base64DecodeText(std::string_view text, std::string& bytes);

struct BackupKeys {
  std::string encryption_key;  // 32 bytes
  std::string mac_key;         // 32 bytes
};

// K = SHA-256("HRT_KEY_B4|" + password + salt), then 4096 times
// K = SHA-256(K + password + salt); the encryption key is K and the MAC key is
// SHA-256("HRT_TAG_B4|" + K + salt). The password is taken as its bytes as
// given (callers pass it trimmed).
BackupKeys DeriveBackupKeys(std::string_view password, std::string_view salt);

// data XOR the keystream whose block b is SHA-256(key + nonce + b as a 64-bit
// big-endian number). Encrypts and decrypts alike; same length as the data.
std::string KeystreamXor(std::string_view key, std::string_view nonce, std::string_view data);
// The same, over the data where it lies (for large archives).
void KeystreamXorInPlace(std::string_view key, std::string_view nonce, std::string& data);

// HMAC-SHA256 under the MAC key of magic + salt + nonce + ciphertext, as 64
// lower-case hex digits.
std::string ComputeContainerMac(std::string_view mac_key, std::string_view salt,
                                std::string_view nonce, std::string_view ciphertext);

// True when both texts, trimmed and lower-cased, are 64 characters long and
// equal; every position is compared, so the time does not tell where they
// first differ.
bool HexDigestEquals(std::string_view a, std::string_view b);

}  // namespace zanovi
