// Bulk SMS: POST /api/zanovi/sms/send through MSpace Bulk SMS or the GSM
// modem, each send written to the SMS log.
#include <mutex>
#include <vector>

#include "common/request_values.h"
#include "common/text.h"
#include "suite/integrations/integration_store.h"
#include "suite/integrations/outbound_http.h"
#include "suite/messaging/gsm_modem.h"
#include "suite/messaging/internal/senders.h"
#include "suite/messaging/messaging.h"
#include "suite/suite_text.h"

namespace zanovi {
namespace messaging {
namespace {

// Channel name written into every SMS log entry for an MSpace send.
constexpr char kMspaceChannel[] = "MSpace Bulk SMS v2";
constexpr char kRecipientsRequired[] =
    R"({"ok":false,"error":"Recipient phone number(s) and SMS message text are required."})";
constexpr char kMspaceSettingsMissing[] =
    R"({"ok":false,"error":"Enter your MSpace Username, Secret Key, and Sender ID first."})";
// Both placeholders receive the HTTP status, which is 0 when nothing was received.
constexpr char kMspaceFailed[] =
    R"({"ok":false,"httpStatus":%d,"error":"Could not send via MSpace (error %d). Check your Username, Secret Key, and Sender ID."})";
constexpr char kMspaceFailedSummary[] =
    "Check endpoint URL, lowercase apikey header, username & senderId.";
constexpr char kMspaceDispatched[] =
    R"({"ok":true,"channel":"mspace","message":"Message sent via MSpace.","raw":"%s"})";
// Limit, in characters, of the raw answer echoed in the dispatched reply.
constexpr size_t kRawCharacters = 240;
// MSpace's per-recipient status of an accepted message.
constexpr int kMspaceAccepted = 111;

constexpr char kNoModemPort[] =
    R"({"ok":false,"error":"No GSM modem port is selected. Click Scan Connected Hardware Now."})";
constexpr char kModemSilent[] =
    R"({"ok":false,"error":"The GSM modem on %s did not respond to AT+CMGS. Check SIM card & signal."})";

// The first `count` characters of UTF-8 text (never half a character).
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Counts every byte that is not a continuation byte (10xxxxxx) and cuts before lead byte
    // number count+1. For "héllo" with a count of 2, the cut falls at byte 3 and gives "hé".
    if ((byte & 0xC0) != 0x80 && characters++ == count) return text.substr(0, i);
  }
  return text;
}

// The recipients text as one segment of MSpace's GET path: numbers, "+"
// and commas go as they are; anything that could end the segment or start
// a query ("/", "?", "#", spaces, "%") is percent-encoded.
std::string PathSegment(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == ',' || c == '-' || c == '.' || c == '_' || c == '~';
    // "+254700,0711" passes unchanged; a "/" or a space in the text goes through UrlEncode
    // instead.
    out += plain ? std::string(1, c) : UrlEncode(std::string(1, c));
  }
  return out;
}

// The request's text when it gives one, else the stored text.
std::string Setting(const Json& request, const Json& integrations, const char* key) {
  // A blank request value falls back to the stored setting.
  std::string value = TrimmedText(request, key);
  return value.empty() ? TrimControls(IntegrationText(integrations, key)) : value;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // When no comma is found, npos minus start takes the rest of the text. "a,,b" gives "a", ""
    // and "b"; empty text gives one empty item.
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

std::string SendByModem(TZanoviManager& manager, const Json& request, const Json& integrations,
                        const std::string& recipients, const std::string& message, int& status) {
  // The request's port wins; the stored modemPort is used only when the request gives none.
  std::string port = TrimmedText(request, "modemPort");
  if (port.empty()) port = TrimControls(IntegrationText(integrations, "modemPort"));
  if (port.empty()) {
    status = 422;
    return kNoModemPort;
  }
  const std::vector<std::string> items = SplitAtCommas(recipients);
  // total counts every comma item, including blank items and numbers PhoneToE164 rejects, so
  // "0711,," gives a total of 3.
  const int total = static_cast<int>(items.size());
  int sent = 0;
  // One recipient after the other: the port serves one exchange at a time.
  for (const std::string& item : items) {
    const std::string number = PhoneToE164(item);
    // Items that PhoneToE164 turns into empty text are skipped and never counted as sent.
    if (number.empty()) continue;
    if (SendSmsThroughModem(port, number, message).sent) ++sent;
  }
  // With nothing sent, the reply is 422 naming the port, and no log entry is written.
  if (sent == 0) {
    status = 422;
    return Format(kModemSilent, JsonEscape(ToValidUtf8(port)).c_str());
  }
  // The log records total as the recipient count, not only the numbers that went through.
  AppendSmsLog(manager, "GSM Modem (" + port + ")", "Sent",
               Format("%d/%d message(s) sent through the GSM modem", sent, total), total);
  Json reply = Json::object();
  reply["ok"] = true;
  reply["channel"] = "modem";
  reply["sentCount"] = sent;
  reply["totalCount"] = total;
  reply["message"] =
      Format("GSM modem sent %d/%d SMS through %s.", sent, total, ToValidUtf8(port).c_str());
  return DumpJson(reply);
}

}  // namespace

std::string TrimmedText(const Json& object, std::string_view key) {
  // A missing or non-text member reads as "".
  return TrimControls(TextMember(object, key).value_or(""));
}

std::string HeaderValue(std::string_view value) {
  std::string out;
  // Dropping bytes below 0x20 and DEL keeps a key containing CR or LF from adding further header
  // lines.
  for (char c : value)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  return out;
}

std::string SendByMspace(TZanoviManager& manager, const Json& request, const Json& integrations,
                         const std::string& recipients, const std::string& message, int& status) {
  const std::string api_key = Setting(request, integrations, "mspaceApiKey");
  const std::string username = Setting(request, integrations, "mspaceUsername");
  const std::string sender_id = Setting(request, integrations, "mspaceSenderId");
  const std::string method = UpperAscii(Setting(request, integrations, "mspaceMethod"));
  // The URL comes from the stored integrations alone; request fields do not change it.
  const std::string url = TZanoviManager::MspaceSendUrl(&integrations);
  // The method is not validated: any value other than GET or POST_XML takes the JSON branch below.
  if (api_key.empty() || username.empty() || sender_id.empty()) {
    status = 422;
    return kMspaceSettingsMissing;
  }

  HttpResult result;
  if (method == "GET") {
    // In GET mode the API key travels inside the URL path, and the recipients pass through
    // PathSegment so that commas and "+" stay literal.
    result =
        HttpRequest("GET",
                    url + "/apikey=" + UrlEncode(api_key) + "/username=" + UrlEncode(username) +
                        "/senderId=" + UrlEncode(sender_id) +
                        "/recipient=" + PathSegment(recipients) + "/message=" + UrlEncode(message),
                    "", "", "application/json");
  } else if (method == "POST_XML") {
    // Every value is markup-escaped; the API key goes in the apikey header rather than the XML.
    const std::string xml = "<sms><username>" + EscapeMarkup(username) + "</username>" +
                            "<senderId>" + EscapeMarkup(sender_id) + "</senderId>" + "<recipient>" +
                            EscapeMarkup(recipients) + "</recipient>" + "<message>" +
                            EscapeMarkup(message) + "</message>" + "</sms>";
    result = HttpRequest("POST", url, xml, "application/xml", "application/xml",
                         {"apikey: " + HeaderValue(api_key)});
  } else {
    Json body = Json::object();
    body["username"] = username;
    body["senderId"] = sender_id;
    body["recipient"] = recipients;
    body["message"] = message;
    result = HttpRequest("POST", url, DumpJson(body), "application/json", "application/json",
                         {"apikey: " + HeaderValue(api_key)});
  }

  // A transport failure or any status of 400 or more gives 502 and one log entry with 1 as its
  // recipient count.
  if (!result.ok || result.status >= 400) {
    AppendSmsLog(manager, kMspaceChannel, Format("Failed (HTTP %d)", result.status),
                 kMspaceFailedSummary, 1);
    status = 502;
    return Format(kMspaceFailed, result.status, result.status);
  }

  const std::optional<Json> answer = TryParseJsonObject(result.body);
  const Json* statuses = nullptr;
  if (answer) {
    const auto found = answer->find("message");
    if (found != answer->end() && found->is_array()) statuses = &*found;
  }
  // An answer that is not JSON, or has no "message" array, still counts as dispatched with ok
  // true, echoing up to 240 characters of the raw body.
  if (statuses == nullptr) {
    AppendSmsLog(manager, kMspaceChannel, "Dispatched", "MSpace response received", 1);
    return Format(kMspaceDispatched,
                  JsonEscape(ToValidUtf8(FirstCharacters(result.body, kRawCharacters))).c_str());
  }
  const int total = static_cast<int>(statuses->size());
  int sent = 0;
  for (const Json& item : *statuses) {
    if (!item.is_object()) continue;
    const auto code = item.find("status");
    // Only a number equal to 111 counts; a string "111" does not.
    if (code != item.end() && code->is_number() && code->get<double>() == kMspaceAccepted) ++sent;
  }
  Json reply = Json::object();
  // When no recipient is accepted, ok is false but status is left as the caller set it.
  reply["ok"] = sent >= 1;
  reply["channel"] = "mspace";
  reply["sentCount"] = sent;
  reply["totalCount"] = total;
  // Safe to dereference: statuses is set only when answer holds a value.
  reply["mspaceResponse"] = *answer;
  reply["message"] = Format(
      "MSpace Bulk SMS v2 dispatched: %d/%d recipient(s) confirmed (status 111).", sent, total);
  AppendSmsLog(manager, kMspaceChannel, sent >= 1 ? "Sent (111)" : "Rejected",
               Format("%d/%d message(s) accepted by MSpace v2", sent, total), total);
  return DumpJson(reply);
}

}  // namespace messaging

std::string SendBulkSms(TZanoviManager& manager, const Json& request, int& status) {
  using messaging::TrimmedText;
  const std::string recipients = TrimControls(ReadText(request, {"recipient", "recipients"}, ""));
  const std::string message = TrimmedText(request, "message");
  // Recipients and message are both required; blanks trimmed to nothing count as missing.
  if (recipients.empty() || message.empty()) {
    status = 422;
    return messaging::kRecipientsRequired;
  }
  Json integrations;
  {
    // The lock covers only the load; later work uses this copy, so HTTP calls and modem exchanges
    // run without the lock.
    std::lock_guard<std::mutex> guard(manager.Lock());
    integrations = LoadIntegrations(manager);
  }
  // The request's channel wins over the stored default. Any value other than "modem", including an
  // empty or unknown one, goes through MSpace.
  std::string route = LowerAscii(TrimmedText(request, "channel"));
  if (route.empty())
    route = LowerAscii(TrimControls(IntegrationText(integrations, "defaultSmsChannel")));
  if (route == "modem")
    return messaging::SendByModem(manager, request, integrations, recipients, message, status);
  return messaging::SendByMspace(manager, request, integrations, recipients, message, status);
}

}  // namespace zanovi
