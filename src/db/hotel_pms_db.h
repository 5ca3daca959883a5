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

#include <array>
#include <cstdint>
#include <functional>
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

// The inputs of SaveRoom. id 0 adds a room (or edits the room with that number).
struct TRoomRequest {
  int id = 0;
  std::string room_no;
  std::string category;     // "Standard Room" when blank
  std::string floor_wing;   // "Ground Floor" when blank
  double nightly_rate = 0;  // KES
  std::string status;
  std::string notes;
};

// The inputs of SaveGuest and UpsertGuestByIdNumber (which ignores id). id 0
// adds a guest (or edits the guest with that document number).
struct TGuestRequest {
  int id = 0;
  std::string full_name;
  std::string id_passport_no;
  std::string phone;
  std::string email;
  std::string nationality;  // "Kenyan" when blank
  std::string notes;
};

// The inputs of PostFolioCharge.
struct TChargeRequest {
  int booking_id = 0;
  std::string category;     // "Restaurant" when blank
  std::string description;  // "<category> Room Charge" when blank
  double quantity = 1;      // 1 when 0.0001 or less
  double unit_price = 0;    // KES
  std::string posted_by;    // "Front Desk" when blank
};

// The inputs of PostFolioPayment.
struct TPaymentRequest {
  int booking_id = 0;
  double amount = 0;  // KES
  std::string payment_mode;
  std::string reference;
  std::string payment_kind;  // DEPOSIT, INTERIM or SETTLEMENT; INTERIM otherwise
  std::string received_by;   // "Front Desk" when blank
  std::string notes;
};

// The inputs of CancelReservation. When money is left on the folio (the
// payments beyond its charge lines), deposit_choice says what becomes of it:
// "KEEP" turns it into a cancellation charge, "REFUND" pays it back as a
// refund line in refund_mode (the last payment's mode when blank).
struct TCancelRequest {
  int booking_id = 0;
  std::string reason;
  std::string deposit_choice;
  std::string refund_mode;
  std::string refund_reference;
  std::string done_by;  // "Front Desk" when blank
};

// The inputs of CloseAsNoShow: fee_choice "NONE", "ONE_NIGHT" (the stay's
// nightly rate) or "AMOUNT" (fee_amount).
struct TNoShowRequest {
  int booking_id = 0;
  std::string fee_choice;
  double fee_amount = 0;  // KES
  std::string reason;
  std::string done_by;
};

// The inputs of RefundPayment: money paid back from a folio's credit.
struct TRefundRequest {
  int booking_id = 0;
  double amount = 0;  // KES, positive; stored as a negative payment
  std::string payment_mode;
  std::string reference;
  std::string reason;
  std::string done_by;
};

// What the parts of the state snapshot show, by what changes it (see
// THotelPmsDB::ContentVersions()).
enum class TContentKind : unsigned {
  kSettings,
  kRooms,
  kGuests,
  kStays,       // any booking column but the folio totals; a booking added or removed
  kFolioMoney,  // the folio totals of a booking
  kCharges,
  kPayments,
  kCount
};
using TContentVersions = std::array<uint64_t, static_cast<size_t>(TContentKind::kCount)>;

namespace internal {
class StoreLookups;
class StoreConnectionAccess;
}  // namespace internal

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
  // Reads through the page cache, not the memory map, while the result lives
  // (see sql::MapPause): for a first, cold pass over much of the file.
  std::unique_ptr<sql::MapPause> PauseMemoryMap() { return std::make_unique<sql::MapPause>(db_); }
  void CreateSchema();
  void SeedSettings();
  const std::string& DatabasePath() const { return database_path_; }
  Clock& clock() const { return *clock_; }

  // ---- Change tracking ----
  // A number that moves on whenever the database content may have changed:
  // with every commit of this connection, a commit of any other connection on
  // the file, and every NoteExternalChange(). While nothing changed, it answers
  // the same number again, so a copy of anything read from the store is still
  // current while the number it was read under is. Inside an open transaction
  // (work that may still roll back) every answer is a number never given
  // before or after. Costs one PRAGMA read.
  uint64_t ChangeCounter();
  // Tells the store that the database was changed behind its back (a restore
  // that replaced the file's content): its in-memory look-ups are rebuilt on
  // next use, and ChangeCounter() moves on.
  void NoteExternalChange();
  // A version per kind of content: it moves on with each commit of this
  // connection that changed rows of that kind, and every version moves on
  // whenever the store cannot tell what changed (another connection
  // committed, a rollback, NoteExternalChange()). Call ChangeCounter() first
  // so that commits of other connections are seen. Only meaningful outside a
  // transaction.
  const TContentVersions& ContentVersions();
  // True while a transaction is open on the store's connection.
  bool InTransaction() const;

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
  bool SaveRoom(const TRoomRequest& request, int& saved_room_id, std::string& error);
  bool SetRoomStatus(int room_id, std::string_view status, std::string& stored_status,
                     std::string& error);
  bool FindActiveStayInRoom(int room_id, int exclude_booking_id, std::string& folio_no);
  bool GetGuest(int guest_id, TGuestRecord& guest);
  // request.id is not used: the guest is found by document number.
  bool UpsertGuestByIdNumber(const TGuestRequest& request, bool count_stay, TGuestRecord& guest,
                             std::string& error);
  bool SaveGuest(const TGuestRequest& request, int& saved_guest_id, std::string& error);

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
  bool PostFolioCharge(const TChargeRequest& request, int& charge_id, TBookingRecord& booking,
                       std::string& error);
  bool PostFolioPayment(const TPaymentRequest& request, std::string& receipt_no,
                        TBookingRecord& booking, std::string& error);
  bool CheckOutBooking(int booking_id, double final_payment, std::string_view payment_mode,
                       std::string_view reference, std::string_view notes, TBookingRecord& booking,
                       std::string& error);

  // ---- Changing a stay and correcting a folio (each recorded in booking_changes) ----
  // A reservation is cancelled: no room charge; money left on the folio is
  // kept as a cancellation charge or refunded. `receipt_no` is the refund's.
  bool CancelReservation(const TCancelRequest& request, std::string& receipt_no,
                         TBookingRecord& booking, std::string& error);
  // A reservation whose guest never came, from its arrival day on: closed as
  // checked out with no nights, and the no-show fee as a charge line.
  bool CloseAsNoShow(const TNoShowRequest& request, TBookingRecord& booking, std::string& error);
  // A reservation or an in-house stay moves to another room, at its rate.
  bool MoveStay(int booking_id, int room_id, std::string_view reason, std::string_view done_by,
                TBookingRecord& booking, std::string& error);
  // New dates (a reservation) or a new departure (an in-house stay); the room
  // charge follows at the stay's rate. An empty arrival keeps the arrival.
  bool ChangeStayDates(int booking_id, std::string_view arrival, std::string_view departure,
                       std::string_view reason, std::string_view done_by, TBookingRecord& booking,
                       std::string& error);
  // A charge line is reversed by a line of the opposite amount; both stay.
  bool VoidFolioCharge(int booking_id, int charge_id, std::string_view reason,
                       std::string_view done_by, int& reversal_id, TBookingRecord& booking,
                       std::string& error);
  // Money paid back from a folio's credit, as a REFUND payment line.
  bool RefundPayment(const TRefundRequest& request, std::string& receipt_no,
                     TBookingRecord& booking, std::string& error);
  // The changes made to a stay, oldest first.
  std::vector<TStayChangeRecord> ListStayChanges(int booking_id);

  // ---- Dashboard ----
  void GetDashboardStats(TDashboardStats& stats);

  // ---- Listings (the state snapshot, reports and the folio export) ----
  // Booking records of listings carry no charge or payment lines.
  // Every room, by floor or wing and then number (as text), with the newest
  // checked-in stay in it.
  std::vector<TRoomListRecord> ListRoomsWithActiveStay();
  // The guest directory, most stays first, then by name; at most `limit` rows.
  std::vector<TGuestRecord> ListGuestsByStays(int limit);
  // In-house stays first, then reservations; each group by arrival, newest
  // booking first on the same day.
  std::vector<TBookingRecord> ListOpenStays();
  // Every status, newest booking first; at most `limit` rows.
  std::vector<TBookingRecord> ListRecentBookings(int limit);
  // Cancelled bookings left out, newest first; at most `limit` rows.
  std::vector<TBookingRecord> ListUncancelledBookings(int limit);
  // Cancelled bookings left out; in house, then reserved, then checked out,
  // newest first within each; at most `limit` rows.
  std::vector<TBookingRecord> ListNightAuditBookings(int limit);
  // Calls `visit` for every booking, newest first, one row at a time (a long
  // history is never held whole). Exceptions of `visit` propagate.
  void ForEachBookingNewestFirst(const std::function<void(const TBookingRecord&)>& visit);
  // The newest charge lines and payments of all folios; at most `limit` rows.
  std::vector<TChargeListRecord> ListRecentCharges(int limit);
  std::vector<TPaymentListRecord> ListRecentPayments(int limit);

 private:
  friend class WriteScope;
  friend class internal::StoreConnectionAccess;

  // Local time texts from the store's clock.
  std::string NowTimeStamp() const;    // 2025-03-14 09:05:07
  std::string NowPostingTime() const;  // 2025-03-14 09:05
  std::string TodayText() const;       // 2025-03-14

  int64_t LastInsertRowId() const;
  // Brings the in-memory look-ups up to date with commits of other connections.
  void RevalidateCaches();
  // Writes one payment whose values are already checked and cleaned, with the
  // next receipt number, which it returns. Caller holds a WriteScope and
  // recalculates the folio totals.
  std::string WritePayment(const TPaymentRequest& payment, const std::string& created_at);

  std::string database_path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<sql::StatementCache> statements_;
  std::unique_ptr<internal::StoreLookups> lookups_;
  Clock* clock_ = nullptr;
  int write_depth_ = 0;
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
