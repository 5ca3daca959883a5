// Backup runs, restores and downloads on a real data folder: which files go
// into an archive, the replies and the config store after each outcome, and
// archives from outside that must change nothing.
#include "suite/backup/backup_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "suite/backup/archive_crypto.h"
#include "suite/backup/backup_config.h"
#include "suite/backup/backup_container.h"
#include "suite/suite_fixture.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Shared by every run and restore here, and the default password of ArchiveOf and Container, so
// archives built in a test unlock with the same password a run stores.
constexpr char kPassword[] = "river-lodge-2025";

// Runs SQL on the database file with a connection of its own.
void Sql(const fs::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ in a void helper returns from Sql only, so the calling test goes on after a failed
  // open.
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The SQLite error text is streamed into the failure message; a null error pointer is shown as
  // empty.
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  // sqlite3_free on a null pointer does nothing, so this runs whether or not the statement failed.
  sqlite3_free(error);
  // Each call closes its own connection, so nothing in the test holds the database open while the
  // code under test reads or replaces it.
  sqlite3_close(db);
}

// Reads every guest name in id order, and returns an empty list when the file cannot be opened or
// holds no guests table.
std::vector<std::string> GuestNames(const fs::path& database) {
  std::vector<std::string> names;
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return names;
  sqlite3_stmt* statement = nullptr;
  // When prepare fails the statement stays null, and sqlite3_finalize on null is harmless, so the
  // cleanup below runs on both paths.
  if (sqlite3_prepare_v2(db, "SELECT name FROM guests ORDER BY id", -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return names;
}

// Each test gets a data folder holding the hotel database with two guests. The helpers run the
// backup handlers against the fixture's manager and build archives by hand.
class BackupRunTest : public testing::SuiteFixture {
 protected:
  // Every test starts from the same two guest rows; the restore tests compare names and counts
  // against them.
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    database_ = DataFile("hotel_pms.sqlite3");
    // WAL mode lets SQLite keep -wal and -shm files beside the database; the first test checks
    // that such companions are left out of the archive.
    Sql(database_,
        "PRAGMA journal_mode=WAL; CREATE TABLE guests(id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "name TEXT NOT NULL); INSERT INTO guests(name) VALUES ('Achieng Otieno'), ('Baraka "
        "Mwangi');");
  }

  // Checks the status first and streams the raw reply on a mismatch, then parses the reply, so a
  // reply that is not JSON still shows what came back.
  Json Run(BackupRunRequest request, int expected_status = 200) {
    int status = 0;
    const std::string reply = RunBackup(manager_, request, status);
    EXPECT_EQ(status, expected_status) << reply;
    return Json::parse(reply);
  }
  // Works like Run, but for a restore request given as JSON.
  Json Restore(const Json& request, int expected_status = 200) {
    int status = 0;
    const std::string reply = RestoreBackup(manager_, request, status);
    EXPECT_EQ(status, expected_status) << reply;
    return Json::parse(reply);
  }
  // LoadBackupConfig is called here with the manager's lock held, the way both test files call it.
  Json Config() {
    std::lock_guard<std::mutex> guard(manager_.Lock());
    return LoadBackupConfig(manager_);
  }
  // The archive inside a container file.
  Json ArchiveOf(const std::string& path, const std::string& password = kPassword) {
    std::string plaintext, error;
    // The saved file is decrypted exactly as it is read from disk, while Container below
    // base64-encodes the encrypted bytes the way an upload carries them.
    EXPECT_TRUE(DecryptBackupText(ReadFile(path), password, plaintext, error)) << error;
    return Json::parse(plaintext);
  }
  // A container of an archive made here, for archives a program would never write.
  static std::string Container(const Json& archive, const std::string& password = kPassword) {
    // The archive is dumped compactly, so it has the layout a run would write;
    // ArchivesInAnyJsonLayoutRestore encrypts hand-edited text instead.
    return Base64EncodeBytes(EncryptBackupText(archive.dump(), password));
  }
  static Json FileEntry(const std::string& name, const std::string& bytes,
                        const std::string& kind = "json") {
    // Size and sha256 are computed from the same bytes that are encoded, so an entry passes the
    // restore's checks unless a test edits one of its members afterwards.
    return {{"name", name},
            {"kind", kind},
            {"size", bytes.size()},
            {"sha256", Sha256Hex(bytes)},
            {"dataBase64", Base64EncodeBytes(bytes)}};
  }
  // The header a run writes, but without machineId; the slug parameter lets a test make an archive
  // that names another app.
  static Json Archive(Json files, const std::string& slug = "zanovi-hotel-pms") {
    return {{"magic", "ZANOVI_BACKUP_ARCHIVE_V1"},     {"appSlug", slug},
            {"appName", "Zanovi Stay: Hotel & Lodge"}, {"version", "1.2.0"},
            {"createdAt", "2025-03-01 14:05:09"},      {"files", std::move(files)}};
  }

  fs::path database_;
};

TEST_F(BackupRunTest, ARunPacksTheRecordFilesAndRecordsItsOutcome) {
  // Companions, an old copy, settings and a text file sit beside the records so the test can show
  // they are not packed. The exists check leaves any -wal or -shm file SQLite already made
  // untouched.
  for (const char* name : {"hotel_pms.sqlite3-wal", "hotel_pms.sqlite3-shm", "old.bak",
                           "zanovi_backup_config.json", "zanovi_notifications.json", "notes.txt"})
    if (!fs::exists(DataFile(name))) WriteFile(DataFile(name), "{}");
  WriteFile(DataFile("zanovi_customers.json"), "[]");
  WriteFile(DataFile("zanovi_business_profile.json"), R"({"name":"River Lodge"})");
  WriteFile(DataFile("zanovi_tickets.json"), "[]");
  // A folder whose name ends in .json must not be taken for a record file.
  fs::create_directories(DataFile("sub.json"));

  BackupRunRequest request;
  // Spaces around the password are trimmed before it is used, as the stored passphrase checked
  // below shows.
  request.password = "  " + std::string(kPassword) + " ";
  request.include_data = true;
  const Json reply = Run(request);

  // The reply's members are compared in order, not just as a set.
  const std::vector<std::string> members = {
      "ok",         "fileName",    "localPath", "networkPath", "networkSaved", "cloudSaved",
      "cloudError", "packedFiles", "sizeBytes", "status",      "message",      "dataBase64"};
  std::vector<std::string> keys;
  for (const auto& item : reply.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, members);
  EXPECT_EQ(reply["fileName"], "zanovi-hotel-pms_20250314_090507.znvbkp");
  // The local path is the backups folder followed directly by the file name. That name is the
  // slug, an underscore, the run's date and time digits, and the .znvbkp suffix, the same moment
  // as the archive's createdAt.
  EXPECT_EQ(reply["localPath"], manager_.BackupsFolder() + reply["fileName"].get<std::string>());
  // Four packed files: the database and three record files. The -wal, -shm, .bak, config,
  // notifications and notes files and the sub.json folder are all left out.
  EXPECT_EQ(reply["packedFiles"], 4);
  EXPECT_EQ(reply["status"], "ok");
  EXPECT_EQ(reply["message"],
            "Backup saved safely on this device (zanovi-hotel-pms_20250314_090507.znvbkp).");
  EXPECT_EQ(reply["networkPath"], "");
  EXPECT_FALSE(reply["networkSaved"]);
  const std::string file_bytes = ReadFile(reply["localPath"].get<std::string>());
  // sizeBytes and the downloadable dataBase64 both describe the container exactly as it is stored
  // on disk.
  EXPECT_EQ(reply["sizeBytes"], file_bytes.size());
  std::string downloaded;
  ASSERT_TRUE(Base64DecodeText(reply["dataBase64"].get<std::string>(), downloaded));
  EXPECT_EQ(downloaded, file_bytes);
  // Only the owner may read and write the saved container; masking with perms::all drops the type
  // bits.
  EXPECT_EQ(fs::status(reply["localPath"].get<std::string>()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Json archive = ArchiveOf(reply["localPath"]);
  std::vector<std::string> archive_keys;
  for (const auto& item : archive.items()) archive_keys.push_back(item.key());
  // A run adds machineId between createdAt and files, which the hand-built Archive helper does not
  // do.
  EXPECT_EQ(archive_keys, (std::vector<std::string>{"magic", "appSlug", "appName", "version",
                                                    "createdAt", "machineId", "files"}));
  EXPECT_EQ(archive["createdAt"], "2025-03-14 09:05:07");
  EXPECT_EQ(archive["machineId"], manager_.MachineId());
  std::vector<std::string> names;
  for (const Json& file : archive["files"]) {
    names.push_back(file["name"]);
    std::string bytes;
    ASSERT_TRUE(Base64DecodeText(file["dataBase64"].get<std::string>(), bytes));
    EXPECT_EQ(file["size"], bytes.size());
    EXPECT_EQ(file["sha256"], Sha256Hex(bytes));
    // The kind comes from the name alone: a .sqlite3 suffix gives "sqlite", and every other entry
    // is "json".
    EXPECT_EQ(file["kind"],
              EndsWith(file["name"].get<std::string>(), ".sqlite3") ? "sqlite" : "json");
  }
  // The database comes first, then the record files in name order.
  EXPECT_EQ(names, (std::vector<std::string>{"hotel_pms.sqlite3", "zanovi_business_profile.json",
                                             "zanovi_customers.json", "zanovi_tickets.json"}));

  const Json config = Config();
  EXPECT_EQ(config["passphrase"], kPassword);  // stored for the scheduled runs
  EXPECT_EQ(config["lastBackupStatus"], "ok");
  EXPECT_EQ(config["lastBackupAt"], "2025-03-14 09:05:07");
  EXPECT_EQ(config["lastBackupFile"], reply["localPath"]);
  EXPECT_EQ(config.value("nextBackupEpoch", 0), 0);  // automatic backups are off
}

TEST_F(BackupRunTest, RefusalsAndPartialOutcomes) {
  BackupRunRequest short_password;
  // Trimmed, this password is three characters, one below the minimum of four.
  short_password.password = " abc ";
  EXPECT_EQ(Run(short_password, 422).dump(),
            R"({"ok":false,"error":"Enter a backup password of at least 4 characters."})");
  // A refused run leaves no settings file behind.
  EXPECT_FALSE(fs::exists(DataFile("zanovi_backup_config.json")));

  // A network folder that cannot be written: saved locally, with a warning.
  TempDir elsewhere;
  // A plain file named drive means no folder can be created beneath it.
  WriteFile(elsewhere / "drive", "not a folder");
  BackupRunRequest unplugged;
  unplugged.password = kPassword;
  unplugged.network_folder = (elsewhere / "drive" / "Backups").string();
  const Json warned = Run(unplugged);
  // The local copy still succeeds, so the run answers 200 with status "warning" and no network
  // path.
  EXPECT_EQ(warned["status"], "warning");
  EXPECT_FALSE(warned["networkSaved"]);
  EXPECT_EQ(warned["networkPath"], "");
  EXPECT_TRUE(StartsWith(warned["message"].get<std::string>(),
                         "Saved on this device (zanovi-hotel-pms_20250314_090507.znvbkp), but "
                         "your Drive / shared folder was unreachable: "))
      << warned["message"];
  EXPECT_EQ(Config()["lastBackupStatus"], "warning");

  // A local folder that cannot be written: 500, and the outcome is "error".
  BackupRunRequest blocked;
  blocked.password = kPassword;
  // Here the local target itself is a file, so the run fails outright.
  blocked.local_folder = (elsewhere / "drive").string();
  const Json failed = Run(blocked, 500);
  EXPECT_FALSE(failed["ok"]);
  EXPECT_TRUE(StartsWith(failed["error"].get<std::string>(),
                         "Could not save backup to " + (elsewhere / "drive").string() + " ("));
  const Json config = Config();
  EXPECT_EQ(config["lastBackupStatus"], "error");
  EXPECT_TRUE(
      StartsWith(config["lastBackupMessage"].get<std::string>(), "Local folder write failed: "));
  // A failed run stores none of its arguments.
  EXPECT_NE(config["localFolder"], (elsewhere / "drive").string());
}

TEST_F(BackupRunTest, ABackupRestoresTheRecordsExactlyAndKeepsThePreRestoreCopy) {
  // The record file is written before the run, so the backup captures it.
  WriteFile(DataFile("zanovi_customers.json"), R"([{"id":"CUST-1","name":"Safari Tours"}])");
  BackupRunRequest request;
  request.password = kPassword;
  // A run without include_data still writes the container; restoredFiles below counts two, the
  // database and the one record file.
  const Json made = Run(request);

  // Both the database and the record file change after the backup, so the restore has something to
  // undo.
  Sql(database_,
      "INSERT INTO guests(name) VALUES ('Chebet Kiprono'); UPDATE guests SET name = "
      "'Changed' WHERE id = 1;");
  WriteFile(DataFile("zanovi_customers.json"), "[]");

  for (int round = 0; round < 2; ++round) {  // the same file twice gives the same records
    // A restore by path, with the password given in the request.
    const Json restored = Restore({{"filePath", made["localPath"]}, {"passphrase", kPassword}});
    EXPECT_EQ(
        restored.dump(),
        R"({"ok":true,"restoredFiles":2,"backupCreatedAt":"2025-03-14 09:05:07",)"
        R"("backupVersion":"1.2.0","message":"Backup (2025-03-14 09:05:07) restored safely!"})");
    EXPECT_EQ(GuestNames(database_), (std::vector<std::string>{"Achieng Otieno", "Baraka Mwangi"}));
    EXPECT_EQ(ReadFile(DataFile("zanovi_customers.json")),
              R"([{"id":"CUST-1","name":"Safari Tours"}])");
  }
  // The copy kept before the first restore holds the changed records.
  EXPECT_TRUE(fs::exists(DataFile("hotel_pms.sqlite3.pre_restore.bak")));

  // The password may come from the store, and the bytes from an upload.
  std::string container = ReadFile(made["localPath"].get<std::string>());
  Sql(database_, "DELETE FROM guests;");
  // No passphrase is sent, so the password stored by the earlier run is used. The base64 text is
  // padded with a newline and spaces, which the restore must strip.
  const Json uploaded = Restore({{"dataBase64", "\n" + Base64EncodeBytes(container) + "  "}});
  EXPECT_EQ(uploaded["restoredFiles"], 2);
  // Emptying the table first shows that these two rows came from the upload.
  EXPECT_EQ(GuestNames(database_).size(), 2u);
}

TEST_F(BackupRunTest, ArchivesFromOutsideThatMustChangeNothing) {
  const std::string customers = R"([{"id":"CUST-9"}])";
  WriteFile(DataFile("zanovi_customers.json"), customers);
  const std::string good = "[]";
  // The tickets entry keeps good data but carries a checksum of other bytes.
  Json altered = FileEntry("zanovi_tickets.json", good);
  altered["sha256"] = Sha256Hex("something else");
  // The tickets entry keeps its checksum, but its data text is replaced by one the restore reports
  // as damaged.
  Json undecodable = FileEntry("zanovi_tickets.json", good);
  undecodable["dataBase64"] = "W10=W10=";

  struct Case {
    const char* what;
    Json request;
    int status;
    const char* error;
  };
  // Each case is a request the restore refuses, with its status and, where one is given, the exact
  // error. The good customers entry comes before a bad one in two cases, so a restore that wrote
  // entries while still checking them would change the customers file.
  const std::vector<Case> cases = {
      {"no password anywhere",
       {{"dataBase64", "eA=="}},
       422,
       "Enter your backup password to unlock and restore this backup."},
      {"nothing chosen",
       {{"passphrase", kPassword}},
       422,
       "Select a saved backup from the list or choose a backup file to restore."},
      {"bad upload",
       {{"passphrase", kPassword}, {"dataBase64", "QQ==QQ"}},
       422,
       "Uploaded backup file could not be decoded."},
      {"unreadable path",
       {{"passphrase", kPassword}, {"filePath", (dir_ / "missing.znvbkp").string()}},
       404,
       "Selected backup archive file could not be read from folder."},
      {"not a backup file",
       {{"passphrase", kPassword}, {"filePath", "/etc/passwd"}},
       404,
       "Selected backup archive file could not be read from folder."},
      {"wrong password",
       {{"passphrase", "wrong-password"}, {"dataBase64", Container(Archive(Json::array()))}},
       403,
       "Incorrect backup password or damaged backup file."},
      {"not an object",
       {{"passphrase", kPassword},
        {"dataBase64", Base64EncodeBytes(EncryptBackupText("[1,2]", kPassword))}},
       422,
       "This file is not a valid Zanovi backup copy."},
      {"other magic",
       {{"passphrase", kPassword},
        {"dataBase64",
         Container({{"magic", "ZANOVI_BACKUP_ARCHIVE_V2"}, {"files", Json::array()}})}},
       422,
       "Unsupported backup archive version."},
      {"another app",
       {{"passphrase", kPassword}, {"dataBase64", Container(Archive(Json::array(), " POS-App "))}},
       422,
       "This backup belongs to 'pos-app' and cannot be restored into 'zanovi-hotel-pms'."},
      {"no files",
       {{"passphrase", kPassword},
        {"dataBase64", Container({{"magic", "ZANOVI_BACKUP_ARCHIVE_V1"}, {"files", "none"}})}},
       422,
       "Backup archive contains no restorable files."},
      {"altered entry after a good one",
       {{"passphrase", kPassword},
        {"dataBase64", Container(Archive({FileEntry("zanovi_customers.json", "[]"), altered}))}},
       422,
       "Backup file appears damaged or incomplete (zanovi_tickets.json)."},
      {"undecodable entry",
       {{"passphrase", kPassword},
        {"dataBase64",
         Container(Archive({FileEntry("zanovi_customers.json", "[]"), undecodable}))}},
       422,
       "This backup file appears damaged (zanovi_tickets.json)."},
      {"a database image that is not SQLite",
       {{"passphrase", kPassword},
        {"dataBase64",
         Container(Archive({FileEntry("hotel_pms.sqlite3", std::string(4096, 'x'), "sqlite")}))}},
       500,
       nullptr},
  };
  // After every refusal, the customers file and the two guest rows must be exactly as they were
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json reply = Restore(c.request, c.status);
    EXPECT_FALSE(reply["ok"]);
    // The non-SQLite database image is checked only by its 500 status and the unchanged data.
    if (c.error) {
      EXPECT_EQ(reply["error"], c.error);
    }
    EXPECT_EQ(ReadFile(DataFile("zanovi_customers.json")), customers);
    EXPECT_EQ(GuestNames(database_).size(), 2u);
  }

  // Names that step out of the data folder are cut to their file name, or
  // skipped when they hold "..".
  TempDir outside;
  // Of the five entries, only abs.json and win.json are restored. The ".." name is skipped, the
  // absolute and backslash names are cut to their file names, and the config file and notes.txt
  // are skipped.
  const Json escaping = Archive({FileEntry("../../escaped.json", "[]"),
                                 FileEntry((outside / "abs.json").string(), R"(["abs"])"),
                                 FileEntry("sub\\win.json", R"(["win"])"),
                                 FileEntry("zanovi_backup_config.json", R"({"passphrase":"x"})"),
                                 FileEntry("notes.txt", "text")});
  const Json reply = Restore({{"passphrase", kPassword}, {"dataBase64", Container(escaping)}});
  EXPECT_EQ(reply["restoredFiles"], 2);
  // The ".." entry is written neither outside the data folder nor inside it.
  EXPECT_FALSE(fs::exists(dir_ / "escaped.json"));
  EXPECT_FALSE(fs::exists(outside / "abs.json"));
  EXPECT_EQ(ReadFile(DataFile("abs.json")), R"(["abs"])");
  EXPECT_EQ(ReadFile(DataFile("win.json")), R"(["win"])");
  EXPECT_FALSE(fs::exists(DataFile("notes.txt")));
  // The settings file named in the archive does not replace the stored backup config.
  EXPECT_FALSE(fs::exists(DataFile("zanovi_backup_config.json")));
}

TEST_F(BackupRunTest, ArchivesInAnyJsonLayoutRestore) {
  // Pretty-printed, with a base64 text written with JSON escapes, and a
  // "dataBase64" text inside a name that is not the member.
  Json archive = Archive({FileEntry("zanovi_customers.json", R"([{"id":"CUST-2"}])"),
                          FileEntry("zanovi_tickets.json", "[]")});
  archive["files"][1]["name"] = "zanovi_tickets.json";
  // An indent of two gives pretty-printed text with a space after each colon, which the search
  // pattern below relies on.
  std::string text = archive.dump(2);
  const std::string tickets_data = "\"dataBase64\": \"W10=\"";
  // Without this assertion the find below could return npos and the replace would throw.
  ASSERT_NE(text.find(tickets_data), std::string::npos);
  text.replace(text.find(tickets_data), tickets_data.size(),
               "\"dataBase64\" :\n \"W10\\u003d\", \"note\": \"\\\"dataBase64\\\": x\"");
  const Json reply =
      Restore({{"passphrase", kPassword},
               {"dataBase64", Base64EncodeBytes(EncryptBackupText(text, kPassword))}});
  EXPECT_EQ(reply["restoredFiles"], 2);
  EXPECT_EQ(ReadFile(DataFile("zanovi_customers.json")), R"([{"id":"CUST-2"}])");
  EXPECT_EQ(ReadFile(DataFile("zanovi_tickets.json")), "[]");
}

TEST_F(BackupRunTest, DownloadTakesOnlyPlainBackupNames) {
  BackupRunRequest request;
  request.password = kPassword;
  const Json made = Run(request);
  const std::string name = made["fileName"];

  int status = 0;
  // Spaces around the name are trimmed, and the reply carries only four members.
  const Json reply = Json::parse(DownloadBackup(manager_, " " + name + " ", "", status));
  EXPECT_EQ(status, 200);
  std::vector<std::string> keys;
  for (const auto& item : reply.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "fileName", "sizeBytes", "dataBase64"}));
  std::string bytes;
  ASSERT_TRUE(Base64DecodeText(reply["dataBase64"].get<std::string>(), bytes));
  EXPECT_EQ(bytes, ReadFile(made["localPath"].get<std::string>()));

  // Each of these is refused with 422: empty, a ".." step with or without a folder, names that are
  // not backup containers, and a .znvbkp name that holds "..".
  const std::vector<std::string> bad_names = {"",          "../" + name,        "x/../" + name,
                                              "notes.txt", "hotel_pms.sqlite3", "a..b.znvbkp"};
  for (const std::string& bad : bad_names) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DownloadBackup(manager_, bad, "", status),
              R"({"ok":false,"error":"Invalid backup filename."})");
    EXPECT_EQ(status, 422);
  }
  // A well-formed name that no file matches gives 404, here in the network location.
  EXPECT_EQ(DownloadBackup(manager_, "zanovi-hotel-pms_20990101_000000.znvbkp", "network", status),
            R"({"ok":false,"error":"Backup archive file not found on disk."})");
  EXPECT_EQ(status, 404);
  // A folder part is dropped: the file is looked up in the backup folders only.
  DownloadBackup(manager_, "/etc/" + name, "", status);
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace zanovi
