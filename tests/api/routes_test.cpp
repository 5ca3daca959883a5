// The front-desk command routes called directly: fixed replies, key
// fallbacks, lenient types, rounding, out-of-range values and reply shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "front_desk_fixture.h"
#include "support/temp_dir.h"

namespace zanovi::testing {
namespace {

using RoutesTest = FrontDeskFixture;

// Every command route gets bodies that parse but are not JSON objects, plus an empty and a
// whitespace-only body. Each route must answer 400 with its own fixed message and the JSON content
// type. A body that does not parse at all is expected to throw out of the route.
TEST_F(RoutesTest, UnusableBodiesGetTheRoutesFixedInvalidDataReply) {
  struct Case {
    const char* path;
    const char* reply;
  };
  // The messages differ per route, so one shared reply cannot pass this table. A new command route
  // needs its exact message added here.
  const Case kCases[] = {
      {"/api/preset", R"({"ok":false,"error":"Invalid preset request."})"},
      {"/api/settings", R"({"ok":false,"error":"Invalid settings data."})"},
      {"/api/room", R"({"ok":false,"error":"Invalid room data."})"},
      {"/api/room-status", R"({"ok":false,"error":"Invalid room status request."})"},
      {"/api/guest", R"({"ok":false,"error":"Invalid guest data."})"},
      {"/api/booking", R"({"ok":false,"error":"Invalid booking data."})"},
      {"/api/booking-checkin", R"({"ok":false,"error":"Invalid check-in request."})"},
      {"/api/folio-charge", R"({"ok":false,"error":"Invalid room charge data."})"},
      {"/api/folio-pay", R"({"ok":false,"error":"Invalid payment data."})"},
      {"/api/checkout", R"({"ok":false,"error":"Invalid check-out data."})"},
  };
  // Seven bodies: empty, whitespace with CR/LF/tab, an array, a number, a string, null and a
  // boolean. None is an object, so none may reach field parsing.
  const char* kBodies[] = {"", "  \r\n\t", "[1,2]", "42", "\"text\"", "null", "true"};
  for (const Case& c : kCases) {
    for (const char* body : kBodies) {
      // The trace names both route and body, so a failure among the seventy pairs can be traced to
      // one pair.
      SCOPED_TRACE(std::string(c.path) + " with body '" + body + "'");
      const ApiReply reply = Post(c.path, std::string(body));
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.body, c.reply);
      EXPECT_EQ(reply.content_type, "application/json; charset=utf-8");
    }
    // This is declared after the inner loop, so the throw check below is traced with the route
    // alone.
    SCOPED_TRACE(c.path);
    // "{" is cut-off JSON. The route is expected to let the parse error escape rather than turn it
    // into the 400 reply.
    EXPECT_ANY_THROW(Post(c.path, std::string("{"))) << "malformed JSON is left to the guard";
  }
}

// Matching compares method and path exactly as given. Upper-case paths, a trailing slash, a
// lower-case method, the other method or a neighbouring path all fail to match.
TEST_F(RoutesTest, OnlyExactMethodAndPathMatch) {
  struct Case {
    const char* method;
    const char* path;
    bool matched;
  };
  const Case kCases[] = {
      {"GET", "/api/state", true},        {"POST", "/api/state", false},
      {"GET", "/api/state/", false},      {"GET", "/API/STATE", false},
      {"get", "/api/state", false},       {"GET", "/api/room", false},
      {"POST", "/api/folio-view", false}, {"GET", "/api/export-reports", false},
      {"POST", "/api/rooms", false},      {"GET", "/", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // The flag starts at the opposite of the expected value, so the check passes only if Call
    // actually wrote it through the pointer.
    bool matched = !c.matched;
    Call(c.method, c.path, "{}", {}, &matched);
    EXPECT_EQ(matched, c.matched);
  }
}

// The preset route reads presetType first and preset second, normalises the choice, and must leave
// the property identity untouched.
TEST_F(RoutesTest, PresetKeyFallsBackAndLeavesIdentityAlone) {
  // The identity fields are seeded first, so each case below can show the preset write did not
  // change them.
  PostOk("/api/settings", {{"propertyName", "Mara Ridge Camp"}, {"kraPin", "P051234567Z"}});
  struct Case {
    const char* name;
    Json body;
    const char* preset;
  };
  // An empty body gives boutique_hotel. " Safari_Lodge " is trimmed and lower-cased. A numeric
  // presetType is skipped as if absent, so preset is used. An empty presetType string still counts
  // as present, blocks the fallback, and resolves to the default.
  const Case kCases[] = {
      {"empty object", Json::object(), "boutique_hotel"},
      {"presetType", {{"presetType", " Safari_Lodge "}}, "safari_lodge"},
      {"preset when presetType missing", {{"preset", "airbnb_guesthouse"}}, "airbnb_guesthouse"},
      {"presetType wins",
       {{"presetType", "safari_lodge"}, {"preset", "airbnb_guesthouse"}},
       "safari_lodge"},
      {"presetType of the wrong type",
       {{"presetType", 3}, {"preset", "safari_lodge"}},
       "safari_lodge"},
      {"empty presetType is a value",
       {{"presetType", ""}, {"preset", "safari_lodge"}},
       "boutique_hotel"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Post("/api/preset", c.body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
    // Settings are reread from the store after every case, so each expectation checks what was
    // persisted, not just the reply.
    TPropertySettings settings;
    store_.GetSettings(settings);
    EXPECT_EQ(settings.preset_type, c.preset);
    EXPECT_EQ(settings.property_name, "Mara Ridge Camp");
    EXPECT_EQ(settings.kra_pin, "P051234567Z");
  }
}

// Settings updates are partial. Keys that are not sent keep their stored values, wrong-typed
// values are dropped, and the store clamps rates.
TEST_F(RoutesTest, SettingsChangeOnlyTheFieldsSent) {
  TPropertySettings before;
  store_.GetSettings(before);

  EXPECT_EQ(Post("/api/settings", Json{{"vatRate", 14}}).body, R"({"ok":true})");
  TPropertySettings after;
  store_.GetSettings(after);
  EXPECT_DOUBLE_EQ(after.vat_rate, 14);
  // Putting the old VAT rate back and comparing the serialised forms shows that the one-key
  // request changed nothing else.
  after.vat_rate = before.vat_rate;
  EXPECT_EQ(SettingsToJson(after), SettingsToJson(before));

  // businessName stands in for a missing propertyName. vatRate sent as the text "10" is dropped,
  // leaving 14. cateringLevyRate 40 is saved as 20. presetType is ignored here, because only the
  // preset route sets it. An empty tagline clears the field.
  PostOk("/api/settings", {{"businessName", "Diani Reef Cottages"},
                           {"vatRate", "10"},
                           {"cateringLevyRate", 40},
                           {"presetType", "safari_lodge"},
                           {"tagline", ""},
                           {"sign2Title", "Night Auditor"}});
  store_.GetSettings(after);
  EXPECT_EQ(after.property_name, "Diani Reef Cottages");
  EXPECT_DOUBLE_EQ(after.vat_rate, 14) << "a rate sent as text is ignored";
  EXPECT_DOUBLE_EQ(after.catering_levy_rate, 20) << "clamped by the store";
  EXPECT_EQ(after.preset_type, before.preset_type) << "never taken from this request";
  EXPECT_EQ(after.tagline, "");
  EXPECT_EQ(after.sign2_title, "Night Auditor");

  // With both name keys present, propertyName is used and businessName is ignored.
  PostOk("/api/settings", {{"propertyName", "Kilifi House"}, {"businessName", "Ignored"}});
  store_.GetSettings(after);
  EXPECT_EQ(after.property_name, "Kilifi House");

  // A name of only spaces is refused with 400, and the reread below shows the earlier name
  // survived.
  const ApiReply refused = Post("/api/settings", Json{{"propertyName", "   "}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, R"({"ok":false,"error":"Property name cannot be empty."})");
  store_.GetSettings(after);
  EXPECT_EQ(after.property_name, "Kilifi House");
}

// Room edits pick the room by id, then roomId, taking only numeric values that fit an int.
// Anything else makes the request create a new room.
TEST_F(RoutesTest, RoomIdFallsBackFromIdToRoomIdAndIgnoresWhatDoesNotFit) {
  // Rooms 101 to 107 get ids 1 to 7 at 5000 each. This fixes the ids the cases expect, 8 and 9,
  // for newly created rooms.
  for (int i = 1; i <= 7; ++i) AddRoom("10" + std::to_string(i), 5000);

  // rateKES is accepted as a rate key here. The reply repeats the room's id under both roomId and
  // id.
  const ApiReply edited =
      Post("/api/room", Json{{"roomId", 7}, {"roomNo", "107"}, {"rateKES", 9100}});
  EXPECT_EQ(edited.status, 200);
  EXPECT_EQ(edited.body, R"({"ok":true,"roomId":7,"id":7})");
  TRoomRecord room;
  ASSERT_TRUE(store_.GetRoom(7, room));
  EXPECT_DOUBLE_EQ(room.nightly_rate_kes, 9100);

  struct Case {
    const char* name;
    Json body;
    const char* reply;
  };
  // id "7" as text is ignored, so new room 8 is made. id 2 beats roomId 5. 4294967297 is 2^32 + 1,
  // which would be 1 if cut to 32 bits, yet it yields new room 9. 2.5 rounds half to even, to 2,
  // and saves rate 6100. A rate of 0.009 rounds below a cent and is refused, as is a rate sent as
  // text.
  const Case kCases[] = {
      {"id as a string is ignored: a new room",
       {{"id", "7"}, {"roomNo", "201"}, {"nightlyRateKES", 6000}},
       R"({"ok":true,"roomId":8,"id":8})"},
      {"id wins over roomId",
       {{"id", 2}, {"roomId", 5}, {"roomNo", "102"}, {"nightlyRateKES", 6000}},
       R"({"ok":true,"roomId":2,"id":2})"},
      {"id beyond int32 never wraps onto room 1",
       {{"id", 4294967297LL}, {"roomNo", "202"}, {"nightlyRateKES", 6000}},
       R"({"ok":true,"roomId":9,"id":9})"},
      {"fractional id rounds to even",
       {{"id", 2.5}, {"roomNo", "102"}, {"nightlyRateKES", 6100}},
       R"({"ok":true,"roomId":2,"id":2})"},
      {"rate below a cent",
       {{"roomNo", "203"}, {"nightlyRateKES", 0.009}},
       R"({"ok":false,"error":"Nightly rate must be greater than KES 0.00."})"},
      {"rate sent as text counts as missing",
       {{"roomNo", "203"}, {"nightlyRateKES", "6000"}},
       R"({"ok":false,"error":"Nightly rate must be greater than KES 0.00."})"},
      {"blank room number",
       {{"roomNo", " ?? "}, {"nightlyRateKES", 6000}},
       R"({"ok":false,"error":"Room / Suite / Cottage number is required."})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Post("/api/room", c.body).body, c.reply);
  }
  // Room 1 keeping its number and rate shows the oversized id did not overwrite it.
  ASSERT_TRUE(store_.GetRoom(1, room));
  EXPECT_EQ(room.room_no, "101");
  EXPECT_DOUBLE_EQ(room.nightly_rate_kes, 5000);
  // Room 2 ends at 6100 because the fractional-id case ran after the "id wins" case had set 6000.
  ASSERT_TRUE(store_.GetRoom(2, room));
  EXPECT_DOUBLE_EQ(room.nightly_rate_kes, 6100);

  // Defaults for what the request leaves out.
  ASSERT_TRUE(store_.GetRoom(8, room));
  // Room 8 came from the text-id case, which sent only a number and a rate.
  EXPECT_EQ(room.category, "Standard Room");
  EXPECT_EQ(room.floor_wing, "Ground Floor");
  EXPECT_EQ(room.status, "AVAILABLE");
  EXPECT_EQ(room.notes, "");
}

// The status route reads roomId before id, the reverse of the room edit route, and replies with
// the status as stored after mapping.
TEST_F(RoutesTest, RoomStatusPrefersRoomIdAndAnswersTheStoredStatus) {
  for (int i = 1; i <= 5; ++i) AddRoom("R" + std::to_string(i), 4000);
  struct Case {
    const char* name;
    Json body;
    int status;
    const char* reply;
  };
  // "cleaning" is stored as DIRTY and "ooo" as MAINTENANCE. With no status, the room returns to
  // AVAILABLE. A missing, unknown or oversized id all give the same 400 "Room not found". OCCUPIED
  // is refused because check-in sets it.
  const Case kCases[] = {
      {"roomId wins over id",
       {{"id", 3}, {"roomId", 5}, {"status", "cleaning"}},
       200,
       R"({"ok":true,"status":"DIRTY"})"},
      {"id when roomId is missing",
       {{"id", 3}, {"status", "ooo"}},
       200,
       R"({"ok":true,"status":"MAINTENANCE"})"},
      {"status defaults to AVAILABLE", {{"roomId", 3}}, 200, R"({"ok":true,"status":"AVAILABLE"})"},
      {"unknown room",
       {{"roomId", 99}, {"status", "DIRTY"}},
       400,
       R"({"ok":false,"error":"Room not found."})"},
      {"roomId beyond int32 is no room",
       {{"roomId", 4294967297LL}, {"status", "DIRTY"}},
       400,
       R"({"ok":false,"error":"Room not found."})"},
      {"no id at all", {{"status", "DIRTY"}}, 400, R"({"ok":false,"error":"Room not found."})"},
      {"occupied by hand",
       {{"roomId", 1}, {"status", "OCCUPIED"}},
       400,
       R"({"ok":false,"error":"Rooms become Occupied automatically upon Guest Check-In."})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Post("/api/room-status", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
  }
  // Room 5 keeps DIRTY because roomId beat id 3. Room 1 stays AVAILABLE because the manual
  // OCCUPIED was refused.
  TRoomRecord room;
  ASSERT_TRUE(store_.GetRoom(5, room));
  EXPECT_EQ(room.status, "DIRTY");
  ASSERT_TRUE(store_.GetRoom(1, room));
  EXPECT_EQ(room.status, "AVAILABLE");
}

// For guests, fullName beats guestName and idPassportNo beats idNumber. The ID is upper-cased, and
// nationality gets a default.
TEST_F(RoutesTest, GuestPrefersFullNameAndIdPassportNo) {
  // The first guest gets id 1. "a1234567" is stored as "A1234567", and nationality, which is not
  // sent, reads "Kenyan".
  const ApiReply added = Post("/api/guest", Json{{"fullName", "Wanjiru Kamau"},
                                                 {"guestName", "Ignored"},
                                                 {"idNumber", "a1234567"},
                                                 {"phone", "0712345678"}});
  EXPECT_EQ(added.status, 200);
  EXPECT_EQ(added.body, R"({"ok":true,"guestId":1,"id":1})");
  TGuestRecord guest;
  ASSERT_TRUE(store_.GetGuest(1, guest));
  EXPECT_EQ(guest.full_name, "Wanjiru Kamau");
  EXPECT_EQ(guest.id_passport_no, "A1234567");
  EXPECT_EQ(guest.nationality, "Kenyan");

  // guestId 1 makes this an edit. With fullName absent, guestName is used, and idPassportNo is
  // taken over idNumber "B999".
  EXPECT_EQ(Post("/api/guest", Json{{"guestId", 1},
                                    {"guestName", "Wanjiru K. Otieno"},
                                    {"idPassportNo", "A1234567"},
                                    {"idNumber", "B999"},
                                    {"nationality", "Ugandan"}})
                .body,
            R"({"ok":true,"guestId":1,"id":1})");
  ASSERT_TRUE(store_.GetGuest(1, guest));
  EXPECT_EQ(guest.full_name, "Wanjiru K. Otieno");
  EXPECT_EQ(guest.id_passport_no, "A1234567");
  EXPECT_EQ(guest.nationality, "Ugandan");

  // A guest sent with no ID key of any kind is refused.
  const ApiReply refused = Post("/api/guest", Json{{"fullName", "No Document"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"({"ok":false,"error":"Guest National ID or Passport number is required."})");
}

// A booking reply carries the totals, the whole stored booking, and the rendered folio and
// registration card. Both key order and values are checked.
TEST_F(RoutesTest, BookingReplyCarriesTheStoredBookingAndItsDocuments) {
  const int room = AddRoom("101", 8000);
  // Unlike the guest route, guestName is read before fullName here. With no status or bookingType
  // sent, the booking is checked in.
  const Json reply = PostOk("/api/booking", {{"roomId", room},
                                             {"guestName", "Otieno Juma"},
                                             {"fullName", "Ignored Name"},
                                             {"guestIdNo", "27845123"},
                                             {"guestPhone", "0722000111"},
                                             {"nights", 3},
                                             {"depositKES", 5000},
                                             {"mpesaRef", "qk7 abc-123"},
                                             {"adults", 2},
                                             {"children", 1},
                                             {"notes", "Late arrival"}});
  // Keys returns names in reply order, so reordering the reply's fields fails this check.
  EXPECT_EQ(Keys(reply),
            (std::vector<std::string>{"ok", "bookingId", "id", "folioNo", "roomTotalKES",
                                      "extrasTotalKES", "grossTotalKES", "paidTotalKES",
                                      "balanceDueKES", "booking", "folioHTML", "regCardHTML"}));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["bookingId"], 1);
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["folioNo"], "FL-2025-0001");
  // 3 nights at 8000 make 24000. The 5000 deposit is recorded as paid, leaving 19000 due.
  EXPECT_DOUBLE_EQ(reply["roomTotalKES"].get<double>(), 24000);
  EXPECT_DOUBLE_EQ(reply["paidTotalKES"].get<double>(), 5000);
  EXPECT_DOUBLE_EQ(reply["balanceDueKES"].get<double>(), 19000);
  EXPECT_NE(reply["folioHTML"].get<std::string>().find("FL-2025-0001"), std::string::npos);
  EXPECT_NE(reply["regCardHTML"].get<std::string>().find("Otieno Juma"), std::string::npos);

  const Json& booking = reply["booking"];
  // The booking object's field list and its order are part of the reply contract.
  EXPECT_EQ(Keys(booking), (std::vector<std::string>{"id",
                                                     "folioNo",
                                                     "status",
                                                     "roomId",
                                                     "roomNo",
                                                     "roomCategory",
                                                     "guestId",
                                                     "guestName",
                                                     "guestIdNo",
                                                     "guestPhone",
                                                     "guestNationality",
                                                     "checkInDate",
                                                     "checkOutDate",
                                                     "nights",
                                                     "nightlyRateKES",
                                                     "roomTotalKES",
                                                     "extrasTotalKES",
                                                     "grossTotalKES",
                                                     "vatRate",
                                                     "levyRate",
                                                     "vatAmountKES",
                                                     "levyAmountKES",
                                                     "paidTotalKES",
                                                     "balanceDueKES",
                                                     "adults",
                                                     "children",
                                                     "notes",
                                                     "checkedOutAt",
                                                     "createdAt"}));
  EXPECT_EQ(booking["status"], "CHECKED_IN");
  EXPECT_EQ(booking["guestName"], "Otieno Juma");
  EXPECT_EQ(booking["guestIdNo"], "27845123");
  EXPECT_EQ(booking["checkInDate"], "2025-03-14");
  EXPECT_EQ(booking["checkOutDate"], "2025-03-17");
  EXPECT_EQ(booking["adults"], 2);
  EXPECT_EQ(booking["children"], 1);
  EXPECT_EQ(booking["notes"], "Late arrival");
  EXPECT_EQ(booking["createdAt"], "2025-03-14 09:05:07");

  TBookingRecord stored;
  ASSERT_TRUE(store_.GetBooking(1, stored));
  // The deposit was stored as a payment. Its reference had spaces removed and was upper-cased:
  // "qk7 abc-123" became "QK7ABC-123".
  ASSERT_EQ(stored.payments.size(), 1u);
  EXPECT_EQ(stored.payments[0].reference_code, "QK7ABC-123");
  EXPECT_EQ(stored.guest_phone.empty(), false);
}

// Nights are rounded half to even. Text, null and values that do not fit an int are treated as
// missing and give 1. A value that rounds to 0 is refused.
TEST_F(RoutesTest, BookingNightsRoundHalvesToEvenAndAbsurdValuesFallBack) {
  struct Case {
    const char* name;
    Json nights;
    int expected;  // 0: refused
  };
  // 2.5 becomes 2 and 3.5 becomes 4, so ties go to the even neighbour; 2.6 becomes 3 by ordinary
  // rounding. 4294967298 is 2^32 + 2 and 1e300 is far past the int range; both give the default of
  // 1, not a truncated count.
  const Case kCases[] = {
      {"2.5 books 2", 2.5, 2},
      {"3.5 books 4", 3.5, 4},
      {"2.6 books 3", 2.6, 3},
      {"text counts as missing", "3", 1},
      {"null counts as missing", nullptr, 1},
      {"beyond int32 counts as missing", 4294967298LL, 1},
      {"far beyond", 1e300, 1},
      {"0.5 rounds to 0 and is refused", 0.5, 0},
  };
  int room_no = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case books a fresh room, numbered from 101 upward, so no case meets an earlier stay on
    // the same room.
    const int room = AddRoom(std::to_string(++room_no), 3000);
    const ApiReply reply = Post("/api/booking", Json{{"roomId", room},
                                                     {"guestName", "Guest " + std::to_string(room)},
                                                     {"nights", c.nights}});
    if (c.expected == 0) {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.body, R"({"ok":false,"error":"Number of nights must be at least 1."})");
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(Json::parse(reply.body)["booking"]["nights"], c.expected);
  }
}

// bookingType "reserved" is case-folded to RESERVED, fullName stands in for a missing guestName,
// and idNumber fills guestIdNo.
TEST_F(RoutesTest, BookingStatusAndNameFallbacks) {
  const int room = AddRoom("C1", 12000);
  const Json reserved = PostOk("/api/booking", {{"roomId", room},
                                                {"bookingType", "reserved"},
                                                {"fullName", "Hans Meier"},
                                                {"idNumber", "X1234"},
                                                {"checkInDate", "2025-04-01"}});
  EXPECT_EQ(reserved["booking"]["status"], "RESERVED");
  EXPECT_EQ(reserved["booking"]["guestName"], "Hans Meier");
  EXPECT_EQ(reserved["booking"]["guestIdNo"], "X1234");

  // An explicit status beats bookingType, and idPassportNo beats guestIdNo. The same room is
  // booked again after the reservation above.
  const Json walk_in = PostOk("/api/booking", {{"roomId", room},
                                               {"status", "CHECKED_IN"},
                                               {"bookingType", "RESERVED"},
                                               {"guestName", "Ama Mensah"},
                                               {"idPassportNo", "G77"},
                                               {"guestIdNo", "ignored"}});
  EXPECT_EQ(walk_in["booking"]["status"], "CHECKED_IN");
  EXPECT_EQ(walk_in["booking"]["guestIdNo"], "G77");

  struct Case {
    const char* name;
    Json body;
    const char* reply;
  };
  // A missing room id, a text id and an id past the int range all fail with the same "valid room"
  // message.
  const Case kCases[] = {
      {"no room",
       {{"guestName", "Someone"}},
       R"({"ok":false,"error":"Please select a valid room, suite, or cottage."})"},
      {"room id as text",
       {{"roomId", "1"}, {"guestName", "Someone"}},
       R"({"ok":false,"error":"Please select a valid room, suite, or cottage."})"},
      {"room id beyond int32",
       {{"roomId", 4294967297LL}, {"guestName", "Someone"}},
       R"({"ok":false,"error":"Please select a valid room, suite, or cottage."})"},
      {"no name", {{"roomId", room}}, R"({"ok":false,"error":"Guest full name is required."})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Post("/api/booking", c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, c.reply);
  }
}

TEST_F(RoutesTest, ReservationCheckInRepliesAndRefusesTwice) {
  const int room = AddRoom("201", 6000);
  Reserve(room, "Fatuma Ali", "F100", "2025-03-14", 2);

  // The check-in reply is shorter than the booking reply: ids, folio number and the two documents,
  // with no totals.
  const Json reply = PostOk("/api/booking-checkin", {{"id", 1}});
  EXPECT_EQ(Keys(reply),
            (std::vector<std::string>{"ok", "bookingId", "folioNo", "folioHTML", "regCardHTML"}));
  EXPECT_EQ(reply["bookingId"], 1);
  EXPECT_EQ(reply["folioNo"], "FL-2025-0001");

  // bookingId 1 beats id 7, so booking 1 is found and refused as already checked in, with its
  // current status named in the message.
  const ApiReply again = Post("/api/booking-checkin", Json{{"bookingId", 1}, {"id", 7}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, R"({"ok":false,"error":"Folio FL-2025-0001 is already CHECKED_IN."})");
  // An empty object carries no id of either kind, so no reservation can be found.
  EXPECT_EQ(Post("/api/booking-checkin", Json::object()).body,
            R"({"ok":false,"error":"Reservation not found."})");
}

// A charge uses qty × unitPriceKES when the unit price rounds to at least a cent. Otherwise
// amountKES is taken as a single unit. With neither, the charge is refused.
TEST_F(RoutesTest, ChargeTakesALineAmountOnlyWhenNoUnitPriceIsGiven) {
  const int room = AddRoom("301", 5000);
  WalkIn(room, "Kevin Mwangi", "K301", 1);
  struct Case {
    const char* name;
    Json body;
    double amount;  // 0: refused
  };
  // 1500 alone posts 1500 with qty 1. 3 × 200 = 600 beats 1500. 0.009 is under a cent, so 250 is
  // used with qty 1, not 4. qty "5" as text counts as missing, so 1 × 100 = 100.
  const Case kCases[] = {
      {"only a line amount", {{"bookingId", 1}, {"amountKES", 1500}}, 1500},
      {"unit price wins over amount",
       {{"id", 1}, {"qty", 3}, {"unitPriceKES", 200}, {"amountKES", 1500}},
       600},
      {"unit price below a cent takes the amount",
       {{"id", 1}, {"qty", 4}, {"unitPriceKES", 0.009}, {"amountKES", 250}},
       250},
      {"neither", {{"id", 1}, {"qty", 2}}, 0},
      {"quantity as text counts as missing", {{"id", 1}, {"qty", "5"}, {"unitPriceKES", 100}}, 100},
  };
  // This is a running sum of accepted charges: 1500, 2100, 2350, 2450. The one-night stay at 5000
  // has no payment, so the balance due is 5000 plus this sum.
  double extras = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Post("/api/folio-charge", c.body);
    if (c.amount == 0) {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.body,
                R"({"ok":false,"error":"Charge unit price must be greater than KES 0.00."})");
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    extras += c.amount;
    const Json json = Json::parse(reply.body);
    EXPECT_EQ(Keys(json), (std::vector<std::string>{
                              "ok", "chargeId", "bookingId", "folioNo", "roomTotalKES",
                              "extrasTotalKES", "grossTotalKES", "paidTotalKES", "balanceDueKES"}));
    EXPECT_DOUBLE_EQ(json["extrasTotalKES"].get<double>(), extras);
    EXPECT_DOUBLE_EQ(json["balanceDueKES"].get<double>(), 5000 + extras);
  }
  TBookingRecord booking;
  ASSERT_TRUE(store_.GetBooking(1, booking));
  // There are four charges because the refused case added none. Category and poster show the
  // route's defaults, since no case sent them.
  ASSERT_EQ(booking.charges.size(), 4u);
  EXPECT_EQ(booking.charges[0].category, "Restaurant");
  EXPECT_EQ(booking.charges[0].posted_by, "Front Desk");
  EXPECT_DOUBLE_EQ(booking.charges[0].qty, 1);
  EXPECT_DOUBLE_EQ(booking.charges[1].qty, 3);
  EXPECT_DOUBLE_EQ(booking.charges[2].qty, 1);
}

// A payment finds its booking by bookingId or id. It reads the amount from amountKES before
// amount, and the reference from mpesaRef before reference; referenceCode is also accepted.
TEST_F(RoutesTest, PaymentReadsReferenceAndAmountFallbacksInOrder) {
  const int room = AddRoom("401", 10000);
  WalkIn(room, "Grace Njeri", "G401", 2);

  // mpesaRef beats reference, and "deposit" is stored as DEPOSIT. 2 nights at 10000 make 20000;
  // minus 4000 paid, 16000 is left.
  const Json first = PostOk("/api/folio-pay", {{"bookingId", 1},
                                               {"amount", 4000},
                                               {"mpesaRef", "SBX111"},
                                               {"reference", "IGNORED1"},
                                               {"paymentKind", "deposit"}});
  EXPECT_EQ(Keys(first),
            (std::vector<std::string>{"ok", "receiptNo", "bookingId", "folioNo", "grossTotalKES",
                                      "paidTotalKES", "balanceDueKES"}));
  EXPECT_EQ(first["receiptNo"], "RCP-2025-0001");
  EXPECT_DOUBLE_EQ(first["balanceDueKES"].get<double>(), 16000);

  // amountKES 1000 beats amount 9999, so paid becomes 4000 + 1000 = 5000. Receipt numbers count up
  // with each payment.
  const Json second = PostOk("/api/folio-pay", {{"id", 1},
                                                {"amountKES", 1000},
                                                {"amount", 9999},
                                                {"reference", "SBX222"},
                                                {"paymentMode", "cash"}});
  EXPECT_EQ(second["receiptNo"], "RCP-2025-0002");
  EXPECT_DOUBLE_EQ(second["paidTotalKES"].get<double>(), 5000);

  TBookingRecord booking;
  ASSERT_TRUE(store_.GetBooking(1, booking));
  ASSERT_EQ(booking.payments.size(), 2u);
  EXPECT_EQ(booking.payments[0].reference_code, "SBX111");
  EXPECT_EQ(booking.payments[0].payment_kind, "DEPOSIT");
  EXPECT_EQ(booking.payments[1].reference_code, "SBX222");
  // With no paymentKind sent, the kind is INTERIM. paymentMode does not set the kind.
  EXPECT_EQ(booking.payments[1].payment_kind, "INTERIM");
  EXPECT_EQ(booking.payments[1].received_by, "Front Desk");

  // The reference is upper-cased before the duplicate check, so "sbx111" collides with the first
  // receipt and is refused.
  const ApiReply duplicate = Post(
      "/api/folio-pay", Json{{"bookingId", 1}, {"amountKES", 10}, {"referenceCode", "sbx111"}});
  EXPECT_EQ(duplicate.status, 400);
  EXPECT_EQ(
      duplicate.body,
      R"({"ok":false,"error":"DUPLICATE PAYMENT REF SHIELD: Reference SBX111 was already used on receipt RCP-2025-0001."})");
  // With no amount key, the amount counts as zero and is refused.
  EXPECT_EQ(Post("/api/folio-pay", Json{{"bookingId", 1}}).body,
            R"({"ok":false,"error":"Payment amount must be greater than KES 0.00."})");
}

// Check-out takes a final payment, settles the folio, marks the room DIRTY and returns the
// documents.
TEST_F(RoutesTest, CheckOutSettlesAndRepliesWithDocuments) {
  const int room = AddRoom("501", 7000);
  // Two nights at 7000 make 14000. The 4000 deposit plus the 10000 final payment bring the balance
  // to 0.
  WalkIn(room, "Peter Ochieng", "P501", 2, 4000, "DEP501");

  const Json reply = PostOk(
      "/api/checkout",
      {{"id", 1}, {"finalPaymentKES", 10000}, {"mpesaRef", "SET501"}, {"paymentMode", "Card"}});
  EXPECT_EQ(Keys(reply),
            (std::vector<std::string>{"ok", "bookingId", "folioNo", "status", "roomTotalKES",
                                      "extrasTotalKES", "grossTotalKES", "paidTotalKES",
                                      "balanceDueKES", "folioHTML", "regCardHTML"}));
  EXPECT_EQ(reply["status"], "CHECKED_OUT");
  EXPECT_DOUBLE_EQ(reply["balanceDueKES"].get<double>(), 0);
  TRoomRecord stored_room;
  ASSERT_TRUE(store_.GetRoom(room, stored_room));
  EXPECT_EQ(stored_room.status, "DIRTY");
  TBookingRecord booking;
  // The final payment is stored after the deposit, as a SETTLEMENT, with its own reference.
  ASSERT_TRUE(store_.GetBooking(1, booking));
  ASSERT_EQ(booking.payments.size(), 2u);
  EXPECT_EQ(booking.payments[1].reference_code, "SET501");
  EXPECT_EQ(booking.payments[1].payment_kind, "SETTLEMENT");

  // A second check-out is refused because of the booking's status. bookingId sent as the text "1"
  // is not read as an id, so no folio is found.
  EXPECT_EQ(Post("/api/checkout", Json{{"bookingId", 1}}).body,
            R"({"ok":false,"error":"Folio FL-2025-0001 is already checked out."})");
  EXPECT_EQ(Post("/api/checkout", Json{{"bookingId", "1"}}).body,
            R"({"ok":false,"error":"Guest stay folio not found."})");
}

// Folio view is a GET answered from query parameters. A positive id that parses is tried first,
// then folioNo, then no.
TEST_F(RoutesTest, FolioViewFindsByIdFirstThenByNumber) {
  const int room_a = AddRoom("601", 3000);
  const int room_b = AddRoom("602", 3000);
  WalkIn(room_a, "First Guest", "ID601", 1);
  WalkIn(room_b, "Second Guest", "ID602", 1);

  struct Case {
    const char* name;
    QueryParams params;
    int booking;  // 0: not found
  };
  // id 0 falls through to the folio number, which is trimmed and matched regardless of case. A
  // blank folioNo falls back to no. An id that does not parse or is over range also falls through,
  // but a parsed id that finds nothing gives 404 without trying the number.
  const std::vector<Case> cases = {
      {"no parameters", {}, 0},
      {"by id", {{"id", "1"}}, 1},
      {"id 0 and a folio number", {{"id", "0"}, {"folioNo", " fl-2025-0002 "}}, 2},
      {"'no' only", {{"no", "FL-2025-0002"}}, 2},
      {"folioNo wins over no", {{"folioNo", "FL-2025-0001"}, {"no", "FL-2025-0002"}}, 1},
      {"empty folioNo falls back to no", {{"folioNo", " "}, {"no", "FL-2025-0002"}}, 2},
      {"a repeated parameter reads its first value",
       {{"no", "FL-2025-0002"}, {"no", "FL-2025-0001"}, {"no", "FL-2025-0001"}},
       2},
      {"id wins over a folio number", {{"id", "1"}, {"folioNo", "FL-2025-0002"}}, 1},
      {"id that does not read", {{"id", "1x"}, {"folioNo", "FL-2025-0002"}}, 2},
      {"id beyond int32 does not wrap", {{"id", "4294967297"}, {"no", "FL-2025-0002"}}, 2},
      {"unknown id", {{"id", "99"}, {"folioNo", "FL-2025-0002"}}, 0},
      {"unknown number", {{"folioNo", "FL-2025-0404"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiRequest request;
    request.method = "GET";
    request.path = "/api/folio-view";
    // emplace keeps repeated names, so the request can carry duplicates; the route must use the
    // first value.
    for (const auto& [name, value] : c.params) request.params.emplace(name, value);
    ApiReply reply;
    // The true return shows the route matched even in the cases where it answers 404.
    ASSERT_TRUE(HandleFrontDeskRoute(store_, dir_.folder(), request, reply));
    if (c.booking == 0) {
      EXPECT_EQ(reply.status, 404);
      EXPECT_EQ(reply.body, R"({"ok":false,"error":"Guest folio not found."})");
      continue;
    }
    ASSERT_EQ(reply.status, 200);
    const Json json = Json::parse(reply.body);
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"ok", "bookingId", "folioNo", "grossTotalKES",
                                                    "paidTotalKES", "balanceDueKES", "folioHTML",
                                                    "regCardHTML"}));
    EXPECT_EQ(json["bookingId"], c.booking);
  }
}

// Report preview takes the kind from type, then kind, and trims it. It echoes the kind with its
// case kept and renders the matching report. An unknown kind is echoed as sent but renders
// occupancy.
TEST_F(RoutesTest, ReportPreviewEchoesTheRequestedKind) {
  struct Case {
    const char* name;
    QueryParams params;
    const char* type;
    const char* title_part;
  };
  // " Revenue " comes back as "Revenue" yet still selects the revenue report, so the choice
  // ignores case.
  const Case kCases[] = {
      {"no parameters", {}, "occupancy", "NIGHT AUDIT SUMMARY"},
      {"type", {{"type", " Revenue "}}, "Revenue", "TOURISM LEVY"},
      {"kind when type is missing",
       {{"kind", "guest_register"}},
       "guest_register",
       "PASSPORT REGISTER"},
      {"type wins over kind",
       {{"type", "housekeeping"}, {"kind", "revenue"}},
       "housekeeping",
       "ROOM READINESS"},
      {"unknown kind shows occupancy", {{"type", "weekly"}}, "weekly", "NIGHT AUDIT SUMMARY"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Get("/api/report-preview", c.params);
    ASSERT_EQ(reply.status, 200);
    const Json json = Json::parse(reply.body);
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"ok", "type", "html"}));
    EXPECT_EQ(json["type"], c.type);
    EXPECT_NE(json["html"].get<std::string>().find(c.title_part), std::string::npos);
  }
}

// Export writes four HTML reports and a CSV of stay folios into exports/ under the fixture folder.
// It ignores the body and overwrites existing files.
TEST_F(RoutesTest, ExportWritesFiveFilesBesideTheExecutableAndReplacesThem) {
  const int room = AddRoom("701", 4500);
  WalkIn(room, "Export \"Nick\" Guest", "E701", 1);

  const char* kFiles[] = {"1_occupancy_adr_audit.html", "2_revenue_vat_levy_statement.html",
                          "3_official_guest_id_register.html", "4_housekeeping_room_status.html",
                          "zanovi_stay_folios.csv"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first export" : "second export");
    // Before the second run, the CSV is replaced with "stale"; the header check below then shows
    // the export rewrote it.
    if (run == 1) WriteFile(dir_ / "exports" / "zanovi_stay_folios.csv", "stale");
    const ApiReply reply = Post("/api/export-reports", std::string("not even JSON"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json json = Json::parse(reply.body);
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"ok", "exportDir"}));
    // exportDir is the folder string with "exports/" appended, so folder() must already end in a
    // separator.
    EXPECT_EQ(json["exportDir"], dir_.folder() + "exports/");
    for (const char* file : kFiles)
      EXPECT_TRUE(std::filesystem::exists(dir_ / "exports" / file)) << file;
    const std::string csv = ReadFile(dir_ / "exports" / "zanovi_stay_folios.csv");
    EXPECT_EQ(csv.rfind("FolioNo,Status,RoomNo,", 0), 0u);
    // A guest name containing quotes is written as a quoted CSV field, with each inner quote
    // doubled.
    EXPECT_NE(csv.find("\"Export \"\"Nick\"\" Guest\""), std::string::npos);
  }
}

// A plain file at the export path makes the folder unusable, and the route throws instead of
// replying.
TEST_F(RoutesTest, ExportIntoAnUnwritableFolderRaisesForTheErrorGuard) {
  WriteFile(dir_ / "exports", "a file where the folder should be");
  EXPECT_ANY_THROW(Post("/api/export-reports", std::string("{}")));
}

// Large texts, 4 MiB of notes and a name over 256 KiB, pass through unchanged and come back in the
// state reply.
TEST_F(RoutesTest, HugeTextsAreStoredWhole) {
  const std::string notes(4 * 1024 * 1024, 'n');
  const std::string name = "Mwende " + std::string(256 * 1024, 'x');
  // roomId in the reply is the new room's id; it is passed straight to the walk-in.
  const int room =
      PostOk("/api/room", {{"roomNo", "801"}, {"nightlyRateKES", 3000}, {"notes", notes}})
          .at("roomId")
          .get<int>();
  const Json booking = WalkIn(room, name, "H801", 1);
  EXPECT_EQ(booking["booking"]["guestName"], name);
  const Json state = State();
  ASSERT_EQ(state["rooms"].size(), 1u);
  EXPECT_EQ(state["rooms"][0]["notes"], notes);
  // activeGuest on the room carries the full name of the checked-in guest.
  EXPECT_EQ(state["rooms"][0]["activeGuest"], name);
}

// A value over the database length limit makes the booking throw, and none of it is kept: no
// guest, no booking, no room change and no used folio number.
TEST_F(RoutesTest, TextBeyondTheDatabaseLimitIsRefusedWholeAndWritesNothing) {
  const int room = AddRoom("802", 3000);
  // The database's own length limit, lowered so the test stays small.
  sqlite3_limit(internal::StoreConnectionAccess::Connection(store_), SQLITE_LIMIT_LENGTH,
                64 * 1024);
  // 100 KiB of notes exceeds the 64 KiB limit just set on the store's connection.
  const std::string notes(100 * 1024, 'n');
  EXPECT_ANY_THROW(Post(
      "/api/booking",
      Json{
          {"roomId", room}, {"guestName", "Too Long"}, {"idPassportNo", "TL1"}, {"notes", notes}}));
  const Json state = State();
  // A guest count of 0 shows the guest was not kept either, not only the booking.
  EXPECT_EQ(state["kpis"]["guestCount"], 0);
  EXPECT_TRUE(state["recentBookings"].empty());
  EXPECT_EQ(state["rooms"][0]["status"], "AVAILABLE");
  // The next walk-in still gets the first folio number, so the failed booking did not use up the
  // counter.
  EXPECT_EQ(WalkIn(room, "Short Notes", "SN1", 1)["folioNo"], "FL-2025-0001");
}

}  // namespace
}  // namespace zanovi::testing
