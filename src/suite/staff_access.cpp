// Staff access: the staff access store (roles, users, audit log), PIN hashes,
// the session table, the permission rule and the five staff endpoints.
//
// Every endpoint runs entirely under the manager lock: load, change, save and
// session-table changes happen as one step, so two saves, or a save and a
// sign-in, never interleave. The helpers below assume the caller holds it.

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/crypto.h"
#include "common/json.h"
#include "common/request_values.h"
#include "common/text.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "suite/zanovi_manager.h"

namespace zanovi {
namespace {

// Read with ReadJsonStore as an object store. When it is absent, LoadAccessStore answers the
// default store without writing it.
constexpr char kAccessStoreFile[] = "zanovi_rbac.json";
// The prefix is followed by 24 upper-case hex digits, from 12 random bytes.
constexpr char kSessionTokenPrefix[] = "ZNVSESS-";
// The audit log keeps the newest 100 entries, newest first.
constexpr size_t kMaxAuditEntries = 100;

constexpr char kOkReply[] = R"({"ok":true})";
constexpr char kUserNotFound[] = "User account not found.";
constexpr char kAccountSuspended[] =
    "This staff account is currently suspended. Contact your administrator.";
constexpr char kIncorrectPin[] = "Incorrect PIN. Please try again.";
constexpr char kTooManyPins[] = "Too many incorrect PINs. Try again in %lld seconds.";
constexpr char kSaveDenied[] =
    R"({"ok":false,"rbacDenied":true,"error":"Administrator permission or Admin PIN is required to update users and roles."})";
constexpr char kNoAdministrator[] =
    "At least one active Owner / Administrator account must remain enabled.";
constexpr char kAdministratorNeedsPin[] =
    "Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access.";

constexpr char kFailedPinEvent[] = "Failed PIN sign-in attempt blocked";
constexpr char kPinLockEvent[] = "Sign-in locked after repeated incorrect PINs";
constexpr char kSignedOutEvent[] = "Signed out / locked workstation";
constexpr char kDefaultSaveNote[] = "Updated staff users, roles & screen permissions";

// Sign-in throttling: after kPinFailuresBeforeLock wrong PINs in a row for one
// account from one client address, that pair is refused for kFirstPinLockMs;
// each further wrong PIN doubles the wait, up to kMaxPinLockMs.
constexpr int kPinFailuresBeforeLock = 5;
// The count is never reset by waiting. The fifth failure locks for 30 s, and each later one
// doubles the lock: 60, 120, 240, 480, then 900 s, since 960 is capped.
constexpr int64_t kFirstPinLockMs = 30 * 1000;
constexpr int64_t kMaxPinLockMs = 15 * 60 * 1000;
// Beyond this many tracked pairs, pairs that are not locked are forgotten, so
// attempts from many addresses cannot grow the table without bound.
constexpr size_t kMaxTrackedPinPairs = 4096;

// A non-boolean value uses the fallback, so "active":"no" still reads as active when the fallback
// is true.
bool FlagOf(const Json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return fallback;
  return found->get<bool>();
}

// Floats are truncated toward zero (2.9 gives 2) and must lie within ±9e15. An unsigned value
// above INT64_MAX uses the fallback.
int64_t IntegerOf(const Json& object, const char* key, int64_t fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return fallback;
  if (found->is_number_float()) {
    const double value = found->get<double>();
    if (!(value > -9.0e15 && value < 9.0e15)) return fallback;
    return static_cast<int64_t>(value);
  }
  if (found->is_number_unsigned() && found->get<uint64_t>() > INT64_MAX) return fallback;
  return found->get<int64_t>();
}

// Returns a pointer into the object, which stays valid only until that object is changed.
const Json* ArrayOf(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return nullptr;
  return &*found;
}

// ASCII case-insensitive comparison. The size check lets texts of different lengths skip the
// lower-casing.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

// The flags are positional, in the order of the keys written below, so a call site must keep that
// order.
Json ActionFlags(bool can_create, bool can_edit, bool can_delete, bool can_export, bool can_print,
                 bool can_view_financials, bool can_manage_settings, bool can_manage_users) {
  Json actions = Json::object();
  actions["canCreate"] = can_create;
  actions["canEdit"] = can_edit;
  actions["canDelete"] = can_delete;
  actions["canExport"] = can_export;
  actions["canPrint"] = can_print;
  actions["canViewFinancials"] = can_view_financials;
  actions["canManageSettings"] = can_manage_settings;
  actions["canManageUsers"] = can_manage_users;
  return actions;
}

Json DefaultRole(const char* id, const char* name, const char* description, bool full_access,
                 Json allowed_views, Json allowed_suite_tabs, Json actions) {
  Json role = Json::object();
  role["id"] = id;
  role["name"] = name;
  role["description"] = description;
  role["isSystem"] = true;
  role["fullAccess"] = full_access;
  role["allowedViews"] = std::move(allowed_views);
  role["allowedSuiteTabs"] = std::move(allowed_suite_tabs);
  role["actions"] = std::move(actions);
  return role;
}

// A user object as replies show it: the PIN hash (and any clear PIN) left
// out, "hasPin" telling whether one is set.
Json CleanUser(const Json& user) {
  Json cleaned = user;
  cleaned.erase("pinHash");
  cleaned.erase("pin");
  cleaned["hasPin"] = !Trim(TextOr(user, "pinHash")).empty();
  return cleaned;
}

std::string Now() { return TimeStampText(CurrentClock().Now()); }

// The display name of a user, or the fallback when it has none.
std::string NameOr(const Json* user, const std::string& fallback) {
  if (user == nullptr) return fallback;
  const std::string name = TextOr(*user, "name");
  return name.empty() ? fallback : name;
}

}  // namespace

// ---- Store ----

Json TZanoviManager::DefaultAccessStore() const {
  Json store = Json::object();
  store["enabled"] = false;
  store["requireLoginOnStart"] = false;
  store["autoLockMinutes"] = 0;

  Json roles = Json::array();
  roles.push_back(DefaultRole(
      "admin", "Owner / Administrator",
      "Full unrestricted access to every screen, financial report, user management, backups & "
      "settings.",
      true, Json::array({"*"}), Json::array({"*"}),
      ActionFlags(true, true, true, true, true, true, true, true)));
  roles.push_back(DefaultRole(
      "manager", "Branch / Shift Manager",
      "Operational oversight, daily reports, stock & staff workflows; cannot delete backups or "
      "manage admin accounts.",
      false, Json::array({"*"}),
      Json::array({"customers", "hardware", "backups", "updates", "support", "about"}),
      ActionFlags(true, true, false, true, true, true, false, false)));
  roles.push_back(DefaultRole(
      "cashier", "Cashier / Front Desk",
      "Counter operations, sales, collections, check-ins & receipts. Hides financial reports, "
      "payouts & settings.",
      false, Json::array({"__preset_frontdesk__"}), Json::array({"customers", "hardware"}),
      ActionFlags(true, false, false, false, true, false, false, false)));
  roles.push_back(DefaultRole(
      "accountant", "Accountant / Auditor",
      "Financial oversight, reconciliation, reports & exports. Cannot alter system settings or "
      "delete records.",
      false, Json::array({"__preset_finance__"}), Json::array({"customers", "backups", "about"}),
      ActionFlags(false, false, false, true, true, true, false, false)));
  roles.push_back(DefaultRole(
      "viewer", "Read-Only Viewer",
      "Inspect assigned screens only. All create, edit, delete, refund & settings actions are "
      "blocked.",
      false, Json::array({"0"}), Json::array(),
      ActionFlags(false, false, false, false, true, false, false, false)));
  store["roles"] = std::move(roles);

  Json admin = Json::object();
  admin["id"] = "usr-admin";
  admin["name"] = "Admin / Owner";
  admin["username"] = "admin";
  admin["roleId"] = "admin";
  admin["pinHash"] = "";
  admin["active"] = true;
  admin["useCustomPermissions"] = false;
  admin["allowedViews"] = Json::array({"*"});
  admin["allowedSuiteTabs"] = Json::array({"*"});
  admin["actions"] = ActionFlags(true, true, true, true, true, true, true, true);
  admin["createdAt"] = Now();
  store["users"] = Json::array({std::move(admin)});

  store["auditLog"] = Json::array();
  return store;
}

Json TZanoviManager::LoadAccessStore() const {
  std::optional<Json> stored = ReadJsonStore(kAccessStoreFile, StoreKind::kObject);
  if (stored) return std::move(*stored);
  return DefaultAccessStore();
}

void TZanoviManager::SaveAccessStore(const Json& store) const {
  // The store holds PIN hashes: WriteJsonStore writes it owner-only (0600).
  WriteJsonStore(kAccessStoreFile, store);
}

// The app slug and the trimmed user id are mixed into the hash. The same PIN therefore hashes
// differently for each account, and changing an account's id makes its stored hash stop matching.
// A blank PIN gives an empty string, which never equals a stored non-empty hash.
std::string TZanoviManager::HashPin(const std::string& user_id, const std::string& pin) const {
  const std::string trimmed_pin = Trim(pin);
  if (trimmed_pin.empty()) return {};
  return Sha256Hex("HMT_ACLS_R2|" + LowerAscii(app_slug_) + "|" + Trim(user_id) + "|" +
                   trimmed_pin);
}

// A blank actor is recorded as "System". A non-array log is replaced with an empty one. The new
// entry goes first, and entries beyond 100 are dropped from the end, oldest first.
void TZanoviManager::AddAuditEntry(Json& store, const std::string& actor,
                                   const std::string& event) {
  if (!store.is_object()) return;
  Json& log = store["auditLog"];
  if (!log.is_array()) log = Json::array();
  const std::string trimmed_actor = Trim(actor);
  Json entry = Json::object();
  entry["ts"] = Now();
  entry["actor"] = trimmed_actor.empty() ? std::string("System") : trimmed_actor;
  entry["event"] = event;
  log.insert(log.begin(), std::move(entry));
  while (log.size() > kMaxAuditEntries) log.erase(log.size() - 1);
}

// Matches either the id or the username, ignoring case, and the first such account wins. The
// pointer is into the store, so it goes stale once the store is changed.
const Json* TZanoviManager::FindStaffUser(const Json& store, const std::string& key) {
  // An empty key names nobody, not an account that lacks an id or username.
  if (key.empty()) return nullptr;
  const Json* users = ArrayOf(store, "users");
  if (users == nullptr) return nullptr;
  for (const Json& user : *users) {
    if (!user.is_object()) continue;
    if (SameTextIgnoringCase(TextOr(user, "id"), key) ||
        SameTextIgnoringCase(TextOr(user, "username"), key))
      return &user;
  }
  return nullptr;
}

const Json* TZanoviManager::FindStaffRole(const Json& store, const std::string& role_id) {
  const Json* roles = ArrayOf(store, "roles");
  if (roles == nullptr) return nullptr;
  for (const Json& role : *roles) {
    if (role.is_object() && SameTextIgnoringCase(TextOr(role, "id"), role_id)) return &role;
  }
  return nullptr;
}

// ---- Sessions and permissions ----

const Json* TZanoviManager::SessionUser(const Json& store, const std::string& token) const {
  const std::string trimmed = Trim(token);
  if (trimmed.empty()) return nullptr;
  const auto session = sessions_.find(trimmed);
  if (session == sessions_.end()) return nullptr;
  const Json* user = FindStaffUser(store, session->second);
  if (user == nullptr || !FlagOf(*user, "active", true)) return nullptr;
  return user;
}

// Decides in this order: an inactive or missing user is refused; a role with fullAccess or the
// roleId "admin" is granted; then the user's own actions apply when useCustomPermissions is true;
// otherwise the role's actions apply. For example, a cashier with custom actions granting
// canExport may export.
bool TZanoviManager::HasPermission(const Json& store, const Json* user, const std::string& flag) {
  if (!store.is_object() || user == nullptr || !user->is_object()) return false;
  if (!FlagOf(*user, "active", true)) return false;
  const std::string role_id = TextOr(*user, "roleId");
  const Json* role = FindStaffRole(store, role_id);
  if (role != nullptr && FlagOf(*role, "fullAccess", false)) return true;
  // The owner's role cannot be narrowed by editing the role object.
  if (SameTextIgnoringCase(role_id, "admin")) return true;
  const auto own_actions = user->find("actions");
  if (FlagOf(*user, "useCustomPermissions", false) && own_actions != user->end() &&
      own_actions->is_object())
    return FlagOf(*own_actions, flag.c_str(), false);
  if (role != nullptr) {
    const auto role_actions = role->find("actions");
    if (role_actions != role->end() && role_actions->is_object())
      return FlagOf(*role_actions, flag.c_str(), false);
  }
  return false;
}

// Each sign-in adds a new token, so one account can hold several sessions at once.
std::string TZanoviManager::NewSessionToken(const Json& user) {
  // 96 bits from the OS random source, so a token cannot be guessed.
  const std::string random = RandomBytes(12);
  const std::string token = kSessionTokenPrefix + UpperAscii(HexLower(random));
  sessions_[token] = TextOr(user, "id");
  return token;
}

namespace {

// The configuration object, shared by the config, sign-in and save replies.
Json AccessConfigObject(const Json& store, const std::string& token, const Json* session_user) {
  Json config = Json::object();
  config["ok"] = true;
  config["enabled"] = FlagOf(store, "enabled", false);
  config["requireLoginOnStart"] = FlagOf(store, "requireLoginOnStart", false);
  config["autoLockMinutes"] = IntegerOf(store, "autoLockMinutes", 0);

  const Json* roles = ArrayOf(store, "roles");
  config["roles"] = roles != nullptr ? *roles : Json::array();

  Json users = Json::array();
  if (const Json* stored_users = ArrayOf(store, "users")) {
    for (const Json& user : *stored_users)
      if (user.is_object()) users.push_back(CleanUser(user));
  }
  config["users"] = std::move(users);

  const Json* current = session_user;
  if (current == nullptr && !FlagOf(store, "enabled", false))
    current = TZanoviManager::FindStaffUser(store, "usr-admin");
  config["currentUser"] = current != nullptr ? CleanUser(*current) : Json(nullptr);

  const Json* audit_log = ArrayOf(store, "auditLog");
  config["auditLog"] = audit_log != nullptr ? *audit_log : Json::array();

  const std::string trimmed_token = Trim(token);
  if (!trimmed_token.empty()) config["token"] = trimmed_token;
  return config;
}

}  // namespace

std::string TZanoviManager::AccessConfigJson(const Json& store, const std::string& token) const {
  return DumpJson(AccessConfigObject(store, token, SessionUser(store, token)));
}

// ---- Endpoints ----

std::string TZanoviManager::HandleAccessConfig(const std::string& token) {
  std::lock_guard<std::mutex> hold(lock_);
  const Json store = LoadAccessStore();
  return AccessConfigJson(store, token);
}

// Answers 404 for an unknown account, 403 for a suspended one, 429 while locked and 401 for a
// wrong PIN. An account without a PIN hash signs in with any PIN and is never throttled.
std::string TZanoviManager::HandleStaffLogin(const Json& request, const std::string& client_address,
                                             int& status) {
  status = 200;
  std::string key = Trim(TextMember(request, "userId").value_or(""));
  if (key.empty()) key = Trim(TextMember(request, "username").value_or(""));
  const std::string pin = Trim(TextMember(request, "pin").value_or(""));

  std::lock_guard<std::mutex> hold(lock_);
  Json store = LoadAccessStore();
  const Json* found = FindStaffUser(store, key);
  if (found == nullptr) {
    status = 404;
    return JsonErrorReply(kUserNotFound);
  }
  if (!FlagOf(*found, "active", true)) {
    status = 403;
    return JsonErrorReply(kAccountSuspended);
  }
  // Copied: adding audit entries below changes the store the pointer is in.
  const Json user = *found;
  const std::string user_id = TextOr(user, "id");
  const std::string actor = NameOr(&user, key);
  const std::string pin_hash = Trim(TextOr(user, "pinHash"));

  if (!pin_hash.empty()) {
    const int64_t now_ms = CurrentClock().SteadyMs();
    // One counter per pair of client address and lower-cased user id, so a wrong PIN from one
    // address does not lock the account for others.
    const std::string failure_key = client_address + "|" + LowerAscii(user_id);
    const auto tracked = pin_failures_.find(failure_key);
    if (tracked != pin_failures_.end() && now_ms < tracked->second.locked_until) {
      const int64_t wait_ms = tracked->second.locked_until - now_ms;
      // Rounds up to whole seconds, with at least 1: 1001 ms left shows as 2 seconds.
      const long long seconds = std::max<long long>(1, (wait_ms + 999) / 1000);
      status = 429;
      return JsonErrorReply(Format(kTooManyPins, seconds));
    }
    if (!ConstantTimeEquals(HashPin(user_id, pin), pin_hash)) {
      // Pruning runs only when a new pair would push the table past its limit. It drops every pair
      // that is not locked right now, including counts still below five.
      if (tracked == pin_failures_.end() && pin_failures_.size() >= kMaxTrackedPinPairs) {
        std::erase_if(pin_failures_,
                      [now_ms](const auto& pair) { return pair.second.locked_until <= now_ms; });
      }
      PinFailures& failures = pin_failures_[failure_key];
      ++failures.count;
      const bool locks = failures.count >= kPinFailuresBeforeLock;
      if (locks) {
        failures.lock_ms =
            failures.lock_ms == 0 ? kFirstPinLockMs : std::min(failures.lock_ms * 2, kMaxPinLockMs);
        failures.locked_until = now_ms + failures.lock_ms;
      }
      // A wrong PIN is written to the audit log, but a refusal during a lock at 429 writes
      // nothing.
      AddAuditEntry(store, actor, kFailedPinEvent);
      if (locks) AddAuditEntry(store, actor, kPinLockEvent);
      SaveAccessStore(store);
      status = 401;
      return JsonErrorReply(kIncorrectPin);
    }
    // A correct PIN clears the pair's count and lock, so the next lock starts again at 30 s.
    pin_failures_.erase(failure_key);
  }

  const std::string token = NewSessionToken(user);
  const std::string role_id = TextOr(user, "roleId");
  AddAuditEntry(store, actor,
                "Signed in (" + (role_id.empty() ? std::string("staff") : role_id) + ")");
  SaveAccessStore(store);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["token"] = token;
  reply["user"] = CleanUser(user);
  // The config is built with the new token, so its currentUser is the account that just signed in.
  reply["config"] = AccessConfigObject(store, token, SessionUser(store, token));
  return DumpJson(reply);
}

std::string TZanoviManager::HandleStaffLogout(const Json& request) {
  const std::string token = Trim(TextMember(request, "token").value_or(""));
  std::lock_guard<std::mutex> hold(lock_);
  Json store = LoadAccessStore();
  if (const Json* user = SessionUser(store, token)) {
    const std::string actor = NameOr(user, "Staff");
    AddAuditEntry(store, actor, kSignedOutEvent);
    SaveAccessStore(store);
  }
  // The token leaves the session table even when its account no longer resolves, and the reply is
  // always ok.
  if (!token.empty()) sessions_.erase(token);
  return kOkReply;
}

std::string TZanoviManager::HandleStaffSave(const Json& request, const std::string& client_address,
                                            int& status) {
  status = 200;
  const std::string request_token = Trim(TextMember(request, "token").value_or(""));
  const std::string admin_pin = Trim(TextMember(request, "adminPin").value_or(""));

  std::lock_guard<std::mutex> hold(lock_);
  const Json old_store = LoadAccessStore();

  // Authorisation: Staff Access off, a session with "canManageUsers", or the
  // PIN of an active administrator who may manage users.
  const bool old_enabled = FlagOf(old_store, "enabled", false);
  const Json* session_user = SessionUser(old_store, request_token);
  const Json* acting = nullptr;
  // While Staff Access is off, anyone may save. acting is then the session's user, or null, and
  // the audit actor falls back to "Admin".
  if (!old_enabled) {
    acting = session_user;
  } else if (session_user != nullptr && HasPermission(old_store, session_user, "canManageUsers")) {
    acting = session_user;
  } else {
    // The Admin PIN is a sign-in of its own: wrong guesses from one address
    // are throttled like the account PINs (nothing is written on a refusal).
    const int64_t now_ms = CurrentClock().SteadyMs();
    // A counter separate from the account PINs, one per client address.
    const std::string failure_key = client_address + "|#admin-pin";
    const auto tracked = pin_failures_.find(failure_key);
    if (!admin_pin.empty() && tracked != pin_failures_.end() &&
        now_ms < tracked->second.locked_until) {
      const int64_t wait_ms = tracked->second.locked_until - now_ms;
      const long long seconds = std::max<long long>(1, (wait_ms + 999) / 1000);
      status = 429;
      return JsonErrorReply(Format(kTooManyPins, seconds));
    }
    // Each active user who may manage users is tried, with the PIN hashed under that user's own
    // id, because the hash depends on the id.
    if (!admin_pin.empty()) {
      if (const Json* users = ArrayOf(old_store, "users")) {
        for (const Json& user : *users) {
          if (!user.is_object() || !FlagOf(user, "active", true)) continue;
          if (!HasPermission(old_store, &user, "canManageUsers")) continue;
          const std::string pin_hash = Trim(TextOr(user, "pinHash"));
          if (pin_hash.empty()) continue;
          if (ConstantTimeEquals(HashPin(TextOr(user, "id"), admin_pin), pin_hash)) {
            acting = &user;
            break;
          }
        }
      }
    }
    // Only a request that sends an Admin PIN counts toward the lock. It doubles the same way as an
    // account PIN.
    if (!admin_pin.empty()) {
      if (acting != nullptr) {
        pin_failures_.erase(failure_key);
      } else {
        PinFailures& failures = pin_failures_[failure_key];
        if (++failures.count >= kPinFailuresBeforeLock) {
          failures.lock_ms = failures.lock_ms == 0 ? kFirstPinLockMs
                                                   : std::min(failures.lock_ms * 2, kMaxPinLockMs);
          failures.locked_until = now_ms + failures.lock_ms;
        }
      }
    }
    if (acting == nullptr) {
      status = 403;
      return kSaveDenied;
    }
  }

  // The new store is built field by field from the request, each falling back to the old value.
  // Only JSON booleans replace the two flags.
  Json store = Json::object();
  {
    const auto enabled = request.is_object() ? request.find("enabled") : request.end();
    store["enabled"] =
        enabled != request.end() && enabled->is_boolean() ? enabled->get<bool>() : old_enabled;
  }
  {
    const auto require = request.is_object() ? request.find("requireLoginOnStart") : request.end();
    store["requireLoginOnStart"] = require != request.end() && require->is_boolean()
                                       ? require->get<bool>()
                                       : FlagOf(old_store, "requireLoginOnStart", false);
  }
  if (const std::optional<int> minutes = IntegerMember(request, "autoLockMinutes"))
    store["autoLockMinutes"] = *minutes;
  else
    store["autoLockMinutes"] = IntegerOf(old_store, "autoLockMinutes", 0);

  // A roles array in the request replaces the whole role list.
  if (const Json* roles = ArrayOf(request, "roles"))
    store["roles"] = *roles;
  else if (const Json* old_roles = ArrayOf(old_store, "roles"))
    store["roles"] = *old_roles;
  else
    store["roles"] = Json::array();

  // A users array in the request replaces every account. Accounts left out of it are deleted.
  const Json* source_users = ArrayOf(request, "users");
  if (source_users == nullptr) source_users = ArrayOf(old_store, "users");
  Json users = Json::array();
  bool has_administrator = false;
  bool administrator_has_pin = false;
  if (source_users != nullptr) {
    const int64_t now_ms = CurrentClock().SteadyMs();
    for (size_t index = 0; index < source_users->size(); ++index) {
      const Json& element = (*source_users)[index];
      if (!element.is_object()) continue;
      std::string id = Trim(TextOr(element, "id"));
      // An account without an id gets "usr-" plus the steady-clock milliseconds and its position,
      // so two new accounts in one save still get different ids.
      if (id.empty()) id = "usr-" + std::to_string(now_ms) + "-" + std::to_string(index);

      // The id leads the object, as in the stored accounts.
      Json user = Json::object();
      user["id"] = id;
      for (auto member = element.begin(); member != element.end(); ++member) {
        // The clear PIN and the hasPin flag from replies are never stored.
        if (member.key() == "id" || member.key() == "pin" || member.key() == "hasPin") continue;
        user[member.key()] = member.value();
      }

      // A sent PIN is hashed with the account's final id, including one generated just above.
      const std::string new_pin = Trim(TextOr(element, "pin"));
      if (!new_pin.empty()) {
        user["pinHash"] = HashPin(id, new_pin);
      } else if (Trim(TextOr(user, "pinHash")).empty()) {
        // An account sent without a PIN keeps the one it had.
        const Json* old_user = FindStaffUser(old_store, id);
        user["pinHash"] = old_user != nullptr ? Trim(TextOr(*old_user, "pinHash")) : std::string();
      }

      // Only an active account whose roleId is "admin", in any case, counts here; other
      // full-access roles do not.
      if (FlagOf(user, "active", true) && SameTextIgnoringCase(TextOr(user, "roleId"), "admin")) {
        has_administrator = true;
        if (!Trim(TextOr(user, "pinHash")).empty()) administrator_has_pin = true;
      }
      users.push_back(std::move(user));
    }
  }
  store["users"] = std::move(users);

  if (!has_administrator) {
    status = 422;
    return JsonErrorReply(kNoAdministrator);
  }
  // Turning Staff Access on needs at least one active administrator with a PIN, so someone can
  // still sign in afterwards.
  if (store["enabled"].get<bool>() && !administrator_has_pin) {
    status = 422;
    return JsonErrorReply(kAdministratorNeedsPin);
  }

  // The audit log always comes from the stored copy; a request cannot replace it.
  const Json* old_log = ArrayOf(old_store, "auditLog");
  store["auditLog"] = old_log != nullptr ? *old_log : Json::array();
  std::string note = Trim(TextMember(request, "auditNote").value_or(""));
  if (note.empty()) note = kDefaultSaveNote;
  AddAuditEntry(store, NameOr(acting, "Admin"), note);
  SaveAccessStore(store);

  std::string token = request_token;
  if (token.empty()) {
    // acting points into old_store, which stays unchanged until return, so it remains valid here.
    // With no acting user, the new store's "usr-admin" account gets the session.
    const Json* signed_in = acting != nullptr ? acting : FindStaffUser(store, "usr-admin");
    if (signed_in != nullptr) token = NewSessionToken(*signed_in);
  }
  return AccessConfigJson(store, token);
}

std::string TZanoviManager::HandleStaffAudit(const Json& request) {
  const std::string event = Trim(TextMember(request, "event").value_or(""));
  // An empty event returns before the lock is taken, and nothing is written.
  if (event.empty()) return kOkReply;
  const std::string token = Trim(TextMember(request, "token").value_or(""));
  std::lock_guard<std::mutex> hold(lock_);
  Json store = LoadAccessStore();
  std::string actor = Trim(TextMember(request, "actor").value_or(""));
  // The actor sent in the request wins over the session's user. With neither, the entry is
  // recorded under "Staff".
  if (actor.empty()) actor = NameOr(SessionUser(store, token), "Staff");
  AddAuditEntry(store, actor, event);
  SaveAccessStore(store);
  return kOkReply;
}

}  // namespace zanovi
