// The backup container reader and the restore's archive reader. The first
// byte picks what the rest is:
//   even: a container as it lies in a file: DecryptBackupText, and the hex
//         and base64 readers, which must give back what they decode;
//   odd:  the plaintext of an archive, sealed in a container under a known
//         password and restored into a scratch data folder with
//         RestoreBackup. When the archive is JSON, the same archive written
//         again by the JSON writer must restore to the same reply and the
//         same files (the reader's fast path for the file data must agree
//         with a plain parse).
//
// Checks besides: every reply is one JSON object with a status the route
// defines, and a restore writes only inside the data folder (and its
// pre-restore copy in the updates folder).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "suite/backup/archive_crypto.h"
#include "suite/backup/backup_container.h"
#include "suite/backup/backup_run.h"
#include "suite/zanovi_manager.h"

namespace {

namespace fs = std::filesystem;
using zanovi::Json;
using zanovi::fuzzing::Check;

constexpr char kPassword[] = "fuzz-pass";

void CheckCodecs(std::string_view text) {
  std::string bytes;
  if (zanovi::HexDecode(text, bytes)) {
    Check(!text.empty() && text.size() % 2 == 0, "HexDecode accepted an odd or empty text");
    Check(zanovi::HexEncode(bytes) == zanovi::LowerAscii(text), "hex does not round-trip");
  } else {
    Check(bytes.empty(), "a refused hex text left bytes");
  }
  bytes.clear();
  if (zanovi::Base64DecodeText(text, bytes)) {
    std::string again;
    Check(zanovi::Base64DecodeText(zanovi::Base64EncodeBytes(bytes), again) && again == bytes,
          "base64 does not round-trip");
  } else {
    Check(bytes.empty(), "a refused base64 text left bytes");
  }
  const std::string_view half = text.substr(0, text.size() / 2);
  const std::string_view other = text.substr(text.size() / 2);
  Check(zanovi::HexDigestEquals(half, other) == zanovi::HexDigestEquals(other, half),
        "HexDigestEquals is not symmetric");
  if (zanovi::HexDigestEquals(half, other))
    Check(zanovi::LowerAscii(zanovi::Trim(half)) == zanovi::LowerAscii(zanovi::Trim(other)),
          "HexDigestEquals of different digests");
}

void CheckContainer(std::string_view container) {
  std::string plaintext, error;
  const bool ok = zanovi::DecryptBackupText(container, kPassword, plaintext, error);
  if (ok) return;
  Check(plaintext.empty(), "a refused container left plaintext");
  Check(error == zanovi::kBackupNotValidMessage || error == zanovi::kBackupIncompleteMessage ||
            error == zanovi::kBackupDamagedMessage || error == zanovi::kBackupPasswordMessage,
        "unknown container message: " + error);
}

// Every file below the folder, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string bytes;
    std::ifstream file(it->path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    files[fs::relative(it->path(), folder).string()] = bytes;
  }
  return files;
}

struct Restored {
  int status = 0;
  std::string reply;
  std::map<std::string, std::string> files;
};

Restored Restore(const std::string& archive) {
  const std::string folder = zanovi::fuzzing::ScratchFolder() + "restore/";
  zanovi::fuzzing::ResetFolder(folder + "data");
  Restored result;
  {
    zanovi::TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay", folder, 19023, false);
    const std::string container = zanovi::EncryptBackupText(archive, kPassword);
    Json request = Json::object();
    request["passphrase"] = kPassword;
    request["dataBase64"] = zanovi::Base64EncodeBytes(container);
    result.reply = zanovi::RestoreBackup(manager, request, result.status);
  }
  Check(result.status == 200 || result.status == 403 || result.status == 422 ||
            result.status == 500,
        "restore status " + std::to_string(result.status));
  Check(Json::parse(result.reply, nullptr, false).is_object(), "restore reply is not JSON");
  result.files = FilesBelow(folder);
  for (const auto& [name, bytes] : result.files) {
    Check(zanovi::StartsWith(name, "data/") || zanovi::StartsWith(name, "updates/"),
          "restore wrote outside the data folder: " + name);
    Check(name.find("..") == std::string::npos, "restore wrote through '..': " + name);
  }
  // The notification log holds the time of the restore only; it is the
  // same in both runs since the clock stands still.
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    CheckCodecs(rest);
    CheckContainer(rest);
    return 0;
  }

  const std::string archive(rest);
  const Restored first = Restore(archive);
  const Json parsed = Json::parse(archive, nullptr, /*allow_exceptions=*/false);
  // Text that is not UTF-8 is replaced by the writer, so it would name
  // other files; only valid archives are compared.
  if (parsed.is_discarded() || zanovi::ToValidUtf8(archive) != archive) return 0;
  const Restored second = Restore(zanovi::DumpJson(parsed));
  Check(first.status == second.status && first.reply == second.reply,
        "the archive and its plain rewrite restore differently:\n" + first.reply + "\n" +
            second.reply);
  Check(first.files == second.files, "the archive and its plain rewrite leave different files");
  return 0;
}
