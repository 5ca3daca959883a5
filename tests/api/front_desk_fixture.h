// A fresh store in a temp executable folder, with the clock pinned to
// 2025-03-14 09:05:07, and verbs that call the front-desk routes directly.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/reply.h"
#include "api/routes.h"
#include "db/hotel_pms_db.h"
#include "db/internal/connection_access.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace zanovi::testing {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own temp folder, pinned clock and store. The members are declared dir_,
// clock_, store_, so both exist before store_ is built from them in the initializer; reordering
// them would hand the store an unbuilt folder or clock.
class FrontDeskFixture : public ::testing::Test {
 protected:
  FrontDeskFixture() : store_(DatabasePath(), &clock_) {}

  std::string DatabasePath() const { return (dir_ / "data" / "hotel_pms.sqlite3").string(); }

  // Calls the route; `matched` tells whether any front-desk route answered.
  ApiReply Call(const std::string& method, const std::string& path, const std::string& body,
                const QueryParams& params, bool* matched = nullptr) {
    ApiRequest request;
    request.method = method;
    request.path = path;
    request.body = body;
    for (const auto& [name, value] : params) request.params.emplace(name, value);
    ApiReply reply;
    // Calls the front-desk dispatch with no gateway in front; when no route matches, the
    // default-built reply comes back and matched reports false.
    const bool found = HandleFrontDeskRoute(store_, dir_.folder(), request, reply);
    if (matched != nullptr) *matched = found;
    return reply;
  }
  // The string form sends raw text, such as a malformed body; the Json form sends the dumped
  // document.
  ApiReply Post(const std::string& path, const std::string& body) {
    return Call("POST", path, body, {});
  }
  ApiReply Post(const std::string& path, const Json& body) {
    return Call("POST", path, body.dump(), {});
  }
  ApiReply Get(const std::string& path, const QueryParams& params = {}) {
    return Call("GET", path, "", params);
  }

  // A 200 reply parsed; the test fails when the route answered otherwise.
  Json PostOk(const std::string& path, const Json& body) {
    const ApiReply reply = Post(path, body);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    // Json::parse throws on a body that is not JSON, which fails the test as an error rather than
    // as a false expectation.
    return Json::parse(reply.body);
  }
  Json State() {
    const ApiReply reply = Get("/api/state");
    EXPECT_EQ(reply.status, 200);
    return Json::parse(reply.body);
  }

  int AddRoom(const std::string& room_no, double rate, const std::string& floor = "Ground Floor") {
    // at throws when the reply carries no roomId, ending the test at this step.
    return PostOk("/api/room",
                  {{"roomNo", room_no}, {"nightlyRateKES", rate}, {"floorWing", floor}})
        .at("roomId")
        .get<int>();
  }
  Json WalkIn(int room_id, const std::string& name, const std::string& id_no, int nights,
              double deposit = 0, const std::string& reference = "") {
    // Sends no status, unlike Reserve, which asks for RESERVED with an arrival date; an absent
    // reference goes as empty text.
    return PostOk("/api/booking", {{"roomId", room_id},
                                   {"guestName", name},
                                   {"idPassportNo", id_no},
                                   {"nights", nights},
                                   {"depositPaidKES", deposit},
                                   {"referenceCode", reference}});
  }
  Json Reserve(int room_id, const std::string& name, const std::string& id_no,
               const std::string& arrival, int nights, double deposit = 0) {
    return PostOk("/api/booking", {{"status", "RESERVED"},
                                   {"roomId", room_id},
                                   {"guestName", name},
                                   {"idPassportNo", id_no},
                                   {"checkInDate", arrival},
                                   {"nights", nights},
                                   {"depositPaidKES", deposit}});
  }

  // Runs SQL on a second connection, as another program would; the store
  // notices the change through the database's data version.
  void ExecOnOtherConnection(const std::string& sql_text) {
    sqlite3* db = nullptr;
    if (sqlite3_open(DatabasePath().c_str(), &db) != SQLITE_OK) {
      // sqlite3_open can hand back a handle even when it fails, so the handle is closed before
      // throwing.
      sqlite3_close(db);
      throw std::runtime_error("cannot open the test database");
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql_text.c_str(), nullptr, nullptr, &message);
    // The message is copied before sqlite3_free, and the connection is closed before any throw, so
    // neither leaks.
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(text);
  }

  static std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    // Keys come in the object's own iteration order.
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
  }

  TempDir dir_;
  FakeClock clock_;
  THotelPmsDB store_;
};

}  // namespace zanovi::testing
