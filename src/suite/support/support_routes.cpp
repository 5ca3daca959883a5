// Support tickets, error reports and updates: the routes under "/api/zanovi/".
#include "suite/suite_routes.h"

namespace zanovi {

bool HandleSupportRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                        std::string& body) {
  (void)manager, (void)request, (void)status, (void)body;
  return false;
}

}  // namespace zanovi

namespace zanovi {

void UploadPendingTickets(TZanoviManager& manager) { (void)manager; }
void RunUpdateCheck(TZanoviManager& manager) { (void)manager; }

}  // namespace zanovi
