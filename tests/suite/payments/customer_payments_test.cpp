// Customer payments against loopback stand-ins of Paystack and PayPal (live
// and sandbox): the exact requests sent, the replies made of the gateways'
// answers, the fallbacks, and the refusals for missing input and settings.
// The routes are driven through the suite gateway, as the page calls them.
#include "suite/payments/customer_payments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "common/text.h"
#include "fakes/fake_service.h"
#include "platform/random.h"
#include "suite/integrations/integration_store.h"
#include "suite/suite_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zanovi::testing {
namespace {

using testing::ScopedEnv;

// Every draw gives the same 32-bit value.
class FixedRandomSource final : public RandomSource {
 public:
  // Random source whose every draw is the same 32-bit value.
  explicit FixedRandomSource(uint32_t value) : value_(value) {}
  void Fill(void* buffer, size_t size) override {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Byte i is byte i%4 of the value, low byte first, repeated. For example, 898 (0x382) fills 82
    // 03 00 00 82 03 00 00 and so on, so any read width gives a fixed, known result.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value_ >> (8 * (i % 4)));
  }

 private:
  uint32_t value_;
};

// Installs a source as the current random source for its lifetime and sets the current one back to
// nullptr on destruction, not to whatever was there before. The source must outlive it.
struct InstalledRandom {
  explicit InstalledRandom(RandomSource* source) { SetCurrentRandom(source); }
  ~InstalledRandom() { SetCurrentRandom(nullptr); }
};

// The names of the request's headers that the caller controls, in order.
std::vector<std::string> CallerHeaders(const RecordedRequest& request) {
  // Host and Content-Length are dropped because the HTTP client fills them in. Order is kept, so
  // tests can pin the order of the other headers.
  std::vector<std::string> names;
  for (const std::string& name : request.HeaderNames())
    if (name != "Host" && name != "Content-Length") names.push_back(name);
  return names;
}

// Each request as "METHOD path", so a sequence of calls can be compared in one check.
std::vector<std::string> Paths(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> paths;
  for (const RecordedRequest& request : requests)
    paths.push_back(request.method + " " + request.path);
  return paths;
}

// The draw 0 gives the reference suffix 100.
constexpr char kReference[] = "MERCH_20250314090507_100";

// Runs the payment routes against three fakes: the Paystack service, PayPal live and PayPal
// sandbox. Randomness is fixed at draw 0.
class PaymentsTest : public SuiteFixture {
 protected:
  PaymentsTest() {
    // The secret key is stored with spaces around it, and requests expect "Bearer
    // sk_test_4f1c9a77", so the key is trimmed before use.
    SaveSettings({{"paystackSecretKey", "  sk_test_4f1c9a77  "},
                  {"paypalClientId", "AcLient-1"},
                  {"paypalClientSecret", "EPsecret-9"}});
  }

  // Replaces the named members of the stored integrations.
  void SaveSettings(const Json& values) {
    std::lock_guard<std::mutex> guard(manager_.Lock());
    Json store = LoadIntegrations(manager_);
    // Each given member replaces the stored one as a whole; others are left alone.
    for (auto it = values.begin(); it != values.end(); ++it) store[it.key()] = it.value();
    SaveIntegrations(manager_, store);
  }

  SuiteReply Call(const std::string& method, const std::string& path, const std::string& query,
                  const std::string& body = "") {
    // Requests come from 127.0.0.1. The EXPECT checks that the gateway matched the route, so a
    // wrong path shows up as unhandled rather than as a wrong body.
    SuiteReply reply = manager_.HandleSuiteRequest({method, path, query, body, "127.0.0.1"});
    EXPECT_TRUE(reply.handled);
    return reply;
  }
  SuiteReply Charge(const Json& request) {
    return Call("POST", "/api/zanovi/customer-paystack/charge", "", DumpJson(request));
  }
  SuiteReply VerifyPaystack(const std::string& query) {
    return Call("GET", "/api/zanovi/customer-paystack/verify", query);
  }
  SuiteReply CreateOrder(const Json& request) {
    return Call("POST", "/api/zanovi/customer-paypal/create", "", DumpJson(request));
  }
  SuiteReply VerifyPayPal(const std::string& query) {
    return Call("GET", "/api/zanovi/customer-paypal/verify", query);
  }

  // Scripts a successful client-credentials reply on the given PayPal fake.
  void TokenAccepted(FakeService& service) {
    service.Reply("POST", "/v1/oauth2/token",
                  FakeReply::Json(200, R"({"access_token":"A21AAtoken","token_type":"Bearer"})"));
  }

  // Declared before installed_random_, which stores its address. Members are destroyed in reverse
  // order, so the source is uninstalled before it goes away.
  FixedRandomSource random_{0};
  InstalledRandom installed_random_{&random_};
  FakeService paystack_;
  FakeService paypal_;
  FakeService sandbox_;
  // Declared after the fakes so BaseUrl is ready. They are destroyed first, so the variables are
  // restored while the fakes still exist.
  ScopedEnv paystack_env_{"ZANOVI_PAYSTACK_URL", paystack_.BaseUrl()};
  ScopedEnv paypal_env_{"ZANOVI_PAYPAL_URL", paypal_.BaseUrl()};
  ScopedEnv sandbox_env_{"ZANOVI_PAYPAL_SANDBOX_URL", sandbox_.BaseUrl()};
};

// ---- Paystack charge ----

TEST_F(PaymentsTest, ReferenceIsLocalTimeAndADrawFrom100To998) {
  struct Case {
    uint32_t draw;
    const char* reference;
  };
  // The draws pin the range and its wrap: 0 gives 100, 898 gives 998, and 899 comes back to 100.
  for (const Case& c : {Case{0, "MERCH_20250314090507_100"}, Case{898, "MERCH_20250314090507_998"},
                        Case{899, "MERCH_20250314090507_100"}}) {
    // Each iteration installs its own source over the fixture's for one call.
    FixedRandomSource source(c.draw);
    InstalledRandom installed(&source);
    EXPECT_EQ(MakePaystackReference(), c.reference);
  }
}

TEST_F(PaymentsTest, ChargeSendsTheMobileMoneyRequestAndRepliesPromptSent) {
  // " kes " reaches the service as "KES": trimmed and in upper case.
  SaveSettings({{"paystackCurrency", " kes "}});
  paystack_.Reply("POST", "/charge",
                  FakeReply::Json(200, R"({"status":true,"data":{"status":"send_otp"}})"));

  // The amount 1500.5 is sent as 150050 in hundredths and echoed as 1500.50. The phone "0712 345
  // 678" loses its spaces and its leading 0 becomes +254. Email and description are trimmed.
  const SuiteReply reply = Charge({{"amount", 1500.5},
                                   {"phone", "0712 345 678"},
                                   {"email", " guest@example.com "},
                                   {"description", " Room 4 deposit "}});

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(
      reply.body,
      R"({"ok":true,"reference":"MERCH_20250314090507_100","phone":"+254712345678","amount":1500.50,"message":"M-Pesa STK prompt sent to customer (+254712345678). Watching for confirmation..."})");
  ASSERT_EQ(paystack_.RequestCount(), 1u);
  const RecordedRequest request = paystack_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/charge");
  // The order of caller-set headers is part of the contract checked here.
  EXPECT_EQ(CallerHeaders(request),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "Content-Type"}));
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk_test_4f1c9a77");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(
      request.body,
      R"({"email":"guest@example.com","amount":150050,"currency":"KES","reference":"MERCH_20250314090507_100","mobile_money":{"phone":"+254712345678","provider":"mpesa"},"metadata":{"description":"Room 4 deposit","app_slug":"zanovi-hotel-pms"}})");
}

TEST_F(PaymentsTest, ChargeWithoutAUsableEmailSendsThePlaceholderAndTheDefaultDescription) {
  paystack_.Reply("POST", "/charge", FakeReply::Json(200, R"({"status":true})"));
  // Four bad emails are tried: absent (null is not added), empty, without "@", and a number. Each
  // gets the placeholder, so a non-string or malformed email is not an error. Amount 100 goes out
  // as 10000, and "+254 712 000111" loses its spaces.
  for (const Json& email : {Json(), Json(""), Json("guest.example.com"), Json(42)}) {
    SCOPED_TRACE(DumpJson(email));
    paystack_.ClearRequests();
    Json request = {{"amount", 100}, {"phone", "+254 712 000111"}};
    if (!email.is_null()) request["email"] = email;
    ASSERT_EQ(Charge(request).status, 200);
    const Json sent = Json::parse(paystack_.LastRequest().body);
    EXPECT_EQ(sent["email"], "customer@zanovi.co.ke");
    EXPECT_EQ(sent["amount"], 10000);
    EXPECT_EQ(sent["mobile_money"]["phone"], "+254712000111");
    EXPECT_EQ(sent["metadata"]["description"], "Zanovi Stay: Hotel & Lodge Customer Payment");
  }
}

TEST_F(PaymentsTest, ChargeFallsBackToTheCheckoutLink) {
  struct Case {
    const char* name;
    Json request;
    std::optional<FakeReply> charge_answer;  // none: no charge may be sent
  };
  const Json with_phone = {{"amount", 2500}, {"phone", "0722000111"}, {"email", "a@b.co"}};
  Json hosted = with_phone;
  hosted["hostedOnly"] = true;
  Json hosted_text = with_phone;
  hosted_text["hostedOnly"] = "yes";  // not a JSON true: the prompt is tried
  // hostedOnly true, or a phone with no digits (" - "), skips the prompt entirely. The other rows
  // try /charge first and fall back on a rejected status, on "true" as text instead of a JSON
  // boolean, on a non-JSON answer, or on a dropped connection.
  const Case cases[] = {
      {"hosted only", hosted, std::nullopt},
      {"no phone", {{"amount", 2500}, {"phone", " - "}, {"email", "a@b.co"}}, std::nullopt},
      {"status false", with_phone,
       FakeReply::Json(400, R"({"status":false,"message":"Invalid phone"})")},
      {"status as text", hosted_text, FakeReply::Json(200, R"({"status":"true"})")},
      {"not JSON", with_phone, FakeReply::Text(502, "Bad Gateway")},
      {"dropped", with_phone, FakeReply::Drop()},
  };
  // The escaped quote in the URL checks that the link is escaped again in the route's reply.
  paystack_.Reply(
      "POST", "/transaction/initialize",
      FakeReply::Json(
          200,
          R"({"status":true,"data":{"authorization_url":"https://checkout.paystack.com/x7\"q","access_code":"x7"}})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paystack_.ClearRequests();
    // /charge is scripted only for rows that expect it; the path check below proves that the other
    // rows never sent one.
    if (c.charge_answer) paystack_.Reply("POST", "/charge", *c.charge_answer);

    const SuiteReply reply = Charge(c.request);

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(
        reply.body,
        R"({"ok":true,"fallback_checkout":true,"reference":"MERCH_20250314090507_100","authorization_url":"https://checkout.paystack.com/x7\"q","message":"Paystack checkout link ready. Watching live for customer payment confirmation..."})");
    const std::vector<RecordedRequest> requests = paystack_.Requests();
    std::vector<std::string> expected_paths;
    if (c.charge_answer) expected_paths.push_back("POST /charge");
    expected_paths.push_back("POST /transaction/initialize");
    ASSERT_EQ(Paths(requests), expected_paths);
    const RecordedRequest& initialize = requests.back();
    EXPECT_EQ(CallerHeaders(initialize),
              (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "Content-Type"}));
    EXPECT_EQ(initialize.Header("Authorization"), "Bearer sk_test_4f1c9a77");
    // Amount 2500 goes out as 250000. With no paystackCurrency saved in this test, the currency is
    // KES. The checkout body has no mobile_money or metadata.
    EXPECT_EQ(
        initialize.body,
        R"({"email":"a@b.co","amount":250000,"currency":"KES","reference":"MERCH_20250314090507_100"})");
  }
}

TEST_F(PaymentsTest, ChargeIsRejectedWhenNeitherThePromptNorTheCheckoutIsAccepted) {
  paystack_.Reply("POST", "/charge", FakeReply::Json(401, R"({"status":false})"));
  // Each of these checkout answers fails once the prompt is refused: a rejected status, data
  // without a URL, an empty URL, a top-level array, non-JSON text, and a dropped connection. All
  // give the same 502.
  const FakeReply answers[] = {
      FakeReply::Json(401, R"({"status":false,"message":"Invalid key"})"),
      FakeReply::Json(200, R"({"status":true,"data":{}})"),
      FakeReply::Json(200, R"({"status":true,"data":{"authorization_url":""}})"),
      FakeReply::Json(200, R"([{"status":true}])"),
      FakeReply::Text(500, "<html>down</html>"),
      FakeReply::Drop(),
  };
  for (const FakeReply& answer : answers) {
    SCOPED_TRACE(answer.body);
    paystack_.Reply("POST", "/transaction/initialize", answer);
    const SuiteReply reply = Charge({{"amount", 10}, {"phone", "0712345678"}});
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(
        reply.body,
        R"({"ok":false,"error":"Paystack rejected customer charge initiation. Check your Merchant Paystack Secret Key and currency."})");
  }
}

TEST_F(PaymentsTest, ChargeToAnUnreachableGatewayIsRejected) {
  // FreePort gives a port with nothing listening. This ScopedEnv overrides the fixture's value for
  // this test only.
  ScopedEnv closed("ZANOVI_PAYSTACK_URL", "http://127.0.0.1:" + std::to_string(FreePort()));
  const SuiteReply reply = Charge({{"amount", 10}, {"phone", "0712345678"}});
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(
      reply.body,
      R"({"ok":false,"error":"Paystack rejected customer charge initiation. Check your Merchant Paystack Secret Key and currency."})");
}

TEST_F(PaymentsTest, ChargeRefusesAMissingKeyOrAmountWithoutCallingTheGateway) {
  constexpr char kNoAmount[] =
      R"({"ok":false,"error":"Enter a payment amount greater than zero."})";
  // The amount must be a JSON number above zero. A missing, zero or negative amount, a numeric
  // string, invalid JSON and an empty body all give the same refusal.
  for (const char* body : {R"({"phone":"0712345678"})", R"({"amount":0})", R"({"amount":-5})",
                           R"({"amount":"1500"})", "not json", ""}) {
    SCOPED_TRACE(body);
    const SuiteReply reply = Call("POST", "/api/zanovi/customer-paystack/charge", "", body);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, kNoAmount);
  }
  // A key made only of whitespace counts as missing and is refused before any call to the gateway.
  SaveSettings({{"paystackSecretKey", " \t "}});
  const SuiteReply reply = Charge({{"amount", 100}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(
      reply.body,
      R"({"ok":false,"error":"Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in Paystack & Bulk SMS settings first."})");
  EXPECT_EQ(paystack_.RequestCount(), 0u);
}

// ---- Paystack verify ----

TEST_F(PaymentsTest, VerifySendsTheEncodedReferenceWithTheBearerKey) {
  paystack_.SetDefaultReply(FakeReply::Json(200, R"({"status":true,"data":{"status":"success"}})"));
  // Other query members such as x=1 are ignored, and the reference is taken as it arrives, still
  // percent-encoded.
  VerifyPaystack("x=1&reference=%20MERCH_1/../bank%3Fa%20");
  const RecordedRequest request = paystack_.LastRequest();
  EXPECT_EQ(request.method, "GET");
  // Not decoded by the route; every reserved character encoded on the way out.
  EXPECT_EQ(request.target, "/transaction/verify/%2520MERCH_1%2F..%2Fbank%253Fa%2520");
  EXPECT_EQ(CallerHeaders(request),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization"}));
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk_test_4f1c9a77");
  EXPECT_EQ(request.body, "");
}

TEST_F(PaymentsTest, VerifyRepliesFromTheTransactionOrPendingOnTrouble) {
  constexpr char kPendingReply[] = R"({"ok":true,"paid":false,"status":"pending"})";
  struct Case {
    FakeReply answer;
    const char* reply;
  };
  // Status is lowercased ("Success" to "success"), and only success is paid. An amount in
  // hundredths is shown with two decimals (150050 to 1500.50, 99 to 0.99). Empty data gives
  // pending, 0.00 and an empty gateway_response. Any failure gives the short pending reply without
  // a reference.
  const Case cases[] = {
      {FakeReply::Json(
           200,
           R"({"status":true,"data":{"status":"Success","amount":150050,"gateway_response":"Approved \"ok\""}})"),
       R"({"ok":true,"paid":true,"status":"success","reference":"MERCH_20250314090507_123","amount":1500.50,"gateway_response":"Approved \"ok\""})"},
      {FakeReply::Json(200, R"({"status":true,"data":{"status":"abandoned","amount":99}})"),
       R"({"ok":true,"paid":false,"status":"abandoned","reference":"MERCH_20250314090507_123","amount":0.99,"gateway_response":""})"},
      {FakeReply::Json(200, R"({"status":true,"data":{}})"),
       R"({"ok":true,"paid":false,"status":"pending","reference":"MERCH_20250314090507_123","amount":0.00,"gateway_response":""})"},
      {FakeReply::Json(404, R"({"status":false,"message":"Transaction reference not found"})"),
       kPendingReply},
      {FakeReply::Json(200, R"({"status":true,"data":"none"})"), kPendingReply},
      {FakeReply::Text(502, "Bad Gateway"), kPendingReply},
      {FakeReply::Drop(), kPendingReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.body);
    paystack_.SetDefaultReply(c.answer);
    // The reference in the reply is the one from the query, since no answer here carries one.
    const SuiteReply reply = VerifyPaystack("reference=MERCH_20250314090507_123");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.reply);
  }
}

TEST_F(PaymentsTest, VerifyRefusesAMissingReferenceOrKey) {
  // An empty query, an empty value, and the wrong member name ("ref") all count as missing.
  for (const char* query : {"", "reference=", "ref=MERCH_1"}) {
    SCOPED_TRACE(query);
    const SuiteReply reply = VerifyPaystack(query);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, R"({"ok":false,"paid":false,"error":"Missing reference."})");
  }
  int status = 200;
  // Called directly: a reference of only whitespace is trimmed to nothing and refused, with 422
  // written through the status reference.
  EXPECT_EQ(VerifyPaystackPayment(manager_, " \t", status),
            R"({"ok":false,"paid":false,"error":"Missing reference."})");
  EXPECT_EQ(status, 422);
  // An empty key is refused after the reference check passes, so the reply names the key instead.
  SaveSettings({{"paystackSecretKey", ""}});
  const SuiteReply reply = VerifyPaystack("reference=MERCH_1");
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body,
            R"({"ok":false,"paid":false,"error":"Merchant Paystack Secret Key not configured."})");
  EXPECT_EQ(paystack_.RequestCount(), 0u);
}

// ---- PayPal token ----

TEST_F(PaymentsTest, TokenRequestIsAClientCredentialsGrantWithBasicAuthorization) {
  TokenAccepted(paypal_);
  // Mode "live" uses paypal_. The token carries the base URL, so later calls go to the same host
  // that issued it.
  const PayPalToken token = ObtainPayPalToken("AcLient-1", "EPsecret-9", "live");
  ASSERT_TRUE(token.ok);
  EXPECT_EQ(token.access_token, "A21AAtoken");
  EXPECT_EQ(token.base_url, paypal_.BaseUrl());
  const RecordedRequest request = paypal_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/oauth2/token");
  EXPECT_EQ(CallerHeaders(request),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "Content-Type"}));
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("Authorization"), "Basic " + Base64Encode("AcLient-1:EPsecret-9"));
  EXPECT_EQ(request.body, "grant_type=client_credentials");
}

TEST_F(PaymentsTest, TokenFailuresGiveTheirMessages) {
  struct Case {
    FakeReply answer;
    const char* error;
  };
  // A dropped connection gives the connect message. A non-JSON answer gives the invalid-response
  // message. A parsed answer with no usable token (a 401, an empty token, an array) is treated as
  // rejected credentials.
  const Case cases[] = {
      {FakeReply::Drop(), "Could not connect to PayPal OAuth2 server."},
      {FakeReply::Text(503, "Service Unavailable"), "Invalid PayPal token response."},
      {FakeReply::Json(401, R"({"error":"invalid_client"})"),
       "PayPal rejected Merchant Client ID / Secret."},
      {FakeReply::Json(200, R"({"access_token":""})"),
       "PayPal rejected Merchant Client ID / Secret."},
      {FakeReply::Json(200, R"(["A21AAtoken"])"), "PayPal rejected Merchant Client ID / Secret."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    paypal_.Reply("POST", "/v1/oauth2/token", c.answer);
    const PayPalToken token = ObtainPayPalToken("AcLient-1", "EPsecret-9", "live");
    EXPECT_FALSE(token.ok);
    EXPECT_EQ(token.error, c.error);
  }
}

TEST_F(PaymentsTest, SandboxModeInAnyLetterCaseUsesTheSandboxHost) {
  TokenAccepted(paypal_);
  TokenAccepted(sandbox_);
  struct Case {
    const char* mode;
    bool sandbox;
  };
  // The mode is trimmed and compared without regard to case; anything that is not "sandbox", empty
  // and "test" included, means live.
  for (const Case& c : {Case{"sandbox", true}, Case{" SandBox\t", true}, Case{"live", false},
                        Case{"", false}, Case{"test", false}}) {
    SCOPED_TRACE(c.mode);
    paypal_.ClearRequests();
    sandbox_.ClearRequests();
    const PayPalToken token = ObtainPayPalToken("id", "secret", c.mode);
    EXPECT_TRUE(token.ok);
    EXPECT_EQ(token.base_url, c.sandbox ? sandbox_.BaseUrl() : paypal_.BaseUrl());
    EXPECT_EQ(sandbox_.RequestCount(), c.sandbox ? 1u : 0u);
    EXPECT_EQ(paypal_.RequestCount(), c.sandbox ? 0u : 1u);
  }
}

// ---- PayPal order ----

constexpr char kApprovedOrder[] =
    R"({"id":"5O190127TN364715T","status":"CREATED","links":[{"href":"https://api.paypal.com/v2/checkout/orders/5O190127TN364715T","rel":"self"},{"href":"https://www.paypal.com/checkoutnow?token=5O190127TN364715T","rel":"approve"}]})";

TEST_F(PaymentsTest, CreateOrderSendsTheCaptureOrderAndRepliesWithTheApprovalLink) {
  // A saved mode of "SANDBOX" sends both calls to sandbox_, and paypal_ must see none.
  SaveSettings({{"paypalMode", "SANDBOX"}});
  TokenAccepted(sandbox_);
  sandbox_.Reply("POST", "/v2/checkout/orders", FakeReply::Json(201, kApprovedOrder));

  // 12.5 goes out as the string "12.50" and comes back as the number 12.50. The description is
  // trimmed and its quotes are escaped.
  const SuiteReply reply =
      CreateOrder({{"amountUsd", 12.5}, {"description", " Room 7 \"Lake\" view "}});

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(
      reply.body,
      R"({"ok":true,"orderId":"5O190127TN364715T","approve_url":"https://www.paypal.com/checkoutnow?token=5O190127TN364715T","amountUsd":12.50,"message":"PayPal checkout opened ($12.50 USD). Watching live for confirmation..."})");
  // The token is fetched before the order, on the same host.
  EXPECT_EQ(Paths(sandbox_.Requests()),
            (std::vector<std::string>{"POST /v1/oauth2/token", "POST /v2/checkout/orders"}));
  const RecordedRequest order = sandbox_.LastRequest();
  EXPECT_EQ(CallerHeaders(order),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "Content-Type"}));
  EXPECT_EQ(order.Header("Authorization"), "Bearer A21AAtoken");
  EXPECT_EQ(order.Header("Accept"), "application/json");
  EXPECT_EQ(order.Header("Content-Type"), "application/json");
  EXPECT_EQ(
      order.body,
      R"({"intent":"CAPTURE","purchase_units":[{"description":"Room 7 \"Lake\" view","amount":{"currency_code":"USD","value":"12.50"}}],"application_context":{"shipping_preference":"NO_SHIPPING","user_action":"PAY_NOW"}})");
  EXPECT_EQ(paypal_.RequestCount(), 0u);
}

TEST_F(PaymentsTest, CreateOrderOpensTheApprovalLinkOnlyWhenAsked) {
  TempDir bin;
  const std::filesystem::path recorded = bin / "opened.txt";
  WriteFile(bin / "xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + recorded.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // The temporary directory comes first on PATH, so it is found before any real xdg-open.
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  TokenAccepted(paypal_);
  paypal_.Reply("POST", "/v2/checkout/orders", FakeReply::Json(201, kApprovedOrder));

  // "yes" as text does not open a browser; the file ends up with only one line, from the JSON true
  // below.
  ASSERT_EQ(CreateOrder({{"amountUsd", 5}, {"openBrowser", "yes"}}).status, 200);
  const SuiteReply reply = CreateOrder({{"amountUsd", 5}, {"openBrowser", true}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(
      Contains(reply.body, R"("amountUsd":5.00,"message":"PayPal checkout opened ($5.00 USD).)"));

  // The stand-in runs detached: wait (bounded) for the line it writes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The line is complete once the file ends in a newline; it is polled every 20 ms until the
  // deadline.
  auto written = [&] {
    return std::filesystem::exists(recorded) && EndsWith(ReadFile(recorded), "\n");
  };
  while (!written() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One argument, the approve link; the self link is not used.
  EXPECT_EQ(ReadFile(recorded), "1:https://www.paypal.com/checkoutnow?token=5O190127TN364715T\n");
}

TEST_F(PaymentsTest, CreateOrderRefusals) {
  constexpr char kNoLink[] =
      R"({"ok":false,"error":"PayPal did not return an approval link. Verify your Merchant PayPal credentials."})";
  struct Case {
    const char* name;
    Json request;
    std::optional<FakeReply> token_answer;
    std::optional<FakeReply> order_answer;
    int status;
    const char* reply;
  };
  const Json order = {{"amountUsd", 20}};
  const std::optional<FakeReply> token = FakeReply::Json(200, R"({"access_token":"T"})");
  const Case cases[] = {
      {"no amount", Json::object(), std::nullopt, std::nullopt, 422,
       R"({"ok":false,"error":"Enter a valid USD amount greater than 0."})"},
      {"zero",
       {{"amountUsd", 0}},
       std::nullopt,
       std::nullopt,
       422,
       R"({"ok":false,"error":"Enter a valid USD amount greater than 0."})"},
      {"amount as text",
       {{"amountUsd", "20"}},
       std::nullopt,
       std::nullopt,
       422,
       R"({"ok":false,"error":"Enter a valid USD amount greater than 0."})"},
      {"token unreachable", order, FakeReply::Drop(), std::nullopt, 502,
       R"({"ok":false,"error":"Could not connect to PayPal OAuth2 server."})"},
      {"token refused", order, FakeReply::Json(401, R"({"error":"invalid_client"})"), std::nullopt,
       502, R"({"ok":false,"error":"PayPal rejected Merchant Client ID / Secret."})"},
      {"order unreachable", order, token, FakeReply::Drop(), 502,
       R"({"ok":false,"error":"Could not create PayPal order."})"},
      {"order error", order, token,
       FakeReply::Json(422, R"({"name":"UNPROCESSABLE_ENTITY","links":[]})"), 502, kNoLink},
      {"no approve link", order, token,
       FakeReply::Json(201, R"({"id":"X1","links":[{"rel":"self","href":"https://x"}]})"), 502,
       kNoLink},
      {"no id", order, token,
       FakeReply::Json(201, R"({"links":[{"rel":"approve","href":"https://x"}]})"), 502, kNoLink},
      {"not JSON", order, token, FakeReply::Text(500, "oops"), 502, kNoLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paypal_.ClearRequests();
    // Routes a case does not script answer 500 with {}. The count check below shows the route
    // never reached them.
    paypal_.Reply("POST", "/v1/oauth2/token", c.token_answer.value_or(FakeReply::Json(500, "{}")));
    paypal_.Reply("POST", "/v2/checkout/orders",
                  c.order_answer.value_or(FakeReply::Json(500, "{}")));
    const SuiteReply reply = CreateOrder(c.request);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
    // For example, "order error" scripts both calls and expects 2, "token refused" expects 1, and
    // "no amount" expects 0.
    size_t expected_calls = (c.token_answer ? 1 : 0) + (c.order_answer ? 1 : 0);
    EXPECT_EQ(paypal_.RequestCount(), expected_calls);
  }
}

TEST_F(PaymentsTest, PayPalRefusesMissingCredentialsWithoutCallingIt) {
  for (const char* key : {"paypalClientId", "paypalClientSecret"}) {
    SCOPED_TRACE(key);
    // Both keys are reset first, so each pass blanks exactly one.
    SaveSettings({{"paypalClientId", "AcLient-1"}, {"paypalClientSecret", "EPsecret-9"}});
    SaveSettings({{key, "  "}});
    SuiteReply reply = CreateOrder({{"amountUsd", 20}});
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(
        reply.body,
        R"({"ok":false,"error":"Save your Merchant PayPal Client ID and Secret Key above first."})");
    // Verify answers missing credentials with 200 and ok false, unlike create, which answers 422.
    reply = VerifyPayPal("orderId=5O190127TN364715T");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body,
              R"({"ok":false,"paid":false,"error":"Merchant PayPal credentials not configured."})");
  }
  // The secret is still blank from the last pass, yet the reply concerns orderId, so an empty id
  // is refused before the credentials are checked.
  const SuiteReply reply = VerifyPayPal("orderId=");
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, R"({"ok":false,"paid":false,"error":"Missing orderId."})");
  EXPECT_EQ(paypal_.RequestCount(), 0u);
}

// ---- PayPal verify ----

TEST_F(PaymentsTest, VerifyOfAnApprovedOrderCapturesItOnce) {
  TokenAccepted(paypal_);
  // The first lookup sees APPROVED and the second COMPLETED. Only the first verify captures, and
  // each verify fetches its own token.
  paypal_.ReplySequence("GET", "/v2/checkout/orders/5O19 0127",
                        {FakeReply::Json(200, R"({"id":"5O19 0127","status":"APPROVED"})"),
                         FakeReply::Json(200, R"({"id":"5O19 0127","status":"COMPLETED"})")});
  paypal_.Reply("POST", "/v2/checkout/orders/5O19 0127/capture",
                FakeReply::Json(201, R"({"id":"5O19 0127","status":"COMPLETED"})"));
  constexpr char kPaid[] =
      R"({"ok":true,"paid":true,"status":"completed","reference":"5O19 0127"})";

  EXPECT_EQ(VerifyPayPal("orderId=5O19 0127").body, kPaid);
  EXPECT_EQ(VerifyPayPal("orderId=5O19 0127").body, kPaid);

  const std::vector<RecordedRequest> requests = paypal_.Requests();
  EXPECT_EQ(Paths(requests), (std::vector<std::string>{
                                 "POST /v1/oauth2/token", "GET /v2/checkout/orders/5O19 0127",
                                 "POST /v2/checkout/orders/5O19 0127/capture",
                                 "POST /v1/oauth2/token", "GET /v2/checkout/orders/5O19 0127"}));
  const RecordedRequest& lookup = requests[1];
  // Paths shows the decoded path, while the target shows the space sent as %20.
  EXPECT_EQ(lookup.target, "/v2/checkout/orders/5O19%200127");
  EXPECT_EQ(CallerHeaders(lookup),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization"}));
  EXPECT_EQ(lookup.Header("Authorization"), "Bearer A21AAtoken");
  const RecordedRequest& capture = requests[2];
  EXPECT_EQ(capture.target, "/v2/checkout/orders/5O19%200127/capture");
  EXPECT_EQ(CallerHeaders(capture),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "Content-Type"}));
  EXPECT_EQ(capture.Header("Authorization"), "Bearer A21AAtoken");
  EXPECT_EQ(capture.Header("Content-Type"), "application/json");
  // The capture posts an empty JSON object as its body.
  EXPECT_EQ(capture.body, "{}");
}

TEST_F(PaymentsTest, VerifyPayPalRepliesTheOrderStatusOrPending) {
  constexpr char kPendingReply[] = R"({"ok":true,"paid":false,"status":"pending"})";
  struct Case {
    const char* name;
    FakeReply token;
    FakeReply order;
    FakeReply capture;
    const char* reply;
  };
  const FakeReply token = FakeReply::Json(200, R"({"access_token":"T"})");
  // An approved order leads to a capture. A dropped capture, or one with no status, leaves
  // "approved", and a declined capture is reported in lowercase.
  const FakeReply approved = FakeReply::Json(200, R"({"status":"approved"})");
  // Answer for routes a case does not expect to reach.
  const FakeReply unused = FakeReply::Json(500, "{}");
  const Case cases[] = {
      {"completed", token, FakeReply::Json(200, R"({"status":"Completed"})"), unused,
       R"({"ok":true,"paid":true,"status":"completed","reference":"ORD1"})"},
      {"awaiting the payer", token, FakeReply::Json(200, R"({"status":"PAYER_ACTION_REQUIRED"})"),
       unused, R"({"ok":true,"paid":false,"status":"payer_action_required","reference":"ORD1"})"},
      {"no status", token, FakeReply::Json(200, R"({"id":"ORD1"})"), unused,
       R"({"ok":true,"paid":false,"status":"pending","reference":"ORD1"})"},
      {"not found", token, FakeReply::Json(404, R"({"name":"RESOURCE_NOT_FOUND"})"), unused,
       R"({"ok":true,"paid":false,"status":"pending","reference":"ORD1"})"},
      {"not JSON", token, FakeReply::Text(500, "oops"), unused,
       R"({"ok":true,"paid":false,"status":"pending","reference":"ORD1"})"},
      {"capture dropped", token, approved, FakeReply::Drop(),
       R"({"ok":true,"paid":false,"status":"approved","reference":"ORD1"})"},
      {"capture without status", token, approved, FakeReply::Json(422, R"({"name":"x"})"),
       R"({"ok":true,"paid":false,"status":"approved","reference":"ORD1"})"},
      {"capture declined", token, approved, FakeReply::Json(201, R"({"status":"DECLINED"})"),
       R"({"ok":true,"paid":false,"status":"declined","reference":"ORD1"})"},
      {"token refused", FakeReply::Json(401, R"({"error":"invalid_client"})"), unused, unused,
       kPendingReply},
      {"token unreachable", FakeReply::Drop(), unused, unused, kPendingReply},
      {"order unreachable", token, FakeReply::Drop(), unused, kPendingReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three routes are scripted again on each pass, replacing the previous case's answers.
    paypal_.Reply("POST", "/v1/oauth2/token", c.token);
    paypal_.Reply("GET", "/v2/checkout/orders/ORD1", c.order);
    paypal_.Reply("POST", "/v2/checkout/orders/ORD1/capture", c.capture);
    const SuiteReply reply = VerifyPayPal("orderId=ORD1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.reply);
  }
}

}  // namespace
}  // namespace zanovi::testing
