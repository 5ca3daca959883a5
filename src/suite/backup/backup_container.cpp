/*
 * Builds and reads the one-line backup container. Encryption draws a fresh salt and nonce, derives
 * an encryption key and a MAC key from the password and salt, XORs the archive with a keystream,
 * computes the MAC over salt, nonce and ciphertext, and then writes the magic, the hex salt, the
 * hex nonce, the MAC and the base64 ciphertext. Decryption splits the text at the three bars,
 * checks each field's length, decodes the fields, verifies the MAC and only then XORs the
 * ciphertext back.
 */
#include "suite/backup/backup_container.h"

#include <openssl/evp.h>

#include "common/text.h"
#include "platform/random.h"
#include "suite/backup/archive_crypto.h"

namespace zanovi {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kNonceBytes = 16;
// The magic's length without its terminating zero. The salt text starts right after it.
constexpr size_t kMagicLength = sizeof(kBackupContainerMagic) - 1;

// Clears the plaintext so that a failure never leaves partial bytes behind. It returns false so
// that each check can end with a single `return Refuse(...)`.
bool Refuse(const char* message, std::string& plaintext, std::string& error) {
  plaintext.clear();
  error = message;
  return false;
}

}  // namespace

// Copies the input so that the caller's bytes stay as they are, then encrypts that copy in place.
std::string EncryptBackupText(std::string_view plaintext, std::string_view password) {
  std::string data(plaintext);
  return EncryptBackupTextInPlace(data, password);
}

std::string EncryptBackupTextInPlace(std::string& plaintext, std::string_view password) {
  const std::string salt = RandomBytes(kSaltBytes);
  const std::string nonce = RandomBytes(kNonceBytes);
  const BackupKeys keys = DeriveBackupKeys(password, salt);
  // Encrypts first and computes the MAC over the ciphertext, which is why the reader can check the
  // MAC before it decrypts anything.
  KeystreamXorInPlace(keys.encryption_key, nonce, plaintext);
  const std::string& ciphertext = plaintext;
  const std::string mac = ComputeContainerMac(keys.mac_key, salt, nonce, ciphertext);

  std::string container;
  // The exact size: the magic, 32 hex characters each for salt and nonce, 64 for the MAC, 3 bars
  // and the base64 length 4*ceil(n/3). For example, 10 bytes of ciphertext give 4*4 = 16
  // characters.
  container.reserve(kMagicLength + 2 * kSaltBytes + 2 * kNonceBytes + 64 + 3 +
                    4 * ((ciphertext.size() + 2) / 3));
  container.append(kBackupContainerMagic);
  container.append(HexEncode(salt)).append("|");
  container.append(HexEncode(nonce)).append("|");
  container.append(mac).append("|");
  // base64 written straight into the container's tail.
  const size_t head = container.size();
  container.resize(head + 4 * ((ciphertext.size() + 2) / 3));
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(container.data() + head),
                                      reinterpret_cast<const unsigned char*>(ciphertext.data()),
                                      static_cast<int>(ciphertext.size()));
  container.resize(head + static_cast<size_t>(written));
  return container;
}

bool DecryptBackupText(std::string_view container, std::string_view password,
                       std::string& plaintext, std::string& error) {
  plaintext.clear();
  error.clear();
  try {
    const std::string_view text = TrimView(container);
    if (!StartsWith(text, kBackupContainerMagic))
      return Refuse(kBackupNotValidMessage, plaintext, error);

    // Each search starts past the previous bar, and npos is carried forward. A container with
    // fewer than three bars after the magic therefore fails at the single check below.
    const size_t salt_end = text.find('|', kMagicLength);
    const size_t nonce_end =
        salt_end == std::string::npos ? salt_end : text.find('|', salt_end + 1);
    const size_t mac_end =
        nonce_end == std::string::npos ? nonce_end : text.find('|', nonce_end + 1);
    if (mac_end == std::string::npos) return Refuse(kBackupIncompleteMessage, plaintext, error);

    const std::string_view all = text;
    const std::string_view salt_text = all.substr(kMagicLength, salt_end - kMagicLength);
    const std::string_view nonce_text = all.substr(salt_end + 1, nonce_end - salt_end - 1);
    const std::string_view mac_text = all.substr(nonce_end + 1, mac_end - nonce_end - 1);
    const std::string_view body = all.substr(mac_end + 1);
    // The field lengths must be exact: 32 hex characters for the salt, 32 for the nonce and 64 for
    // the MAC.
    if (salt_text.size() != 2 * kSaltBytes || nonce_text.size() != 2 * kNonceBytes ||
        mac_text.size() != 64)
      return Refuse(kBackupDamagedMessage, plaintext, error);

    std::string salt;
    std::string nonce;
    std::string ciphertext;
    if (!HexDecode(salt_text, salt) || !HexDecode(nonce_text, nonce) ||
        !Base64DecodeText(body, ciphertext))
      return Refuse(kBackupDamagedMessage, plaintext, error);

    const BackupKeys keys = DeriveBackupKeys(password, salt);
    // A wrong password derives a different MAC key, so it fails here exactly as a tampered file
    // does.
    if (!HexDigestEquals(mac_text, ComputeContainerMac(keys.mac_key, salt, nonce, ciphertext)))
      return Refuse(kBackupPasswordMessage, plaintext, error);

    // The XOR with the same key and nonce undoes the encryption.
    KeystreamXorInPlace(keys.encryption_key, nonce, ciphertext);
    plaintext = std::move(ciphertext);
    return true;
  } catch (...) {
    // Only running out of memory can get here; the file counts as unreadable.
    return Refuse(kBackupDamagedMessage, plaintext, error);
  }
}

}  // namespace zanovi
