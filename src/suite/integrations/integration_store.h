// The integrations store "zanovi_integrations.json" (credentials and
// preferences of payments, SMS, e-mail, WhatsApp, printer, modem, team sync
// and notifications), its read-only view, its save endpoint, and the SMS log
// "zanovi_sms_log.json" (the last 50 bulk-SMS sends, newest first).
//
// Both stores live on disk only: every reader loads the file, every change
// rewrites it whole (atomically, owner read/write only). A file that does not
// parse, or holds the wrong kind of value, reads as missing.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace zanovi {

class TZanoviManager;

inline constexpr char kIntegrationsFile[] = "zanovi_integrations.json";
inline constexpr char kSmsLogFile[] = "zanovi_sms_log.json";
inline constexpr size_t kMaxSmsLogEntries = 50;

// The text with leading and trailing blanks and control characters (every
// byte up to 0x20) removed: the trimming of every suite save.
std::string TrimControls(std::string_view text);

// MSpace's send-text URL, the default of "mspaceEndpoint".
std::string DefaultMspaceEndpoint();

// A freshly made store: every key with a default, in the store's order
// ("smsProvider", "emailProvider", "waProvider" and their config objects are
// absent until saved).
Json DefaultIntegrations();

// The store, or the default object when the file is missing or not an
// object. Takes no lock: writes replace the file in one step, so a reader
// sees one whole version.
Json LoadIntegrations(const TZanoviManager& manager);
// Writes the whole object. Caller holds the manager lock.
void SaveIntegrations(const TZanoviManager& manager, const Json& store);

// A text member of the store with its read default when missing or not
// text: "KES" for paystackCurrency, "live" for paypalMode, the default send
// URL for mspaceEndpoint, "POST_JSON" for mspaceMethod, "mspace" for
// smsProvider and defaultSmsChannel, "resend" for emailProvider, "direct_wa"
// for waProvider, empty text for every other key.
std::string IntegrationText(const Json& store, const std::string& key);
// A yes/no member with its read default: true for notificationsEnabled,
// false for every other key.
bool IntegrationFlag(const Json& store, const std::string& key);

// What the information endpoint shows under "integrations": plain values with
// their read defaults, the secrets only as "...Configured" flags and masks
// (the sync pass key as a flag alone), the provider config objects as stored
// (an empty object when none).
Json IntegrationsView(const Json& store);

// POST /api/zanovi/integrations: applies the members of the request object
// to the store under the manager lock and answers the fixed success reply.
// Blank secrets keep the stored ones; a clear flag, applied after its
// secret, empties it.
std::string HandleSaveIntegrations(TZanoviManager& manager, const Json& request);

// Adds a send to the front of the SMS log (local time now), keeping the
// newest 50. Takes the manager lock.
void AppendSmsLog(TZanoviManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipients);
// The log, newest first; empty when missing. Takes no lock (see
// LoadIntegrations).
Json LoadSmsLog(const TZanoviManager& manager);

}  // namespace zanovi
