// One message by SMS, e-mail or WhatsApp through the provider of the channel:
// POST /api/zanovi/messaging/send. Only the MSpace route writes the SMS log.
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "suite/integrations/integration_store.h"
#include "suite/integrations/outbound_http.h"
#include "suite/messaging/internal/senders.h"
#include "suite/messaging/messaging.h"
#include "suite/service_urls.h"
#include "suite/suite_text.h"

namespace zanovi {
namespace {

using messaging::HeaderValue;
using messaging::TrimmedText;

// Content types for ProviderCall. Most providers take JSON; Twilio, Africa's Talking and Mailgun
// take URL-encoded forms.
constexpr char kJson[] = "application/json";
constexpr char kForm[] = "application/x-www-form-urlencoded";

constexpr char kRecipientAndMessage[] =
    R"({"ok":false,"error":"Enter recipient and message first."})";
constexpr char kUnknownChannel[] = R"({"ok":false,"error":"Unknown messaging channel."})";

constexpr char kSmsSettingsMissing[] =
    R"({"ok":false,"error":"Save your SMS provider credentials first."})";
constexpr char kUnsupportedSms[] = R"({"ok":false,"error":"Unsupported SMS provider."})";

constexpr char kEmailSettingsMissing[] =
    R"({"ok":false,"error":"Save your Email provider settings first."})";
constexpr char kEmailKeyMissing[] =
    R"({"ok":false,"error":"Save your Email Service Key and From Email first."})";
constexpr char kUnsupportedEmail[] =
    R"({"ok":false,"error":"Choose Resend, SendGrid, Brevo, Mailgun, or Postmark."})";
constexpr char kMailgunDomainMissing[] = R"({"ok":false,"error":"Enter your Mailgun domain."})";
constexpr char kEmailSent[] = R"({"ok":true,"message":"Email sent cleanly!"})";
// Perform fills %d with the HTTP status, or 0 when no exchange took place.
constexpr char kEmailFailed[] =
    R"({"ok":false,"error":"Could not send email (code %d). Please check your email settings."})";

constexpr char kWhatsAppSettingsMissing[] =
    R"({"ok":false,"error":"Save your WhatsApp Business settings first."})";
constexpr char kUnsupportedWhatsApp[] = R"({"ok":false,"error":"Unsupported WhatsApp provider."})";
// Success without any web call; the page does the sending itself.
constexpr char kDirectWhatsApp[] =
    R"({"ok":true,"directWa":true,"message":"Opening WhatsApp directly."})";
constexpr char kWhatsAppSent[] = R"({"ok":true,"message":"WhatsApp message sent!"})";
constexpr char kWhatsAppFailed[] =
    R"({"ok":false,"error":"Could not send WhatsApp message (code %d). Please check your settings."})";

// A provider's send, described for the one place that performs it.
struct ProviderCall {
  // The full endpoint, built from ServiceBaseUrl plus the provider's path, except UltraMsg, which
  // uses the stored instance link as it is.
  std::string url;
  // Already encoded to match content_type: a URL-encoded form or JSON text.
  std::string body;
  std::string content_type;
  // Every call built here keeps this default, so every provider is asked for JSON.
  std::string accept_type = kJson;
  // Whole header lines such as "Authorization: Bearer ...". Each value goes through HeaderValue
  // first, so a stored credential cannot add lines.
  std::vector<std::string> headers;
};

// The value as the inside of a JSON string.
std::string Quoted(const std::string& value) { return JsonEscape(ToValidUtf8(value)); }

std::string BasicAuthorization(const std::string& user, const std::string& secret) {
  // Control characters are dropped from each half before the two are joined with ":" and
  // Base64-encoded. User "api" with key "k" encodes "api:k".
  return "Authorization: Basic " + Base64Encode(HeaderValue(user) + ":" + HeaderValue(secret));
}

std::string Bearer(const std::string& token) {
  return "Authorization: Bearer " + HeaderValue(token);
}

// Succeeded: the exchange completed with a status from 200 to 399. A
// failure answers 502 with the HTTP status as its code (0 when nothing was
// exchanged).
std::string Perform(const ProviderCall& call, const char* success, const char* failure,
                    int& status) {
  const HttpResult result =
      HttpRequest("POST", call.url, call.body, call.content_type, call.accept_type, call.headers);
  // Both conditions must hold: a completed exchange, and a status from 200 to 399. So a 3xx answer
  // counts as sent, while a 404 or a failed connection does not.
  if (result.ok && result.status >= 200 && result.status <= 399) return success;
  status = 502;
  // Status is set to 502 before the failure text is formatted, whatever the provider answered.
  return Format(failure, result.status);
}

std::string Refuse(const char* reply, int& status) {
  // 422 marks input or settings the user must supply; nothing has been sent at this point.
  status = 422;
  return reply;
}

// A provider settings object of the store, or null when it is not an object.
const Json* ProviderConfig(const Json& integrations, const char* key) {
  const auto found = integrations.find(key);
  // A missing key and a value of the wrong type both give null, so callers need only one check.
  return found != integrations.end() && found->is_object() ? &*found : nullptr;
}

std::string ConfigText(const Json& config, const char* key) { return TrimmedText(config, key); }

// The Twilio Messages call, shared by SMS and WhatsApp.
ProviderCall TwilioCall(const std::string& account_sid, const std::string& auth_token,
                        const std::string& to, const std::string& from,
                        const std::string& message) {
  ProviderCall call;
  // The account SID appears both in the path and as the Basic user name; it is URL-encoded here.
  call.url = ServiceBaseUrl(OutsideService::kTwilio) + "/2010-04-01/Accounts/" +
             UrlEncode(account_sid) + "/Messages.json";
  // All three values are URL-encoded, so "&" or "=" in a message cannot start a new form field.
  call.body = "To=" + UrlEncode(to) + "&From=" + UrlEncode(from) + "&Body=" + UrlEncode(message);
  call.content_type = kForm;
  call.headers = {BasicAuthorization(account_sid, auth_token)};
  return call;
}

std::string SendSms(TZanoviManager& manager, const Json& request, const Json& integrations,
                    const std::string& provider, const std::string& recipient,
                    const std::string& message, int& status) {
  // MSpace is handled before smsProviderConfig is looked at, because SendByMspace reads its own
  // stored settings and the request's overrides, and writes the SMS log.
  if (provider == "mspace")
    return messaging::SendByMspace(manager, request, integrations, recipient, message, status);
  const Json* config = ProviderConfig(integrations, "smsProviderConfig");
  // Every other SMS provider needs this object; an unknown provider with no object still gets this
  // message, not kUnsupportedSms.
  if (config == nullptr) return Refuse(kSmsSettingsMissing, status);

  if (provider == "africastalking") {
    const std::string username = ConfigText(*config, "username");
    const std::string api_key = ConfigText(*config, "apiKey");
    const std::string sender_id = ConfigText(*config, "senderId");
    if (username.empty() || api_key.empty())
      return Refuse(
          R"({"ok":false,"error":"Save your Africa's Talking Username & Secret Key first."})",
          status);
    ProviderCall call;
    // Only the exact user name "sandbox" is Africa's Talking's test account.
    call.url = ServiceBaseUrl(username == "sandbox" ? OutsideService::kAfricasTalkingSandbox
                                                    : OutsideService::kAfricasTalking) +
               "/version1/messaging";
    call.body = "username=" + UrlEncode(username) + "&to=" + UrlEncode(recipient) +
                "&message=" + UrlEncode(message);
    // The from field is sent only when a sender ID is stored; otherwise the provider's default
    // sender applies.
    if (!sender_id.empty()) call.body += "&from=" + UrlEncode(sender_id);
    call.content_type = kForm;
    // Africa's Talking takes the key in its own apiKey header rather than in Authorization.
    call.headers = {"apiKey: " + HeaderValue(api_key)};
    return Perform(
        call, R"({"ok":true,"message":"SMS sent via Africa's Talking!"})",
        R"({"ok":false,"error":"Could not send via Africa's Talking (code %d). Please check your settings."})",
        status);
  }
  if (provider == "twilio") {
    const std::string account_sid = ConfigText(*config, "accountSid");
    const std::string auth_token = ConfigText(*config, "authToken");
    const std::string from_number = ConfigText(*config, "fromNumber");
    if (account_sid.empty() || auth_token.empty() || from_number.empty())
      return Refuse(
          R"({"ok":false,"error":"Save your Twilio Account ID, Secret Key & From Number first."})",
          status);
    return Perform(
        TwilioCall(account_sid, auth_token, recipient, from_number, message),
        R"({"ok":true,"message":"SMS sent via Twilio!"})",
        R"({"ok":false,"error":"Could not send via Twilio (code %d). Please check your settings."})",
        status);
  }
  if (provider == "vonage") {
    const std::string api_key = ConfigText(*config, "apiKey");
    const std::string api_secret = ConfigText(*config, "apiSecret");
    std::string sender_id = ConfigText(*config, "senderId");
    // The fallback is applied before the credential check, so only the key and secret are
    // required.
    if (sender_id.empty()) sender_id = manager.ProductName();
    if (api_key.empty() || api_secret.empty())
      return Refuse(R"({"ok":false,"error":"Save your Vonage Key & Secret first."})", status);
    Json body = Json::object();
    body["api_key"] = api_key;
    body["api_secret"] = api_secret;
    body["from"] = sender_id;
    // Vonage is given only DigitsOnly's result for the recipient, not the text as entered.
    body["to"] = DigitsOnly(recipient);
    body["text"] = message;
    ProviderCall call;
    call.url = ServiceBaseUrl(OutsideService::kVonage) + "/sms/json";
    // The JSON library builds this body, so the values need no manual escaping, unlike the
    // Format-built bodies below.
    call.body = DumpJson(body);
    call.content_type = kJson;
    return Perform(
        call, R"({"ok":true,"message":"SMS sent via Vonage!"})",
        R"({"ok":false,"error":"Could not send via Vonage (code %d). Please check your settings."})",
        status);
  }
  if (provider == "clicksend") {
    const std::string username = ConfigText(*config, "username");
    const std::string api_key = ConfigText(*config, "apiKey");
    if (username.empty() || api_key.empty())
      return Refuse(R"({"ok":false,"error":"Save your ClickSend Username & Secret Key first."})",
                    status);
    ProviderCall call;
    call.url = ServiceBaseUrl(OutsideService::kClickSend) + "/v3/sms/send";
    // The body is built by hand; Quoted escapes the message and recipient so quotes or backslashes
    // in them cannot end the JSON strings. The source is always "zanovi".
    call.body = R"({"messages":[{"source":"zanovi","body":")" + Quoted(message) + R"(","to":")" +
                Quoted(recipient) + R"("}]})";
    call.content_type = kJson;
    call.headers = {BasicAuthorization(username, api_key)};
    return Perform(
        call, R"({"ok":true,"message":"SMS sent via ClickSend!"})",
        R"({"ok":false,"error":"Could not send via ClickSend (code %d). Please check your settings."})",
        status);
  }
  // Reached for any provider name other than the five above, including an empty one.
  return Refuse(kUnsupportedSms, status);
}

std::string SendEmail(TZanoviManager& manager, const Json& integrations,
                      const std::string& provider, const std::string& recipient,
                      const std::string& subject, const std::string& message, int& status) {
  const Json* config = ProviderConfig(integrations, "emailProviderConfig");
  // Every e-mail provider shares this one settings object.
  if (config == nullptr) return Refuse(kEmailSettingsMissing, status);
  const std::string api_key = ConfigText(*config, "apiKey");
  const std::string from_email = ConfigText(*config, "fromEmail");
  std::string from_name = ConfigText(*config, "fromName");
  if (from_name.empty()) from_name = manager.ProductName();
  // The key and From address are checked before the provider, so an unknown provider with no key
  // gets this message rather than kUnsupportedEmail.
  if (api_key.empty() || from_email.empty()) return Refuse(kEmailKeyMissing, status);

  ProviderCall call;
  // JSON unless a branch changes it; only Mailgun switches to a form.
  call.content_type = kJson;
  if (provider == "resend") {
    call.url = ServiceBaseUrl(OutsideService::kResend) + "/emails";
    call.headers = {Bearer(api_key)};
    // Every %s is filled with a Quoted value, so none can break out of its JSON string. The From
    // field reads "Name <address>".
    call.body = Format(R"({"from":"%s <%s>","to":["%s"],"subject":"%s","text":"%s"})",
                       Quoted(from_name).c_str(), Quoted(from_email).c_str(),
                       Quoted(recipient).c_str(), Quoted(subject).c_str(), Quoted(message).c_str());
  } else if (provider == "sendgrid") {
    call.url = ServiceBaseUrl(OutsideService::kSendGrid) + "/v3/mail/send";
    call.headers = {Bearer(api_key)};
    call.body = Format(
        R"({"personalizations":[{"to":[{"email":"%s"}]}],"from":{"email":"%s","name":"%s"},"subject":"%s","content":[{"type":"text/plain","value":"%s"}]})",
        Quoted(recipient).c_str(), Quoted(from_email).c_str(), Quoted(from_name).c_str(),
        Quoted(subject).c_str(), Quoted(message).c_str());
  } else if (provider == "brevo") {
    call.url = ServiceBaseUrl(OutsideService::kBrevo) + "/v3/smtp/email";
    call.headers = {"api-key: " + HeaderValue(api_key)};
    call.body = Format(
        R"({"sender":{"email":"%s","name":"%s"},"to":[{"email":"%s"}],"subject":"%s","textContent":"%s"})",
        Quoted(from_email).c_str(), Quoted(from_name).c_str(), Quoted(recipient).c_str(),
        Quoted(subject).c_str(), Quoted(message).c_str());
  } else if (provider == "mailgun") {
    const std::string domain = ConfigText(*config, "domain");
    // Mailgun is the only provider that also needs a domain, and it is checked only after the
    // shared key check has passed.
    if (domain.empty()) return Refuse(kMailgunDomainMissing, status);
    call.url = ServiceBaseUrl(OutsideService::kMailgun) + "/v3/" + UrlEncode(domain) + "/messages";
    // Mailgun's Basic authorization always uses "api" as the user name and the stored key as the
    // password.
    call.headers = {BasicAuthorization("api", api_key)};
    call.content_type = kForm;
    // The display name and address are joined and then encoded as one form value.
    call.body = "from=" + UrlEncode(from_name + " <" + from_email + ">") +
                "&to=" + UrlEncode(recipient) + "&subject=" + UrlEncode(subject) +
                "&text=" + UrlEncode(message);
  } else if (provider == "postmark") {
    call.url = ServiceBaseUrl(OutsideService::kPostmark) + "/email";
    call.headers = {"X-Postmark-Server-Token: " + HeaderValue(api_key)};
    // Postmark's body has no sender name; from_name is computed but not sent.
    call.body = Format(R"({"From":"%s","To":"%s","Subject":"%s","TextBody":"%s"})",
                       Quoted(from_email).c_str(), Quoted(recipient).c_str(),
                       Quoted(subject).c_str(), Quoted(message).c_str());
  } else {
    // Refuses without any web call for any provider name not handled above.
    return Refuse(kUnsupportedEmail, status);
  }
  return Perform(call, kEmailSent, kEmailFailed, status);
}

std::string SendWhatsApp(const Json& integrations, const std::string& provider,
                         const std::string& recipient, const std::string& message, int& status) {
  // The page opens WhatsApp itself with the recipient and the message.
  if (provider == "direct_wa") return kDirectWhatsApp;
  // direct_wa returns before this check, so it works without stored WhatsApp settings. Its reply
  // leaves status as the caller set it.
  const Json* config = ProviderConfig(integrations, "waProviderConfig");
  if (config == nullptr) return Refuse(kWhatsAppSettingsMissing, status);

  ProviderCall call;
  if (provider == "meta_cloud") {
    const std::string phone_number_id = ConfigText(*config, "phoneNumberId");
    const std::string access_token = ConfigText(*config, "accessToken");
    if (phone_number_id.empty() || access_token.empty())
      return Refuse(
          R"({"ok":false,"error":"Save your Meta WhatsApp Phone Number ID & Access Key first."})",
          status);
    // The phone number ID is URL-encoded into the path, and the recipient is sent as DigitsOnly's
    // result.
    call.url = ServiceBaseUrl(OutsideService::kMetaGraph) + "/v21.0/" + UrlEncode(phone_number_id) +
               "/messages";
    call.headers = {Bearer(access_token)};
    call.content_type = kJson;
    call.body =
        Format(R"({"messaging_product":"whatsapp","to":"%s","type":"text","text":{"body":"%s"}})",
               DigitsOnly(recipient).c_str(), Quoted(message).c_str());
  } else if (provider == "twilio_wa") {
    const std::string account_sid = ConfigText(*config, "accountSid");
    const std::string auth_token = ConfigText(*config, "authToken");
    std::string from_number = ConfigText(*config, "fromNumber");
    if (account_sid.empty() || auth_token.empty() || from_number.empty())
      return Refuse(R"({"ok":false,"error":"Save Twilio WhatsApp credentials first."})", status);
    const std::string to =
        StartsWith(recipient, "whatsapp:") ? recipient : "whatsapp:+" + DigitsOnly(recipient);
    // The stored From number gets the same prefix unless it already has it.
    if (!StartsWith(from_number, "whatsapp:")) from_number = "whatsapp:" + from_number;
    call = TwilioCall(account_sid, auth_token, to, from_number, message);
  } else if (provider == "ultramsg") {
    const std::string instance_url = ConfigText(*config, "instanceUrl");
    const std::string access_token = ConfigText(*config, "accessToken");
    if (instance_url.empty() || access_token.empty())
      return Refuse(R"({"ok":false,"error":"Save your WhatsApp Service Link & Access Key first."})",
                    status);
    // The URL is the stored instance link exactly as saved, with no base URL or path added.
    call.url = instance_url;
    call.headers = {Bearer(access_token)};
    call.content_type = kJson;
    // The access token goes both in the Bearer header and as the token field of the body.
    call.body = Format(R"({"token":"%s","to":"%s","body":"%s"})", Quoted(access_token).c_str(),
                       Quoted(recipient).c_str(), Quoted(message).c_str());
  } else {
    return Refuse(kUnsupportedWhatsApp, status);
  }
  return Perform(call, kWhatsAppSent, kWhatsAppFailed, status);
}

}  // namespace

std::string SendMessage(TZanoviManager& manager, const Json& request, int& status) {
  // Channel names are compared in lowercase, so "SMS" and "sms" match; a missing channel means
  // SMS.
  std::string channel = LowerAscii(TrimmedText(request, "channel"));
  if (channel.empty()) channel = "sms";
  const std::string recipient = TrimmedText(request, "recipient");
  std::string subject = TrimmedText(request, "subject");
  // The default subject is built for every channel but only the e-mail sender uses it.
  if (subject.empty()) subject = manager.ProductName() + " Notification";
  const std::string message = TrimmedText(request, "message");
  // Both checks run after trimming, so a message of only blanks is refused here with 422.
  if (recipient.empty() || message.empty()) return Refuse(kRecipientAndMessage, status);

  // The store is loaded once per request and every sender reads the same copy.
  const Json integrations = LoadIntegrations(manager);
  auto provider_of = [&](const char* stored_key) {
    // A provider named in the request overrides the stored choice. Both are lowercased, so "
    // Twilio " in the request becomes "twilio".
    const std::string chosen = LowerAscii(TrimmedText(request, "provider"));
    return chosen.empty() ? LowerAscii(TrimControls(IntegrationText(integrations, stored_key)))
                          : chosen;
  };
  if (channel == "sms")
    return SendSms(manager, request, integrations, provider_of("smsProvider"), recipient, message,
                   status);
  if (channel == "email")
    return SendEmail(manager, integrations, provider_of("emailProvider"), recipient, subject,
                     message, status);
  if (channel == "whatsapp")
    return SendWhatsApp(integrations, provider_of("waProvider"), recipient, message, status);
  // Any channel other than sms, email or whatsapp is refused before any provider is contacted.
  return Refuse(kUnknownChannel, status);
}

}  // namespace zanovi
