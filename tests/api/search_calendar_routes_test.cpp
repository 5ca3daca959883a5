// GET /api/search and GET /api/calendar called directly: reply shapes (rows as
// the snapshot and the booking replies show them), limits and their defaults,
// a search right after a write, the calendar's range edges and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_desk_fixture.h"

namespace zanovi::testing {
namespace {

// Adds two helpers to the front-desk fixture. GetOk checks that a route answered 200 with the JSON
// content type, then parses the body. Ids reduces a row array to its id column, so whole orders
// can be compared in one check.
class SearchCalendarRoutesTest : public FrontDeskFixture {
 protected:
  // Uses EXPECT rather than ASSERT, so a wrong status or content type is reported and the body is
  // still parsed and returned to the test.
  Json GetOk(const std::string& path, const QueryParams& params) {
    const ApiReply reply = Get(path, params);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/json; charset=utf-8");
    return Json::parse(reply.body);
  }
  // Keeps the rows' order. at() is used so that a row without an id fails the test instead of
  // passing unnoticed.
  static std::vector<int> Ids(const Json& rows) {
    std::vector<int> ids;
    for (const Json& row : rows) ids.push_back(row.at("id").get<int>());
    return ids;
  }
};

// One guest and one stay are made by a single walk-in. The query is looked for in both the guests
// list and the stays list.
TEST_F(SearchCalendarRoutesTest, SearchAnswersSnapshotGuestRowsAndBookingRows) {
  const int room = AddRoom("101", 5000);
  const Json booked = WalkIn(room, "Wanjiru Ngʼangʼa", "29876543", 2, 1000, "QK7H2");
  // The query has spaces around it and an ASCII apostrophe, while the stored name spells that
  // letter with a different apostrophe character. The match must ignore both differences.
  const Json found = GetOk("/api/search", {{"q", " ng'ang'a "}});
  // Keys compares the key order exactly, so the reply must list ok, query, guests and stays in
  // that order.
  EXPECT_EQ(Keys(found), (std::vector<std::string>{"ok", "query", "guests", "stays"}));
  EXPECT_EQ(found.at("ok"), true);
  // The echoed query is the trimmed text, with the spaces gone but the apostrophe left as it was
  // sent.
  EXPECT_EQ(found.at("query"), "ng'ang'a");
  ASSERT_EQ(found.at("guests").size(), 1u);
  // A search guest row must be identical to the row the state snapshot gives, field for field.
  EXPECT_EQ(found.at("guests")[0], State().at("guests")[0]);
  ASSERT_EQ(found.at("stays").size(), 1u);
  // A search stay row must be identical to the booking object the walk-in reply returned.
  EXPECT_EQ(found.at("stays")[0], booked.at("booking"));

  // The receipt of the deposit finds the stay right after the booking.
  EXPECT_EQ(Ids(GetOk("/api/search", {{"q", "RCP-2025-0001"}}).at("stays")),
            std::vector<int>{booked.at("bookingId").get<int>()});

  // Three inputs must find nothing: no q at all, an empty q, and a lone backtick. The body is
  // compared as exact text, so key order and compact output count. The expected query is built
  // through Json(...).dump() so it carries the same escaping.
  for (const QueryParams& params : {QueryParams{}, QueryParams{{"q", ""}}, QueryParams{{"q", "`"}}})
    EXPECT_EQ(Get("/api/search", params).body,
              R"({"ok":true,"query":)" + Json(params.empty() ? "" : params[0].second).dump() +
                  R"(,"guests":[],"stays":[]})");
}

// Each search below runs right after a write, so any answer kept from before that write would fail
// the test.
TEST_F(SearchCalendarRoutesTest, SearchSeesEachWriteOfTheRoutes) {
  const int room = AddRoom("101", 5000);
  // No guest exists yet, so the first search must come back empty.
  EXPECT_TRUE(GetOk("/api/search", {{"q", "otieno"}}).at("guests").empty());
  const Json booked = WalkIn(room, "Amina Otieno", "A1234567", 1);
  EXPECT_EQ(GetOk("/api/search", {{"q", "otieno"}}).at("stays").size(), 1u);
  // A payment posted through the routes gets a receipt number, which the next search uses as its
  // query.
  const Json paid =
      PostOk("/api/folio-pay",
             {{"bookingId", booked.at("bookingId")}, {"amountKES", 2000}, {"paymentMode", "Cash"}});
  const Json by_receipt = GetOk("/api/search", {{"q", paid.at("receiptNo").get<std::string>()}});
  ASSERT_EQ(by_receipt.at("stays").size(), 1u);
  // The stay found by its receipt must already show the just-posted payment in its paid total.
  EXPECT_EQ(by_receipt.at("stays")[0].at("paidTotalKES"), 2000);
  // Renames the guest while keeping the same id number. Only the guests list is checked for the
  // old surname; the stay rows are not checked here.
  PostOk("/api/guest", {{"id", booked.at("booking").at("guestId")},
                        {"fullName", "Amina Achieng"},
                        {"idPassportNo", "A1234567"}});
  EXPECT_TRUE(GetOk("/api/search", {{"q", "otieno"}}).at("guests").empty());
  EXPECT_EQ(GetOk("/api/search", {{"q", "achieng"}}).at("guests").size(), 1u);
}

// 120 guests share one name prefix, so every limit case below has more matches than it may return.
TEST_F(SearchCalendarRoutesTest, SearchLimitDefaultsTo20AndStaysWithin1To100) {
  // Inserts straight into the table through another connection, bypassing the routes. Each row's
  // name and id number carry the counter i.
  ExecOnOtherConnection(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
      "INSERT INTO guests (full_name, id_passport_no, phone, created_at) "
      "SELECT 'Baraka ' || i, 'B' || i, '', '2025-03-14 09:00:00' FROM n;");
  // The request parameters and the number of guest rows the reply must hold.
  struct Case {
    QueryParams params;
    size_t guests;
  };
  // The cases are the default limit of 20, a limit kept as given, a limit of 500 cut down to 100,
  // zero and negative limits raised to 1, and text that is not a number falling back to the
  // default of 20.
  const Case kCases[] = {
      {{{"q", "baraka"}}, 20},
      {{{"q", "baraka"}, {"limit", "7"}}, 7},
      {{{"q", "baraka"}, {"limit", "100"}}, 100},
      {{{"q", "baraka"}, {"limit", "500"}}, 100},
      {{{"q", "baraka"}, {"limit", "0"}}, 1},
      {{{"q", "baraka"}, {"limit", "-3"}}, 1},
      {{{"q", "baraka"}, {"limit", "ten"}}, 20},
  };
  for (const Case& c : kCases) {
    // Labels each failure with the limit text, or "no limit" when only q is sent.
    SCOPED_TRACE(c.params.size() > 1 ? c.params[1].second : "no limit");
    EXPECT_EQ(GetOk("/api/search", c.params).at("guests").size(), c.guests);
  }
}

// The span starts on the first day and ends 14 days later, with the end day left out. A stay is
// listed if any of its nights falls inside the span, so a stay whose check-out day is the first
// day has no night inside and is left out.
TEST_F(SearchCalendarRoutesTest, CalendarHoldsTheStaysWithANightInTheSpan) {
  // A room each, so the stays never meet; the span is 2025-04-10 to 2025-04-24.
  std::vector<int> rooms;
  // The third character of the room number decides the wing: rooms 101 to 103 get one floor name,
  // the rest get the other.
  for (const char* no : {"101", "102", "103", "104", "105", "106", "107", "108"})
    rooms.push_back(AddRoom(no, 5000, no[2] <= '3' ? "Ground Floor" : "First Floor"));
  // Builds each guest's name and id number from the room id, so every stay has a guest of its own.
  const auto reserve = [&](int room, const char* arrival, int nights) {
    return Reserve(room, "Guest " + std::to_string(room), "G" + std::to_string(room), arrival,
                   nights);
  };
  // Arrives three days before the span with three nights, so it checks out on the first day and is
  // not listed.
  reserve(rooms[0], "2025-04-07", 3);                          // leaves on the first day
  const Json last_night = reserve(rooms[1], "2025-04-09", 2);  // the first night is in
  reserve(rooms[2], "2025-04-24", 2);                          // arrives the day after the span
  // Arrives on the last day inside the span, so only its first night counts and the rest run past
  // the end.
  const Json ends_in = reserve(rooms[3], "2025-04-23", 5);     // arrives on the last day
  const Json cancelled = reserve(rooms[4], "2025-04-12", 2);
  const Json no_show = reserve(rooms[5], "2025-04-15", 2);
  const Json month_before = reserve(rooms[6], "2025-03-20", 30);  // arrives long before
  const Json two_months = reserve(rooms[7], "2025-04-20", 60);    // leaves long after
  // Sets two states the routes were not asked to make. One stay becomes cancelled. The other
  // becomes checked out with zero nights and a check-out day equal to its check-in day, so it has
  // no night at all and must stay out of every calendar below.
  ExecOnOtherConnection(
      "UPDATE bookings SET status = 'CANCELLED' WHERE id = " + cancelled.at("bookingId").dump() +
      "; UPDATE bookings SET status = "
      "'CHECKED_OUT', nights = 0, check_out_date = check_in_date WHERE id = " +
      no_show.at("bookingId").dump() + ";");

  // Only the first day is given, so the reply must fill in the default 14 days and the end day.
  const Json calendar = GetOk("/api/calendar", {{"from", "2025-04-10"}});
  EXPECT_EQ(Keys(calendar),
            (std::vector<std::string>{"ok", "from", "to", "days", "rooms", "stays"}));
  EXPECT_EQ(calendar.at("from"), "2025-04-10");
  EXPECT_EQ(calendar.at("to"), "2025-04-24");
  EXPECT_EQ(calendar.at("days"), 14);
  // The rooms come in the same order as the snapshot's rooms, but with a shorter row of five keys.
  EXPECT_EQ(Ids(calendar.at("rooms")), Ids(State().at("rooms")));
  EXPECT_EQ(Keys(calendar.at("rooms")[0]),
            (std::vector<std::string>{"id", "roomNo", "category", "floorWing", "status"}));
  const int last_night_id = last_night.at("bookingId").get<int>();
  const int ends_in_id = ends_in.at("bookingId").get<int>();
  const int month_id = month_before.at("bookingId").get<int>();
  const int two_months_id = two_months.at("bookingId").get<int>();
  // Stays are ordered by check-in day: the month-long stay, then the stay arriving the day before
  // the span, then the two-month stay, then the one arriving on the last day.
  EXPECT_EQ(Ids(calendar.at("stays")),
            (std::vector<int>{month_id, last_night_id, two_months_id, ends_in_id}));
  // Index 1 in that order is the stay that arrives the day before the span. It is listed even
  // though it arrived before the first day.
  const Json& stay = calendar.at("stays")[1];
  EXPECT_EQ(Keys(stay), (std::vector<std::string>{"id", "folioNo", "status", "roomId", "roomNo",
                                                  "guestName", "checkInDate", "checkOutDate",
                                                  "nights", "nightlyRateKES", "balanceDueKES"}));
  EXPECT_EQ(stay.at("checkInDate"), "2025-04-09");
  EXPECT_EQ(stay.at("checkOutDate"), "2025-04-11");
  EXPECT_EQ(stay.at("nights"), 2);
  EXPECT_EQ(stay.at("status"), "RESERVED");
  EXPECT_EQ(stay.at("folioNo"), last_night.at("folioNo"));
  // The folio number and balance due must match what the reservation reply reported.
  EXPECT_EQ(stay.at("balanceDueKES"), last_night.at("balanceDueKES"));

  // Both "1" and "true" bring in the cancelled stay. It arrives two days into the span, so by
  // check-in order it falls between the second and third stays. The zero-night stay stays out.
  for (const char* flag : {"1", "true"}) {
    EXPECT_EQ(
        Ids(GetOk("/api/calendar", {{"from", "2025-04-10"}, {"cancelled", flag}}).at("stays")),
        (std::vector<int>{month_id, last_night_id, cancelled.at("bookingId").get<int>(),
                          two_months_id, ends_in_id}))
        << flag;
  }
  // "0" reads as false, giving the same list as no flag at all.
  EXPECT_EQ(Ids(GetOk("/api/calendar", {{"from", "2025-04-10"}, {"cancelled", "0"}}).at("stays")),
            (std::vector<int>{month_id, last_night_id, two_months_id, ends_in_id}));
  // One day: only the stay holding the night of the 10th.
  EXPECT_EQ(Ids(GetOk("/api/calendar", {{"from", "2025-04-10"}, {"days", "1"}}).at("stays")),
            (std::vector<int>{month_id, last_night_id}));
}

// Covers how the first day and the day count are read from the request, then the first-day texts
// that are refused.
TEST_F(SearchCalendarRoutesTest, CalendarDaysAndFirstDayDefaultsAndRefusals) {
  struct Case {
    QueryParams params;
    const char* from;
    const char* to;
    int days;
  };
  // Missing or empty values fall back to the fixture's today and 14 days, and so does a day count
  // that is not a number. The first day is trimmed. Ten days from a late-December start crosses
  // into the next year. Zero days becomes 1, and 400 is cut to the 62-day maximum.
  const Case kCases[] = {
      {{}, "2025-03-14", "2025-03-28", 14},  // today, two weeks
      {{{"from", ""}, {"days", "abc"}}, "2025-03-14", "2025-03-28", 14},
      {{{"from", " 2025-12-25 "}, {"days", "10"}}, "2025-12-25", "2026-01-04", 10},
      {{{"days", "0"}}, "2025-03-14", "2025-03-15", 1},
      {{{"days", "400"}}, "2025-03-14", "2025-05-15", 62},
  };
  for (const Case& c : kCases) {
    const Json calendar = GetOk("/api/calendar", c.params);
    EXPECT_EQ(calendar.at("from"), c.from);
    EXPECT_EQ(calendar.at("to"), c.to);
    EXPECT_EQ(calendar.at("days"), c.days);
  }
  // An impossible day of the month, day-first order, an unpadded month, a trailing time and a
  // plain word are all refused. Each gets 400 and the same fixed message.
  for (const char* from : {"2025-02-30", "14/03/2025", "2025-3-14", "2025-03-14T00:00", "today"}) {
    const ApiReply reply = Get("/api/calendar", {{"from", from}});
    EXPECT_EQ(reply.status, 400) << from;
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"Give the first day as yyyy-mm-dd."})") << from;
  }
}

}  // namespace
}  // namespace zanovi::testing
