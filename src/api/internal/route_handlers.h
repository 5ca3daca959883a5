// The front-desk command routes, one handler each. Every handler runs with
// the store lock held and inside the error guard: store and builder errors
// propagate to the caller, which answers them with a 500 reply.
#pragma once

#include <optional>
#include <string>

#include "api/reply.h"
#include "db/hotel_pms_db.h"

namespace zanovi::api_internal {

struct RouteContext {
  THotelPmsDB& store;
  const std::string& executable_folder;  // ends with "/"
  const ApiRequest& request;
  ApiReply& reply;
  // The body as parsed before the store lock was taken; null when the caller
  // left parsing to the route.
  const std::optional<Json>* parsed_body = nullptr;
};

// The request body as a JSON object. When the body is empty, blank or not an
// object, sends the route's fixed invalid-data reply (400) and returns none;
// malformed JSON throws.
std::optional<Json> ReadBodyObject(RouteContext& route, const char* invalid_data_reply);

// A refusal of the store: 400 with its message in the JSON error reply.
void SendRefusal(RouteContext& route, const std::string& message);

// ---- Settings, rooms and guests ----
void HandlePreset(RouteContext& route);
void HandleSettings(RouteContext& route);
void HandleRoom(RouteContext& route);
void HandleRoomStatus(RouteContext& route);
void HandleGuest(RouteContext& route);

// ---- Bookings and folios ----
void HandleBooking(RouteContext& route);
void HandleBookingCheckIn(RouteContext& route);
void HandleFolioCharge(RouteContext& route);
void HandleFolioPay(RouteContext& route);
void HandleCheckOut(RouteContext& route);
void HandleFolioView(RouteContext& route);
// The booking a GET names by "id", or else by "folioNo" (or "no"), with its lines.
bool FindRequestedBooking(RouteContext& route, TBookingRecord& booking);

// ---- Changing a stay and correcting a folio (stay_routes.cpp) ----
void HandleBookingCancel(RouteContext& route);
void HandleBookingNoShow(RouteContext& route);
void HandleBookingMove(RouteContext& route);
void HandleBookingDates(RouteContext& route);
void HandleFolioVoid(RouteContext& route);
void HandleFolioRefund(RouteContext& route);
void HandleStay(RouteContext& route);

// ---- Search and room calendar (search_routes.cpp) ----
void HandleSearch(RouteContext& route);
void HandleCalendar(RouteContext& route);

// ---- Reports ----
void HandleReportPreview(RouteContext& route);
void HandleExportReports(RouteContext& route);
void HandleExportFiles(RouteContext& route);
void HandleExportFile(RouteContext& route);
void HandleNightlyFigures(RouteContext& route);

}  // namespace zanovi::api_internal
