// The routes that change a stay after booking and correct a folio: cancel,
// no-show, move, new dates, void a charge, refund; and the stay's detail
// with its lines and change history for the screens that offer them.
#include "api/internal/route_handlers.h"
#include "api/routes.h"
#include "common/request_values.h"

namespace zanovi::api_internal {

namespace {

// The booking's identity, status and folio totals, in the order the other
// booking replies use.
void SendStayReply(RouteContext& route, const TBookingRecord& booking, Json reply) {
  // The five totals always come after the route's own fields. Refusals return before any reply is
  // built, so these keys appear only on success.
  reply["roomTotalKES"] = booking.room_total_kes;
  reply["extrasTotalKES"] = booking.extras_total_kes;
  reply["grossTotalKES"] = booking.gross_total_kes;
  reply["paidTotalKES"] = booking.paid_total_kes;
  reply["balanceDueKES"] = booking.balance_due_kes;
  SendJson(route.reply, DumpJson(reply), 200);
}

// Each handler adds its route-specific fields to this header and then passes it to SendStayReply.
Json StayHeader(const TBookingRecord& booking) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["bookingId"] = booking.id;
  reply["folioNo"] = booking.folio_no;
  reply["status"] = booking.status;
  return reply;
}

// Gives the staff name stored with each change, read from doneBy or by, with Front Desk as the
// default.
std::string DoneBy(const Json& body) { return ReadText(body, {"doneBy", "by"}, "Front Desk"); }

}  // namespace

void HandleBookingCancel(RouteContext& route) {
  const auto body =
      ReadBodyObject(route, R"({"ok":false,"error":"Invalid cancellation request."})");
  if (!body) return;
  TCancelRequest request;
  // A missing id reads as 0 and is passed to the store unchanged. This handler does no range
  // checks of its own.
  request.booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);
  request.reason = ReadText(*body, {"reason"}, "");
  request.deposit_choice = ReadText(*body, {"deposit", "depositChoice"}, "");
  request.refund_mode = ReadText(*body, {"refundMode", "paymentMode"}, "");
  request.refund_reference = ReadText(*body, {"refundReference", "referenceCode"}, "");
  request.done_by = DoneBy(*body);

  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  // Only the store's own error text reaches the client. The booking and receipt_no outputs are not
  // used on this path.
  if (!route.store.CancelReservation(request, receipt_no, booking, error))
    return SendRefusal(route, error);
  Json reply = StayHeader(booking);
  reply["receiptNo"] = receipt_no;
  SendStayReply(route, booking, std::move(reply));
}

// The fee choice defaults to NONE and the fee amount to 0. The store decides whether the two fit
// together.
void HandleBookingNoShow(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid no-show request."})");
  if (!body) return;
  TNoShowRequest request;
  request.booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);
  request.fee_choice = ReadText(*body, {"fee"}, "NONE");
  request.fee_amount = ReadNumber(*body, {"feeKES"}, 0);
  request.reason = ReadText(*body, {"reason"}, "");
  request.done_by = DoneBy(*body);

  TBookingRecord booking;
  std::string error;
  if (!route.store.CloseAsNoShow(request, booking, error)) return SendRefusal(route, error);
  Json reply = StayHeader(booking);
  // Stays empty, so this reply has the same keys as the cancel reply.
  reply["receiptNo"] = "";
  SendStayReply(route, booking, std::move(reply));
}

void HandleBookingMove(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid room move request."})");
  if (!body) return;
  const int booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);
  const int room_id = ReadInteger(*body, {"roomId"}, 0);

  TBookingRecord booking;
  std::string error;
  // Reason and doneBy are read inline as arguments. The reads are independent, so the order in
  // which they are evaluated does not matter.
  if (!route.store.MoveStay(booking_id, room_id, ReadText(*body, {"reason"}, ""), DoneBy(*body),
                            booking, error))
    return SendRefusal(route, error);
  Json reply = StayHeader(booking);
  // Taken from the booking the store returns, not from the request, so the reply shows the room
  // actually assigned.
  reply["roomId"] = booking.room_id;
  reply["roomNo"] = booking.room_no;
  SendStayReply(route, booking, std::move(reply));
}

void HandleBookingDates(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid stay dates request."})");
  if (!body) return;
  const int booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);

  TBookingRecord booking;
  std::string error;
  // Dates go to the store as raw text, and an absent date becomes "". Any parsing and checking
  // happens in ChangeStayDates.
  if (!route.store.ChangeStayDates(booking_id, ReadText(*body, {"checkInDate"}, ""),
                                   ReadText(*body, {"checkOutDate"}, ""),
                                   ReadText(*body, {"reason"}, ""), DoneBy(*body), booking, error))
    return SendRefusal(route, error);
  Json reply = StayHeader(booking);
  reply["checkInDate"] = booking.check_in_date;
  reply["checkOutDate"] = booking.check_out_date;
  // The night count is the one the store recomputed for the new dates.
  reply["nights"] = booking.nights;
  SendStayReply(route, booking, std::move(reply));
}

void HandleFolioVoid(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid void request."})");
  if (!body) return;
  const int booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);
  const int charge_id = ReadInteger(*body, {"chargeId"}, 0);

  int reversal_id = 0;
  TBookingRecord booking;
  std::string error;
  if (!route.store.VoidFolioCharge(booking_id, charge_id, ReadText(*body, {"reason"}, ""),
                                   DoneBy(*body), reversal_id, booking, error))
    return SendRefusal(route, error);
  Json reply = StayHeader(booking);
  // Holds the id of the new reversal line created by the void, not the chargeId that was sent.
  reply["chargeId"] = reversal_id;
  SendStayReply(route, booking, std::move(reply));
}

void HandleFolioRefund(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid refund data."})");
  if (!body) return;
  TRefundRequest request;
  request.booking_id = ReadInteger(*body, {"bookingId", "id"}, 0);
  request.amount = ReadNumber(*body, {"amountKES", "amount"}, 0);
  // A refund with no paymentMode is recorded as Cash.
  request.payment_mode = ReadText(*body, {"paymentMode"}, "Cash");
  request.reference = ReadText(*body, {"referenceCode", "reference"}, "");
  request.reason = ReadText(*body, {"reason"}, "");
  request.done_by = DoneBy(*body);

  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  if (!route.store.RefundPayment(request, receipt_no, booking, error))
    return SendRefusal(route, error);
  Json reply = StayHeader(booking);
  reply["receiptNo"] = receipt_no;
  SendStayReply(route, booking, std::move(reply));
}

void HandleStay(RouteContext& route) {
  TBookingRecord booking;
  if (!FindRequestedBooking(route, booking)) {
    SendJson(route.reply, R"({"ok":false,"error":"Guest folio not found."})", 404);
    return;
  }
  // The change list is read once. It feeds both the per-charge void flags and the history array.
  const std::vector<TStayChangeRecord> changes = route.store.ListStayChanges(booking.id);
  // A charge counts as voided when any CHARGE_VOIDED change names it as line_id. This is a linear
  // scan, so the cost is charges times changes.
  auto voided_by = [&](int charge_id) {
    for (const TStayChangeRecord& change : changes)
      if (change.change_kind == "CHARGE_VOIDED" && change.line_id == charge_id) return true;
    return false;
  };
  auto reversal_of = [&](int charge_id) {
    for (const TStayChangeRecord& change : changes)
      if (change.change_kind == "CHARGE_VOIDED" && change.new_line_id == charge_id)
        return change.line_id;
    return 0;
  };

  // Starts from the general booking JSON, then sets charges and payments to these detailed arrays.
  Json stay = BookingToJson(booking);
  Json charges = Json::array();
  for (const TFolioChargeRecord& c : booking.charges) {
    Json line = Json::object();
    line["id"] = c.id;
    line["chargeDate"] = c.charge_date;
    line["category"] = c.category;
    line["description"] = c.description;
    line["qty"] = c.qty;
    line["unitPriceKES"] = c.unit_price_kes;
    line["amountKES"] = c.amount_kes;
    line["postedBy"] = c.posted_by;
    line["createdAt"] = c.created_at;
    line["voided"] = voided_by(c.id);
    line["reversalOf"] = reversal_of(c.id);
    charges.push_back(std::move(line));
  }
  Json payments = Json::array();
  for (const TFolioPaymentRecord& p : booking.payments) {
    Json line = Json::object();
    line["id"] = p.id;
    line["receiptNo"] = p.receipt_no;
    line["paymentDate"] = p.payment_date;
    line["paymentMode"] = p.payment_mode;
    line["referenceCode"] = p.reference_code;
    line["amountKES"] = p.amount_kes;
    line["paymentKind"] = p.payment_kind;
    line["receivedBy"] = p.received_by;
    line["notes"] = p.notes;
    line["createdAt"] = p.created_at;
    payments.push_back(std::move(line));
  }
  stay["charges"] = std::move(charges);
  stay["payments"] = std::move(payments);

  Json history = Json::array();
  for (const TStayChangeRecord& change : changes) {
    Json row = Json::object();
    row["id"] = change.id;
    row["kind"] = change.change_kind;
    row["detail"] = change.detail;
    row["reason"] = change.reason;
    row["doneBy"] = change.done_by;
    row["createdAt"] = change.created_at;
    history.push_back(std::move(row));
  }

  Json reply = Json::object();
  reply["ok"] = true;
  reply["booking"] = std::move(stay);
  // A negative balance means the guest paid more than was charged. A balance of -1500.004 becomes
  // a credit of 1500.0, while a balance of 200 gives -200 and is reported as 0.0. Values within
  // kCentTolerance also become 0.0.
  const double credit = THotelPmsDB::RoundMoney(-booking.balance_due_kes);
  reply["creditKES"] = credit > kCentTolerance ? credit : 0.0;
  // Rows keep the order in which ListStayChanges returns them.
  reply["changes"] = std::move(history);
  SendJson(route.reply, DumpJson(reply), 200);
}

}  // namespace zanovi::api_internal
