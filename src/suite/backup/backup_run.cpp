/*
 * Makes, stores and restores backups. RunBackup reads the request values over the stored settings
 * under the lock, builds the archive without the lock (BuildBackupArchive packs database snapshots
 * and JSON files of the data folder as base64 entries), encrypts it in place and writes it to the
 * local folder. It then optionally writes the shared folder and uploads to the vault, and finally
 * records the outcome and the next due time in the store. RestoreBackup decrypts an uploaded or
 * saved container, parses it through SplitDataTexts, verifies every entry, and only then writes
 * files under the lock. DownloadBackup returns a saved container as base64.
 */
#include "suite/backup/backup_run.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/crypto.h"
#include "common/request_values.h"
#include "common/text.h"
#include "db/snapshot.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "suite/backup/archive_crypto.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_container.h"
#include "suite/backup/cloud_vault.h"
#include "suite/backup/safe_files.h"
#include "suite/integrations/business.h"

namespace zanovi {

namespace fs = std::filesystem;

namespace {

// Checked on restore. An archive with any other magic is refused as an unsupported version.
constexpr char kArchiveMagic[] = "ZANOVI_BACKUP_ARCHIVE_V1";
// The same name as the config store. It is neither packed nor restored, so a restore keeps the
// current password and schedule.
constexpr char kBackupConfigName[] = "zanovi_backup_config.json";
constexpr char kNotificationsName[] = "zanovi_notifications.json";

constexpr char kShortPassword[] = "Enter a backup password of at least 4 characters.";
constexpr char kRestorePassword[] = "Enter your backup password to unlock and restore this backup.";
constexpr char kUndecodableUpload[] = "Uploaded backup file could not be decoded.";
constexpr char kNothingChosen[] =
    "Select a saved backup from the list or choose a backup file to restore.";
constexpr char kUnreadablePath[] = "Selected backup archive file could not be read from folder.";
constexpr char kNotABackup[] = "This file is not a valid Zanovi backup copy.";
constexpr char kWrongArchiveVersion[] = "Unsupported backup archive version.";
constexpr char kNoFiles[] = "Backup archive contains no restorable files.";
constexpr char kInvalidName[] = "Invalid backup filename.";
constexpr char kMissingFile[] = "Backup archive file not found on disk.";

enum class RecordKind { kNone, kSqlite, kJson };

// Which files of the data folder a backup holds, by their lower-case name.
RecordKind RecordKindOf(const std::string& name) {
  const std::string lower = LowerAscii(name);
  if (lower == kBackupConfigName || lower == kNotificationsName) return RecordKind::kNone;
  for (const char* skipped : {"-wal", "-shm", "-journal", ".bak"})
    if (EndsWith(lower, skipped)) return RecordKind::kNone;
  if (EndsWith(lower, ".sqlite3") || EndsWith(lower, ".db")) return RecordKind::kSqlite;
  if (EndsWith(lower, ".json")) return RecordKind::kJson;
  return RecordKind::kNone;
}

// A JSON string literal with escapes, used to build archive and reply text by hand.
std::string Quoted(const std::string& text) { return DumpJson(Json(text)); }

// Appends the bytes in base64 to the text, written in place.
void AppendBase64(std::string& text, std::string_view bytes) {
  const size_t head = text.size();
  text.resize(head + 4 * ((bytes.size() + 2) / 3));
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + head),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  text.resize(head + static_cast<size_t>(written));
}

// Zero-padded "yyyymmdd_hhmmss", so file names sort in time order, which the listing and the
// pruning rely on.
std::string FileStamp() {
  const LocalDateTime t = CurrentClock().Now();
  return Format("%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The file bytes are by far the largest part of an archive. Each string
// value of a "dataBase64" member that holds no escape is left where it lies
// in the text: the skeleton gets "\u0001" + marker + its number in its
// place, and `data` gets a view of it. Only the small skeleton is then
// parsed. The marker is drawn at random for each restore, so no text of the
// archive itself (an escaped "\u00010", say) can pass for a placeholder and
// take another entry's data. False when the text ends inside a string (the
// parser then says what is wrong).
bool SplitDataTexts(const std::string& text, const std::string& marker, std::string& skeleton,
                    std::vector<std::string_view>& data) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const size_t n = text.size();
  size_t i = 0, copied = 0;
  bool value_next = false;  // the previous string was the key "dataBase64"
  while (i < n) {
    // Only string literals are examined. Everything between them is copied to the skeleton in bulk
    // later on.
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool escapes = false;
    while (j < n && text[j] != '"') {
      // A backslash also skips the character after it, so an escaped quote does not end the
      // string.
      if (text[j] == '\\') {
        escapes = true;
        ++j;
      }
      ++j;
    }
    // An unterminated string stops the split. The caller then parses the whole plaintext instead.
    if (j >= n) return false;
    const std::string_view content(text.data() + i + 1, j - i - 1);
    if (value_next) {
      value_next = false;
      // A value with escapes stays in the skeleton, and the parser decodes it in the usual way.
      if (!escapes) {
        skeleton.append(text, copied, i - copied);
        skeleton += "\"\\u0001" + marker + std::to_string(data.size()) + "\"";
        data.push_back(content);
        copied = j + 1;
      }
    } else if (content == "dataBase64") {
      size_t k = j + 1;
      while (k < n && is_space(text[k])) ++k;
      if (k < n && text[k] == ':') {
        ++k;
        while (k < n && is_space(text[k])) ++k;
        value_next = k < n && text[k] == '"';
      }
    }
    i = j + 1;
  }
  // Copies the text after the last replaced value, or the whole text when nothing was replaced.
  skeleton.append(text, copied, n - copied);
  return true;
}

}  // namespace

// Entries are sorted by name so the archive's order is stable. `packed_files` counts only the
// entries actually written.
std::string BuildBackupArchive(TZanoviManager& manager, const std::string& created_at,
                               int& packed_files) {
  packed_files = 0;
  const std::string data_folder = manager.DataFolder();
  std::vector<std::string> names;
  std::error_code ec;
  // An error while listing ends the loop without failing. The files found up to that point are
  // still packed.
  for (fs::directory_iterator it(data_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    // Entries whose type cannot be read are skipped, as are entries that are not regular files.
    if (!it->is_regular_file(type_error)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());

  // The header is written by hand, so the file bytes are appended directly and never pass through
  // a JSON object.
  std::string archive =
      "{\"magic\":" + Quoted(kArchiveMagic) + ",\"appSlug\":" + Quoted(manager.AppSlug()) +
      ",\"appName\":" + Quoted(manager.ProductName()) + ",\"version\":" + Quoted(kSuiteVersion) +
      ",\"createdAt\":" + Quoted(created_at) + ",\"machineId\":" + Quoted(manager.MachineId()) +
      ",\"files\":[";
  for (const std::string& name : names) {
    const RecordKind kind = RecordKindOf(name);
    if (kind == RecordKind::kNone) continue;
    std::string bytes;
    const std::string path = data_folder + name;
    // Databases go through SnapshotDatabase with the updates folder, and other files are read as
    // they are. A file that fails either way is left out without an error.
    const bool read = kind == RecordKind::kSqlite
                          ? SnapshotDatabase(path, manager.UpdatesFolder(), bytes)
                          : ReadFileBytes(path, bytes);
    if (!read) continue;
    // The comma goes only between written entries, so skipped files leave no stray separator.
    if (packed_files > 0) archive += ',';
    // The size and sha256 describe the raw bytes. RestoreBackup compares this digest after
    // decoding.
    archive += "{\"name\":" + Quoted(name) + ",\"kind\":\"" +
               (kind == RecordKind::kSqlite ? "sqlite" : "json") +
               "\",\"size\":" + std::to_string(bytes.size()) + ",\"sha256\":\"" + Sha256Hex(bytes) +
               "\",\"dataBase64\":\"";
    archive.reserve(archive.size() + 4 * ((bytes.size() + 2) / 3) + 4);
    AppendBase64(archive, bytes);
    archive += "\"}";
    ++packed_files;
  }
  archive += "]}";
  return archive;
}

std::string RunBackup(TZanoviManager& manager, const BackupRunRequest& request, int& status) {
  status = 200;
  std::string password, local_folder, network_folder, cloud_email;
  bool upload_wanted = false;
  int64_t keep_count = 30;
  // Trimmed request values. An empty one falls back to the stored setting, and only non-empty ones
  // are saved back afterwards.
  const std::string password_arg = Trim(request.password);
  const std::string local_arg = Trim(request.local_folder);
  const std::string network_arg = Trim(request.network_folder);
  const std::string email_arg = Trim(request.cloud_email);
  {
    // The lock is held only while the settings are read, not while the archive is built or
    // written.
    std::lock_guard<std::mutex> guard(manager.Lock());
    const Json config = LoadBackupConfig(manager);
    // For example, an empty request password with a stored "abcd" uses "abcd". A request password
    // of "ab" overrides the stored one and is then refused below.
    password = Trim(!password_arg.empty() ? password_arg : TextOr(config, "passphrase"));
    local_folder = Trim(!local_arg.empty() ? local_arg : TextOr(config, "localFolder"));
    if (local_folder.empty()) local_folder = manager.BackupsFolder();
    network_folder = Trim(!network_arg.empty() ? network_arg : TextOr(config, "networkFolder"));
    cloud_email = LowerAscii(Trim(!email_arg.empty() ? email_arg : TextOr(config, "cloudEmail")));
    // The upload runs when either the request or the stored setting asks for it.
    upload_wanted = request.upload_to_cloud || BackupFlag(config, "remoteCloudEnabled");
    keep_count = BackupInteger(config, "keepCount", 30);
  }
  // Fewer than 4 characters after trimming gives 422 before any archive is built.
  if (password.size() < 4) {
    status = 422;
    return JsonErrorReply(kShortPassword);
  }

  const std::string created_at = NowText();
  const std::string file_name = manager.AppSlug() + "_" + FileStamp() + ".znvbkp";
  int packed_files = 0;
  std::string container;
  {
    std::string archive = BuildBackupArchive(manager, created_at, packed_files);
    container = EncryptBackupTextInPlace(archive, password);
  }
  const std::string local_path = WithTrailingSeparator(local_folder) + file_name;

  std::string write_error;
  // The local write is the only failure that ends the run. The shared folder and the vault are not
  // tried after it.
  if (!ReplaceFileBytes(local_path, container, write_error)) {
    status = 500;
    // The folder that refused the backup is often on the same full disk as the
    // data folder: recording the outcome and the notification may fail too,
    // and must not cost the caller the failure reply.
    try {
      std::lock_guard<std::mutex> guard(manager.Lock());
      Json config = LoadBackupConfig(manager);
      config["lastBackupAt"] = NowText();
      config["lastBackupStatus"] = "error";
      config["lastBackupMessage"] = "Local folder write failed: " + write_error;
      SaveBackupConfig(manager, config);
    } catch (const std::exception&) {
    }
    try {
      Notify(manager, manager.ProductName() + " Backup Failed",
             "Could not save backup to " + local_folder + ": " + write_error, false, "error");
    } catch (const std::exception&) {
    }
    return JsonErrorReply("Could not save backup to " + local_folder + " (" + write_error + ").");
  }
  // Pruning happens only after the new file is written, so the new backup counts among the
  // `keep_count` kept.
  PruneBackups(local_folder, manager.AppSlug(), keep_count);

  std::string network_path;
  bool network_saved = false;
  std::string network_error;
  // A shared-folder failure only downgrades the outcome to "warning", and that folder is pruned
  // only after a successful write.
  if (!network_folder.empty()) {
    const std::string path = WithTrailingSeparator(network_folder) + file_name;
    if (ReplaceFileBytes(path, container, network_error)) {
      network_saved = true;
      network_path = path;
      PruneBackups(network_folder, manager.AppSlug(), keep_count);
    }
  }

  bool cloud_saved = false;
  std::string cloud_error;
  if (upload_wanted)
    cloud_saved =
        CloudUploadBackup(manager, file_name, cloud_email, password, container, cloud_error);

  std::string outcome = "ok";
  std::string message;
  // The message is chosen by which copies succeeded. For example, with the shared folder saved and
  // the upload failed, the message reads "Device & Your Drive folder" and the cloud note below
  // adds a warning.
  if (network_folder.empty() || network_saved) {
    if (network_saved && cloud_saved)
      message = "Backup saved safely to Device, Your Drive & Remote Cloud (" + file_name + ").";
    else if (cloud_saved)
      message = "Backup saved safely to Device & Remote Cloud (" + file_name + ").";
    else if (network_saved)
      message = "Backup saved safely to Device & Your Drive folder (" + file_name + ").";
    else
      message = "Backup saved safely on this device (" + file_name + ").";
  } else {
    outcome = "warning";
    message = "Saved on this device (" + file_name +
              "), but your Drive / shared folder was unreachable: " + network_error;
  }
  // A failed upload with an empty error text leaves the outcome "ok".
  if (upload_wanted && !cloud_saved && !cloud_error.empty()) {
    outcome = "warning";
    message += " Remote Cloud note: " + cloud_error;
  }

  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    // Reloaded rather than reused, because the store may have changed while the lock was released
    // during the backup.
    Json config = LoadBackupConfig(manager);
    // Only values the request actually gave are persisted, so fallbacks to stored or default
    // values are never written back.
    if (!password_arg.empty()) config["passphrase"] = password;
    if (!local_arg.empty()) config["localFolder"] = local_folder;
    if (!network_arg.empty()) config["networkFolder"] = network_folder;
    if (!email_arg.empty()) config["cloudEmail"] = cloud_email;
    const std::string now = NowText();
    if (cloud_saved) config["lastCloudBackupAt"] = now;
    config["lastBackupAt"] = now;
    config["lastBackupStatus"] = outcome;
    config["lastBackupMessage"] = message;
    config["lastBackupFile"] = local_path;
    // With the schedule enabled and interval "6hours", the next run becomes now + 21600. With it
    // disabled, the stored due time is left as it is.
    if (BackupFlag(config, "enabled"))
      config["nextBackupEpoch"] =
          UnixNow() + BackupIntervalSeconds(TextOr(config, "interval", "daily"));
    SaveBackupConfig(manager, config);
  }
  Notify(manager,
         manager.ProductName() + (request.scheduled ? " Scheduled Backup Saved" : " Backup Saved"),
         message, false, "backup");

  // Built by hand so that the container's base64 can be appended without an extra JSON copy.
  std::string reply = "{\"ok\":true,\"fileName\":" + Quoted(file_name) +
                      ",\"localPath\":" + Quoted(local_path) +
                      ",\"networkPath\":" + Quoted(network_path) +
                      ",\"networkSaved\":" + (network_saved ? "true" : "false") +
                      ",\"cloudSaved\":" + (cloud_saved ? "true" : "false") +
                      ",\"cloudError\":" + Quoted(cloud_error) +
                      ",\"packedFiles\":" + std::to_string(packed_files) +
                      ",\"sizeBytes\":" + std::to_string(container.size()) +
                      ",\"status\":" + Quoted(outcome) + ",\"message\":" + Quoted(message);
  if (request.include_data) {
    reply += ",\"dataBase64\":\"";
    reply.reserve(reply.size() + 4 * ((container.size() + 2) / 3) + 2);
    AppendBase64(reply, container);
    reply += '"';
  }
  reply += '}';
  return reply;
}

// Reads from an upload ("dataBase64") in preference to a saved file ("filePath"). Every entry is
// verified before any file is replaced.
std::string RestoreBackup(TZanoviManager& manager, const Json& request, int& status) {
  status = 200;
  std::string password = Trim(TextOr(request, "passphrase"));
  // A request password shorter than 4 characters is replaced by the stored one, which must meet
  // the same minimum.
  if (password.size() < 4) {
    std::lock_guard<std::mutex> guard(manager.Lock());
    password = Trim(TextOr(LoadBackupConfig(manager), "passphrase"));
  }
  if (password.size() < 4) {
    status = 422;
    return JsonErrorReply(kRestorePassword);
  }

  std::string plaintext;
  {
    // The encrypted source lives only in this scope and is freed once decrypted.
    std::string source;
    const auto data = request.find("dataBase64");
    const std::string_view data_text = data != request.end() && data->is_string()
                                           ? TrimView(data->get_ref<const std::string&>())
                                           : std::string_view();
    if (!data_text.empty()) {
      if (!Base64DecodeText(data_text, source)) {
        status = 422;
        return JsonErrorReply(kUndecodableUpload);
      }
    } else {
      const std::string path = Trim(TextOr(request, "filePath"));
      if (path.empty()) {
        status = 422;
        return JsonErrorReply(kNothingChosen);
      }
      // Only a backup file is ever read here, and never through a ".." step.
      if (!EndsWith(LowerAscii(path), ".znvbkp") || Contains(path, "..") ||
          !ReadFileBytes(path, source)) {
        status = 404;
        return JsonErrorReply(kUnreadablePath);
      }
    }
    std::string error;
    if (!DecryptBackupText(source, password, plaintext, error)) {
      // Every decryption failure, not only a wrong password, is answered with 403 and the
      // container's own message.
      status = 403;
      return JsonErrorReply(error);
    }
  }

  std::string skeleton;
  std::vector<std::string_view> data_texts;
  const std::string marker = "\x01" + HexEncode(RandomBytes(8)) + ":";
  Json archive;
  if (SplitDataTexts(plaintext, marker.substr(1), skeleton, data_texts)) {
    // Parsing without exceptions yields a discarded value on bad input. That value is not an
    // object, so it is refused below as not a backup.
    archive = Json::parse(skeleton, nullptr, /*allow_exceptions=*/false);
  } else {
    // When the split fails, the whole plaintext is parsed, and no placeholder can resolve because
    // `data_texts` is empty.
    data_texts.clear();
    archive = Json::parse(plaintext, nullptr, /*allow_exceptions=*/false);
  }
  std::string().swap(skeleton);
  // The base64 text of an entry: where it lies in the plaintext, or in the parsed member.
  auto data_text_of = [&](const Json& element) -> std::string_view {
    const auto data = element.find("dataBase64");
    if (data == element.end() || !data->is_string()) return {};
    const std::string& text = data->get_ref<const std::string&>();
    // The digits after the marker give the index. An index out of range falls through to the
    // member's own text.
    if (StartsWith(text, marker)) {
      size_t index = 0;
      for (size_t i = marker.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        index = index * 10 + static_cast<size_t>(text[i] - '0');
      if (index < data_texts.size()) return data_texts[index];
    }
    return text;
  };
  if (!archive.is_object()) {
    status = 422;
    return JsonErrorReply(kNotABackup);
  }
  if (TextOr(archive, "magic") != kArchiveMagic) {
    status = 422;
    return JsonErrorReply(kWrongArchiveVersion);
  }
  const std::string archive_slug = LowerAscii(Trim(TextOr(archive, "appSlug")));
  // An archive without an app slug is accepted. Any other slug must match this app's.
  if (!archive_slug.empty() && archive_slug != manager.AppSlug()) {
    status = 422;
    return JsonErrorReply("This backup belongs to '" + archive_slug +
                          "' and cannot be restored into '" + manager.AppSlug() + "'.");
  }
  const auto files = archive.find("files");
  if (files == archive.end() || !files->is_array()) {
    status = 422;
    return JsonErrorReply(kNoFiles);
  }

  // Verification: every entry decodes and matches its digest before
  // anything is written.
  struct Entry {
    std::string name;
    std::string kind;
    std::string bytes;
  };
  std::vector<Entry> entries;
  for (Json& element : *files) {
    // Entries that are not objects are skipped without an error.
    if (!element.is_object()) continue;
    const std::string raw_name = Trim(TextOr(element, "name"));
    // The name is reduced to its last path part, and any ".." in the raw name drops the entry. For
    // example, "sub/x.json" becomes "x.json", and "../x.db" is skipped.
    const std::string name = FileNamePart(raw_name);
    if (name.empty() || Contains(raw_name, "..")) continue;
    Entry entry{name, LowerAscii(Trim(TextOr(element, "kind"))), {}};
    if (!Base64DecodeText(data_text_of(element), entry.bytes)) {
      status = 422;
      return JsonErrorReply("This backup file appears damaged (" + name + ").");
    }
    // Frees the parsed copy for values that were not split out of the plaintext.
    element.erase("dataBase64");  // its bytes are decoded now
    const std::string expected = LowerAscii(Trim(TextOr(element, "sha256")));
    // An entry without a digest is accepted unchecked. An entry with a mismatching digest fails
    // the whole restore.
    if (!expected.empty() && expected != Sha256Hex(entry.bytes)) {
      status = 422;
      return JsonErrorReply("Backup file appears damaged or incomplete (" + name + ").");
    }
    entries.push_back(std::move(entry));
  }
  const std::string created_at = TextOr(archive, "createdAt");
  const std::string version = TextOr(archive, "version");
  // The views in `data_texts` point into the plaintext, so they are dropped before the plaintext
  // is freed.
  archive = Json();
  data_texts.clear();
  std::string().swap(plaintext);

  int restored = 0;
  {
    // The lock is held for all the writes, so no other route sees a half-restored data folder.
    std::lock_guard<std::mutex> guard(manager.Lock());
    std::error_code ec;
    fs::create_directories(manager.DataFolder(), ec);
    for (Entry& entry : entries) {
      const std::string lower = LowerAscii(entry.name);
      // The config store is never overwritten, even when an archive carries it.
      if (lower == kBackupConfigName) continue;
      const std::string target = manager.DataFolder() + entry.name;
      // An entry counts as a database by its kind or by its extension. A failure ends the restore
      // with 500, and files already written stay written.
      if (entry.kind == "sqlite" || EndsWith(lower, ".sqlite3") || EndsWith(lower, ".db")) {
        std::string error;
        if (!RestoreDatabaseImage(target, manager.UpdatesFolder(), entry.bytes, error)) {
          status = 500;
          return JsonErrorReply("Could not restore your records (" + entry.name + "): " + error);
        }
        ++restored;
      } else if (EndsWith(lower, ".json")) {
        std::string error;
        // JSON write failures are only left out of the count. Entries with other extensions are
        // ignored.
        if (ReplaceFileBytes(target, entry.bytes, error)) ++restored;
      }
      std::string().swap(entry.bytes);
    }
  }

  Notify(manager, manager.ProductName() + " Backup Restored",
         Format("Restored %d record file(s) from backup taken %s.", restored,
                created_at.empty() ? "earlier" : created_at.c_str()),
         false, "restore");
  Json reply = Json::object();
  reply["ok"] = true;
  reply["restoredFiles"] = restored;
  reply["backupCreatedAt"] = created_at;
  reply["backupVersion"] = version;
  reply["message"] =
      Format("Backup (%s) restored safely!", created_at.empty() ? "saved" : created_at.c_str());
  return DumpJson(reply);
}

std::string DownloadBackup(TZanoviManager& manager, const std::string& file,
                           const std::string& source, int& status) {
  status = 200;
  const std::string raw = Trim(file);
  const std::string name = FileNamePart(raw);
  // Only a bare ".znvbkp" name, with no "..", is accepted. Any directory part of `file` is
  // discarded.
  if (name.empty() || Contains(raw, "..") || !EndsWith(LowerAscii(name), ".znvbkp")) {
    status = 422;
    return JsonErrorReply(kInvalidName);
  }
  std::string local_folder, network_folder;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    const Json config = LoadBackupConfig(manager);
    local_folder = BackupLocalFolder(manager, config);
    network_folder = Trim(TextOr(config, "networkFolder"));
  }
  std::string path;
  // A source naming "network" reads the shared folder when one is set. Otherwise the local folder
  // is read, falling back to the shared folder when the file is not there.
  if (Contains(LowerAscii(source), "network") && !network_folder.empty()) {
    path = WithTrailingSeparator(network_folder) + name;
  } else {
    path = WithTrailingSeparator(local_folder) + name;
    std::error_code ec;
    if (!fs::exists(path, ec) && !network_folder.empty())
      path = WithTrailingSeparator(network_folder) + name;
  }
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    status = 404;
    return JsonErrorReply(kMissingFile);
  }
  std::string reply = "{\"ok\":true,\"fileName\":" + Quoted(name) +
                      ",\"sizeBytes\":" + std::to_string(bytes.size()) + ",\"dataBase64\":\"";
  reply.reserve(reply.size() + 4 * ((bytes.size() + 2) / 3) + 2);
  AppendBase64(reply, bytes);
  reply += "\"}";
  return reply;
}

}  // namespace zanovi
