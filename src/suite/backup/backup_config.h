// Backup settings and schedule: the config store "zanovi_backup_config.json"
// (it holds the backup password, so it is written owner-only like every
// suite store), the status and settings routes, the scheduler's check, the
// listing and pruning of saved backups, synced-drive detection and the
// folder picker.
//
// Thread-safety: functions marked "caller holds the lock" expect the manager
// lock; the route handlers take it themselves and never hold it while a
// backup runs or a dialog is open.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

inline constexpr char kBackupConfigFile[] = "zanovi_backup_config.json";

// ---- Time ----
// The clock's "now" as Unix seconds (the clock gives local wall time).
int64_t UnixNow();
// Unix seconds as local "yyyy-mm-dd hh:nn:ss".
std::string LocalTimeText(int64_t unix_seconds);
// The clock's "now" as local "yyyy-mm-dd hh:nn:ss".
std::string NowText();

// ---- Paths ----
// The folder with one trailing "/" added when missing (empty stays empty).
std::string WithTrailingSeparator(const std::string& folder);
// The part after the last "/" or "\".
std::string FileNamePart(const std::string& path);

// ---- The store ----
// A new store with every key's default, in the store's order.
Json DefaultBackupConfig(const TZanoviManager& manager);
// The stored object, or the defaults when the file is missing, unreadable,
// not JSON or not an object. A stored object is not completed: readers use
// the Backup* accessors below for missing keys. Caller holds the lock.
Json LoadBackupConfig(const TZanoviManager& manager);
// Caller holds the lock. Throws when the file cannot be written.
void SaveBackupConfig(const TZanoviManager& manager, const Json& config);

// Members with their defaults when missing or of another type (texts: TextOr).
bool BackupFlag(const Json& config, const char* key);
int64_t BackupInteger(const Json& config, const char* key, int64_t fallback);
// The trimmed "localFolder", or the backups folder when empty.
std::string BackupLocalFolder(const TZanoviManager& manager, const Json& config);

// "hourly" 3600, "6hours" 21600, "weekly" 604800, anything else 86400.
int64_t BackupIntervalSeconds(const std::string& interval);

// ---- Routes ----
// GET /api/zanovi/backup/status (also the reply of a settings save).
std::string BackupStatusJson(TZanoviManager& manager);
// POST /api/zanovi/backup/config.
std::string SaveBackupSettings(TZanoviManager& manager, const Json& request, int& status);
// POST /api/zanovi/backup/pick-folder: the desktop's folder chooser (zenity);
// {"ok":false,"cancelled":true} when cancelled or when there is no desktop.
std::string PickBackupFolder(const Json& request);

// ---- Schedule ----
// Every 20 s on the scheduler thread: claims and runs a due backup.
void BackupScheduleCheck(TZanoviManager& manager);

// ---- Saved backups ----
// Appends one listing entry per "*.znvbkp" file of the folder, newest
// (last by name) first.
void ListBackups(const std::string& folder, const std::string& label, const std::string& app_slug,
                 Json& entries);
// Deletes this app's oldest backups of the folder until `keep_count` remain;
// nothing below a keep count of 2. Other apps' backups are never touched.
void PruneBackups(const std::string& folder, const std::string& app_slug, int64_t keep_count);
// Synced-drive folders found in the home folder (and the OneDrive variables).
Json DetectCloudFolders(const std::string& app_slug);

}  // namespace zanovi
