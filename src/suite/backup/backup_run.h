// Backup runs, restores and downloads: the record files of the data folder
// packed into an archive, encrypted into a container under the backup
// password, saved to the local folder (and a second folder), pruned, and
// optionally sent to the cloud vault; and the way back.
//
// Thread-safety: the config store is read and written under the manager
// lock; packing, encryption, file writes and uploads run outside it, so the
// front desk keeps working during a backup. A restore holds the lock while it
// writes files.
#pragma once

#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

struct BackupRunRequest {
  std::string password;
  std::string local_folder;
  std::string network_folder;
  std::string cloud_email;
  bool upload_to_cloud = false;
  bool include_data = false;  // the reply carries the container in base64
  bool scheduled = false;
};

// POST /api/zanovi/backup/run-now (and the scheduled run): the reply, with
// status 200, 422 or 500.
std::string RunBackup(TZanoviManager& manager, const BackupRunRequest& request, int& status);

// POST /api/zanovi/backup/restore: {"passphrase", "dataBase64" or "filePath"}.
// The whole archive is verified before anything is written.
std::string RestoreBackup(TZanoviManager& manager, const Json& request, int& status);

// GET /api/zanovi/backup/download?file=...&source=...: a saved backup in base64.
std::string DownloadBackup(TZanoviManager& manager, const std::string& file,
                           const std::string& source, int& status);

// The archive text of the data folder's record files (compact JSON), and how
// many files it holds. Exposed for tests and the benchmark.
std::string BuildBackupArchive(TZanoviManager& manager, const std::string& created_at,
                               int& packed_files);

}  // namespace zanovi
