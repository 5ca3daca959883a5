// The backup container: one line of ASCII text
//   "ZNVBKP1|" salt-hex "|" nonce-hex "|" mac-hex "|" base64(ciphertext)
// holding a backup archive encrypted under a password (archive_crypto.h). The
// same container bytes are saved locally, copied to the shared folder,
// uploaded to the vault, downloaded and accepted back for restore.
//
// Thread-safe: no shared state.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// The reader's messages, shown to staff as they stand.
inline constexpr char kBackupNotValidMessage[] = "This file is not a valid Zanovi backup copy.";
inline constexpr char kBackupIncompleteMessage[] = "This backup file appears incomplete.";
inline constexpr char kBackupDamagedMessage[] = "This backup file appears damaged or incomplete.";
inline constexpr char kBackupPasswordMessage[] =
    "Incorrect backup password or damaged backup file.";

// Encrypts the plaintext bytes (UTF-8 text) under the password (trimmed by
// the caller) with a new random salt and nonce. Throws only when the OS random
// source fails.
std::string EncryptBackupText(std::string_view plaintext, std::string_view password);
// The same, encrypting the plaintext where it lies (it holds the ciphertext
// afterwards), so a large archive is not copied.
std::string EncryptBackupTextInPlace(std::string& plaintext, std::string_view password);

// Reads a container: white space around it is ignored; hex digits may be
// upper case. The MAC is checked before anything is decrypted. On failure the
// plaintext is empty and `error` holds one of the four messages above; a
// wrong password and a tampered file give the same message. Never throws.
bool DecryptBackupText(std::string_view container, std::string_view password,
                       std::string& plaintext, std::string& error);

}  // namespace zanovi
