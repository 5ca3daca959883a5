// The desk's read routes over the whole history: the search that finds any
// guest or stay, and the room calendar of a span of days.
#include <algorithm>

#include "api/internal/route_handlers.h"
#include "api/routes.h"
#include "common/text.h"
#include "db/desk_search.h"

namespace zanovi::api_internal {

namespace {

constexpr int kDefaultSearchLimit = 20;
constexpr int kMaxSearchLimit = 100;
constexpr int kDefaultCalendarDays = 14;
constexpr int kMaxCalendarDays = 62;

// A count from the query: `fallback` when missing or not a whole number,
// else held within [low, high].
int QueryCount(const RouteContext& route, const char* name, int fallback, int low, int high) {
  long long value = 0;
  if (!ParseInt(QueryParam(route.request, name), value)) return fallback;
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

Json CalendarRoomToJson(const TRoomRecord& room) {
  Json row = Json::object();
  row["id"] = room.id;
  row["roomNo"] = room.room_no;
  row["category"] = room.category;
  row["floorWing"] = room.floor_wing;
  row["status"] = room.status;
  return row;
}

Json CalendarStayToJson(const TBookingRecord& stay) {
  Json row = Json::object();
  row["id"] = stay.id;
  row["folioNo"] = stay.folio_no;
  row["status"] = stay.status;
  row["roomId"] = stay.room_id;
  row["roomNo"] = stay.room_no;
  row["guestName"] = stay.guest_name;
  row["checkInDate"] = stay.check_in_date;
  row["checkOutDate"] = stay.check_out_date;
  row["nights"] = stay.nights;
  row["nightlyRateKES"] = stay.nightly_rate_kes;
  row["balanceDueKES"] = stay.balance_due_kes;
  return row;
}

}  // namespace

void HandleSearch(RouteContext& route) {
  const std::string query = QueryParam(route.request, "q");
  const int limit = QueryCount(route, "limit", kDefaultSearchLimit, 1, kMaxSearchLimit);
  const TDeskSearchResult found = SearchFrontDesk(route.store, query, limit);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["query"] = query;
  Json guests = Json::array();
  for (const TGuestRecord& guest : found.guests) guests.push_back(GuestRowToJson(guest));
  reply["guests"] = std::move(guests);
  Json stays = Json::array();
  for (const TBookingRecord& stay : found.stays) stays.push_back(BookingToJson(stay));
  reply["stays"] = std::move(stays);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleCalendar(RouteContext& route) {
  CalendarDate first_day = DateOf(route.store.clock().Now());
  const std::string from_text = QueryParam(route.request, "from");
  // Exactly a date of the calendar: a longer text is refused, not cut short.
  if (!from_text.empty() && (from_text.size() != 10 || !TryParseIsoDate(from_text, first_day)))
    return SendRefusal(route, "Give the first day as yyyy-mm-dd.");
  const int days = QueryCount(route, "days", kDefaultCalendarDays, 1, kMaxCalendarDays);
  const std::string cancelled = QueryParam(route.request, "cancelled");
  const bool include_cancelled = cancelled == "1" || LowerAscii(cancelled) == "true";

  const std::string from = DateText(first_day);
  const std::string to = DateText(AddDays(first_day, days));
  Json reply = Json::object();
  reply["ok"] = true;
  reply["from"] = from;
  reply["to"] = to;
  reply["days"] = days;
  // The rooms in the order of the state snapshot's room list.
  Json rooms = Json::array();
  for (const TRoomListRecord& listed : route.store.ListRoomsWithActiveStay())
    rooms.push_back(CalendarRoomToJson(listed.room));
  reply["rooms"] = std::move(rooms);
  Json stays = Json::array();
  for (const TBookingRecord& stay : ListStaysOverlapping(route.store, from, to, include_cancelled))
    stays.push_back(CalendarStayToJson(stay));
  reply["stays"] = std::move(stays);
  SendJson(route.reply, DumpJson(reply), 200);
}

}  // namespace zanovi::api_internal
