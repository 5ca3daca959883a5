// The cloud vault against a loopback stand-in of the vendor service: what each
// call sends (never the password), how answers and failures are passed on, and
// a restore from the vault end to end.
#include "suite/backup/cloud_vault.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "fakes/fake_service.h"
#include "suite/backup/archive_crypto.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_run.h"
#include "suite/suite_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::FakeReply;
using testing::FakeService;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::WriteFile;

constexpr char kPassword[] = "vault-pass-2025";
constexpr char kBase[] = "/api/suite/zanovi-hotel-pms";

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class CloudVaultTest : public testing::SuiteFixture {
 protected:
  FakeService vault_;
  ScopedEnv vault_url_{"ZANOVI_VAULT_URL", vault_.BaseUrl()};
  ScopedEnv api_base_{"ZANOVI_API_BASE", "http://127.0.0.1:9"};  // never used by the vault
  // Fixes the device name so the upload's device_name can be checked. These members are
  // initialised in declaration order, so vault_ exists before vault_url_ reads its base URL.
  ScopedEnv computer_{"COMPUTERNAME", "FRONT-DESK-1"};

  // Resets status before each call, so a value left over from the previous call cannot pass a
  // check.
  std::string Call(std::string (*handler)(TZanoviManager&, const Json&, int&), const Json& request,
                   int& status) {
    status = 0;
    return handler(manager_, request, status);
  }
};

TEST_F(CloudVaultTest, VaultProofNamesTheVaultWithoutThePassword) {
  // Spaces are trimmed from the email and the password, and the email is lower-cased, so both
  // spellings give one proof.
  const std::string proof = VaultProof("zanovi-hotel-pms", " Desk@Lodge.KE ", " pass-1234 ");
  EXPECT_EQ(proof, VaultProof("zanovi-hotel-pms", "desk@lodge.ke", "pass-1234"));
  // The proof is the SHA-256 hex of a fixed label, the slug, the email and the password, joined by
  // '|'.
  EXPECT_EQ(proof, Sha256Hex("ZANOVI_CLOUD_VAULT|zanovi-hotel-pms|desk@lodge.ke|pass-1234"));
  // A single added character in the password gives another proof.
  EXPECT_NE(proof, VaultProof("zanovi-hotel-pms", "desk@lodge.ke", "pass-12345"));
}

TEST_F(CloudVaultTest, ARunUploadsTheContainerAndRecordsTheOutcome) {
  vault_.Reply("POST", std::string(kBase) + "/cloud-backup/upload",
               FakeReply::Json(200, R"({"ok":true})"));
  BackupRunRequest run;
  run.password = kPassword;
  // Padded and mixed case; the upload body shows the email trimmed and lower-cased.
  run.cloud_email = " Desk@River-Lodge.CO.KE ";
  run.upload_to_cloud = true;
  int status = 0;
  const Json reply = Json::parse(RunBackup(manager_, run, status));
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(reply["cloudSaved"]);
  EXPECT_EQ(reply["message"], "Backup saved safely to Device & Remote Cloud (" +
                                  reply["fileName"].get<std::string>() + ").");

  // A run with upload_to_cloud makes exactly one request to the vault.
  ASSERT_EQ(vault_.RequestCount(), 1u);
  const auto sent = vault_.LastRequest();
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  const Json body = Json::parse(sent.body);
  // The body members are compared in order, with the password carried only through vault_proof.
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"email", "machine_id", "vault_proof", "filename",
                                                  "device_name", "app_version", "backup_base64"}));
  EXPECT_EQ(body["email"], "desk@river-lodge.co.ke");
  EXPECT_EQ(body["machine_id"], manager_.MachineId());
  EXPECT_EQ(body["vault_proof"],
            VaultProof("zanovi-hotel-pms", "desk@river-lodge.co.ke", kPassword));
  EXPECT_EQ(body["filename"], reply["fileName"]);
  EXPECT_EQ(body["device_name"], "FRONT-DESK-1");
  EXPECT_EQ(body["app_version"], "1.2.0");
  std::string container;
  // The uploaded data is the same container that was saved on this device.
  ASSERT_TRUE(Base64DecodeText(body["backup_base64"].get<std::string>(), container));
  EXPECT_EQ(container, ReadFile(reply["localPath"].get<std::string>()));
  // The password text appears nowhere in the request body.
  EXPECT_FALSE(Contains(sent.body, kPassword));

  std::lock_guard<std::mutex> guard(manager_.Lock());
  EXPECT_EQ(LoadBackupConfig(manager_)["lastCloudBackupAt"], "2025-03-14 09:05:07");
}

TEST_F(CloudVaultTest, AFailedUploadLeavesTheLocalCopyWithAWarning) {
  struct Case {
    const char* what;
    FakeReply reply;
    const char* note;
  };
  const std::vector<Case> cases = {
      {"refused with a reason", FakeReply::Json(403, R"({"ok":false,"error":" Vault is full. "})"),
       "Vault is full."},
      {"refused without one", FakeReply::Json(500, R"({"ok":false})"),
       "Remote Cloud upload did not complete (code 500)."},
      {"not JSON", FakeReply::Text(502, "Bad gateway"),
       "Remote Cloud upload did not complete (code 502)."},
      {"unreachable", FakeReply::Drop(),
       "Could not connect to Remote Cloud right now. Your backup is still saved safely on this "
       "device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vault_.Reply("POST", std::string(kBase) + "/cloud-backup/upload", c.reply);
    BackupRunRequest run;
    run.password = kPassword;
    run.upload_to_cloud = true;
    int status = 0;
    const Json reply = Json::parse(RunBackup(manager_, run, status));
    // A failed upload never fails the run: it answers 200 with a warning, and the local file still
    // exists.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply["status"], "warning");
    EXPECT_FALSE(reply["cloudSaved"]);
    EXPECT_EQ(reply["cloudError"], c.note);
    EXPECT_EQ(reply["message"], "Backup saved safely on this device (" +
                                    reply["fileName"].get<std::string>() +
                                    "). Remote Cloud note: " + c.note);
    EXPECT_TRUE(fs::exists(reply["localPath"].get<std::string>()));
  }
  // Without an e-mail the vault is named by the machine id.
  const Json body = Json::parse(vault_.LastRequest().body);
  // The email goes out empty, and the machine id takes its place in the proof.
  EXPECT_EQ(body["email"], "");
  EXPECT_EQ(body["vault_proof"], VaultProof("zanovi-hotel-pms", manager_.MachineId(), kPassword));
}

TEST_F(CloudVaultTest, ListAndDeletePassTheServiceAnswerOn) {
  vault_.Reply("POST", std::string(kBase) + "/cloud-backup/status",
               FakeReply::Json(200, R"({"ok":true,"backups":[{"id":"bk-1"}]})"));
  vault_.Reply("POST", std::string(kBase) + "/cloud-backup/delete/bk-1",
               FakeReply::Json(404, R"({"ok":false,"error":"No such backup."})"));
  int status = 0;
  // No password anywhere: the list still goes out, without a proof.
  EXPECT_EQ(Call(CloudBackupStatus, {{"cloudEmail", "Desk@Lodge.KE"}}, status),
            R"({"ok":true,"backups":[{"id":"bk-1"}]})");
  EXPECT_EQ(status, 200);
  // Without a password the body holds only email and machine_id, with no vault_proof.
  EXPECT_EQ(vault_.LastRequest().body,
            Json({{"email", "desk@lodge.ke"}, {"machine_id", manager_.MachineId()}}).dump());

  // The id is trimmed, and the service's 404 status and body are passed on unchanged.
  EXPECT_EQ(Call(CloudDeleteBackup, {{"backupId", " bk-1 "}, {"passphrase", kPassword}}, status),
            R"({"ok":false,"error":"No such backup."})");
  EXPECT_EQ(status, 404);
  EXPECT_EQ(Keys(Json::parse(vault_.LastRequest().body)),
            (std::vector<std::string>{"email", "machine_id", "vault_proof"}));

  // An id that is blank after trimming is refused with 422.
  EXPECT_EQ(Call(CloudDeleteBackup, {{"backupId", "  "}}, status),
            R"({"ok":false,"error":"Missing backup ID."})");
  EXPECT_EQ(status, 422);

  // An id cannot step to another path of the service.
  Call(CloudDeleteBackup, {{"backupId", "../upload?x=1"}}, status);
  // The id is percent-encoded into a single path segment, so its slash and query signs stay part
  // of the id.
  EXPECT_EQ(vault_.LastRequest().target,
            std::string(kBase) + "/cloud-backup/delete/..%2Fupload%3Fx%3D1");

  vault_.Reply("POST", std::string(kBase) + "/cloud-backup/status", FakeReply::Drop());
  EXPECT_EQ(Call(CloudBackupStatus, Json::object(), status),
            R"({"ok":false,"error":"Could not connect to Remote Cloud right now. Check your )"
            R"(internet connection."})");
  // A dropped connection on the list answers 503.
  EXPECT_EQ(status, 503);
  vault_.Reply("POST", std::string(kBase) + "/cloud-backup/delete/bk-2", FakeReply::Drop());
  EXPECT_EQ(Call(CloudDeleteBackup, {{"backupId", "bk-2"}}, status),
            R"({"ok":false,"error":"Could not connect to Remote Cloud right now."})");
  EXPECT_EQ(status, 503);
}

TEST_F(CloudVaultTest, RestoreFromTheVault) {
  // The data folder is created here because this fixture defines no SetUp of its own.
  fs::create_directories(dir_ / "data");
  WriteFile(DataFile("zanovi_customers.json"), R"([{"id":"CUST-1"}])");
  BackupRunRequest run;
  run.password = kPassword;
  int status = 0;
  // A local-only run; its container is what the fake vault hands back later.
  const Json made = Json::parse(RunBackup(manager_, run, status));
  const std::string container = ReadFile(made["localPath"].get<std::string>());
  // Emptying the record file after the run lets a successful restore show its effect.
  WriteFile(DataFile("zanovi_customers.json"), "[]");

  const std::string path = std::string(kBase) + "/cloud-backup/download/bk-7";
  struct Case {
    const char* what;
    Json request;
    FakeReply reply;
    int status;
    std::string body;
  };
  // Each case is a failed cloud restore with its status and exact reply; a refusal from the
  // service keeps the service's own status and error.
  const std::vector<Case> cases = {
      {"no id",
       {{"passphrase", kPassword}},
       FakeReply::Json(200, "{}"),
       422,
       R"({"ok":false,"error":"Select a Remote Cloud backup to restore."})"},
      {"service refuses",
       {{"backupId", "bk-7"}},
       FakeReply::Json(404, R"({"ok":false,"error":"Gone."})"),
       404,
       R"({"ok":false,"error":"Gone."})"},
      {"not JSON",
       {{"backupId", "bk-7"}},
       FakeReply::Text(200, "<html>"),
       502,
       R"({"ok":false,"error":"Could not read Remote Cloud backup."})"},
      {"empty copy",
       {{"backupId", "bk-7"}},
       FakeReply::Json(200, R"({"backup_base64":"  "})"),
       404,
       R"({"ok":false,"error":"Remote Cloud backup copy was empty."})"},
      {"unreachable",
       {{"backupId", "bk-7"}},
       FakeReply::Drop(),
       503,
       R"({"ok":false,"error":"Could not download backup from Remote Cloud. Check your internet connection."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vault_.Reply("POST", path, c.reply);
    EXPECT_EQ(Call(CloudRestoreBackup, c.request, status), c.body);
    EXPECT_EQ(status, c.status);
    // No failed case touches the record file.
    EXPECT_EQ(ReadFile(DataFile("zanovi_customers.json")), "[]");
  }

  vault_.Reply("POST", path,
               FakeReply::Json(200, Json({{"backup_base64", Base64Encode(container)}}).dump()));
  // No passphrase is sent, so the password the earlier run stored unlocks the download.
  const Json restored = Json::parse(Call(CloudRestoreBackup, {{"backupId", "bk-7"}}, status));
  EXPECT_EQ(status, 200);
  // One file is restored, matching the single record file this test wrote before the run.
  EXPECT_EQ(restored["restoredFiles"], 1);
  EXPECT_EQ(ReadFile(DataFile("zanovi_customers.json")), R"([{"id":"CUST-1"}])");
  const Json body = Json::parse(vault_.LastRequest().body);
  // The download request adds as_json, set to true, after the proof.
  EXPECT_EQ(Keys(body),
            (std::vector<std::string>{"email", "machine_id", "vault_proof", "as_json"}));
  EXPECT_EQ(body["as_json"], true);

  // A short password, and none stored: refused before anything is sent.
  testing::TempDir other;
  // A manager on an empty folder has no stored password to fall back on.
  TZanoviManager fresh("zanovi-hotel-pms", "Zanovi Stay: Hotel & Lodge", other.folder(), 19023,
                       false);
  const size_t before = vault_.RequestCount();
  EXPECT_EQ(CloudRestoreBackup(fresh, {{"backupId", "bk-7"}, {"passphrase", "abc"}}, status),
            R"({"ok":false,"error":"Enter your Backup Password (at least 4 characters) to unlock )"
            R"(and restore this cloud backup."})");
  EXPECT_EQ(status, 422);
  // The short password is refused before any request reaches the vault.
  EXPECT_EQ(vault_.RequestCount(), before);
}

}  // namespace
}  // namespace zanovi
