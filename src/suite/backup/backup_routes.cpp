// Backups: the routes under "/api/zanovi/backup/".
#include "common/request_values.h"
#include "common/text.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_run.h"
#include "suite/backup/cloud_vault.h"
#include "suite/suite_routes.h"

namespace zanovi {

namespace {

// True only for a JSON boolean true. A string "true", the number 1 or a missing key all count as
// false.
bool FlagOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Returns false when the path is outside "/api/zanovi/backup/" or when the method and path match
// no route, so the caller can try other handlers. True means the body has been set. Only download
// and the POST routes receive `status` to set.
bool HandleBackupRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                       std::string& body) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (!StartsWith(path, "/api/zanovi/backup/")) return false;
  if (method == "GET" && path == "/api/zanovi/backup/status") {
    body = BackupStatusJson(manager);
  } else if (method == "GET" && path == "/api/zanovi/backup/download") {
    body = DownloadBackup(manager, SuiteQueryParam(request.query_text, "file"),
                          SuiteQueryParam(request.query_text, "source"), status);
  } else if (method != "POST") {
    return false;
  } else if (path == "/api/zanovi/backup/config") {
    body = SaveBackupSettings(manager, SuiteRequestObject(request.body), status);
  } else if (path == "/api/zanovi/backup/pick-folder") {
    body = PickBackupFolder(SuiteRequestObject(request.body));
  } else if (path == "/api/zanovi/backup/run-now") {
    const Json object = SuiteRequestObject(request.body);
    // Texts that are empty or missing here make RunBackup fall back to the stored settings.
    // "downloadBase64" asks for the container itself to be returned in the reply.
    BackupRunRequest run;
    run.password = TextOr(object, "passphrase");
    run.local_folder = TextOr(object, "localFolder");
    run.network_folder = TextOr(object, "networkFolder");
    run.cloud_email = TextOr(object, "cloudEmail");
    run.include_data = FlagOf(object, "downloadBase64");
    run.upload_to_cloud = FlagOf(object, "uploadToCloud");
    body = RunBackup(manager, run, status);
  } else if (path == "/api/zanovi/backup/restore") {
    body = RestoreBackup(manager, SuiteRequestObject(request.body), status);
  } else if (path == "/api/zanovi/backup/cloud/status") {
    body = CloudBackupStatus(manager, SuiteRequestObject(request.body), status);
  } else if (path == "/api/zanovi/backup/cloud/restore") {
    body = CloudRestoreBackup(manager, SuiteRequestObject(request.body), status);
  } else if (path == "/api/zanovi/backup/cloud/delete") {
    body = CloudDeleteBackup(manager, SuiteRequestObject(request.body), status);
  } else {
    return false;
  }
  return true;
}

}  // namespace zanovi
