// Backups: the routes under "/api/zanovi/".
#include "suite/suite_routes.h"

namespace zanovi {

bool HandleBackupRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                       std::string& body) {
  (void)manager, (void)request, (void)status, (void)body;
  return false;
}

}  // namespace zanovi
