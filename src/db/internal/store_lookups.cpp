#include "db/internal/store_lookups.h"

#include <sqlite3.h>

#include "common/text.h"

namespace zanovi::internal {

StoreLookups::StoreLookups(sqlite3* db, sql::StatementCache& statements)
    : db_(db), statements_(statements), totals_(db) {}

// ---- Change tracking ----

uint64_t StoreLookups::ChangeCounter() {
  if (sqlite3_get_autocommit(db_) == 0) {
    // Work that may still roll back: no answer given now may equal a later one.
    answered_in_transaction_ = true;
    return ++counter_;
  }
  if (answered_in_transaction_) {
    answered_in_transaction_ = false;
    ++counter_;
  }
  // PRAGMA data_version runs a read transaction, which brings the pager up to
  // date with commits of other connections (and moves with them only); while
  // it is open, the pager's data version moves with every commit, this
  // connection's included.
  sql::Statement version = Query("PRAGMA data_version;");
  const int64_t data_version = version.Step() ? version.Int64("data_version") : -1;
  if (data_version != data_version_) {
    Drop();
    data_version_ = data_version;
    ++counter_;
  }
  unsigned int content_version = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &content_version) != SQLITE_OK) {
    return ++counter_;  // no way to tell: never the same answer twice
  }
  if (!content_version_known_ || content_version != content_version_) {
    content_version_ = content_version;
    content_version_known_ = true;
    ++counter_;
  }
  return counter_;
}

void StoreLookups::NoteExternalChange() {
  Drop();
  ++counter_;
}

void StoreLookups::NoteRollbackOfWrites() {
  Drop();
  ++counter_;
}

void StoreLookups::Revalidate() {
  const int64_t current = ReadDataVersion();
  if (current != data_version_) {
    Drop();
    data_version_ = current;
    ++counter_;
  }
}

int64_t StoreLookups::ReadDataVersion() {
  sql::Statement version = Query("PRAGMA data_version;");
  return version.Step() ? version.Int64("data_version") : -1;
}

void StoreLookups::Drop() {
  totals_.Forget();
  series_.clear();
  reference_index_.reset();
  upper_case_columns_.clear();
}

// ---- Number series ----

const StoreLookups::SeriesState& StoreLookups::Series(std::string_view table,
                                                      std::string_view column,
                                                      const std::string& stem) {
  // LIKE ignores letter case, so stems that differ only in case are one series.
  const std::string key = std::string(table) + "." + std::string(column) + "|" + UpperAscii(stem);
  auto found = series_.find(key);
  if (found != series_.end()) return found->second;
  sql::Statement query =
      Query(Format("SELECT COUNT(*) AS cnt, COALESCE(MAX(id), 0) AS mx FROM %s "
                   "WHERE %s LIKE '%s%%';",
                   std::string(table).c_str(), std::string(column).c_str(), stem.c_str()));
  SeriesState state;
  if (query.Step()) {
    state.count = query.Int64("cnt");
    state.max_id = query.Int64("mx");
  }
  return series_.emplace(key, state).first->second;
}

void StoreLookups::NoteDocumentNumberUsed(std::string_view table, std::string_view column,
                                          const std::string& number, int64_t row_id) {
  // The stem is everything up to and including the second "-".
  const size_t first = number.find('-');
  const size_t second = first == std::string::npos ? first : number.find('-', first + 1);
  if (second == std::string::npos) return;
  const std::string stem = UpperAscii(number.substr(0, second + 1));
  const std::string key = std::string(table) + "." + std::string(column) + "|" + stem;
  auto found = series_.find(key);
  if (found == series_.end()) return;  // built from the database when next needed
  found->second.count += 1;
  if (row_id > found->second.max_id) found->second.max_id = row_id;
}

// ---- Payment references ----

bool StoreLookups::FindReference(const std::string& key, std::string& receipt_no) {
  if (!reference_index_) {
    reference_index_ = std::make_unique<std::map<std::string, std::string>>();
    sql::Statement rows = Query(
        "SELECT receipt_no, reference_code FROM folio_payments "
        "WHERE reference_code <> '' ORDER BY id ASC;");
    while (rows.Step()) {
      // First payment wins, as LIMIT 1 over the table's order would return it.
      reference_index_->emplace(UpperAscii(rows.Text("reference_code")), rows.Text("receipt_no"));
    }
  }
  const auto found = reference_index_->find(key);
  if (found == reference_index_->end()) return false;
  receipt_no = found->second;
  return true;
}

void StoreLookups::NoteReferenceUsed(const std::string& key, const std::string& receipt_no) {
  if (!key.empty() && reference_index_) reference_index_->emplace(key, receipt_no);
}

// ---- Letter case of code columns ----

bool StoreLookups::ColumnIsUpperCase(std::string_view table, std::string_view column) {
  const std::string key = std::string(table) + "." + std::string(column);
  auto found = upper_case_columns_.find(key);
  if (found != upper_case_columns_.end()) return found->second;
  const std::string col(column);
  sql::Statement query = Query(Format("SELECT COUNT(*) AS c FROM %s WHERE %s <> UPPER(%s);",
                                      std::string(table).c_str(), col.c_str(), col.c_str()));
  const bool upper = !query.Step() || query.Int64("c") == 0;
  upper_case_columns_[key] = upper;
  return upper;
}

}  // namespace zanovi::internal
