/*
 * Keeps the integrations store and the SMS log as JSON files that are read and written through the
 * manager, and gives each text or flag member a per-key read default when it is missing. A save
 * takes the manager lock, loads the current store and walks kSaveFields in table order. It hands
 * each member the request carries to ApplySaveField, then writes the whole object back, so members
 * the request leaves out keep their stored values. Provider config objects are merged with the
 * stored ones so blank or masked credentials survive. The view masks credentials, and the SMS log
 * prepends entries under the same lock and drops the oldest past the cap.
 */
#include "suite/integrations/integration_store.h"

#include <mutex>

#include "common/request_values.h"
#include "common/text.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "suite/service_urls.h"
#include "suite/suite_text.h"
#include "suite/zanovi_manager.h"

namespace zanovi {
namespace {

// Every save answers with this fixed text, whatever the request held, including a request that is
// not an object.
constexpr char kSavedReply[] =
    R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";

// How a member of the save request is stored.
enum class SaveRule {
  kText,      // trimmed text (non-text: "")
  kSecret,    // trimmed text, only when not blank
  kClear,     // yes: the named secret becomes ""
  kUpper,     // trimmed, upper case (non-text: the fallback)
  kLower,     // trimmed, lower case (non-text: the fallback)
  kEndpoint,  // trimmed text; blank stores the default send URL
  kConfig,    // an object replaces the stored one whole; anything else is ignored
  kDigits,    // the decimal digits alone, in order
  kFlag,      // yes/no (non-boolean: the fallback)
};

// One row of the save table: the request member's key, how its value is stored, and an extra text
// whose meaning depends on the rule.
struct SaveField {
  const char* key;
  SaveRule rule;
  const char* fallback;  // kUpper/kLower: text; kFlag: "true"/"false"; kClear: the secret's key
};

// In the order they are applied: each clear flag follows its secret, so a
// request carrying both leaves the secret empty.
constexpr SaveField kSaveFields[] = {
    {"paystackPublicKey", SaveRule::kText, ""},
    {"paystackSecretKey", SaveRule::kSecret, ""},
    {"clearPaystackSecret", SaveRule::kClear, "paystackSecretKey"},
    {"paystackCurrency", SaveRule::kUpper, "KES"},
    {"paypalClientId", SaveRule::kText, ""},
    {"paypalClientSecret", SaveRule::kSecret, ""},
    {"clearPaypalSecret", SaveRule::kClear, "paypalClientSecret"},
    {"paypalMode", SaveRule::kLower, "live"},
    {"mspaceEndpoint", SaveRule::kEndpoint, ""},
    {"mspaceApiKey", SaveRule::kSecret, ""},
    {"clearMspaceApiKey", SaveRule::kClear, "mspaceApiKey"},
    {"mspaceUsername", SaveRule::kText, ""},
    {"mspaceSenderId", SaveRule::kText, ""},
    {"mspaceMethod", SaveRule::kUpper, "POST_JSON"},
    {"smsProvider", SaveRule::kLower, "mspace"},
    {"smsProviderConfig", SaveRule::kConfig, ""},
    {"emailProvider", SaveRule::kLower, "resend"},
    {"emailProviderConfig", SaveRule::kConfig, ""},
    {"waProvider", SaveRule::kLower, "direct_wa"},
    {"waProviderConfig", SaveRule::kConfig, ""},
    {"defaultSmsChannel", SaveRule::kLower, "mspace"},
    {"defaultPrinter", SaveRule::kText, ""},
    {"modemPort", SaveRule::kText, ""},
    {"modemImei", SaveRule::kDigits, ""},
    {"modemModel", SaveRule::kText, ""},
    {"simNetwork", SaveRule::kText, ""},
    {"syncRoomCode", SaveRule::kUpper, ""},
    {"syncPasskey", SaveRule::kSecret, ""},
    {"cloudSyncEnabled", SaveRule::kFlag, "false"},
    {"notificationsEnabled", SaveRule::kFlag, "true"},
};

// The member's text, or the fallback when TextMember yields nothing (missing or not text). For
// example, a numeric paystackCurrency reads as the fallback.
std::string TextOr(const Json& object, std::string_view key, const std::string& fallback) {
  std::optional<std::string> text = TextMember(object, key);
  return text ? *text : fallback;
}

// Only a JSON boolean counts: the string "true" or the number 1 yields the fallback.
bool FlagOr(const Json& object, const std::string& key, bool fallback) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return fallback;
  return found->get<bool>();
}

// Returns a copy of the member when it is an object, else an empty object, so callers can iterate
// over it without further checks.
Json ConfigObject(const Json& store, const char* key) {
  const auto found = store.find(key);
  if (found == store.end() || !found->is_object()) return Json::object();
  return *found;
}

// A provider setting that holds a credential (API key, auth token, secret,
// password). The information endpoint is open to every device on the
// network, so these are shown only masked, like the store's own secrets.
bool IsSecretSetting(const std::string& key) {
  // Substring match on the lower-cased key. "authToken" becomes "authtoken", which contains
  // "token", so it is a secret. "senderId" matches none of the parts.
  const std::string lower = LowerAscii(key);
  for (const char* part : {"key", "token", "secret", "password", "pass"})
    if (Contains(lower, part)) return true;
  return false;
}

// Takes the config by value and masks only string members under credential-like keys. A number or
// nested object under such a key is returned as it is.
Json MaskedConfig(Json config) {
  for (auto& [key, value] : config.items())
    if (IsSecretSetting(key) && value.is_string()) value = MaskSecret(value.get<std::string>());
  return config;
}

// A provider's settings as sent replace the stored ones, except that a
// credential sent blank or as its masked form keeps the stored value, so a
// form that never saw the secret does not wipe or overwrite it.
Json MergedConfig(const Json& sent, const Json& stored) {
  // Starting from the sent object means a key present only in the stored config is dropped from
  // the result.
  Json merged = sent;
  for (auto& [key, value] : merged.items()) {
    if (!IsSecretSetting(key) || !value.is_string()) continue;
    const auto old = stored.find(key);
    if (old == stored.end() || !old->is_string()) continue;
    const std::string text = Trim(value.get<std::string>());
    // Worked case: stored {"apiKey":"abcd1234"} and sent {"apiKey":<the mask shown for
    // it>,"from":"X"} give {"apiKey":"abcd1234","from":"X"}, because the form echoes back the mask
    // it was shown.
    if (text.empty() || text == MaskSecret(old->get<std::string>())) value = *old;
  }
  return merged;
}

void ApplySaveField(const SaveField& field, const Json& value, Json& store) {
  const std::string fallback = field.fallback;
  // A value that is not text reads as the rule's fallback (empty for most).
  const bool cased = field.rule == SaveRule::kUpper || field.rule == SaveRule::kLower;
  std::string text;
  if (value.is_string())
    text = TrimControls(value.get<std::string>());
  else if (cased)
    text = fallback;
  // For a non-string value, kText stores "", kSecret stores nothing, and kDigits stores "". Only
  // the cased rules substitute their fallback.
  switch (field.rule) {
    case SaveRule::kText:
      store[field.key] = text;
      break;
    case SaveRule::kSecret:
      if (!text.empty()) store[field.key] = text;
      break;
    case SaveRule::kClear:
      // The row's fallback names the secret to empty. Only boolean true clears it; the string
      // "yes" or the number 1 does nothing.
      if (value.is_boolean() && value.get<bool>()) store[field.fallback] = "";
      break;
    case SaveRule::kUpper:
      // " kes " is stored as "KES" and null as the fallback "KES". A blank string trims to "" and
      // is stored empty, not replaced by the fallback.
      store[field.key] = UpperAscii(text);
      break;
    case SaveRule::kLower:
      store[field.key] = LowerAscii(text);
      break;
    case SaveRule::kEndpoint:
      // A blank endpoint is replaced by the current default URL, so the stored value is never
      // empty after a save.
      store[field.key] = text.empty() ? DefaultMspaceEndpoint() : text;
      break;
    case SaveRule::kConfig:
      // Merges with whatever object is stored under that key at this moment. A non-object value
      // leaves the stored config untouched.
      if (value.is_object()) store[field.key] = MergedConfig(value, ConfigObject(store, field.key));
      break;
    case SaveRule::kDigits:
      store[field.key] = DigitsOnly(value.is_string() ? value.get<std::string>() : std::string());
      break;
    case SaveRule::kFlag:
      // Any non-boolean reads as the fallback. For example, the string "false" sent for
      // notificationsEnabled stores true.
      store[field.key] = value.is_boolean() ? value.get<bool>() : fallback == "true";
      break;
  }
}

}  // namespace

// Only bytes up to 0x20 are stripped, so 0x7F and UTF-8 bytes of 0x80 and above stay. "\t ab \n"
// gives "ab", and text that is all blanks gives "".
std::string TrimControls(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string DefaultMspaceEndpoint() {
  // Built from the service base URL on every call, so it follows whatever ServiceBaseUrl returns.
  return ServiceBaseUrl(OutsideService::kMspace) + "/smsapi/v2/sendtext";
}

// Text defaults here match the save table's fallbacks. lastCloudSyncAt has no row in kSaveFields,
// so the save endpoint never changes it.
Json DefaultIntegrations() {
  Json store = Json::object();
  store["paystackPublicKey"] = "";
  store["paystackSecretKey"] = "";
  store["paystackCurrency"] = "KES";
  store["paypalClientId"] = "";
  store["paypalClientSecret"] = "";
  store["paypalMode"] = "live";
  store["mspaceEndpoint"] = DefaultMspaceEndpoint();
  store["mspaceApiKey"] = "";
  store["mspaceUsername"] = "";
  store["mspaceSenderId"] = "";
  store["mspaceMethod"] = "POST_JSON";
  store["defaultSmsChannel"] = "mspace";
  store["defaultPrinter"] = "";
  store["modemPort"] = "";
  store["modemImei"] = "";
  store["modemModel"] = "";
  store["simNetwork"] = "";
  store["syncRoomCode"] = "";
  store["syncPasskey"] = "";
  store["cloudSyncEnabled"] = false;
  store["lastCloudSyncAt"] = "";
  store["notificationsEnabled"] = true;
  return store;
}

Json LoadIntegrations(const TZanoviManager& manager) {
  std::optional<Json> store =
      manager.ReadJsonStore(kIntegrationsFile, TZanoviManager::StoreKind::kObject);
  // The defaults are only returned here, not written back. The file first appears on the next
  // save.
  return store ? std::move(*store) : DefaultIntegrations();
}

void SaveIntegrations(const TZanoviManager& manager, const Json& store) {
  manager.WriteJsonStore(kIntegrationsFile, store);
}

// The defaults mirror the save table's fallbacks; any key outside this chain reads as "" when
// missing.
std::string IntegrationText(const Json& store, const std::string& key) {
  std::string fallback;
  if (key == "paystackCurrency")
    fallback = "KES";
  else if (key == "paypalMode")
    fallback = "live";
  else if (key == "mspaceEndpoint")
    fallback = DefaultMspaceEndpoint();
  else if (key == "mspaceMethod")
    fallback = "POST_JSON";
  else if (key == "smsProvider" || key == "defaultSmsChannel")
    fallback = "mspace";
  else if (key == "emailProvider")
    fallback = "resend";
  else if (key == "waProvider")
    fallback = "direct_wa";
  return TextOr(store, key, fallback);
}

bool IntegrationFlag(const Json& store, const std::string& key) {
  // The fallback is true only for notificationsEnabled.
  return FlagOr(store, key, key == "notificationsEnabled");
}

Json IntegrationsView(const Json& store) {
  auto text = [&store](const char* key) { return IntegrationText(store, key); };
  // The stored text is trimmed first, so a secret made only of blanks counts as not configured,
  // while MaskSecret still receives the untrimmed text.
  auto configured = [&text](const char* key) { return !TrimControls(text(key)).empty(); };

  Json view = Json::object();
  view["paystackPublicKey"] = text("paystackPublicKey");
  view["paystackSecretConfigured"] = configured("paystackSecretKey");
  view["paystackSecretMask"] = MaskSecret(text("paystackSecretKey"));
  view["paystackCurrency"] = text("paystackCurrency");
  view["paypalClientId"] = text("paypalClientId");
  view["paypalSecretConfigured"] = configured("paypalClientSecret");
  view["paypalSecretMask"] = MaskSecret(text("paypalClientSecret"));
  view["paypalMode"] = text("paypalMode");
  view["mspaceEndpoint"] = text("mspaceEndpoint");
  view["mspaceApiKeyConfigured"] = configured("mspaceApiKey");
  view["mspaceApiKeyMask"] = MaskSecret(text("mspaceApiKey"));
  view["mspaceUsername"] = text("mspaceUsername");
  view["mspaceSenderId"] = text("mspaceSenderId");
  view["mspaceMethod"] = text("mspaceMethod");
  view["smsProvider"] = text("smsProvider");
  view["smsProviderConfig"] = MaskedConfig(ConfigObject(store, "smsProviderConfig"));
  view["emailProvider"] = text("emailProvider");
  view["emailProviderConfig"] = MaskedConfig(ConfigObject(store, "emailProviderConfig"));
  view["waProvider"] = text("waProvider");
  view["waProviderConfig"] = MaskedConfig(ConfigObject(store, "waProviderConfig"));
  view["defaultSmsChannel"] = text("defaultSmsChannel");
  view["defaultPrinter"] = text("defaultPrinter");
  view["modemPort"] = text("modemPort");
  view["modemImei"] = text("modemImei");
  view["modemModel"] = text("modemModel");
  view["simNetwork"] = text("simNetwork");
  view["syncRoomCode"] = text("syncRoomCode");
  view["syncPasskeyConfigured"] = configured("syncPasskey");
  view["cloudSyncEnabled"] = IntegrationFlag(store, "cloudSyncEnabled");
  view["lastCloudSyncAt"] = text("lastCloudSyncAt");
  view["notificationsEnabled"] = IntegrationFlag(store, "notificationsEnabled");
  return view;
}

std::string HandleSaveIntegrations(TZanoviManager& manager, const Json& request) {
  // The lock spans load, apply and write, so two concurrent saves cannot both read the old store
  // and then overwrite each other's changes.
  std::lock_guard<std::mutex> guard(manager.Lock());
  Json store = LoadIntegrations(manager);
  // A non-object request applies nothing but still rewrites the store as loaded, which writes the
  // defaults when the file was missing.
  if (request.is_object()) {
    for (const SaveField& field : kSaveFields) {
      const auto value = request.find(field.key);
      if (value != request.end()) ApplySaveField(field, *value, store);
    }
  }
  SaveIntegrations(manager, store);
  return kSavedReply;
}

void AppendSmsLog(TZanoviManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipients) {
  Json entry = Json::object();
  entry["createdAt"] = TimeStampText(CurrentClock().Now());
  entry["channel"] = channel;
  entry["recipients"] = recipients;
  entry["status"] = status;
  entry["summary"] = summary;

  // The entry is built before the lock is taken; the lock covers only the read, change and write
  // of the log.
  std::lock_guard<std::mutex> guard(manager.Lock());
  Json log = LoadSmsLog(manager);
  log.insert(log.begin(), std::move(entry));
  while (log.size() > kMaxSmsLogEntries) log.erase(log.size() - 1);
  manager.WriteJsonStore(kSmsLogFile, log);
}

Json LoadSmsLog(const TZanoviManager& manager) {
  // The array kind means a file holding an object reads as missing and yields an empty log.
  std::optional<Json> log = manager.ReadJsonStore(kSmsLogFile, TZanoviManager::StoreKind::kArray);
  return log ? std::move(*log) : Json::array();
}

}  // namespace zanovi
