// Support tickets and error reports: tickets are kept in "zanovi_tickets.json"
// and sent to the vendor cloud service; error reports are sent once.
#pragma once

#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

// POST /api/zanovi/support-ticket (the reply's status is always 200). The
// provider-request route files its wish through this too.
std::string SubmitSupportTicket(TZanoviManager& manager, const Json& request);

}  // namespace zanovi
