// Support tickets and error reports: tickets are kept in "zanovi_tickets.json"
// and sent to the vendor cloud service; error reports are sent once, and one
// that cannot be sent waits in "zanovi_error_reports.json" for the
// background job.
#pragma once

#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

inline constexpr char kTicketsFile[] = "zanovi_tickets.json";
// Error reports not yet delivered, oldest first, at most kMaxPendingErrorReports.
inline constexpr char kPendingErrorReportsFile[] = "zanovi_error_reports.json";
inline constexpr size_t kMaxPendingErrorReports = 50;

// POST /api/zanovi/support-ticket (the reply's status is always 200). The
// provider-request route files its wish through this too. Sends the ticket
// without the manager lock, then stores it first in the ticket store under
// the lock, delivered or not.
std::string SubmitSupportTicket(TZanoviManager& manager, const Json& request);

// POST /api/zanovi/error-report: sends the report at once; one that cannot
// be sent is kept for the background job. Replies {"ok":true,"sent":...,
// "message":...} with status 200.
std::string SendErrorReport(TZanoviManager& manager, const Json& request);

// The ticket and error-report objects as the vendor cloud service receives
// them, members in its order.
Json BuildSupportTicket(const TZanoviManager& manager, const std::string& name,
                        const std::string& email, const std::string& phone,
                        const std::string& subject, const std::string& message);
Json BuildErrorReport(const TZanoviManager& manager, const Json& request);

}  // namespace zanovi
