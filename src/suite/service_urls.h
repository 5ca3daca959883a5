// The base URLs of every outside service the suite calls, in one table: the
// services' published hosts by default, each movable by an environment
// variable so that a test (or a hotel behind a relay) points it elsewhere.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

enum class OutsideService {
  kVendorCloud,  // the suite maker's service: tickets, updates, team sync
  kVault,        // the vendor's cloud backup vault
  kPaystack,
  kPayPal,
  kPayPalSandbox,
  kMspace,
  kAfricasTalking,
  kAfricasTalkingSandbox,
  kTwilio,
  kVonage,
  kClickSend,
  kResend,
  kSendGrid,
  kBrevo,
  kMailgun,
  kPostmark,
  kMetaGraph,  // Meta Graph API (WhatsApp Cloud API)
  kUltraMsg,
};

struct OutsideServiceEntry {
  OutsideService service;
  const char* name;          // for people: "Paystack", "PayPal (sandbox)"
  const char* env_variable;  // moves the base; null when none does here
  const char* default_base;  // published base, no trailing "/"
};

// Every service, in the order of the enum.
const std::vector<OutsideServiceEntry>& OutsideServiceTable();

// The service's base URL without a trailing separator. The environment
// variable is read at each call: when set and not blank, its trimmed value
// with one trailing "/" or "\" removed; otherwise the built-in base.
// The vendor cloud's variable is ZANOVI_API_BASE. MSpace has none here: its
// send URL has its own setting (ZANOVI_MSPACE_URL), read by the manager.
std::string ServiceBaseUrl(OutsideService service);

// The built-in base, whatever the environment says.
std::string DefaultServiceBaseUrl(OutsideService service);

// The rule applied to a configured base: trimmed, one trailing "/" or "\"
// removed; empty when the text is blank.
std::string CleanBaseUrl(const std::string& configured);

}  // namespace zanovi
