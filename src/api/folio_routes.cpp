// The booking and folio routes: walk-ins and reservations, reservation
// check-in, charges, payments, check-out and the folio reprint.
#include "api/internal/route_handlers.h"
#include "api/routes.h"
#include "common/request_values.h"
#include "receipt/receipt_formatter.h"

namespace zanovi::api_internal {

namespace {

// The two printable documents of a stay, with the settings as they are now.
void AddDocuments(THotelPmsDB& store, const TBookingRecord& booking, Json& reply) {
  TPropertySettings settings;
  store.GetSettings(settings);
  reply["folioHTML"] = TReceiptFormatter::FolioHtml(booking, settings);
  reply["regCardHTML"] = TReceiptFormatter::RegistrationCardHtml(booking, settings);
}

// "grossTotalKES", "paidTotalKES", "balanceDueKES" of the booking as stored.
void AddBalance(const TBookingRecord& booking, Json& reply) {
  reply["grossTotalKES"] = booking.gross_total_kes;
  reply["paidTotalKES"] = booking.paid_total_kes;
  reply["balanceDueKES"] = booking.balance_due_kes;
}

// The room and extras totals followed by the balance figures.
void AddTotals(const TBookingRecord& booking, Json& reply) {
  reply["roomTotalKES"] = booking.room_total_kes;
  reply["extrasTotalKES"] = booking.extras_total_kes;
  AddBalance(booking, reply);
}

}  // namespace

void HandleBooking(RouteContext& route) {
  // When the body is empty or not an object, ReadBodyObject has already filled the 400 reply, so
  // the handler only has to return.
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid booking data."})");
  if (!body) return;
  TBookingRequest request;
  // Each key list holds accepted aliases for one field, and the last argument is the fallback. For
  // example, a body with only roomId and guestName asks for one adult, no children and one night
  // at rate 0. It is CHECKED_IN, paid by M-Pesa, with no deposit.
  request.notes = ReadText(*body, {"notes"}, "");
  request.children = ReadInteger(*body, {"children"}, 0);
  request.adults = ReadInteger(*body, {"adults"}, 1);
  request.payment_reference = ReadText(*body, {"referenceCode", "mpesaRef"}, "");
  request.payment_mode = ReadText(*body, {"paymentMode"}, "M-Pesa");
  request.deposit = ReadNumber(*body, {"depositPaidKES", "depositKES"}, 0);
  request.nightly_rate = ReadNumber(*body, {"nightlyRateKES", "rateKES"}, 0);
  request.nights = ReadInteger(*body, {"nights"}, 1);
  request.arrival_date = ReadText(*body, {"checkInDate"}, "");
  request.nationality = ReadText(*body, {"nationality"}, "Kenyan");
  request.phone = ReadText(*body, {"phone", "guestPhone"}, "");
  request.id_passport_no = ReadText(*body, {"idPassportNo", "guestIdNo", "idNumber"}, "");
  request.full_name = ReadText(*body, {"guestName", "fullName"}, "");
  request.room_id = ReadInteger(*body, {"roomId"}, 0);
  // Without status or bookingType the booking is requested as CHECKED_IN. Which statuses are
  // allowed is left to CreateBooking.
  request.status = ReadText(*body, {"status", "bookingType"}, "CHECKED_IN");

  TBookingRecord booking;
  std::string error;
  // A store refusal becomes a 400 carrying the store's message, and the partly filled booking is
  // discarded.
  if (!route.store.CreateBooking(request, booking, error)) return SendRefusal(route, error);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["bookingId"] = booking.id;
  // The id is sent under both "bookingId" and "id", so clients reading either key get it.
  reply["id"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  AddTotals(booking, reply);
  reply["booking"] = BookingToJson(booking);
  // The folio and registration card are built last, from the booking exactly as CreateBooking
  // returned it.
  AddDocuments(route.store, booking, reply);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleBookingCheckIn(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid check-in request."})");
  if (!body) return;
  // A missing id reaches the store as 0, and the store alone decides the refusal.
  const int booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);

  TBookingRecord booking;
  std::string error;
  if (!route.store.CheckInReservation(booking_id, booking, error)) return SendRefusal(route, error);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["bookingId"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  AddDocuments(route.store, booking, reply);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleFolioCharge(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid room charge data."})");
  if (!body) return;
  TChargeRequest charge;
  charge.quantity = ReadNumber(*body, {"qty"}, 1);
  charge.unit_price = ReadNumber(*body, {"unitPriceKES"}, 0);
  const double amount = ReadNumber(*body, {"amountKES"}, 0);
  // A caller may send only the line amount: it becomes one unit at that price.
  if (charge.unit_price <= kCentTolerance && amount > kCentTolerance) {
    charge.quantity = 1;
    charge.unit_price = amount;
  }
  charge.posted_by = ReadText(*body, {"postedBy"}, "Front Desk");
  charge.description = ReadText(*body, {"description"}, "");
  // The category falls back to Restaurant when none is sent.
  charge.category = ReadText(*body, {"category"}, "Restaurant");
  charge.booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);

  int charge_id = 0;
  TBookingRecord booking;
  std::string error;
  // On success PostFolioCharge fills charge_id and returns the booking with its totals as they
  // stand after the posting.
  if (!route.store.PostFolioCharge(charge, charge_id, booking, error))
    return SendRefusal(route, error);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["chargeId"] = charge_id;
  reply["bookingId"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  // The reply carries the refreshed room, extras and balance figures but no documents; the folio
  // is fetched again through the view route.
  AddTotals(booking, reply);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleFolioPay(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid payment data."})");
  if (!body) return;
  TPaymentRequest payment;
  payment.notes = ReadText(*body, {"notes"}, "");
  payment.received_by = ReadText(*body, {"receivedBy"}, "Front Desk");
  // A payment without paymentKind is posted as INTERIM.
  payment.payment_kind = ReadText(*body, {"paymentKind"}, "INTERIM");
  payment.reference = ReadText(*body, {"referenceCode", "mpesaRef", "reference"}, "");
  payment.payment_mode = ReadText(*body, {"paymentMode"}, "M-Pesa");
  // The amount falls back to 0 when neither amountKES nor amount is sent; the store decides
  // whether that is acceptable.
  payment.amount = ReadNumber(*body, {"amountKES", "amount"}, 0);
  payment.booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);

  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  if (!route.store.PostFolioPayment(payment, receipt_no, booking, error))
    return SendRefusal(route, error);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["receiptNo"] = receipt_no;
  reply["bookingId"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  // Only the balance figures are returned, without the room and extras totals.
  AddBalance(booking, reply);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleCheckOut(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid check-out data."})");
  if (!body) return;
  const std::string notes = ReadText(*body, {"notes"}, "");
  const std::string reference = ReadText(*body, {"referenceCode", "mpesaRef"}, "");
  const std::string payment_mode = ReadText(*body, {"paymentMode"}, "M-Pesa");
  // Without finalPaymentKES the check-out is attempted with no settling payment. CheckOutBooking
  // decides whether an open balance blocks it.
  const double final_payment = ReadNumber(*body, {"finalPaymentKES"}, 0);
  const int booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);

  TBookingRecord booking;
  std::string error;
  if (!route.store.CheckOutBooking(booking_id, final_payment, payment_mode, reference, notes,
                                   booking, error))
    return SendRefusal(route, error);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["bookingId"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  // The status is echoed as the store left it, so the caller sees the state check-out produced.
  reply["status"] = booking.status;
  AddTotals(booking, reply);
  AddDocuments(route.store, booking, reply);
  SendJson(route.reply, DumpJson(reply), 200);
}

bool FindRequestedBooking(RouteContext& route, TBookingRecord& booking) {
  // A numeric id takes precedence over a folio number. Example: ?id=12&folioNo=F7 looks up only
  // booking 12, and F7 is not tried if 12 is missing. ?no=F7 with no id searches by folio number.
  const int booking_id = QueryInteger(QueryParam(route.request, "id"));
  std::string folio_no = QueryParam(route.request, "folioNo");
  // "folioNo" wins over "no" when both are present.
  if (folio_no.empty()) folio_no = QueryParam(route.request, "no");
  if (booking_id >= 1) return route.store.GetBooking(booking_id, booking);
  if (!folio_no.empty()) return route.store.FindBookingByFolioNo(folio_no, booking);
  // A request naming neither an id of 1 or more nor a folio number finds nothing.
  return false;
}

void HandleFolioView(RouteContext& route) {
  TBookingRecord booking;
  if (!FindRequestedBooking(route, booking)) {
    // Missing parameters and an unknown booking both produce this same 404.
    SendJson(route.reply, R"({"ok":false,"error":"Guest folio not found."})", 404);
    return;
  }

  Json reply = Json::object();
  reply["ok"] = true;
  reply["bookingId"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  AddBalance(booking, reply);
  // The reprint builds the documents from the current settings, so it may differ from what was
  // printed at check-in.
  AddDocuments(route.store, booking, reply);
  SendJson(route.reply, DumpJson(reply), 200);
}

}  // namespace zanovi::api_internal
