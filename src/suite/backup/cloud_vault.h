// The cloud backup vault of the vendor service ("Remote Cloud"): a vault is
// named by the property's cloud e-mail (or the machine id) and every request
// carries a proof made from that identity and the backup password; the
// password itself is never sent. Containers travel unchanged.
//
// Thread-safety: stored values are read under the manager lock; the web
// calls run without it.
#pragma once

#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

// SHA-256 hex of the vault label, the app slug, "|", the identity (trimmed,
// lower-cased), "|" and the password (trimmed).
std::string VaultProof(const std::string& app_slug, const std::string& identity,
                       const std::string& password);

// Uploads a backup container; false with the error text for staff.
bool CloudUploadBackup(TZanoviManager& manager, const std::string& file_name,
                       const std::string& cloud_email, const std::string& password,
                       const std::string& container, std::string& error);

// POST /api/zanovi/backup/cloud/status, /restore and /delete.
std::string CloudBackupStatus(TZanoviManager& manager, const Json& request, int& status);
std::string CloudRestoreBackup(TZanoviManager& manager, const Json& request, int& status);
std::string CloudDeleteBackup(TZanoviManager& manager, const Json& request, int& status);

}  // namespace zanovi
