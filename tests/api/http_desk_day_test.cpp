// A whole day at the front desk over real HTTP, from setting up the property
// to the export of the night's reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace zanovi::testing {
namespace {

// The fake clock fixes the times the server records. Each clock.Set before a step decides the year
// in the folio and receipt numbers and the payment dates checked at the end.
TEST(HttpDeskDayTest, AWholeDayAtTheDesk) {
  FakeClock clock({2025, 3, 14, 7, 30, 0});
  TestServer server(&clock);
  httplib::Client client = server.Client();

  // Morning: the manager names the lodge and picks the safari preset.
  PostJsonOk(client, "/api/settings",
             {{"propertyName", "Mara Ridge Safari Lodge"},
              {"addressLine", "Talek Gate, Maasai Mara"},
              {"paybillTill", "M-Pesa Paybill: 522522 | Account: Room No"}});
  // The reply is compared byte for byte, so any extra key would fail.
  EXPECT_EQ(PostBody(client, "/api/preset", R"({"presetType":"safari_lodge"})").body,
            R"({"ok":true})");
  Json state = GetJsonOk(client, "/api/state");
  EXPECT_EQ(state["settings"]["propertyName"], "Mara Ridge Safari Lodge");
  EXPECT_EQ(state["settings"]["presetType"], "safari_lodge");
  // The check-in time is expected from the preset alone, and the progress label still asks for
  // rooms because none exist yet.
  EXPECT_EQ(state["settings"]["checkinTime"], "12:00");
  EXPECT_EQ(state["progress"]["statusLabel"], "Add Your Rooms");

  // The tents and the cottage.
  EXPECT_EQ(PostBody(client, "/api/room",
                     Json{{"roomNo", "T1"},
                          {"category", "Luxury Tent"},
                          {"floorWing", "Riverside"},
                          {"nightlyRateKES", 15000}}
                         .dump())
                .body,
            R"({"ok":true,"roomId":1,"id":1})");
  // The first tent took id 1, so these rooms get ids 2 and 3. The bookings below refer to rooms by
  // these ids.
  PostJsonOk(client, "/api/room",
             {{"roomNo", "T2"},
              {"category", "Luxury Tent"},
              {"floorWing", "Riverside"},
              {"nightlyRateKES", 15000}});
  PostJsonOk(client, "/api/room",
             {{"roomNo", "C3"},
              {"category", "Family Cottage"},
              {"floorWing", "Hillside"},
              {"nightlyRateKES", 22000}});

  // A walk-in with an M-Pesa deposit.
  clock.Set({2025, 3, 14, 9, 15, 0});
  // Two nights at 15000 is 30000; less the 10000 deposit, that leaves the 20000 balance checked
  // below. The folio number joins the clock's year to a four-digit counter.
  const Json walk_in = PostJsonOk(client, "/api/booking",
                                  {{"roomId", 1},
                                   {"guestName", "Sarah Wambui"},
                                   {"idPassportNo", "29384756"},
                                   {"phone", "0712 345 678"},
                                   {"nights", 2},
                                   {"depositPaidKES", 10000},
                                   {"referenceCode", "SGH1234ABC"}});
  EXPECT_EQ(walk_in["folioNo"], "FL-2025-0001");
  EXPECT_DOUBLE_EQ(walk_in["balanceDueKES"].get<double>(), 20000);

  // A reservation that arrives at noon.
  const Json reservation = PostJsonOk(client, "/api/booking",
                                      {{"status", "RESERVED"},
                                       {"roomId", 2},
                                       {"guestName", "Johan Lindqvist"},
                                       {"idPassportNo", "SE8812345"},
                                       {"nationality", "Swedish"},
                                       {"checkInDate", "2025-03-14"},
                                       {"nights", 3},
                                       {"adults", 2}});
  // Created as a reservation, not checked in. Check-in follows once the clock reaches noon.
  EXPECT_EQ(reservation["booking"]["status"], "RESERVED");
  clock.Set({2025, 3, 14, 12, 5, 0});
  // The check-in reply carries the second folio number in sequence and a registration card built
  // from the guest's details.
  const Json arrived = PostJsonOk(client, "/api/booking-checkin", {{"bookingId", 2}});
  EXPECT_EQ(arrived["folioNo"], "FL-2025-0002");
  EXPECT_NE(arrived["regCardHTML"].get<std::string>().find("Johan Lindqvist"), std::string::npos);

  // Lunch, the bar and laundry go on the folios.
  PostJsonOk(client, "/api/folio-charge",
             {{"bookingId", 1}, {"category", "Restaurant"}, {"qty", 2}, {"unitPriceKES", 1250}});
  // Folio 1 now holds 30000 for the room, 2 × 1250 = 2500 for the restaurant and 800 for the bar.
  PostJsonOk(client, "/api/folio-charge",
             {{"bookingId", 1}, {"category", "Bar"}, {"amountKES", 800}});
  const Json laundry = PostJsonOk(client, "/api/folio-charge",
                                  {{"bookingId", 2}, {"category", "Laundry"}, {"amountKES", 600}});
  // Booking 2: three nights at 15000 is 45000, plus 600 for laundry, with nothing paid yet, gives
  // 45600.
  EXPECT_DOUBLE_EQ(laundry["balanceDueKES"].get<double>(), 45600);

  // An interim card payment on the tent.
  const Json paid = PostJsonOk(client, "/api/folio-pay",
                               {{"bookingId", 2}, {"amountKES", 20000}, {"paymentMode", "card"}});
  // The walk-in's deposit took receipt 0001 and the reservation paid no deposit, so this payment
  // is 0002.
  EXPECT_EQ(paid["receiptNo"], "RCP-2025-0002");
  // 45600 − 20000 = 25600.
  EXPECT_DOUBLE_EQ(paid["balanceDueKES"].get<double>(), 25600);

  // Sarah leaves early and settles in cash; housekeeping turns the tent round.
  clock.Set({2025, 3, 14, 16, 40, 0});
  // 23300 is 30000 + 2500 + 800 − 10000, so this final payment brings the balance to exactly 0 on
  // a gross of 33300.
  const Json checked_out = PostJsonOk(client, "/api/checkout",
                                      {{"bookingId", 1},
                                       {"finalPaymentKES", 23300},
                                       {"paymentMode", "Cash"},
                                       {"notes", "Early departure"}});
  EXPECT_EQ(checked_out["status"], "CHECKED_OUT");
  EXPECT_DOUBLE_EQ(checked_out["grossTotalKES"].get<double>(), 33300);
  EXPECT_DOUBLE_EQ(checked_out["balanceDueKES"].get<double>(), 0);
  // Index 1 is tent T1 because of the wing ordering given in the message. A checked-out room stays
  // DIRTY until its status is changed.
  EXPECT_EQ(GetJsonOk(client, "/api/state")["rooms"][1]["status"], "DIRTY")
      << "rooms list by wing: Hillside C3, then Riverside T1, T2";
  // A lower-case status is accepted, and a clean room is reported back as AVAILABLE.
  EXPECT_EQ(PostBody(client, "/api/room-status", R"({"roomId":1,"status":"clean"})").body,
            R"({"ok":true,"status":"AVAILABLE"})");

  // She asks for her folio again by number.
  const Json reprint = GetJsonOk(client, "/api/folio-view?folioNo=fl-2025-0001");
  // The lower-case folio number still finds booking 1, so the lookup ignores case.
  EXPECT_EQ(reprint["bookingId"], 1);
  // The 10000 deposit plus the 23300 settlement.
  EXPECT_DOUBLE_EQ(reprint["paidTotalKES"].get<double>(), 33300);
  EXPECT_NE(reprint["folioHTML"].get<std::string>().find("FL-2025-0001"), std::string::npos);

  // Evening: each report on screen, then the export.
  struct Report {
    const char* kind;
    const char* title_part;
  };
  // Each report kind paired with a phrase that its HTML must contain.
  const Report kReports[] = {{"occupancy", "NIGHT AUDIT SUMMARY"},
                             {"revenue", "TOURISM LEVY"},
                             {"guest_register", "PASSPORT REGISTER"},
                             {"housekeeping", "ROOM READINESS"}};
  for (const Report& report : kReports) {
    SCOPED_TRACE(report.kind);
    const Json preview = GetJsonOk(client, std::string("/api/report-preview?type=") + report.kind);
    EXPECT_EQ(preview["type"], report.kind);
    EXPECT_NE(preview["html"].get<std::string>().find(report.title_part), std::string::npos);
  }

  const Json exported = PostJsonOk(client, "/api/export-reports", Json::object());
  const std::filesystem::path exports = server.folder() / "exports";
  // The export folder is reported as a string with a trailing slash.
  EXPECT_EQ(exported["exportDir"], exports.string() + "/");
  for (const char* file :
       {"1_occupancy_adr_audit.html", "2_revenue_vat_levy_statement.html",
        "3_official_guest_id_register.html", "4_housekeeping_room_status.html"}) {
    SCOPED_TRACE(file);
    const std::string page = ReadFile(exports / file);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("Mara Ridge Safari Lodge"), std::string::npos);
  }
  const std::string csv = ReadFile(exports / "zanovi_stay_folios.csv");
  EXPECT_EQ(csv.rfind("FolioNo,Status,RoomNo,", 0), 0u);
  // The CSV quotes every field. The stay still in house and the stay that checked out both appear
  // with their status.
  EXPECT_NE(csv.find("\"FL-2025-0002\",\"CHECKED_IN\""), std::string::npos);
  EXPECT_NE(csv.find("\"FL-2025-0001\",\"CHECKED_OUT\""), std::string::npos);

  // The day's figures add up.
  state = GetJsonOk(client, "/api/state");
  const Json& kpis = state["kpis"];
  // Worked: room revenue 30000 + 45000 = 75000; extras 2500 + 800 + 600 = 3900; paid 10000 + 20000
  // + 23300 = 53300. The open balance is booking 2's 25600 alone. dirtyRooms is 0 because T1 was
  // cleaned.
  EXPECT_EQ(kpis["totalRooms"], 3);
  EXPECT_EQ(kpis["occupiedRooms"], 1);
  EXPECT_EQ(kpis["dirtyRooms"], 0);
  EXPECT_EQ(kpis["activeStaysCount"], 1);
  EXPECT_EQ(kpis["checkedOutCount"], 1);
  EXPECT_EQ(kpis["guestCount"], 2);
  EXPECT_DOUBLE_EQ(kpis["roomRevenueKES"].get<double>(), 75000);
  EXPECT_DOUBLE_EQ(kpis["extrasRevenueKES"].get<double>(), 3900);
  EXPECT_DOUBLE_EQ(kpis["totalPaidKES"].get<double>(), 53300);
  EXPECT_DOUBLE_EQ(kpis["openFoliosBalanceKES"].get<double>(), 25600);
  // The deposit was posted with no paymentMode and is expected under mpesaCollectedKES. The cash
  // settlement and the card payment fall under their own modes.
  EXPECT_DOUBLE_EQ(kpis["mpesaCollectedKES"].get<double>(), 10000);
  EXPECT_DOUBLE_EQ(kpis["cashCollectedKES"].get<double>(), 23300);
  EXPECT_DOUBLE_EQ(kpis["cardBankCollectedKES"].get<double>(), 20000);
  EXPECT_EQ(state["progress"]["healthPct"], 100);
  EXPECT_EQ(state["progress"]["statusLabel"], "Property Active");
  ASSERT_EQ(state["recentPayments"].size(), 3u);
  // Newest first: the 16:40 settlement heads the list as receipt 0003.
  EXPECT_EQ(state["recentPayments"][0]["receiptNo"], "RCP-2025-0003");
  EXPECT_EQ(state["recentPayments"][0]["paymentKind"], "SETTLEMENT");
  EXPECT_EQ(state["recentPayments"][0]["paymentDate"], "2025-03-14 16:40");
}

// Each route is checked for its status, for its exact body where one is given, and for the three
// headers that every reply must carry, error replies included.
TEST(HttpDeskDayTest, RepliesCarryTheJsonHeadersAndErrorsKeepTheirStatus) {
  TestServer server;
  httplib::Client client = server.Client();
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* reply;  // nullptr: only the status and headers are checked
  };
  // A query string still matches /api/state, while a trailing slash gives a 404. A JSON array is
  // refused as invalid room data, while an object missing its rate gets the store's own message
  // about the rate.
  const Case kCases[] = {
      {"state", "GET", "/api/state?x=1", "", 200, nullptr},
      {"fixed invalid data", "POST", "/api/room", "[]", 400,
       R"({"ok":false,"error":"Invalid room data."})"},
      {"store refusal", "POST", "/api/room", R"({"roomNo":"101"})", 400,
       R"({"ok":false,"error":"Nightly rate must be greater than KES 0.00."})"},
      {"malformed JSON", "POST", "/api/guest", "{", 500, nullptr},
      {"folio not found", "GET", "/api/folio-view?id=7", "", 404,
       R"({"ok":false,"error":"Guest folio not found."})"},
      {"trailing slash", "GET", "/api/state/", "", 404,
       R"({"ok":false,"error":"Requested route not found."})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer =
        std::string(c.method) == "GET" ? HttpGet(client, c.path) : PostBody(client, c.path, c.body);
    EXPECT_EQ(answer.status, c.status);
    if (c.reply != nullptr) {
      EXPECT_EQ(answer.body, c.reply);
    }
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(answer.connection, "close");
    EXPECT_EQ(answer.cache_control, "no-cache");
    // The wording of a 500 is not fixed, so only its shape is checked: ok false and a non-empty
    // error.
    if (c.status == 500) {
      const Json json = answer.json();
      EXPECT_EQ(json["ok"], false);
      EXPECT_FALSE(json["error"].get<std::string>().empty());
    }
  }
}

}  // namespace
}  // namespace zanovi::testing
