// What the store remembers between statements so that its hot paths stay off
// full-table scans, and when it must forget it.
//
// The number series and the payment-reference guard would otherwise count or
// scan a year's rows on every booking. Their state is kept here, updated as the
// store writes, and dropped whenever the database changed in a way the store
// did not write itself: another connection committed (PRAGMA data_version
// moved), the store was told of an outside change, or a rollback undid rows
// the store had already noted.
//
// The same change tracking gives the store's ChangeCounter(), which moves on
// with every change of content, the store's own commits included.
//
// Not thread-safe (the store is not). Lives as long as the store's connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "db/internal/store_totals.h"
#include "db/sqlite.h"

struct sqlite3;

namespace zanovi::internal {

class StoreLookups {
 public:
  StoreLookups(sqlite3* db, sql::StatementCache& statements);
  StoreLookups(const StoreLookups&) = delete;
  StoreLookups& operator=(const StoreLookups&) = delete;

  // ---- Change tracking ----
  // See THotelPmsDB::ChangeCounter().
  uint64_t ChangeCounter();
  // The database changed behind the store's back: forget everything now.
  void NoteExternalChange();
  // A rollback undid rows written since the transaction began.
  void NoteRollbackOfWrites();
  // Drops every look-up when another connection committed since the last
  // check. Call before using a look-up in a store operation.
  void Revalidate();

  // ---- Dashboard sums and content versions ----
  StoreTotals& Totals() { return totals_; }

  // ---- Number series ----
  // For one stem ("FL-2025-") of table.column: what
  // "SELECT COUNT(*), MAX(id) ... WHERE column LIKE 'stem%'" returns, kept
  // current as the store inserts numbers. table and column are program text.
  struct SeriesState {
    int64_t count = 0;
    int64_t max_id = 0;
  };
  const SeriesState& Series(std::string_view table, std::string_view column,
                            const std::string& stem);
  // A number the store has just inserted into table.column at row `row_id`.
  void NoteDocumentNumberUsed(std::string_view table, std::string_view column,
                              const std::string& number, int64_t row_id);

  // ---- Payment references ----
  // The receipt number of the first payment whose reference, upper-cased,
  // equals `key` (already upper case).
  bool FindReference(const std::string& key, std::string& receipt_no);
  // A payment the store has just written with this (upper-case) reference.
  void NoteReferenceUsed(const std::string& key, const std::string& receipt_no);

  // ---- Letter case of code columns ----
  // True when every stored value of table.column is already upper case, so an
  // exact match on its UNIQUE index finds the same rows as UPPER(column) = value.
  bool ColumnIsUpperCase(std::string_view table, std::string_view column);

 private:
  void Drop();
  sql::Statement Query(std::string_view sql_text) { return sql::Statement(statements_, sql_text); }
  int64_t ReadDataVersion();

  sqlite3* db_;
  sql::StatementCache& statements_;

  // Change tracking.
  uint64_t counter_ = 0;
  int64_t data_version_ = -1;     // PRAGMA data_version when last read
  uint32_t content_version_ = 0;  // the pager's data version when last read
  bool content_version_known_ = false;
  bool answered_in_transaction_ = false;

  // Look-ups.
  StoreTotals totals_;
  std::map<std::string, SeriesState> series_;
  std::unique_ptr<std::map<std::string, std::string>> reference_index_;
  std::map<std::string, bool> upper_case_columns_;
};

}  // namespace zanovi::internal
