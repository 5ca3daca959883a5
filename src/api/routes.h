// The front-desk API: the state snapshot and the command routes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/reply.h"
#include "db/hotel_pms_db.h"

namespace zanovi {

// The last state snapshot, answered again while nothing it is built from has
// changed: the database content (as the store's ChangeCounter() tells: writes
// of the store, of any other connection, and outside changes the store was
// told of) and today's date. Work of an open transaction is never answered
// again, since it may still roll back.
//
// When something changed, only the members that show it are built again (as
// the store's ContentVersions() tell): a charge rebuilds the stays and the
// recent charges, never the rooms or the guest list. The figures are derived
// from the store's running totals each time. The members are kept as JSON
// text and joined, so the reply is byte for byte what BuildStateJson() gives;
// inside a list, a row whose record did not change keeps its text too.
// Not thread-safe: the caller holds the store lock.
class TStateSnapshotCache {
 public:
  static constexpr size_t kParts = 9;  // the snapshot's members
  struct RowCaches;                    // the kept JSON text of each list's rows

  TStateSnapshotCache();
  ~TStateSnapshotCache();
  TStateSnapshotCache(const TStateSnapshotCache&) = delete;
  TStateSnapshotCache& operator=(const TStateSnapshotCache&) = delete;

  // BuildStateJson(store), or the kept text when it is still current.
  const std::string& Snapshot(THotelPmsDB& store);
  // How many times the snapshot was assembled, and how many members (other
  // than the figures) were built for it (for tests).
  int64_t builds() const { return builds_; }
  int64_t part_builds() const { return part_builds_; }

 private:
  bool valid_ = false;
  uint64_t change_mark_ = 0;  // the store's ChangeCounter() when built
  std::string today_;
  std::string text_;
  bool parts_valid_ = false;
  std::array<std::string, kParts> parts_;
  std::array<uint64_t, kParts> part_marks_{};
  std::unique_ptr<RowCaches> rows_;
  int64_t builds_ = 0;
  int64_t part_builds_ = 0;
};

// Answers one front-desk route. Returns false when no route matches the exact
// method and path (the caller then sends the 404 route reply).
// Caller holds the store lock and the error guard: exceptions propagate.
// `executable_folder` ends with "/" (exports are written below it).
// `snapshot_cache`, when given, serves GET /api/state.
// `parsed_body`, when given, is the request's body already read with
// ParseJsonBody (so the parse happens before the store lock is taken).
bool HandleFrontDeskRoute(THotelPmsDB& store, const std::string& executable_folder,
                          const ApiRequest& request, ApiReply& reply,
                          TStateSnapshotCache* snapshot_cache = nullptr,
                          const std::optional<Json>* parsed_body = nullptr);

// True for the routes whose handler starts by reading the JSON body.
bool FrontDeskRouteReadsBody(const ApiRequest& request);

// ---- State snapshot and record mapping ----
std::string BuildStateJson(THotelPmsDB& store);
Json SettingsToJson(const TPropertySettings& settings);
Json BookingToJson(const TBookingRecord& booking);
// A guest as the snapshot's "guests" list shows it.
Json GuestRowToJson(const TGuestRecord& guest);
void AddMilestone(Json& milestones, const char* code, const char* title, const char* desc,
                  const char* icon, bool unlocked);

}  // namespace zanovi
