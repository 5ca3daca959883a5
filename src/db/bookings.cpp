// Document number series, the double-booking and payment-reference guards,
// reading a folio, and the two operations that put guests into rooms.
#include <algorithm>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/internal/room_guard.h"
#include "db/internal/row_readers.h"
#include "db/internal/store_limits.h"
#include "db/internal/store_lookups.h"

namespace zanovi {

namespace {

// Appends the booking's charge and payment lines, oldest first.
void ReadFolioLines(THotelPmsDB& store, TBookingRecord& b) {
  // Each emplace_back gives the row reader a default line to fill. GetBooking and
  // FindBookingByFolioNo reset the record first, so the vectors start empty. Charges are read
  // before payments.
  sql::Statement charges =
      store.Prepare("SELECT * FROM folio_charges WHERE booking_id = :bid ORDER BY id ASC;");
  charges.Bind(":bid", b.id);
  while (charges.Step()) internal::ReadChargeRow(charges, b.charges.emplace_back());
  sql::Statement payments =
      store.Prepare("SELECT * FROM folio_payments WHERE booking_id = :bid ORDER BY id ASC;");
  payments.Bind(":bid", b.id);
  while (payments.Step()) internal::ReadPaymentRow(payments, b.payments.emplace_back());
}

// The texts of the room-readiness guard, which differ between a new check-in
// and the check-in of a reservation.
struct RoomGuardTexts {
  const char* occupied_by_stay;  // %s room number, %s folio number
  const char* maintenance;       // %s room number
  const char* dirty;             // %s room number
};

// Used by CreateBooking and RoomReadyForWalkIn. The stay text names the blocking folio in a full
// sentence.
constexpr RoomGuardTexts kWalkInGuard = {
    "DOUBLE-BOOKING SHIELD: Room %s is currently occupied by active stay %s.",
    "ROOM MAINTENANCE GUARD: Room %s is under maintenance and cannot be checked in.",
    "HOUSEKEEPING GUARD: Room %s needs cleaning first. Mark it Clean in Rooms & Housekeeping "
    "before check-in.",
};

// Used by CheckInReservation. It has the same three guards with shorter texts.
constexpr RoomGuardTexts kReservationGuard = {
    "DOUBLE-BOOKING SHIELD: Room %s is currently occupied (%s).",
    "ROOM MAINTENANCE GUARD: Room %s is under maintenance.",
    "HOUSEKEEPING GUARD: Room %s is still marked Dirty \u2014 mark it Clean first.",
};

// Whether a guest may be checked into the room now: not occupied (by status,
// or by a checked-in stay other than `exclude_booking_id`), not under
// maintenance, not dirty; checked in this order. Sets the refusal otherwise.
bool RoomReadyForCheckIn(THotelPmsDB& store, const TRoomRecord& room, int exclude_booking_id,
                         const RoomGuardTexts& texts, std::string& error) {
  const char* room_no = room.room_no.c_str();
  std::string active_folio;
  // This check comes first and uses one fixed text for both guard sets, so a room whose status
  // says OCCUPIED is refused before any query runs.
  if (room.status == "OCCUPIED") {
    error = Format("DOUBLE-BOOKING SHIELD: Room %s is currently occupied by an active guest stay.",
                   room_no);
    return false;
  }
  // This catches a checked-in stay even when the room's status does not say OCCUPIED.
  // CreateBooking passes 0, which no AUTOINCREMENT id takes. CheckInReservation passes its own id.
  if (store.FindActiveStayInRoom(room.id, exclude_booking_id, active_folio)) {
    error = Format(texts.occupied_by_stay, room_no, active_folio.c_str());
    return false;
  }
  if (room.status == "MAINTENANCE") {
    error = Format(texts.maintenance, room_no);
    return false;
  }
  // The status is one text, so at most one of MAINTENANCE and DIRTY can hold, and their order only
  // matters after the occupancy checks.
  if (room.status == "DIRTY") {
    error = Format(texts.dirty, room_no);
    return false;
  }
  return true;
}

}  // namespace

namespace internal {

bool RoomReadyForWalkIn(THotelPmsDB& store, const TRoomRecord& room, int exclude_booking_id,
                        std::string& error) {
  // Only the walk-in texts are reachable from outside this file.
  return RoomReadyForCheckIn(store, room, exclude_booking_id, kWalkInGuard, error);
}

}  // namespace internal

namespace {

// "'" doubled, for the one number check that formats a program-made value.
std::string QuoteDoubled(const std::string& text) { return ReplaceAll(text, "'", "''"); }

}  // namespace

// ---- Number series ----

std::string THotelPmsDB::NextDocumentNumber(std::string_view prefix, std::string_view table,
                                            std::string_view column) {
  // The look-ups are brought current before the series state is read from them.
  RevalidateCaches();
  // For prefix "FL" the stem is FL, a dash, the clock's four-digit year and a dash.
  const std::string stem = Format("%s-%04d-", std::string(prefix).c_str(), clock_->Now().year);
  // The count and largest row id of this year's numbers, as
  // "SELECT COUNT(*), MAX(id) ... WHERE column LIKE 'stem%'" returns them; the
  // sequence continues from the larger, so after a change of year it follows
  // the row ids.
  const internal::StoreLookups::SeriesState& series = lookups_->Series(table, column, stem);
  // Example: a count of 3 and a largest id of 7 give sequence 8 and the candidate stem + "0008".
  int64_t sequence = std::max(series.count, series.max_id) + 1;
  const std::string table_name(table);
  const std::string column_name(column);
  for (;;) {
    // %.4lld pads to at least four digits, so 12 prints as 0012 and 12345 prints in full.
    const std::string candidate =
        Format("%s%.4lld", stem.c_str(), static_cast<long long>(sequence));
    // The table is checked directly, because the series state may lag the rows. Each taken number
    // advances the sequence by one, so the loop ends at the first free number. Table and column
    // are formatted in as given; only the candidate is quoted.
    auto taken =
        OpenQuery(Format("SELECT COUNT(*) AS c FROM %s WHERE %s = '%s';", table_name.c_str(),
                         column_name.c_str(), QuoteDoubled(candidate).c_str()));
    // No result row is read as zero matches.
    if (taken.Eof() || taken.Int64("c") == 0) return candidate;
    ++sequence;
  }
}

// ---- Guards and look-ups ----

bool THotelPmsDB::FindPaymentByReference(std::string_view reference, std::string& receipt_no) {
  // The output is cleared first, so a false return never carries an earlier receipt.
  receipt_no.clear();
  // " abc1 " and "ABC1" give the same key. A reference that is blank after trimming never matches
  // and skips the look-up.
  const std::string key = UpperAscii(Trim(reference));
  if (key.empty()) return false;
  RevalidateCaches();
  return lookups_->FindReference(key, receipt_no);
}

bool THotelPmsDB::FindOverlappingBooking(int room_id, int exclude_booking_id,
                                         std::string_view arrival, std::string_view departure,
                                         std::string& folio_no, std::string& period) {
  // Both outputs are cleared, so a false return leaves them empty.
  folio_no.clear();
  period.clear();
  // Stays are half-open date ranges: a departure and an arrival on the same day
  // do not conflict. Zero-padded date texts compare in time order.
  sql::Statement query = Prepare(
      "SELECT folio_no, check_in_date, check_out_date FROM bookings WHERE "
      "room_id = :rid AND id <> :exid AND status IN ('CHECKED_IN', 'RESERVED')   "
      "AND check_in_date < :new_out AND check_out_date > :new_in LIMIT 1;");
  // Only CHECKED_IN and RESERVED stays block dates. Example: an existing stay leaving on day 5 and
  // a new one arriving on day 5 fail "check_out_date > :new_in" (5 > 5), so there is no conflict.
  query.Bind(":rid", room_id)
      .Bind(":exid", exclude_booking_id)
      .Bind(":new_out", departure)
      .Bind(":new_in", arrival);
  // LIMIT 1 means only the first conflicting stay is reported.
  if (!query.Step()) return false;
  folio_no = query.Text("folio_no");
  period = query.Text("check_in_date") + " to " + query.Text("check_out_date");
  return true;
}

bool THotelPmsDB::GetBooking(int booking_id, TBookingRecord& booking) {
  // The record is reset, so a missing id leaves it empty rather than partly filled.
  booking = TBookingRecord{};
  sql::Statement query = Prepare("SELECT * FROM bookings WHERE id = :id;");
  query.Bind(":id", booking_id);
  if (!query.Step()) return false;
  internal::ReadBookingRow(query, booking);
  // ReadFolioLines binds b.id, so it must run after ReadBookingRow has set it.
  ReadFolioLines(*this, booking);
  return true;
}

bool THotelPmsDB::FindBookingByFolioNo(std::string_view folio_no, TBookingRecord& booking) {
  booking = TBookingRecord{};
  RevalidateCaches();
  // Folio numbers are matched ignoring case; while every stored number is upper
  // case the UNIQUE index answers the same question.
  sql::Statement query = Prepare(lookups_->ColumnIsUpperCase("bookings", "folio_no")
                                     ? "SELECT * FROM bookings WHERE folio_no = :fn;"
                                     : "SELECT * FROM bookings WHERE UPPER(folio_no) = :fn;");
  // The input is trimmed and upper-cased, so it fits either form of the query.
  query.Bind(":fn", UpperAscii(Trim(folio_no)));
  if (!query.Step()) return false;
  internal::ReadBookingRow(query, booking);
  ReadFolioLines(*this, booking);
  return true;
}

// ---- Bookings ----

bool THotelPmsDB::CreateBooking(const TBookingRequest& request, TBookingRecord& booking,
                                std::string& error) {
  booking = TBookingRecord{};
  error.clear();
  // The scope opens before any check. Every early return leaves it uncommitted, so its destructor
  // rolls back whatever was written.
  WriteScope scope(*this);
  RevalidateCaches();

  TRoomRecord room;
  if (!GetRoom(request.room_id, room)) {
    error = "Please select a valid room, suite, or cottage.";
    return false;
  }
  if (IsBlank(request.full_name)) {
    error = "Guest full name is required.";
    return false;
  }
  if (request.nights < 1) {
    error = "Number of nights must be at least 1.";
    return false;
  }
  // Today comes from the store's clock when the arrival text is not a date.
  CalendarDate arrival;
  // An empty or malformed arrival text becomes today's date.
  if (!TryParseIsoDate(request.arrival_date, arrival)) arrival = DateOf(clock_->Now());
  // Example: 3 nights from day 10 gives departure on day 13.
  const CalendarDate departure = AddDays(arrival, request.nights);
  if (departure.year > kMaxDepartureYear) {
    error = internal::kNightsTooLarge;
    return false;
  }
  // The small tolerance lets rounding noise just below zero through; real negatives are refused.
  if (request.deposit < -0.001) {
    error = "Deposit amount cannot be negative.";
    return false;
  }
  if (internal::AmountOutOfRange(request.deposit)) {
    error = internal::kAmountTooLarge;
    return false;
  }

  // Only a reservation stays RESERVED; every other status checks the guest in.
  std::string status = NormalizeBookingStatus(request.status);
  // Any normalized status other than RESERVED checks the guest in.
  if (status != "RESERVED") status = "CHECKED_IN";
  const std::string arrival_text = DateText(arrival);
  const std::string departure_text = DateText(departure);

  // A reservation skips the readiness guard; only the date overlap check below protects it.
  if (status == "CHECKED_IN" && !RoomReadyForCheckIn(*this, room, 0, kWalkInGuard, error))
    return false;

  std::string overlap_folio;
  std::string overlap_period;
  // This runs for both statuses. Id 0 excludes no existing booking.
  if (FindOverlappingBooking(room.id, 0, arrival_text, departure_text, overlap_folio,
                             overlap_period)) {
    error = Format(
        "DOUBLE-BOOKING SHIELD: Room %s is already booked under %s (%s). Choose another room or "
        "different dates.",
        room.room_no.c_str(), overlap_folio.c_str(), overlap_period.c_str());
    return false;
  }

  const std::string reference = SanitizeCode(request.payment_reference, true);
  // The reference is checked only when a deposit will actually be written, so a blank reference or
  // a zero deposit skips the look-up.
  if (request.deposit > kCentTolerance && !reference.empty()) {
    std::string used_receipt;
    if (FindPaymentByReference(reference, used_receipt)) {
      error =
          Format("DUPLICATE PAYMENT REF SHIELD: Reference %s was already recorded on receipt %s.",
                 reference.c_str(), used_receipt.c_str());
      return false;
    }
  }

  std::string id_no = SanitizeCode(request.id_passport_no, true);
  if (id_no.empty()) {
    const LocalDateTime now = clock_->Now();
    // Example: room 12 gives "GUEST-" followed by the two-digit year, month, day, hour, minute and
    // second, then "-12".
    id_no = Format("GUEST-%02d%02d%02d%02d%02d%02d-%d", now.year % 100, now.month, now.day,
                   now.hour, now.minute, now.second, room.id);
  }
  TGuestRequest guest_request;
  guest_request.full_name = request.full_name;
  guest_request.id_passport_no = id_no;
  guest_request.phone = request.phone;
  guest_request.nationality = request.nationality;
  TGuestRecord guest;
  // The guest row is found or made by ID number. On failure the error text comes from the upsert.
  if (!UpsertGuestByIdNumber(guest_request, true, guest, error)) return false;

  TPropertySettings settings;
  GetSettings(settings);

  // A rate at or below a cent falls back to the room's rate. Example: 0 requested on a room priced
  // 4500 gives 4500.
  double rate =
      request.nightly_rate <= kCentTolerance ? room.nightly_rate_kes : request.nightly_rate;
  rate = RoundMoney(rate);
  if (internal::AmountOutOfRange(rate)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  // Example: 3 × 4500 = 13500. At insert this is also the gross total and the balance due, with
  // extras, tax, levy and paid set to 0.
  const double room_total = RoundMoney(request.nights * rate);
  if (internal::AmountOutOfRange(room_total)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  const double deposit = RoundMoney(request.deposit);
  // Adults are raised to at least 1; negative children counts become 0.
  const int adults = std::max(request.adults, 1);
  const int children = std::max(request.children, 0);

  // The number is drawn inside the write scope, so its uniqueness check and the insert share one
  // transaction.
  const std::string folio_no = NextDocumentNumber("FL", "bookings", "folio_no");
  // One time stamp serves the booking and its deposit payment.
  const std::string time_stamp = NowTimeStamp();

  sql::Statement insert = Prepare(
      "INSERT INTO bookings (  folio_no, status, room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no,   guest_phone, guest_nationality, check_in_date, check_out_date, "
      "nights, nightly_rate_kes,   room_total_kes, extras_total_kes, gross_total_kes, vat_rate, "
      "levy_rate, vat_amount_kes,   levy_amount_kes, paid_total_kes, balance_due_kes, adults, "
      "children, notes, checked_out_at, created_at) VALUES (  :fn, :st, :rid, :rno, :rcat, :gid, "
      ":gn, :gidno, :gph, :gnat, :ci, :co, :ni, :nr,   :rt, 0, :gt, :vr, :lr, 0, 0, 0, :bd, :ad, "
      ":ch, :nt, '', :ca);");
  insert.Bind(":fn", folio_no)
      .Bind(":st", status)
      .Bind(":rid", room.id)
      .Bind(":rno", room.room_no)
      .Bind(":rcat", room.category)
      .Bind(":gid", guest.id)
      .Bind(":gn", guest.full_name)
      .Bind(":gidno", guest.id_passport_no)
      .Bind(":gph", guest.phone)
      .Bind(":gnat", guest.nationality)
      .Bind(":ci", arrival_text)
      .Bind(":co", departure_text)
      .Bind(":ni", request.nights)
      .Bind(":nr", rate)
      .Bind(":rt", room_total)
      .Bind(":gt", room_total)
      .Bind(":vr", settings.vat_rate)
      .Bind(":lr", settings.catering_levy_rate)
      .Bind(":bd", room_total)
      .Bind(":ad", adults)
      .Bind(":ch", children)
      .Bind(":nt", Trim(request.notes))
      .Bind(":ca", time_stamp);
  insert.Execute();
  const int64_t booking_id = LastInsertRowId();
  // Records the used number and its row id in the series look-up.
  lookups_->NoteDocumentNumberUsed("bookings", "folio_no", folio_no, booking_id);

  // Only a check-in marks the room; a reservation leaves its status unchanged.
  if (status == "CHECKED_IN") {
    sql::Statement occupy = Prepare("UPDATE rooms SET status = 'OCCUPIED' WHERE id = :id;");
    occupy.Bind(":id", room.id);
    occupy.Execute();
  }

  // The deposit is written after the insert, because it needs the new booking id.
  if (deposit > kCentTolerance) {
    TPaymentRequest payment;
    payment.booking_id = static_cast<int>(booking_id);
    payment.amount = deposit;
    payment.payment_mode = NormalizePaymentMode(request.payment_mode);
    payment.reference = reference;
    payment.payment_kind = "DEPOSIT";
    payment.received_by = "Front Desk";
    payment.notes = "Booking Deposit";
    WritePayment(payment, time_stamp);
  }

  // Recalculating after the deposit folds the payment into the paid total and the balance.
  RecalculateFolioTotals(static_cast<int>(booking_id));
  scope.Commit();
  // The booking is re-read after commit, so the caller gets the stored row with its charge and
  // payment lines.
  return GetBooking(static_cast<int>(booking_id), booking);
}

bool THotelPmsDB::CheckInReservation(int booking_id, TBookingRecord& booking, std::string& error) {
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord reservation;
  if (!GetBooking(booking_id, reservation)) {
    error = "Reservation not found.";
    return false;
  }
  // Example: a checked-in folio gives "Folio <number> is already CHECKED_IN."
  if (reservation.status != "RESERVED") {
    error =
        Format("Folio %s is already %s.", reservation.folio_no.c_str(), reservation.status.c_str());
    return false;
  }
  TRoomRecord room;
  if (!GetRoom(reservation.room_id, room)) {
    error = "Assigned room not found.";
    return false;
  }
  // Passing the reservation's own id keeps its record out of the stay check, should that search
  // include it.
  if (!RoomReadyForCheckIn(*this, room, booking_id, kReservationGuard, error)) return false;

  // Dates, rate and totals stay as booked; the stay was counted when reserved.
  sql::Statement check_in = Prepare("UPDATE bookings SET status = 'CHECKED_IN' WHERE id = :id;");
  check_in.Bind(":id", booking_id);
  check_in.Execute();
  // The booking and room updates share the transaction, so both change or neither does.
  sql::Statement occupy = Prepare("UPDATE rooms SET status = 'OCCUPIED' WHERE id = :rid;");
  occupy.Bind(":rid", room.id);
  occupy.Execute();
  scope.Commit();
  // The returned record is read again after commit.
  return GetBooking(booking_id, booking);
}

}  // namespace zanovi
