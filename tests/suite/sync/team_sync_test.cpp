// Team sync against a real desk: the ping and export replies, queued actions
// replayed through the program's own HTTP port (so the desk's rules and the
// access gate apply), and cloud sync with a loopback stand-in for the vendor's
// sync room.
#include "suite/sync/team_sync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "fakes/fake_service.h"
#include "platform/clock.h"
#include "suite/integrations/integration_store.h"
#include "suite/suite_routes.h"
#include "suite/sync/phone_link.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace zanovi {
namespace {

using testing::FakeReply;
using testing::FakeService;
using testing::RecordedRequest;
using testing::TempDir;
using testing::TestServer;

// Push endpoint on the fake vendor service. CloudAnswers scripts replies for this exact path and
// Pushes() counts only requests to it, so the desk must push to this path for the cloud tests to
// see anything.
constexpr char kPushPath[] = "/api/suite/zanovi-hotel-pms/cloud-sync/push";
// Expected 422 body when a trimmed room code or pass key is shorter than four characters, absent,
// or not a string. Tests compare whole bodies byte for byte, so any change in wording or member
// order breaks them.
constexpr char kCodesTooShort[] =
    R"({"ok":false,"error":"Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first."})";
// Body paired with status 500 when the manager cannot fetch the desk's own state before pushing.
constexpr char kStateUnreadable[] =
    R"({"ok":false,"error":"Could not read local application state for cloud sync."})";
// Body paired with 502 when no connection to the cloud base URL can be made.
constexpr char kCloudUnreachable[] =
    R"({"ok":false,"error":"Could not connect to Zanovi Cloud Sync. Please check your internet connection."})";
// Body paired with 502 when the cloud answers but its reply is not a JSON object.
constexpr char kCloudUnreadable[] =
    R"({"ok":false,"error":"Could not complete Cloud Sync right now. Please try again."})";

using testing::ScopedEnv;

// Member names in iteration order. The expected lists in the tests are not alphabetical, so these
// checks rely on Json keeping members in the order they were inserted.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Status 0 with an empty body marks an exchange that never completed, because Call returns a
// default Answer in that case.
struct Answer {
  int status = 0;
  std::string body;
  Json json() const { return Json::parse(body); }
};

// GET ignores body. POST sends body.dump(), or an empty string for the default null, and always
// labels it application/json.
Answer Call(const TestServer& server, const std::string& method, const std::string& path,
            const Json& body = nullptr) {
  httplib::Client client = server.Client();
  httplib::Result result =
      method == "GET" ? client.Get(path)
                      : client.Post(path, body.is_null() ? "" : body.dump(), "application/json");
  // A transport error is recorded as a non-fatal failure, so the test keeps running and then fails
  // on status 0 instead of crashing.
  if (!result) {
    ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(result.error());
    return {};
  }
  return {result->status, result->body};
}

// A desk (the real server on a free loopback port) with the clock pinned to
// 2025-03-14 09:05:07 and the vendor's cloud at a loopback stand-in. Start()
// runs the desk once the test has chosen where the cloud is.
class TeamSyncTest : public ::testing::Test {
 protected:
  // Installs the fake clock as the process-wide current clock and clears it on destruction. As a
  // member declared right after clock_, it is built after the clock and destroyed before it, so
  // the global never points at a destroyed clock.
  struct InstalledClock {
    explicit InstalledClock(Clock* clock) { SetCurrentClock(clock); }
    ~InstalledClock() { SetCurrentClock(nullptr); }
  };

  // The environment is set before any thread of the desk reads it.
  void Start(const std::string& cloud_base) {
    // The optional ScopedEnv restores the variable when the fixture ends. It must be emplaced
    // before TestServer is constructed, because the desk's threads read it as they start.
    cloud_env_.emplace("ZANOVI_API_BASE", cloud_base);
    desk_ = std::make_unique<TestServer>(&clock_);
  }
  // The default routes the desk's cloud calls to the fixture's own fake vendor.
  void Start() { Start(vendor_.BaseUrl()); }

  // Dereferences desk_, so every helper below is valid only after Start().
  TZanoviManager& DeskManager() { return *desk_->service().Manager(); }

  // Creates a room at a fixed rate of 6500 and returns its roomId. A non-200 reply is recorded as
  // a failure, but reading roomId still runs.
  int AddRoom(const std::string& room_no) {
    const Answer answer =
        Call(*desk_, "POST", "/api/room", {{"roomNo", room_no}, {"nightlyRateKES", 6500}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json().at("roomId").get<int>();
  }
  // Fresh /api/state snapshot. Tests compare the state embedded in export, import and push bodies
  // against it.
  Json State() { return Call(*desk_, "GET", "/api/state").json(); }
  // Room number -> status, as the desk shows it.
  std::map<std::string, std::string> Rooms() {
    // Keyed and sorted by room number, so whole-map comparisons ignore the order the desk lists
    // rooms in.
    std::map<std::string, std::string> rooms;
    const Json state = State();
    for (const Json& room : state.at("rooms"))
      rooms[room.at("roomNo").get<std::string>()] = room.at("status").get<std::string>();
    return rooms;
  }

  // Reads stored settings through the desk's manager directly rather than over HTTP. Tests use it
  // to see which codes and lastCloudSyncAt were saved.
  Json DeskIntegrations() { return LoadIntegrations(DeskManager()); }

  // The cloud's answers to successive pushes (the last one repeats).
  void CloudAnswers(std::vector<FakeReply> replies) {
    // Each later push takes the next reply; once the list is used up, the final reply is given
    // again.
    vendor_.ReplySequence("POST", kPushPath, std::move(replies));
  }
  // Filters out any other vendor traffic, so counts reflect pushes only.
  std::vector<RecordedRequest> Pushes() const {
    std::vector<RecordedRequest> pushes;
    for (const RecordedRequest& request : vendor_.Requests())
      if (request.path == kPushPath) pushes.push_back(request);
    return pushes;
  }

  // Members are destroyed in reverse order: desk_ stops first, while the vendor, the environment
  // variable and the installed clock are all still alive.
  FakeClock clock_;
  InstalledClock installed_clock_{&clock_};
  FakeService vendor_;
  std::optional<ScopedEnv> cloud_env_;
  // Null until Start(); a test that forgets Start() dereferences null in every helper.
  std::unique_ptr<TestServer> desk_;
};

// ---- Ping and export ----

TEST_F(TeamSyncTest, PingNamesThisCopyAndItsBoundPort) {
  // The default Start points the cloud at vendor_; the ping does not contact it.
  Start();
  const Answer ping = Call(*desk_, "GET", "/api/zanovi/sync/ping");
  EXPECT_EQ(ping.status, 200);
  const TZanoviManager& manager = DeskManager();
  // The bound port appears twice, as "port" and inside lanPhoneURL. The product name is escaped
  // because it is spliced into JSON text.
  EXPECT_EQ(ping.body,
            Format(R"({"ok":true,"appSlug":"zanovi-hotel-pms","appName":"%s",)"
                   R"("version":"1.2.0","machineId":"%s","port":%d,)"
                   R"("lanPhoneURL":"http://%s:%d/"})",
                   JsonEscape(manager.ProductName()).c_str(), manager.MachineId().c_str(),
                   desk_->port(), manager.LanAddress().c_str(), desk_->port()));
}

TEST_F(TeamSyncTest, ExportCarriesTheDeskStateInOrder) {
  Start();
  // Adds a room so the exported state is not trivially empty.
  AddRoom("101");
  const Answer answer = Call(*desk_, "GET", "/api/zanovi/sync/export");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json reply = answer.json();
  EXPECT_EQ(Keys(reply), (std::vector<std::string>{"ok", "appSlug", "appName", "version",
                                                   "machineId", "exportedAt", "state"}));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["appSlug"], "zanovi-hotel-pms");
  EXPECT_EQ(reply["appName"], DeskManager().ProductName());
  EXPECT_EQ(reply["version"], "1.2.0");
  EXPECT_EQ(reply["machineId"], DeskManager().MachineId());
  // exportedAt is the pinned fake clock formatted as date plus time to the second.
  EXPECT_EQ(reply["exportedAt"], "2025-03-14 09:05:07");
  // The export embeds exactly what /api/state returns at that moment.
  EXPECT_EQ(reply["state"], State());
}

// Without a fixture, this test installs and clears the clock by hand.
TEST(TeamSyncLocal, ExportWithoutAReachableDeskLeavesOutTheState) {
  FakeClock clock;
  SetCurrentClock(&clock);
  {
    TempDir folder;
    TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay", folder.folder(), 19023, false);
    // Nothing listens on this port, so the state fetch fails. The export still succeeds but drops
    // the "state" member rather than reporting an error.
    manager.SetServingPort(static_cast<uint16_t>(testing::FreePort()));  // nobody listens
    const Json reply = Json::parse(ExportSyncState(manager));
    EXPECT_EQ(Keys(reply), (std::vector<std::string>{"ok", "appSlug", "appName", "version",
                                                     "machineId", "exportedAt"}));
  }
  SetCurrentClock(nullptr);
}

// ---- Replaying actions ----

TEST_F(TeamSyncTest, ImportReplaysAllowedActionsThroughTheDesk) {
  Start();
  const int room_id = AddRoom("101");
  // Only the first three entries complete an exchange. " post " and " /api/room " are trimmed to
  // add room 102. A string body is sent verbatim and the method defaults to POST, marking 101
  // DIRTY. The empty roomNo is refused by the desk yet still counts. Every later entry is skipped
  // before sending, so rooms 901 to 903 never appear.
  const Json actions = Json::array({
      {{"method", " post "},
       {"path", " /api/room "},
       {"body", {{"roomNo", "102"}, {"nightlyRateKES", 5000}}}},
      // A body already in JSON text is sent as it is.
      {{"path", "/api/room-status"},
       {"body", Format(R"({"roomId":%d,"status":"DIRTY"})", room_id)}},
      // Refused by the desk's own rule: still a completed exchange.
      {{"path", "/api/room"}, {"body", {{"roomNo", ""}}}},
      // Never replayed: sync routes, other places, disguised paths, odd methods.
      {{"path", "/api/zanovi/sync/import"},
       {"body",
        {{"actions",
          {{{"path", "/api/room"}, {"body", {{"roomNo", "901"}, {"nightlyRateKES", 5000}}}}}}}}},
      {{"path", "/api/zanovi/sync/cloud-now"}},
      {{"path", Format("http://127.0.0.1:%d/api/room", desk_->port())},
       {"body", {{"roomNo", "902"}, {"nightlyRateKES", 5000}}}},
      {{"path", "/api/room/../zanovi/sync/import"}, {"body", {{"actions", Json::array()}}}},
      {{"path", "/api/zanovi/%73ync/import"}, {"body", {{"actions", Json::array()}}}},
      {{"path", "/index.html"}},
      {{"path", "   "}},
      {{"method", "POST /api/room HTTP/1.1\r\nX-A: b\r\n\r\n"}, {"path", "/api/room"}},
      {{"body", {{"roomNo", "903"}, {"nightlyRateKES", 5000}}}},
      "/api/room",
      42,
  });
  // Sent over HTTP, so the import route itself passes through the desk's normal handling.
  const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/import", {{"actions", actions}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json reply = answer.json();
  EXPECT_EQ(Keys(reply), (std::vector<std::string>{"ok", "appliedCount", "state"}));
  // Three: two changes plus the refused add.
  EXPECT_EQ(reply["appliedCount"], 3);
  // The reply's state is taken after the replays, so it matches a fresh fetch.
  EXPECT_EQ(reply["state"], State());
  EXPECT_EQ(Rooms(), (std::map<std::string, std::string>{{"101", "DIRTY"}, {"102", "AVAILABLE"}}));
}

TEST_F(TeamSyncTest, ImportWithoutActionsAppliesNothing) {
  Start();
  // A missing actions member or a non-array one both apply nothing, and the current state is still
  // returned.
  for (const Json& request : {Json::object(), Json{{"actions", "nope"}}}) {
    const Json reply = Call(*desk_, "POST", "/api/zanovi/sync/import", request).json();
    EXPECT_EQ(reply["appliedCount"], 0);
    EXPECT_TRUE(reply.contains("state"));
  }
}

TEST_F(TeamSyncTest, ReplayedActionsPassTheAccessGate) {
  Start();
  std::string cashier;
  std::string viewer;
  {
    TZanoviManager& manager = DeskManager();
    // The manager is shared with the desk's threads, so the store is edited and tokens minted
    // under its lock.
    std::lock_guard<std::mutex> guard(manager.Lock());
    Json store = manager.DefaultAccessStore();
    store["enabled"] = true;
    // Appends a cashier and a viewer with empty pinHash to the default store, and enables the
    // gate.
    for (const char* role : {"cashier", "viewer"})
      store["users"].push_back({{"id", std::string("usr-") + role},
                                {"name", role},
                                {"username", role},
                                {"roleId", role},
                                {"pinHash", ""},
                                {"active", true}});
    manager.SaveAccessStore(store);
    // size() - 2 picks the cashier because the two users were appended cashier first. This holds
    // only while these are the last two entries.
    cashier = manager.NewSessionToken(store["users"][store["users"].size() - 2]);
    viewer = manager.NewSessionToken(store["users"].back());
  }
  // Each action carries its own token inside its body under _znvToken, and only when one is given.
  auto add_room = [](const std::string& room_no, const std::string& token) {
    Json body = {{"roomNo", room_no}, {"nightlyRateKES", 5000}};
    if (!token.empty()) body["_znvToken"] = token;
    return Json{{"path", "/api/room"}, {"body", body}};
  };
  // Expected outcome: 201 with the cashier token is created, 202 with no token is refused, and 203
  // with the viewer token is refused.
  const Json actions =
      Json::array({add_room("201", cashier), add_room("202", ""), add_room("203", viewer)});

  // The import itself is a change: without a session the gate answers first.
  EXPECT_EQ(Call(*desk_, "POST", "/api/zanovi/sync/import", {{"actions", actions}}).status, 401);

  // The outer cashier token only admits the import. Room 202 staying absent shows that this token
  // is not passed on to replays that lack their own.
  const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/import",
                             {{"actions", actions}, {"_znvToken", cashier}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Refused replays (401, 403) are completed exchanges all the same.
  EXPECT_EQ(answer.json()["appliedCount"], 3);
  // Only 201 exists, while appliedCount is 3.
  EXPECT_EQ(Rooms(), (std::map<std::string, std::string>{{"201", "AVAILABLE"}}));
}

// What a replay sends, seen by a stand-in that answers in place of the desk.
TEST(TeamSyncLocal, ReplaySendsMethodPathAndBodyAsQueued) {
  FakeService desk;
  TempDir folder;
  TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay", folder.folder(), 19023, false);
  // Points replays at the fake service, which records every request.
  manager.SetServingPort(static_cast<uint16_t>(desk.port()));
  // Four shapes. With no method, POST is used. Lowercase "put" is upper-cased. A string body goes
  // out verbatim. A missing body becomes "{}" on POST. GET drops its body but keeps the query
  // string.
  const Json actions = Json::array({
      {{"path", "/api/folio-pay"}, {"body", {{"bookingId", 7}, {"amountKES", 1500}}}},
      {{"method", "put"}, {"path", "/api/room"}, {"body", "{\"roomNo\":\"5\"}"}},
      {{"path", "/api/checkout"}},
      {{"method", "GET"}, {"path", "/api/folio-view?bookingId=7"}, {"body", {{"x", 1}}}},
  });
  // The stand-in answers 404 to everything: each exchange still counts.
  EXPECT_EQ(ApplyActions(manager, actions), 4);

  const std::vector<RecordedRequest> sent = desk.Requests();
  ASSERT_EQ(sent.size(), 4u);
  struct Expected {
    const char* method;
    const char* target;
    const char* body;
  };
  const Expected kExpected[] = {
      {"POST", "/api/folio-pay", R"({"bookingId":7,"amountKES":1500})"},
      {"PUT", "/api/room", R"({"roomNo":"5"})"},
      {"POST", "/api/checkout", "{}"},
      {"GET", "/api/folio-view?bookingId=7", ""},
  };
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(kExpected[i].target);
    EXPECT_EQ(sent[i].method, kExpected[i].method);
    EXPECT_EQ(sent[i].target, kExpected[i].target);
    EXPECT_EQ(sent[i].body, kExpected[i].body);
    // Accept is always set, but Content-Type is checked only where a body was sent, which excludes
    // the bodyless GET.
    EXPECT_EQ(sent[i].Header("Accept"), "application/json");
    if (*kExpected[i].body != '\0') {
      EXPECT_EQ(sent[i].Header("Content-Type"), "application/json");
    }
  }
}

TEST(TeamSyncLocal, ReplayablePaths) {
  struct Case {
    const char* path;
    bool replayable;
  };
  // Accepted: paths under a literal lowercase "/api/" outside the sync subtree, with a query that
  // may hold percent escapes. Refused: sync routes in any case, and no-"/api/" or bare "/api"
  // paths. Also refused: scheme or authority forms, empty or dot segments, and percent escapes
  // before the '?'. Backslashes, fragments, spaces, CR/LF and non-ASCII bytes are refused too.
  const Case kCases[] = {
      {"/api/room", true},
      {"/api/folio-view?bookingId=7&x=%20", true},
      {"/api/zanovi/customers", true},
      {"/api/zanovi/sync/import", false},
      {"/api/zanovi/SYNC/import", false},
      {"/api/zanovi/sync/ping", false},
      {"/api", false},
      {"/API/room", false},
      {"api/room", false},
      {"", false},
      {"http://127.0.0.1:19023/api/room", false},
      {"//evil.example/api/room", false},
      {"/api//room", false},
      {"/api/./room", false},
      {"/api/room/..", false},
      {"/api/%72oom", false},
      {"/api/room\\..\\x", false},
      {"/api/room#frag", false},
      {"/api/room name", false},
      {"/api/room\r\nX: y", false},
      {"/api/r\xC3\xB6om", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsReplayablePath(c.path), c.replayable);
  }
}

// A second copy of the program that fell back to the next port replays into
// its own database, never into the copy holding the port it asked for.
TEST_F(TeamSyncTest, SecondCopyReplaysIntoItsOwnDesk) {
  // The fixture's desk holds the port that the second copy will ask for.
  Start();
  TempDir folder;
  // Separate database under a temporary folder, sharing the pinned clock.
  THotelPmsDB store((folder / "data" / "hotel_pms.sqlite3").string(), &clock_);
  // Requests the desk's port, which is taken, so the second copy has to bind another.
  THotelPmsApiThread second(store, folder.folder(), static_cast<uint16_t>(desk_->port()));
  testing::StartAndWait(second);
  ASSERT_NE(second.ApiPort(), desk_->port());

  httplib::Client client("127.0.0.1", second.ApiPort());
  auto ping = client.Get("/api/zanovi/sync/ping");
  ASSERT_TRUE(ping);
  // Ping reports the port actually bound, not the one requested.
  EXPECT_EQ(Json::parse(ping->body)["port"], second.ApiPort());
  const Json import = {
      {"actions",
       {{{"path", "/api/room"}, {"body", {{"roomNo", "301"}, {"nightlyRateKES", 5000}}}}}}};
  auto reply = client.Post("/api/zanovi/sync/import", import.dump(), "application/json");
  ASSERT_TRUE(reply);
  const Json answer = Json::parse(reply->body);
  // The room lands in the second copy while the desk stays empty. This shows replays target the
  // serving port.
  EXPECT_EQ(answer["appliedCount"], 1);
  ASSERT_EQ(answer["state"]["rooms"].size(), 1u);
  EXPECT_EQ(answer["state"]["rooms"][0]["roomNo"], "301");
  EXPECT_TRUE(Rooms().empty());

  // The server is stopped and joined before store and folder go out of scope.
  second.StopServer();
  second.WaitFor();
}

// ---- Cloud sync ----

TEST_F(TeamSyncTest, CloudSyncPushesReplaysAndPushesAgain) {
  Start();
  const int room_id = AddRoom("101");
  // The first push receives one queued action that marks room 101 DIRTY. The plain ok reply then
  // answers the second push and any later one.
  CloudAnswers(
      {FakeReply::Json(200, Json{{"ok", true},
                                 {"queued_actions",
                                  {{{"method", "POST"},
                                    {"path", "/api/room-status"},
                                    {"body", {{"roomId", room_id}, {"status", "DIRTY"}}}}}}}
                                .dump()),
       FakeReply::Json(200, R"({"ok":true})")});

  // Padded lowercase codes: the room code comes back trimmed and upper-cased; the pass key is
  // trimmed but keeps its case.
  const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/cloud-now",
                             {{"syncRoomCode", " naivasha "}, {"syncPasskey", " lake-view "}});
  EXPECT_EQ(answer.status, 200);
  // syncedAt is time-of-day only, unlike the stored lastCloudSyncAt.
  EXPECT_EQ(answer.body,
            R"({"ok":true,"roomCode":"NAIVASHA","appliedMobileActions":1,"syncedAt":"09:05:07",)"
            R"("message":"Cloud Sync completed (1 mobile action(s) merged)."})");

  const std::vector<RecordedRequest> pushes = Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  // The first push carries the state before replay, and the second carries it after the queued
  // action ran.
  const char* kStatusBefore[] = {"AVAILABLE", "DIRTY"};
  for (size_t i = 0; i < pushes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pushes[i].method, "POST");
    EXPECT_EQ(pushes[i].Header("Content-Type"), "application/json");
    EXPECT_EQ(pushes[i].Header("Accept"), "application/json");
    const Json push = Json::parse(pushes[i].body);
    EXPECT_EQ(Keys(push), (std::vector<std::string>{"room_code", "passkey", "machine_id",
                                                    "consume_queue", "state"}));
    EXPECT_EQ(push["room_code"], "NAIVASHA");
    EXPECT_EQ(push["passkey"], "lake-view");
    EXPECT_EQ(push["machine_id"], DeskManager().MachineId());
    // consume_queue is true only on the first push, so the second push does not fetch the queue
    // again.
    EXPECT_EQ(push["consume_queue"], i == 0);
    EXPECT_EQ(push["state"]["rooms"][0]["status"], kStatusBefore[i]);
  }
  // Exact body of the second push: member order is fixed, and the state equals the desk's current
  // state.
  EXPECT_EQ(pushes[1].body, Json({{"room_code", "NAIVASHA"},
                                  {"passkey", "lake-view"},
                                  {"machine_id", DeskManager().MachineId()},
                                  {"consume_queue", false},
                                  {"state", State()}})
                                .dump());

  // A successful sync stores the normalised codes and the pinned clock time.
  const Json stored = DeskIntegrations();
  EXPECT_EQ(stored["syncRoomCode"], "NAIVASHA");
  EXPECT_EQ(stored["syncPasskey"], "lake-view");
  EXPECT_EQ(stored["lastCloudSyncAt"], "2025-03-14 09:05:07");
}

TEST_F(TeamSyncTest, NothingAppliedMeansOnePush) {
  Start();
  struct Case {
    const char* name;
    std::string answer;
  };
  // In all three cases nothing completes. In the third, one action is a sync route and the other
  // lies outside /api/, so both are skipped and no second push follows.
  const Case kCases[] = {
      {"no queue member", R"({"ok":true})"},
      {"empty queue", R"({"ok":true,"queued_actions":[]})"},
      {"only skipped actions",
       R"({"ok":true,"queued_actions":[{"path":"/api/zanovi/sync/import"},{"path":"/x"}]})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so Pushes() counts this round only.
    vendor_.ClearRequests();
    CloudAnswers({FakeReply::Json(200, c.answer)});
    const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/cloud-now",
                               {{"syncRoomCode", "LODGE"}, {"syncPasskey", "secret"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()["appliedMobileActions"], 0);
    EXPECT_EQ(answer.json()["message"], "Cloud Sync completed (0 mobile action(s) merged).");
    EXPECT_EQ(Pushes().size(), 1u);
  }
}

TEST_F(TeamSyncTest, StoredCodesServeABlankRequestAndStayUnchanged) {
  Start();
  // Stores codes through the integrations route; the reply is not checked here.
  Call(*desk_, "POST", "/api/zanovi/integrations",
       {{"syncRoomCode", "lodge"}, {"syncPasskey", "stored-key"}});
  CloudAnswers({FakeReply::Json(200, R"({"ok":true})")});
  // Blank or whitespace-only fields fall back to the stored codes. The stored lowercase room code
  // is pushed upper-cased.
  const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/cloud-now",
                             {{"syncRoomCode", ""}, {"syncPasskey", "  "}});
  EXPECT_EQ(answer.status, 200) << answer.body;
  ASSERT_EQ(Pushes().size(), 1u);
  const Json push = Json::parse(Pushes()[0].body);
  EXPECT_EQ(push["room_code"], "LODGE");
  EXPECT_EQ(push["passkey"], "stored-key");
  // The stored pass key is not overwritten by the blank request, while the sync time is still
  // recorded.
  EXPECT_EQ(DeskIntegrations()["syncPasskey"], "stored-key");
  EXPECT_EQ(DeskIntegrations()["lastCloudSyncAt"], "2025-03-14 09:05:07");
}

TEST_F(TeamSyncTest, RefusalsAndCloudFailures) {
  Start();
  struct Case {
    const char* name;
    Json request;
    std::optional<FakeReply> cloud;  // none: the cloud is never asked
    int status;
    std::string body;
  };
  const Json good = {{"syncRoomCode", "LODGE"}, {"syncPasskey", "secret"}};
  // Length and type checks run before the cloud is asked, so no push happens. " ab " trims to 2
  // characters, and non-string codes count as missing. A 200 reply with ok false becomes 422 with
  // the cloud's body passed through. A non-200 reply keeps its own status and body. ok must be
  // boolean true, so the string "true" is refused.
  const Case kCases[] = {
      {"short pass key",
       {{"syncRoomCode", "LODGE"}, {"syncPasskey", "abc"}},
       {},
       422,
       kCodesTooShort},
      {"short room code",
       {{"syncRoomCode", " ab "}, {"syncPasskey", "secret"}},
       {},
       422,
       kCodesTooShort},
      {"nothing given or stored", Json::object(), {}, 422, kCodesTooShort},
      {"codes of the wrong type",
       {{"syncRoomCode", 12345}, {"syncPasskey", true}},
       {},
       422,
       kCodesTooShort},
      {"answer not JSON", good, FakeReply::Text(200, "<html>busy</html>"), 502, kCloudUnreadable},
      {"answer not an object", good, FakeReply::Json(200, "[1,2]"), 502, kCloudUnreadable},
      {"refused with a good status", good,
       FakeReply::Json(200, R"({"ok":false,"error":"Wrong pass key for this room."})"), 422,
       R"({"ok":false,"error":"Wrong pass key for this room."})"},
      {"refused with its own status", good,
       FakeReply::Json(403, R"({"error":"Room locked","ok":false})"), 403,
       R"({"error":"Room locked","ok":false})"},
      {"ok not a yes", good, FakeReply::Json(200, R"({"ok":"true"})"), 422, R"({"ok":"true"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vendor_.ClearRequests();
    if (c.cloud) CloudAnswers({*c.cloud});
    const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/cloud-now", c.request);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // Exactly one push in the cases that script a cloud reply, and none otherwise.
    EXPECT_EQ(Pushes().size(), c.cloud ? 1u : 0u);
    // No failure stores anything, not even valid codes: syncRoomCode stays empty.
    EXPECT_EQ(DeskIntegrations()["lastCloudSyncAt"], "");
    EXPECT_EQ(DeskIntegrations()["syncRoomCode"], "");
  }
}

TEST_F(TeamSyncTest, UnreachableCloudIs502) {
  // The base URL points at a free port with no listener, so connecting fails.
  Start(Format("http://127.0.0.1:%d", testing::FreePort()));  // nobody listens
  const Answer answer = Call(*desk_, "POST", "/api/zanovi/sync/cloud-now",
                             {{"syncRoomCode", "LODGE"}, {"syncPasskey", "secret"}});
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.body, kCloudUnreachable);
  EXPECT_EQ(DeskIntegrations()["lastCloudSyncAt"], "");
}

TEST(TeamSyncLocal, UnreadableDeskStateIs500) {
  FakeService vendor;
  // The variable is set before the manager exists, so any cloud call would reach this fake.
  ScopedEnv cloud("ZANOVI_API_BASE", vendor.BaseUrl());
  TempDir folder;
  TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay", folder.folder(), 19023, false);
  manager.SetServingPort(static_cast<uint16_t>(testing::FreePort()));  // nobody listens
  int status = 0;
  // The error body is returned, and the status arrives through the out-parameter.
  EXPECT_EQ(RunCloudSync(manager, "LODGE", "secret", status), kStateUnreadable);
  EXPECT_EQ(status, 500);
  // The state read comes before the push, so its failure means the cloud is never contacted.
  EXPECT_EQ(vendor.RequestCount(), 0u);
}

// The background job's step runs a sync of its own: a manager without
// worker threads, pointed at the desk, with its own settings.
TEST_F(TeamSyncTest, BackgroundSyncRunsOnlyWhenSwitchedOnWithCodes) {
  Start();
  TempDir folder;
  // Own folder and settings, but it serves on the desk's port, so the state it pushes is the
  // desk's.
  TZanoviManager runner("zanovi-hotel-pms", "Zanovi Stay", folder.folder(), 19023, false);
  runner.SetServingPort(static_cast<uint16_t>(desk_->port()));
  // One reply, which repeats for every case.
  CloudAnswers({FakeReply::Json(200, R"({"ok":true,"queued_actions":[]})")});
  struct Case {
    const char* name;
    bool enabled;
    const char* room;
    const char* pass;
    bool syncs;
  };
  // " abc " trims to 3 characters and "LOD" is 3, so both fall below the four-character minimum.
  const Case kCases[] = {
      {"switched off", false, "LODGE", "secret", false},
      {"short pass key", true, "LODGE", " abc ", false},
      {"short room code", true, "LOD", "secret", false},
      {"switched on", true, "LODGE", "secret", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vendor_.ClearRequests();
    {
      // Settings are edited under the runner's lock, as in the desk.
      std::lock_guard<std::mutex> guard(runner.Lock());
      Json store = LoadIntegrations(runner);
      store["cloudSyncEnabled"] = c.enabled;
      store["syncRoomCode"] = c.room;
      store["syncPasskey"] = c.pass;
      // Cleared so each case's stored time reflects that case alone.
      store["lastCloudSyncAt"] = "";
      SaveIntegrations(runner, store);
    }
    RunBackgroundCloudSync(runner);
    ASSERT_EQ(Pushes().size(), c.syncs ? 1u : 0u);
    EXPECT_EQ(LoadIntegrations(runner)["lastCloudSyncAt"], c.syncs ? "2025-03-14 09:05:07" : "");
    if (c.syncs) {
      const Json push = Json::parse(Pushes()[0].body);
      EXPECT_EQ(push["room_code"], "LODGE");
      EXPECT_EQ(push["passkey"], "secret");
      EXPECT_EQ(push["state"], State());
    }
  }

  // A cloud that fails leaves the last sync time alone and raises nothing.
  {
    std::lock_guard<std::mutex> guard(runner.Lock());
    Json store = LoadIntegrations(runner);
    store["lastCloudSyncAt"] = "";
    SaveIntegrations(runner, store);
  }
  // The settings from the last case remain on, so only the cloud's 500 prevents the sync.
  CloudAnswers({FakeReply::Text(500, "down")});
  RunBackgroundCloudSync(runner);
  // The failure is swallowed without throwing, and the stored time is left as it was.
  EXPECT_EQ(LoadIntegrations(runner)["lastCloudSyncAt"], "");
}

// ---- Phone link ----

TEST(PhoneLink, FollowsTheBoundPortAndEncodesIt) {
  TempDir folder;
  TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay", folder.folder(), 19023, false);
  // Serves on 19024 although 19023 was requested; the link follows the served port.
  manager.SetServingPort(19024);
  const std::string link = PhoneLinkUrl(manager);
  EXPECT_EQ(link, "http://" + manager.LanAddress() + ":19024/");

  const std::string svg = QrCodeSvg(link);
  ASSERT_TRUE(StartsWith(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "));
  EXPECT_TRUE(EndsWith(svg, "\"/></svg>"));
  // A square symbol with its quiet zone: 4 * version + 17 modules + 8.
  int side_a = 0, side_b = 0;
  ASSERT_EQ(
      std::sscanf(svg.c_str(), "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\"",
                  &side_a, &side_b),
      2);
  EXPECT_EQ(side_a, side_b);
  // For example, a version 1 symbol has 21 modules, giving a side of 29, and (29 - 8 - 17) % 4 is
  // 0.
  EXPECT_EQ((side_a - 8 - 17) % 4, 0);
  // The same address with a different port yields a different symbol.
  EXPECT_NE(QrCodeSvg("http://" + manager.LanAddress() + ":19023/"), svg);
}

}  // namespace
}  // namespace zanovi
