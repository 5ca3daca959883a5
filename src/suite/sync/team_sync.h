// Team sync: phones and other desks of the property see the front-desk state
// and queue actions for it. Locally a phone asks this program directly; in
// the cloud a sync room of the vendor's service (room code + pass key) holds
// the latest snapshot of the desk and the actions mobile users queued.
//
// The suite never touches the desk's store: the snapshot is the program's own
// GET /api/state and every queued action is replayed as an HTTP request to
// this program's own port on 127.0.0.1, so it passes the access gate and the
// desk's rules exactly like a request typed at the desk.
//
// Thread-safety: every function may run on any thread. The manager lock is
// taken only around reads and the final write of the integrations store,
// never during a web call or a replay. Replays block the calling thread; the
// server's own connection threads answer them, so the caller must not hold a
// lock a front-desk route needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

// Room code and pass key each need at least this many characters.
inline constexpr size_t kMinSyncCodeLength = 4;

// "http://127.0.0.1:<port the server bound>": never the port asked for, which
// may belong to another copy of the program that holds it.
std::string LocalBaseUrl(const TZanoviManager& manager);

// The desk's state as GET /api/state on the local port answers it; none when
// the exchange failed or the answer is not a JSON document.
std::optional<Json> FetchLocalState(const TZanoviManager& manager);

// Whether a queued action's path may be replayed: under "/api/", never a sync
// route (a replay never triggers another replay), and plain enough that the
// path the server routes is the path checked here: printable ASCII without
// percent-escapes, backslashes, fragments, empty or dot segments.
bool IsReplayablePath(std::string_view path);

// GET /api/zanovi/sync/ping: who answers at this address.
std::string SyncPingReply(const TZanoviManager& manager);

// GET /api/zanovi/sync/export: identity, time and (when readable) the state.
std::string ExportSyncState(TZanoviManager& manager);

// Replays each queued action in order (method, path, body) against the local
// port; returns how many exchanges completed, whatever their status. Elements
// that are not objects, and actions whose method or path may not be replayed,
// are skipped and not counted.
int ApplyActions(const TZanoviManager& manager, const Json& actions);

// POST /api/zanovi/sync/import: {"actions":[...]} replayed, then the new state.
std::string ImportSyncActions(TZanoviManager& manager, const Json& request);

// One cloud sync run: push the state taking the room's queue, replay the
// queue, push the new state when anything was applied, record the time.
// Blank room code or pass key: the stored ones. Sets status (200, 422, 500,
// 502 or the cloud's own refusal status) and returns the reply text.
std::string RunCloudSync(TZanoviManager& manager, const std::string& room_code,
                         const std::string& passkey, int& status);

}  // namespace zanovi
