/*
 * Backs the team sync routes and the cloud sync step. The desk reads its own state from this
 * server over loopback (/api/state). Queued phone actions are replayed as ordinary HTTP requests
 * against the same local API, so they go through the normal routes. RunCloudSync pushes that state
 * to the vendor cloud with the room code and pass key and takes back the queued actions. It
 * replays them and pushes once more if any were applied, then records the room code and sync time
 * in the integration store. The manager lock is held only around the integration store, never
 * across a web call.
 */
#include "suite/sync/team_sync.h"

#include <mutex>

#include "common/request_values.h"
#include "common/text.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "suite/integrations/integration_store.h"
#include "suite/integrations/outbound_http.h"
#include "suite/service_urls.h"
#include "suite/sync/phone_link.h"

namespace zanovi {
namespace {

constexpr char kJsonType[] = "application/json";

constexpr char kCodesTooShort[] =
    R"({"ok":false,"error":"Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first."})";
constexpr char kStateUnreadable[] =
    R"({"ok":false,"error":"Could not read local application state for cloud sync."})";
constexpr char kCloudUnreachable[] =
    R"({"ok":false,"error":"Could not connect to Zanovi Cloud Sync. Please check your internet connection."})";
constexpr char kCloudUnreadable[] =
    R"({"ok":false,"error":"Could not complete Cloud Sync right now. Please try again."})";

// Characters, not bytes: a pass key may hold letters outside ASCII.
size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
  // once: "né" is three bytes but two characters.
  for (unsigned char byte : text)
    if ((byte & 0xC0) != 0x80) ++count;
  return count;
}

// An HTTP method token as the server routes them: letters only, so nothing
// else can ride into the request line.
bool IsPlainMethod(std::string_view method) {
  // Callers uppercase the method first, so "post" arrives as "POST" and passes. An empty method is
  // refused.
  if (method.empty()) return false;
  for (char c : method)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

std::string CloudPushUrl(const TZanoviManager& manager) {
  return ServiceBaseUrl(OutsideService::kVendorCloud) + "/api/suite/" + manager.AppSlug() +
         "/cloud-sync/push";
}

struct PushOutcome {
  HttpResult exchange;
  std::optional<Json> answer;  // the answer when it is a JSON object
};

PushOutcome PushToCloud(const TZanoviManager& manager, const std::string& room,
                        const std::string& pass, bool consume_queue, const Json& state) {
  Json push = Json::object();
  push["room_code"] = room;
  push["passkey"] = pass;
  push["machine_id"] = manager.MachineId();
  push["consume_queue"] = consume_queue;
  push["state"] = state;
  PushOutcome outcome;
  // The push is the only place the room code and pass key leave the desk. Both are sent as given,
  // with the room code already uppercased.
  outcome.exchange =
      HttpRequest("POST", CloudPushUrl(manager), DumpJson(push), kJsonType, kJsonType);
  // The answer is parsed only when the exchange succeeded. A transport failure and an unreadable
  // body stay distinguishable, and RunCloudSync reports them as different errors.
  if (outcome.exchange.ok) outcome.answer = TryParseJsonObject(outcome.exchange.body);
  return outcome;
}

}  // namespace

std::string LocalBaseUrl(const TZanoviManager& manager) {
  return Format("http://127.0.0.1:%d", manager.ServingPort());
}

std::optional<Json> FetchLocalState(const TZanoviManager& manager) {
  const HttpResult reply =
      HttpRequest("GET", LocalBaseUrl(manager) + "/api/state", "", "", kJsonType);
  // Only a good answer is the state: an error reply pushed as the snapshot
  // would wipe what the phones show.
  if (!reply.ok || reply.body.empty() || reply.status < 200 || reply.status > 299) return {};
  Json state = Json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  // A body that is not JSON parses to a discarded value and yields no state.
  if (state.is_discarded()) return {};
  return state;
}

bool IsReplayablePath(std::string_view path) {
  // Only the local API is replayed, and never the sync routes themselves, so a queued action
  // cannot start another import or cloud sync.
  if (!StartsWith(path, "/api/")) return false;
  // The prefix test is lowercased, so "/api/ZANOVI/sync/…" is refused as well.
  if (StartsWith(LowerAscii(path), "/api/zanovi/sync/")) return false;
  for (char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Control characters, spaces, non-ASCII bytes, backslashes and fragments are refused outright,
    // before the route is inspected.
    if (byte <= 0x20 || byte >= 0x7F || c == '\\' || c == '#') return false;
  }
  // The server decodes percent-escapes and the HTTP client folds "." and ".."
  // segments, either of which could turn a checked path into another one.
  const std::string_view route = path.substr(0, path.find('?'));
  // Only the part before "?" is checked for escapes and doubled slashes; the query string may hold
  // "%".
  if (Contains(route, "%") || Contains(route, "//")) return false;
  size_t start = 1;
  // Walks each segment between slashes: "/api/a/../zanovi/sync/x" is refused at "..", while
  // "/api/rooms/" passes with an empty last segment.
  while (start <= route.size()) {
    size_t end = route.find('/', start);
    if (end == std::string_view::npos) end = route.size();
    const std::string_view segment = route.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string SyncPingReply(const TZanoviManager& manager) {
  return Format(
      R"({"ok":true,"appSlug":"%s","appName":"%s","version":"%s","machineId":"%s","port":%d,"lanPhoneURL":"%s"})",
      JsonEscape(manager.AppSlug()).c_str(), JsonEscape(manager.ProductName()).c_str(),
      kSuiteVersion, JsonEscape(manager.MachineId()).c_str(), manager.ServingPort(),
      JsonEscape(PhoneLinkUrl(manager)).c_str());
}

std::string ExportSyncState(TZanoviManager& manager) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["appSlug"] = manager.AppSlug();
  reply["appName"] = manager.ProductName();
  reply["version"] = kSuiteVersion;
  reply["machineId"] = manager.MachineId();
  reply["exportedAt"] = TimeStampText(CurrentClock().Now());
  // When the local state cannot be read, the export still succeeds, just without a "state" member.
  if (std::optional<Json> state = FetchLocalState(manager)) reply["state"] = std::move(*state);
  return DumpJson(reply);
}

int ApplyActions(const TZanoviManager& manager, const Json& actions) {
  if (!actions.is_array()) return 0;
  const std::string base = LocalBaseUrl(manager);
  int applied = 0;
  for (const Json& action : actions) {
    if (!action.is_object()) continue;
    const std::string method =
        UpperAscii(TrimControls(TextMember(action, "method").value_or("POST")));
    const std::string path = TrimControls(TextMember(action, "path").value_or(""));
    if (!IsPlainMethod(method) || !IsReplayablePath(path)) continue;
    std::string body = "{}";
    const auto sent = action.find("body");
    // An object body is serialized and a string body sent as it is. A missing body, or one of any
    // other type such as an array or number, is sent as "{}".
    if (sent != action.end()) {
      if (sent->is_object())
        body = DumpJson(*sent);
      else if (sent->is_string())
        body = sent->get<std::string>();
    }
    // Only requests the HTTP client reports as ok are counted; a failed replay is skipped, not
    // retried.
    if (HttpRequest(method, base + path, body, kJsonType, kJsonType).ok) ++applied;
  }
  return applied;
}

std::string ImportSyncActions(TZanoviManager& manager, const Json& request) {
  const auto actions = request.find("actions");
  // A missing or non-array "actions" applies nothing, but the reply is still ok and still carries
  // the current state.
  const int applied =
      actions != request.end() && actions->is_array() ? ApplyActions(manager, *actions) : 0;
  Json reply = Json::object();
  reply["ok"] = true;
  reply["appliedCount"] = applied;
  if (std::optional<Json> state = FetchLocalState(manager)) reply["state"] = std::move(*state);
  return DumpJson(reply);
}

std::string RunCloudSync(TZanoviManager& manager, const std::string& room_code,
                         const std::string& passkey, int& status) {
  const std::string given_room = TrimControls(room_code);
  const std::string given_pass = TrimControls(passkey);
  std::string room;
  std::string pass;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    const Json store = LoadIntegrations(manager);
    // A given room code or pass key overrides the stored one. The room code is always uppercased;
    // the pass key keeps its case.
    room = UpperAscii(given_room.empty() ? TrimControls(IntegrationText(store, "syncRoomCode"))
                                         : given_room);
    pass = given_pass.empty() ? TrimControls(IntegrationText(store, "syncPasskey")) : given_pass;
  }
  // The reply status is set through the out parameter. Each early return leaves the integration
  // store untouched, so lastCloudSyncAt keeps its old value.
  if (CharacterCount(room) < kMinSyncCodeLength || CharacterCount(pass) < kMinSyncCodeLength) {
    status = 422;
    return kCodesTooShort;
  }

  std::optional<Json> state = FetchLocalState(manager);
  if (!state) {
    status = 500;
    return kStateUnreadable;
  }
  const PushOutcome first = PushToCloud(manager, room, pass, /*consume_queue=*/true, *state);
  if (!first.exchange.ok) {
    status = 502;
    return kCloudUnreachable;
  }
  if (!first.answer) {
    status = 502;
    return kCloudUnreadable;
  }
  const Json& answer = *first.answer;
  const auto ok = answer.find("ok");
  if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) {
    // The cloud's own refusal is passed back as it stands. If its HTTP status was below 400, for
    // example 200 with "ok":false, the route answers 422; otherwise a status such as 403 is kept.
    status = first.exchange.status < 400 ? 422 : first.exchange.status;
    return DumpJson(answer);
  }

  int applied = 0;
  const auto queued = answer.find("queued_actions");
  if (queued != answer.end() && queued->is_array() && !queued->empty()) {
    applied = ApplyActions(manager, *queued);
    // The room now shows the desk as the replays left it; this push takes
    // nothing from the queue and its outcome changes nothing here.
    if (applied > 0) {
      if (std::optional<Json> after = FetchLocalState(manager))
        PushToCloud(manager, room, pass, /*consume_queue=*/false, *after);
    }
  }

  const LocalDateTime now = CurrentClock().Now();
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    Json store = LoadIntegrations(manager);
    store["syncRoomCode"] = room;
    // The room code is always saved. The pass key is saved only when the request supplied one, so
    // a run on the stored pass key does not rewrite it.
    if (!given_pass.empty()) store["syncPasskey"] = given_pass;
    store["lastCloudSyncAt"] = TimeStampText(now);
    SaveIntegrations(manager, store);
  }
  status = 200;
  return Format(
      R"({"ok":true,"roomCode":"%s","appliedMobileActions":%d,"syncedAt":"%s","message":"Cloud Sync completed (%d mobile action(s) merged)."})",
      JsonEscape(room).c_str(), applied,
      Format("%.2d:%.2d:%.2d", now.hour, now.minute, now.second).c_str(), applied);
}

}  // namespace zanovi
