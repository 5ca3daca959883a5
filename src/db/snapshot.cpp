// Snapshot with the online backup interface; restore by ATTACH and a table
// copy in one transaction.
#include "db/snapshot.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "common/text.h"
#include "db/sqlite.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace zanovi {

namespace {

namespace fs = std::filesystem;

constexpr char kIncompleteMessage[] = "Backup copy appears incomplete.";
constexpr char kUnopenableMessage[] = "Backup copy could not be opened.";
constexpr std::string_view kSqliteHeader = "SQLite format 3";
constexpr int kSnapshotBusyMs = 4000;
constexpr int kRestoreBusyMs = 5000;

// A connection of our own, closed when it goes away.
class Connection {
 public:
  Connection() = default;
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Open(const std::string& path, int flags) {
    Close();
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) == SQLITE_OK) return true;
    Close();
    return false;
  }
  // Nothing the file's schema names (views, triggers, defaults) may call a
  // function with side effects, and the schema cannot be written directly.
  void Harden() {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  }
  void Close() noexcept {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Removes a temporary database and any journal SQLite left beside it.
void RemoveDatabaseFiles(const fs::path& path) noexcept {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    fs::remove(fs::path(path.string() + suffix), ignored);
}

class TemporaryDatabase {
 public:
  explicit TemporaryDatabase(fs::path path) : path_(std::move(path)) { RemoveDatabaseFiles(path_); }
  ~TemporaryDatabase() { RemoveDatabaseFiles(path_); }
  TemporaryDatabase(const TemporaryDatabase&) = delete;
  TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// "<prefix><thread>_<tick>.sqlite3" in the temporary folder (created when
// missing), so two requests never share one.
fs::path TemporaryPath(const std::string& temp_folder, const char* prefix) {
  const fs::path folder(temp_folder.empty() ? std::string(".") : temp_folder);
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return folder / (std::string(prefix) + std::to_string(thread) + "_" +
                   std::to_string(CurrentClock().SteadyMs()) + ".sqlite3");
}

bool ReadFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return false;
  try {
    if (ReadWholeFile(path, bytes)) return true;
  } catch (...) {
  }
  bytes.clear();
  return false;
}

bool HasSqliteHeader(std::string_view bytes) {
  return bytes.substr(0, kSqliteHeader.size()) == kSqliteHeader;
}

// True when the file holds something a SQLite connection could be using.
bool HoldsDatabase(const std::string& path) {
  std::error_code code;
  if (!fs::exists(path, code)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return true;  // unreadable: assume it is in use
  std::string header(kSqliteHeader.size(), '\0');
  file.read(header.data(), static_cast<std::streamsize>(header.size()));
  return file.gcount() == static_cast<std::streamsize>(header.size()) && HasSqliteHeader(header);
}

bool Exec(sqlite3* db, const std::string& sql_text, std::string& error) {
  try {
    sql::ExecScript(db, sql_text.c_str());
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

std::string QuoteName(std::string_view name) {
  return "\"" + ReplaceAll(std::string(name), "\"", "\"\"") + "\"";
}

// The tables of a database (schema "main" or an attached one), in the order
// its catalogue lists them, each with its column names.
struct TableList {
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  bool has_sequence = false;
};

// Lists the tables to copy: "sqlite_sequence" only marks that the counters go
// along; SQLite's other own tables are skipped. Throws sql::DbError.
TableList ListTables(sqlite3* db, const std::string& schema, bool with_columns) {
  TableList list;
  sql::Statement tables(db, "SELECT name FROM " + schema + ".sqlite_master WHERE type='table';");
  while (tables.Step()) {
    const std::string name = tables.Text("name");
    const std::string lower = LowerAscii(name);
    if (lower == "sqlite_sequence") {
      list.has_sequence = true;
    } else if (!StartsWith(lower, "sqlite_")) {
      list.tables.emplace_back(name, std::vector<std::string>{});
    }
  }
  if (with_columns) {
    for (auto& [name, columns] : list.tables) {
      sql::Statement info(db, "SELECT name FROM pragma_table_info(:table, :schema);");
      info.Bind(":table", name).Bind(":schema", schema);
      while (info.Step()) columns.push_back(LowerAscii(info.Text("name")));
    }
  }
  return list;
}

// Opens the image on its own hardened connection and checks that it is an
// intact database whose tables (at least one) all exist in the live database
// with the same columns in the same order. Without a live database, only that
// the image is intact and holds tables.
bool CheckImage(const fs::path& image_path, const std::string& database_path, bool live_exists) {
  try {
    Connection image;
    if (!image.Open(image_path.string(), SQLITE_OPEN_READWRITE)) return false;
    image.Harden();
    sql::ExecScript(image.get(), "PRAGMA query_only=ON;");
    {
      sql::Statement check(image.get(), "PRAGMA quick_check;");
      if (!check.Step() || check.Text("quick_check") != "ok" || check.Step()) return false;
    }
    const TableList backup = ListTables(image.get(), "main", true);
    if (backup.tables.empty()) return false;
    if (!live_exists) return true;

    Connection live;
    if (!live.Open(database_path, SQLITE_OPEN_READONLY)) return false;
    live.Harden();
    sqlite3_busy_timeout(live.get(), kRestoreBusyMs);
    const TableList current = ListTables(live.get(), "main", true);
    std::map<std::string, const std::vector<std::string>*> by_name;
    for (const auto& [name, columns] : current.tables) by_name[LowerAscii(name)] = &columns;
    if (backup.has_sequence && !current.has_sequence) return false;
    for (const auto& [name, columns] : backup.tables) {
      const auto found = by_name.find(LowerAscii(name));
      if (found == by_name.end() || *found->second != columns) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Replaces the rows of every table of the attached image in one transaction.
bool CopyTables(const std::string& database_path, const fs::path& image_path, std::string& error) {
  Connection live;
  if (!live.Open(database_path, SQLITE_OPEN_READWRITE)) {
    error = live.get() != nullptr ? sqlite3_errmsg(live.get()) : "Could not open " + database_path;
    return false;
  }
  live.Harden();
  sqlite3_busy_timeout(live.get(), kRestoreBusyMs);
  if (!Exec(live.get(),
            "ATTACH DATABASE '" + ReplaceAll(image_path.string(), "'", "''") + "' AS bkp_src;",
            error))
    return false;

  TableList backup;
  TableList current;
  try {
    backup = ListTables(live.get(), "bkp_src", false);
    current = ListTables(live.get(), "main", false);
  } catch (const std::exception& failure) {
    error = failure.what();
    sql::ExecScriptQuietly(live.get(), "DETACH DATABASE bkp_src;");
    return false;
  }

  std::string script = "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;";
  // Tables the image lacks keep their rows, except the stays' change history:
  // an image from before that table had none, and the rows describe the
  // bookings being replaced.
  bool image_has_changes = false;
  for (const auto& copied : backup.tables)
    image_has_changes = image_has_changes || LowerAscii(copied.first) == "booking_changes";
  for (const auto& table : current.tables)
    if (!image_has_changes && LowerAscii(table.first) == "booking_changes")
      script += " DELETE FROM main.booking_changes;";
  for (const auto& table : backup.tables) {
    const std::string quoted = QuoteName(table.first);
    script += " DELETE FROM main." + quoted + ";";
    script += " INSERT INTO main." + quoted + " SELECT * FROM bkp_src." + quoted + ";";
  }
  if (backup.has_sequence) {
    script += " DELETE FROM main.sqlite_sequence;";
    script += " INSERT INTO main.sqlite_sequence SELECT * FROM bkp_src.sqlite_sequence;";
  }
  script += " COMMIT; PRAGMA foreign_keys=ON;";

  if (!Exec(live.get(), script, error)) {
    sql::ExecScriptQuietly(live.get(),
                           "ROLLBACK; PRAGMA foreign_keys=ON; DETACH DATABASE bkp_src;");
    return false;
  }
  sql::ExecScriptQuietly(live.get(), "DETACH DATABASE bkp_src;");
  return true;
}

}  // namespace

bool SnapshotDatabase(const std::string& database_path, const std::string& temp_folder,
                      std::string& bytes) {
  bytes.clear();
  std::error_code code;
  if (!fs::is_regular_file(database_path, code)) return false;
  {
    const TemporaryDatabase snapshot(TemporaryPath(temp_folder, "snap_"));
    Connection source;
    Connection destination;
    if (source.Open(database_path, SQLITE_OPEN_READONLY) &&
        destination.Open(snapshot.path().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
      sqlite3_busy_timeout(source.get(), kSnapshotBusyMs);
      int step = SQLITE_ERROR;
      if (sqlite3_backup* backup =
              sqlite3_backup_init(destination.get(), "main", source.get(), "main")) {
        step = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
      }
      destination.Close();
      source.Close();
      if (step == SQLITE_DONE && ReadFile(snapshot.path().string(), bytes)) return true;
    }
  }
  return ReadFile(database_path, bytes);
}

bool RestoreDatabaseImage(const std::string& database_path, const std::string& temp_folder,
                          std::string_view image, std::string& error) {
  error.clear();
  if (image.size() < 100) {
    error = kIncompleteMessage;
    return false;
  }
  if (!HasSqliteHeader(image)) {
    error = kUnopenableMessage;
    return false;
  }

  const TemporaryDatabase restore(TemporaryPath(temp_folder, "restore_"));
  try {
    WriteFileAtomically(restore.path().string(), image, 0600);
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }

  const bool live_exists = HoldsDatabase(database_path);
  if (!CheckImage(restore.path(), database_path, live_exists)) {
    error = kUnopenableMessage;
    return false;
  }

  std::string before;
  if (SnapshotDatabase(database_path, temp_folder, before)) {
    try {
      WriteFileAtomically(database_path + ".pre_restore.bak", before, 0600);
    } catch (const std::exception&) {
      // The restore goes on without a fresh pre-restore copy.
    }
  }
  if (live_exists) return CopyTables(database_path, restore.path(), error);

  // No database there for anyone to hold open: the image becomes the file, and
  // journals left from some earlier file must not be applied to it.
  std::error_code ignored;
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    fs::remove(database_path + suffix, ignored);
  try {
    WriteFileAtomically(database_path, image, 0600);
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

}  // namespace zanovi
