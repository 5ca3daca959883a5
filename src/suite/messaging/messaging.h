// Messaging: bulk SMS (through MSpace Bulk SMS or a GSM modem, written to the
// SMS log), single messages by SMS, e-mail and WhatsApp through the provider
// chosen in the integrations store, and requests for a new provider (filed as
// a support ticket).
//
// Thread-safety: the handlers run on the server's connection threads, several
// at once. They read the integrations store without the manager lock (the
// bulk sender takes it around its read) and make their web calls and modem
// exchanges without it; SMS log appends take it themselves.
#pragma once

#include <string>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

// POST /api/zanovi/sms/send. Each handler returns the reply text and sets
// status (200 unless the reply says otherwise: 422 for missing input or
// settings, 502 when the service refused or could not be reached).
std::string SendBulkSms(TZanoviManager& manager, const Json& request, int& status);
// POST /api/zanovi/messaging/send.
std::string SendMessage(TZanoviManager& manager, const Json& request, int& status);
// POST /api/zanovi/provider-request: the support ticket operation's reply.
std::string RequestProvider(TZanoviManager& manager, const Json& request, int& status);

}  // namespace zanovi
