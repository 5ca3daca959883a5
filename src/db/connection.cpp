// Opening, tuning and closing the database; the schema; write scopes; change
// tracking (the in-memory look-ups themselves live in internal/store_lookups).
#include <sqlite3.h>

#include <filesystem>

#include "db/hotel_pms_db.h"
#include "db/internal/store_lookups.h"
#include "platform/clock.h"

namespace zanovi {

namespace {

// synchronous=FULL: in WAL mode NORMAL keeps the file consistent after a
// power cut but may lose the last commits the desk was already told of (a
// payment whose receipt was handed over). FULL syncs the log at each commit.
constexpr const char* kPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-8000; PRAGMA mmap_size=33554432; PRAGMA busy_timeout=5000; "
    "PRAGMA foreign_keys=ON;";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " property_name TEXT NOT NULL,"
    " preset_type TEXT NOT NULL,"
    " tagline TEXT NOT NULL,"
    " address_line TEXT NOT NULL,"
    " phone_email TEXT NOT NULL,"
    " kra_pin TEXT NOT NULL,"
    " paybill_till TEXT NOT NULL,"
    " vat_rate REAL NOT NULL DEFAULT 16.0,"
    " catering_levy_rate REAL NOT NULL DEFAULT 2.0,"
    " checkin_time TEXT NOT NULL DEFAULT '14:00',"
    " checkout_time TEXT NOT NULL DEFAULT '10:00',"
    " folio_footer TEXT NOT NULL,"
    " logo_data_uri TEXT NOT NULL DEFAULT '',"
    " brand_color TEXT NOT NULL DEFAULT '#0f766e',"
    " sign1_title TEXT NOT NULL,"
    " sign2_title TEXT NOT NULL,"
    " sign3_title TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS rooms ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " room_no TEXT NOT NULL UNIQUE,"
    " category TEXT NOT NULL,"
    " floor_wing TEXT NOT NULL DEFAULT 'Ground Floor',"
    " nightly_rate_kes REAL NOT NULL DEFAULT 0,"
    " status TEXT NOT NULL DEFAULT 'AVAILABLE',"
    " notes TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS guests ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " full_name TEXT NOT NULL,"
    " id_passport_no TEXT NOT NULL UNIQUE,"
    " phone TEXT NOT NULL,"
    " email TEXT NOT NULL DEFAULT '',"
    " nationality TEXT NOT NULL DEFAULT 'Kenyan',"
    " stay_count INTEGER NOT NULL DEFAULT 0,"
    " notes TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS bookings ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " folio_no TEXT NOT NULL UNIQUE,"
    " status TEXT NOT NULL DEFAULT 'CHECKED_IN',"
    " room_id INTEGER NOT NULL REFERENCES rooms(id),"
    " room_no TEXT NOT NULL,"
    " room_category TEXT NOT NULL,"
    " guest_id INTEGER NOT NULL REFERENCES guests(id),"
    " guest_name TEXT NOT NULL,"
    " guest_id_no TEXT NOT NULL,"
    " guest_phone TEXT NOT NULL,"
    " guest_nationality TEXT NOT NULL,"
    " check_in_date TEXT NOT NULL,"
    " check_out_date TEXT NOT NULL,"
    " nights INTEGER NOT NULL DEFAULT 1,"
    " nightly_rate_kes REAL NOT NULL,"
    " room_total_kes REAL NOT NULL,"
    " extras_total_kes REAL NOT NULL DEFAULT 0,"
    " gross_total_kes REAL NOT NULL,"
    " vat_rate REAL NOT NULL DEFAULT 16.0,"
    " levy_rate REAL NOT NULL DEFAULT 2.0,"
    " vat_amount_kes REAL NOT NULL DEFAULT 0,"
    " levy_amount_kes REAL NOT NULL DEFAULT 0,"
    " paid_total_kes REAL NOT NULL DEFAULT 0,"
    " balance_due_kes REAL NOT NULL,"
    " adults INTEGER NOT NULL DEFAULT 1,"
    " children INTEGER NOT NULL DEFAULT 0,"
    " notes TEXT NOT NULL DEFAULT '',"
    " checked_out_at TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS folio_charges ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " booking_id INTEGER NOT NULL REFERENCES bookings(id),"
    " charge_date TEXT NOT NULL,"
    " category TEXT NOT NULL,"
    " description TEXT NOT NULL,"
    " qty REAL NOT NULL DEFAULT 1,"
    " unit_price_kes REAL NOT NULL,"
    " amount_kes REAL NOT NULL,"
    " posted_by TEXT NOT NULL DEFAULT 'Front Desk',"
    " created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS folio_payments ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " booking_id INTEGER NOT NULL REFERENCES bookings(id),"
    " receipt_no TEXT NOT NULL UNIQUE,"
    " payment_date TEXT NOT NULL,"
    " payment_mode TEXT NOT NULL,"
    " reference_code TEXT NOT NULL DEFAULT '',"
    " amount_kes REAL NOT NULL,"
    " payment_kind TEXT NOT NULL DEFAULT 'PAYMENT',"
    " received_by TEXT NOT NULL DEFAULT 'Front Desk',"
    " notes TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL);"
    // What was changed on a stay after booking: cancellations, no-shows,
    // moves, new dates, voided charges and refunds.
    "CREATE TABLE IF NOT EXISTS booking_changes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " booking_id INTEGER NOT NULL REFERENCES bookings(id),"
    " change_kind TEXT NOT NULL,"
    " detail TEXT NOT NULL DEFAULT '',"
    " reason TEXT NOT NULL DEFAULT '',"
    " done_by TEXT NOT NULL DEFAULT 'Front Desk',"
    " line_id INTEGER NOT NULL DEFAULT 0,"
    " new_line_id INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_booking_changes_booking ON booking_changes(booking_id);"
    "CREATE INDEX IF NOT EXISTS idx_bookings_room_status ON bookings(room_id, status);"
    "CREATE INDEX IF NOT EXISTS idx_folio_charges_booking ON folio_charges(booking_id);"
    "CREATE INDEX IF NOT EXISTS idx_folio_payments_booking ON folio_payments(booking_id);"
    // The open stays, and the guest list by stays, without reading every row.
    "CREATE INDEX IF NOT EXISTS idx_bookings_status ON bookings(status);"
    "CREATE INDEX IF NOT EXISTS idx_guests_stay_count ON guests(stay_count DESC, full_name);"
    // The stays of a span of days (the room calendar) without reading the
    // rest of the history: departures in a range, bounded by the longest stay.
    "CREATE INDEX IF NOT EXISTS idx_bookings_check_out ON bookings(check_out_date, check_in_date);"
    "CREATE INDEX IF NOT EXISTS idx_bookings_stay_days ON "
    "bookings(julianday(check_out_date) - julianday(check_in_date));"
    // Every column the dashboard's sums read, so that counting them afresh
    // (once per start) reads these narrow entries, not the whole history.
    "CREATE INDEX IF NOT EXISTS idx_bookings_totals ON bookings(status, check_out_date, nights, "
    "room_total_kes, extras_total_kes, gross_total_kes, vat_amount_kes, levy_amount_kes, "
    "paid_total_kes, balance_due_kes);"
    "CREATE INDEX IF NOT EXISTS idx_folio_payments_totals ON folio_payments(payment_mode, "
    "amount_kes);";

}  // namespace

THotelPmsDB::THotelPmsDB(const std::string& database_path, Clock* clock)
    : database_path_(database_path), clock_(clock != nullptr ? clock : &CurrentClock()) {
  namespace fs = std::filesystem;
  const fs::path absolute = fs::absolute(fs::path(database_path));
  if (absolute.has_parent_path()) fs::create_directories(absolute.parent_path());

  const int rc = sqlite3_open_v2(absolute.string().c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open database";
    sqlite3_close(db_);
    db_ = nullptr;
    throw sql::DbError(message + ": " + absolute.string());
  }
  statements_ = std::make_unique<sql::StatementCache>(db_);
  lookups_ = std::make_unique<internal::StoreLookups>(db_, *statements_);
  try {
    sql::ExecScriptQuietly(db_, kPragmas);
    CreateSchema();
    SeedSettings();
    lookups_->Totals().Install();
  } catch (...) {
    lookups_.reset();
    statements_.reset();
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

THotelPmsDB::~THotelPmsDB() {
  if (db_ == nullptr) return;
  lookups_.reset();
  statements_.reset();
  if (!sqlite3_get_autocommit(db_)) sql::ExecScriptQuietly(db_, "COMMIT;");
  sql::ExecScriptQuietly(db_, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA optimize;");
  sqlite3_close_v2(db_);
}

void THotelPmsDB::CreateSchema() {
  // Creating the tables writes the file; a folder we may not write into fails
  // here, before any server starts.
  WriteScope scope(*this);
  sql::ExecScript(db_, kSchema);
  scope.Commit();
}

sql::Statement THotelPmsDB::Prepare(std::string_view sql_text) {
  return sql::Statement(*statements_, sql_text);
}

sql::Statement THotelPmsDB::OpenQuery(std::string_view sql_text) {
  sql::Statement query = Prepare(sql_text);
  query.Step();
  return query;
}

int64_t THotelPmsDB::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

std::string THotelPmsDB::NowTimeStamp() const { return TimeStampText(clock_->Now()); }
std::string THotelPmsDB::NowPostingTime() const { return PostingTimeText(clock_->Now()); }
std::string THotelPmsDB::TodayText() const { return DateText(DateOf(clock_->Now())); }

// ---- Write scopes ----

WriteScope::WriteScope(THotelPmsDB& store) : store_(store), outermost_(store.write_depth_ == 0) {
  if (outermost_) {
    store_.Prepare("BEGIN IMMEDIATE;").Execute();
    changes_at_begin_ = sqlite3_total_changes64(store_.db_);
    store_.lookups_->Totals().BeginWrite();
  }
  ++store_.write_depth_;
}

void WriteScope::Commit() {
  if (outermost_) {
    store_.Prepare("COMMIT;").Execute();
    store_.lookups_->Totals().CommitWrite();
  }
  committed_ = true;
}

WriteScope::~WriteScope() {
  --store_.write_depth_;
  if (outermost_ && !committed_) {
    // A refusal before any write leaves the lookups valid; after a write they
    // may hold numbers or references that the rollback has just undone.
    const bool wrote = sqlite3_total_changes64(store_.db_) != changes_at_begin_;
    sql::ExecScriptQuietly(store_.db_, "ROLLBACK;");
    store_.lookups_->Totals().EndWrite();
    if (wrote) store_.lookups_->NoteRollbackOfWrites();
  }
}

// ---- Change tracking ----

uint64_t THotelPmsDB::ChangeCounter() { return lookups_->ChangeCounter(); }

void THotelPmsDB::NoteExternalChange() { lookups_->NoteExternalChange(); }

void THotelPmsDB::RevalidateCaches() { lookups_->Revalidate(); }

bool THotelPmsDB::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

const TContentVersions& THotelPmsDB::ContentVersions() { return lookups_->Totals().Versions(); }

}  // namespace zanovi
