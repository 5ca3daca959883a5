// A small RAII layer over the SQLite C library: prepared statements with named
// binds and typed column reads by name. Errors throw DbError carrying SQLite's
// own message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zanovi::sql {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StatementCache;

// One prepared statement. After Step() returned true the current row can be
// read by column name; a NULL reads as 0 or empty text.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  // Borrows a prepared statement of this text from the cache (preparing one when
  // none is idle); it goes back, reset and unbound, when this object ends.
  Statement(StatementCache& cache, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by placeholder name, for example ":id". Binding a name the statement
  // does not use throws, so a misspelt placeholder cannot pass silently.
  Statement& Bind(const char* name, int value);
  Statement& Bind(const char* name, int64_t value);
  Statement& Bind(const char* name, double value);
  Statement& Bind(const char* name, std::string_view value);
  Statement& Bind(const char* name, const char* value) {
    return Bind(name, std::string_view(value));
  }
  Statement& Bind(const char* name, const std::string& value) {
    return Bind(name, std::string_view(value));
  }

  // Advances to the next row; false at the end. Throws on failure.
  bool Step();
  // Runs a statement that returns no rows to completion.
  void Execute();

  // Result-set style reading for OpenQuery: positioned on the first row at open.
  bool Eof() const { return !has_row_; }
  void Next() { Step(); }

  int Int(std::string_view column) const;  // 32-bit, as the record types hold
  int64_t Int64(std::string_view column) const;
  double Real(std::string_view column) const;
  std::string Text(std::string_view column) const;
  bool IsNull(std::string_view column) const;
  bool HasColumn(std::string_view column) const;
  int ColumnCount() const { return static_cast<int>(columns_->size()); }
  const std::string& ColumnName(int index) const { return (*columns_)[index]; }

 private:
  void Release() noexcept;
  int IndexOf(std::string_view column) const;
  int ParamIndex(const char* name) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* cache_ = nullptr;  // set when borrowed
  std::shared_ptr<const std::vector<std::string>> columns_;
  mutable size_t next_column_ = 0;  // where IndexOf starts looking
  bool has_row_ = false;
};

// Prepared statements kept for reuse on one connection, keyed by SQL text.
// Parsing a statement costs more than running most of the store's statements,
// so the hot paths borrow them from here. Not thread-safe (the store is not).
// Must outlive every statement borrowed from it and end before the connection.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  sqlite3* db() const { return db_; }
  // Finalises every idle statement.
  void Clear() noexcept;

 private:
  friend class Statement;
  struct Idle {
    sqlite3_stmt* stmt;
    std::shared_ptr<const std::vector<std::string>> columns;
  };
  // Texts beyond this many are prepared and finalised each time, so texts that
  // carry values (a date, a number) cannot grow the cache without bound.
  static constexpr size_t kMaxTexts = 256;

  bool Take(std::string_view sql, Idle& idle);
  void Give(sqlite3_stmt* stmt, std::shared_ptr<const std::vector<std::string>> columns) noexcept;

  sqlite3* db_;
  std::map<std::string, std::vector<Idle>, std::less<>> idle_;
};

// While one lives, the connection reads the file through its page cache
// instead of its memory map, and its map size is as before afterwards. For a
// cold pass over pages spread through the file: a read through the map brings
// its neighbours into the process's memory too (the kernel maps up to 64 KB
// around each fault), so a scan of scattered pages would take in nearly the
// whole file. One inside another does nothing.
class MapPause {
 public:
  explicit MapPause(sqlite3* db) noexcept;
  ~MapPause();
  MapPause(const MapPause&) = delete;
  MapPause& operator=(const MapPause&) = delete;

 private:
  sqlite3* db_;
  int64_t size_ = 0;  // the map size to restore; 0 when there was no map
};

// Executes one or more statements without results (schema, PRAGMAs).
void ExecScript(sqlite3* db, const char* sql);
// As ExecScript, but ignores the outcome.
void ExecScriptQuietly(sqlite3* db, const char* sql) noexcept;

}  // namespace zanovi::sql
