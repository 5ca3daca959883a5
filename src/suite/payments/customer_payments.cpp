/*
 * Starts customer payments into the merchant's own Paystack and PayPal accounts, and answers the
 * verify calls that report whether a payment went through. Each handler copies the merchant
 * settings through ReadMerchantSettings, which holds the manager lock only while the integrations
 * store loads, so the gateway calls after it run unlocked. Each handler answers a whole JSON text
 * and writes status only when it refuses. A Paystack start tries an M-Pesa charge, then a hosted
 * checkout link under the same reference. PayPal calls first trade the client ID and secret for an
 * access token, then create, read or capture an order with it.
 */
#include "suite/payments/customer_payments.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/crypto.h"
#include "common/request_values.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "suite/integrations/integration_store.h"
#include "suite/integrations/outbound_http.h"
#include "suite/service_urls.h"
#include "suite/suite_text.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

namespace {

constexpr char kJsonType[] = "application/json";

// Sent as the customer's address when the guest gave none: Paystack requires one.
constexpr char kPlaceholderCustomerEmail[] = "customer@zanovi.co.ke";

// Replies are complete JSON texts. Those with % fields are filled by Format in printf style, and
// each reference, phone, link, status, description or error text is put through JsonEscape before
// it fills a %s field.
constexpr char kPaystackKeyMissing[] =
    R"({"ok":false,"error":"Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in Paystack & Bulk SMS settings first."})";
constexpr char kPaystackAmountMissing[] =
    R"({"ok":false,"error":"Enter a payment amount greater than zero."})";
// The amount is shown in the currency as the request gave it, for example 1500 as 1500.00, while
// the gateway was sent cents.
constexpr char kPaystackChargeSent[] =
    R"({"ok":true,"reference":"%s","phone":"%s","amount":%.2f,"message":"M-Pesa STK prompt sent to customer (%s). Watching for confirmation..."})";
constexpr char kPaystackCheckoutReady[] =
    R"({"ok":true,"fallback_checkout":true,"reference":"%s","authorization_url":"%s","message":"Paystack checkout link ready. Watching live for customer payment confirmation..."})";
constexpr char kPaystackRejected[] =
    R"({"ok":false,"error":"Paystack rejected customer charge initiation. Check your Merchant Paystack Secret Key and currency."})";
constexpr char kPaystackReferenceMissing[] =
    R"({"ok":false,"paid":false,"error":"Missing reference."})";
constexpr char kPaystackKeyNotConfigured[] =
    R"({"ok":false,"paid":false,"error":"Merchant Paystack Secret Key not configured."})";
// The amount here is the gateway's minor units divided back by 100.
constexpr char kPaystackVerified[] =
    R"({"ok":true,"paid":%s,"status":"%s","reference":"%s","amount":%.2f,"gateway_response":"%s"})";

// Answered when the gateway cannot be reached or its answer cannot be read. Status is left as it
// was, so the polling page simply asks again.
constexpr char kPending[] = R"({"ok":true,"paid":false,"status":"pending"})";

// The three token failures are plain texts, wrapped into a JSON error reply by CreatePayPalOrder.
constexpr char kPayPalConnectFailed[] = "Could not connect to PayPal OAuth2 server.";
constexpr char kPayPalTokenInvalid[] = "Invalid PayPal token response.";
constexpr char kPayPalCredentialsRejected[] = "PayPal rejected Merchant Client ID / Secret.";
constexpr char kPayPalAmountMissing[] =
    R"({"ok":false,"error":"Enter a valid USD amount greater than 0."})";
constexpr char kPayPalCredentialsMissing[] =
    R"({"ok":false,"error":"Save your Merchant PayPal Client ID and Secret Key above first."})";
// The description is JSON-escaped. The value is the USD amount printed with two decimals as a
// string, so 12.5 goes as "12.50".
constexpr char kPayPalOrderBody[] =
    R"({"intent":"CAPTURE","purchase_units":[{"description":"%s","amount":{"currency_code":"USD","value":"%s"}}],"application_context":{"shipping_preference":"NO_SHIPPING","user_action":"PAY_NOW"}})";
constexpr char kPayPalOrderFailed[] = R"({"ok":false,"error":"Could not create PayPal order."})";
constexpr char kPayPalNoApprovalLink[] =
    R"({"ok":false,"error":"PayPal did not return an approval link. Verify your Merchant PayPal credentials."})";
constexpr char kPayPalOrderCreated[] =
    R"({"ok":true,"orderId":"%s","approve_url":"%s","amountUsd":%.2f,"message":"PayPal checkout opened ($%.2f USD). Watching live for confirmation..."})";
constexpr char kPayPalOrderIdMissing[] = R"({"ok":false,"paid":false,"error":"Missing orderId."})";
constexpr char kPayPalNotConfigured[] =
    R"({"ok":false,"paid":false,"error":"Merchant PayPal credentials not configured."})";
constexpr char kPayPalVerified[] = R"({"ok":true,"paid":%s,"status":"%s","reference":"%s"})";

// A copy of the merchant fields, taken while the lock is held, so the web calls that use it need
// no lock.
struct MerchantSettings {
  std::string paystack_secret;
  std::string paystack_currency;
  std::string paypal_client_id;
  std::string paypal_secret;
  std::string paypal_mode;
};

// The lock covers only LoadIntegrations. Trimming and upper-casing run after it is released, so a
// currency stored as " kes" becomes "KES".
MerchantSettings ReadMerchantSettings(const TZanoviManager& manager) {
  Json store;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    store = LoadIntegrations(manager);
  }
  MerchantSettings settings;
  settings.paystack_secret = TrimControls(IntegrationText(store, "paystackSecretKey"));
  settings.paystack_currency = UpperAscii(TrimControls(IntegrationText(store, "paystackCurrency")));
  settings.paypal_client_id = TrimControls(IntegrationText(store, "paypalClientId"));
  settings.paypal_secret = TrimControls(IntegrationText(store, "paypalClientSecret"));
  settings.paypal_mode = TrimControls(IntegrationText(store, "paypalMode"));
  return settings;
}

// A credential as it may stand in a header line: control bytes inside a
// stored key would otherwise end the line and start another header.
std::string HeaderSafe(std::string_view value) {
  std::string safe;
  safe.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) safe.push_back(c);
  }
  return safe;
}

// The token passes through HeaderSafe, so the Authorization header always stays one line.
std::string BearerLine(const std::string& token) {
  return "Authorization: Bearer " + HeaderSafe(token);
}

// A yes/no request member: only a JSON true counts as yes.
bool FlagMember(const Json& request, std::string_view key) {
  const auto found = request.find(key);
  return found != request.end() && found->is_boolean() && found->get<bool>();
}

// A member that is absent gives an empty string, which callers treat as unset.
std::string TrimmedText(const Json& request, std::string_view key) {
  return TrimControls(TextMember(request, key).value_or(""));
}

std::string DefaultDescription(const TZanoviManager& manager) {
  return manager.ProductName() + " Customer Payment";
}

// The answer as a JSON object, or none when it is not one.
std::optional<Json> AnswerObject(const HttpResult& result) {
  Json parsed = Json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Only a JSON boolean true in the top-level "status" counts as accepted; "true" as a string does
// not.
bool StatusIsTrue(const Json& answer) {
  const auto found = answer.find("status");
  return found != answer.end() && found->is_boolean() && found->get<bool>();
}

// KES in the gateway's minor units (cents), rounded halves to even; a sum
// beyond a 64-bit integer goes as it is, for the gateway to refuse.
Json MinorUnits(double amount) {
  const double cents = std::nearbyint(amount * 100.0);
  if (std::fabs(cents) < 9.0e18) return static_cast<long long>(cents);
  return cents;
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace

// ---- Paystack ----

std::string MakePaystackReference() {
  const LocalDateTime now = CurrentClock().Now();
  return Format("MERCH_%04d%02d%02d%02d%02d%02d_%u", now.year, now.month, now.day, now.hour,
                now.minute, now.second, 100u + RandomBelow(899));
}

// Checks run in a fixed order: the secret key first, then the amount. The reference is made before
// either gateway call, so the charge attempt and the checkout fallback share one id that the page
// can verify.
std::string StartPaystackCharge(TZanoviManager& manager, const Json& request, int& status) {
  const MerchantSettings settings = ReadMerchantSettings(manager);
  if (settings.paystack_secret.empty()) {
    status = 422;
    return kPaystackKeyMissing;
  }

  const double amount = NumberMember(request, "amount").value_or(0.0);
  const std::string phone = PhoneToE164(TextMember(request, "phone").value_or(""));
  std::string email = TrimmedText(request, "email");
  // An address without "@", such as "guest", is replaced as if it were empty.
  if (email.empty() || !Contains(email, "@")) email = kPlaceholderCustomerEmail;
  std::string description = TrimmedText(request, "description");
  if (description.empty()) description = DefaultDescription(manager);
  const std::string reference = MakePaystackReference();

  // Written as !(amount > 0) so that NaN, zero and negative amounts are all refused.
  if (!(amount > 0)) {
    status = 422;
    return kPaystackAmountMissing;
  }

  const std::string base = ServiceBaseUrl(OutsideService::kPaystack);
  const std::vector<std::string> headers = {BearerLine(settings.paystack_secret)};

  // With hostedOnly set or no phone, this step is skipped. A failed charge falls through to the
  // checkout link instead of failing the request; that includes no connection, an unreadable
  // answer, or a status that is not true.
  if (!FlagMember(request, "hostedOnly") && !phone.empty()) {
    Json charge = Json::object();
    charge["email"] = email;
    charge["amount"] = MinorUnits(amount);
    charge["currency"] = settings.paystack_currency;
    charge["reference"] = reference;
    charge["mobile_money"] = Json{{"phone", phone}, {"provider", "mpesa"}};
    charge["metadata"] = Json{{"description", description}, {"app_slug", manager.AppSlug()}};
    const HttpResult result =
        HttpRequest("POST", base + "/charge", DumpJson(charge), kJsonType, kJsonType, headers);
    if (result.ok) {
      const std::optional<Json> answer = AnswerObject(result);
      if (answer && StatusIsTrue(*answer)) {
        const std::string escaped_phone = JsonEscape(phone);
        // The escaped phone fills two fields: the "phone" member and the message text.
        return Format(kPaystackChargeSent, JsonEscape(reference).c_str(), escaped_phone.c_str(),
                      amount, escaped_phone.c_str());
      }
    }
  }

  // The initialize call carries no phone or metadata, only the email, amount, currency and the
  // shared reference.
  Json initialize = Json::object();
  initialize["email"] = email;
  initialize["amount"] = MinorUnits(amount);
  initialize["currency"] = settings.paystack_currency;
  initialize["reference"] = reference;
  const HttpResult result = HttpRequest("POST", base + "/transaction/initialize",
                                        DumpJson(initialize), kJsonType, kJsonType, headers);
  if (result.ok) {
    const std::optional<Json> answer = AnswerObject(result);
    if (answer && StatusIsTrue(*answer)) {
      const auto data = answer->find("data");
      // A missing or non-object "data", or an empty link, counts the same as a refusal.
      const std::string link =
          data != answer->end() && data->is_object() ? TextOr(*data, "authorization_url", "") : "";
      if (!link.empty())
        return Format(kPaystackCheckoutReady, JsonEscape(reference).c_str(),
                      JsonEscape(link).c_str());
    }
  }
  // Reached only when the charge, if tried, and the checkout link both failed.
  status = 502;
  return kPaystackRejected;
}

std::string VerifyPaystackPayment(TZanoviManager& manager, const std::string& query_reference,
                                  int& status) {
  const std::string reference = TrimControls(query_reference);
  if (reference.empty()) {
    status = 422;
    return kPaystackReferenceMissing;
  }
  // Settings are read only after the reference check, so an empty reference answers 422 without
  // taking the lock.
  const MerchantSettings settings = ReadMerchantSettings(manager);
  if (settings.paystack_secret.empty()) {
    status = 422;
    return kPaystackKeyNotConfigured;
  }

  // Percent-encoded, so a reference can only ever name one transaction and
  // never another path of the gateway.
  const HttpResult result = HttpRequest(
      "GET",
      ServiceBaseUrl(OutsideService::kPaystack) + "/transaction/verify/" + UrlEncode(reference), "",
      "", kJsonType, {BearerLine(settings.paystack_secret)});
  if (!result.ok) return kPending;
  const std::optional<Json> answer = AnswerObject(result);
  if (!answer) return kPending;
  const auto data = answer->find("data");
  if (data == answer->end() || !data->is_object()) return kPending;

  // A missing status reads as "pending". Only the exact lower-cased text "success" counts as paid,
  // so "Success" is paid and "abandoned" is not.
  const std::string payment_status = LowerAscii(TextOr(*data, "status", "pending"));
  const bool paid = payment_status == "success";
  // The gateway reports minor units: 150050 becomes 1500.5, shown as 1500.50. A missing amount
  // shows as 0.00.
  const double amount = NumberMember(*data, "amount").value_or(0.0) / 100.0;
  return Format(kPaystackVerified, TrueFalse(paid), JsonEscape(payment_status).c_str(),
                JsonEscape(reference).c_str(), amount,
                JsonEscape(TextOr(*data, "gateway_response", "")).c_str());
}

// ---- PayPal ----

PayPalToken ObtainPayPalToken(const std::string& client_id, const std::string& secret,
                              const std::string& mode) {
  PayPalToken token;
  // Any mode other than "sandbox", including an empty one, selects the live host.
  token.base_url =
      ServiceBaseUrl(LowerAscii(TrimControls(mode)) == "sandbox" ? OutsideService::kPayPalSandbox
                                                                 : OutsideService::kPayPal);
  // The credentials are "id:secret" in Base64. Any CR or LF the encoder emits is removed so that
  // the Basic header stays on one line.
  const std::string credentials =
      ReplaceAll(ReplaceAll(Base64Encode(client_id + ":" + secret), "\r", ""), "\n", "");
  const HttpResult result =
      HttpRequest("POST", token.base_url + "/v1/oauth2/token", "grant_type=client_credentials",
                  "application/x-www-form-urlencoded", kJsonType,
                  {"Authorization: Basic " + HeaderSafe(credentials)});
  if (!result.ok) {
    token.error = kPayPalConnectFailed;
    return token;
  }
  const Json answer = Json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) {
    token.error = kPayPalTokenInvalid;
    return token;
  }
  // An answer that parses but is not an object, or lacks access_token, is reported as rejected
  // credentials.
  token.access_token = answer.is_object() ? TextOr(answer, "access_token", "") : "";
  if (token.access_token.empty()) {
    token.error = kPayPalCredentialsRejected;
    return token;
  }
  token.ok = true;
  return token;
}

// Unlike the Paystack start, the amount is checked before the settings are read, so a bad amount
// answers 422 without taking the lock.
std::string CreatePayPalOrder(TZanoviManager& manager, const Json& request, int& status) {
  const double amount = NumberMember(request, "amountUsd").value_or(0.0);
  std::string description = TrimmedText(request, "description");
  if (description.empty()) description = DefaultDescription(manager);
  if (!(amount > 0)) {
    status = 422;
    return kPayPalAmountMissing;
  }
  const MerchantSettings settings = ReadMerchantSettings(manager);
  if (settings.paypal_client_id.empty() || settings.paypal_secret.empty()) {
    status = 422;
    return kPayPalCredentialsMissing;
  }

  const PayPalToken token =
      ObtainPayPalToken(settings.paypal_client_id, settings.paypal_secret, settings.paypal_mode);
  if (!token.ok) {
    status = 502;
    // The token error is one of the fixed texts from ObtainPayPalToken, escaped into a 502 reply.
    return Format(R"({"ok":false,"error":"%s"})", JsonEscape(token.error).c_str());
  }

  const std::string order_body =
      Format(kPayPalOrderBody, JsonEscape(description).c_str(), Format("%.2f", amount).c_str());
  const HttpResult result = HttpRequest("POST", token.base_url + "/v2/checkout/orders", order_body,
                                        kJsonType, kJsonType, {BearerLine(token.access_token)});
  if (!result.ok) {
    status = 502;
    return kPayPalOrderFailed;
  }

  std::string order_id;
  std::string approve_url;
  // The order id comes from "id", and the approval URL from the first link object whose rel is
  // exactly "approve".
  if (const std::optional<Json> answer = AnswerObject(result)) {
    order_id = TextOr(*answer, "id", "");
    const auto links = answer->find("links");
    if (links != answer->end() && links->is_array()) {
      for (const Json& link : *links) {
        if (link.is_object() && TextOr(link, "rel", "") == "approve") {
          approve_url = TextOr(link, "href", "");
          break;
        }
      }
    }
  }
  if (order_id.empty() || approve_url.empty()) {
    status = 502;
    return kPayPalNoApprovalLink;
  }

  // The reply carries approve_url whether or not a browser is opened.
  if (FlagMember(request, "openBrowser")) TZanoviManager::OpenInBrowser(approve_url);
  return Format(kPayPalOrderCreated, JsonEscape(order_id).c_str(), JsonEscape(approve_url).c_str(),
                amount, amount);
}

std::string VerifyPayPalOrder(TZanoviManager& manager, const std::string& query_order_id,
                              int& status) {
  const std::string order_id = TrimControls(query_order_id);
  if (order_id.empty()) {
    status = 422;
    return kPayPalOrderIdMissing;
  }
  const MerchantSettings settings = ReadMerchantSettings(manager);
  // This refusal leaves status as the caller set it, unlike the Paystack verify.
  if (settings.paypal_client_id.empty() || settings.paypal_secret.empty())
    return kPayPalNotConfigured;

  const PayPalToken token =
      ObtainPayPalToken(settings.paypal_client_id, settings.paypal_secret, settings.paypal_mode);
  if (!token.ok) return kPending;
  // Percent-encoded, so an order id can never reach another path of the API.
  const std::string order_url = token.base_url + "/v2/checkout/orders/" + UrlEncode(order_id);
  const std::vector<std::string> headers = {BearerLine(token.access_token)};
  const HttpResult order = HttpRequest("GET", order_url, "", "", kJsonType, headers);
  if (!order.ok) return kPending;

  // With no readable answer, the status stays PENDING. Otherwise it is upper-cased, so "approved"
  // matches the check below.
  std::string order_status = "PENDING";
  if (const std::optional<Json> answer = AnswerObject(order))
    order_status = UpperAscii(TextOr(*answer, "status", "PENDING"));

  // An approved order is captured here. The capture answer's status, usually COMPLETED, replaces
  // APPROVED. If the capture fails or its answer is unreadable, the status stays APPROVED, so paid
  // is false and the next poll tries the capture again.
  if (order_status == "APPROVED") {
    const HttpResult capture =
        HttpRequest("POST", order_url + "/capture", "{}", kJsonType, kJsonType, headers);
    if (capture.ok) {
      if (const std::optional<Json> answer = AnswerObject(capture))
        order_status = UpperAscii(TextOr(*answer, "status", order_status));
    }
  }

  // Only COMPLETED counts as paid. The status is sent back in lower case, such as "completed".
  const bool paid = order_status == "COMPLETED";
  return Format(kPayPalVerified, TrueFalse(paid), JsonEscape(LowerAscii(order_status)).c_str(),
                JsonEscape(order_id).c_str());
}

}  // namespace zanovi
