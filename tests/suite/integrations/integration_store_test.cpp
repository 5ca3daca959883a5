/*
 * Exercises the integrations settings store and the SMS log in a fixture data folder. It covers
 * loading with defaults, the masked view handed out, per-key save rules and the form written to
 * disk. Tests seed the store with SaveIntegrations or raw file writes, then call LoadIntegrations,
 * IntegrationsView or HandleSaveIntegrations, and read the stored file back with
 * StoredIntegrations. A second fixture checks credentials inside a provider config object: they
 * are masked in the view and kept when sent back masked or blank.
 */
#include "suite/integrations/integration_store.h"

#include <string>
#include <vector>

#include "common/json.h"
#include "platform/files.h"
#include "suite/suite_fixture.h"

namespace zanovi::testing {
namespace {

// The reply each save made here is expected to return, whichever keys were sent.
constexpr char kSavedReply[] =
    R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";

// Member names in iteration order. The view's expected key list is not alphabetical, which shows
// that this Json keeps insertion order, so comparing these vectors checks key order.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class IntegrationStoreTest : public SuiteFixture {
 protected:
  // Parses the file straight from disk, without LoadIntegrations' fallbacks, so it shows exactly
  // what was written.
  Json StoredIntegrations() { return Json::parse(ReadFile(DataFile("zanovi_integrations.json"))); }

  // A store with every secret set and a provider config, as a hotel has it.
  void SeedConfiguredStore() {
    // Starts from the defaults, so only the four secrets and the SMS config differ from a fresh
    // store.
    Json store = DefaultIntegrations();
    store["paystackSecretKey"] = "sk_live_old_secret_1234";
    store["paypalClientSecret"] = "paypal-old-secret";
    store["mspaceApiKey"] = "mspace-old-key";
    store["syncPasskey"] = "old-pass";
    store["smsProviderConfig"] = Json{{"apiKey", "at-key"}, {"username", "hotel"}};
    // SaveIntegrations is called while holding the manager's lock, and the guard releases it when
    // the function ends.
    std::lock_guard<std::mutex> guard(manager_.Lock());
    SaveIntegrations(manager_, store);
  }
};

TEST_F(IntegrationStoreTest, ViewOfAFreshInstallationShowsReadDefaultsInOrder) {
  // The view has a Configured flag and a mask in place of each secret. syncPasskey gets only a
  // flag.
  const Json view = IntegrationsView(LoadIntegrations(manager_));
  const std::vector<std::string> expected_keys = {"paystackPublicKey",   "paystackSecretConfigured",
                                                  "paystackSecretMask",  "paystackCurrency",
                                                  "paypalClientId",      "paypalSecretConfigured",
                                                  "paypalSecretMask",    "paypalMode",
                                                  "mspaceEndpoint",      "mspaceApiKeyConfigured",
                                                  "mspaceApiKeyMask",    "mspaceUsername",
                                                  "mspaceSenderId",      "mspaceMethod",
                                                  "smsProvider",         "smsProviderConfig",
                                                  "emailProvider",       "emailProviderConfig",
                                                  "waProvider",          "waProviderConfig",
                                                  "defaultSmsChannel",   "defaultPrinter",
                                                  "modemPort",           "modemImei",
                                                  "modemModel",          "simNetwork",
                                                  "syncRoomCode",        "syncPasskeyConfigured",
                                                  "cloudSyncEnabled",    "lastCloudSyncAt",
                                                  "notificationsEnabled"};
  EXPECT_EQ(Keys(view), expected_keys);

  EXPECT_EQ(view["paystackCurrency"], "KES");
  EXPECT_EQ(view["paypalMode"], "live");
  EXPECT_EQ(view["mspaceMethod"], "POST_JSON");
  EXPECT_EQ(view["smsProvider"], "mspace");
  EXPECT_EQ(view["emailProvider"], "resend");
  EXPECT_EQ(view["waProvider"], "direct_wa");
  EXPECT_EQ(view["defaultSmsChannel"], "mspace");
  EXPECT_EQ(view["notificationsEnabled"], true);
  EXPECT_EQ(view["cloudSyncEnabled"], false);
  EXPECT_EQ(view["paystackSecretConfigured"], false);
  EXPECT_EQ(view["paystackSecretMask"], "");
  EXPECT_EQ(view["smsProviderConfig"], Json::object());
  EXPECT_EQ(view["mspaceEndpoint"], DefaultMspaceEndpoint());
  // Compared through DefaultMspaceEndpoint rather than a literal; only the path ending is fixed
  // here.
  EXPECT_TRUE(view["mspaceEndpoint"].get<std::string>().ends_with("/smsapi/v2/sendtext"));
}

TEST_F(IntegrationStoreTest, StoreOfTheWrongKindOrUnparsableReadsAsDefaults) {
  // An array, broken JSON and a JSON string all load as the full defaults: a store that is not an
  // object counts as absent.
  for (const char* text : {"[]", "{not json", "\"text\""}) {
    SCOPED_TRACE(text);
    WriteFile(DataFile("zanovi_integrations.json"), text);
    EXPECT_EQ(LoadIntegrations(manager_), DefaultIntegrations());
  }
}

TEST_F(IntegrationStoreTest, AStoredFileIsUsedAsIsAndReadersApplyTheirDefaults) {
  WriteFile(DataFile("zanovi_integrations.json"),
            R"({"paypalMode":"sandbox","notificationsEnabled":"no","smsProviderConfig":[1]})");
  // The stored object is neither merged with defaults nor repaired. Each view reader falls back on
  // its own, so a valid paypalMode is kept, a missing currency reads as KES, and an array config
  // reads as an empty object.
  const Json view = IntegrationsView(LoadIntegrations(manager_));
  EXPECT_EQ(view["paypalMode"], "sandbox");
  EXPECT_EQ(view["paystackCurrency"], "KES");
  EXPECT_EQ(view["notificationsEnabled"], true);  // not a boolean: the read default
  EXPECT_EQ(view["smsProviderConfig"], Json::object());
}

TEST_F(IntegrationStoreTest, ViewMasksSecretsAndNeverShowsThemInClear) {
  Json store = DefaultIntegrations();
  store["paystackSecretKey"] = "  12345678  ";           // 8 characters once trimmed
  store["paypalClientSecret"] = "ABCDEfghijklmnopWXYZ";  // 20 characters
  store["mspaceApiKey"] = "   ";                         // blank: not configured
  store["syncPasskey"] = "team-pass-key-secret";
  // Worked masks: the 8-character trimmed key becomes eight asterisks, while the 20-character
  // secret keeps its first five and last four characters around "...". A value that is blank once
  // trimmed is not configured and gets an empty mask.
  const Json view = IntegrationsView(store);

  EXPECT_EQ(view["paystackSecretConfigured"], true);
  EXPECT_EQ(view["paystackSecretMask"], "********");
  EXPECT_EQ(view["paypalSecretConfigured"], true);
  EXPECT_EQ(view["paypalSecretMask"], "ABCDE...WXYZ");
  EXPECT_EQ(view["mspaceApiKeyConfigured"], false);
  EXPECT_EQ(view["mspaceApiKeyMask"], "");
  EXPECT_EQ(view["syncPasskeyConfigured"], true);

  // Searching the whole dumped view for each clear value proves that no field, mask included,
  // reveals it.
  const std::string text = DumpJson(view);
  for (const char* secret : {"12345678", "ABCDEfghijklmnopWXYZ", "team-pass-key-secret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// One save rule: the request sent, the stored key to read back, and the value it must hold
// afterwards.
struct SaveCase {
  const char* name;
  Json request;
  const char* key;
  Json expected;
};

TEST_F(IntegrationStoreTest, SaveRulesPerMember) {
  // Rules shown here: plain text is trimmed of blanks and control bytes, and non-text values store
  // empty. A secret changes only on non-blank text, and a true clear flag empties it whichever key
  // came first. Enumerations are case-folded and fall back to their defaults when not text. A
  // config object replaces the old one whole, while any other kind leaves it. An IMEI keeps only
  // its digits.
  const std::vector<SaveCase> cases = {
      {"text trimmed",
       {{"paystackPublicKey", " \tpk_live_1\r\n"}},
       "paystackPublicKey",
       "pk_live_1"},
      {"non-text plain value stores empty", {{"defaultPrinter", 42}}, "defaultPrinter", ""},
      {"blank secret keeps the old",
       {{"paystackSecretKey", "   "}},
       "paystackSecretKey",
       "sk_live_old_secret_1234"},
      {"empty secret keeps the old", {{"mspaceApiKey", ""}}, "mspaceApiKey", "mspace-old-key"},
      {"non-text secret keeps the old",
       {{"paypalClientSecret", 7}},
       "paypalClientSecret",
       "paypal-old-secret"},
      {"new secret trimmed",
       {{"paypalClientSecret", " new-secret "}},
       "paypalClientSecret",
       "new-secret"},
      {"clear flag empties", {{"clearMspaceApiKey", true}}, "mspaceApiKey", ""},
      {"clear flag false keeps",
       {{"clearPaystackSecret", false}},
       "paystackSecretKey",
       "sk_live_old_secret_1234"},
      {"clear flag non-boolean keeps",
       {{"clearPaypalSecret", "yes"}},
       "paypalClientSecret",
       "paypal-old-secret"},
      {"clear applies after a new secret",
       {{"paystackSecretKey", "sk_live_new"}, {"clearPaystackSecret", true}},
       "paystackSecretKey",
       ""},
      {"clear applies after a new secret, flag sent first",
       {{"clearPaypalSecret", true}, {"paypalClientSecret", "fresh"}},
       "paypalClientSecret",
       ""},
      {"currency upper-cased", {{"paystackCurrency", " usd "}}, "paystackCurrency", "USD"},
      {"currency non-text", {{"paystackCurrency", 404}}, "paystackCurrency", "KES"},
      {"mode lower-cased", {{"paypalMode", "SandBox"}}, "paypalMode", "sandbox"},
      {"mode non-text", {{"paypalMode", nullptr}}, "paypalMode", "live"},
      {"endpoint trimmed",
       {{"mspaceEndpoint", " https://relay.example/send "}},
       "mspaceEndpoint",
       "https://relay.example/send"},
      {"method upper-cased", {{"mspaceMethod", "post_xml"}}, "mspaceMethod", "POST_XML"},
      {"method non-text", {{"mspaceMethod", false}}, "mspaceMethod", "POST_JSON"},
      {"sms provider lower-cased", {{"smsProvider", " Twilio"}}, "smsProvider", "twilio"},
      {"e-mail provider non-text", {{"emailProvider", 1}}, "emailProvider", "resend"},
      {"whatsapp provider non-text", {{"waProvider", Json::array()}}, "waProvider", "direct_wa"},
      {"channel lower-cased", {{"defaultSmsChannel", "MODEM"}}, "defaultSmsChannel", "modem"},
      {"config text changes nothing",
       {{"smsProviderConfig", "apiKey=x"}},
       "smsProviderConfig",
       Json{{"apiKey", "at-key"}, {"username", "hotel"}}},
      {"config object replaces whole",
       {{"smsProviderConfig", {{"accountSid", "AC1"}}}},
       "smsProviderConfig",
       Json{{"accountSid", "AC1"}}},
      {"e-mail config object stored",
       {{"emailProviderConfig", {{"from", "desk@hotel"}}}},
       "emailProviderConfig",
       Json{{"from", "desk@hotel"}}},
      {"IMEI keeps digits alone",
       {{"modemImei", " 35-209 900/1761a48 "}},
       "modemImei",
       "35209900176148"},
      {"IMEI non-text", {{"modemImei", 352099001761481}}, "modemImei", ""},
      {"room code upper-cased", {{"syncRoomCode", " lodge-7 "}}, "syncRoomCode", "LODGE-7"},
      {"blank pass key keeps the old", {{"syncPasskey", " "}}, "syncPasskey", "old-pass"},
      {"cloud sync on", {{"cloudSyncEnabled", true}}, "cloudSyncEnabled", true},
      {"cloud sync non-boolean is off", {{"cloudSyncEnabled", "true"}}, "cloudSyncEnabled", false},
      {"notifications off", {{"notificationsEnabled", false}}, "notificationsEnabled", false},
      {"notifications non-boolean is on",
       {{"notificationsEnabled", 0}},
       "notificationsEnabled",
       true},
  };
  // Reseeding for each case keeps cases apart, so each "keeps the old" value is the one
  // SeedConfiguredStore set.
  for (const SaveCase& test : cases) {
    SCOPED_TRACE(test.name);
    SeedConfiguredStore();
    EXPECT_EQ(HandleSaveIntegrations(manager_, test.request), kSavedReply);
    EXPECT_EQ(StoredIntegrations()[test.key], test.expected);
  }
}

TEST_F(IntegrationStoreTest, BlankEndpointStoresTheDefaultSendUrlAgain) {
  HandleSaveIntegrations(manager_, Json{{"mspaceEndpoint", "https://relay.example/send"}});
  // Unlike secrets, a blank or non-text endpoint does not keep the earlier custom URL but stores
  // the default again.
  HandleSaveIntegrations(manager_, Json{{"mspaceEndpoint", "  "}});
  EXPECT_EQ(StoredIntegrations()["mspaceEndpoint"], DefaultMspaceEndpoint());
  HandleSaveIntegrations(manager_, Json{{"mspaceEndpoint", 5}});
  EXPECT_EQ(StoredIntegrations()["mspaceEndpoint"], DefaultMspaceEndpoint());
}

TEST_F(IntegrationStoreTest, FirstSaveWritesDefaultsPlusSavedKeysAsAPrivateCrLfFile) {
  // unknownKey is dropped, and the file holds every default key, in default order, with the saved
  // modemPort in place.
  HandleSaveIntegrations(manager_, Json{{"modemPort", "/dev/ttyUSB0"}, {"unknownKey", "x"}});

  Json expected = DefaultIntegrations();
  expected["modemPort"] = "/dev/ttyUSB0";
  const std::string text = ReadFile(DataFile("zanovi_integrations.json"));
  EXPECT_EQ(Json::parse(text), expected);  // key order too; unknown members are not stored
  EXPECT_EQ(Keys(Json::parse(text)), Keys(expected));
  EXPECT_EQ(FileMode(DataFile("zanovi_integrations.json").string()), 0600);
  // The raw text is searched because parsing would hide the CRLF line ends and the two-space
  // indent.
  EXPECT_NE(text.find("{\r\n  \"paystackPublicKey\": \"\",\r\n"), std::string::npos);
}

TEST_F(IntegrationStoreTest, EmptyRequestRewritesTheStoreUnchanged) {
  SeedConfiguredStore();
  const Json before = StoredIntegrations();
  // Even an empty request still answers with the saved reply and leaves the parsed content equal
  // to before.
  EXPECT_EQ(HandleSaveIntegrations(manager_, Json::object()), kSavedReply);
  EXPECT_EQ(StoredIntegrations(), before);
}

TEST_F(IntegrationStoreTest, SmsLogKeepsTheNewest50NewestFirst) {
  EXPECT_EQ(LoadSmsLog(manager_), Json::array());
  for (int i = 1; i <= 51; ++i) {
    // Entries are one second apart: i / 60 and i % 60 split the index into minutes and seconds, so
    // 51 gives minute 0, second 51.
    clock_.Set({2025, 3, 14, 9, i / 60, i % 60});
    AppendSmsLog(manager_, "MSpace Bulk SMS v2", "Sent (111)", "send " + std::to_string(i), i);
  }
  const Json log = LoadSmsLog(manager_);
  // The log is capped at 50 entries, with the newest at index 0.
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(Keys(log[0]),
            (std::vector<std::string>{"createdAt", "channel", "recipients", "status", "summary"}));
  EXPECT_EQ(log[0]["summary"], "send 51");
  EXPECT_EQ(log[0]["recipients"], 51);
  EXPECT_EQ(log[0]["createdAt"], "2025-03-14 09:00:51");
  EXPECT_EQ(log[0]["status"], "Sent (111)");
  EXPECT_EQ(log[49]["summary"], "send 2");  // "send 1" was pushed out
  EXPECT_EQ(FileMode(DataFile("zanovi_sms_log.json").string()), 0600);
}

TEST_F(IntegrationStoreTest, SmsLogOfTheWrongKindStartsAfresh) {
  WriteFile(DataFile("zanovi_sms_log.json"), R"({"createdAt":"x"})");
  // A log holding an object rather than an array reads as empty, and the next append starts a
  // fresh one-entry log.
  EXPECT_EQ(LoadSmsLog(manager_), Json::array());
  AppendSmsLog(manager_, "GSM modem (/dev/ttyUSB0)", "Sent", "ok", 2);
  EXPECT_EQ(LoadSmsLog(manager_).size(), 1u);
}

TEST(TrimControlsTest, RemovesBlanksAndControlBytesAtBothEnds) {
  // Tab, CR, LF and control bytes such as 0x01 and 0x1F go from both ends, while the inner space
  // between a and b stays.
  EXPECT_EQ(TrimControls("\x01\t a b \x1f\r\n"), "a b");
  EXPECT_EQ(TrimControls("   "), "");
  EXPECT_EQ(TrimControls("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // UTF-8 kept whole
}

}  // namespace
}  // namespace zanovi::testing

namespace zanovi {
namespace {

using ProviderSecretsTest = testing::SuiteFixture;

TEST_F(ProviderSecretsTest, ProviderCredentialsAreMaskedInTheViewAndKeptWhenSentBackMaskedOrBlank) {
  HandleSaveIntegrations(manager_, Json{{"smsProviderConfig",
                                         {{"accountSid", "AC123"},
                                          {"authToken", "tok_live_abcdefghijkl"},
                                          {"from", "+254700000001"}}}});
  const Json view = IntegrationsView(LoadIntegrations(manager_));
  // The credential authToken is masked like a top-level secret (first five, "...", last four),
  // while accountSid and from stay in clear.
  EXPECT_EQ(
      view["smsProviderConfig"],
      (Json{{"accountSid", "AC123"}, {"authToken", "tok_l...ijkl"}, {"from", "+254700000001"}}));

  // Sent back as shown (masked), or blank: the stored credential stays.
  for (const char* sent : {"tok_l...ijkl", "", "  "}) {
    SCOPED_TRACE(sent);
    HandleSaveIntegrations(
        manager_, Json{{"smsProviderConfig", {{"accountSid", "AC999"}, {"authToken", sent}}}});
    const Json stored = LoadIntegrations(manager_)["smsProviderConfig"];
    EXPECT_EQ(stored, (Json{{"accountSid", "AC999"}, {"authToken", "tok_live_abcdefghijkl"}}));
  }
  // A new credential replaces it; keys not sent are gone, as before.
  HandleSaveIntegrations(manager_,
                         Json{{"smsProviderConfig", {{"authToken", "new_token_0123456789"}}}});
  EXPECT_EQ(LoadIntegrations(manager_)["smsProviderConfig"],
            (Json{{"authToken", "new_token_0123456789"}}));
}

}  // namespace
}  // namespace zanovi
