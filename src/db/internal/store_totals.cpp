// The pre-update hook is part of the system SQLite library (Debian builds it
// with the session extension); its declarations need this switch.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/internal/store_totals.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "db/hotel_pms_db.h"
#include "db/sqlite.h"
#include "db/value_rules.h"

namespace zanovi::internal {

namespace {

// The order is the index into Sums::rooms_by_status, which Figures reads as 0 available, 1
// occupied, 2 dirty, 3 maintenance. A room whose status is in none of these is still counted in
// rooms but in no status bucket.
constexpr std::string_view kRoomStatuses[4] = {"AVAILABLE", "OCCUPIED", "DIRTY", "MAINTENANCE"};

// The view points into SQLite's own buffer, so it is valid only while the value or row is
// unchanged. The text is fetched before the byte count so that the count measures the UTF-8 form.
// A NULL gives an empty view.
std::string_view TextOf(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(value))};
}

// A stored amount in whole cents, rounded the way the store rounds money.
int64_t Cents(sqlite3_value* value) {
  // Sums are kept in whole cents so that adding and taking away row after row never drifts, and
  // the hook's running deltas can match ReadAll's fresh totals exactly. For example, 12.5 gives
  // 1250.
  return std::llround(THotelPmsDB::RoundMoney(sqlite3_value_double(value)) * 100.0);
}

// The storage type must match first, so an integer 5 and a real 5.0 count as different.
// BookingMoneyOnlyChanged then answers false, which only touches more kinds than needed.
bool SameValue(sqlite3_value* a, sqlite3_value* b) {
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b)) return false;
  switch (type) {
    case SQLITE_NULL:
      return true;
    case SQLITE_INTEGER:
      return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
      return sqlite3_value_double(a) == sqlite3_value_double(b);
    default: {
      const int size = sqlite3_value_bytes(a);
      // An empty text or blob has no buffer (a null pointer), which memcmp may not be given.
      return size == sqlite3_value_bytes(b) &&
             (size == 0 || std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b),
                                       static_cast<size_t>(size)) == 0);
    }
  }
}

// Returns nullptr when SQLite refuses the column, for example old values during an insert. The
// void* parameter gives it the same ValueAt shape as ColumnValue.
sqlite3_value* OldValue(void* db, int column) {
  sqlite3_value* value = nullptr;
  if (sqlite3_preupdate_old(static_cast<sqlite3*>(db), column, &value) != SQLITE_OK) return nullptr;
  return value;
}

sqlite3_value* NewValue(void* db, int column) {
  sqlite3_value* value = nullptr;
  if (sqlite3_preupdate_new(static_cast<sqlite3*>(db), column, &value) != SQLITE_OK) return nullptr;
  return value;
}

// Reads from a query's current row, so AddRoom and the other row adders can also serve ReadAll.
sqlite3_value* ColumnValue(void* statement, int column) {
  return sqlite3_column_value(static_cast<sqlite3_stmt*>(statement), column);
}

// Column name -> position in the table, from the catalogue.
std::map<std::string, int> ColumnPositions(sqlite3* db, const char* table) {
  // Positions are read once, at Install, so the hook assumes the table layout has not changed
  // since.
  std::map<std::string, int> positions;
  sql::Statement info(db, "SELECT cid, name FROM pragma_table_info(:table);");
  info.Bind(":table", table);
  while (info.Step()) positions[info.Text("name")] = static_cast<int>(info.Int64("cid"));
  return positions;
}

int PositionOf(const std::map<std::string, int>& positions, const char* column) {
  const auto found = positions.find(column);
  // Throws with the column's name so that Install stops, instead of the hook reading some other
  // column at a wrong position.
  if (found == positions.end()) throw sql::DbError(std::string("missing column ") + column);
  return found->second;
}

// Runs `sql_text` and hands each row to `visit` as a column reader.
template <typename Visit>
void ForEachRow(sqlite3* db, const char* sql_text, Visit visit) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql_text, -1, &statement, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    throw sql::DbError(message);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) visit(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw sql::DbError(sqlite3_errmsg(db));
}

// The aggregates ReadAll uses, each an int64 total kept in the aggregate
// context: the cents of every value, the cents of the values above the cent
// tolerance (the open balances), and the whole-number values.
int64_t* Total(sqlite3_context* context) {
  // On the first call in a group, SQLite allocates this memory already zeroed, so each total
  // starts at 0. A null pointer means the allocation failed, and that is reported as out of
  // memory.
  auto* total = static_cast<int64_t*>(sqlite3_aggregate_context(context, sizeof(int64_t)));
  if (total == nullptr) sqlite3_result_error_nomem(context);
  return total;
}

void SumCentsStep(sqlite3_context* context, int, sqlite3_value** values) {
  if (int64_t* total = Total(context)) *total += Cents(values[0]);
}

void SumOpenCentsStep(sqlite3_context* context, int, sqlite3_value** values) {
  // Zero and negative balances (credits) and anything within the cent tolerance are never open.
  // This is the same test AddBooking applies to balance_due.
  if (sqlite3_value_double(values[0]) <= kCentTolerance) return;
  if (int64_t* total = Total(context)) *total += Cents(values[0]);
}

void SumIntStep(sqlite3_context* context, int, sqlite3_value** values) {
  if (int64_t* total = Total(context)) *total += sqlite3_value_int64(values[0]);
}

void TotalFinal(sqlite3_context* context) {
  // No row: 0 (a failed allocation has already failed the statement).
  auto* total = static_cast<int64_t*>(sqlite3_aggregate_context(context, 0));
  sqlite3_result_int64(context, total != nullptr ? *total : 0);
}

}  // namespace

// Applies a set of deltas, such as one write's pending changes, to these sums.
void StoreTotals::Sums::Add(const Sums& change) {
  rooms += change.rooms;
  for (size_t i = 0; i < rooms_by_status.size(); ++i)
    rooms_by_status[i] += change.rooms_by_status[i];
  guests += change.guests;
  checked_in += change.checked_in;
  reserved += change.reserved;
  checked_out += change.checked_out;
  room_cents += change.room_cents;
  extras_cents += change.extras_cents;
  gross_cents += change.gross_cents;
  paid_cents += change.paid_cents;
  open_balance_cents += change.open_balance_cents;
  vat_cents += change.vat_cents;
  levy_cents += change.levy_cents;
  nights += change.nights;
  mpesa_cents += change.mpesa_cents;
  cash_cents += change.cash_cents;
  other_cents += change.other_cents;
  // Zero deltas are skipped, and a date whose count returns to 0 is erased, so the map holds only
  // dates that still have checked-in stays. For example, when the only stay due on a date checks
  // out, it adds -1 there and the date disappears.
  for (const auto& [date, count] : change.checked_in_by_departure) {
    if (count == 0) continue;
    const int64_t now = (checked_in_by_departure[date] += count);
    if (now == 0) checked_in_by_departure.erase(date);
  }
}

// Any other status, CANCELLED included, changes no count.
void StoreTotals::Sums::CountStatus(std::string_view status, int64_t count) {
  if (status == "CHECKED_IN") {
    checked_in += count;
  } else if (status == "RESERVED") {
    reserved += count;
  } else if (status == "CHECKED_OUT") {
    checked_out += count;
  }
}

void StoreTotals::Sums::AddPaid(std::string_view mode, int64_t cents) {
  // Matching is exact and case-sensitive, so "mpesa" or "CASH" land in other_cents, which Figures
  // shows as card and bank.
  if (mode == "M-Pesa") {
    mpesa_cents += cents;
  } else if (mode == "Cash") {
    cash_cents += cents;
  } else {
    other_cents += cents;
  }
}

StoreTotals::StoreTotals(sqlite3* db) : db_(db) {}

// Clearing the hook keeps SQLite from calling OnPreUpdate with a pointer to this destroyed object.
StoreTotals::~StoreTotals() { sqlite3_preupdate_hook(db_, nullptr, nullptr); }

// Must run after the schema exists. The column positions are resolved and the aggregates
// registered before the hook goes on, so no row change is seen with unset positions. ReadAll's SQL
// needs these aggregates.
void StoreTotals::Install() {
  const auto bookings = ColumnPositions(db_, "bookings");
  BookingColumns columns;
  columns.status = PositionOf(bookings, "status");
  columns.check_out_date = PositionOf(bookings, "check_out_date");
  columns.nights = PositionOf(bookings, "nights");
  columns.room_total = PositionOf(bookings, "room_total_kes");
  columns.extras_total = PositionOf(bookings, "extras_total_kes");
  columns.gross_total = PositionOf(bookings, "gross_total_kes");
  columns.vat_amount = PositionOf(bookings, "vat_amount_kes");
  columns.levy_amount = PositionOf(bookings, "levy_amount_kes");
  columns.paid_total = PositionOf(bookings, "paid_total_kes");
  columns.balance_due = PositionOf(bookings, "balance_due_kes");
  // Only the money columns are marked, and only those that fall inside the array. A column past
  // its end is compared like any other, which at worst counts a money update as a change to stays.
  for (int money :
       {columns.room_total, columns.extras_total, columns.gross_total, columns.vat_amount,
        columns.levy_amount, columns.paid_total, columns.balance_due}) {
    if (money < static_cast<int>(columns.is_money.size())) columns.is_money[money] = true;
  }
  booking_columns_ = columns;
  // BookingMoneyOnlyChanged compares this with the width of the row being changed.
  booking_column_count_ = static_cast<int>(bookings.size());

  const auto payments = ColumnPositions(db_, "folio_payments");
  payment_columns_.mode = PositionOf(payments, "payment_mode");
  payment_columns_.amount = PositionOf(payments, "amount_kes");
  room_columns_.status = PositionOf(ColumnPositions(db_, "rooms"), "status");

  // Callable only from the store's own statements, never from a trigger or
  // view that a database file brings along.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  using Step = void (*)(sqlite3_context*, int, sqlite3_value**);
  // These names must match the function names used in ReadAll's SQL.
  const std::pair<const char*, Step> aggregates[] = {{"zanovi_sum_cents", &SumCentsStep},
                                                     {"zanovi_sum_open_cents", &SumOpenCentsStep},
                                                     {"zanovi_sum_int", &SumIntStep}};
  for (const auto& [name, step] : aggregates) {
    // Giving a step and a final function, with no plain function, registers each as an aggregate.
    if (sqlite3_create_function_v2(db_, name, 1, flags, nullptr, nullptr, step, &TotalFinal,
                                   nullptr) != SQLITE_OK)
      throw sql::DbError(sqlite3_errmsg(db_));
  }

  // A connection has only one pre-update hook, so this replaces any earlier one.
  sqlite3_preupdate_hook(db_, &StoreTotals::OnPreUpdate, this);
}

// From here until CommitWrite or EndWrite, row changes collect as deltas in pending_ instead of
// clearing the sums.
void StoreTotals::BeginWrite() {
  in_write_ = true;
  pending_ = Sums{};
  pending_kinds_ = 0;
}

void StoreTotals::CommitWrite() {
  if (in_write_) {
    // Deltas are applied only to sums already known. When they are not known, the next Figures
    // outside a transaction reads every sum afresh anyway. EndWrite alone drops the deltas and
    // leaves the sums and versions untouched.
    if (known_) sums_.Add(pending_);
    for (unsigned kind = 0; kind < versions_.size(); ++kind) {
      if ((pending_kinds_ & (1u << kind)) != 0) ++versions_[kind];
    }
  }
  EndWrite();
}

void StoreTotals::EndWrite() {
  in_write_ = false;
  pending_ = Sums{};
  pending_kinds_ = 0;
}

// Every version moves, so anything built from any content kind is rebuilt. The next Figures
// outside a transaction reads every sum again.
void StoreTotals::Forget() {
  known_ = false;
  sums_ = Sums{};
  pending_ = Sums{};
  for (uint64_t& version : versions_) ++version;
}

void StoreTotals::OnPreUpdate(void* self, sqlite3* /*db*/, int op, const char* database,
                              const char* table, long long /*old_rowid*/, long long /*new_rowid*/) {
  // Only tables of the main database feed the sums; temp and attached tables are ignored.
  if (database == nullptr || table == nullptr || std::strcmp(database, "main") != 0) return;
  static_cast<StoreTotals*>(self)->RowChange(op, table);
}

void StoreTotals::RowChange(int op, const char* table) {
  const std::string_view name(table);
  // AUTOINCREMENT inserts also write this table. Ignoring it keeps each such insert from touching
  // every content kind.
  if (name == "sqlite_sequence") return;
  if (!in_write_) {
    // A write of no scope commits on its own, unseen: count afresh.
    Forget();
    return;
  }
  // An update is the old row taken away and the new one added. For example, RESERVED to CHECKED_IN
  // gives reserved -1 and checked_in +1, while equal amounts cancel.
  const bool removes = op == SQLITE_DELETE || op == SQLITE_UPDATE;
  const bool adds = op == SQLITE_INSERT || op == SQLITE_UPDATE;
  if (name == "bookings") {
    // An update that only changes payment totals or the balance marks only folio money, so views
    // built on stays are not rebuilt.
    if (op == SQLITE_UPDATE && BookingMoneyOnlyChanged()) {
      Touch(TContentKind::kFolioMoney);
    } else {
      Touch(TContentKind::kStays);
      Touch(TContentKind::kFolioMoney);
    }
    if (removes) AddBooking(booking_columns_, &OldValue, db_, -1, pending_);
    if (adds) AddBooking(booking_columns_, &NewValue, db_, +1, pending_);
  } else if (name == "folio_payments") {
    Touch(TContentKind::kPayments);
    if (removes) AddPayment(payment_columns_, &OldValue, db_, -1, pending_);
    if (adds) AddPayment(payment_columns_, &NewValue, db_, +1, pending_);
  } else if (name == "rooms") {
    Touch(TContentKind::kRooms);
    if (removes) AddRoom(room_columns_, &OldValue, db_, -1, pending_);
    if (adds) AddRoom(room_columns_, &NewValue, db_, +1, pending_);
  } else if (name == "guests") {
    Touch(TContentKind::kGuests);
    // An update leaves the guest count alone.
    if (op == SQLITE_INSERT) pending_.guests += 1;
    if (op == SQLITE_DELETE) pending_.guests -= 1;
  } else if (name == "folio_charges") {
    // Charges and settings feed no sum; only their versions move.
    Touch(TContentKind::kCharges);
  } else if (name == "settings") {
    Touch(TContentKind::kSettings);
  } else if (name == "booking_changes") {
    // The change history is in no sum and no part of the snapshot.
  } else {
    // A table the sums do not read: whatever shows it is rebuilt.
    for (unsigned kind = 0; kind < versions_.size(); ++kind) pending_kinds_ |= 1u << kind;
  }
}

bool StoreTotals::BookingMoneyOnlyChanged() const {
  const int count = sqlite3_preupdate_count(db_);
  // A row width that differs from the one seen at Install is treated as more than money changing.
  if (count != booking_column_count_) return false;
  for (int column = 0; column < count; ++column) {
    if (column < static_cast<int>(booking_columns_.is_money.size()) &&
        booking_columns_.is_money[column])
      continue;
    sqlite3_value* before = OldValue(db_, column);
    sqlite3_value* after = NewValue(db_, column);
    // A column that cannot be read, or any non-money value that differs, counts as more than money
    // changing.
    if (before == nullptr || after == nullptr || !SameValue(before, after)) return false;
  }
  return true;
}

void StoreTotals::AddBooking(const BookingColumns& c, ValueAt value, void* source, int sign,
                             Sums& sums) {
  // sign is +1 for a row being added and -1 for a row being taken away. A missing status reads as
  // empty and matches nothing.
  sqlite3_value* status_value = value(source, c.status);
  const std::string_view status = status_value != nullptr ? TextOf(status_value) : "";
  sums.CountStatus(status, sign);
  if (status == "CHECKED_IN") {
    // Departure dates are keys compared as text with today in Figures, so that gives date order
    // only when both use the same zero-padded, year-first form.
    if (sqlite3_value* departure = value(source, c.check_out_date))
      sums.checked_in_by_departure[std::string(TextOf(departure))] += sign;
  }
  // Cancelled bookings add to no money or night total, just as in ReadAll.
  if (status == "CANCELLED") return;

  auto cents = [&](int column) -> int64_t {
    sqlite3_value* amount = value(source, column);
    return amount != nullptr ? sign * Cents(amount) : 0;
  };
  sums.room_cents += cents(c.room_total);
  sums.extras_cents += cents(c.extras_total);
  sums.gross_cents += cents(c.gross_total);
  sums.paid_cents += cents(c.paid_total);
  sums.vat_cents += cents(c.vat_amount);
  sums.levy_cents += cents(c.levy_amount);
  if (sqlite3_value* balance = value(source, c.balance_due)) {
    // For example, when an update takes a balance from 500.00 to 0.00, the old row subtracts 50000
    // cents and the new row adds nothing, so open balances fall by 50000.
    if (sqlite3_value_double(balance) > kCentTolerance)
      sums.open_balance_cents += sign * Cents(balance);
  }
  if (sqlite3_value* nights = value(source, c.nights))
    sums.nights += sign * sqlite3_value_int64(nights);
}

// Payment amounts feed only the per-mode totals; paid_cents comes from the bookings'
// paid_total_kes.
void StoreTotals::AddPayment(const PaymentColumns& c, ValueAt value, void* source, int sign,
                             Sums& sums) {
  sqlite3_value* mode_value = value(source, c.mode);
  sqlite3_value* amount = value(source, c.amount);
  if (amount == nullptr) return;
  const int64_t cents = sign * Cents(amount);
  const std::string_view mode = mode_value != nullptr ? TextOf(mode_value) : "";
  // A NULL mode is skipped, matching ReadAll's WHERE payment_mode IS NOT NULL.
  if (mode_value == nullptr || sqlite3_value_type(mode_value) == SQLITE_NULL) return;
  sums.AddPaid(mode, cents);
}

// For example, deleting a dirty room gives rooms -1 and dirty -1.
void StoreTotals::AddRoom(const RoomColumns& c, ValueAt value, void* source, int sign, Sums& sums) {
  sums.rooms += sign;
  sqlite3_value* status_value = value(source, c.status);
  const std::string_view status = status_value != nullptr ? TextOf(status_value) : "";
  for (size_t i = 0; i < sums.rooms_by_status.size(); ++i) {
    if (status == kRoomStatuses[i]) sums.rooms_by_status[i] += sign;
  }
}

// A full recount built from the same rules as the hook's deltas, so the two can be combined.
StoreTotals::Sums StoreTotals::ReadAll() const {
  // Grouped by status or mode, each sum taken inside SQLite by the aggregates
  // above (the same per-row rounding as the hook): one pass over the narrow
  // index entries, and no call into the library per row.
  // Through the page cache: the index pages lie spread through the file.
  const sql::MapPause map_pause(db_);

  Sums sums;
  RoomColumns rooms;
  // The status is the only column the query below selects, so it sits at position 0.
  rooms.status = 0;
  ForEachRow(db_, "SELECT status FROM rooms;",
             [&](sqlite3_stmt* row) { AddRoom(rooms, &ColumnValue, row, +1, sums); });
  ForEachRow(db_, "SELECT COUNT(*) FROM guests;",
             [&](sqlite3_stmt* row) { sums.guests = sqlite3_column_int64(row, 0); });
  ForEachRow(db_,
             "SELECT status, COUNT(*), zanovi_sum_cents(room_total_kes), "
             "zanovi_sum_cents(extras_total_kes), zanovi_sum_cents(gross_total_kes), "
             "zanovi_sum_cents(paid_total_kes), zanovi_sum_cents(vat_amount_kes), "
             "zanovi_sum_cents(levy_amount_kes), zanovi_sum_open_cents(balance_due_kes), "
             "zanovi_sum_int(nights) FROM bookings GROUP BY status;",
             [&](sqlite3_stmt* row) {
               const int64_t count = sqlite3_column_int64(row, 1);
               const std::string_view status = TextOf(sqlite3_column_value(row, 0));
               sums.CountStatus(status, count);
               // The cancelled group has already had its count offered to CountStatus, which
               // ignores it, and it adds no money.
               if (status == "CANCELLED") return;
               sums.room_cents += sqlite3_column_int64(row, 2);
               sums.extras_cents += sqlite3_column_int64(row, 3);
               sums.gross_cents += sqlite3_column_int64(row, 4);
               sums.paid_cents += sqlite3_column_int64(row, 5);
               sums.vat_cents += sqlite3_column_int64(row, 6);
               sums.levy_cents += sqlite3_column_int64(row, 7);
               sums.open_balance_cents += sqlite3_column_int64(row, 8);
               sums.nights += sqlite3_column_int64(row, 9);
             });
  // Only checked-in stays are grouped by departure, as AddBooking does.
  ForEachRow(db_,
             "SELECT check_out_date, COUNT(*) FROM bookings WHERE status = 'CHECKED_IN' "
             "GROUP BY check_out_date;",
             [&](sqlite3_stmt* row) {
               sums.checked_in_by_departure[std::string(TextOf(sqlite3_column_value(row, 0)))] +=
                   sqlite3_column_int64(row, 1);
             });
  ForEachRow(db_,
             "SELECT payment_mode, zanovi_sum_cents(amount_kes) FROM folio_payments "
             "WHERE payment_mode IS NOT NULL GROUP BY payment_mode;",
             [&](sqlite3_stmt* row) {
               sums.AddPaid(TextOf(sqlite3_column_value(row, 0)), sqlite3_column_int64(row, 1));
             });
  return sums;
}

void StoreTotals::Figures(const std::string& today, TDashboardStats& stats) {
  // Inside a transaction the figures include its work so far; only committed
  // rows are ever kept.
  Sums current;
  // There are three cases. When the sums are not known, a read outside a transaction is kept,
  // while a read inside one includes uncommitted rows and is used only this once. Inside a write,
  // the kept sums plus the pending deltas are shown. For example, 10 rooms kept plus one pending
  // insert shows 11, and a discarded write shows 10 again.
  const bool in_transaction = sqlite3_get_autocommit(db_) == 0;
  if (!known_ && !in_transaction) {
    sums_ = ReadAll();
    known_ = true;
  }
  if (!known_) {
    current = ReadAll();
  } else if (in_transaction && in_write_) {
    current = sums_;
    current.Add(pending_);
  }
  const Sums& s = known_ && !(in_transaction && in_write_) ? sums_ : current;
  auto count = [](int64_t value) { return static_cast<int>(value); };
  // For example, 1250 cents becomes 12.5.
  auto money = [](int64_t cents) { return static_cast<double>(cents) / 100.0; };
  stats.totalRooms = count(s.rooms);
  stats.availableRooms = count(s.rooms_by_status[0]);
  stats.occupiedRooms = count(s.rooms_by_status[1]);
  stats.dirtyRooms = count(s.rooms_by_status[2]);
  stats.maintenanceRooms = count(s.rooms_by_status[3]);
  stats.guestCount = count(s.guests);
  stats.activeStaysCount = count(s.checked_in);
  stats.reservedCount = count(s.reserved);
  stats.checkedOutCount = count(s.checked_out);
  int64_t due = 0;
  // The map is ordered by date text, so the loop adds overdue and today's departures and stops at
  // the first later date.
  for (auto it = s.checked_in_by_departure.begin();
       it != s.checked_in_by_departure.end() && it->first <= today; ++it)
    due += it->second;
  stats.checkoutsDueTodayCount = count(due);
  stats.roomRevenueKES = money(s.room_cents);
  stats.extrasRevenueKES = money(s.extras_cents);
  stats.grossRevenueKES = money(s.gross_cents);
  stats.totalPaidKES = money(s.paid_cents);
  stats.openFoliosBalanceKES = money(s.open_balance_cents);
  stats.totalVatKES = money(s.vat_cents);
  stats.totalLevyKES = money(s.levy_cents);
  stats.totalRoomNightsSold = count(s.nights);
  stats.mpesaCollectedKES = money(s.mpesa_cents);
  stats.cashCollectedKES = money(s.cash_cents);
  stats.cardBankCollectedKES = money(s.other_cents);
}

}  // namespace zanovi::internal
