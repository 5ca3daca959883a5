// The backup container: its exact layout, the reader's four messages, tamper
// and password refusals, lenient reading (case, white space), and a round trip
// through a separate implementation written in Python.
#include "suite/backup/backup_container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/random.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

constexpr char kPassword[] = "Simba-2025";
// The text after the JSON has non-ASCII bytes, so the round trips check that multi-byte UTF-8
// passes through unchanged.
const std::string kArchive =
    R"({"magic":"ZANOVI_BACKUP_ARCHIVE_V1","appSlug":"zanovi-hotel-pms","files":[]} Karibu — nyumbani)";

// Fields of a container: magic, salt, nonce, MAC, body.
struct Fields {
  // Salt, nonce and MAC as hex text and the body as base64, as they stand in the container; Join
  // puts them back in order after the magic, separated by pipes.
  std::string salt, nonce, mac, body;
  std::string Join() const { return "ZNVBKP1|" + salt + "|" + nonce + "|" + mac + "|" + body; }
};

Fields Split(const std::string& container) {
  // Salt and nonce are 32 lower-case hex digits (16 bytes) and the MAC is 64 (32 bytes); the body
  // is base64 with optional padding and may be empty.
  const std::regex layout(
      R"(ZNVBKP1\|([0-9a-f]{32})\|([0-9a-f]{32})\|([0-9a-f]{64})\|([A-Za-z0-9+/]*=*))");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(container, match, layout)) << container;
  // On a mismatch the test has already failed, and the caller gets empty fields.
  if (match.size() != 5) return {};
  return {match[1], match[2], match[3], match[4]};
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Changes one character to another of the same alphabet.
std::string Flip(std::string text, size_t at) {
  // Any other character becomes 'a' and 'a' becomes 'b', so the text always changes and stays
  // valid hex and base64.
  text[at] = text[at] == 'a' ? 'b' : 'a';
  return text;
}

// Decrypts with the test password by default and requires success with an empty error message.
std::string Decrypted(const std::string& container, const std::string& password = kPassword) {
  std::string plaintext;
  std::string error;
  EXPECT_TRUE(DecryptBackupText(container, password, plaintext, error)) << error;
  EXPECT_EQ(error, "");
  return plaintext;
}

// Requires a refusal and returns its message; the plaintext must be cleared, not left with its
// earlier value.
std::string Refusal(const std::string& container, const std::string& password = kPassword) {
  std::string plaintext = "left over";
  std::string error;
  EXPECT_FALSE(DecryptBackupText(container, password, plaintext, error)) << container;
  EXPECT_EQ(plaintext, "");
  return error;
}

class BackupContainerTest : public ::testing::Test {
 protected:
  // Encrypted with the normal random source once per test, then split into its fields.
  const std::string container_ = EncryptBackupText(kArchive, kPassword);
  const Fields fields_ = Split(container_);
};

TEST_F(BackupContainerTest, WritesTheExactLayoutFromTheRandomSource) {
  // The sequence gives bytes 0, 1, 2 and so on, which fixes salt and nonce and makes the whole
  // container reproducible.
  SequenceRandomSource sequence(0);
  SetCurrentRandom(&sequence);
  const std::string fixed = EncryptBackupText("Karibu — 2025", kPassword);
  // Cleared right after the one call, so only that encryption draws from the sequence.
  SetCurrentRandom(nullptr);
  // Salt 00..0f and nonce 10..1f from the random source; the rest follows.
  EXPECT_EQ(
      fixed,
      "ZNVBKP1|000102030405060708090a0b0c0d0e0f|101112131415161718191a1b1c1d1e1f|"
      "7ce8d126ef4b1170fc4f742a2faede15a225167980d15933c534ef785c67bf98|NH82nma5MHtKQ2NrA4TN");
  EXPECT_EQ(Decrypted(fixed), "Karibu — 2025");
}

TEST_F(BackupContainerTest, RoundTripsAndEachContainerGetsItsOwnSaltAndNonce) {
  EXPECT_EQ(Decrypted(container_), kArchive);
  const std::string second = EncryptBackupText(kArchive, kPassword);
  const Fields other = Split(second);
  EXPECT_NE(other.salt, fields_.salt);
  EXPECT_NE(other.nonce, fields_.nonce);
  // A new salt and nonce give different keys and a different keystream, so the same plaintext
  // yields a different body.
  EXPECT_NE(other.body, fields_.body);
  EXPECT_EQ(Decrypted(second), kArchive);

  const std::string empty = EncryptBackupText("", kPassword);
  // Empty plaintext gives an empty body, which the layout allows, and it still decrypts.
  EXPECT_EQ(Split(empty).body, "");
  EXPECT_EQ(Decrypted(empty), "");
}

TEST_F(BackupContainerTest, ReadsUpperCaseHexAndIgnoresWhiteSpaceAround) {
  Fields upper = fields_;
  upper.salt = Upper(upper.salt);
  upper.nonce = Upper(upper.nonce);
  upper.mac = Upper(upper.mac);
  EXPECT_EQ(Decrypted(upper.Join()), kArchive);
  // Blanks and line breaks around the whole container are ignored.
  EXPECT_EQ(Decrypted(" \r\n\t" + container_ + "\r\n  "), kArchive);

  Fields wrapped = fields_;
  wrapped.body.insert(wrapped.body.size() / 2, "\r\n");
  // White space inside the body is skipped when decoding, so the MAC still matches the decoded
  // ciphertext.
  wrapped.body.insert(4, " ");
  EXPECT_EQ(Decrypted(wrapped.Join()), kArchive);
}

TEST_F(BackupContainerTest, RefusesWithTheMessageForEachKindOfFault) {
  const std::string not_valid = "This file is not a valid Zanovi backup copy.";
  const std::string incomplete = "This backup file appears incomplete.";
  const std::string damaged = "This backup file appears damaged or incomplete.";
  const std::string password = "Incorrect backup password or damaged backup file.";
  const std::string salt_nonce = "ZNVBKP1|" + fields_.salt + "|" + fields_.nonce;
  Fields bad_nonce = fields_;
  bad_nonce.nonce[5] = 'g';
  Fields short_mac = fields_;
  short_mac.mac.pop_back();
  Fields bad_body = fields_;
  bad_body.body += "=A";

  // Bad magic gives not_valid; too few fields give incomplete; fields of the wrong length or
  // alphabet, or a body with digits after padding, give damaged; only well-formed containers reach
  // the password message, here an empty body and a body cut by five characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", not_valid},
      {std::string("SQLite format 3\0", 16) + "page data", not_valid},
      {R"({"magic":"ZANOVI_BACKUP_ARCHIVE_V1"})", not_valid},
      {"znvbkp1|" + container_.substr(8), not_valid},
      {"ZNVBKP1" + container_.substr(8), not_valid},
      {"ZNVBKP1|", incomplete},
      {"ZNVBKP1|" + fields_.salt.substr(0, 20), incomplete},
      {salt_nonce + "|" + fields_.mac, incomplete},
      {"ZNVBKP1|" + fields_.salt.substr(1) + "|" + fields_.nonce + "|" + fields_.mac + "|" +
           fields_.body,
       damaged},
      {"ZNVBKP1|" + fields_.salt + "0|" + fields_.nonce + "|" + fields_.mac + "|" + fields_.body,
       damaged},
      {bad_nonce.Join(), damaged},
      {short_mac.Join(), damaged},
      {bad_body.Join(), damaged},
      {salt_nonce + "|" + fields_.mac + "|", password},
      {container_.substr(0, container_.size() - 5), password},
  };
  for (const auto& [container, message] : cases)
    EXPECT_EQ(Refusal(container), message) << container;
}

TEST_F(BackupContainerTest, WrongPasswordAndEveryTamperedFieldGiveThePasswordMessage) {
  const std::string password = "Incorrect backup password or damaged backup file.";
  EXPECT_EQ(Refusal(container_, "Simba-2024"), password);
  // The password is used as given; a trailing space makes it a different password.
  EXPECT_EQ(Refusal(container_, std::string(kPassword) + " "), password);  // not trimmed here
  EXPECT_EQ(Refusal(container_, ""), password);

  // Each copy changes one field by one character within its alphabet, so the layout checks pass
  // and every change, salt and nonce included, must fail as a wrong password.
  std::vector<Fields> tampered(4, fields_);
  tampered[0].salt = Flip(tampered[0].salt, 31);
  tampered[1].nonce = Flip(tampered[1].nonce, 0);
  tampered[2].mac = Flip(tampered[2].mac, 40);
  tampered[3].body = Flip(tampered[3].body, tampered[3].body.size() / 2);
  for (const Fields& fields : tampered)
    EXPECT_EQ(Refusal(fields.Join()), password) << fields.Join();
}

// ---- A second implementation, from the format alone ----

class PythonContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips instead of failing when python3 cannot be run within 10 seconds.
    if (!RunProcess("python3", {"--version"}, 10000).ok) GTEST_SKIP() << "python3 is not installed";
  }
  ProcessResult RunScript(const std::string& command, const std::filesystem::path& source,
                          const std::string& password, const std::filesystem::path& target) {
    // The script takes a command, a source file, the password and a target file; each run is
    // allowed 60 seconds.
    return RunProcess("python3",
                      {std::string(ZANOVI_SOURCE_DIR) + "/tests/suite/backup/decrypt_container.py",
                       command, source.string(), password, target.string()},
                      60000);
  }
  testing::TempDir folder_;
};

TEST_F(PythonContainerTest, DecryptsWhatTheProgramWrote) {
  testing::WriteFile(folder_ / "backup.znvbkp", EncryptBackupText(kArchive, kPassword));
  const ProcessResult run =
      RunScript("decrypt", folder_ / "backup.znvbkp", kPassword, folder_ / "plain");
  ASSERT_TRUE(run.ok) << run.output;
  EXPECT_EQ(testing::ReadFile(folder_ / "plain"), kArchive);

  const ProcessResult wrong =
      RunScript("decrypt", folder_ / "backup.znvbkp", "Simba-2024", folder_ / "x");
  EXPECT_FALSE(wrong.ok);
  // On a wrong password the script prints the same message the program gives.
  EXPECT_EQ(wrong.output, "Incorrect backup password or damaged backup file.");
}

TEST_F(PythonContainerTest, ProgramReadsWhatPythonWrote) {
  testing::WriteFile(folder_ / "plain", kArchive);
  const ProcessResult run =
      RunScript("encrypt", folder_ / "plain", kPassword, folder_ / "backup.znvbkp");
  ASSERT_TRUE(run.ok) << run.output;
  const std::string container = testing::ReadFile(folder_ / "backup.znvbkp");
  // Called for its layout check: the script's output must match the same exact pattern, lower-case
  // hex included.
  Split(container);
  EXPECT_EQ(Decrypted(container), kArchive);
  // Passwords are case sensitive.
  EXPECT_EQ(Refusal(container, "simba-2025"), "Incorrect backup password or damaged backup file.");
}

}  // namespace
}  // namespace zanovi
