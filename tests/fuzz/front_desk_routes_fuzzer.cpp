// Every front-desk route, in process, on a fresh store in a scratch folder.
// An input is up to eight requests separated by "\n==\n"; the first byte of
// each picks the method and path from the table below, the rest is the JSON
// body (POST) or the query text (GET).
//
// Checks: a route answers every request of its table entry, no request
// escapes the error guard with anything but a std::exception, every JSON
// reply is one JSON object, no text a request brought in reaches a document
// as markup, and after any sequence (refusals and raised errors included)
// the state snapshot still builds, and the cached one equals a fresh one.
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "api/reply.h"
#include "api/routes.h"
#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "fuzz_support.h"

namespace {

using zanovi::Json;
using zanovi::fuzzing::Check;

struct Route {
  const char* method;
  const char* path;
};
constexpr Route kRoutes[] = {
    {"GET", "/api/state"},         {"POST", "/api/preset"},
    {"POST", "/api/settings"},     {"POST", "/api/room"},
    {"POST", "/api/room-status"},  {"POST", "/api/guest"},
    {"POST", "/api/booking"},      {"POST", "/api/booking-checkin"},
    {"POST", "/api/folio-charge"}, {"POST", "/api/folio-pay"},
    {"POST", "/api/checkout"},     {"GET", "/api/folio-view"},
    {"GET", "/api/report-preview"}, {"POST", "/api/export-reports"},
    {"POST", "/api/booking-cancel"}, {"POST", "/api/booking-no-show"},
    {"POST", "/api/booking-move"},  {"POST", "/api/booking-dates"},
    {"POST", "/api/folio-void"},    {"POST", "/api/folio-refund"},
    {"GET", "/api/stay"},           {"GET", "/api/search"},
    {"GET", "/api/calendar"},       {"GET", "/api/nightly-figures"},
    {"GET", "/api/export-files"},   {"GET", "/api/no-such-route"},
};
constexpr size_t kRouteCount = sizeof kRoutes / sizeof kRoutes[0];
constexpr size_t kMaxRequests = 8;

// A marker tag the dictionary offers, or a script element: finding one in a
// document means a request's text was written into the page as markup.
// (The logo is written into an image's source, escaped; a "javascript:"
// source does not run there.) Returns the place, or npos.
size_t InjectedMarkupAt(const std::string& html) {
  const std::string lower = zanovi::LowerAscii(html);
  for (const char* marker : {"<fuzz", "<script"}) {
    const size_t at = lower.find(marker);
    if (at != std::string::npos) return at;
  }
  return std::string::npos;
}

void CheckDocuments(const Json& reply) {
  for (const char* key : {"html", "folioHTML", "regCardHTML"}) {
    const auto found = reply.find(key);
    if (found == reply.end()) continue;
    Check(found->is_string(), std::string(key) + " is text");
    const std::string& html = found->get_ref<const std::string&>();
    const size_t at = InjectedMarkupAt(html);
    if (at != std::string::npos)
      zanovi::fuzzing::Fail(std::string("request text reached ") + key + " as markup: " +
                            html.substr(at > 80 ? at - 80 : 0, 160));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = zanovi::fuzzing::ScratchFolder() + "desk/";
  zanovi::fuzzing::ResetFolder(folder);
  auto store = std::make_unique<zanovi::THotelPmsDB>(folder + "data/hotel_pms.sqlite3");
  zanovi::TStateSnapshotCache cache;

  for (std::string_view field : zanovi::fuzzing::SplitFields(data, size, kMaxRequests)) {
    if (field.empty()) continue;
    const Route& route = kRoutes[static_cast<uint8_t>(field[0]) % kRouteCount];
    field.remove_prefix(1);

    zanovi::ApiRequest request;
    request.method = route.method;
    request.path = route.path;
    if (request.method == "GET") {
      request.query_text = std::string(field);
      httplib::Params params;
      httplib::detail::parse_query_text(request.query_text, params);
      for (const auto& [name, value] : params) request.params.emplace(name, value);
    } else {
      request.body = std::string(field);
    }

    zanovi::ApiReply reply;
    bool handled = false;
    try {
      // As the dispatch does: the body is parsed before the route runs.
      std::optional<Json> body;
      const bool parsed = zanovi::FrontDeskRouteReadsBody(request);
      if (parsed) body = zanovi::ParseJsonBody(request.body);
      handled = zanovi::HandleFrontDeskRoute(*store, folder, request, reply, &cache,
                                             parsed ? &body : nullptr);
    } catch (const std::exception&) {
      continue;  // the error guard's 500 reply; the store must still serve
    }
    const bool known = std::string_view(route.path) != "/api/no-such-route";
    Check(handled == known, std::string("route answered wrongly: ") + route.path);
    if (!handled) continue;
    Check(reply.status == 200 || reply.status == 400 || reply.status == 404,
          "unexpected status " + std::to_string(reply.status) + " from " + route.path);
    Check(zanovi::StartsWith(reply.content_type, "application/json"), "JSON content type");
    const Json answer = Json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    Check(answer.is_object(), std::string("reply is not one JSON object: ") + route.path);
    CheckDocuments(answer);
  }

  // Whatever was changed or corrected, each booking's stored totals are what
  // its lines make them.
  for (const zanovi::TBookingRecord& listed : store->ListRecentBookings(1000)) {
    zanovi::TBookingRecord before;
    zanovi::TBookingRecord after;
    store->GetBooking(listed.id, before);
    store->RecalculateFolioTotals(listed.id);
    store->GetBooking(listed.id, after);
    Check(before == after, "stored totals differ from the lines of " + before.folio_no);
  }

  const std::string fresh = zanovi::BuildStateJson(*store);
  Check(Json::parse(fresh, nullptr, false).is_object(), "state snapshot is not a JSON object");
  Check(cache.Snapshot(*store) == fresh, "cached state snapshot differs from a fresh one");
  return 0;
}
