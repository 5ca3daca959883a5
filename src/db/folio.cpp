// The guest folio: derived totals with the VAT and levy they contain, charge and
// payment postings, and check-out with an optional settlement.
#include <cmath>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/internal/store_limits.h"
#include "db/internal/store_lookups.h"

namespace zanovi {

namespace {

double SumOfLines(THotelPmsDB& store, const char* sql, int booking_id) {
  sql::Statement sum = store.Prepare(sql);
  sum.Bind(":bid", booking_id);
  return sum.Step() ? sum.Real("s") : 0.0;
}

}  // namespace

// Reads the booking's nights, rate and tax rates and sums its charge and payment lines, then
// writes every derived total in one UPDATE. It runs inside its own WriteScope, so when
// PostFolioCharge, PostFolioPayment or CheckOutBooking call it, the totals join their open
// transaction and commit with the posting.
void THotelPmsDB::RecalculateFolioTotals(int booking_id) {
  WriteScope scope(*this);
  sql::Statement booking =
      Prepare("SELECT status, nights, nightly_rate_kes, vat_rate, levy_rate FROM bookings WHERE "
              "id = :id;");
  booking.Bind(":id", booking_id);
  // An unknown booking id writes nothing and returns without committing.
  if (!booking.Step()) return;
  // A cancelled stay sold no nights: it keeps its dates for the record only.
  const bool cancelled = booking.Text("status") == "CANCELLED";
  // A cancelled stay's room total becomes 0, but its charge and payment lines still count toward
  // extras, paid and balance.
  const double nights = cancelled ? 0.0 : static_cast<double>(booking.Int64("nights"));
  const double rate = booking.Real("nightly_rate_kes");
  const double vat_rate = booking.Real("vat_rate");
  const double levy_rate = booking.Real("levy_rate");

  // Example: 3 nights at 4500 gives a room total of 13500.
  const double room_total = RoundMoney(nights * rate);
  const double extras = RoundMoney(SumOfLines(
      *this, "SELECT COALESCE(SUM(amount_kes), 0) AS s FROM folio_charges WHERE booking_id = :bid;",
      booking_id));
  const double paid = RoundMoney(SumOfLines(
      *this,
      "SELECT COALESCE(SUM(amount_kes), 0) AS s FROM folio_payments WHERE booking_id = :bid;",
      booking_id));
  const double gross = RoundMoney(room_total + extras);
  // No lower bound: payments above the gross leave a negative balance, which is the folio's
  // credit.
  const double balance = RoundMoney(gross - paid);

  // Rates are tax-inclusive: VAT and levy are parts of the gross, each rounded
  // on its own, so net + VAT + levy may differ from the gross by a cent.
  double vat_amount = 0;
  double levy_amount = 0;
  const double tax_rate = vat_rate + levy_rate;
  // With both rates at zero (or a combined rate of 0.001 or less), VAT and levy stay 0.
  if (tax_rate > 0.001) {
    // The gross is split back out. Example: gross 11800 with VAT 16 and levy 2 gives tax_rate 18
    // and net 11800 / 1.18 = 10000, so VAT is 1600 and levy 200.
    const double net = gross / (tax_rate / 100 + 1);
    vat_amount = RoundMoney(vat_rate / 100 * net);
    levy_amount = RoundMoney(levy_rate / 100 * net);
  }

  sql::Statement update = Prepare(
      "UPDATE bookings SET   room_total_kes = :rt, extras_total_kes = :et, gross_total_kes = :gt,  "
      " vat_amount_kes = :va, levy_amount_kes = :la, paid_total_kes = :pt, balance_due_kes = :bd "
      "WHERE id = :id;");
  update.Bind(":rt", room_total)
      .Bind(":et", extras)
      .Bind(":gt", gross)
      .Bind(":va", vat_amount)
      .Bind(":la", levy_amount)
      .Bind(":pt", paid)
      .Bind(":bd", balance)
      .Bind(":id", booking_id);
  update.Execute();
  scope.Commit();
}

// The outputs are reset before any check, so a refusal leaves charge_id at 0, an empty booking and
// only the message set.
bool THotelPmsDB::PostFolioCharge(const TChargeRequest& request, int& charge_id,
                                  TBookingRecord& booking, std::string& error) {
  const int booking_id = request.booking_id;
  charge_id = 0;
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord folio;
  if (!GetBooking(booking_id, folio)) {
    error = "Guest folio not found.";
    return false;
  }
  // Only RESERVED or CHECKED_IN folios take charges here.
  if (folio.status == "CHECKED_OUT" || folio.status == "CANCELLED") {
    error = Format("Folio %s is already closed (%s) and cannot accept new room charges.",
                   folio.folio_no.c_str(), folio.status.c_str());
    return false;
  }
  // Any quantity of 0.0001 or less, including a negative one, becomes 1.
  const double qty = request.quantity <= 0.0001 ? 1.0 : request.quantity;
  const double price = RoundMoney(request.unit_price);
  // The price is rounded before the check, so a price that rounds to nothing is refused.
  if (price <= kCentTolerance) {
    error = "Charge unit price must be greater than KES 0.00.";
    return false;
  }
  // The price and the amount are both checked, because an in-range price times a large quantity
  // can leave the range.
  if (internal::AmountOutOfRange(price)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  const std::string charge_category = [&] {
    std::string trimmed = Trim(request.category);
    return trimmed.empty() ? std::string("Restaurant") : trimmed;
  }();
  std::string charge_description = Trim(request.description);
  if (charge_description.empty()) charge_description = charge_category + " Room Charge";
  std::string poster = Trim(request.posted_by);
  if (poster.empty()) poster = "Front Desk";
  // The quantity is used as given; only the stored quantity is rounded.
  const double amount = RoundMoney(qty * price);
  if (internal::AmountOutOfRange(amount)) {
    error = internal::kAmountTooLarge;
    return false;
  }

  sql::Statement insert = Prepare(
      "INSERT INTO folio_charges (booking_id, charge_date, category, description, qty, "
      "unit_price_kes, amount_kes, posted_by, created_at) VALUES (:bid, :cd, :cat, :dsc, :q, "
      ":up, :am, :pb, :ca);");
  insert.Bind(":bid", booking_id)
      .Bind(":cd", NowPostingTime())
      .Bind(":cat", charge_category)
      .Bind(":dsc", charge_description)
      .Bind(":q", RoundMoney(qty))
      .Bind(":up", price)
      .Bind(":am", amount)
      .Bind(":pb", poster)
      .Bind(":ca", NowTimeStamp());
  insert.Execute();
  // The row id is taken right after the insert, before the totals update runs on the connection.
  const int new_charge_id = static_cast<int>(LastInsertRowId());

  // Runs inside this scope, so the charge line and the new totals commit together or not at all.
  RecalculateFolioTotals(booking_id);
  scope.Commit();
  // Set only after the commit, so an exception anywhere above leaves charge_id at 0.
  charge_id = new_charge_id;
  return GetBooking(booking_id, booking);
}

bool THotelPmsDB::PostFolioPayment(const TPaymentRequest& request, std::string& receipt_no,
                                   TBookingRecord& booking, std::string& error) {
  const int booking_id = request.booking_id;
  receipt_no.clear();
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);
  // The look-ups are brought up to date with other connections' commits before the
  // duplicate-reference check and the receipt number series read them.
  RevalidateCaches();

  TBookingRecord folio;
  if (!GetBooking(booking_id, folio)) {
    error = "Guest folio not found.";
    return false;
  }
  // A checked-out folio still takes payments, so an open balance can be settled.
  if (folio.status == "CANCELLED") {
    error = "Cannot post payment to a cancelled booking.";
    return false;
  }
  // A fresh request is built from cleaned values only, so nothing from the caller's request
  // reaches WritePayment unchecked.
  TPaymentRequest payment;
  payment.booking_id = booking_id;
  payment.amount = RoundMoney(request.amount);
  if (payment.amount <= kCentTolerance) {
    error = "Payment amount must be greater than KES 0.00.";
    return false;
  }
  if (internal::AmountOutOfRange(payment.amount)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  payment.payment_mode = NormalizePaymentMode(request.payment_mode);
  payment.reference = SanitizeCode(request.reference, true);
  // An empty reference skips the duplicate check, so any number of payments may carry no
  // reference.
  if (!payment.reference.empty()) {
    std::string used_receipt;
    if (FindPaymentByReference(payment.reference, used_receipt)) {
      error = Format("DUPLICATE PAYMENT REF SHIELD: Reference %s was already used on receipt %s.",
                     payment.reference.c_str(), used_receipt.c_str());
      return false;
    }
  }
  // Example: " deposit" becomes "DEPOSIT"; any kind other than the three becomes INTERIM.
  payment.payment_kind = UpperAscii(Trim(request.payment_kind));
  if (payment.payment_kind != "DEPOSIT" && payment.payment_kind != "INTERIM" &&
      payment.payment_kind != "SETTLEMENT")
    payment.payment_kind = "INTERIM";
  payment.received_by = Trim(request.received_by);
  if (payment.received_by.empty()) payment.received_by = "Front Desk";
  payment.notes = Trim(request.notes);

  // The payment line and the recalculated totals share this scope and commit together.
  const std::string number = WritePayment(payment, NowTimeStamp());
  RecalculateFolioTotals(booking_id);
  scope.Commit();
  receipt_no = number;
  return GetBooking(booking_id, booking);
}

// Takes the next RCP number from the receipt_no series and inserts the payment under it. It then
// records the number and the reference in the look-ups, so a later call sees both even before the
// commit is read back.
std::string THotelPmsDB::WritePayment(const TPaymentRequest& payment,
                                      const std::string& created_at) {
  const std::string number = NextDocumentNumber("RCP", "folio_payments", "receipt_no");
  sql::Statement insert = Prepare(
      "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
      "reference_code, amount_kes, payment_kind, received_by, notes, created_at) VALUES (:bid, "
      ":rno, :pd, :pm, :rc, :am, :pk, :rb, :nt, :ca);");
  insert.Bind(":bid", payment.booking_id)
      .Bind(":rno", number)
      .Bind(":pd", NowPostingTime())
      .Bind(":pm", payment.payment_mode)
      .Bind(":rc", payment.reference)
      .Bind(":am", payment.amount)
      .Bind(":pk", payment.payment_kind)
      .Bind(":rb", payment.received_by)
      .Bind(":nt", payment.notes)
      .Bind(":ca", created_at);
  insert.Execute();
  lookups_->NoteDocumentNumberUsed("folio_payments", "receipt_no", number, LastInsertRowId());
  lookups_->NoteReferenceUsed(payment.reference, number);
  return number;
}

// Validation runs before any write. An optional settlement is posted through PostFolioPayment, and
// its nested scope joins this transaction. The status change, the room release and the totals then
// commit in one step.
bool THotelPmsDB::CheckOutBooking(int booking_id, double final_payment,
                                  std::string_view payment_mode, std::string_view reference,
                                  std::string_view notes, TBookingRecord& booking,
                                  std::string& error) {
  booking = TBookingRecord{};
  error.clear();
  WriteScope scope(*this);

  TBookingRecord folio;
  if (!GetBooking(booking_id, folio)) {
    error = "Guest stay folio not found.";
    return false;
  }
  if (folio.status == "CHECKED_OUT") {
    error = Format("Folio %s is already checked out.", folio.folio_no.c_str());
    return false;
  }
  if (folio.status == "CANCELLED") {
    error = Format("Folio %s was cancelled.", folio.folio_no.c_str());
    return false;
  }
  // A final payment that is not a number must not pass as "no payment".
  if (!std::isfinite(final_payment)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  // A final payment of the tolerance or less posts nothing. Check-out still goes ahead whatever
  // balance is left open.
  if (final_payment > kCentTolerance) {
    TPaymentRequest settlement;
    settlement.booking_id = booking_id;
    // The raw amount is passed on, and PostFolioPayment rounds it, checks its range and checks the
    // reference for duplicates.
    settlement.amount = final_payment;
    settlement.payment_mode = payment_mode;
    settlement.reference = reference;
    settlement.payment_kind = "SETTLEMENT";
    settlement.received_by = "Front Desk";
    settlement.notes = Trim(notes);
    if (settlement.notes.empty()) settlement.notes = "Checkout Settlement";
    std::string receipt_no;
    TBookingRecord settled;
    // A refused settlement returns its own message, and this scope is left without Commit, so
    // nothing of the check-out is kept. The booking read into `settled` is not used.
    if (!PostFolioPayment(settlement, receipt_no, settled, error)) return false;
  }

  // The settlement, the status and the room change commit together: a
  // settlement recorded without its check-out could be collected twice.
  sql::Statement check_out =
      Prepare("UPDATE bookings SET status = 'CHECKED_OUT', checked_out_at = :co WHERE id = :id;");
  check_out.Bind(":co", NowTimeStamp()).Bind(":id", booking_id);
  check_out.Execute();
  // Only an in-house stay frees its room to DIRTY. A reservation checked out this way leaves the
  // room's status as it was.
  if (folio.status == "CHECKED_IN") {
    sql::Statement release = Prepare("UPDATE rooms SET status = 'DIRTY' WHERE id = :rid;");
    release.Bind(":rid", folio.room_id);
    release.Execute();
  }

  // Recalculated after the status change, and the nights still count because the stay is not
  // cancelled.
  RecalculateFolioTotals(booking_id);
  scope.Commit();
  return GetBooking(booking_id, booking);
}

}  // namespace zanovi
