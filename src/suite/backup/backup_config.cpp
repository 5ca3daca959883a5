/*
 * Keeps the automatic-backup settings in a JSON store on the manager and serves the routes that
 * read and change them, list and prune saved backup files, pick a folder and check the schedule.
 * Each route takes manager.Lock() around its load-modify-save, so concurrent requests cannot
 * interleave writes to the store. SaveBackupSettings releases the lock before building its reply
 * with BackupStatusJson, which locks again. BackupScheduleCheck advances nextBackupEpoch under the
 * lock and calls RunBackup after releasing it. Backup files are recognised by the .znvbkp
 * extension, and pruning also requires the lower-cased app slug followed by an underscore.
 */
#include "suite/backup/backup_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/request_values.h"
#include "common/text.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "suite/backup/backup_run.h"
#include "suite/integrations/integration_store.h"
#include "suite/suite_text.h"

namespace zanovi {

namespace fs = std::filesystem;

namespace {

// Used when keepCount is absent or cannot be parsed.
constexpr int64_t kDefaultKeepCount = 30;
// Saved keep counts are clamped to this range. Both bounds lie above the cutoff of 2 below which
// PruneBackups does nothing.
constexpr int64_t kMinKeepCount = 3;
constexpr int64_t kMaxKeepCount = 365;
// The folder chooser is given two minutes before RunProcess gives up.
constexpr int kPickerTimeoutMs = 120000;
constexpr char kBackupExtension[] = ".znvbkp";

// Returned with status 422 when automatic backups would be enabled without a stored password of at
// least 4 characters after trimming. The same threshold gates passphraseConfigured and the
// schedule check.
constexpr char kPasswordNeeded[] =
    "Set a backup password (at least 4 characters) before turning on automatic backups.";
// Sent when the chooser fails or is dismissed, or when its output names no existing folder.
constexpr char kPickCancelled[] = R"({"ok":false,"cancelled":true})";

// The interval names accepted on save. Anything else is stored as "daily".
bool IsKnownInterval(const std::string& interval) {
  return interval == "hourly" || interval == "6hours" || interval == "daily" ||
         interval == "weekly";
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return LowerAscii(a) == LowerAscii(b);
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return LowerAscii(a) < LowerAscii(b);
}

// Using the error_code form means an unreadable or missing path gives false instead of throwing.
// An empty path is false.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// Names of the regular files of the folder accepted by `wanted`, sorted by
// name ignoring case.
std::vector<std::string> FileNamesIn(const std::string& folder,
                                     bool (*wanted)(const std::string& lower_name,
                                                    const std::string& lower_slug),
                                     const std::string& app_slug) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error opening or advancing the iterator ends the listing quietly with the names found so
  // far. A file whose type cannot be read is skipped.
  fs::directory_iterator it(folder, ec), end;
  const std::string lower_slug = LowerAscii(app_slug);
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    const std::string name = it->path().filename().string();
    if (wanted(LowerAscii(name), lower_slug)) names.push_back(name);
  }
  // The stable sort keeps directory order for names that differ only in case.
  std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

bool AnyBackup(const std::string& lower_name, const std::string&) {
  return EndsWith(lower_name, kBackupExtension);
}

// The file name and slug are both lower-cased by FileNamesIn. For slug "shop", "SHOP_x.ZNVBKP"
// matches and "shopx.znvbkp" does not.
bool ThisAppsBackup(const std::string& lower_name, const std::string& lower_slug) {
  return StartsWith(lower_name, lower_slug + "_") && EndsWith(lower_name, kBackupExtension);
}

std::string ModifiedText(const fs::path& path) {
  struct stat info {};
  // An empty text if the file cannot be stat'ed.
  if (::stat(path.c_str(), &info) != 0) return "";
  return LocalTimeText(static_cast<int64_t>(info.st_mtime));
}

// An unset variable gives an empty string, and values are trimmed.
std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? Trim(value) : std::string();
}

}  // namespace

// ---- Time ----

int64_t UnixNow() {
  // Rebuilds the epoch from the local fields of CurrentClock() instead of reading the system time,
  // so the schedule follows that clock. With tm_isdst at -1, mktime decides whether daylight
  // saving applies.
  const LocalDateTime now = CurrentClock().Now();
  std::tm local{};
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

std::string LocalTimeText(int64_t unix_seconds) {
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // An empty text if the time cannot be converted.
  if (localtime_r(&time, &local) == nullptr) return "";
  return TimeStampText({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec});
}

std::string NowText() { return TimeStampText(CurrentClock().Now()); }

// ---- Paths ----

std::string WithTrailingSeparator(const std::string& folder) {
  // Only '/' counts as a separator here, and an empty folder stays empty.
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

std::string FileNamePart(const std::string& path) {
  // Either slash splits the path, so Windows-style paths work too. A path with neither slash is
  // returned whole.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// ---- The store ----

Json DefaultBackupConfig(const TZanoviManager& manager) {
  Json config = Json::object();
  config["enabled"] = false;
  config["interval"] = "daily";
  config["localFolder"] = manager.BackupsFolder();
  config["networkFolder"] = "";
  config["remoteCloudEnabled"] = false;
  config["cloudEmail"] = "";
  config["lastCloudBackupAt"] = "";
  config["passphrase"] = "";
  config["keepCount"] = kDefaultKeepCount;
  config["lastBackupAt"] = "";
  config["lastBackupStatus"] = "never";
  config["lastBackupMessage"] = "";
  config["lastBackupFile"] = "";
  // An epoch of 0 means no backup is scheduled.
  config["nextBackupEpoch"] = 0;
  return config;
}

Json LoadBackupConfig(const TZanoviManager& manager) {
  std::optional<Json> stored =
      manager.ReadJsonStore(kBackupConfigFile, TZanoviManager::StoreKind::kObject);
  // A stored object is used as it is, without merging in the defaults. Readers therefore supply
  // their own fallbacks through TextOr and BackupInteger.
  return stored ? std::move(*stored) : DefaultBackupConfig(manager);
}

void SaveBackupConfig(const TZanoviManager& manager, const Json& config) {
  manager.WriteJsonStore(kBackupConfigFile, config);
}

bool BackupFlag(const Json& config, const char* key) {
  const auto it = config.find(key);
  // A missing or non-boolean value counts as false.
  return it != config.end() && it->is_boolean() && it->get<bool>();
}

int64_t BackupInteger(const Json& config, const char* key, int64_t fallback) {
  const auto it = config.find(key);
  if (it == config.end() || !it->is_number()) return fallback;
  // Floating values are truncated toward zero, so 7.9 gives 7.
  if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
  return it->get<int64_t>();
}

std::string BackupLocalFolder(const TZanoviManager& manager, const Json& config) {
  const std::string folder = Trim(TextOr(config, "localFolder"));
  // A blank folder falls back to the manager's backups folder.
  return folder.empty() ? manager.BackupsFolder() : folder;
}

int64_t BackupIntervalSeconds(const std::string& interval) {
  // Case and surrounding spaces are ignored. Unknown names get the daily 86400 seconds.
  const std::string name = LowerAscii(Trim(interval));
  if (name == "hourly") return 3600;
  if (name == "6hours") return 21600;
  if (name == "weekly") return 604800;
  return 86400;
}

// ---- Routes ----

std::string BackupStatusJson(TZanoviManager& manager) {
  // The lock is held for the whole reply, directory listings included.
  std::lock_guard<std::mutex> guard(manager.Lock());
  const Json stored = LoadBackupConfig(manager);
  const std::string local_folder = BackupLocalFolder(manager, stored);
  const std::string network_folder = Trim(TextOr(stored, "networkFolder"));
  const std::string passphrase = TextOr(stored, "passphrase");
  const bool enabled = BackupFlag(stored, "enabled");
  const int64_t next_epoch = BackupInteger(stored, "nextBackupEpoch", 0);

  const Json integrations = LoadIntegrations(manager);
  const auto notifications = integrations.find("notificationsEnabled");

  Json config = Json::object();
  config["enabled"] = enabled;
  config["interval"] = TextOr(stored, "interval", "daily");
  config["localFolder"] = local_folder;
  config["networkFolder"] = network_folder;
  config["remoteCloudEnabled"] = BackupFlag(stored, "remoteCloudEnabled");
  config["cloudEmail"] = Trim(TextOr(stored, "cloudEmail"));
  config["lastCloudBackupAt"] = TextOr(stored, "lastCloudBackupAt");
  // The reply carries only this flag and MaskSecret's form of the passphrase, never the stored
  // text itself.
  config["passphraseConfigured"] = Trim(passphrase).size() >= 4;
  config["passphraseMask"] = MaskSecret(passphrase);
  config["keepCount"] = BackupInteger(stored, "keepCount", kDefaultKeepCount);
  config["lastBackupAt"] = TextOr(stored, "lastBackupAt");
  config["lastBackupStatus"] = TextOr(stored, "lastBackupStatus", "never");
  config["lastBackupMessage"] = TextOr(stored, "lastBackupMessage");
  config["lastBackupFile"] = TextOr(stored, "lastBackupFile");
  // Empty when backups are disabled or nothing is scheduled.
  config["nextBackupAt"] = enabled && next_epoch > 0 ? LocalTimeText(next_epoch) : "";
  // Notifications count as on when the integrations store has no boolean for them.
  config["notificationsEnabled"] =
      notifications != integrations.end() && notifications->is_boolean()
          ? notifications->get<bool>()
          : true;

  Json backups = Json::array();
  ListBackups(local_folder, "On This Device", manager.AppSlug(), backups);
  // The network folder is listed only when it resolves to a different place than the local folder,
  // so the same files are not listed twice under two labels.
  if (!network_folder.empty()) {
    std::error_code ec;
    const fs::path local_full = fs::weakly_canonical(fs::absolute(local_folder, ec), ec);
    std::error_code ec2;
    const fs::path network_full = fs::weakly_canonical(fs::absolute(network_folder, ec2), ec2);
    if (local_full.lexically_normal() != network_full.lexically_normal())
      ListBackups(network_folder, "Your Drive / Shared Folder", manager.AppSlug(), backups);
  }

  Json reply = Json::object();
  reply["ok"] = true;
  reply["config"] = std::move(config);
  reply["backups"] = std::move(backups);
  // The drive folders found on this machine are offered as suggestions on every status reply.
  reply["detectedDrives"] = DetectCloudFolders(manager.AppSlug());
  return DumpJson(reply);
}

// Only keys present in the request change the stored config. A present text key that is not a
// string reads as empty, and a present flag that is not a boolean reads as false.
std::string SaveBackupSettings(TZanoviManager& manager, const Json& request, int& status) {
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    Json config = LoadBackupConfig(manager);
    auto text = [&](const char* key) -> std::optional<std::string> {
      const auto it = request.find(key);
      if (it == request.end()) return std::nullopt;
      return it->is_string() ? it->get<std::string>() : std::string();
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
      const auto it = request.find(key);
      if (it == request.end()) return std::nullopt;
      return it->is_boolean() && it->get<bool>();
    };
    if (std::optional<bool> enabled = flag("enabled")) config["enabled"] = *enabled;
    if (std::optional<std::string> interval = text("interval")) {
      const std::string name = LowerAscii(Trim(*interval));
      config["interval"] = IsKnownInterval(name) ? name : "daily";
    }
    if (std::optional<std::string> local = text("localFolder")) {
      const std::string folder = Trim(*local);
      // A blank folder resets to the manager's default instead of storing an empty path.
      config["localFolder"] = folder.empty() ? manager.BackupsFolder() : folder;
    }
    if (std::optional<std::string> network = text("networkFolder"))
      config["networkFolder"] = Trim(*network);
    if (std::optional<bool> cloud = flag("remoteCloudEnabled"))
      config["remoteCloudEnabled"] = *cloud;
    if (std::optional<std::string> email = text("cloudEmail"))
      config["cloudEmail"] = LowerAscii(Trim(*email));
    if (std::optional<std::string> passphrase = text("passphrase")) {
      const std::string password = Trim(*passphrase);
      // A blank passphrase keeps the stored one, so this route cannot clear it.
      if (!password.empty()) config["passphrase"] = password;
    }
    if (request.contains("keepCount")) {
      const Json& keep = request["keepCount"];
      // Integers are taken as they are. Numeric strings must be digits only after trimming, and
      // anything else keeps the default 30. All of these are then clamped to 3..365, so "12" gives
      // 12, 1000 gives 365, 2.9 gives 3 and "abc" gives 30.
      int64_t count = kDefaultKeepCount;
      if (keep.is_number_integer()) {
        count = keep.get<int64_t>();
      } else if (keep.is_number_float()) {
        const double value = keep.get<double>();
        // Huge doubles are bounded before the cast, because converting an out-of-range double to
        // an integer is undefined.
        count = value < -1e9 ? -1000000000 : value > 1e9 ? 1000000000 : static_cast<int64_t>(value);
      } else if (keep.is_string()) {
        char* end = nullptr;
        const std::string digits = Trim(keep.get<std::string>());
        const long long parsed = std::strtoll(digits.c_str(), &end, 10);
        if (!digits.empty() && end != nullptr && *end == '\0') count = parsed;
      }
      config["keepCount"] = std::clamp<int64_t>(count, kMinKeepCount, kMaxKeepCount);
    }
    const bool enabled = BackupFlag(config, "enabled");
    // Enabling without a usable password returns before anything is saved, so the stored config is
    // unchanged.
    if (enabled && Trim(TextOr(config, "passphrase")).size() < 4) {
      status = 422;
      return JsonErrorReply(kPasswordNeeded);
    }
    // Every successful save reschedules a full interval from now. Disabling sets the epoch to 0.
    config["nextBackupEpoch"] =
        enabled ? UnixNow() + BackupIntervalSeconds(TextOr(config, "interval", "daily")) : 0;
    SaveBackupConfig(manager, config);

    if (std::optional<bool> notify = flag("notificationsEnabled")) {
      const auto it = request.find("notificationsEnabled");
      Json integrations = LoadIntegrations(manager);
      // A present but non-boolean value turns notifications on, because the check falls back to
      // true.
      integrations["notificationsEnabled"] = it->is_boolean() ? *notify : true;
      SaveIntegrations(manager, integrations);
    }
  }
  // Status 200 is set only on this path, after the lock has been released.
  status = 200;
  return BackupStatusJson(manager);
}

std::string PickBackupFolder(const Json& request) {
  const auto initial_it = request.find("initialPath");
  const std::string initial = initial_it != request.end() && initial_it->is_string()
                                  ? Trim(initial_it->get<std::string>())
                                  : "";
  std::vector<std::string> args = {
      "--file-selection", "--directory",
      "--title=Choose Backup Folder (Google Drive, OneDrive, Dropbox, USB or PC Folder)"};
  // The dialog is preset only when the initial path is an existing folder. The trailing separator
  // points it inside that folder.
  if (IsFolder(initial)) args.push_back("--filename=" + WithTrailingSeparator(initial));
  const ProcessResult result = RunProcess("zenity", args, kPickerTimeoutMs);
  if (!result.ok) return kPickCancelled;
  // The chooser prints the folder on its own line; a desktop may add warnings
  // on other lines, so take the last line that names an existing folder.
  std::string chosen;
  size_t start = 0;
  // The <= comparison lets the loop read a last line that has no newline. It stops once start
  // passes the end.
  while (start <= result.output.size()) {
    size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = Trim(std::string_view(result.output).substr(start, end - start));
    // Only absolute paths to existing folders are taken, and a later match replaces an earlier
    // one.
    if (!line.empty() && line.front() == '/' && IsFolder(line)) chosen = line;
    start = end + 1;
  }
  if (chosen.empty()) return kPickCancelled;
  Json reply = Json::object();
  reply["ok"] = true;
  reply["path"] = chosen;
  return DumpJson(reply);
}

// ---- Schedule ----

void BackupScheduleCheck(TZanoviManager& manager) {
  // The time is read once and used both for the due test and for the next slot.
  const int64_t now = UnixNow();
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    Json config = LoadBackupConfig(manager);
    // A backup is due when it is enabled, the password is long enough, and the next epoch is
    // either unset or already reached.
    const bool due = BackupFlag(config, "enabled") &&
                     Trim(TextOr(config, "passphrase")).size() >= 4 &&
                     (BackupInteger(config, "nextBackupEpoch", 0) < 1 ||
                      BackupInteger(config, "nextBackupEpoch", 0) <= now);
    if (!due) return;
    // The next slot is saved before the run starts. A failed or slow run therefore still waits a
    // full interval, and a second check cannot start another run for the same slot.
    config["nextBackupEpoch"] = now + BackupIntervalSeconds(TextOr(config, "interval", "daily"));
    SaveBackupConfig(manager, config);
  }
  BackupRunRequest scheduled;
  scheduled.scheduled = true;
  int status = 200;
  // The status that RunBackup reports is not used here.
  RunBackup(manager, scheduled, status);
}

// ---- Saved backups ----

void ListBackups(const std::string& folder, const std::string& label, const std::string& app_slug,
                 Json& entries) {
  const std::string trimmed = Trim(folder);
  if (!IsFolder(trimmed)) return;
  const std::string base = WithTrailingSeparator(trimmed);
  const std::vector<std::string> names = FileNamesIn(trimmed, AnyBackup, app_slug);
  const std::string prefix = LowerAscii(app_slug) + "_";
  // Walking the name list backwards puts entries in descending case-insensitive name order.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const fs::path path = fs::path(base) / *name;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    Json entry = Json::object();
    entry["fileName"] = *name;
    entry["fullPath"] = base + *name;
    entry["location"] = label;
    // Other apps' .znvbkp files are listed too, marked false here.
    entry["matchesApp"] = StartsWith(LowerAscii(*name), prefix);
    entry["modifiedAt"] = ModifiedText(path);
    // A size that cannot be read is reported as 0.
    entry["sizeBytes"] = ec ? 0 : static_cast<int64_t>(size);
    entries.push_back(std::move(entry));
  }
}

void PruneBackups(const std::string& folder, const std::string& app_slug, int64_t keep_count) {
  const std::string trimmed = Trim(folder);
  // Keep counts below 2, including 0 and negative ones, prune nothing.
  if (keep_count < 2 || !IsFolder(trimmed)) return;
  std::vector<std::string> names = FileNamesIn(trimmed, ThisAppsBackup, app_slug);
  size_t first = 0;
  // The names that sort first are removed until keep_count remain. With 5 files and a keep count
  // of 3, the first two names go. A failed removal is ignored but still counted.
  while (names.size() - first > static_cast<size_t>(keep_count)) {
    std::error_code ec;
    fs::remove(fs::path(trimmed) / names[first], ec);
    ++first;
  }
}

Json DetectCloudFolders(const std::string& app_slug) {
  // The home folder stands where a Windows desktop has the user profile; the
  // drive clients of Linux desktops keep their folders there.
  std::string home = EnvText("HOME");
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  struct Candidate {
    const char* label;
    std::string folder;
  };
  std::vector<Candidate> candidates;
  // Candidates are checked in this order, so when two entries resolve to the same folder the
  // earlier label wins.
  if (!home.empty()) {
    candidates.push_back({"Google Drive", home + "/Google Drive"});
    candidates.push_back({"Google Drive", home + "/My Drive"});
  }
  const std::string onedrive = EnvText("OneDrive");
  if (!onedrive.empty()) candidates.push_back({"OneDrive", onedrive});
  const std::string onedrive_work = EnvText("OneDriveCommercial");
  if (!onedrive_work.empty()) candidates.push_back({"OneDrive (Work)", onedrive_work});
  if (!home.empty()) {
    candidates.push_back({"OneDrive", home + "/OneDrive"});
    candidates.push_back({"Dropbox", home + "/Dropbox"});
    candidates.push_back({"iCloud Drive", home + "/iCloudDrive"});
    candidates.push_back({"Nextcloud", home + "/Nextcloud"});
    candidates.push_back({"pCloud Drive", home + "/pCloudDrive"});
  }
  Json drives = Json::array();
  std::vector<std::string> taken;
  for (Candidate& candidate : candidates) {
    std::string root = Trim(candidate.folder);
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!IsFolder(root)) continue;
    // Folders are compared ignoring case, so each existing folder is offered once.
    if (std::any_of(taken.begin(), taken.end(),
                    [&](const std::string& t) { return EqualsIgnoringCase(t, root); }))
      continue;
    taken.push_back(root);
    Json drive = Json::object();
    drive["name"] = candidate.label;
    // Only a suggested path is built here, and no folder is created.
    drive["path"] = root + "/Zanovi Backups/" + app_slug;
    drive["root"] = root;
    drives.push_back(std::move(drive));
  }
  return drives;
}

}  // namespace zanovi
