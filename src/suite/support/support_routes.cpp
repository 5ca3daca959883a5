// Support tickets, error reports and updates: the routes under "/api/zanovi/".
#include <string>

#include "suite/suite_routes.h"
#include "suite/support/tickets.h"
#include "suite/support/updates.h"

namespace zanovi {

namespace {

constexpr char kCheckUpdateReply[] =
    R"({"ok":true,"message":"Checking zanovi.co.ke for the latest updates in the background."})";
constexpr char kRestartReply[] = R"({"ok":true,"restarting":true})";

}  // namespace

bool HandleSupportRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                        std::string& body) {
  if (request.method != "POST") return false;
  if (request.path == "/api/zanovi/support-ticket") {
    body = SubmitSupportTicket(manager, SuiteRequestObject(request.body));
  } else if (request.path == "/api/zanovi/error-report") {
    body = SendErrorReport(manager, SuiteRequestObject(request.body));
  } else if (request.path == "/api/zanovi/check-update") {
    manager.StartBackgroundJob();
    body = kCheckUpdateReply;
  } else if (request.path == "/api/zanovi/restart-update") {
    RunStagedUpdate(manager);
    body = kRestartReply;
    // The server finishes the replies in progress, this one included, before
    // the orderly shutdown ends the process with exit code 0.
    StopThisProgram();
  } else {
    return false;
  }
  status = 200;
  return true;
}

}  // namespace zanovi
