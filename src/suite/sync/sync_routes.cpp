// Team sync: the routes under "/api/zanovi/sync/" and the background job's
// cloud sync step.
#include <mutex>

#include "common/request_values.h"
#include "common/text.h"
#include "suite/integrations/integration_store.h"
#include "suite/suite_routes.h"
#include "suite/sync/team_sync.h"

namespace zanovi {

bool HandleSyncRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                     std::string& body) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (method == "GET" && path == "/api/zanovi/sync/ping") {
    body = SyncPingReply(manager);
  } else if (method == "GET" && path == "/api/zanovi/sync/export") {
    body = ExportSyncState(manager);
  } else if (method == "POST" && path == "/api/zanovi/sync/import") {
    body = ImportSyncActions(manager, SuiteRequestObject(request.body));
  } else if (method == "POST" && path == "/api/zanovi/sync/cloud-now") {
    const Json sync_request = SuiteRequestObject(request.body);
    body = RunCloudSync(manager, TextMember(sync_request, "syncRoomCode").value_or(""),
                        TextMember(sync_request, "syncPasskey").value_or(""), status);
  } else {
    return false;
  }
  return true;
}

void RunBackgroundCloudSync(TZanoviManager& manager) {
  // A failed run only leaves lastCloudSyncAt as it was; the job goes on to
  // the update check whatever happens here.
  try {
    bool enabled = false;
    {
      std::lock_guard<std::mutex> guard(manager.Lock());
      enabled = IntegrationFlag(LoadIntegrations(manager), "cloudSyncEnabled");
    }
    // With no request values the run takes the stored room code and pass
    // key, and refuses (touching nothing) when either is shorter than four
    // characters.
    if (!enabled) return;
    int status = 200;
    RunCloudSync(manager, "", "", status);
  } catch (...) {
  }
}

}  // namespace zanovi
