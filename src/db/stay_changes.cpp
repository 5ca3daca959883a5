// Changes to a stay after it was booked and corrections of its folio:
// cancellation, no-show, a move to another room, new dates, a voided charge
// and a refund. Each is one transaction, keeps the booking's stored totals
// equal to its lines, and leaves a row in booking_changes.
#include <cmath>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/internal/room_guard.h"
#include "db/internal/store_limits.h"
#include "db/internal/store_lookups.h"
#include "platform/clock.h"

namespace zanovi {

namespace {

// A name that is empty or only blanks becomes "Front Desk", so every note and change row names
// someone.
std::string WhoOrDesk(std::string_view done_by) {
  std::string who = Trim(done_by);
  return who.empty() ? std::string("Front Desk") : who;
}

// "1 Dec 2026" for the sentences the desk reads.
std::string ShortDate(std::string_view iso) {
  // Example: "2026-12-01" gives "1 Dec 2026". The lookup relies on the parser giving a month from
  // 1 to 12, and text that does not parse is returned unchanged.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CalendarDate date;
  if (!TryParseIsoDate(iso, date)) return std::string(iso);
  return Format("%d %s %d", date.day, kMonths[date.month - 1], date.year);
}

// The stay's folio note gains one line; the note the desk typed stays first.
std::string WithNoteLine(const std::string& notes, const std::string& line) {
  // Example: notes "VIP guest" plus line "Moved from room 4 to room 7" gives "VIP guest\nMoved
  // from room 4 to room 7".
  return notes.empty() ? line : notes + "\n" + line;
}

// The money left on a folio once its room charge and charge lines are set
// against its payments (positive: the guest is owed it).
double CreditOf(const TBookingRecord& booking) {
  // A negative balance due means the guest paid more than is charged. Example: a balance due of
  // -1500 gives a credit of 1500.
  return THotelPmsDB::RoundMoney(-booking.balance_due_kes);
}

}  // namespace

namespace {

// It is filled by brace initialisation in field order {booking_id, kind, detail, reason, done_by,
// line_id, new_line_id}. line_id is the charge line or payment row the change created or voided,
// and new_line_id is the reversal line written by a void; 0 means none.
struct ChangeRow {
  int booking_id = 0;
  const char* kind = "";
  std::string detail;
  std::string reason;
  std::string done_by;
  int64_t line_id = 0;
  int64_t new_line_id = 0;
};

// Each operation below writes exactly one change row, inside the caller's open transaction and
// with the caller's time stamp.
void WriteChange(THotelPmsDB& store, const ChangeRow& change, const std::string& created_at) {
  sql::Statement insert = store.Prepare(
      "INSERT INTO booking_changes (booking_id, change_kind, detail, reason, done_by, line_id, "
      "new_line_id, created_at) VALUES (:bid, :kind, :detail, :reason, :by, :line, :new_line, "
      ":at);");
  insert.Bind(":bid", change.booking_id)
      .Bind(":kind", std::string(change.kind))
      .Bind(":detail", change.detail)
      .Bind(":reason", change.reason)
      .Bind(":by", change.done_by)
      .Bind(":line", change.line_id)
      .Bind(":new_line", change.new_line_id)
      .Bind(":at", created_at);
  insert.Execute();
}

// A charge line written as given (the caller checked its values).
int64_t InsertChargeLine(THotelPmsDB& store, int booking_id, const std::string& posting_time,
                         const std::string& category, const std::string& description, double qty,
                         double unit_price, double amount, const std::string& posted_by,
                         const std::string& created_at) {
  sql::Statement insert = store.Prepare(
      "INSERT INTO folio_charges (booking_id, charge_date, category, description, qty, "
      "unit_price_kes, amount_kes, posted_by, created_at) VALUES (:bid, :cd, :cat, :dsc, :q, "
      ":up, :am, :pb, :ca);");
  insert.Bind(":bid", booking_id)
      .Bind(":cd", posting_time)
      .Bind(":cat", category)
      .Bind(":dsc", description)
      .Bind(":q", qty)
      .Bind(":up", unit_price)
      .Bind(":am", amount)
      .Bind(":pb", posted_by)
      .Bind(":ca", created_at);
  insert.Execute();
  // last_insert_rowid is read on the same connection right after the insert, before any other
  // insert, so it is this line's id.
  sql::Statement id = store.OpenQuery("SELECT last_insert_rowid() AS id;");
  return id.Int64("id");
}

// A stay that was booked and is no longer one: the guest's count of stays
// goes back by one.
void UncountStay(THotelPmsDB& store, int guest_id) {
  sql::Statement update = store.Prepare(
      "UPDATE guests SET stay_count = stay_count - 1 WHERE id = :id AND stay_count > 0;");
  update.Bind(":id", guest_id);
  update.Execute();
}

}  // namespace

bool THotelPmsDB::CancelReservation(const TCancelRequest& request, std::string& receipt_no,
                                    TBookingRecord& booking, std::string& error) {
  receipt_no.clear();
  booking = TBookingRecord{};
  error.clear();
  // Every refusal below returns before the first write, so a refused cancellation changes nothing.
  WriteScope scope(*this);
  RevalidateCaches();

  TBookingRecord stay;
  if (!GetBooking(request.booking_id, stay)) {
    error = "Guest folio not found.";
    return false;
  }
  if (stay.status != "RESERVED") {
    error = Format("Folio %s is %s: only a reservation can be cancelled.", stay.folio_no.c_str(),
                   stay.status.c_str());
    return false;
  }
  const std::string reason = Trim(request.reason);
  if (reason.empty()) {
    error = "Give a reason for the cancellation.";
    return false;
  }
  const std::string who = WhoOrDesk(request.done_by);
  const std::string time_stamp = NowTimeStamp();

  // Without a room charge, what the guest paid beyond the charge lines is
  // left over: kept as the cancellation charge, or paid back.
  const double left_over = RoundMoney(stay.paid_total_kes - stay.extras_total_kes);
  const std::string choice = UpperAscii(Trim(request.deposit_choice));
  std::string detail = Format("Reservation %s to %s cancelled", stay.check_in_date.c_str(),
                              stay.check_out_date.c_str());
  std::string refund_reference;
  if (left_over > kCentTolerance) {
    if (choice != "KEEP" && choice != "REFUND") {
      error = Format("Choose whether the deposit of %s is kept or refunded.",
                     FormatKES(left_over).c_str());
      return false;
    }
    if (choice == "REFUND") {
      refund_reference = SanitizeCode(request.refund_reference, true);
      std::string used_receipt;
      // A reused refund reference is refused here, still before any write.
      if (!refund_reference.empty() && FindPaymentByReference(refund_reference, used_receipt)) {
        error = Format("DUPLICATE PAYMENT REF SHIELD: Reference %s was already used on receipt %s.",
                       refund_reference.c_str(), used_receipt.c_str());
        return false;
      }
    }
  }

  // The status condition in the WHERE clause means only a row that is still RESERVED is cancelled.
  sql::Statement cancel = Prepare(
      "UPDATE bookings SET status = 'CANCELLED', notes = :nt WHERE id = :id AND status = "
      "'RESERVED';");
  cancel
      .Bind(":nt", WithNoteLine(stay.notes, Format("Cancelled %s by %s: %s", time_stamp.c_str(),
                                                   who.c_str(), reason.c_str())))
      .Bind(":id", stay.id);
  cancel.Execute();
  UncountStay(*this, stay.guest_id);

  int64_t line_id = 0;
  // KEEP turns the leftover into a cancellation charge line of the same amount, so after the
  // recalculation it no longer shows as credit.
  if (left_over > kCentTolerance && choice == "KEEP") {
    line_id = InsertChargeLine(*this, stay.id, NowPostingTime(), "Cancellation",
                               "Cancellation charge (deposit kept)", 1, left_over, left_over, who,
                               time_stamp);
    detail += Format("; deposit of %s kept", FormatKES(left_over).c_str());
  } else if (left_over > kCentTolerance) {
    std::string mode = Trim(request.refund_mode);
    if (mode.empty()) {
      // With no mode given, the loop overwrites mode on each match, so the last positive payment
      // on the folio supplies it.
      for (const TFolioPaymentRecord& paid : stay.payments)
        if (paid.amount_kes > 0) mode = paid.payment_mode;
    }
    TPaymentRequest refund;
    refund.booking_id = stay.id;
    refund.amount = -left_over;
    refund.payment_mode = NormalizePaymentMode(mode);
    refund.reference = refund_reference;
    refund.payment_kind = "REFUND";
    refund.received_by = who;
    refund.notes = "Cancellation refund: " + reason;
    receipt_no = WritePayment(refund, time_stamp);
    // line_id takes the row id of the last insert WritePayment made, for the change record.
    line_id = LastInsertRowId();
    detail += Format("; deposit of %s refunded on %s", FormatKES(left_over).c_str(),
                     receipt_no.c_str());
  }
  WriteChange(*this, {stay.id, "CANCELLED", detail, reason, who, line_id, 0}, time_stamp);
  // The totals are recalculated after every line and payment is written, so the stored totals
  // match the lines before the commit.
  RecalculateFolioTotals(stay.id);
  scope.Commit();
  // The booking is read again after the commit, so the caller sees the state as saved.
  return GetBooking(stay.id, booking);
}

bool THotelPmsDB::CloseAsNoShow(const TNoShowRequest& request, TBookingRecord& booking,
                                std::string& error) {
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord stay;
  if (!GetBooking(request.booking_id, stay)) {
    error = "Guest folio not found.";
    return false;
  }
  if (stay.status != "RESERVED") {
    error = Format("Folio %s is %s: only a reservation can be closed as a no-show.",
                   stay.folio_no.c_str(), stay.status.c_str());
    return false;
  }
  // ISO dates compare as text in date order. Example: "2026-12-01" > "2026-11-30", so an arrival
  // tomorrow is refused.
  if (stay.check_in_date > TodayText()) {
    error = Format("%s is due on %s: a no-show can be recorded from the arrival day on.",
                   stay.guest_name.c_str(), ShortDate(stay.check_in_date).c_str());
    return false;
  }
  const std::string choice = UpperAscii(Trim(request.fee_choice));
  double fee = 0;
  const char* fee_text = "";
  // ONE_NIGHT takes the nightly rate. AMOUNT must be in range and above zero. NONE or an empty
  // choice means no fee, and any other text is refused.
  if (choice == "ONE_NIGHT") {
    fee = RoundMoney(stay.nightly_rate_kes);
    fee_text = "No-show fee (one night)";
  } else if (choice == "AMOUNT") {
    fee = RoundMoney(request.fee_amount);
    fee_text = "No-show fee";
    if (internal::AmountOutOfRange(fee)) {
      error = internal::kAmountTooLarge;
      return false;
    }
    if (fee <= kCentTolerance) {
      error = "No-show fee must be greater than KES 0.00.";
      return false;
    }
  } else if (choice != "NONE" && !choice.empty()) {
    error = "Choose the no-show fee: none, one night or an amount.";
    return false;
  }
  const std::string reason = Trim(request.reason);
  const std::string who = WhoOrDesk(request.done_by);
  const std::string time_stamp = NowTimeStamp();

  // The guest never slept here: the stay closes with no nights, so it neither
  // holds the room nor counts as nights sold. The booked dates stay on record.
  const std::string booked = Format("booked %s to %s (%d night%s)", stay.check_in_date.c_str(),
                                    stay.check_out_date.c_str(), stay.nights,
                                    stay.nights == 1 ? "" : "s");
  // nights = 0 and check_out_date = check_in_date make the stay span no nights; the booked dates
  // survive only in the notes and the change detail.
  sql::Statement close = Prepare(
      "UPDATE bookings SET status = 'CHECKED_OUT', nights = 0, check_out_date = check_in_date, "
      "checked_out_at = :co, notes = :nt WHERE id = :id;");
  close.Bind(":co", time_stamp)
      .Bind(":nt", WithNoteLine(stay.notes, "No-show, " + booked +
                                                (reason.empty() ? "" : ": " + reason)))
      .Bind(":id", stay.id);
  close.Execute();
  UncountStay(*this, stay.guest_id);

  int64_t line_id = 0;
  std::string detail = "No-show, " + booked;
  // A fee of zero, for example ONE_NIGHT with a nightly rate of 0, writes no charge line and
  // leaves line_id at 0.
  if (fee > kCentTolerance) {
    line_id = InsertChargeLine(*this, stay.id, NowPostingTime(), "No-show", fee_text, 1, fee, fee,
                               who, time_stamp);
    detail += Format("; fee %s", FormatKES(fee).c_str());
  }
  WriteChange(*this, {stay.id, "NO_SHOW", detail, reason, who, line_id, 0}, time_stamp);
  RecalculateFolioTotals(stay.id);
  scope.Commit();
  return GetBooking(stay.id, booking);
}

bool THotelPmsDB::MoveStay(int booking_id, int room_id, std::string_view reason,
                           std::string_view done_by, TBookingRecord& booking, std::string& error) {
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord stay;
  if (!GetBooking(booking_id, stay)) {
    error = "Guest folio not found.";
    return false;
  }
  if (stay.status != "RESERVED" && stay.status != "CHECKED_IN") {
    error = Format("Folio %s is %s: only a reservation or an in-house stay can move.",
                   stay.folio_no.c_str(), stay.status.c_str());
    return false;
  }
  TRoomRecord room;
  if (!GetRoom(room_id, room)) {
    error = "Please select a valid room, suite, or cottage.";
    return false;
  }
  if (room.id == stay.room_id) {
    error = Format("Folio %s is already in room %s.", stay.folio_no.c_str(), room.room_no.c_str());
    return false;
  }
  const bool in_house = stay.status == "CHECKED_IN";
  // Only an in-house move needs the new room ready for a guest now; a reservation is checked for
  // date overlap only.
  if (in_house && !internal::RoomReadyForWalkIn(*this, room, booking_id, error)) return false;
  std::string overlap_folio;
  std::string overlap_period;
  // The stay's own id is excluded, so its current booking never counts as a clash.
  if (FindOverlappingBooking(room.id, booking_id, stay.check_in_date, stay.check_out_date,
                             overlap_folio, overlap_period)) {
    error = Format(
        "DOUBLE-BOOKING SHIELD: Room %s is already booked under %s (%s). Choose another room or "
        "different dates.",
        room.room_no.c_str(), overlap_folio.c_str(), overlap_period.c_str());
    return false;
  }

  const std::string who = WhoOrDesk(done_by);
  const std::string why = Trim(reason);
  const std::string time_stamp = NowTimeStamp();
  const std::string detail =
      Format("Moved from room %s to room %s", stay.room_no.c_str(), room.room_no.c_str());
  // Only the room fields and notes change; the nightly rate and nights stay as they were, so the
  // folio totals are not recalculated here.
  sql::Statement move = Prepare(
      "UPDATE bookings SET room_id = :rid, room_no = :rno, room_category = :rcat, notes = :nt "
      "WHERE id = :id;");
  move.Bind(":rid", room.id)
      .Bind(":rno", room.room_no)
      .Bind(":rcat", room.category)
      .Bind(":nt", WithNoteLine(stay.notes, detail + " on " + NowPostingTime() +
                                                (why.empty() ? "" : ": " + why)))
      .Bind(":id", booking_id);
  move.Execute();
  // Room statuses change only for an in-house guest; a reservation holds no room yet.
  if (in_house) {
    // The room the guest leaves needs cleaning; the new one is taken.
    sql::Statement vacate = Prepare("UPDATE rooms SET status = 'DIRTY' WHERE id = :id;");
    vacate.Bind(":id", stay.room_id);
    vacate.Execute();
    sql::Statement occupy = Prepare("UPDATE rooms SET status = 'OCCUPIED' WHERE id = :id;");
    occupy.Bind(":id", room.id);
    occupy.Execute();
  }
  WriteChange(*this, {booking_id, "MOVED", detail, why, who, 0, 0}, time_stamp);
  scope.Commit();
  return GetBooking(booking_id, booking);
}

bool THotelPmsDB::ChangeStayDates(int booking_id, std::string_view arrival,
                                  std::string_view departure, std::string_view reason,
                                  std::string_view done_by, TBookingRecord& booking,
                                  std::string& error) {
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord stay;
  if (!GetBooking(booking_id, stay)) {
    error = "Guest folio not found.";
    return false;
  }
  const bool reserved = stay.status == "RESERVED";
  if (!reserved && stay.status != "CHECKED_IN") {
    error = Format("Folio %s is %s: only a reservation or an in-house stay can change dates.",
                   stay.folio_no.c_str(), stay.status.c_str());
    return false;
  }
  const std::string today = TodayText();
  CalendarDate new_in;
  const std::string arrival_text = Trim(arrival);
  // An empty arrival or the current one keeps the arrival date. Only a reservation may move it,
  // and never to before today.
  if (arrival_text.empty() || arrival_text == stay.check_in_date) {
    TryParseIsoDate(stay.check_in_date, new_in);
  } else if (!reserved) {
    error = Format("%s is in house since %s: the arrival date cannot change.",
                   stay.guest_name.c_str(), ShortDate(stay.check_in_date).c_str());
    return false;
  } else if (!TryParseIsoDate(arrival_text, new_in)) {
    error = "Give the arrival date as yyyy-mm-dd.";
    return false;
  } else if (DateText(new_in) < today) {
    error = "A reservation cannot start in the past.";
    return false;
  }
  CalendarDate new_out;
  if (!TryParseIsoDate(Trim(departure), new_out)) {
    error = "Give the departure date as yyyy-mm-dd.";
    return false;
  }
  const std::string in_text = DateText(new_in);
  const std::string out_text = DateText(new_out);
  // Example: 2026-12-01 to 2026-12-04 gives 3 nights; equal or reversed dates give 0 or less and
  // are refused.
  const int64_t nights = DaysFromCivil(new_out) - DaysFromCivil(new_in);
  if (nights < 1) {
    error = Format("A stay is at least one night: the departure must be after %s.",
                   ShortDate(in_text).c_str());
    return false;
  }
  if (new_out.year > kMaxDepartureYear) {
    error = internal::kNightsTooLarge;
    return false;
  }
  // An in-house stay may end today but not earlier.
  if (!reserved && out_text < today) {
    error = "An in-house stay cannot end before today.";
    return false;
  }
  if (in_text == stay.check_in_date && out_text == stay.check_out_date) {
    error = Format("Folio %s already runs from %s to %s.", stay.folio_no.c_str(),
                   ShortDate(in_text).c_str(), ShortDate(out_text).c_str());
    return false;
  }
  // The new room charge, nights times the nightly rate, is range-checked before any write.
  // Example: 3 nights at 4500 gives 13500.
  if (internal::AmountOutOfRange(RoundMoney(static_cast<double>(nights) * stay.nightly_rate_kes))) {
    error = internal::kAmountTooLarge;
    return false;
  }
  std::string overlap_folio;
  std::string overlap_period;
  if (FindOverlappingBooking(stay.room_id, booking_id, in_text, out_text, overlap_folio,
                             overlap_period)) {
    error = Format(
        "DOUBLE-BOOKING SHIELD: Room %s is already booked under %s (%s). Choose another room or "
        "different dates.",
        stay.room_no.c_str(), overlap_folio.c_str(), overlap_period.c_str());
    return false;
  }

  const std::string who = WhoOrDesk(done_by);
  const std::string why = Trim(reason);
  const std::string detail =
      Format("Dates changed from %s to %s (%d night%s) to %s to %s (%lld night%s)",
             stay.check_in_date.c_str(), stay.check_out_date.c_str(), stay.nights,
             stay.nights == 1 ? "" : "s", in_text.c_str(), out_text.c_str(),
             static_cast<long long>(nights), nights == 1 ? "" : "s");
  sql::Statement update = Prepare(
      "UPDATE bookings SET check_in_date = :ci, check_out_date = :co, nights = :ni, notes = :nt "
      "WHERE id = :id;");
  update.Bind(":ci", in_text)
      .Bind(":co", out_text)
      .Bind(":ni", nights)
      .Bind(":nt", WithNoteLine(stay.notes, detail + " on " + NowPostingTime() +
                                                (why.empty() ? "" : ": " + why)))
      .Bind(":id", booking_id);
  update.Execute();
  // This uses a fresh time stamp taken at write time, not one taken before the checks.
  WriteChange(*this, {booking_id, "DATES_CHANGED", detail, why, who, 0, 0}, NowTimeStamp());
  RecalculateFolioTotals(booking_id);
  scope.Commit();
  return GetBooking(booking_id, booking);
}

// A charge is never deleted. A mirror line with negated quantity and amount is added, and the
// change row links the original (line_id) to the reversal (new_line_id). Example: qty 2 at 500
// with amount 1000 gets a line with qty -2, unit price 500 and amount -1000.
bool THotelPmsDB::VoidFolioCharge(int booking_id, int charge_id, std::string_view reason,
                                  std::string_view done_by, int& reversal_id,
                                  TBookingRecord& booking, std::string& error) {
  reversal_id = 0;
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord folio;
  if (!GetBooking(booking_id, folio)) {
    error = "Guest folio not found.";
    return false;
  }
  if (folio.status == "CANCELLED") {
    error = Format("Folio %s was cancelled.", folio.folio_no.c_str());
    return false;
  }
  const TFolioChargeRecord* line = nullptr;
  for (const TFolioChargeRecord& charge : folio.charges)
    if (charge.id == charge_id) line = &charge;
  if (line == nullptr) {
    error = Format("Charge line not found on folio %s.", folio.folio_no.c_str());
    return false;
  }
  // The change history refuses voiding a line twice, and refuses voiding a reversal line, which is
  // positive only when the original was negative.
  for (const TStayChangeRecord& change : ListStayChanges(booking_id)) {
    if (change.change_kind != "CHARGE_VOIDED") continue;
    if (change.line_id == charge_id) {
      error = Format("That charge was already voided on %s.", change.created_at.c_str());
      return false;
    }
    if (change.new_line_id == charge_id) {
      error = "That line is itself a void and cannot be voided.";
      return false;
    }
  }
  // A negative line is a correction already; voiding it would add a positive charge back.
  if (line->amount_kes < 0) {
    error = "That line is itself a correction and cannot be voided.";
    return false;
  }
  const std::string why = Trim(reason);
  if (why.empty()) {
    error = "Give a reason for voiding the charge.";
    return false;
  }
  const std::string who = WhoOrDesk(done_by);
  const std::string time_stamp = NowTimeStamp();
  const int64_t new_id = InsertChargeLine(
      *this, booking_id, NowPostingTime(), line->category,
      "VOID " + line->description + " \u2014 " + why, RoundMoney(-line->qty), line->unit_price_kes,
      RoundMoney(-line->amount_kes), who, time_stamp);
  WriteChange(*this,
              {booking_id, "CHARGE_VOIDED",
               Format("%s of %s voided", line->description.c_str(),
                      FormatKES(line->amount_kes).c_str()),
               why, who, line->id, new_id},
              time_stamp);
  RecalculateFolioTotals(booking_id);
  scope.Commit();
  // reversal_id is set only after the commit succeeded.
  reversal_id = static_cast<int>(new_id);
  return GetBooking(booking_id, booking);
}

bool THotelPmsDB::RefundPayment(const TRefundRequest& request, std::string& receipt_no,
                                TBookingRecord& booking, std::string& error) {
  receipt_no.clear();
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);
  RevalidateCaches();

  TBookingRecord folio;
  if (!GetBooking(request.booking_id, folio)) {
    error = "Guest folio not found.";
    return false;
  }
  const double amount = RoundMoney(request.amount);
  if (internal::AmountOutOfRange(amount)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  if (amount <= kCentTolerance) {
    error = "Refund amount must be greater than KES 0.00.";
    return false;
  }
  // Example: a balance due of -2000 gives a credit of 2000, so 2500 is refused and 2000 is
  // allowed. Anything up to the credit plus the cent tolerance passes.
  const double credit = CreditOf(folio);
  if (credit <= kCentTolerance) {
    error = Format("Folio %s holds no credit to refund.", folio.folio_no.c_str());
    return false;
  }
  if (amount > credit + kCentTolerance) {
    error = Format("Folio %s holds a credit of %s: the refund cannot be larger.",
                   folio.folio_no.c_str(), FormatKES(credit).c_str());
    return false;
  }
  const std::string why = Trim(request.reason);
  if (why.empty()) {
    error = "Give a reason for the refund.";
    return false;
  }
  TPaymentRequest refund;
  refund.booking_id = folio.id;
  refund.amount = -amount;
  refund.payment_mode = NormalizePaymentMode(request.payment_mode);
  refund.reference = SanitizeCode(request.reference, true);
  // An empty reference skips the duplicate check, so refunds without a reference never clash with
  // each other.
  if (!refund.reference.empty()) {
    std::string used_receipt;
    if (FindPaymentByReference(refund.reference, used_receipt)) {
      error = Format("DUPLICATE PAYMENT REF SHIELD: Reference %s was already used on receipt %s.",
                     refund.reference.c_str(), used_receipt.c_str());
      return false;
    }
  }
  refund.payment_kind = "REFUND";
  refund.received_by = WhoOrDesk(request.done_by);
  refund.notes = "Refund: " + why;
  const std::string time_stamp = NowTimeStamp();
  const std::string number = WritePayment(refund, time_stamp);
  // payment_id is the row id of the last insert WritePayment made; it goes into the change row as
  // line_id.
  const int64_t payment_id = LastInsertRowId();
  WriteChange(*this,
              {folio.id, "REFUND",
               Format("%s refunded by %s on %s", FormatKES(amount).c_str(),
                      refund.payment_mode.c_str(), number.c_str()),
               why, refund.received_by, payment_id, 0},
              time_stamp);
  RecalculateFolioTotals(folio.id);
  scope.Commit();
  receipt_no = number;
  return GetBooking(folio.id, booking);
}

std::vector<TStayChangeRecord> THotelPmsDB::ListStayChanges(int booking_id) {
  std::vector<TStayChangeRecord> changes;
  // Ordered by id, the rows come in the order the changes were written; the void checks above scan
  // all of them.
  sql::Statement query =
      Prepare("SELECT * FROM booking_changes WHERE booking_id = :bid ORDER BY id ASC;");
  query.Bind(":bid", booking_id);
  while (query.Step()) {
    TStayChangeRecord& change = changes.emplace_back();
    change.id = static_cast<int>(query.Int64("id"));
    change.booking_id = static_cast<int>(query.Int64("booking_id"));
    change.change_kind = query.Text("change_kind");
    change.detail = query.Text("detail");
    change.reason = query.Text("reason");
    change.done_by = query.Text("done_by");
    change.line_id = static_cast<int>(query.Int64("line_id"));
    change.new_line_id = static_cast<int>(query.Int64("new_line_id"));
    change.created_at = query.Text("created_at");
  }
  return changes;
}

}  // namespace zanovi
