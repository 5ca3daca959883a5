// Archive primitives: hex and base64 texts, the key derivation, the keystream,
// the container MAC and digest comparison. Known answers were computed with a
// separate implementation (decrypt_container.py beside this file).
#include "suite/backup/archive_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/crypto.h"

namespace zanovi {
namespace {

// Builds a byte string from integer values; each value is narrowed to char, so entries above 127
// such as 0xff keep their bit pattern.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

// Returns count consecutive byte values starting at first; Range(0, 16) gives bytes 00 through 0f,
// and Range(0, 256) gives every byte value once.
std::string Range(int first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(first + i));
  return out;
}

// Decodes a hex literal for use as a key; a malformed literal fails the test through EXPECT_TRUE,
// but the result is still returned so the test can go on.
std::string Unhex(const std::string& text) {
  std::string bytes;
  EXPECT_TRUE(HexDecode(text, bytes)) << text;
  return bytes;
}

TEST(HexTest, EncodesLowerCaseHighNibbleFirstAndDecodesBack) {
  EXPECT_EQ(HexEncode(Bytes({0x00, 0x0f, 0xa5, 0xff})), "000fa5ff");
  EXPECT_EQ(HexEncode(""), "");
  // Encoding all 256 byte values and decoding them back checks each nibble in both directions,
  // including the bytes with the high bit set.
  const std::string all = Range(0, 256);
  std::string decoded;
  ASSERT_TRUE(HexDecode(HexEncode(all), decoded));
  EXPECT_EQ(decoded, all);
}

TEST(HexTest, DecodeAcceptsUpperCaseAndRefusesMalformedText) {
  std::string bytes;
  ASSERT_TRUE(HexDecode("A5fF0B", bytes));
  EXPECT_EQ(bytes, Bytes({0xa5, 0xff, 0x0b}));

  // The refused texts are empty input, an odd digit count, a non-hex character in either nibble
  // position, blanks at either end and a 0x prefix; after each refusal the output must be emptied
  // rather than keep "left over".
  for (const char* bad : {"", "abc", "0G", "g0", " 0a", "0a ", "0x1f"}) {
    bytes = "left over";
    EXPECT_FALSE(HexDecode(bad, bytes)) << bad;
    EXPECT_TRUE(bytes.empty()) << bad;
  }
}

TEST(Base64Test, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64EncodeBytes(plain), encoded);
    std::string decoded;
    ASSERT_TRUE(Base64DecodeText(encoded, decoded)) << encoded;
    EXPECT_EQ(decoded, plain);
  }
  // Bytes fb ff reach the digits 62 and 63, so the expected text pins the standard alphabet's '+'
  // and '/'.
  EXPECT_EQ(Base64EncodeBytes(Bytes({0xfb, 0xff})), "+/8=");
}

TEST(Base64Test, DecodesLenientlyAndFailsOnlyOnDigitsAfterPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"   ", ""},
      {"\r\n", ""},
      {"  Zm9v\r\nYmFy\n", "foobar"},  // broken over lines
      {"Zm 9v Ym E=", "fooba"},        // spaces inside
      {"Zm9vYmE", "fooba"},            // padding missing
      {"Zm9v*Yg==", "foob"},           // a stray character skipped
      {"Zm9vY", "foo"},                // a lone digit cannot make a byte
  };
  for (const auto& [text, plain] : cases) {
    std::string decoded = "left over";
    EXPECT_TRUE(Base64DecodeText(text, decoded)) << text;
    EXPECT_EQ(decoded, plain) << text;
  }
  std::string decoded = "left over";
  // Digits after padding are the one refusal: the decoder must fail and empty the output instead
  // of returning the bytes before the padding.
  EXPECT_FALSE(Base64DecodeText("Zg==Zm9v", decoded));
  EXPECT_TRUE(decoded.empty());
}

TEST(DeriveBackupKeysTest, MatchesKnownAnswers) {
  const std::string salt = Range(0, 16);
  const BackupKeys keys = DeriveBackupKeys("Simba-2025", salt);
  // Each key is 32 bytes, so its hex form is 64 digits.
  EXPECT_EQ(HexEncode(keys.encryption_key),
            "cd83388554e1ae17d027cd621f8f3d1c9d166c11aca64bdbc4f21db01acf2b56");
  EXPECT_EQ(HexEncode(keys.mac_key),
            "0e19a4e1c0f9840a9f0460272a0ee9a74f4f7cd0cd0871da7be8ee051ef710fa");

  // An empty password adds no bytes at all.
  const BackupKeys empty = DeriveBackupKeys("", salt);
  EXPECT_EQ(HexEncode(empty.encryption_key),
            "ff6d3f9cd0ceef995c8d48717fc7f7997cb6e0c4030205a7140e88df4c067ae5");
  EXPECT_EQ(HexEncode(empty.mac_key),
            "3892fa5110ba8698b869a215c622f9e63822acc2f55b7c3390356b8407bfb7e8");
}

TEST(DeriveBackupKeysTest, SameInputsSameKeysAnotherSaltOtherKeys) {
  const BackupKeys first = DeriveBackupKeys("Simba-2025", Range(0, 16));
  const BackupKeys again = DeriveBackupKeys("Simba-2025", Range(0, 16));
  const BackupKeys salted = DeriveBackupKeys("Simba-2025", Range(1, 16));
  EXPECT_EQ(first.encryption_key, again.encryption_key);
  EXPECT_EQ(first.mac_key, again.mac_key);
  // Changing the salt by one step per byte must change both keys, and the two keys of one
  // derivation must differ from each other.
  EXPECT_NE(first.encryption_key, salted.encryption_key);
  EXPECT_NE(first.mac_key, salted.mac_key);
  EXPECT_NE(first.encryption_key, first.mac_key);
}

TEST(KeystreamXorTest, UsesBigEndianBlockCountersAndCutsTheLastBlock) {
  const std::string key = Unhex("cd83388554e1ae17d027cd621f8f3d1c9d166c11aca64bdbc4f21db01acf2b56");
  const std::string nonce = Range(16, 16);
  // XOR with zero bytes returns the keystream itself; 33 bytes take all of block 0 and the first
  // byte of block 1, so the last block is cut to one byte.
  const std::string stream = KeystreamXor(key, nonce, std::string(33, '\0'));
  EXPECT_EQ(HexEncode(stream),
            "7f1e44f704cc1099cad7435933b6f84c992f46e8a7515ebe3be8af322e19540dc2");
  // 32 bytes use block 0 only.
  EXPECT_EQ(KeystreamXor(key, nonce, std::string(32, '\0')), stream.substr(0, 32));
  // Empty input gives empty output.
  EXPECT_EQ(KeystreamXor(key, nonce, ""), "");
}

// A large archive is shared out over threads; every block, those at the
// seams included, must still be SHA-256(key + nonce + its own counter).
TEST(KeystreamXorTest, LargeDataGetsTheSameStreamBlockByBlock) {
  const std::string key(32, 'k');
  const std::string nonce(16, 'n');
  // 9 MiB plus 17 bytes is 294913 blocks of 32; the last one holds only 17 bytes (9437201 − 294912
  // × 32), so it is a cut block.
  const size_t size = 9 * 1024 * 1024 + 17;
  std::string data(size, '\0');
  KeystreamXorInPlace(key, nonce, data);
  // Rounds up: (9437201 + 31) / 32 = 294913.
  const size_t blocks = (size + 31) / 32;
  // Samples blocks 0 and 1, then every 4093rd block (4094, 8187, 12280, ...); the step is three
  // short of 4096, so the samples land at a different offset within each span of 4096 blocks.
  for (size_t block = 0; block < blocks; block += block % 4096 == 0 ? 1 : 4093) {
    std::string input = key + nonce;
    // Appends the block counter as 8 big-endian bytes, so block 1 adds 00 00 00 00 00 00 00 01 and
    // the hashed input is 32 + 16 + 8 = 56 bytes.
    for (int shift = 56; shift >= 0; shift -= 8)
      input.push_back(static_cast<char>((static_cast<uint64_t>(block) >> shift) & 0xFF));
    const Sha256Digest digest = Sha256(input);
    // 32 bytes per block, except for the final cut block.
    const size_t count = std::min<size_t>(32, size - block * 32);
    ASSERT_EQ(data.substr(block * 32, count),
              std::string(reinterpret_cast<const char*>(digest.data()), count))
        << "block " << block;
  }
  // The one-call function must agree with the in-place function for the same key and nonce.
  EXPECT_EQ(KeystreamXor(key, nonce, std::string(100, '\0')), data.substr(0, 100));
}

TEST(KeystreamXorTest, AppliedTwiceGivesTheDataBack) {
  const std::string key(32, 'k');
  const std::string nonce(16, 'n');
  for (size_t size : {1u, 31u, 32u, 33u, 64u, 1000u}) {
    // Sizes below 200 come out as Range(7, size), so the data is not all one value; for 1000 the
    // remainder is 0 and the data is 1000 'x' bytes.
    const std::string data =
        Range(7, static_cast<int>(size % 200)) + std::string(size - size % 200, 'x');
    const std::string once = KeystreamXor(key, nonce, data);
    EXPECT_EQ(once.size(), data.size());
    // Each size is nonzero, so a keystream that left the data unchanged is caught here.
    EXPECT_NE(once, data);
    EXPECT_EQ(KeystreamXor(key, nonce, once), data) << size;
  }
  // Only the nonce differs between the two calls, so the outputs must differ.
  EXPECT_NE(KeystreamXor(key, std::string(16, 'm'), "same data"),
            KeystreamXor(key, nonce, "same data"));
}

TEST(ComputeContainerMacTest, CoversMagicSaltNonceAndCiphertext) {
  const std::string mac_key =
      Unhex("0e19a4e1c0f9840a9f0460272a0ee9a74f4f7cd0cd0871da7be8ee051ef710fa");
  const std::string salt = Range(0, 16);
  const std::string nonce = Range(16, 16);
  // The MAC comes back as 64 lower-case hex digits, not raw bytes; changing only the last
  // ciphertext character must change it.
  EXPECT_EQ(ComputeContainerMac(mac_key, salt, nonce, "ciphertext"),
            "dafee8a57660eaf95d9fcd98b31f41193adf6401ce60023a541d4b7a0a7c42f4");
  EXPECT_NE(ComputeContainerMac(mac_key, salt, nonce, "ciphertexT"),
            ComputeContainerMac(mac_key, salt, nonce, "ciphertext"));
}

TEST(HexDigestEqualsTest, IgnoresCaseAndSurroundingBlanksOnly) {
  const std::string digest = "dafee8a57660eaf95d9fcd98b31f41193adf6401ce60023a541d4b7a0a7c42f4";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string last_changed = digest;
  // Same length and alphabet as the digest, differing only in its last digit.
  last_changed.back() = '5';

  EXPECT_TRUE(HexDigestEquals(digest, digest));
  EXPECT_TRUE(HexDigestEquals(upper, digest));
  EXPECT_TRUE(HexDigestEquals("  " + digest + "\r\n", digest));
  EXPECT_FALSE(HexDigestEquals(last_changed, digest));
  // Both sides are equal yet refused: 63 digits, 65 digits and empty text are not accepted as a
  // digest, so equality alone is not enough.
  EXPECT_FALSE(HexDigestEquals(digest.substr(0, 63), digest.substr(0, 63)));
  EXPECT_FALSE(HexDigestEquals(digest + "0", digest + "0"));
  EXPECT_FALSE(HexDigestEquals("", ""));
}

}  // namespace
}  // namespace zanovi
