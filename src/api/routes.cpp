// Dispatch of the front-desk routes, and the setup routes: property preset,
// settings, rooms, housekeeping status and guests.
#include "api/routes.h"

#include "api/internal/route_handlers.h"
#include "common/request_values.h"
#include "common/text.h"

namespace zanovi {

namespace api_internal {

// Returns the request's JSON body, using the body parsed before the store lock when the caller
// passed one and parsing the raw body otherwise. On a failed parse it sends the caller's own error
// text with status 400 and returns an empty optional, so each handler only has to return.
std::optional<Json> ReadBodyObject(RouteContext& route, const char* invalid_data_reply) {
  std::optional<Json> body =
      route.parsed_body != nullptr ? *route.parsed_body : ParseJsonBody(route.request.body);
  if (!body) SendJson(route.reply, invalid_data_reply, 400);
  return body;
}

// A refusal is always status 400 with the message wrapped by JsonErrorReply. Handlers write
// `return SendRefusal(...)`, which compiles because both return void.
void SendRefusal(RouteContext& route, const std::string& message) {
  SendJson(route.reply, JsonErrorReply(message), 400);
}

// Loads the stored settings first, so ApplyPreset changes the current values rather than defaults,
// and then saves them. The preset name comes from presetType or preset, and falls back to
// boutique_hotel.
void HandlePreset(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid preset request."})");
  if (!body) return;
  const std::string preset = ReadText(*body, {"presetType", "preset"}, "boutique_hotel");
  TPropertySettings settings;
  route.store.GetSettings(settings);
  THotelPmsDB::ApplyPreset(preset, settings);
  std::string error;
  // A failed save sends the store's own error text back as a 400 refusal, and nothing is reported
  // as saved.
  if (!route.store.SaveSettings(settings, error)) return SendRefusal(route, error);
  SendJson(route.reply, R"({"ok":true})", 200);
}

// Read, modify, write: every field begins as its stored value, so a request that carries only one
// field changes only that field.
void HandleSettings(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid settings data."})");
  if (!body) return;
  TPropertySettings settings;
  route.store.GetSettings(settings);

  // Each field keeps its stored value unless the request carries it.
  settings.property_name =
      ReadText(*body, {"propertyName", "businessName"}, settings.property_name);
  // Pairs a JSON key with a pointer to a member, so that one loop can fill every plain text field.
  // property_name is set outside the table because it accepts two keys.
  struct TextField {
    const char* key;
    std::string TPropertySettings::*field;
  };
  static constexpr TextField kTextFields[] = {
      {"tagline", &TPropertySettings::tagline},
      {"addressLine", &TPropertySettings::address_line},
      {"phoneEmail", &TPropertySettings::phone_email},
      {"kraPin", &TPropertySettings::kra_pin},
      {"paybillTill", &TPropertySettings::paybill_till},
      {"checkinTime", &TPropertySettings::checkin_time},
      {"checkoutTime", &TPropertySettings::checkout_time},
      {"folioFooter", &TPropertySettings::folio_footer},
      {"logoDataURI", &TPropertySettings::logo_data_uri},
      {"brandColor", &TPropertySettings::brand_color},
      {"sign1Title", &TPropertySettings::sign1_title},
      {"sign2Title", &TPropertySettings::sign2_title},
      {"sign3Title", &TPropertySettings::sign3_title},
  };
  // TextMember gives a value only when the key is present. A missing key leaves the stored text
  // untouched, and a present value is moved into the settings.
  for (const TextField& text : kTextFields)
    if (auto value = TextMember(*body, text.key)) settings.*text.field = std::move(*value);
  // The stored rate is the fallback, so leaving out vatRate or cateringLevyRate keeps the current
  // rate.
  settings.vat_rate = ReadNumber(*body, {"vatRate"}, settings.vat_rate);
  settings.catering_levy_rate =
      ReadNumber(*body, {"cateringLevyRate"}, settings.catering_levy_rate);

  std::string error;
  if (!route.store.SaveSettings(settings, error)) return SendRefusal(route, error);
  SendJson(route.reply, R"({"ok":true})", 200);
}

// Builds the save request from the body, with a fixed default for each absent field: AVAILABLE
// status, Ground Floor, Standard Room, rate 0 and id 0. The rate is read from nightlyRateKES or
// rateKES.
void HandleRoom(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid room data."})");
  if (!body) return;
  TRoomRequest room;
  room.notes = ReadText(*body, {"notes"}, "");
  room.status = ReadText(*body, {"status"}, "AVAILABLE");
  room.nightly_rate = ReadNumber(*body, {"nightlyRateKES", "rateKES"}, 0);
  room.floor_wing = ReadText(*body, {"floorWing"}, "Ground Floor");
  room.category = ReadText(*body, {"category"}, "Standard Room");
  room.room_no = ReadText(*body, {"roomNo"}, "");
  room.id = ReadInteger(*body, {"id", "roomId"}, 0);

  int saved_id = 0;
  std::string error;
  // SaveRoom reports the id it stored under in saved_id. The reply repeats that id under two keys;
  // a room saved as 7 gives {"ok":true,"roomId":7,"id":7}.
  if (!route.store.SaveRoom(room, saved_id, error)) return SendRefusal(route, error);
  SendJson(route.reply, Format(R"({"ok":true,"roomId":%d,"id":%d})", saved_id, saved_id), 200);
}

// Status defaults to AVAILABLE and the room id to 0. The reply reports the status text the store
// gives back in `stored`, not the text the request asked for.
void HandleRoomStatus(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid room status request."})");
  if (!body) return;
  const std::string status = ReadText(*body, {"status"}, "AVAILABLE");
  const int room_id = ReadInteger(*body, {"roomId", "id"}, 0);

  std::string stored;
  std::string error;
  if (!route.store.SetRoomStatus(room_id, status, stored, error)) return SendRefusal(route, error);
  // Format splices the text into a quoted JSON string unchanged, so it is escaped first; without
  // that, a quote in the status would break the reply.
  SendJson(route.reply, Format(R"({"ok":true,"status":"%s"})", JsonEscape(stored).c_str()), 200);
}

// Same shape as HandleRoom. nationality defaults to Kenyan, and the id and passport number and the
// name each accept two keys.
void HandleGuest(RouteContext& route) {
  const auto body = ReadBodyObject(route, R"({"ok":false,"error":"Invalid guest data."})");
  if (!body) return;
  TGuestRequest guest;
  guest.notes = ReadText(*body, {"notes"}, "");
  guest.nationality = ReadText(*body, {"nationality"}, "Kenyan");
  guest.email = ReadText(*body, {"email"}, "");
  guest.phone = ReadText(*body, {"phone"}, "");
  guest.id_passport_no = ReadText(*body, {"idPassportNo", "idNumber"}, "");
  guest.full_name = ReadText(*body, {"fullName", "guestName"}, "");
  guest.id = ReadInteger(*body, {"id", "guestId"}, 0);

  int saved_id = 0;
  std::string error;
  if (!route.store.SaveGuest(guest, saved_id, error)) return SendRefusal(route, error);
  SendJson(route.reply, Format(R"({"ok":true,"guestId":%d,"id":%d})", saved_id, saved_id), 200);
}

}  // namespace api_internal

// This list has to match the POST entries of kRoutes except /api/export-reports. A POST route that
// is added there and reads its body but is missing here still works, because ReadBodyObject parses
// the raw body itself.
bool FrontDeskRouteReadsBody(const ApiRequest& request) {
  // Every POST route but the export begins by reading its body.
  static constexpr const char* kBodyRoutes[] = {
      "/api/preset",          "/api/settings",     "/api/room",
      "/api/room-status",     "/api/guest",        "/api/booking",
      "/api/booking-checkin", "/api/folio-charge", "/api/folio-pay",
      "/api/checkout",        "/api/booking-cancel", "/api/booking-no-show",
      "/api/booking-move",    "/api/booking-dates",  "/api/folio-void",
      "/api/folio-refund",
  };
  // Only POST routes are in the list, so any other method is answered false before a path is
  // compared.
  if (request.method != "POST") return false;
  for (const char* path : kBodyRoutes)
    if (request.path == path) return true;
  return false;
}

// /api/state is checked first, then kRoutes in order; the first entry whose method and path both
// match exactly gets the request.
bool HandleFrontDeskRoute(THotelPmsDB& store, const std::string& executable_folder,
                          const ApiRequest& request, ApiReply& reply,
                          TStateSnapshotCache* snapshot_cache,
                          const std::optional<Json>* parsed_body) {
  using Handler = void (*)(api_internal::RouteContext&);
  // One entry of the route table: the method and path to match, and the handler that receives the
  // context.
  struct Route {
    const char* method;
    const char* path;
    Handler handler;
  };
  // Matched in this order on the exact method and path.
  static constexpr Route kRoutes[] = {
      {"POST", "/api/preset", api_internal::HandlePreset},
      {"POST", "/api/settings", api_internal::HandleSettings},
      {"POST", "/api/room", api_internal::HandleRoom},
      {"POST", "/api/room-status", api_internal::HandleRoomStatus},
      {"POST", "/api/guest", api_internal::HandleGuest},
      {"POST", "/api/booking", api_internal::HandleBooking},
      {"POST", "/api/booking-checkin", api_internal::HandleBookingCheckIn},
      {"POST", "/api/folio-charge", api_internal::HandleFolioCharge},
      {"POST", "/api/folio-pay", api_internal::HandleFolioPay},
      {"POST", "/api/checkout", api_internal::HandleCheckOut},
      {"GET", "/api/folio-view", api_internal::HandleFolioView},
      {"GET", "/api/report-preview", api_internal::HandleReportPreview},
      {"POST", "/api/export-reports", api_internal::HandleExportReports},
      {"GET", "/api/export-files", api_internal::HandleExportFiles},
      {"GET", "/api/export-file", api_internal::HandleExportFile},
      {"GET", "/api/nightly-figures", api_internal::HandleNightlyFigures},
      {"POST", "/api/booking-cancel", api_internal::HandleBookingCancel},
      {"POST", "/api/booking-no-show", api_internal::HandleBookingNoShow},
      {"POST", "/api/booking-move", api_internal::HandleBookingMove},
      {"POST", "/api/booking-dates", api_internal::HandleBookingDates},
      {"POST", "/api/folio-void", api_internal::HandleFolioVoid},
      {"POST", "/api/folio-refund", api_internal::HandleFolioRefund},
      {"GET", "/api/stay", api_internal::HandleStay},
      {"GET", "/api/search", api_internal::HandleSearch},
      {"GET", "/api/calendar", api_internal::HandleCalendar},
  };

  // The snapshot is answered here rather than through the table because RouteContext does not
  // carry the cache. Without a cache every request builds the full state.
  if (request.method == "GET" && request.path == "/api/state") {
    SendJson(reply,
             snapshot_cache != nullptr ? snapshot_cache->Snapshot(store) : BuildStateJson(store),
             200);
    return true;
  }
  for (const Route& route : kRoutes) {
    // Both parts must match: a GET to a POST path matches nothing, and the function returns false.
    if (request.method != route.method || request.path != route.path) continue;
    // The context holds the request's objects for one handler call. parsed_body may be null, and
    // ReadBodyObject then parses the body itself.
    api_internal::RouteContext context{store, executable_folder, request, reply, parsed_body};
    route.handler(context);
    return true;
  }
  return false;
}

}  // namespace zanovi
