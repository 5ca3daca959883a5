// Snapshots of the live database and restores into it while the store keeps
// its own connection open (WAL), the checks on an image from outside, the
// pre-restore copy, and the temporary folder left clean.
#include "db/snapshot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/store_fixture.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

// A database of our own in a file, for images and odd live files.
class RawDatabase {
 public:
  explicit RawDatabase(const fs::path& path) {
    if (sqlite3_open(path.string().c_str(), &db_) != SQLITE_OK)
      ADD_FAILURE() << sqlite3_errmsg(db_);
  }
  ~RawDatabase() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      ADD_FAILURE() << message;
    sqlite3_free(message);
  }
  std::string Text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    else
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The bytes of a database file made by `build`.
template <typename Build>
std::string ImageOf(const fs::path& path, Build build) {
  {
    RawDatabase db(path);
    build(db);
  }
  return testing::ReadFile(path);
}

class SnapshotTest : public StoreFixture {
 protected:
  SnapshotTest() { fs::create_directories(temp_); }

  std::string Snapshot() {
    std::string bytes;
    EXPECT_TRUE(SnapshotDatabase(DatabasePath(), temp_.string(), bytes));
    return bytes;
  }
  // Opens a copy of database bytes and answers one query.
  std::string QueryImage(const std::string& bytes, const std::string& sql) {
    const fs::path path = folder_ / ("inspect_" + std::to_string(++inspected_) + ".sqlite3");
    testing::WriteFile(path, bytes);
    return RawDatabase(path).Text(sql);
  }
  std::string Restore(const std::string& image) {
    std::string error;
    RestoreDatabaseImage(DatabasePath(), temp_.string(), image, error);
    return error;
  }
  bool TempFolderEmpty() const { return fs::is_empty(temp_); }
  std::string BackupCopyPath() const { return DatabasePath() + ".pre_restore.bak"; }

  const fs::path temp_ = folder_ / "updates";
  int inspected_ = 0;
};

TEST_F(SnapshotTest, CopiesCommittedRowsWhileTheStoreHoldsAnOpenWrite) {
  AddRoom("101", 4500);
  AddRoom("102", 5200);
  // Committed rows sit in the WAL, not yet in the database file; a write of
  // the store is under way and must neither block nor leak into the copy.
  Exec(
      "BEGIN IMMEDIATE; INSERT INTO rooms (room_no, category, created_at) VALUES ('999', 'x', "
      "'now');");
  const std::string bytes = Snapshot();
  Exec("COMMIT;");

  ASSERT_GE(bytes.size(), 100u);
  EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(
      QueryImage(bytes,
                 "SELECT group_concat(room_no, ',') FROM (SELECT room_no FROM rooms ORDER BY id);"),
      "101,102");
  EXPECT_EQ(QueryImage(bytes, "PRAGMA integrity_check;"), "ok");
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(Count("rooms"), 3);
}

TEST_F(SnapshotTest, MissingDatabaseGivesNothing) {
  std::string bytes = "left over";
  EXPECT_FALSE(SnapshotDatabase((folder_ / "none.sqlite3").string(), temp_.string(), bytes));
  EXPECT_EQ(bytes, "");
}

TEST_F(SnapshotTest, RestoreWithTheStoreOpenBringsBackEveryTableAndKeepsThePriorState) {
  const int room_101 = AddRoom("101", 4500);
  const TBookingRecord stay = WalkIn(room_101, 2, 1000, "QK7TR2");
  const std::string image = Snapshot();

  // Later work that the restore must undo, in the store and in its counters.
  const int room_102 = AddRoom("102", 5200);
  Charge(stay.id, 2, 350);
  Pay(stay.id, 2000, "Cash");
  Exec("UPDATE guests SET full_name = 'Someone Else';");
  ASSERT_EQ(Count("rooms"), 2);

  EXPECT_EQ(Restore(image), "");
  EXPECT_TRUE(TempFolderEmpty());

  // Fresh reads through the open store see exactly the backup's rows.
  EXPECT_EQ(Count("rooms"), 1);
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(stay.guest_id, guest));
  EXPECT_EQ(guest.full_name, "Amina Otieno");
  EXPECT_EQ(Count("folio_charges"), 0);
  EXPECT_EQ(Count("folio_payments"), 1);
  TRoomRecord gone;
  EXPECT_FALSE(store().GetRoom(room_102, gone));
  EXPECT_EQ(Booking(stay.id).paid_total_kes, 1000);
  EXPECT_EQ(Room(room_101).status, "OCCUPIED");
  // sqlite_sequence came back too: the next room takes the id after 101's.
  EXPECT_EQ(AddRoom("103", 6000), room_101 + 1);
  EXPECT_EQ(Pay(stay.id, 500, "Cash"), "RCP-2025-0002");

  // The pre-restore copy holds the state just before the restore.
  const std::string before = testing::ReadFile(BackupCopyPath());
  EXPECT_EQ(QueryImage(before, "SELECT count(*) FROM rooms;"), "2");
  EXPECT_EQ(QueryImage(before, "SELECT full_name FROM guests;"), "Someone Else");
  EXPECT_EQ(QueryImage(before, "SELECT count(*) FROM folio_payments;"), "2");

  // Restoring the same image again gives the same content.
  EXPECT_EQ(Restore(image), "");
  EXPECT_EQ(Count("rooms"), 1);
  EXPECT_EQ(QueryText("SELECT room_no FROM rooms;"), "101");
}

TEST_F(SnapshotTest, RefusedImagesChangeNothing) {
  AddRoom("101", 4500);
  Restore(Snapshot());  // leaves a pre-restore copy to watch
  const std::string copy_before = testing::ReadFile(BackupCopyPath());
  AddRoom("102", 5200);

  const std::string header("SQLite format 3\0", 16);
  const std::string foreign = ImageOf(folder_ / "foreign.sqlite3", [](RawDatabase& db) {
    db.Exec(
        "CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL); INSERT INTO invoices VALUES "
        "(1, 9);");
  });
  const std::string reshaped = ImageOf(folder_ / "reshaped.sqlite3", [](RawDatabase& db) {
    db.Exec(
        "CREATE TABLE rooms (id INTEGER PRIMARY KEY, room_no TEXT); INSERT INTO rooms VALUES (7, "
        "'X');");
  });
  const std::string no_tables = ImageOf(folder_ / "empty.sqlite3",
                                        [](RawDatabase& db) { db.Exec("PRAGMA user_version=3;"); });
  // Page 1 (the catalogue) intact, every other page overwritten.
  std::string damaged = Snapshot();
  ASSERT_GT(damaged.size(), 8192u);
  damaged.replace(4096, damaged.size() - 4096, damaged.size() - 4096, '\x5a');

  const std::pair<std::string, std::string> cases[] = {
      {std::string(99, 'x'), "Backup copy appears incomplete."},
      {header.substr(0, 15) + std::string(84, '\0'), "Backup copy appears incomplete."},
      {R"({"magic":"ZANOVI_BACKUP_ARCHIVE_V1"})" + std::string(100, ' '),
       "Backup copy could not be opened."},
      {header + std::string(4080, '\x7f'), "Backup copy could not be opened."},
      {damaged, "Backup copy could not be opened."},
      {foreign, "Backup copy could not be opened."},
      {reshaped, "Backup copy could not be opened."},
      {no_tables, "Backup copy could not be opened."},
  };
  for (const auto& [image, message] : cases) {
    EXPECT_EQ(Restore(image), message);
    EXPECT_EQ(QueryText("SELECT group_concat(room_no, ',') FROM rooms;"), "101,102");
    EXPECT_EQ(testing::ReadFile(BackupCopyPath()), copy_before);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

TEST_F(SnapshotTest, AFailedCopyRollsBackAndNeverReplacesTheOpenFile) {
  AddRoom("101", 4500);
  const std::string image = Snapshot();
  AddRoom("102", 5200);
  {
    RawDatabase other(DatabasePath());
    other.Exec(
        "CREATE TRIGGER no_rooms BEFORE INSERT ON rooms BEGIN SELECT RAISE(ABORT, 'rooms are "
        "locked'); END;");
  }
  EXPECT_EQ(Restore(image), "rooms are locked");
  EXPECT_EQ(QueryText("SELECT group_concat(room_no, ',') FROM rooms;"), "101,102");
  EXPECT_EQ(QueryText("PRAGMA integrity_check;"), "ok");
  EXPECT_TRUE(TempFolderEmpty());
}

// Live databases the store does not own: odd table names, an apostrophe in
// the temporary folder, a missing file and a file that is not a database.
TEST(RestoreDatabaseImageTest, QuotesNamesAndWritesTheFileOnlyWhenNoDatabaseIsThere) {
  testing::TempDir folder;
  const fs::path temp = folder / "it's temp";
  const auto build = [](RawDatabase& db) {
    db.Exec(
        "CREATE TABLE \"we\"\"ird\" (id INTEGER PRIMARY KEY AUTOINCREMENT, note TEXT);"
        "CREATE TABLE kept (value TEXT);"
        "INSERT INTO \"we\"\"ird\" (note) VALUES ('old');"
        "INSERT INTO kept VALUES ('live only');");
  };
  const std::string live = (folder / "live.sqlite3").string();
  ImageOf(live, build);
  const std::string image = ImageOf(folder / "image.sqlite3", [](RawDatabase& db) {
    db.Exec(
        "CREATE TABLE \"we\"\"ird\" (id INTEGER PRIMARY KEY AUTOINCREMENT, note TEXT);"
        "INSERT INTO \"we\"\"ird\" (note) VALUES ('a'), ('b'), ('c');");
  });

  std::string error;
  ASSERT_TRUE(RestoreDatabaseImage(live, temp.string(), image, error)) << error;
  {
    RawDatabase db(live);
    EXPECT_EQ(db.Text("SELECT group_concat(note, ',') FROM \"we\"\"ird\";"), "a,b,c");
    EXPECT_EQ(db.Text("SELECT seq FROM sqlite_sequence;"), "3");
    EXPECT_EQ(db.Text("SELECT value FROM kept;"), "live only");  // the backup has no such table
  }
  EXPECT_TRUE(fs::is_empty(temp));

  const std::string missing = (folder / "new" / "fresh.sqlite3").string();
  ASSERT_TRUE(RestoreDatabaseImage(missing, temp.string(), image, error)) << error;
  EXPECT_EQ(testing::ReadFile(missing), image);
  EXPECT_FALSE(fs::exists(missing + ".pre_restore.bak"));

  const std::string garbage = (folder / "garbage.sqlite3").string();
  testing::WriteFile(garbage, "not a database");
  ASSERT_TRUE(RestoreDatabaseImage(garbage, temp.string(), image, error)) << error;
  EXPECT_EQ(testing::ReadFile(garbage), image);
  EXPECT_EQ(testing::ReadFile(garbage + ".pre_restore.bak"), "not a database");
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace zanovi
