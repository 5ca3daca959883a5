/*
 * Serves three JSON-file stores: a free-form business profile, a customer book kept newest save
 * first, and a notification log of recent alerts. Every store is read and written through the
 * manager's ReadJsonStore and WriteJsonStore. The handlers hold the manager lock from load to
 * write, so two requests cannot interleave between reading a store and replacing it, while the
 * Load functions take no lock. Notify reads the notifications switch under the lock, releases it,
 * logs through AppendNotification, which locks again, and only then runs notify-send unlocked.
 * Replies are JSON text from DumpJson or fixed format strings.
 */
#include "suite/integrations/business.h"

#include <mutex>
#include <optional>
#include <vector>

#include "common/request_values.h"
#include "common/text.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/system.h"
#include "suite/integrations/integration_store.h"
#include "suite/zanovi_manager.h"

namespace zanovi {
namespace {

constexpr char kProfileSaved[] = "Business details & Tax PIN saved.";
constexpr char kEnterCustomerName[] = "Enter customer name.";
constexpr char kCustomerSaved[] = "Customer saved for instant recall!";
constexpr char kDefaultNotifyBody[] = "Desktop & mobile notification channel active.";
constexpr char kNotifyReply[] =
    R"({"ok":true,"osDelivered":%s,"message":"Notification logged%s."})";
constexpr char kDeliveredNote[] = " and dispatched to OS notification center";
constexpr char kInAppNote[] = " in app alert center";

// The page sends the staff session token in every body; it must never end
// up stored in the clear beside the business details.
constexpr char kSessionTokenMember[] = "_znvToken";

// How long the desktop shows a notification, in milliseconds.
constexpr char kNotificationShowMs[] = "4000";

// A missing or non-text member gives "". Text is passed through TrimControls.
std::string TrimmedText(const Json& object, std::string_view key) {
  std::optional<std::string> text = TextMember(object, key);
  return text ? TrimControls(*text) : std::string();
}

std::string Now() { return TimeStampText(CurrentClock().Now()); }

// "CUST-" + yyyymmddhhnnsszzz. The clock gives whole seconds; the
// milliseconds come from its steady tick.
std::string NewCustomerId() {
  // Each date part is zero-padded to its width, e.g. month 3 prints as 03. The last three digits
  // are the steady tick modulo 1000, e.g. tick 123456789 gives 789.
  const LocalDateTime now = CurrentClock().Now();
  const long long millis = CurrentClock().SteadyMs() % 1000;
  return Format("CUST-%.4d%.2d%.2d%.2d%.2d%.2d%.3lld", now.year, now.month, now.day, now.hour,
                now.minute, now.second, millis);
}

Json ReadArrayStore(const TZanoviManager& manager, const char* file_name) {
  std::optional<Json> store = manager.ReadJsonStore(file_name, TZanoviManager::StoreKind::kArray);
  return store ? std::move(*store) : Json::array();
}

// Unlike TrimmedText, this returns stored text untrimmed. It is used to compare ids, names and
// phones of stored entries.
std::string MemberText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::string();
  return found->get<std::string>();
}

std::string CustomersReply(const Json& customers) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["customers"] = customers;
  return DumpJson(reply);
}

// Any one of the three variables being non-empty counts as a desktop session.
bool HasDesktopSession() {
  return !GetEnv("DISPLAY").empty() || !GetEnv("WAYLAND_DISPLAY").empty() ||
         !GetEnv("DBUS_SESSION_BUS_ADDRESS").empty();
}

// Shows the notification through the desktop's notification service.
bool ShowDesktopNotification(const std::string& app_name, const std::string& title,
                             const std::string& body) {
  if (!HasDesktopSession()) return false;
  // "--" ends option parsing, so a title or body starting with "-" is shown as text.
  const std::vector<std::string> args = {"--app-name=" + app_name,
                                         "--icon=dialog-information",
                                         std::string("--expire-time=") + kNotificationShowMs,
                                         "--",
                                         title,
                                         body};
  return RunProcess("notify-send", args, kNotifyTimeoutMs).ok;
}

}  // namespace

// ---- Business profile ----

Json LoadBusinessProfile(const TZanoviManager& manager) {
  std::optional<Json> profile =
      manager.ReadJsonStore(kBusinessProfileFile, TZanoviManager::StoreKind::kObject);
  return profile ? std::move(*profile) : Json::object();
}

std::string HandleBusinessProfile(TZanoviManager& manager, const std::string& method,
                                  const Json& request) {
  std::lock_guard<std::mutex> guard(manager.Lock());
  Json profile = LoadBusinessProfile(manager);
  const bool save = method == "POST";
  if (save) {
    // A POST whose body is not an object still rewrites the file, with the profile unchanged.
    if (request.is_object()) {
      for (auto member = request.begin(); member != request.end(); ++member) {
        // The session token is skipped so it is never written into the profile file.
        if (member.key() == kSessionTokenMember) continue;
        // Non-text values such as numbers or booleans are stored as "". Profile members absent
        // from the request keep their old values.
        profile[member.key()] =
            member->is_string() ? TrimControls(member->get<std::string>()) : std::string();
      }
    }
    manager.WriteJsonStore(kBusinessProfileFile, profile);
  }
  Json reply = Json::object();
  reply["ok"] = true;
  reply["profile"] = profile;
  if (save) reply["message"] = kProfileSaved;
  return DumpJson(reply);
}

// ---- Customer book ----

Json LoadCustomers(const TZanoviManager& manager) {
  return ReadArrayStore(manager, kCustomersFile);
}

std::string HandleCustomers(TZanoviManager& manager, const std::string& method,
                            const std::string& query_text, const Json& request, int& status) {
  std::lock_guard<std::mutex> guard(manager.Lock());
  const Json customers = LoadCustomers(manager);
  if (method == "GET") return CustomersReply(customers);

  // Any method other than GET and these delete forms, such as PUT, goes on to the save path.
  const bool remove =
      method == "DELETE" ||
      (method == "POST" && LowerAscii(ReadText(request, {"action"}, "")) == "delete");
  if (remove) {
    // The query's id wins. The body's "id" is used only when the query gives none.
    std::string id = TrimControls(SuiteQueryParam(query_text, "id"));
    if (id.empty()) id = TrimmedText(request, "id");
    Json kept = Json::array();
    // Entries that are not objects are dropped. An empty id removes only entries whose id is
    // missing, non-text or "".
    for (const Json& customer : customers)
      if (customer.is_object() && MemberText(customer, "id") != id) kept.push_back(customer);
    manager.WriteJsonStore(kCustomersFile, kept);
    return CustomersReply(kept);
  }

  const std::string name = TrimmedText(request, "name");
  // A save without a name writes nothing and answers 422.
  if (name.empty()) {
    status = 422;
    return JsonErrorReply(kEnterCustomerName);
  }
  std::string id = TrimmedText(request, "id");
  if (id.empty()) id = NewCustomerId();
  const std::string phone = TrimmedText(request, "phone");

  Json customer = Json::object();
  customer["id"] = id;
  customer["name"] = name;
  customer["phone"] = phone;
  customer["email"] = TrimmedText(request, "email");
  // kraPin and nfcTag are stored upper-cased.
  customer["kraPin"] = UpperAscii(TrimmedText(request, "kraPin"));
  customer["address"] = TrimmedText(request, "address");
  customer["nfcTag"] = UpperAscii(TrimmedText(request, "nfcTag"));
  customer["notes"] = TrimmedText(request, "notes");
  customer["updatedAt"] = Now();

  // The new entry goes first, then the older entries in their order. For a book [A id 1, B id 2
  // "Jo"/"07"], saving id 3 "Jo"/"07" gives [new, A].
  Json saved = Json::array({customer});
  for (const Json& older : customers) {
    if (!older.is_object()) continue;
    if (MemberText(older, "id") == id) continue;
    // Name and phone must both match exactly (case-sensitive, after trimming) to replace an entry.
    if (MemberText(older, "name") == name && MemberText(older, "phone") == phone) continue;
    saved.push_back(older);
  }
  manager.WriteJsonStore(kCustomersFile, saved);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["customer"] = std::move(customer);
  reply["customers"] = std::move(saved);
  reply["message"] = kCustomerSaved;
  return DumpJson(reply);
}

// ---- Notifications ----

Json LoadNotifications(const TZanoviManager& manager) {
  return ReadArrayStore(manager, kNotificationsFile);
}

void AppendNotification(TZanoviManager& manager, const std::string& title, const std::string& body,
                        const std::string& kind) {
  // The entry is built before the lock is taken, so the clock is read unlocked.
  Json entry = Json::object();
  entry["createdAt"] = Now();
  entry["title"] = title;
  entry["body"] = body;
  entry["kind"] = kind;

  std::lock_guard<std::mutex> guard(manager.Lock());
  Json log = LoadNotifications(manager);
  // The new entry goes to the front and the oldest entries are cut from the end. With 25 stored,
  // adding one makes 26 and the last is erased.
  log.insert(log.begin(), std::move(entry));
  while (log.size() > kMaxNotifications) log.erase(log.size() - 1);
  manager.WriteJsonStore(kNotificationsFile, log);
}

bool Notify(TZanoviManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind) {
  std::string shown_title = TrimControls(title);
  if (shown_title.empty()) shown_title = manager.ProductName();
  const std::string shown_body = TrimControls(body);
  // A blank body returns false without logging anything.
  if (shown_body.empty()) return false;

  bool enabled = true;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    // The lock must be released before AppendNotification, which takes the same non-recursive
    // std::mutex. Holding it there would deadlock.
    enabled = IntegrationFlag(LoadIntegrations(manager), "notificationsEnabled");
  }
  // The entry is logged whether or not the desktop shows it.
  AppendNotification(manager, shown_title, shown_body, kind);
  // `force` bypasses the notificationsEnabled switch.
  if (!force && !enabled) return false;
  return ShowDesktopNotification(manager.ProductName(), shown_title, shown_body);
}

std::string HandleNotify(TZanoviManager& manager, const Json& request) {
  const std::string title = TrimControls(ReadText(request, {"title"}, manager.ProductName()));
  const std::string body = TrimControls(ReadText(request, {"body"}, kDefaultNotifyBody));
  const std::string kind = TrimControls(ReadText(request, {"kind"}, "info"));
  const auto force = request.find("force");
  // Only a JSON true counts. A string "true" or the number 1 does not force.
  const bool forced = force != request.end() && force->is_boolean() && force->get<bool>();
  const bool delivered = Notify(manager, title, body, forced, kind);
  // A delivered call replies {"ok":true,"osDelivered":true,"message":"Notification logged and
  // dispatched to OS notification center."}.
  return Format(kNotifyReply, delivered ? "true" : "false",
                delivered ? kDeliveredNote : kInAppNote);
}

}  // namespace zanovi
