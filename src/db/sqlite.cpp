/*
 * Implements the statement wrapper and its per-connection cache over the SQLite C API. A Statement
 * either prepares its own sqlite3_stmt or borrows an idle one from a StatementCache keyed by SQL
 * text. When it ends or is move-assigned, Release hands a borrowed statement back through Give,
 * reset and unbound, and finalises an owned one. Column names are read once per prepared statement
 * and travel with it into and out of the cache. SQLite failures become DbError with the
 * connection's message, and MapPause switches off the memory map for its lifetime and then
 * restores the earlier size.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <cstring>

namespace zanovi::sql {

namespace {
// Without a connection there is no SQLite message to read, so a generic text is used.
[[noreturn]] void Fail(sqlite3* db) {
  throw DbError(db != nullptr ? sqlite3_errmsg(db) : "database error");
}
}  // namespace

namespace {
// The names are copied once into a shared vector; a statement taken from the cache gets the same
// vector back instead of asking SQLite again.
std::shared_ptr<const std::vector<std::string>> ColumnNames(sqlite3_stmt* stmt) {
  auto names = std::make_shared<std::vector<std::string>>();
  const int count = sqlite3_column_count(stmt);
  names->reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) names->emplace_back(sqlite3_column_name(stmt, i));
  return names;
}

sqlite3_stmt* PrepareOrThrow(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    // On a failed prepare the handle is normally null, and finalising a null handle does nothing,
    // so this call is harmless either way.
    sqlite3_finalize(stmt);
    Fail(db);
  }
  return stmt;
}
}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  stmt_ = PrepareOrThrow(db, sql);
  columns_ = ColumnNames(stmt_);
}

Statement::Statement(StatementCache& cache, std::string_view sql) : db_(cache.db()) {
  StatementCache::Idle idle;
  // Take hands out the idle statement at the back of the list, the one most recently given back.
  if (cache.Take(sql, idle)) {
    stmt_ = idle.stmt;
    columns_ = std::move(idle.columns);
  } else {
    stmt_ = PrepareOrThrow(db_, sql);
    columns_ = ColumnNames(stmt_);
  }
  cache_ = &cache;
}

Statement::~Statement() { Release(); }

// Clearing stmt_ makes any later call a no-op, so the destructor after a move or move-assignment
// releases nothing twice.
void Statement::Release() noexcept {
  if (stmt_ == nullptr) return;
  if (cache_ != nullptr) {
    cache_->Give(stmt_, std::move(columns_));
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

// The moved-to object starts next_column_ at 0, which only changes where IndexOf begins its
// search.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      cache_(other.cache_),
      columns_(std::move(other.columns_)),
      has_row_(other.has_row_) {
  other.stmt_ = nullptr;
  other.has_row_ = false;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // This object's own statement goes back to its own cache, or is finalised, before it takes
    // over the other one.
    Release();
    db_ = other.db_;
    stmt_ = other.stmt_;
    cache_ = other.cache_;
    columns_ = std::move(other.columns_);
    has_row_ = other.has_row_;
    other.stmt_ = nullptr;
    other.has_row_ = false;
  }
  return *this;
}

// ---- Statement cache ----

StatementCache::~StatementCache() { Clear(); }

void StatementCache::Clear() noexcept {
  // Only idle statements live in idle_; statements still borrowed come back later through Give,
  // and that needs the cache still alive.
  for (auto& [text, list] : idle_)
    for (auto& idle : list) sqlite3_finalize(idle.stmt);
  idle_.clear();
}

bool StatementCache::Take(std::string_view sql, Idle& idle) {
  // The transparent comparator std::less<> lets the map be searched with a string_view without
  // building a string.
  auto found = idle_.find(sql);
  if (found == idle_.end() || found->second.empty()) return false;
  idle = std::move(found->second.back());
  found->second.pop_back();
  return true;
}

void StatementCache::Give(sqlite3_stmt* stmt,
                          std::shared_ptr<const std::vector<std::string>> columns) noexcept {
  // Reset and cleared bindings mean the next borrower starts with no current row and no values
  // left from this use.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const char* text = sqlite3_sql(stmt);
  try {
    auto found = idle_.find(std::string_view(text));
    if (found == idle_.end()) {
      // Once 256 distinct texts are stored, a statement with a new text is finalised; texts
      // already present can still gain more idle entries.
      if (idle_.size() >= kMaxTexts) {
        sqlite3_finalize(stmt);
        return;
      }
      found = idle_.emplace(text, std::vector<Idle>{}).first;
    }
    found->second.push_back(Idle{stmt, std::move(columns)});
  } catch (...) {
    sqlite3_finalize(stmt);
  }
}

int Statement::ParamIndex(const char* name) const {
  const int index = sqlite3_bind_parameter_index(stmt_, name);
  // SQLite gives index 0 for a name the statement does not contain.
  if (index == 0) throw DbError(std::string("no such parameter: ") + name);
  return index;
}

Statement& Statement::Bind(const char* name, int value) {
  if (sqlite3_bind_int(stmt_, ParamIndex(name), value) != SQLITE_OK) Fail(db_);
  return *this;
}

Statement& Statement::Bind(const char* name, int64_t value) {
  if (sqlite3_bind_int64(stmt_, ParamIndex(name), value) != SQLITE_OK) Fail(db_);
  return *this;
}

Statement& Statement::Bind(const char* name, double value) {
  if (sqlite3_bind_double(stmt_, ParamIndex(name), value) != SQLITE_OK) Fail(db_);
  return *this;
}

Statement& Statement::Bind(const char* name, std::string_view value) {
  if (sqlite3_bind_text64(stmt_, ParamIndex(name), value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK)
    Fail(db_);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    has_row_ = true;
    return true;
  }
  has_row_ = false;
  if (rc == SQLITE_DONE) return false;
  // Fail never returns, so no value is needed after it.
  Fail(db_);
}

void Statement::Execute() {
  while (Step()) {
  }
}

// Example with columns id, name, qty: a read of "name" finds index 1 and sets next_column_ to 2,
// so the next read of "qty" matches on its first comparison.
int Statement::IndexOf(std::string_view column) const {
  // Rows are mostly read column after column, so the search starts after the
  // column found last and usually ends at its first comparison.
  const size_t count = columns_->size();
  for (size_t step = 0; step < count; ++step) {
    const size_t i = (next_column_ + step) % count;
    const std::string& name = (*columns_)[i];
    if (name.size() == column.size() &&
        sqlite3_strnicmp(name.data(), column.data(), static_cast<int>(column.size())) == 0) {
      next_column_ = i + 1;
      return static_cast<int>(i);
    }
  }
  throw DbError("no such column: " + std::string(column));
}

bool Statement::HasColumn(std::string_view column) const {
  for (const auto& name : *columns_)
    if (name.size() == column.size() &&
        sqlite3_strnicmp(name.data(), column.data(), static_cast<int>(column.size())) == 0)
      return true;
  return false;
}

int Statement::Int(std::string_view column) const {
  return sqlite3_column_int(stmt_, IndexOf(column));
}

int64_t Statement::Int64(std::string_view column) const {
  return sqlite3_column_int64(stmt_, IndexOf(column));
}

double Statement::Real(std::string_view column) const {
  return sqlite3_column_double(stmt_, IndexOf(column));
}

std::string Statement::Text(std::string_view column) const {
  const int index = IndexOf(column);
  const auto* text = sqlite3_column_text(stmt_, index);
  // A NULL column gives a null pointer and reads as empty text; otherwise the byte count is used,
  // so embedded zero bytes are kept.
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

bool Statement::IsNull(std::string_view column) const {
  return sqlite3_column_type(stmt_, IndexOf(column)) == SQLITE_NULL;
}

void ExecScript(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message sqlite3_exec allocated is preferred, copied, and then freed before the throw.
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DbError(text);
  }
}

void ExecScriptQuietly(sqlite3* db, const char* sql) noexcept {
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

MapPause::MapPause(sqlite3* db) noexcept : db_(db) {
  sqlite3_stmt* read = nullptr;
  // If the size cannot be read, size_ stays 0, and the map is neither changed here nor restored
  // later.
  if (sqlite3_prepare_v2(db_, "PRAGMA mmap_size;", -1, &read, nullptr) == SQLITE_OK &&
      sqlite3_step(read) == SQLITE_ROW)
    size_ = sqlite3_column_int64(read, 0);
  sqlite3_finalize(read);
  // A statement still reading through the map keeps it until it ends; the
  // pause then only takes effect for what follows, which is still correct.
  if (size_ > 0) ExecScriptQuietly(db_, "PRAGMA mmap_size=0;");
}

MapPause::~MapPause() {
  if (size_ <= 0) return;
  // The exact earlier size is written back.
  const std::string restore = "PRAGMA mmap_size=" + std::to_string(size_) + ";";
  ExecScriptQuietly(db_, restore.c_str());
}

}  // namespace zanovi::sql
