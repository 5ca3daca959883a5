// Single messages by SMS, e-mail and WhatsApp: each provider's exact request,
// its success and failure replies, and the refusals for missing settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "suite/messaging/messaging.h"
#include "suite/messaging/messaging_fixture.h"

namespace zanovi {
namespace {

using testing::FakeReply;
using testing::MessagingFixture;
using testing::RecordedRequest;

// Content-Type of the form-encoded providers.
constexpr char kForm[] = "application/x-www-form-urlencoded";
// Content-Type of the providers that take JSON bodies.
constexpr char kJsonType[] = "application/json";

// One row per provider setup. It holds the settings to store and the request to send. It also
// holds the exact request that must reach the fake and the two replies the route may give.
struct ProviderCase {
  const char* name;
  const char* channel;
  const char* provider;
  // Integrations store member that holds this channel's settings (sms, email or WhatsApp).
  const char* config_key;
  Json config;
  const char* recipient;
  const char* message;
  // What goes on the wire.
  std::string path;
  const char* content_type;
  const char* auth_header;  // name of the credential header
  // Expected value of auth_header; empty together with auth_header when the credentials travel in
  // the body.
  std::string auth_value;
  std::string body;
  // The replies.
  const char* success;
  const char* failure;  // with %d for the code
};

// The UltraMsg instance URL is itself a stored setting that must name the fake, and the fake's
// address is known only at run time, so it is passed in.
std::vector<ProviderCase> ProviderCases(const std::string& ultramsg_url) {
  // Shared settings of the e-mail rows; each e-mail row sends with the same key, sender address
  // and sender name.
  const Json email = {
      {"apiKey", "re_live_key"}, {"fromEmail", "desk@hotel.ke"}, {"fromName", "Hotel Desk"}};
  // Mailgun needs a domain as well, and it appears in the request path (/v3/mg.hotel.ke/messages).
  Json mailgun = email;
  mailgun["domain"] = "mg.hotel.ke";
  const char* kAtOk = R"({"ok":true,"message":"SMS sent via Africa's Talking!"})";
  const char* kAtFail =
      R"({"ok":false,"error":"Could not send via Africa's Talking (code %d). Please check your settings."})";
  const char* kEmailOk = R"({"ok":true,"message":"Email sent cleanly!"})";
  const char* kEmailFail =
      R"({"ok":false,"error":"Could not send email (code %d). Please check your email settings."})";
  const char* kWaOk = R"({"ok":true,"message":"WhatsApp message sent!"})";
  const char* kWaFail =
      R"({"ok":false,"error":"Could not send WhatsApp message (code %d). Please check your settings."})";
  // The rows show several encoding and routing rules. Form bodies percent-encode "+", space and
  // "&" ("Hello guest & co" becomes Hello%20guest%20%26%20co). Username "sandbox" in lowercase
  // picks the sandbox base and "Sandbox" does not. An absent senderId leaves from out. Vonage
  // strips "+" and spaces from "+254 712 345 678" to get 254712345678 and carries the key in the
  // body. Twilio WhatsApp adds "whatsapp:+" to a bare local number without touching its digits,
  // but leaves numbers that already have "whatsapp:" as they are. JSON bodies escape quotes and
  // backslashes.
  return {
      {"africastalking live",
       "sms",
       "africastalking",
       "smsProviderConfig",
       {{"username", "hotelke"}, {"apiKey", "atk_secret"}, {"senderId", "ZANOVI"}},
       "+254712345678",
       "Hello guest & co",
       "/at/version1/messaging",
       kForm,
       "apiKey",
       "atk_secret",
       "username=hotelke&to=%2B254712345678&message=Hello%20guest%20%26%20co&from=ZANOVI",
       kAtOk,
       kAtFail},
      {"africastalking sandbox",
       "sms",
       "AfricasTalking",
       "smsProviderConfig",
       {{"username", "sandbox"}, {"apiKey", "atk_secret"}},
       "0712345678",
       "Hi",
       "/at-sandbox/version1/messaging",
       kForm,
       "apiKey",
       "atk_secret",
       "username=sandbox&to=0712345678&message=Hi",
       kAtOk,
       kAtFail},
      {"africastalking Sandbox is a live account",
       "sms",
       "africastalking",
       "smsProviderConfig",
       {{"username", "Sandbox"}, {"apiKey", "atk_secret"}},
       "0712345678",
       "Hi",
       "/at/version1/messaging",
       kForm,
       "apiKey",
       "atk_secret",
       "username=Sandbox&to=0712345678&message=Hi",
       kAtOk,
       kAtFail},
      {"twilio",
       "sms",
       "twilio",
       "smsProviderConfig",
       {{"accountSid", "AC123"}, {"authToken", "tw_token"}, {"fromNumber", "+15550001"}},
       "+254712345678",
       "Hello guest",
       "/twilio/2010-04-01/Accounts/AC123/Messages.json",
       kForm,
       "Authorization",
       "Basic " + Base64Encode("AC123:tw_token"),
       "To=%2B254712345678&From=%2B15550001&Body=Hello%20guest",
       R"({"ok":true,"message":"SMS sent via Twilio!"})",
       R"({"ok":false,"error":"Could not send via Twilio (code %d). Please check your settings."})"},
      {"vonage",
       "sms",
       "vonage",
       "smsProviderConfig",
       {{"apiKey", "vk"}, {"apiSecret", "vs_secret"}},
       "+254 712 345 678",
       "Hello guest",
       "/vonage/sms/json",
       kJsonType,
       "",
       "",
       R"({"api_key":"vk","api_secret":"vs_secret","from":"Zanovi Stay: Hotel & Lodge","to":"254712345678","text":"Hello guest"})",
       R"({"ok":true,"message":"SMS sent via Vonage!"})",
       R"({"ok":false,"error":"Could not send via Vonage (code %d). Please check your settings."})"},
      {"clicksend",
       "sms",
       "clicksend",
       "smsProviderConfig",
       {{"username", "cs_user"}, {"apiKey", "cs_key"}},
       "+254712345678",
       "Say \"hi\"\\now",
       "/clicksend/v3/sms/send",
       kJsonType,
       "Authorization",
       "Basic " + Base64Encode("cs_user:cs_key"),
       R"({"messages":[{"source":"zanovi","body":"Say \"hi\"\\now","to":"+254712345678"}]})",
       R"({"ok":true,"message":"SMS sent via ClickSend!"})",
       R"({"ok":false,"error":"Could not send via ClickSend (code %d). Please check your settings."})"},
      {"resend", "email", "resend", "emailProviderConfig", email, "guest@example.com",
       "Hello \"guest\"", "/resend/emails", kJsonType, "Authorization", "Bearer re_live_key",
       R"({"from":"Hotel Desk <desk@hotel.ke>","to":["guest@example.com"],"subject":"Your stay","text":"Hello \"guest\""})",
       kEmailOk, kEmailFail},
      {"sendgrid", "email", "sendgrid", "emailProviderConfig", email, "guest@example.com",
       "Hello guest", "/sendgrid/v3/mail/send", kJsonType, "Authorization", "Bearer re_live_key",
       R"({"personalizations":[{"to":[{"email":"guest@example.com"}]}],"from":{"email":"desk@hotel.ke","name":"Hotel Desk"},"subject":"Your stay","content":[{"type":"text/plain","value":"Hello guest"}]})",
       kEmailOk, kEmailFail},
      {"brevo", "email", "brevo", "emailProviderConfig", email, "guest@example.com", "Hello guest",
       "/brevo/v3/smtp/email", kJsonType, "api-key", "re_live_key",
       R"({"sender":{"email":"desk@hotel.ke","name":"Hotel Desk"},"to":[{"email":"guest@example.com"}],"subject":"Your stay","textContent":"Hello guest"})",
       kEmailOk, kEmailFail},
      {"mailgun", "email", "mailgun", "emailProviderConfig", mailgun, "guest@example.com",
       "Hello guest", "/mailgun/v3/mg.hotel.ke/messages", kForm, "Authorization",
       "Basic " + Base64Encode("api:re_live_key"),
       "from=Hotel%20Desk%20%3Cdesk%40hotel.ke%3E&to=guest%40example.com&subject=Your%20stay&"
       "text=Hello%20guest",
       kEmailOk, kEmailFail},
      {"postmark", "email", "postmark", "emailProviderConfig", email, "guest@example.com",
       "Hello guest", "/postmark/email", kJsonType, "X-Postmark-Server-Token", "re_live_key",
       R"({"From":"desk@hotel.ke","To":"guest@example.com","Subject":"Your stay","TextBody":"Hello guest"})",
       kEmailOk, kEmailFail},
      {"meta cloud",
       "whatsapp",
       "meta_cloud",
       "waProviderConfig",
       {{"phoneNumberId", "10987"}, {"accessToken", "EAA_token"}},
       "+254 712 345 678",
       "Hello guest",
       "/meta/v21.0/10987/messages",
       kJsonType,
       "Authorization",
       "Bearer EAA_token",
       R"({"messaging_product":"whatsapp","to":"254712345678","type":"text","text":{"body":"Hello guest"}})",
       kWaOk,
       kWaFail},
      {"twilio whatsapp, local number",
       "whatsapp",
       "twilio_wa",
       "waProviderConfig",
       {{"accountSid", "AC9"}, {"authToken", "tw_token"}, {"fromNumber", "+15550001"}},
       "0712 345 678",
       "Hi",
       "/twilio/2010-04-01/Accounts/AC9/Messages.json",
       kForm,
       "Authorization",
       "Basic " + Base64Encode("AC9:tw_token"),
       "To=whatsapp%3A%2B0712345678&From=whatsapp%3A%2B15550001&Body=Hi",
       kWaOk,
       kWaFail},
      {"twilio whatsapp, prefixed numbers kept",
       "whatsapp",
       "twilio_wa",
       "waProviderConfig",
       {{"accountSid", "AC9"}, {"authToken", "tw_token"}, {"fromNumber", "whatsapp:+1555"}},
       "whatsapp:+254712345678",
       "Hi",
       "/twilio/2010-04-01/Accounts/AC9/Messages.json",
       kForm,
       "Authorization",
       "Basic " + Base64Encode("AC9:tw_token"),
       "To=whatsapp%3A%2B254712345678&From=whatsapp%3A%2B1555&Body=Hi",
       kWaOk,
       kWaFail},
      {"ultramsg",
       "whatsapp",
       "ultramsg",
       "waProviderConfig",
       {{"instanceUrl", ultramsg_url}, {"accessToken", "u\"tok"}},
       "+254712345678",
       "Hello guest",
       "/ultra/instance1/messages/chat",
       kJsonType,
       "Authorization",
       "Bearer u\"tok",
       R"({"token":"u\"tok","to":"+254712345678","body":"Hello guest"})",
       kWaOk,
       kWaFail},
  };
}

// Tests of SendMessage built on ProviderCases.
class SendMessageTest : public MessagingFixture {
 protected:
  // Stores the row's settings and then sends with its channel and provider named outright, so the
  // stored default provider plays no part. The subject is fixed at "Your stay", as the e-mail
  // bodies expect.
  testing::MessagingReply SendCase(const ProviderCase& c) {
    // Store merges, so settings from earlier rows stay, but each row overwrites its own config key
    // in full.
    Store({{c.config_key, c.config}});
    return Single({{"channel", c.channel},
                   {"provider", c.provider},
                   {"recipient", c.recipient},
                   {"subject", "Your stay"},
                   {"message", c.message}});
  }
  // The path matches the ultramsg row's expected path, so the route posts to exactly the stored
  // URL.
  std::string UltraMsgUrl() const { return service_.BaseUrl() + "/ultra/instance1/messages/chat"; }
};

TEST_F(SendMessageTest, EachProviderSendsItsExactRequest) {
  for (const ProviderCase& c : ProviderCases(UltraMsgUrl())) {
    SCOPED_TRACE(c.name);
    // Cleared per row, so the count of one below counts only this row's request.
    service_.ClearRequests();
    // A 202 with a JSON body is counted as success, so success is not tied to status 200.
    service_.SetDefaultReply(FakeReply::Json(202, R"({"id":"msg-1"})"));

    const testing::MessagingReply reply = SendCase(c);

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.text, c.success);
    ASSERT_EQ(service_.RequestCount(), 1u);
    const RecordedRequest request = service_.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.Header("Content-Type"), c.content_type);
    EXPECT_EQ(request.Header("Accept"), "application/json");
    // An empty header name marks the Vonage row, whose credentials are in the body; no header is
    // checked for it.
    if (*c.auth_header != '\0') {
      EXPECT_EQ(request.Header(c.auth_header), c.auth_value);
    }
    EXPECT_EQ(request.body, c.body);
  }
  EXPECT_TRUE(SmsLog().empty());  // only bulk SMS is logged
}

TEST_F(SendMessageTest, EveryProviderTurnsFailuresIntoItsCodedReply) {
  // One scripted answer from the provider and the result it must lead to.
  struct Outcome {
    const char* name;
    FakeReply reply;
    int code;  // -1: the send succeeds
  };
  // These show how replies are judged. Neither a non-JSON 200 nor a 302 counts as a failure, so
  // the body is not read and 3xx is not treated as an error. A 400 and a 503 give route status 502
  // with the provider's code. A dropped connection is reported as code 0.
  const Outcome kOutcomes[] = {
      {"answer that is not JSON", FakeReply::Text(200, "queued <b>ok</b>"), -1},
      {"redirect status range", FakeReply::Json(302, "{}"), -1},
      {"refused", FakeReply::Json(400, R"({"error":"bad key"})"), 400},
      {"service down", FakeReply::Json(503, "{}"), 503},
      {"unreachable", FakeReply::Drop(), 0},
  };
  for (const ProviderCase& c : ProviderCases(UltraMsgUrl())) {
    for (const Outcome& outcome : kOutcomes) {
      SCOPED_TRACE(std::string(c.name) + ": " + outcome.name);
      // Each row's path is unscripted, so the default reply is the provider's answer for every
      // row.
      service_.SetDefaultReply(outcome.reply);
      const testing::MessagingReply reply = SendCase(c);
      if (outcome.code < 0) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.text, c.success);
      } else {
        EXPECT_EQ(reply.status, 502);
        // Format fills the row's %d; for example, a 503 from Twilio becomes "Could not send via
        // Twilio (code 503)...".
        EXPECT_EQ(reply.text, Format(c.failure, outcome.code));
      }
    }
  }
}

TEST_F(SendMessageTest, StoredProviderAndDefaultsApply) {
  // The request names no provider, so the stored emailProvider is used. No fromName or subject is
  // stored or sent. The body therefore uses the product name as sender name and "<product name>
  // Notification" as subject.
  Store({{"emailProvider", "resend"},
         {"emailProviderConfig", {{"apiKey", "re_live_key"}, {"fromEmail", "desk@hotel.ke"}}}});
  const testing::MessagingReply reply =
      Single({{"channel", " EMAIL "}, {"recipient", "guest@example.com"}, {"message", "Hi"}});
  EXPECT_EQ(reply.text, R"({"ok":true,"message":"Email sent cleanly!"})");
  EXPECT_EQ(
      service_.LastRequest().body,
      R"({"from":"Zanovi Stay: Hotel & Lodge <desk@hotel.ke>","to":["guest@example.com"],"subject":"Zanovi Stay: Hotel & Lodge Notification","text":"Hi"})");
}

TEST_F(SendMessageTest, DirectWhatsAppMakesNoCall) {
  // No WhatsApp settings are stored and no provider is named, so the route answers directWa and
  // makes no call.
  const testing::MessagingReply reply =
      Single({{"channel", "whatsapp"}, {"recipient", "0712345678"}, {"message", "Karibu"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.text, R"({"ok":true,"directWa":true,"message":"Opening WhatsApp directly."})");
  EXPECT_EQ(service_.RequestCount(), 0u);
}

TEST_F(SendMessageTest, MissingInputAndSettingsAreRefused) {
  struct Case {
    const char* name;
    Json store;
    Json request;
    const char* error;
  };
  // Base request for SMS. The lambda copies it and sets a provider, so each row changes only what
  // it tests.
  const Json sms = {{"recipient", "0712345678"}, {"message", "Hi"}, {"channel", "sms"}};
  auto with = [](Json request, const char* provider) {
    request["provider"] = provider;
    return request;
  };
  Json email = sms;
  email["channel"] = "email";
  Json whatsapp = sms;
  whatsapp["channel"] = "whatsapp";
  // A non-empty object with none of the real keys. It gets past the "settings missing" check, so
  // the unsupported-provider message can be reached.
  const Json any_config = {{"x", "y"}};
  // A stored value that is a string, not an object, counts as no settings at all. The mspace row
  // stores nothing and gets its own message. The e-mail rows need both apiKey and fromEmail, and
  // then Mailgun also needs domain.
  const Case kCases[] = {
      {"no recipient", Json::object(), {{"message", "Hi"}}, "Enter recipient and message first."},
      {"blank message",
       Json::object(),
       {{"recipient", "0712"}, {"message", "  "}},
       "Enter recipient and message first."},
      {"unknown channel",
       Json::object(),
       {{"channel", "fax"}, {"recipient", "0712"}, {"message", "Hi"}},
       "Unknown messaging channel."},
      {"sms without settings", Json::object(), with(sms, "twilio"),
       "Save your SMS provider credentials first."},
      {"sms settings not an object",
       {{"smsProviderConfig", "twilio"}},
       with(sms, "twilio"),
       "Save your SMS provider credentials first."},
      {"unsupported sms",
       {{"smsProviderConfig", any_config}},
       with(sms, "textlocal"),
       "Unsupported SMS provider."},
      {"africastalking",
       {{"smsProviderConfig", {{"username", "u"}}}},
       with(sms, "africastalking"),
       "Save your Africa's Talking Username & Secret Key first."},
      {"twilio",
       {{"smsProviderConfig", {{"accountSid", "A"}, {"authToken", "t"}}}},
       with(sms, "twilio"),
       "Save your Twilio Account ID, Secret Key & From Number first."},
      {"vonage",
       {{"smsProviderConfig", {{"apiKey", "k"}}}},
       with(sms, "vonage"),
       "Save your Vonage Key & Secret first."},
      {"clicksend",
       {{"smsProviderConfig", {{"apiKey", "k"}}}},
       with(sms, "clicksend"),
       "Save your ClickSend Username & Secret Key first."},
      {"mspace", Json::object(), with(sms, "mspace"),
       "Enter your MSpace Username, Secret Key, and Sender ID first."},
      {"email without settings", Json::object(), with(email, "resend"),
       "Save your Email provider settings first."},
      {"email without key",
       {{"emailProviderConfig", {{"fromEmail", "a@b.c"}}}},
       with(email, "resend"),
       "Save your Email Service Key and From Email first."},
      {"email without sender",
       {{"emailProviderConfig", {{"apiKey", "k"}}}},
       with(email, "postmark"),
       "Save your Email Service Key and From Email first."},
      {"unsupported email",
       {{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.c"}}}},
       with(email, "sparkpost"),
       "Choose Resend, SendGrid, Brevo, Mailgun, or Postmark."},
      {"mailgun domain",
       {{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.c"}}}},
       with(email, "mailgun"),
       "Enter your Mailgun domain."},
      {"whatsapp without settings", Json::object(), with(whatsapp, "meta_cloud"),
       "Save your WhatsApp Business settings first."},
      {"unsupported whatsapp",
       {{"waProviderConfig", any_config}},
       with(whatsapp, "telegram"),
       "Unsupported WhatsApp provider."},
      {"meta cloud",
       {{"waProviderConfig", {{"phoneNumberId", "1"}}}},
       with(whatsapp, "meta_cloud"),
       "Save your Meta WhatsApp Phone Number ID & Access Key first."},
      {"twilio whatsapp",
       {{"waProviderConfig", {{"accountSid", "A"}}}},
       with(whatsapp, "twilio_wa"),
       "Save Twilio WhatsApp credentials first."},
      {"ultramsg",
       {{"waProviderConfig", {{"accessToken", "t"}}}},
       with(whatsapp, "ultramsg"),
       "Save your WhatsApp Service Link & Access Key first."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Store merges into what is already saved. Deleting the file gives each row only its own
    // settings, so a config from an earlier row cannot satisfy a later one.
    std::filesystem::remove(DataFile(kIntegrationsFile));
    Store(c.store);
    const testing::MessagingReply reply = Single(c.request);
    EXPECT_EQ(reply.status, 422);
    // JsonErrorReply builds the {"ok":false,"error":...} text, so only the message differs between
    // rows.
    EXPECT_EQ(reply.text, JsonErrorReply(c.error));
  }
  // Checked once after all rows: none of the refusals reached the fake.
  EXPECT_EQ(service_.RequestCount(), 0u);
}

}  // namespace
}  // namespace zanovi
