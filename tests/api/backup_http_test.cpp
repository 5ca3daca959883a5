// Backups over real HTTP while the desk keeps serving: a backup, desk work
// after it, and a restore that the very next state reply shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace zanovi::testing {
namespace {

std::vector<std::string> RoomNumbers(const Json& state) {
  std::vector<std::string> rooms;
  for (const Json& room : state["rooms"]) rooms.push_back(room["roomNo"]);
  return rooms;
}

TEST(BackupHttpTest, ARestoreBringsBackTheDeskAsItWasWhileTheProgramServes) {
  TestServer server;
  httplib::Client client = server.Client();
  client.set_read_timeout(60, 0);
  PostJsonOk(client, "/api/room",
             {{"roomNo", "101"}, {"category", "Standard"}, {"nightlyRateKES", 5000}});
  PostJsonOk(client, "/api/room",
             {{"roomNo", "102"}, {"category", "Deluxe"}, {"nightlyRateKES", 8000}});
  PostJsonOk(client, "/api/booking",
             {{"roomId", 1},
              {"guestName", "Achieng Otieno"},
              {"idPassportNo", "27384910"},
              {"phone", "0712345678"},
              {"nights", 2},
              {"depositPaidKES", 2000},
              {"referenceCode", "QWE123RTY"}});
  const Json before = GetJsonOk(client, "/api/state");

  // The desk keeps answering while a backup is made.
  std::thread desk([&] {
    httplib::Client other = server.Client();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(other.Get("/api/state")->status, 200);
  });
  const Json made = PostJsonOk(client, "/api/zanovi/backup/run-now",
                               {{"passphrase", "desk-backup-1"}, {"downloadBase64", true}});
  desk.join();
  EXPECT_EQ(made["status"], "ok");
  EXPECT_GE(made["packedFiles"], 1);
  EXPECT_TRUE(std::filesystem::exists(made["localPath"].get<std::string>()));

  // Work after the backup: a room added, the guest checked out.
  PostJsonOk(client, "/api/room",
             {{"roomNo", "103"}, {"category", "Suite"}, {"nightlyRateKES", 12000}});
  EXPECT_EQ(RoomNumbers(GetJsonOk(client, "/api/state")),
            (std::vector<std::string>{"101", "102", "103"}));

  // A wrong password changes nothing.
  const HttpAnswer refused =
      PostBody(client, "/api/zanovi/backup/restore",
               Json{{"passphrase", "wrong-one"}, {"dataBase64", made["dataBase64"]}}.dump());
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body,
            R"({"ok":false,"error":"Incorrect backup password or damaged backup file."})");
  EXPECT_EQ(RoomNumbers(GetJsonOk(client, "/api/state")).size(), 3u);

  const Json restored =
      PostJsonOk(client, "/api/zanovi/backup/restore",
                 {{"passphrase", "desk-backup-1"}, {"filePath", made["localPath"]}});
  EXPECT_EQ(restored["restoredFiles"], 1);
  const Json after = GetJsonOk(client, "/api/state");
  EXPECT_EQ(RoomNumbers(after), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(after["guests"], before["guests"]);
  EXPECT_EQ(after["kpis"], before["kpis"]);
  EXPECT_EQ(after["activeBookings"], before["activeBookings"]);
  // The desk goes on writing into the restored records.
  PostJsonOk(client, "/api/room",
             {{"roomNo", "104"}, {"category", "Suite"}, {"nightlyRateKES", 12000}});
  EXPECT_EQ(RoomNumbers(GetJsonOk(client, "/api/state")),
            (std::vector<std::string>{"101", "102", "104"}));
  // The copy kept before the restore holds room 103.
  EXPECT_TRUE(
      std::filesystem::exists(server.folder() / "data" / "hotel_pms.sqlite3.pre_restore.bak"));

  const HttpAnswer status = HttpGet(client, "/api/zanovi/backup/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.json()["backups"].size(), 1u);
  EXPECT_EQ(
      HttpGet(client, "/api/zanovi/backup/download?file=..%2Fdata%2Fhotel_pms.sqlite3").status,
      422);
}

}  // namespace
}  // namespace zanovi::testing
