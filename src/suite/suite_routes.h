// The suite's features as the gateway and the background job meet them.
// Each feature answers its own routes under "/api/zanovi/": given a request
// that passed the access gate, a handler returns true when the method and
// path are one of its routes, with the reply body and status set (status
// starts at 200); false leaves the request to the next feature.
#pragma once

#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

// The request object of the POST handlers: the body when it is a JSON
// object, else an empty object (parse errors are ignored here).
Json SuiteRequestObject(const std::string& body);

bool HandleBackupRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                       std::string& body);
bool HandleMessagingRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                          std::string& body);
bool HandlePaymentRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                        std::string& body);
// Support tickets, error reports and software updates.
bool HandleSupportRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                        std::string& body);
bool HandleSyncRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                     std::string& body);

// ---- Steps of the background job, in the order it runs them ----
// Sends the support tickets not yet delivered.
void UploadPendingTickets(TZanoviManager& manager);
// The cloud team sync with the stored room code and pass key, when cloud
// sync is switched on and both are long enough.
void RunBackgroundCloudSync(TZanoviManager& manager);
// The update check: manifest, download, digest, staged swap script.
void RunUpdateCheck(TZanoviManager& manager);

}  // namespace zanovi
