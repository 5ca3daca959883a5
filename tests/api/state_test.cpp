// The state snapshot: shape and key orders, health score, status label,
// milestones, list orders and caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_desk_fixture.h"

namespace zanovi::testing {
namespace {

using StateTest = FrontDeskFixture;
using Names = std::vector<std::string>;

// Collects each milestone's unlocked flag in list order.
std::vector<bool> Unlocked(const Json& state) {
  std::vector<bool> unlocked;
  for (const Json& milestone : state["progress"]["milestones"])
    unlocked.push_back(milestone["unlocked"].get<bool>());
  return unlocked;
}

// With no rows at all, the snapshot still carries every member in a fixed key order and every
// figure at zero. One milestone is already unlocked.
TEST_F(StateTest, EmptyDatabaseShapeAndOrders) {
  const Json state = State();
  EXPECT_EQ(Keys(state), (Names{"settings", "kpis", "progress", "rooms", "guests", "activeBookings",
                                "recentBookings", "recentCharges", "recentPayments"}));
  EXPECT_EQ(Keys(state["settings"]),
            (Names{"propertyName", "presetType", "tagline", "addressLine", "phoneEmail", "kraPin",
                   "paybillTill", "vatRate", "cateringLevyRate", "checkinTime", "checkoutTime",
                   "folioFooter", "logoDataURI", "brandColor", "sign1Title", "sign2Title",
                   "sign3Title"}));
  EXPECT_EQ(state["settings"]["presetType"], "boutique_hotel");
  EXPECT_EQ(Keys(state["kpis"]),
            (Names{"totalRooms",           "availableRooms",   "occupiedRooms",
                   "dirtyRooms",           "maintenanceRooms", "occupancyPct",
                   "activeStaysCount",     "reservedCount",    "checkoutsDueTodayCount",
                   "checkedOutCount",      "guestCount",       "roomRevenueKES",
                   "extrasRevenueKES",     "grossRevenueKES",  "totalPaidKES",
                   "openFoliosBalanceKES", "totalVatKES",      "totalLevyKES",
                   "mpesaCollectedKES",    "cashCollectedKES", "cardBankCollectedKES",
                   "totalRoomNightsSold",  "adrKES",           "revParKES"}));
  // Reads each figure as a double, so integer and fractional zeros both pass.
  for (const auto& item : state["kpis"].items()) {
    SCOPED_TRACE(item.key());
    EXPECT_EQ(item.value().get<double>(), 0);
  }
  // totalRooms must be an integer, while occupancyPct only needs to be a number.
  EXPECT_TRUE(state["kpis"]["totalRooms"].is_number_integer());
  EXPECT_TRUE(state["kpis"]["occupancyPct"].is_number());

  const Json& progress = state["progress"];
  EXPECT_EQ(Keys(progress), (Names{"healthPct", "statusLabel", "milestones"}));
  EXPECT_EQ(progress["healthPct"], 0);
  EXPECT_EQ(progress["statusLabel"], "Add Your Rooms");
  ASSERT_EQ(progress["milestones"].size(), 4u);
  // The milestone texts are checked word for word. Only the first one starts unlocked.
  const Json expected_milestones = Json::parse(R"([
    {"code":"double_book_shield","title":"Double-Booking Guard","desc":"Blocks overlapping stays and protects currently occupied rooms automatically","icon":"fa-shield-halved","unlocked":true},
    {"code":"housekeeping_ready","title":"Housekeeping Turnover","desc":"Automatically flags rooms for cleaning on checkout and tracks room readiness","icon":"fa-circle-check","unlocked":false},
    {"code":"live_folio","title":"Live Guest Folios","desc":"Tracks nights, rates, restaurant & minibar charges, VAT, levy and payments accurately","icon":"fa-file-invoice-dollar","unlocked":false},
    {"code":"guest_register","title":"Official ID Register","desc":"Maintains National ID and Passport guest directory with repeat stay history","icon":"fa-id-card","unlocked":false}])");
  EXPECT_EQ(progress["milestones"], expected_milestones);
  for (const Json& milestone : progress["milestones"])
    EXPECT_EQ(Keys(milestone), (Names{"code", "title", "desc", "icon", "unlocked"}));

  // Lists on an empty database are empty arrays, not null and not missing.
  for (const char* list :
       {"rooms", "guests", "activeBookings", "recentBookings", "recentCharges", "recentPayments"}) {
    SCOPED_TRACE(list);
    EXPECT_TRUE(state[list].is_array());
    EXPECT_TRUE(state[list].empty());
  }
}

// Follows the health score as data is added. Rooms that are all clean give 50. A booking adds 30,
// to 80. Paid money adds 20, to 100. One dirty room then takes away 20, down to 80.
TEST_F(StateTest, HealthScoreStatusLabelAndMilestones) {
  AddRoom("101", 5000);
  AddRoom("102", 5000);
  Json state = State();
  EXPECT_EQ(state["progress"]["healthPct"], 50) << "rooms, all clean";
  EXPECT_EQ(state["progress"]["statusLabel"], "Front Desk Ready");
  // Clean rooms unlock the second milestone on top of the first.
  EXPECT_EQ(Unlocked(state), (std::vector<bool>{true, true, false, false}));

  // Only a reservation, paid exactly one cent: activity counts, payment does not.
  Reserve(1, "Lena Berg", "SE100", "2025-04-01", 2, 0.01);
  state = State();
  EXPECT_EQ(state["progress"]["healthPct"], 80);
  EXPECT_EQ(state["progress"]["statusLabel"], "Property Active");
  EXPECT_EQ(Unlocked(state), (std::vector<bool>{true, true, false, true}));

  // A second cent brings the paid total to two cents, which earns the payment points: 80 becomes
  // 100.
  PostOk("/api/folio-pay", {{"bookingId", 1}, {"amountKES", 0.01}});
  state = State();
  EXPECT_EQ(state["progress"]["healthPct"], 100) << "0.02 paid";

  // A checked-out stay leaves its room dirty: the clean-rooms points go.
  WalkIn(2, "Musa Hassan", "M200", 1);
  PostOk("/api/checkout", {{"bookingId", 2}, {"finalPaymentKES", 5000}});
  PostOk("/api/checkout", {{"bookingId", 1}});
  state = State();
  EXPECT_EQ(state["kpis"]["dirtyRooms"], 1);
  EXPECT_EQ(state["progress"]["healthPct"], 80);
  // The label goes back to "Front Desk Ready" while a room is dirty, though the score is still 80.
  // The third milestone, live folios, unlocks after the check-outs.
  EXPECT_EQ(state["progress"]["statusLabel"], "Front Desk Ready");
  EXPECT_EQ(Unlocked(state), (std::vector<bool>{true, true, true, true}));

  // Cleaning the dirty room restores the 20 points.
  PostOk("/api/room-status", {{"roomId", 2}, {"status", "AVAILABLE"}});
  EXPECT_EQ(State()["progress"]["healthPct"], 100);
}

// Builds one row of each kind, then checks each row's key order and the values drawn from other
// tables.
TEST_F(StateTest, RowShapesAndValues) {
  AddRoom("101", 8000, "1st Floor");
  AddRoom("102", 6000, "1st Floor");
  WalkIn(1, "Achieng Odhiambo", "A101", 3, 2000, "DEP1");
  PostOk("/api/folio-charge", {{"bookingId", 1}, {"category", "Bar"}, {"amountKES", 700}});
  Reserve(2, "Tom Baker", "UK55", "2025-03-20", 2);

  const Json state = State();
  ASSERT_EQ(state["rooms"].size(), 2u);
  // Both rooms share a wing, so room 101 comes first. It holds the checked-in stay.
  const Json& occupied = state["rooms"][0];
  EXPECT_EQ(Keys(occupied),
            (Names{"id", "roomNo", "category", "floorWing", "nightlyRateKES", "status", "notes",
                   "activeGuest", "activeFolio", "activeCheckOut"}));
  EXPECT_EQ(occupied["status"], "OCCUPIED");
  EXPECT_EQ(occupied["activeGuest"], "Achieng Odhiambo");
  EXPECT_EQ(occupied["activeFolio"], "FL-2025-0001");
  EXPECT_EQ(occupied["activeCheckOut"], "2025-03-17");
  // The reserved room keeps empty active fields.
  EXPECT_EQ(state["rooms"][1]["activeGuest"], "") << "a reservation does not occupy the room";

  ASSERT_EQ(state["guests"].size(), 2u);
  EXPECT_EQ(Keys(state["guests"][0]), (Names{"id", "fullName", "idPassportNo", "phone", "email",
                                             "nationality", "stayCount", "notes", "createdAt"}));

  ASSERT_EQ(state["activeBookings"].size(), 2u);
  EXPECT_EQ(Keys(state["activeBookings"][0]),
            (Names{"id",           "folioNo",          "status",
                   "roomId",       "roomNo",           "roomCategory",
                   "guestId",      "guestName",        "guestIdNo",
                   "guestPhone",   "guestNationality", "checkInDate",
                   "checkOutDate", "nights",           "nightlyRateKES",
                   "roomTotalKES", "extrasTotalKES",   "grossTotalKES",
                   "paidTotalKES", "balanceDueKES",    "adults",
                   "children",     "createdAt"}));
  // Three nights at 8000 is 24000, plus the 700 bar charge, less the 2000 deposit, gives 22700.
  EXPECT_DOUBLE_EQ(state["activeBookings"][0]["balanceDueKES"].get<double>(), 24000 + 700 - 2000);

  ASSERT_EQ(state["recentBookings"].size(), 2u);
  EXPECT_EQ(Keys(state["recentBookings"][0]),
            (Names{"id", "folioNo", "status", "roomNo", "roomCategory", "guestName", "guestIdNo",
                   "checkInDate", "checkOutDate", "nights", "roomTotalKES", "extrasTotalKES",
                   "grossTotalKES", "paidTotalKES", "balanceDueKES", "createdAt"}));
  // Booking 2, the reservation, is the newest and comes first.
  EXPECT_EQ(state["recentBookings"][0]["folioNo"], "FL-2025-0002") << "newest first";

  ASSERT_EQ(state["recentCharges"].size(), 1u);
  const Json& charge = state["recentCharges"][0];
  EXPECT_EQ(Keys(charge),
            (Names{"id", "bookingId", "folioNo", "roomNo", "guestName", "chargeDate", "category",
                   "description", "qty", "unitPriceKES", "amountKES", "postedBy"}));
  // No description was sent, so it is built from the category. The charge date is kept to the
  // minute, with no seconds.
  EXPECT_EQ(charge["description"], "Bar Room Charge");
  EXPECT_EQ(charge["chargeDate"], "2025-03-14 09:05");
  EXPECT_EQ(charge["guestName"], "Achieng Odhiambo");

  ASSERT_EQ(state["recentPayments"].size(), 1u);
  const Json& payment = state["recentPayments"][0];
  EXPECT_EQ(Keys(payment),
            (Names{"id", "bookingId", "folioNo", "roomNo", "guestName", "receiptNo", "paymentDate",
                   "paymentMode", "referenceCode", "amountKES", "paymentKind", "notes"}));
  // The deposit taken at walk-in is listed as a DEPOSIT payment, carrying the walk-in's reference
  // code.
  EXPECT_EQ(payment["paymentKind"], "DEPOSIT");
  EXPECT_EQ(payment["referenceCode"], "DEP1");
  EXPECT_EQ(payment["roomNo"], "101");
}

// Rooms sort by wing text, then by room number as text. "1st Floor" comes before "2nd Floor",
// which comes before "Annex". Within the first wing, "10" comes before "9".
TEST_F(StateTest, RoomsOrderByWingThenNumberAsText) {
  AddRoom("B-2", 5000, "2nd Floor");
  AddRoom("9", 5000, "1st Floor");
  AddRoom("10", 5000, "1st Floor");
  AddRoom("C1", 5000, "Annex");
  const Json state = State();
  Names order;
  for (const Json& room : state["rooms"]) order.push_back(room["roomNo"]);
  EXPECT_EQ(order, (Names{"10", "9", "B-2", "C1"}));
}

// Stay 4 is checked in and comes first. Reservations follow by arrival day. Stays 2 and 3 arrive
// on the same day and are listed 3 before 2, the higher id first. Stay 5 is checked out and is not
// listed at all.
TEST_F(StateTest, OpenStaysListInHouseFirstThenReservationsByArrival) {
  for (const char* room : {"1", "2", "3", "4", "5"}) AddRoom(room, 4000);
  Reserve(1, "Late Arrival", "R1", "2025-03-20", 1);  // id 1
  Reserve(2, "Early One", "R2", "2025-03-16", 1);     // id 2
  Reserve(3, "Early Two", "R3", "2025-03-16", 1);     // id 3
  WalkIn(4, "In House", "W4", 2);                     // id 4
  WalkIn(5, "Gone Home", "W5", 1);                    // id 5
  PostOk("/api/checkout", {{"bookingId", 5}});

  const Json state = State();
  std::vector<int> ids;
  for (const Json& stay : state["activeBookings"]) ids.push_back(stay["id"]);
  EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));
}

// The row inserted here is newer than the walk-in by both id and check-in day. The room row must
// name it.
TEST_F(StateTest, RoomRowNamesTheNewestCheckedInStay) {
  AddRoom("301", 5000);
  WalkIn(1, "Older Stay", "O1", 2);
  // Two stays checked in at once cannot come from the store's own rules.
  ExecOnOtherConnection(
      "INSERT INTO bookings (folio_no, status, room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
      "nights, nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) "
      "VALUES ('FL-2025-0900', 'CHECKED_IN', 1, '301', 'Standard Room', 1, 'Newer Stay', 'O1', "
      "'', 'Kenyan', '2025-03-15', '2025-03-16', 1, 5000, 5000, 5000, 5000, "
      "'2025-03-14 10:00:00');");
  // The room row's three active fields must all come from that newer stay.
  const Json room = State()["rooms"][0];
  EXPECT_EQ(room["activeGuest"], "Newer Stay");
  EXPECT_EQ(room["activeFolio"], "FL-2025-0900");
  EXPECT_EQ(room["activeCheckOut"], "2025-03-16");
}

// 300 guests with stay counts cycling through 0 to 9. There are 70 checked-out bookings, each with
// one charge and one payment, so every list has more rows than its cap.
TEST_F(StateTest, ListsAreCappedMostFrequentGuestsAndNewestLinesFirst) {
  // 300 guests: stay counts cycle 0..9, names padded so that text order is numeric.
  ExecOnOtherConnection(
      "INSERT INTO rooms (room_no, category, floor_wing, nightly_rate_kes, status, notes, "
      "created_at) VALUES ('1', 'Standard Room', 'Ground Floor', 1000, 'AVAILABLE', '', '');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO guests (full_name, id_passport_no, phone, stay_count, created_at) "
      "SELECT printf('Guest %03d', i), printf('ID%03d', i), '', i % 10, '' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
      "INSERT INTO bookings (folio_no, status, room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
      "nights, nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) "
      "SELECT printf('FL-2024-%04d', i), 'CHECKED_OUT', 1, '1', 'Standard Room', i, 'G', 'ID', '', "
      "'Kenyan', '2024-01-01', '2024-01-02', 1, 1000, 1000, 1000, 1000, '' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
      "INSERT INTO folio_charges (booking_id, charge_date, category, description, qty, "
      "unit_price_kes, amount_kes, posted_by, created_at) "
      "SELECT i, '', 'Bar', 'x', 1, 10, 10, 'Front Desk', '' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70) "
      "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
      "amount_kes, created_at) SELECT i, printf('RCP-2024-%04d', i), '', 'Cash', 10, '' FROM n;");

  const Json state = State();
  const Json& guests = state["guests"];
  // The guest list is capped at 250, sorted by stay count from high to low, then by name. Guest
  // 009 is the first name with count 9.
  ASSERT_EQ(guests.size(), 250u);
  EXPECT_EQ(guests[0]["fullName"], "Guest 009");
  EXPECT_EQ(guests[1]["fullName"], "Guest 019");
  EXPECT_EQ(guests[0]["stayCount"], 9);
  // 30 guests per stay count: the 50 left out are those with count 0 and the
  // last 20 names of count 1.
  EXPECT_EQ(guests[249]["stayCount"], 1);
  // Eight counts (9 down to 2) of 30 guests each make 240. The next 10 come from count 1 by name,
  // Guest 001 through Guest 091.
  EXPECT_EQ(guests[249]["fullName"], "Guest 091");
  // Checks the whole order: each pair must fall in stay count or, on a tie, in name order.
  for (size_t i = 1; i < guests.size(); ++i) {
    const int before = guests[i - 1]["stayCount"];
    const int now = guests[i]["stayCount"];
    ASSERT_TRUE(before > now || (before == now && guests[i - 1]["fullName"].get<std::string>() <
                                                      guests[i]["fullName"].get<std::string>()))
        << "at " << i;
  }

  // Each recent list keeps the 60 newest rows by id, from 70 down to 11.
  for (const char* list : {"recentBookings", "recentCharges", "recentPayments"}) {
    SCOPED_TRACE(list);
    ASSERT_EQ(state[list].size(), 60u);
    EXPECT_EQ(state[list][0]["id"], 70);
    EXPECT_EQ(state[list][59]["id"], 11);
  }
  // The payment row takes its folio number from its booking, matched by booking id 70.
  EXPECT_EQ(state["recentPayments"][0]["folioNo"], "FL-2024-0070");
  // All 70 bookings are checked out, so no stay is open.
  EXPECT_TRUE(state["activeBookings"].empty());
}

}  // namespace
}  // namespace zanovi::testing
