// Document number series, the double-booking and payment-reference guards,
// reading a folio, and the two operations that put guests into rooms.
#include <algorithm>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/internal/store_limits.h"

namespace zanovi {

namespace {

void ReadBookingRow(const sql::Statement& row, TBookingRecord& b) {
  b.id = row.Int("id");
  b.folio_no = row.Text("folio_no");
  b.status = row.Text("status");
  b.room_id = row.Int("room_id");
  b.room_no = row.Text("room_no");
  b.room_category = row.Text("room_category");
  b.guest_id = row.Int("guest_id");
  b.guest_name = row.Text("guest_name");
  b.guest_id_no = row.Text("guest_id_no");
  b.guest_phone = row.Text("guest_phone");
  b.guest_nationality = row.Text("guest_nationality");
  b.check_in_date = row.Text("check_in_date");
  b.check_out_date = row.Text("check_out_date");
  b.nights = row.Int("nights");
  b.nightly_rate_kes = row.Real("nightly_rate_kes");
  b.room_total_kes = row.Real("room_total_kes");
  b.extras_total_kes = row.Real("extras_total_kes");
  b.gross_total_kes = row.Real("gross_total_kes");
  b.vat_rate = row.Real("vat_rate");
  b.levy_rate = row.Real("levy_rate");
  b.vat_amount_kes = row.Real("vat_amount_kes");
  b.levy_amount_kes = row.Real("levy_amount_kes");
  b.paid_total_kes = row.Real("paid_total_kes");
  b.balance_due_kes = row.Real("balance_due_kes");
  b.adults = row.Int("adults");
  b.children = row.Int("children");
  b.notes = row.Text("notes");
  b.checked_out_at = row.Text("checked_out_at");
  b.created_at = row.Text("created_at");
}

// Appends the booking's charge and payment lines, oldest first.
void ReadFolioLines(THotelPmsDB& store, TBookingRecord& b) {
  sql::Statement charges =
      store.Prepare("SELECT * FROM folio_charges WHERE booking_id = :bid ORDER BY id ASC;");
  charges.Bind(":bid", b.id);
  while (charges.Step()) {
    TFolioChargeRecord c;
    c.id = charges.Int("id");
    c.booking_id = charges.Int("booking_id");
    c.charge_date = charges.Text("charge_date");
    c.category = charges.Text("category");
    c.description = charges.Text("description");
    c.qty = charges.Real("qty");
    c.unit_price_kes = charges.Real("unit_price_kes");
    c.amount_kes = charges.Real("amount_kes");
    c.posted_by = charges.Text("posted_by");
    c.created_at = charges.Text("created_at");
    b.charges.push_back(std::move(c));
  }
  sql::Statement payments =
      store.Prepare("SELECT * FROM folio_payments WHERE booking_id = :bid ORDER BY id ASC;");
  payments.Bind(":bid", b.id);
  while (payments.Step()) {
    TFolioPaymentRecord p;
    p.id = payments.Int("id");
    p.booking_id = payments.Int("booking_id");
    p.receipt_no = payments.Text("receipt_no");
    p.payment_date = payments.Text("payment_date");
    p.payment_mode = payments.Text("payment_mode");
    p.reference_code = payments.Text("reference_code");
    p.amount_kes = payments.Real("amount_kes");
    p.payment_kind = payments.Text("payment_kind");
    p.received_by = payments.Text("received_by");
    p.notes = payments.Text("notes");
    p.created_at = payments.Text("created_at");
    b.payments.push_back(std::move(p));
  }
}

// "'" doubled, for the one number check that formats a program-made value.
std::string QuoteDoubled(const std::string& text) { return ReplaceAll(text, "'", "''"); }

}  // namespace

// ---- Number series ----

std::string THotelPmsDB::NextDocumentNumber(std::string_view prefix, std::string_view table,
                                            std::string_view column) {
  RevalidateCaches();
  const std::string stem = Format("%s-%04d-", std::string(prefix).c_str(), clock_->Now().year);
  // The count and largest row id of this year's numbers, as
  // "SELECT COUNT(*), MAX(id) ... WHERE column LIKE 'stem%'" returns them; the
  // sequence continues from the larger, so after a change of year it follows
  // the row ids.
  const SeriesState& series = Series(table, column, stem);
  int64_t sequence = std::max(series.count, series.max_id) + 1;
  const std::string table_name(table);
  const std::string column_name(column);
  for (;;) {
    const std::string candidate =
        Format("%s%.4lld", stem.c_str(), static_cast<long long>(sequence));
    auto taken =
        OpenQuery(Format("SELECT COUNT(*) AS c FROM %s WHERE %s = '%s';", table_name.c_str(),
                         column_name.c_str(), QuoteDoubled(candidate).c_str()));
    if (taken.Eof() || taken.Int64("c") == 0) return candidate;
    ++sequence;
  }
}

// ---- Guards and look-ups ----

bool THotelPmsDB::FindPaymentByReference(std::string_view reference, std::string& receipt_no) {
  receipt_no.clear();
  const std::string key = UpperAscii(Trim(reference));
  if (key.empty()) return false;
  RevalidateCaches();
  const auto& index = ReferenceIndex();
  const auto found = index.find(key);
  if (found == index.end()) return false;
  receipt_no = found->second;
  return true;
}

bool THotelPmsDB::FindOverlappingBooking(int room_id, int exclude_booking_id,
                                         std::string_view arrival, std::string_view departure,
                                         std::string& folio_no, std::string& period) {
  folio_no.clear();
  period.clear();
  // Stays are half-open date ranges: a departure and an arrival on the same day
  // do not conflict. Zero-padded date texts compare in time order.
  sql::Statement query = Prepare(
      "SELECT folio_no, check_in_date, check_out_date FROM bookings WHERE "
      "room_id = :rid AND id <> :exid AND status IN ('CHECKED_IN', 'RESERVED')   "
      "AND check_in_date < :new_out AND check_out_date > :new_in LIMIT 1;");
  query.Bind(":rid", room_id)
      .Bind(":exid", exclude_booking_id)
      .Bind(":new_out", departure)
      .Bind(":new_in", arrival);
  if (!query.Step()) return false;
  folio_no = query.Text("folio_no");
  period = query.Text("check_in_date") + " to " + query.Text("check_out_date");
  return true;
}

bool THotelPmsDB::GetBooking(int booking_id, TBookingRecord& booking) {
  booking = TBookingRecord{};
  sql::Statement query = Prepare("SELECT * FROM bookings WHERE id = :id;");
  query.Bind(":id", booking_id);
  if (!query.Step()) return false;
  ReadBookingRow(query, booking);
  ReadFolioLines(*this, booking);
  return true;
}

bool THotelPmsDB::FindBookingByFolioNo(std::string_view folio_no, TBookingRecord& booking) {
  booking = TBookingRecord{};
  RevalidateCaches();
  // Folio numbers are matched ignoring case; while every stored number is upper
  // case the UNIQUE index answers the same question.
  sql::Statement query = Prepare(ColumnIsUpperCase("bookings", "folio_no")
                                     ? "SELECT * FROM bookings WHERE folio_no = :fn;"
                                     : "SELECT * FROM bookings WHERE UPPER(folio_no) = :fn;");
  query.Bind(":fn", UpperAscii(Trim(folio_no)));
  if (!query.Step()) return false;
  ReadBookingRow(query, booking);
  ReadFolioLines(*this, booking);
  return true;
}

// ---- Bookings ----

bool THotelPmsDB::CreateBooking(const TBookingRequest& request, TBookingRecord& booking,
                                std::string& error) {
  booking = TBookingRecord{};
  error.clear();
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
  if (!TryParseIsoDate(request.arrival_date, arrival)) arrival = DateOf(clock_->Now());
  const CalendarDate departure = AddDays(arrival, request.nights);
  if (departure.year > kMaxDepartureYear) {
    error = internal::kNightsTooLarge;
    return false;
  }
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
  if (status != "RESERVED") status = "CHECKED_IN";
  const std::string arrival_text = DateText(arrival);
  const std::string departure_text = DateText(departure);

  if (status == "CHECKED_IN") {
    std::string active_folio;
    if (room.status == "OCCUPIED") {
      error =
          Format("DOUBLE-BOOKING SHIELD: Room %s is currently occupied by an active guest stay.",
                 room.room_no.c_str());
      return false;
    }
    if (FindActiveStayInRoom(room.id, 0, active_folio)) {
      error = Format("DOUBLE-BOOKING SHIELD: Room %s is currently occupied by active stay %s.",
                     room.room_no.c_str(), active_folio.c_str());
      return false;
    }
    if (room.status == "MAINTENANCE") {
      error =
          Format("ROOM MAINTENANCE GUARD: Room %s is under maintenance and cannot be checked in.",
                 room.room_no.c_str());
      return false;
    }
    if (room.status == "DIRTY") {
      error = Format(
          "HOUSEKEEPING GUARD: Room %s needs cleaning first. Mark it Clean in Rooms & "
          "Housekeeping before check-in.",
          room.room_no.c_str());
      return false;
    }
  }

  std::string overlap_folio;
  std::string overlap_period;
  if (FindOverlappingBooking(room.id, 0, arrival_text, departure_text, overlap_folio,
                             overlap_period)) {
    error = Format(
        "DOUBLE-BOOKING SHIELD: Room %s is already booked under %s (%s). Choose another room or "
        "different dates.",
        room.room_no.c_str(), overlap_folio.c_str(), overlap_period.c_str());
    return false;
  }

  const std::string reference = SanitizeCode(request.payment_reference, true);
  if (request.deposit > 0.009 && !reference.empty()) {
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
    id_no = Format("GUEST-%02d%02d%02d%02d%02d%02d-%d", now.year % 100, now.month, now.day,
                   now.hour, now.minute, now.second, room.id);
  }
  TGuestRecord guest;
  if (!UpsertGuestByIdNumber(request.full_name, id_no, request.phone, "", request.nationality, "",
                             true, guest, error))
    return false;

  TPropertySettings settings;
  GetSettings(settings);

  double rate = request.nightly_rate <= 0.009 ? room.nightly_rate_kes : request.nightly_rate;
  rate = RoundMoney(rate);
  if (internal::AmountOutOfRange(rate)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  const double room_total = RoundMoney(request.nights * rate);
  if (internal::AmountOutOfRange(room_total)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  const double deposit = RoundMoney(request.deposit);
  const int adults = std::max(request.adults, 1);
  const int children = std::max(request.children, 0);

  const std::string folio_no = NextDocumentNumber("FL", "bookings", "folio_no");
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
  NoteDocumentNumberUsed("bookings", "folio_no", folio_no, booking_id);

  if (status == "CHECKED_IN") {
    sql::Statement occupy = Prepare("UPDATE rooms SET status = 'OCCUPIED' WHERE id = :id;");
    occupy.Bind(":id", room.id);
    occupy.Execute();
  }

  if (deposit > 0.009) {
    const std::string receipt_no = NextDocumentNumber("RCP", "folio_payments", "receipt_no");
    sql::Statement pay = Prepare(
        "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
        "reference_code, amount_kes, payment_kind, received_by, notes, created_at) VALUES (:bid, "
        ":rno, :pd, :pm, :rc, :am, 'DEPOSIT', 'Front Desk', 'Booking Deposit', :ca);");
    pay.Bind(":bid", booking_id)
        .Bind(":rno", receipt_no)
        .Bind(":pd", NowPostingTime())
        .Bind(":pm", NormalizePaymentMode(request.payment_mode))
        .Bind(":rc", reference)
        .Bind(":am", deposit)
        .Bind(":ca", time_stamp);
    pay.Execute();
    NoteDocumentNumberUsed("folio_payments", "receipt_no", receipt_no, LastInsertRowId());
    if (!reference.empty() && reference_index_) reference_index_->emplace(reference, receipt_no);
  }

  RecalculateFolioTotals(static_cast<int>(booking_id));
  scope.Commit();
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
  std::string active_folio;
  if (room.status == "OCCUPIED") {
    error = Format("DOUBLE-BOOKING SHIELD: Room %s is currently occupied by an active guest stay.",
                   room.room_no.c_str());
    return false;
  }
  if (FindActiveStayInRoom(room.id, booking_id, active_folio)) {
    error = Format("DOUBLE-BOOKING SHIELD: Room %s is currently occupied (%s).",
                   room.room_no.c_str(), active_folio.c_str());
    return false;
  }
  if (room.status == "MAINTENANCE") {
    error = Format("ROOM MAINTENANCE GUARD: Room %s is under maintenance.", room.room_no.c_str());
    return false;
  }
  if (room.status == "DIRTY") {
    error = Format("HOUSEKEEPING GUARD: Room %s is still marked Dirty \u2014 mark it Clean first.",
                   room.room_no.c_str());
    return false;
  }

  // Dates, rate and totals stay as booked; the stay was counted when reserved.
  sql::Statement check_in = Prepare("UPDATE bookings SET status = 'CHECKED_IN' WHERE id = :id;");
  check_in.Bind(":id", booking_id);
  check_in.Execute();
  sql::Statement occupy = Prepare("UPDATE rooms SET status = 'OCCUPIED' WHERE id = :rid;");
  occupy.Bind(":rid", room.id);
  occupy.Execute();
  scope.Commit();
  return GetBooking(booking_id, booking);
}

}  // namespace zanovi
