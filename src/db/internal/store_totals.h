// The dashboard's sums over every room, guest, booking and payment, and a
// version per kind of content, both kept current from the rows the store's
// own connection writes.
//
// A pre-update hook on the store's connection sees the old and new values of
// every row the store inserts, changes or deletes. Inside a write scope it
// adds what the row change does to the sums (whole cents, so the figures stay
// exact however many changes they take) and notes which kinds of content
// changed; the commit of the scope applies both, a rollback drops them. The
// sums are read from the tables in full only when they are not known: at the
// first use, and after anything the hook cannot account for (another
// connection committed, a rollback undid rows, a write outside a scope, the
// store was told of an outside change), which StoreLookups reports by calling
// Forget().
//
// Not thread-safe (the store is not). Lives as long as the store's connection.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "db/hotel_pms_db.h"

struct sqlite3;
struct sqlite3_value;

namespace zanovi::internal {

class StoreTotals {
 public:
  explicit StoreTotals(sqlite3* db);
  ~StoreTotals();
  StoreTotals(const StoreTotals&) = delete;
  StoreTotals& operator=(const StoreTotals&) = delete;

  // Reads where the columns the sums use sit in each table and installs the
  // hook. Call once the schema exists. Throws sql::DbError.
  void Install();

  // The outermost write scope began, committed, or ended without a commit.
  void BeginWrite();
  void CommitWrite();
  void EndWrite();

  // The sums and versions no longer describe the database: every version
  // moves on, and the sums are read in full at their next use.
  void Forget();

  // The dashboard figures for `today` (yyyy-mm-dd); reads the tables in full
  // when the sums are not known. Throws sql::DbError.
  void Figures(const std::string& today, TDashboardStats& stats);

  const TContentVersions& Versions() const { return versions_; }

 private:
  // Counts and whole cents; a change is the difference of two of these.
  struct Sums {
    int64_t rooms = 0;
    std::array<int64_t, 4> rooms_by_status{};  // AVAILABLE, OCCUPIED, DIRTY, MAINTENANCE
    int64_t guests = 0;
    int64_t checked_in = 0;
    int64_t reserved = 0;
    int64_t checked_out = 0;
    int64_t room_cents = 0;
    int64_t extras_cents = 0;
    int64_t gross_cents = 0;
    int64_t paid_cents = 0;
    int64_t open_balance_cents = 0;
    int64_t vat_cents = 0;
    int64_t levy_cents = 0;
    int64_t nights = 0;
    int64_t mpesa_cents = 0;
    int64_t cash_cents = 0;
    int64_t other_cents = 0;
    std::map<std::string, int64_t> checked_in_by_departure;

    void Add(const Sums& change);
    // The stay counts by status; a cancelled or unknown status counts nowhere.
    void CountStatus(std::string_view status, int64_t count);
    // Payments split into M-Pesa, Cash and every other mode.
    void AddPaid(std::string_view mode, int64_t cents);
  };

  // Column positions of the values the sums read, per table.
  struct BookingColumns {
    int status = -1, check_out_date = -1, nights = -1, room_total = -1, extras_total = -1,
        gross_total = -1, vat_amount = -1, levy_amount = -1, paid_total = -1, balance_due = -1;
    std::array<bool, 64> is_money{};  // the folio totals, by position
  };
  struct PaymentColumns {
    int mode = -1, amount = -1;
  };
  struct RoomColumns {
    int status = -1;
  };

  using ValueAt = sqlite3_value* (*)(void* source, int column);

  static void OnPreUpdate(void* self, sqlite3* db, int op, const char* database, const char* table,
                          long long old_rowid, long long new_rowid);
  void RowChange(int op, const char* table);
  // The row's values sit at the given positions: the table's own in the hook,
  // the select list's when the tables are read in full.
  static void AddBooking(const BookingColumns& c, ValueAt value, void* source, int sign,
                         Sums& sums);
  static void AddPayment(const PaymentColumns& c, ValueAt value, void* source, int sign,
                         Sums& sums);
  static void AddRoom(const RoomColumns& c, ValueAt value, void* source, int sign, Sums& sums);
  bool BookingMoneyOnlyChanged() const;
  Sums ReadAll() const;
  void Touch(TContentKind kind) { pending_kinds_ |= 1u << static_cast<unsigned>(kind); }

  sqlite3* db_;
  BookingColumns booking_columns_;
  PaymentColumns payment_columns_;
  RoomColumns room_columns_;
  int booking_column_count_ = 0;

  bool known_ = false;
  Sums sums_;
  bool in_write_ = false;
  Sums pending_;
  unsigned pending_kinds_ = 0;
  TContentVersions versions_{};
};

}  // namespace zanovi::internal
