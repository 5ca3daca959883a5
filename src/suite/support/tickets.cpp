// Support tickets and error reports.
#include "suite/support/tickets.h"

namespace zanovi {

std::string SubmitSupportTicket(TZanoviManager& manager, const Json& request) {
  (void)manager, (void)request;
  return R"({"ok":false,"error":"Support tickets are not available yet."})";
}

}  // namespace zanovi
