// The readers of outside services' replies: the update manifest, Paystack
// and PayPal answers, and the answers of every SMS, e-mail and WhatsApp
// provider. Every service base (and, through the proxy variables, every
// other URL a reply may name) points at one loopback fake in this process,
// which answers each call with the fuzzed reply. Input: byte 0 picks the
// call, byte 1 the HTTP status, the rest is the reply body.
//
// Checks: every reply of ours is one JSON object with an HTTP status, and
// no stored secret reaches it unless the service's own reply carried it.
#include <cstdlib>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/text.h"
#include "fakes/fake_service.h"
#include "fuzz_support.h"
#include "suite/integrations/integration_store.h"
#include "suite/messaging/messaging.h"
#include "suite/payments/customer_payments.h"
#include "suite/suite_routes.h"
#include "suite/zanovi_manager.h"

namespace {

using zanovi::Json;
using zanovi::fuzzing::Check;
using zanovi::testing::FakeReply;
using zanovi::testing::FakeService;

// Marker secrets saved into the integrations store. The final check looks for each one in our
// reply. kSecrets[4] fills several token and secret fields.
constexpr const char* kSecrets[] = {"sk_test_FUZZSECRET01", "PAYPALSECRETFUZZ02",
                                    "MSPACEKEYFUZZ03",      "SMSKEYFUZZ04",
                                    "SMSSECRETFUZZ05",      "MAILKEYFUZZ06",
                                    "WATOKENFUZZ07"};
// data[1] picks a status modulo 13. For example, byte 14 gives 201 and byte 4 gives 301. Success,
// redirect and error statuses are all covered.
constexpr int kStatuses[] = {200, 201, 202, 204, 301, 400, 401, 403, 404, 422, 500, 502, 503};

// Members are destroyed in reverse order, so the manager goes before the fake service it was
// pointed at.
struct World {
  std::unique_ptr<FakeService> service;
  std::unique_ptr<zanovi::TZanoviManager> manager;
};

// Built once, on the first call from LLVMFuzzerInitialize, and then shared by every input.
World& TheWorld() {
  static World world = [] {
    World made;
    made.service = std::make_unique<FakeService>();
    const std::string base = made.service->BaseUrl();
    // Every service base variable is set to the fake's "/svc" before the manager is made. The
    // mspace variable gets its own send path below.
    for (const char* name :
         {"ZANOVI_API_BASE", "ZANOVI_PAYSTACK_URL", "ZANOVI_PAYPAL_URL",
          "ZANOVI_PAYPAL_SANDBOX_URL", "ZANOVI_AFRICASTALKING_URL",
          "ZANOVI_AFRICASTALKING_SANDBOX_URL", "ZANOVI_TWILIO_URL", "ZANOVI_VONAGE_URL",
          "ZANOVI_CLICKSEND_URL", "ZANOVI_RESEND_URL", "ZANOVI_SENDGRID_URL", "ZANOVI_BREVO_URL",
          "ZANOVI_MAILGUN_URL", "ZANOVI_POSTMARK_URL", "ZANOVI_META_GRAPH_URL",
          "ZANOVI_ULTRAMSG_URL", "ZANOVI_VAULT_URL"})
      ::setenv(name, (base + "/svc").c_str(), 1);
    ::setenv("ZANOVI_MSPACE_URL", (base + "/mspace/sendtext/").c_str(), 1);
    // Any other URL (a download link or redirect a reply names) reaches the
    // same fake as its proxy.
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
      ::setenv(name, base.c_str(), 1);

    // The data folder is cleared only here, so anything the calls write to it is kept from one
    // input to the next.
    const std::string folder = zanovi::fuzzing::ScratchFolder() + "providers/";
    zanovi::fuzzing::ResetFolder(folder + "data");
    made.manager = std::make_unique<zanovi::TZanoviManager>("zanovi-hotel-pms", "Zanovi Stay",
                                                            folder, 19023, false);
    // Starts from the default store and fills every credential with a marker. notificationsEnabled
    // is stored as false.
    Json store = zanovi::DefaultIntegrations();
    store["paystackSecretKey"] = kSecrets[0];
    store["paypalClientId"] = "paypal-client";
    store["paypalClientSecret"] = kSecrets[1];
    store["mspaceApiKey"] = kSecrets[2];
    store["mspaceUsername"] = "hotelke";
    store["mspaceSenderId"] = "ZANOVI";
    store["notificationsEnabled"] = false;
    store["smsProviderConfig"] = {{"username", "hotelke"},   {"apiKey", kSecrets[3]},
                                  {"senderId", "ZANOVI"},    {"accountSid", "AC123"},
                                  {"authToken", kSecrets[4]}, {"apiSecret", kSecrets[4]},
                                  {"fromNumber", "+15550001"}};
    store["emailProviderConfig"] = {{"apiKey", kSecrets[5]},
                                    {"fromEmail", "desk@lodge.example"},
                                    {"domain", "mg.lodge.example"}};
    store["waProviderConfig"] = {{"phoneNumberId", "10001"},
                                 {"accessToken", kSecrets[6]},
                                 {"accountSid", "AC123"},
                                 {"authToken", kSecrets[4]},
                                 {"fromNumber", "+15550001"},
                                 {"instanceUrl", base + "/svc/instance1"}};
    {
      // The save runs under the manager's lock.
      std::lock_guard<std::mutex> guard(made.manager->Lock());
      zanovi::SaveIntegrations(*made.manager, store);
    }
    return made;
  }();
  return world;
}

// The recipient is an e-mail address only for the "email" channel; every other channel gets a
// phone number.
Json Message(const char* channel, const char* provider) {
  return Json{{"channel", channel},
              {"provider", provider},
              {"recipient", channel == std::string("email") ? "guest@example.com" : "+254712345678"},
              {"subject", "Your stay"},
              {"message", "Karibu sana"}};
}

// One call of a service's client; returns our reply and sets its status.
std::string Call(uint8_t which, zanovi::TZanoviManager& manager, int& status) {
  // Preset because case 0 returns without touching status.
  status = 200;
  static const Json kMessages[] = {
      Message("sms", "africastalking"), Message("sms", "twilio"),
      Message("sms", "vonage"),         Message("sms", "clicksend"),
      Message("sms", "mspace"),         Message("email", "resend"),
      Message("email", "sendgrid"),     Message("email", "brevo"),
      Message("email", "mailgun"),      Message("email", "postmark"),
      Message("whatsapp", "meta_cloud"), Message("whatsapp", "twilio_wa"),
      Message("whatsapp", "ultramsg"),
  };
  // data[0] modulo 21 picks the call: 0 to 7 are the fixed calls, and 8 to 20 send kMessages[n -
  // 8]. For example, 255 % 21 = 3, which is the hosted-only charge, and 10 gives kMessages[2].
  constexpr uint8_t kFixedCalls = 8;
  switch (which % (kFixedCalls + std::size(kMessages))) {
    case 0:
      // RunUpdateCheck gives no reply, so "{}" stands in and only the run itself is tested.
      zanovi::RunUpdateCheck(manager);
      return "{}";
    case 1:
      return zanovi::VerifyPaystackPayment(manager, "MERCH_20250314090507_100", status);
    case 2:
      return zanovi::StartPaystackCharge(
          manager, Json{{"amount", 1500.5}, {"phone", "0712345678"}, {"email", "a@b.co"}}, status);
    case 3:
      return zanovi::StartPaystackCharge(manager, Json{{"amount", 2500}, {"hostedOnly", true}},
                                         status);
    case 4:
      return zanovi::CreatePayPalOrder(manager, Json{{"amountUsd", 25}, {"openBrowser", false}},
                                       status);
    case 5:
      return zanovi::VerifyPayPalOrder(manager, "5O190127TN364715T", status);
    case 6:
      return zanovi::SendBulkSms(
          manager, Json{{"recipient", "254700000001,254700000002"}, {"message", "Karibu"}},
          status);
    case 7:
      return zanovi::RequestProvider(
          manager, Json{{"providerName", "Safaricom"}, {"country", "Kenya"}}, status);
    default:
      // Repeats the modulo from the switch, so the index stays in 0 to 12.
      return zanovi::SendMessage(manager, kMessages[(which % (kFixedCalls + std::size(kMessages))) -
                                                    kFixedCalls],
                                 status);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  // Builds the fake and the manager before the first input arrives.
  TheWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0 picks the call and byte 1 picks the status; shorter inputs are skipped.
  if (size < 2) return 0;
  World& world = TheWorld();
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  FakeReply reply;
  reply.status = kStatuses[data[1] % std::size(kStatuses)];
  reply.body = body;
  // The fake answers every request with this status and body until the next input replaces it.
  world.service->SetDefaultReply(reply);
  // Drops the requests recorded for earlier inputs.
  world.service->ClearRequests();

  int status = 0;
  const std::string answer = Call(data[0], *world.manager, status);
  // Whatever the fake returned, the status we report must stay within 200 to 599.
  Check(status >= 200 && status <= 599, "status " + std::to_string(status));
  Check(Json::parse(answer, nullptr, false).is_object(), "our reply is not one JSON object");
  // A secret is allowed in our reply only when the fuzzed body already contained it, since a reply
  // may quote the service's answer.
  for (const char* secret : kSecrets)
    if (body.find(secret) == std::string::npos)
      Check(answer.find(secret) == std::string::npos,
            std::string("a stored secret reached the reply: ") + secret);
  return 0;
}
