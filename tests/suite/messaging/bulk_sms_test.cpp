// Bulk SMS through MSpace: the three request methods, the reply rules, the
// SMS log entries, the request's overrides and the route choice.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "suite/messaging/messaging.h"
#include "suite/messaging/messaging_fixture.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

using testing::FakeReply;
using testing::MessagingFixture;
using testing::RecordedRequest;

// Every send in these tests goes to this path on the fake service, whatever method is chosen; the
// GET form adds its fields as further path segments.
constexpr char kSendPath[] = "/mspace/sendtext";
// This key must reach the service in the apikey header, yet never appear in the SMS log file.
constexpr char kSecretKey[] = "ms_secret_key_123";

class BulkSmsTest : public MessagingFixture {
 protected:
  // Store merges these three settings, all required for a send, into the stored configuration.
  // Later Store calls add or blank single keys and leave the rest in place, which the GET and
  // missing-setting tests rely on.
  void SetUp() override {
    Store({{"mspaceApiKey", kSecretKey},
           {"mspaceUsername", "hotelke"},
           {"mspaceSenderId", "ZANOVI"}});
  }
  // The padded recipient and message check that the handler trims both. update replaces top-level
  // keys, so extra can swap the recipient or message or add per-request settings.
  testing::MessagingReply SendKaribu(Json extra = Json::object()) {
    Json request = {{"recipient", " 254700000001,254700000002 "}, {"message", " Karibu sana "}};
    request.update(extra);
    return Bulk(request);
  }
  // log[0] is the newest entry, since each 502 case finds its own status there. The exact
  // createdAt needs a fixed time from the fixture.
  void ExpectLogged(const char* status, const char* summary, int recipients) {
    const Json log = SmsLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], (Json{{"createdAt", "2025-03-14 09:05:07"},
                            {"channel", "MSpace Bulk SMS v2"},
                            {"recipients", recipients},
                            {"status", status},
                            {"summary", summary}}));
  }
};

// Only entries whose status is the number 111 count: two of three here. totalCount and the logged
// recipients come from the answer's array length, 3, not from the two numbers sent.
TEST_F(BulkSmsTest, PostJsonCountsConfirmedRecipients) {
  const std::string answer =
      R"({"message":[{"status":111,"to":"254700000001"},{"status":111},{"status":401}]})";
  service_.Reply("POST", kSendPath, FakeReply::Json(200, answer));

  const testing::MessagingReply reply = SendKaribu();

  EXPECT_EQ(reply.status, 200);
  // The service's answer is embedded verbatim as a JSON value under mspaceResponse, not as a
  // quoted string.
  EXPECT_EQ(reply.text, R"({"ok":true,"channel":"mspace","sentCount":2,"totalCount":3,)"
                        R"("mspaceResponse":)" +
                            answer +
                            R"(,"message":"MSpace Bulk SMS v2 dispatched: 2/3 recipient(s) )"
                            R"(confirmed (status 111)."})");
  const RecordedRequest request = service_.LastRequest();
  // The header name is lower-case apikey. The body carries trimmed values in the order username,
  // senderId, recipient, message.
  EXPECT_EQ(request.Header("apikey"), kSecretKey);
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(
      request.body,
      R"({"username":"hotelke","senderId":"ZANOVI","recipient":"254700000001,254700000002","message":"Karibu sana"})");
  ExpectLogged("Sent (111)", "2/3 message(s) accepted by MSpace v2", 3);
}

// A status given as the string "111" does not count, and the non-object "x" counts only toward the
// total; 0/3 therefore gives ok false. The HTTP status stays 200 because the service answered 200.
TEST_F(BulkSmsTest, AnswerWithoutConfirmationIsRejectedButStill200) {
  service_.Reply("POST", kSendPath,
                 FakeReply::Json(200, R"({"message":[{"status":401},"x",{"status":"111"}]})"));
  const testing::MessagingReply reply = SendKaribu();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json["ok"], false);
  EXPECT_EQ(reply.json["sentCount"], 0);
  EXPECT_EQ(reply.json["totalCount"], 3);
  ExpectLogged("Rejected", "0/3 message(s) accepted by MSpace v2", 3);
}

// Answers with no message array give ok true and a raw field. That field holds the body as an
// escaped JSON string, cut to 240 characters.
TEST_F(BulkSmsTest, OtherAnswersAreDispatchedWithTheirFirst240Characters) {
  struct Case {
    const char* name;
    std::string body;
    std::string raw;
  };
  // Traced: 230 'a', a quote, one two-byte character and 20 'b' make 252 characters. The first 240
  // are the 230 'a', the quote, that character and 8 'b', so the cut counts characters, not bytes.
  // The quote is escaped only after the cut.
  const std::string long_text = std::string(230, 'a') + "\"\xC3\xA9" + std::string(20, 'b');
  const Case kCases[] = {
      {"plain text", "Accepted", "Accepted"},
      {"JSON without a message array", R"({"message":"ok"})", R"({\"message\":\"ok\"})"},
      {"long text cut by characters", long_text,
       std::string(230, 'a') + "\\\"\xC3\xA9" + std::string(8, 'b')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    service_.Reply("POST", kSendPath, FakeReply::Text(200, c.body));
    const testing::MessagingReply reply = SendKaribu();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.text,
              R"({"ok":true,"channel":"mspace","message":"Message sent via MSpace.","raw":")" +
                  c.raw + "\"}");
    // These entries record 1 recipient, not the two numbers sent.
    ExpectLogged("Dispatched", "MSpace response received", 1);
  }
}

// A refusal status, or an unreachable service reported as code 0, becomes 502 with the code in
// both httpStatus and the error text; the log gets a fixed hint.
TEST_F(BulkSmsTest, RefusalsAndUnreachableServiceReply502) {
  struct Case {
    const char* name;
    FakeReply reply;
    int code;
  };
  const Case kCases[] = {
      {"unauthorised", FakeReply::Json(401, R"({"error":"bad key"})"), 401},
      {"server error", FakeReply::Text(500, "oops"), 500},
      {"unreachable", FakeReply::Drop(), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    service_.Reply("POST", kSendPath, c.reply);
    const testing::MessagingReply reply = SendKaribu();
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.text, Format(R"({"ok":false,"httpStatus":%d,"error":"Could not send via )"
                                 R"(MSpace (error %d). Check your Username, Secret Key, and )"
                                 R"(Sender ID."})",
                                 c.code, c.code));
    ExpectLogged(Format("Failed (HTTP %d)", c.code).c_str(),
                 "Check endpoint URL, lowercase apikey header, username & senderId.", 1);
  }
  // The whole log file, not only its newest entry, must lack the secret key.
  EXPECT_EQ(testing::ReadFile(DataFile(kSmsLogFile)).find(kSecretKey), std::string::npos);
}

TEST_F(BulkSmsTest, XmlAndGetMethodsInAnyLetterCase) {
  service_.SetDefaultReply(FakeReply::Json(200, R"({"message":[{"status":111}]})"));

  // post_xml is matched in lower case with an underscore and chosen for this request only. The
  // message's &, < and > are escaped inside the message element.
  SendKaribu({{"mspaceMethod", "post_xml"}, {"message", "Tea & <cake>"}});
  RecordedRequest request = service_.LastRequest();
  EXPECT_EQ(request.path, kSendPath);
  EXPECT_EQ(request.Header("Content-Type"), "application/xml");
  EXPECT_EQ(request.Header("Accept"), "application/xml");
  EXPECT_EQ(request.Header("apikey"), kSecretKey);
  EXPECT_EQ(request.body,
            "<sms><username>hotelke</username><senderId>ZANOVI</senderId>"
            "<recipient>254700000001,254700000002</recipient>"
            "<message>Tea &amp; &lt;cake&gt;</message></sms>");

  // Here the method comes from the store as lower-case get, while the request overrides only the
  // key.
  Store({{"mspaceMethod", "get"}});
  SendKaribu({{"mspaceApiKey", "key/with space"}});
  request = service_.LastRequest();
  EXPECT_EQ(request.method, "GET");
  // In the GET form each value sits in its own path segment. The key's slash and space are
  // percent-encoded and the recipient's commas stay. No apikey header is sent and the body stays
  // empty.
  EXPECT_EQ(request.target,
            "/mspace/sendtext/apikey=key%2Fwith%20space/username=hotelke/senderId=ZANOVI/"
            "recipient=254700000001,254700000002/message=Karibu%20sana");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_FALSE(request.HasHeader("apikey"));
  EXPECT_FALSE(request.HasHeader("Content-Type"));
  EXPECT_TRUE(request.body.empty());

  // A recipients text cannot reach past its own path segment.
  SendKaribu({{"recipient", "2547/../x?y#z"}});
  // The fake reports the decoded path, with the text still inside the recipient segment and ..
  // left as is. The empty query shows that ? and # were percent-encoded rather than sent raw.
  EXPECT_EQ(service_.LastRequest().path,
            "/mspace/sendtext/apikey=ms_secret_key_123/username=hotelke/senderId=ZANOVI/"
            "recipient=2547/../x?y#z/message=Karibu sana");
  EXPECT_EQ(service_.LastRequest().query, "");
}

TEST_F(BulkSmsTest, RequestOverridesHoldForThatRequestOnly) {
  service_.SetDefaultReply(FakeReply::Json(200, R"({"message":[{"status":111}]})"));
  SendKaribu({{"mspaceApiKey", " other_key "},
              {"mspaceUsername", "guesthouse"},
              {"mspaceSenderId", "LODGE"}});
  // The key override is trimmed. Each override holds only for its own request, so the next send
  // uses the stored key again.
  EXPECT_EQ(service_.LastRequest().Header("apikey"), "other_key");
  EXPECT_EQ(
      service_.LastRequest().body,
      R"({"username":"guesthouse","senderId":"LODGE","recipient":"254700000001,254700000002","message":"Karibu sana"})");
  SendKaribu();
  EXPECT_EQ(service_.LastRequest().Header("apikey"), kSecretKey);
}

TEST_F(BulkSmsTest, RecipientsAndMessageAreRequired) {
  service_.SetDefaultReply(FakeReply::Json(200, R"({"message":[{"status":111}]})"));
  // "recipients" is accepted in place of "recipient".
  Bulk({{"recipients", "254700000009"}, {"message", "Hi"}});
  EXPECT_EQ(
      service_.LastRequest().body,
      R"({"username":"hotelke","senderId":"ZANOVI","recipient":"254700000009","message":"Hi"})");

  // Each request lacks a usable field: no recipient, a blank one, a whitespace-only message, or a
  // number instead of text. All of them give 422 with the same error.
  const Json kMissing[] = {{{"message", "Hi"}},
                           {{"recipient", "  "}, {"message", "Hi"}},
                           {{"recipient", "0712"}, {"message", "\t"}},
                           {{"recipient", 712345678}, {"message", "Hi"}}};
  for (const Json& request : kMissing) {
    SCOPED_TRACE(request.dump());
    const testing::MessagingReply reply = Bulk(request);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(
        reply.text,
        R"({"ok":false,"error":"Recipient phone number(s) and SMS message text are required."})");
  }
}

TEST_F(BulkSmsTest, MissingMspaceSettingsAreRefusedWithoutACall) {
  // Blanking the sender ID is enough. The refusal comes before any HTTP request and writes no log
  // entry.
  Store({{"mspaceSenderId", ""}});
  const testing::MessagingReply reply = SendKaribu();
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(
      reply.text,
      R"({"ok":false,"error":"Enter your MSpace Username, Secret Key, and Sender ID first."})");
  EXPECT_EQ(service_.RequestCount(), 0u);
  EXPECT_TRUE(SmsLog().empty());
}

// A channel sent with the request wins, in any letter case. Without one, the stored
// defaultSmsChannel decides. Any word other than modem picks the service, even when the default is
// modem. The modem route shows itself through the empty-port refusal, which makes no HTTP request.
TEST_F(BulkSmsTest, ChannelChoosesModemOrMspace) {
  service_.SetDefaultReply(FakeReply::Json(200, R"({"message":[{"status":111}]})"));
  struct Case {
    const char* name;
    const char* stored_default;
    Json channel;  // null: not sent
    bool modem;
  };
  const Case kCases[] = {
      {"modem in capitals", "mspace", "MODEM", true},
      {"stored default modem", "modem", nullptr, true},
      {"another word", "modem", "sms", false},
      {"nothing with default mspace", "mspace", nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // ClearRequests resets the count, so each case's RequestCount covers only its own send.
    service_.ClearRequests();
    Store({{"defaultSmsChannel", c.stored_default}, {"modemPort", ""}});
    const testing::MessagingReply reply =
        SendKaribu(c.channel.is_null() ? Json::object() : Json{{"channel", c.channel}});
    if (c.modem) {
      EXPECT_EQ(reply.status, 422);
      EXPECT_EQ(reply.text, R"({"ok":false,"error":"No GSM modem port is selected. Click Scan )"
                            R"(Connected Hardware Now."})");
      EXPECT_EQ(service_.RequestCount(), 0u);
    } else {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(service_.RequestCount(), 1u);
    }
  }
}

// POST to /sms/send reaches bulk sending. POST to /messaging/send refuses a non-object body with
// its own message. GET on the send route gets 404, so routes match on the method as well. The
// third request field is left empty and the last is the client address.
TEST_F(BulkSmsTest, RoutesAnswerThroughTheGateway) {
  service_.SetDefaultReply(FakeReply::Json(200, R"({"message":[{"status":111}]})"));
  const SuiteReply sent =
      manager_.HandleSuiteRequest({"POST", "/api/zanovi/sms/send", "",
                                   R"({"recipient":"254700000001","message":"Hi"})", "127.0.0.1"});
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(Json::parse(sent.body)["sentCount"], 1);

  const SuiteReply not_object =
      manager_.HandleSuiteRequest({"POST", "/api/zanovi/messaging/send", "", "[1,2]", "127.0.0.1"});
  EXPECT_EQ(not_object.status, 422);
  EXPECT_EQ(not_object.body, R"({"ok":false,"error":"Enter recipient and message first."})");

  const SuiteReply wrong_method =
      manager_.HandleSuiteRequest({"GET", "/api/zanovi/sms/send", "", "", "127.0.0.1"});
  EXPECT_EQ(wrong_method.status, 404);
}

}  // namespace
}  // namespace zanovi
