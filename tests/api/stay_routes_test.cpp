// The routes that change a stay and correct a folio, and the stay's detail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/front_desk_fixture.h"

namespace zanovi {
namespace {

using Names = std::vector<std::string>;

// Drives the stay-changing and folio-correcting routes against a front-desk fixture and checks the
// JSON each one answers with. The first test runs one walk-in through a room move, a date change,
// a charge and its void, and a payment and refund. It then reads the stay's detail, the snapshot
// and the exported folio-line CSV to see that those changes were recorded. It also cancels one
// reservation and closes another as a no-show. The second test checks the exact refusal text for
// requests that do not fit the stay's state, along with malformed bodies and unknown stays.
class StayRoutesTest : public testing::FrontDeskFixture {
 protected:
  // Fetches a stay's detail by booking id; a reply other than 200 fails the test with the body
  // shown, and parsing then proceeds anyway.
  Json Stay(int booking_id) {
    const ApiReply reply = Get("/api/stay", {{"id", std::to_string(booking_id)}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Json::parse(reply.body);
  }
  // Posts a request that must be refused with 400 and returns its "error" text, or an empty string
  // when the reply has none.
  std::string Refusal(const std::string& path, const Json& body) {
    const ApiReply reply = Post(path, body);
    EXPECT_EQ(reply.status, 400) << path;
    return Json::parse(reply.body).value("error", "");
  }
};

TEST_F(StayRoutesTest, ADeskDayOfChangesThroughTheRoutes) {
  const int r101 = AddRoom("101", 8000);
  const int r102 = AddRoom("102", 9000);
  const int r103 = AddRoom("103", 7000);
  const int stay = WalkIn(r101, "Amina Otieno", "A1", 2, 20000, "QWE123").at("bookingId");
  // Every change reply carries these five folio totals, so `with` adds them to each route's own
  // keys before comparing.
  const Names totals = {"roomTotalKES", "extrasTotalKES", "grossTotalKES", "paidTotalKES",
                        "balanceDueKES"};
  auto with = [&](Names head) {
    head.insert(head.end(), totals.begin(), totals.end());
    return head;
  };

  // The reason and doneBy sent here come back in the stay's change log.
  Json moved =
      PostOk("/api/booking-move",
             {{"bookingId", stay}, {"roomId", r102}, {"reason", "Noise"}, {"doneBy", "Wanjiku"}});
  EXPECT_EQ(Keys(moved), with({"ok", "bookingId", "folioNo", "status", "roomId", "roomNo"}));
  EXPECT_EQ(moved["roomNo"], "102");

  // Only the departure date is sent, so the arrival date stays as it was.
  Json dated = PostOk("/api/booking-dates", {{"bookingId", stay}, {"checkOutDate", "2025-03-17"}});
  EXPECT_EQ(Keys(dated), with({"ok", "bookingId", "folioNo", "status", "checkInDate",
                               "checkOutDate", "nights"}));
  EXPECT_EQ(dated["nights"], 3);
  // 24000 over 3 nights is 8000 a night, the rate room 101 was added with, not room 102's 9000.
  // The move kept the booked rate.
  EXPECT_EQ(dated["roomTotalKES"], 24000.0);

  const Json charged = PostOk("/api/folio-charge", {{"bookingId", stay}, {"amountKES", 1500}});
  // The void refers to the charge by the id the charge route returned.
  Json voided =
      PostOk("/api/folio-void",
             {{"bookingId", stay}, {"chargeId", charged["chargeId"]}, {"reason", "Wrong"}});
  EXPECT_EQ(Keys(voided), with({"ok", "bookingId", "folioNo", "status", "chargeId"}));
  // The void posts a -1500 reversal line, so extras fall back to zero.
  EXPECT_EQ(voided["extrasTotalKES"], 0.0);

  PostOk("/api/folio-pay", {{"bookingId", stay}, {"amountKES", 6000}, {"paymentMode", "Cash"}});
  Json refunded = PostOk(
      "/api/folio-refund",
      {{"bookingId", stay}, {"amountKES", 2000}, {"paymentMode", "Cash"}, {"reason", "Overpaid"}});
  EXPECT_EQ(Keys(refunded), with({"ok", "bookingId", "folioNo", "status", "receiptNo"}));
  // The refund is a payment line with its own receipt number, the third on this folio's sequence.
  EXPECT_EQ(refunded["receiptNo"], "RCP-2025-0003");
  EXPECT_EQ(refunded["balanceDueKES"], 0.0);

  const Json detail = Stay(stay);
  EXPECT_EQ(Keys(detail), (Names{"ok", "booking", "creditKES", "changes"}));
  const Json& lines = detail["booking"]["charges"];
  // Voiding keeps the original line, marked voided, and adds a reversal line that points at it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["voided"], true);
  EXPECT_EQ(lines[1]["reversalOf"], lines[0]["id"]);
  EXPECT_EQ(lines[1]["amountKES"], -1500.0);
  EXPECT_EQ(detail["booking"]["payments"].back()["paymentKind"], "REFUND");
  Names kinds;
  for (const Json& change : detail["changes"]) kinds.push_back(change["kind"]);
  // The change log keeps the order in which the changes were made. The charge itself is not
  // logged, only its void.
  EXPECT_EQ(kinds, (Names{"MOVED", "DATES_CHANGED", "CHARGE_VOIDED", "REFUND"}));
  EXPECT_EQ(detail["changes"][0]["doneBy"], "Wanjiku");

  // A reservation cancelled with its deposit refunded, another closed as a no-show.
  const int later = Reserve(r103, "Hans Muller", "P9", "2025-03-20", 2, 5000).at("bookingId");
  // The deposit is refunded as part of the cancellation, so paid falls to zero and the reply
  // carries the refund's receipt.
  Json cancelled = PostOk("/api/booking-cancel", {{"bookingId", later},
                                                  {"reason", "Flight cancelled"},
                                                  {"deposit", "REFUND"},
                                                  {"refundMode", "M-Pesa"}});
  EXPECT_EQ(Keys(cancelled), with({"ok", "bookingId", "folioNo", "status", "receiptNo"}));
  EXPECT_EQ(cancelled["status"], "CANCELLED");
  EXPECT_EQ(cancelled["paidTotalKES"], 0.0);
  // This reservation's arrival date is the desk's current day, so it can be closed as a no-show.
  const int today = Reserve(r103, "Ali Hassan", "K7", "2025-03-14", 1).at("bookingId");
  Json no_show =
      PostOk("/api/booking-no-show", {{"bookingId", today}, {"fee", "AMOUNT"}, {"feeKES", 2500}});
  // A no-show with a fee is closed as checked out, leaving the fee as the balance owed.
  EXPECT_EQ(no_show["status"], "CHECKED_OUT");
  EXPECT_EQ(no_show["balanceDueKES"], 2500.0);

  // The snapshot still shows every stay, the cancelled one with its status.
  const Json state = State();
  bool seen = false;
  // If the booking appears more than once, the last match decides `seen`.
  for (const Json& b : state["recentBookings"])
    if (b["id"] == later) seen = b["status"] == "CANCELLED";
  EXPECT_TRUE(seen);
  // Both reservations are closed, so none count as reserved.
  EXPECT_EQ(state["kpis"]["reservedCount"], 0);

  // The export's line file shows the void and the refund with their reasons.
  PostOk("/api/export-reports", Json::object());
  // The void line has qty -1 at the original unit price, giving -1500.
  const std::string csv = testing::ReadFile(dir_ / "exports" / "zanovi_stay_folio_lines.csv");
  EXPECT_TRUE(csv.starts_with(
      "\xEF\xBB\xBF"
      "FolioNo,GuestName,RoomNo,Line,PostedAt,Category,Description,Qty,UnitPriceKES,AmountKES,"
      "PaymentMode,ReceiptNo,Reference,PostedBy\r\n"));
  EXPECT_NE(csv.find("\"VOID Restaurant Room Charge \u2014 Wrong\",-1.00,1500.00,-1500.00,"),
            std::string::npos)
      << csv;
  // The refund is written as a PAYMENT line with negative unit price and amount, under its receipt
  // number and reason.
  EXPECT_NE(csv.find("\"PAYMENT\",\"2025-03-14 09:05\",\"REFUND\",\"Refund: Overpaid\",1.00,"
                     "-2000.00,-2000.00,\"Cash\",\"RCP-2025-0003\""),
            std::string::npos)
      << csv;
}

TEST_F(StayRoutesTest, RefusalsAndBadRequests) {
  const int room = AddRoom("101", 8000);
  const int stay = WalkIn(room, "Amina Otieno", "A1", 1).at("bookingId");
  struct Case {
    const char* path;
    Json body;
    const char* error;
  };
  // The walk-in is already checked in, so cancel and no-show are refused. Room id 0 is not a room.
  // A date change needs a departure date. Charge id 5 is not on this folio. A folio with nothing
  // overpaid has no credit to refund.
  const Case kCases[] = {
      {"/api/booking-cancel",
       {{"bookingId", stay}, {"reason", "x"}},
       "Folio FL-2025-0001 is CHECKED_IN: only a reservation can be cancelled."},
      {"/api/booking-no-show",
       {{"bookingId", stay}},
       "Folio FL-2025-0001 is CHECKED_IN: only a reservation can be closed as a no-show."},
      {"/api/booking-move",
       {{"bookingId", stay}, {"roomId", 0}},
       "Please select a valid room, suite, or cottage."},
      {"/api/booking-dates", {{"bookingId", stay}}, "Give the departure date as yyyy-mm-dd."},
      {"/api/folio-void",
       {{"bookingId", stay}, {"chargeId", 5}, {"reason", "x"}},
       "Charge line not found on folio FL-2025-0001."},
      {"/api/folio-refund",
       {{"bookingId", stay}, {"amountKES", 10}, {"reason", "x"}},
       "Folio FL-2025-0001 holds no credit to refund."},
  };
  for (const Case& c : kCases) EXPECT_EQ(Refusal(c.path, c.body), c.error) << c.path;

  for (const char* path : {"/api/booking-cancel", "/api/folio-refund"}) {
    // A JSON array where an object is expected is refused with an error starting "Invalid".
    const ApiReply reply = Post(path, std::string("[]"));
    EXPECT_EQ(reply.status, 400) << path;
    EXPECT_TRUE(Json::parse(reply.body).at("error").get<std::string>().starts_with("Invalid"));
  }
  const ApiReply missing = Get("/api/stay", {{"id", "99"}});
  EXPECT_EQ(missing.status, 404);
  // An unknown stay gets 404 with this exact compact body.
  EXPECT_EQ(missing.body, R"({"ok":false,"error":"Guest folio not found."})");
  // The folio number is given in lower case and still finds the stay.
  EXPECT_EQ(Json::parse(Get("/api/stay", {{"folioNo", "fl-2025-0001"}}).body)["booking"]["id"],
            stay);
}

}  // namespace
}  // namespace zanovi
