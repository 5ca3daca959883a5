// Backup settings, status and schedule: the store's defaults and rules, the
// status reply that never shows the password, the scheduler's claim of a due
// run, and the listing and pruning of saved backups.
#include "suite/backup/backup_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "suite/suite_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Collects an object's keys in iteration order; the tests compare these vectors exactly, so they
// check key order as well as the key set.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class BackupConfigTest : public testing::SuiteFixture {
 protected:
  // Saves through the request handler, checks the status code it writes to the out parameter, and
  // parses the reply text; a reply that is not JSON throws and fails the test.
  Json Save(const Json& request, int expected_status = 200) {
    int status = 0;
    const std::string reply = SaveBackupSettings(manager_, request, status);
    EXPECT_EQ(status, expected_status) << reply;
    return Json::parse(reply);
  }
  Json Status() { return Json::parse(BackupStatusJson(manager_)); }
  // Reads the stored configuration with the manager's lock held; this raw record holds the
  // password, unlike the status reply.
  Json Stored() {
    std::lock_guard<std::mutex> guard(manager_.Lock());
    return LoadBackupConfig(manager_);
  }
};

TEST_F(BackupConfigTest, StatusOfAFreshInstallation) {
  const Json status = Status();
  // A fresh status still lists every key with its default, and an empty backups array when no
  // folder holds backups.
  EXPECT_EQ(Keys(status), (std::vector<std::string>{"ok", "config", "backups", "detectedDrives"}));
  EXPECT_EQ(Keys(status["config"]),
            (std::vector<std::string>{"enabled", "interval", "localFolder", "networkFolder",
                                      "remoteCloudEnabled", "cloudEmail", "lastCloudBackupAt",
                                      "passphraseConfigured", "passphraseMask", "keepCount",
                                      "lastBackupAt", "lastBackupStatus", "lastBackupMessage",
                                      "lastBackupFile", "nextBackupAt", "notificationsEnabled"}));
  EXPECT_EQ(status["config"]["localFolder"], manager_.BackupsFolder());
  EXPECT_EQ(status["config"]["lastBackupStatus"], "never");
  EXPECT_EQ(status["config"]["keepCount"], 30);
  EXPECT_EQ(status["config"]["notificationsEnabled"], true);
  EXPECT_EQ(status["backups"], Json::array());
  EXPECT_FALSE(fs::exists(DataFile("zanovi_backup_config.json")));  // reading creates nothing

  // A store holding an array counts as missing.
  fs::create_directories(dir_ / "data");
  WriteFile(DataFile("zanovi_backup_config.json"), "[1,2]");
  EXPECT_EQ(Stored(), DefaultBackupConfig(manager_));
  // The stored record differs from the status view: it holds the password itself and
  // nextBackupEpoch, while status shows passphraseConfigured, passphraseMask and nextBackupAt in
  // their place and adds notificationsEnabled.
  EXPECT_EQ(Keys(Stored()),
            (std::vector<std::string>{"enabled", "interval", "localFolder", "networkFolder",
                                      "remoteCloudEnabled", "cloudEmail", "lastCloudBackupAt",
                                      "passphrase", "keepCount", "lastBackupAt", "lastBackupStatus",
                                      "lastBackupMessage", "lastBackupFile", "nextBackupEpoch"}));
}

TEST_F(BackupConfigTest, SavingFollowsTheRulesAndNeverShowsThePassword) {
  // Switching on without a password of 4 characters is refused and saves nothing.
  for (const Json& request :
       {Json{{"enabled", true}}, Json{{"enabled", true}, {"passphrase", "abc"}}}) {
    // The refusal must come with status 422 and this exact body, both for a missing password and
    // for a three-character one.
    EXPECT_EQ(Save(request, 422).dump(),
              R"({"ok":false,"error":"Set a backup password (at least 4 characters) before turning on )"
              R"(automatic backups."})");
    EXPECT_FALSE(fs::exists(DataFile("zanovi_backup_config.json")));
  }

  // Each value is sent untidy so the normalising rules show: trimming, lower-casing, a blank
  // folder and a keep count below the minimum.
  const Json saved = Save({{"enabled", true},
                           {"passphrase", "  secret-pass-99  "},
                           {"interval", " WEEKLY "},
                           {"keepCount", 1},
                           {"cloudEmail", " Desk@River-Lodge.CO.KE "},
                           {"localFolder", "   "},
                           {"networkFolder", " /mnt/share "},
                           {"notificationsEnabled", false}});
  EXPECT_TRUE(saved["ok"]);
  EXPECT_EQ(saved["config"]["interval"], "weekly");
  // A keep count of 1 is raised to 3, the smallest allowed.
  EXPECT_EQ(saved["config"]["keepCount"], 3);
  EXPECT_EQ(saved["config"]["cloudEmail"], "desk@river-lodge.co.ke");
  // A blank local folder falls back to the manager's backups folder.
  EXPECT_EQ(saved["config"]["localFolder"], manager_.BackupsFolder());
  EXPECT_EQ(saved["config"]["networkFolder"], "/mnt/share");
  EXPECT_EQ(saved["config"]["passphraseConfigured"], true);
  // The mask keeps the first five and last four characters of the trimmed password: "secre" +
  // "..." + "s-99".
  EXPECT_EQ(saved["config"]["passphraseMask"], "secre...s-99");
  EXPECT_EQ(saved["config"]["nextBackupAt"], "2025-03-21 09:05:07");  // one week on
  EXPECT_EQ(saved["config"]["notificationsEnabled"], false);
  // The password appears nowhere in the reply, only in the stored record.
  EXPECT_FALSE(Contains(saved.dump(), "secret-pass-99"));
  EXPECT_EQ(Stored()["passphrase"], "secret-pass-99");
  // 604800 seconds is 7 × 86400, one week after the fixture clock's time.
  EXPECT_EQ(Stored()["nextBackupEpoch"], UnixNow() + 604800);
  // The integrations file must not receive the backup password.
  EXPECT_FALSE(Contains(ReadFile(DataFile("zanovi_integrations.json")), "secret-pass-99"));
  // The store is created readable and writable by its owner only (mode 0600).
  EXPECT_EQ(fs::status(DataFile("zanovi_backup_config.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Only the keys sent change; an empty password keeps the stored one.
  const Json next = Save({{"interval", "fortnightly"}, {"keepCount", 1000}, {"passphrase", ""}});
  // An unknown interval name falls back to daily.
  EXPECT_EQ(next["config"]["interval"], "daily");
  // 1000 is clamped to the largest allowed keep count, 365; cloudEmail was not sent, so it keeps
  // its earlier value.
  EXPECT_EQ(next["config"]["keepCount"], 365);
  EXPECT_EQ(next["config"]["cloudEmail"], "desk@river-lodge.co.ke");
  EXPECT_EQ(Stored()["passphrase"], "secret-pass-99");

  Save({{"passphrase", "1234"}});
  // A password this short is masked entirely, with eight asterisks whatever its length.
  EXPECT_EQ(Status()["config"]["passphraseMask"], "********");
  Save({{"enabled", false}});
  // Switching off clears the due time to 0, and the status then shows no next time.
  EXPECT_EQ(Stored()["nextBackupEpoch"], 0);
  EXPECT_EQ(Status()["config"]["nextBackupAt"], "");
}

TEST_F(BackupConfigTest, IntervalsByName) {
  EXPECT_EQ(BackupIntervalSeconds(" Hourly "), 3600);
  // 6 × 3600 = 21600.
  EXPECT_EQ(BackupIntervalSeconds("6hours"), 21600);
  EXPECT_EQ(BackupIntervalSeconds("weekly"), 604800);
  EXPECT_EQ(BackupIntervalSeconds("daily"), 86400);
  // A name without an entry of its own, such as monthly, gets the daily 86400.
  EXPECT_EQ(BackupIntervalSeconds("monthly"), 86400);
}

TEST_F(BackupConfigTest, TheSchedulerRunsADueBackupOnceAndSetsTheNextTime) {
  fs::create_directories(dir_ / "data");
  WriteFile(DataFile("zanovi_customers.json"), "[]");
  // Edited by hand: switched on, due time 0.
  WriteFile(DataFile("zanovi_backup_config.json"),
            R"({"enabled":true,"passphrase":"tick-pass","interval":"hourly","nextBackupEpoch":0})");
  // A nextBackupEpoch of 0 lies before the clock's time, so this tick finds the backup due.
  manager_.BackupSchedulerTick();
  const Json status = Status();
  ASSERT_EQ(status["backups"].size(), 1u);
  // The file name is the app slug, the clock's date and time as yyyymmdd_hhmmss, and the .znvbkp
  // extension.
  EXPECT_EQ(status["backups"][0]["fileName"], "zanovi-hotel-pms_20250314_090507.znvbkp");
  EXPECT_EQ(status["config"]["lastBackupStatus"], "ok");
  // The next due time is counted from the run: now plus 3600 for hourly.
  EXPECT_EQ(Stored()["nextBackupEpoch"], UnixNow() + 3600);

  // Not due again until the interval has passed.
  clock_.Set({2025, 3, 14, 9, 59, 0});
  manager_.BackupSchedulerTick();
  EXPECT_EQ(Status()["backups"].size(), 1u);
  // Exactly one hour after the first run, so a second backup is written.
  clock_.Set({2025, 3, 14, 10, 5, 7});
  manager_.BackupSchedulerTick();
  EXPECT_EQ(Status()["backups"].size(), 2u);

  // Switched off, or without a usable password: nothing runs.
  WriteFile(DataFile("zanovi_backup_config.json"),
            R"({"enabled":true,"passphrase":"abc","nextBackupEpoch":0})");
  clock_.Set({2025, 3, 15, 9, 0, 0});
  manager_.BackupSchedulerTick();
  EXPECT_EQ(Status()["backups"].size(), 2u);
}

TEST_F(BackupConfigTest, ListingAndPruningKeepOtherAppsBackups) {
  TempDir folder;
  // One name is upper case, showing that matching the app slug ignores case.
  const std::vector<std::string> ours = {
      "zanovi-hotel-pms_20250301_100000.znvbkp", "zanovi-hotel-pms_20250302_100000.znvbkp",
      "zanovi-hotel-pms_20250303_100000.znvbkp", "ZANOVI-HOTEL-PMS_20250304_100000.znvbkp",
      "zanovi-hotel-pms_20250305_100000.znvbkp"};
  for (const std::string& name : ours) WriteFile(folder / name, "x");
  // Backups of another app share the folder and the extension; they, notes.txt and a directory
  // named like a backup must all survive pruning.
  WriteFile(folder / "zanovi-pos_20250101_000000.znvbkp", "x");
  WriteFile(folder / "zanovi-pos_20250102_000000.znvbkp", "x");
  WriteFile(folder / "notes.txt", "x");
  fs::create_directories(folder / "old.znvbkp");

  // Keeping 3 of our five files removes the two oldest, 0301 and 0302; other apps' files are
  // neither counted nor removed.
  PruneBackups(folder.path().string(), "zanovi-hotel-pms", 3);
  Json entries = Json::array();
  ListBackups(folder.path().string(), "On This Device", "zanovi-hotel-pms", entries);
  std::vector<std::string> names;
  for (const Json& entry : entries) names.push_back(entry["fileName"]);
  // Other apps' backups are still listed, with matchesApp false; notes.txt and the old.znvbkp
  // directory are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"zanovi-pos_20250102_000000.znvbkp",
                                             "zanovi-pos_20250101_000000.znvbkp",
                                             "zanovi-hotel-pms_20250305_100000.znvbkp",
                                             "ZANOVI-HOTEL-PMS_20250304_100000.znvbkp",
                                             "zanovi-hotel-pms_20250303_100000.znvbkp"}));
  EXPECT_EQ(Keys(entries[2]), (std::vector<std::string>{"fileName", "fullPath", "location",
                                                        "matchesApp", "modifiedAt", "sizeBytes"}));
  // The full path joins the folder and the name with a single slash.
  EXPECT_EQ(entries[2]["fullPath"], folder.path().string() + "/" + names[2]);
  EXPECT_EQ(entries[2]["location"], "On This Device");
  EXPECT_EQ(entries[2]["matchesApp"], true);
  EXPECT_EQ(entries[0]["matchesApp"], false);
  EXPECT_EQ(entries[2]["sizeBytes"], 1);
  // 19 characters, the length of a YYYY-MM-DD HH:MM:SS stamp.
  EXPECT_EQ(entries[2]["modifiedAt"].get<std::string>().size(), 19u);

  // A keep count below 2 prunes nothing; a missing folder lists nothing.
  PruneBackups(folder.path().string(), "zanovi-hotel-pms", 1);
  Json again = Json::array();
  ListBackups(folder.path().string(), "x", "zanovi-hotel-pms", again);
  EXPECT_EQ(again.size(), 5u);
  Json none = Json::array();
  // A folder that does not exist adds no entries and raises no failure.
  ListBackups((folder / "missing").string(), "x", "zanovi-hotel-pms", none);
  EXPECT_TRUE(none.empty());

  // The network folder is listed once when it is the local folder.
  Save({{"localFolder", folder.path().string()}, {"networkFolder", folder.path().string() + "/"}});
  EXPECT_EQ(Status()["backups"].size(), 5u);
}

TEST_F(BackupConfigTest, DrivesInTheHomeFolderAreOffered) {
  TempDir home;
  fs::create_directories(home / "Dropbox");
  fs::create_directories(home / "Google Drive");
  Json drives;
  {
    ScopedEnv home_env("HOME", home.path().string());
    // With the OneDrive variables unset, only the two folders under the temporary HOME remain to
    // be found.
    ScopedEnv onedrive("OneDrive", std::nullopt);
    ScopedEnv onedrive_work("OneDriveCommercial", std::nullopt);
    drives = DetectCloudFolders("zanovi-hotel-pms");
  }
  ASSERT_EQ(drives.size(), 2u);
  // Each entry names the drive, its root, and a target path under that root of "Zanovi Backups"
  // plus the app slug; the expected order puts this drive before the other.
  EXPECT_EQ(drives[0].dump(),
            Json({{"name", "Google Drive"},
                  {"path", home.path().string() + "/Google Drive/Zanovi Backups/zanovi-hotel-pms"},
                  {"root", home.path().string() + "/Google Drive"}})
                .dump());
  EXPECT_EQ(drives[1]["name"], "Dropbox");
}

TEST_F(BackupConfigTest, WithoutADesktopThePickerAnswersCancelled) {
  TempDir empty;
  // PATH holds only an empty folder, so no chooser program can be found and the reply reports a
  // cancelled pick.
  ScopedEnv path("PATH", empty.path().string());
  EXPECT_EQ(PickBackupFolder(Json::object()), R"({"ok":false,"cancelled":true})");
}

TEST_F(BackupConfigTest, ThePickerReturnsTheChosenFolder) {
  TempDir bin, chosen;
  // A stand-in chooser that prints a desktop warning, then the folder.
  WriteFile(bin / "zenity", "#!/bin/sh\necho 'Gtk-Message: no transient parent' >&2\necho '" +
                                chosen.path().string() + "'\n");
  // The script must be executable to be run from PATH.
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  // The script's folder comes first, so it is found ahead of any installed chooser, while /usr/bin
  // and /bin still provide sh.
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  const std::string reply = PickBackupFolder({{"initialPath", chosen.path().string()}});
  // The reply is compared as exact JSON text: the chosen path without the newline that echo
  // printed.
  EXPECT_EQ(reply, Json({{"ok", true}, {"path", chosen.path().string()}}).dump());
}

}  // namespace
}  // namespace zanovi
