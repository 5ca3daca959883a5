/*
 * Talks to the vendor's cloud backup vault with HTTP POSTs carrying JSON bodies: it uploads a
 * backup container, asks for the vault's status, downloads a backup and hands it to RestoreBackup,
 * and deletes a backup. Every request names the vault by the lower-cased e-mail, or by the machine
 * id when there is no e-mail. It proves the backup password through VaultProof instead of putting
 * the password in the body. CredentialsFor fills a missing e-mail or password from the backup
 * config under the manager lock, and IdentityBody builds the shared request body from the result;
 * the web calls themselves run without the lock.
 */
#include "suite/backup/cloud_vault.h"

#include <cstdlib>

#include "common/crypto.h"
#include "common/request_values.h"
#include "common/text.h"
#include "platform/network.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_run.h"
#include "suite/integrations/outbound_http.h"
#include "suite/service_urls.h"
#include "suite/suite_text.h"

namespace zanovi {

namespace {

// Fixed by the vendor service: 19 characters ending with a bar.
constexpr char kVaultLabel[] = "ZANOVI_CLOUD_VAULT|";
// The proof hashes these exact bytes, so a change to the label's length stops the build.
static_assert(sizeof(kVaultLabel) - 1 == 19);

// These staff-facing texts are used when the HTTP call itself fails (result.ok is false), not when
// the vault answers with an error.
constexpr char kUploadUnreachable[] =
    "Could not connect to Remote Cloud right now. Your backup is still saved safely on this "
    "device.";
constexpr char kStatusUnreachable[] =
    "Could not connect to Remote Cloud right now. Check your internet connection.";
constexpr char kChooseBackup[] = "Select a Remote Cloud backup to restore.";
constexpr char kRestorePassword[] =
    "Enter your Backup Password (at least 4 characters) to unlock and restore this cloud backup.";
constexpr char kDownloadUnreachable[] =
    "Could not download backup from Remote Cloud. Check your internet connection.";
constexpr char kUnreadableCopy[] = "Could not read Remote Cloud backup.";
constexpr char kEmptyCopy[] = "Remote Cloud backup copy was empty.";
constexpr char kMissingId[] = "Missing backup ID.";
constexpr char kDeleteUnreachable[] = "Could not connect to Remote Cloud right now.";

// Gives, for example, base + "/api/suite/" + slug + "/cloud-backup/status"; the operation carries
// its own leading slash.
std::string VaultUrl(const TZanoviManager& manager, const std::string& operation) {
  return ServiceBaseUrl(OutsideService::kVault) + "/api/suite/" + manager.AppSlug() + operation;
}

// The backup id as the last path segment: the vault's ids (letters, digits,
// "-", "_", ".", "~") go as they are; any other byte is percent-encoded, so
// an id can never step to another path of the service or add a query.
std::string IdInPath(const std::string& id) {
  // UrlEncode leaves dots as they are, so "." and ".." would remain dot segments that URL
  // resolution collapses into the current or parent path; percent-encoding them keeps the id
  // literal.
  const std::string encoded = UrlEncode(id);
  if (encoded == ".") return "%2E";
  if (encoded == "..") return "%2E%2E";
  return encoded;
}

HttpResult VaultPost(const std::string& url, const Json& body) {
  return HttpRequest("POST", url, DumpJson(body), "application/json", "application/json");
}

// An unset variable and one that holds only spaces both give an empty string.
std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? Trim(value) : std::string();
}

// The name the vault shows for this computer. Where Windows has
// COMPUTERNAME, a Linux desktop has the host name.
std::string DeviceName() {
  // Tried in this order: COMPUTERNAME, HOSTNAME, the system host name, and finally the fixed text
  // "Linux PC".
  std::string name = EnvText("COMPUTERNAME");
  if (name.empty()) name = EnvText("HOSTNAME");
  if (name.empty()) name = Trim(HostName());
  return name.empty() ? "Linux PC" : name;
}

// The e-mail (lower-cased) and password of a request, each taken from the
// config store when the request has none.
struct VaultCredentials {
  std::string email;
  std::string password;
  // The vault's name for the caller: the e-mail, or the machine id when no e-mail is known from
  // either source.
  std::string identity;
};

VaultCredentials CredentialsFor(TZanoviManager& manager, const Json& request) {
  VaultCredentials credentials;
  credentials.email = LowerAscii(Trim(TextOr(request, "cloudEmail")));
  credentials.password = Trim(TextOr(request, "passphrase"));
  // The lock and the config read happen only when something is missing, so a request that carries
  // both values never touches the store.
  if (credentials.email.empty() || credentials.password.empty()) {
    std::lock_guard<std::mutex> guard(manager.Lock());
    const Json config = LoadBackupConfig(manager);
    if (credentials.email.empty())
      credentials.email = LowerAscii(Trim(TextOr(config, "cloudEmail")));
    if (credentials.password.empty()) credentials.password = Trim(TextOr(config, "passphrase"));
  }
  credentials.identity = credentials.email.empty() ? manager.MachineId() : credentials.email;
  return credentials;
}

Json IdentityBody(const TZanoviManager& manager, const VaultCredentials& credentials,
                  bool proof_always) {
  Json body = Json::object();
  body["email"] = credentials.email;
  body["machine_id"] = manager.MachineId();
  // Unless proof_always is set, a password shorter than 4 characters (or no password) sends a body
  // with no vault_proof field; restore passes true because it has already rejected such passwords.
  if (proof_always || credentials.password.size() >= 4)
    body["vault_proof"] = VaultProof(manager.AppSlug(), credentials.identity, credentials.password);
  return body;
}

}  // namespace

std::string VaultProof(const std::string& app_slug, const std::string& identity,
                       const std::string& password) {
  return Sha256Hex(std::string(kVaultLabel) + app_slug + "|" + LowerAscii(Trim(identity)) + "|" +
                   Trim(password));
}

bool CloudUploadBackup(TZanoviManager& manager, const std::string& file_name,
                       const std::string& cloud_email, const std::string& password,
                       const std::string& container, std::string& error) {
  error.clear();
  const std::string email = LowerAscii(Trim(cloud_email));
  // Nothing here comes from the config, unlike CredentialsFor; the proof is sent even when the
  // password is short.
  const std::string identity = email.empty() ? manager.MachineId() : email;
  Json body = Json::object();
  body["email"] = email;
  body["machine_id"] = manager.MachineId();
  body["vault_proof"] = VaultProof(manager.AppSlug(), identity, password);
  body["filename"] = file_name;
  body["device_name"] = DeviceName();
  body["app_version"] = kSuiteVersion;
  body["backup_base64"] = Base64Encode(container);
  const HttpResult result = VaultPost(VaultUrl(manager, "/cloud-backup/upload"), body);
  // Drops the body as soon as the call returns, because it holds a second copy of the container in
  // base64.
  body = Json();
  if (!result.ok) {
    error = kUploadUnreachable;
    return false;
  }
  const Json answer = Json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_object()) {
    const auto ok = answer.find("ok");
    // Success needs both a 2xx code and "ok" as the boolean true; "ok":"true", or a 2xx answer
    // with no "ok", counts as a failure.
    if (result.status >= 200 && result.status <= 299 && ok != answer.end() && ok->is_boolean() &&
        ok->get<bool>())
      return true;
    error = Trim(TextOr(answer, "error"));
  }
  // For example, a 500 answer whose body is not JSON or has no "error" gives "Remote Cloud upload
  // did not complete (code 500)."
  if (error.empty())
    error = Format("Remote Cloud upload did not complete (code %d).", result.status);
  return false;
}

std::string CloudBackupStatus(TZanoviManager& manager, const Json& request, int& status) {
  const VaultCredentials credentials = CredentialsFor(manager, request);
  const HttpResult result = VaultPost(VaultUrl(manager, "/cloud-backup/status"),
                                      IdentityBody(manager, credentials, false));
  if (!result.ok) {
    status = 503;
    return JsonErrorReply(kStatusUnreachable);
  }
  // Any answer from the vault, error codes included, goes back to the caller as it is; only a
  // failed connection becomes 503.
  status = result.status;
  return result.body;
}

std::string CloudRestoreBackup(TZanoviManager& manager, const Json& request, int& status) {
  const std::string backup_id = Trim(TextOr(request, "backupId"));
  if (backup_id.empty()) {
    status = 422;
    return JsonErrorReply(kChooseBackup);
  }
  const VaultCredentials credentials = CredentialsFor(manager, request);
  // Checked after the config fallback, so a stored password also satisfies it.
  if (credentials.password.size() < 4) {
    status = 422;
    return JsonErrorReply(kRestorePassword);
  }
  Json body = IdentityBody(manager, credentials, true);
  body["as_json"] = true;
  HttpResult result =
      VaultPost(VaultUrl(manager, "/cloud-backup/download/" + IdInPath(backup_id)), body);
  if (!result.ok) {
    status = 503;
    return JsonErrorReply(kDownloadUnreachable);
  }
  // The vault's own error reply and its code pass through unchanged.
  if (result.status < 200 || result.status > 299) {
    status = result.status;
    return result.body;
  }
  Json answer = Json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  // The base64 copy can be large, so the raw body and then the parsed answer are released before
  // the restore; this means fewer copies are held at once.
  std::string().swap(result.body);
  if (!answer.is_object()) {
    status = 502;
    return JsonErrorReply(kUnreadableCopy);
  }
  std::string data = Trim(TextOr(answer, "backup_base64"));
  answer = Json();
  if (data.empty()) {
    status = 404;
    return JsonErrorReply(kEmptyCopy);
  }
  Json restore = Json::object();
  restore["dataBase64"] = std::move(data);
  restore["passphrase"] = credentials.password;
  // RestoreBackup sets the status and verifies the archive with the same password that formed the
  // proof.
  return RestoreBackup(manager, restore, status);
}

std::string CloudDeleteBackup(TZanoviManager& manager, const Json& request, int& status) {
  const std::string backup_id = Trim(TextOr(request, "backupId"));
  if (backup_id.empty()) {
    status = 422;
    return JsonErrorReply(kMissingId);
  }
  const VaultCredentials credentials = CredentialsFor(manager, request);
  const HttpResult result =
      VaultPost(VaultUrl(manager, "/cloud-backup/delete/" + IdInPath(backup_id)),
                IdentityBody(manager, credentials, false));
  if (!result.ok) {
    status = 503;
    return JsonErrorReply(kDeleteUnreachable);
  }
  status = result.status;
  return result.body;
}

}  // namespace zanovi
