// Team sync: the routes under "/api/zanovi/".
#include "suite/suite_routes.h"

namespace zanovi {

bool HandleSyncRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                     std::string& body) {
  (void)manager, (void)request, (void)status, (void)body;
  return false;
}

}  // namespace zanovi

namespace zanovi {

void RunBackgroundCloudSync(TZanoviManager& manager) { (void)manager; }

}  // namespace zanovi
