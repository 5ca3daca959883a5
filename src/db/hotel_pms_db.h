// THotelPmsDB: the hotel data store over one SQLite connection. It owns the
// schema, the settings row and every front-desk rule.
//
// Thread-safety: none. Callers serialise all use (the API holds its store lock
// around every request that touches the store).
//
// Errors: operations that validate return false and set a user-facing message;
// database failures throw sql::DbError with the database's message. Every
// operation that writes is atomic: all its statements commit together or none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "db/sqlite.h"
#include "db/value_rules.h"

struct sqlite3;

namespace zanovi {

class Clock;

// The inputs of CreateBooking, in the order the front desk supplies them.
struct TBookingRequest {
  std::string status;  // "RESERVED" for a reservation; anything else checks in
  int room_id = 0;
  std::string full_name;
  std::string id_passport_no;
  std::string phone;
  std::string nationality;
  std::string arrival_date;  // yyyy-mm-dd; today when not a valid date
  int nights = 1;
  double nightly_rate = 0;  // KES; 0 books at the room's rate
  double deposit = 0;       // KES
  std::string payment_mode;
  std::string payment_reference;
  int adults = 1;
  int children = 0;
  std::string notes;
};

class THotelPmsDB {
 public:
  // Opens (creating when missing) the database and its folder, tunes the
  // connection, creates the schema and seeds the settings row. Throws on failure.
  // `clock` defaults to the process clock and must outlive the store.
  explicit THotelPmsDB(const std::string& database_path, Clock* clock = nullptr);
  ~THotelPmsDB();
  THotelPmsDB(const THotelPmsDB&) = delete;
  THotelPmsDB& operator=(const THotelPmsDB&) = delete;

  // ---- Connection and schema ----
  // Runs a complete SELECT and returns its result set on the first row.
  // Only program-supplied SQL texts are passed here.
  sql::Statement OpenQuery(std::string_view sql);
  // A statement of this connection, prepared once and reused; user values are
  // always bound by name, never formatted into the text.
  sql::Statement Prepare(std::string_view sql);
  void CreateSchema();
  void SeedSettings();
  const std::string& DatabasePath() const { return database_path_; }
  sqlite3* Handle() const { return db_; }
  Clock& clock() const { return *clock_; }

  // ---- Value rules (no database needed) ----
  static double RoundMoney(double amount);
  static std::string SanitizeCode(std::string_view text, bool allow_dash);
  static std::string NormalizePhone(std::string_view text);
  static std::string NormalizeRoomStatus(std::string_view text);
  static std::string NormalizeBookingStatus(std::string_view text);
  static std::string NormalizePaymentMode(std::string_view text);
  // A date; today's local date when the text is not a valid yyyy-mm-dd date.
  static CalendarDate ParseIsoDate(std::string_view text);
  static std::string FormatKES(double amount);
  static std::string FormatQuantity(double quantity);
  static std::string AmountInWords(double amount);

  // ---- Settings and presets ----
  void GetSettings(TPropertySettings& settings);
  bool SaveSettings(const TPropertySettings& settings, std::string& error);
  static void ApplyPreset(std::string_view preset_key, TPropertySettings& settings);

  // ---- Rooms and guests ----
  bool GetRoom(int room_id, TRoomRecord& room);
  bool SaveRoom(int room_id, std::string_view room_no, std::string_view category,
                std::string_view floor_wing, double nightly_rate, std::string_view status,
                std::string_view notes, int& saved_room_id, std::string& error);
  bool SetRoomStatus(int room_id, std::string_view status, std::string& stored_status,
                     std::string& error);
  bool FindActiveStayInRoom(int room_id, int exclude_booking_id, std::string& folio_no);
  bool GetGuest(int guest_id, TGuestRecord& guest);
  bool UpsertGuestByIdNumber(std::string_view full_name, std::string_view id_passport_no,
                             std::string_view phone, std::string_view email,
                             std::string_view nationality, std::string_view notes, bool count_stay,
                             TGuestRecord& guest, std::string& error);
  bool SaveGuest(int guest_id, std::string_view full_name, std::string_view id_passport_no,
                 std::string_view phone, std::string_view email, std::string_view nationality,
                 std::string_view notes, int& saved_guest_id, std::string& error);

  // ---- Number series and bookings ----
  // prefix, table and column are program-supplied, never user input.
  std::string NextDocumentNumber(std::string_view prefix, std::string_view table,
                                 std::string_view column);
  bool FindPaymentByReference(std::string_view reference, std::string& receipt_no);
  bool FindOverlappingBooking(int room_id, int exclude_booking_id, std::string_view arrival,
                              std::string_view departure, std::string& folio_no,
                              std::string& period);
  bool GetBooking(int booking_id, TBookingRecord& booking);
  bool FindBookingByFolioNo(std::string_view folio_no, TBookingRecord& booking);
  bool CreateBooking(const TBookingRequest& request, TBookingRecord& booking, std::string& error);
  bool CheckInReservation(int booking_id, TBookingRecord& booking, std::string& error);

  // ---- Folio postings, totals and check-out ----
  void RecalculateFolioTotals(int booking_id);
  bool PostFolioCharge(int booking_id, std::string_view category, std::string_view description,
                       double quantity, double unit_price, std::string_view posted_by,
                       int& charge_id, TBookingRecord& booking, std::string& error);
  bool PostFolioPayment(int booking_id, double amount, std::string_view payment_mode,
                        std::string_view reference, std::string_view payment_kind,
                        std::string_view received_by, std::string_view notes,
                        std::string& receipt_no, TBookingRecord& booking, std::string& error);
  bool CheckOutBooking(int booking_id, double final_payment, std::string_view payment_mode,
                       std::string_view reference, std::string_view notes, TBookingRecord& booking,
                       std::string& error);

  // ---- Dashboard ----
  void GetDashboardStats(TDashboardStats& stats);

 private:
  friend class WriteScope;

  // Local time texts from the store's clock.
  std::string NowTimeStamp() const;    // 2025-03-14 09:05:07
  std::string NowPostingTime() const;  // 2025-03-14 09:05
  std::string TodayText() const;       // 2025-03-14

  int64_t LastInsertRowId() const;
  // Drops every in-memory lookup when another connection has committed
  // (PRAGMA data_version changed) or a rollback undid rows this store wrote.
  void RevalidateCaches();
  void DropCaches();

  // Number series state for one stem ("FL-2025-"): what the COUNT/MAX query of
  // the rule would return, kept current as this store inserts numbers.
  struct SeriesState {
    int64_t count = 0;
    int64_t max_id = 0;
  };
  SeriesState& Series(std::string_view table, std::string_view column, const std::string& stem);
  void NoteDocumentNumberUsed(std::string_view table, std::string_view column,
                              const std::string& number, int64_t row_id);
  // Payment references (upper-cased) to their first receipt number.
  std::map<std::string, std::string>& ReferenceIndex();
  // True when every stored value of table.column is already upper case, so an
  // exact match on its UNIQUE index finds the same rows as UPPER(column) = value.
  bool ColumnIsUpperCase(std::string_view table, std::string_view column);

  std::string database_path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<sql::StatementCache> statements_;
  Clock* clock_ = nullptr;
  int write_depth_ = 0;

  int64_t data_version_ = -1;
  std::map<std::string, SeriesState> series_;
  std::unique_ptr<std::map<std::string, std::string>> reference_index_;
  std::map<std::string, bool> upper_case_columns_;
};

// Makes one store operation atomic. The outermost scope begins a transaction;
// Commit() on the outermost scope commits it; leaving the outermost scope
// without Commit() (a refusal or an exception) rolls everything back. Inner
// scopes (an operation called by another) join the outer transaction.
class WriteScope {
 public:
  explicit WriteScope(THotelPmsDB& store);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  void Commit();

 private:
  THotelPmsDB& store_;
  bool outermost_;
  bool committed_ = false;
  int64_t changes_at_begin_ = 0;  // rows written on the connection before the scope
};

}  // namespace zanovi
