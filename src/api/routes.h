// The front-desk API: the state snapshot and the command routes.
#pragma once

#include <string>

#include "api/reply.h"
#include "db/hotel_pms_db.h"

namespace zanovi {

// Answers one front-desk route. Returns false when no route matches the exact
// method and path (the caller then sends the 404 route reply).
// Caller holds the store lock and the error guard: exceptions propagate.
// `executable_folder` ends with "/" (exports are written below it).
bool HandleFrontDeskRoute(THotelPmsDB& store, const std::string& executable_folder,
                          const ApiRequest& request, ApiReply& reply);

// ---- State snapshot and record mapping ----
std::string BuildStateJson(THotelPmsDB& store);
Json SettingsToJson(const TPropertySettings& settings);
Json BookingToJson(const TBookingRecord& booking);
void AddMilestone(Json& milestones, const char* code, const char* title, const char* desc,
                  const char* icon, bool unlocked);

}  // namespace zanovi
