/*
 * Holds one static table of the outside services the suite calls, each with a display name, an
 * optional environment variable and a built-in base URL. ServiceBaseUrl finds a service's entry by
 * a linear scan, reads its variable afresh on every call, and returns the cleaned value when it is
 * set and not blank, or the built-in base otherwise.
 */
#include "suite/service_urls.h"

#include <stdexcept>

#include "common/text.h"
#include "platform/system.h"

namespace zanovi {

const std::vector<OutsideServiceEntry>& OutsideServiceTable() {
  // A function-local static, so the table is built once, on first use. EntryFor scans it in full,
  // so lookups do not depend on its order.
  static const std::vector<OutsideServiceEntry> table = {
      {OutsideService::kVendorCloud, "Zanovi cloud service", "ZANOVI_API_BASE",
       "https://cloud.zanovi.co.ke"},
      {OutsideService::kVault, "Zanovi cloud backup vault", "ZANOVI_VAULT_URL",
       "https://cloud.zanovi.co.ke"},
      {OutsideService::kPaystack, "Paystack", "ZANOVI_PAYSTACK_URL", "https://api.paystack.co"},
      {OutsideService::kPayPal, "PayPal", "ZANOVI_PAYPAL_URL", "https://api-m.paypal.com"},
      {OutsideService::kPayPalSandbox, "PayPal (sandbox)", "ZANOVI_PAYPAL_SANDBOX_URL",
       "https://api-m.sandbox.paypal.com"},
      {OutsideService::kMspace, "MSpace Bulk SMS", nullptr, "https://api.mspace.co.ke"},
      {OutsideService::kAfricasTalking, "Africa's Talking", "ZANOVI_AFRICASTALKING_URL",
       "https://api.africastalking.com"},
      {OutsideService::kAfricasTalkingSandbox, "Africa's Talking (sandbox)",
       "ZANOVI_AFRICASTALKING_SANDBOX_URL", "https://api.sandbox.africastalking.com"},
      {OutsideService::kTwilio, "Twilio", "ZANOVI_TWILIO_URL", "https://api.twilio.com"},
      {OutsideService::kVonage, "Vonage", "ZANOVI_VONAGE_URL", "https://rest.nexmo.com"},
      {OutsideService::kClickSend, "ClickSend", "ZANOVI_CLICKSEND_URL",
       "https://rest.clicksend.com"},
      {OutsideService::kResend, "Resend", "ZANOVI_RESEND_URL", "https://api.resend.com"},
      {OutsideService::kSendGrid, "SendGrid", "ZANOVI_SENDGRID_URL", "https://api.sendgrid.com"},
      {OutsideService::kBrevo, "Brevo", "ZANOVI_BREVO_URL", "https://api.brevo.com"},
      {OutsideService::kMailgun, "Mailgun", "ZANOVI_MAILGUN_URL", "https://api.mailgun.net"},
      {OutsideService::kPostmark, "Postmark", "ZANOVI_POSTMARK_URL", "https://api.postmarkapp.com"},
      {OutsideService::kMetaGraph, "Meta Graph API (WhatsApp Cloud API)", "ZANOVI_META_GRAPH_URL",
       "https://graph.facebook.com"},
      {OutsideService::kUltraMsg, "UltraMsg", "ZANOVI_ULTRAMSG_URL", "https://api.ultramsg.com"},
  };
  return table;
}

namespace {
// Throws logic_error when an enumerator has no row, so a service added to the enum without a row
// fails on its first use.
const OutsideServiceEntry& EntryFor(OutsideService service) {
  for (const OutsideServiceEntry& entry : OutsideServiceTable()) {
    if (entry.service == service) return entry;
  }
  throw std::logic_error("outside service missing from the table of base URLs");
}
}  // namespace

// Only one trailing separator is removed, so a value ending in "//" keeps one slash. A blank value
// gives an empty string.
std::string CleanBaseUrl(const std::string& configured) {
  std::string base = Trim(configured);
  if (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  return base;
}

std::string DefaultServiceBaseUrl(OutsideService service) { return EntryFor(service).default_base; }

std::string ServiceBaseUrl(OutsideService service) {
  const OutsideServiceEntry& entry = EntryFor(service);
  // Entries with a null variable skip the environment and always use the built-in base.
  if (entry.env_variable != nullptr) {
    const std::string configured = GetEnv(entry.env_variable);
    if (!IsBlank(configured)) return CleanBaseUrl(configured);
  }
  return entry.default_base;
}

}  // namespace zanovi
