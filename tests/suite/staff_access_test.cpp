/*
 * Tests the staff access manager through the fixture's manager_. Each helper calls one handler and
 * returns a Reply holding the status, the raw text and the parsed JSON. Tests then check those
 * replies against the zanovi_rbac.json data file, which is re-read after each call. The areas
 * covered are the built-in default store, sign-in and its refusals, PIN hashing and file mode, the
 * capped audit log, save guards, per-address lockouts driven by the fixture's clock_, sign-out and
 * the permission rule.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "suite/suite_fixture.h"

namespace zanovi::testing {
namespace {

// kDesk is the default address for every Login and Save. kOtherDesk exists only to show that a
// lockout on one address leaves the other address alone.
constexpr char kDesk[] = "192.168.1.20";
constexpr char kOtherDesk[] = "192.168.1.21";

// The raw body is kept next to the parsed JSON so that refusal tests can compare the exact reply
// text, including key order and wording.
struct Reply {
  int status = 0;
  std::string body;
  Json json;
};

// The body is parsed only after it has been moved into the reply, so json and body always come
// from the same text.
Reply MakeReply(int status, std::string body) {
  Reply reply{status, std::move(body), {}};
  reply.json = Json::parse(reply.body);
  return reply;
}

// A valid token is exactly 32 characters: the "ZNVSESS-" prefix, which rfind with position 0
// checks, followed by 24 uppercase hex digits. Lowercase hex and any other length are rejected.
bool IsSessionToken(const std::string& token) {
  if (token.size() != 8 + 24 || token.rfind("ZNVSESS-", 0) != 0) return false;
  for (size_t i = 8; i < token.size(); ++i) {
    const char c = token[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The eight parameters follow the key order of the actions object, so each role's flags can be
// written as one row of booleans.
Json Flags(bool create, bool edit, bool del, bool exp, bool print, bool financials, bool settings,
           bool users) {
  return Json{{"canCreate", create},
              {"canEdit", edit},
              {"canDelete", del},
              {"canExport", exp},
              {"canPrint", print},
              {"canViewFinancials", financials},
              {"canManageSettings", settings},
              {"canManageUsers", users}};
}

// The expected key lists in the tests are not alphabetical, so comparing against them checks the
// exact order in which each reply writes its fields.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class StaffAccessTest : public SuiteFixture {
 protected:
  // HandleAccessConfig returns only a body, so the status is fixed at 200. An empty token means
  // the request carries no session.
  Reply Config(const std::string& token = "") {
    return MakeReply(200, manager_.HandleAccessConfig(token));
  }
  // The key goes out as "username", but the sign-in test shows that a user id written in any case
  // also matches.
  Reply Login(const std::string& key, const std::string& pin, const std::string& address = kDesk) {
    int status = 0;
    std::string body =
        manager_.HandleStaffLogin(Json{{"username", key}, {"pin", pin}}, address, status);
    return MakeReply(status, std::move(body));
  }
  Reply Save(const Json& request, const std::string& address = kDesk) {
    int status = 0;
    std::string body = manager_.HandleStaffSave(request, address, status);
    return MakeReply(status, std::move(body));
  }
  // The file is read again on every call, so each check sees what the most recent handler wrote.
  Json StoredFile() { return Json::parse(ReadFile(DataFile("zanovi_rbac.json"))); }

  // When pin is empty the "pin" key is left out entirely. Saves in these tests treat a missing key
  // as keeping the stored hash.
  static Json Admin(const std::string& pin = "") {
    Json user{{"id", "usr-admin"},
              {"name", "Admin / Owner"},
              {"username", "admin"},
              {"roleId", "admin"},
              {"active", true}};
    if (!pin.empty()) user["pin"] = pin;
    return user;
  }
  static Json Cashier(bool active = true) {
    return Json{{"id", "usr-cash"},    {"name", "Wanjiru"}, {"username", "wanjiru"},
                {"roleId", "cashier"}, {"active", active},  {"pin", "5678"}};
  }
  // Staff Access on: the owner with PIN 1234 and a cashier with PIN 5678.
  void EnableWithCashier() {
    // No token is sent. While Staff Access is still off the save is accepted, and the owner PIN in
    // the request satisfies the rule for turning Staff Access on.
    const Reply saved = Save(Json{{"enabled", true}, {"users", {Admin("1234"), Cashier()}}});
    // A failed ASSERT inside this helper returns only from the helper. The calling test carries
    // on, and its later checks then fail on their own.
    ASSERT_EQ(saved.status, 200) << saved.body;
  }
};

// With no file, reading the configuration returns the built-in store plus the session fields, and
// it must not create the file.
TEST_F(StaffAccessTest, WithoutAFileTheDefaultStoreAppliesAndReadingCreatesNothing) {
  const Reply config = Config();
  EXPECT_EQ(Keys(config.json),
            (std::vector<std::string>{"ok", "enabled", "requireLoginOnStart", "autoLockMinutes",
                                      "roles", "users", "currentUser", "auditLog"}));
  EXPECT_EQ(config.json["enabled"], false);
  EXPECT_EQ(config.json["requireLoginOnStart"], false);
  EXPECT_EQ(config.json["autoLockMinutes"], 0);
  EXPECT_EQ(config.json["auditLog"], Json::array());
  // The built-in store has one user, the owner. That user has no PIN, so hasPin is false and
  // sign-in accepts any PIN.
  ASSERT_EQ(config.json["users"].size(), 1u);
  const Json& admin = config.json["users"][0];
  EXPECT_EQ(Keys(admin),
            (std::vector<std::string>{"id", "name", "username", "roleId", "active",
                                      "useCustomPermissions", "allowedViews", "allowedSuiteTabs",
                                      "actions", "createdAt", "hasPin"}));
  EXPECT_EQ(admin["id"], "usr-admin");
  EXPECT_EQ(admin["name"], "Admin / Owner");
  EXPECT_EQ(admin["hasPin"], false);
  EXPECT_EQ(admin["createdAt"], "2025-03-14 09:05:07");
  EXPECT_EQ(admin["actions"], Flags(true, true, true, true, true, true, true, true));
  // With no token and Staff Access off, the reply still names the owner as the current user.
  EXPECT_EQ(config.json["currentUser"], admin);
  EXPECT_FALSE(std::filesystem::exists(DataFile("zanovi_rbac.json")));

  struct RoleCase {
    const char* id;
    const char* name;
    const char* description;
    bool full_access;
    Json views;
    Json tabs;
    Json actions;
  };
  const std::vector<RoleCase> roles = {
      {"admin",
       "Owner / Administrator",
       "Full unrestricted access to every screen, financial report, user management, backups & "
       "settings.",
       true,
       {"*"},
       {"*"},
       Flags(true, true, true, true, true, true, true, true)},
      {"manager",
       "Branch / Shift Manager",
       "Operational oversight, daily reports, stock & staff workflows; cannot delete backups or "
       "manage admin accounts.",
       false,
       {"*"},
       {"customers", "hardware", "backups", "updates", "support", "about"},
       Flags(true, true, false, true, true, true, false, false)},
      {"cashier",
       "Cashier / Front Desk",
       "Counter operations, sales, collections, check-ins & receipts. Hides financial reports, "
       "payouts & settings.",
       false,
       {"__preset_frontdesk__"},
       {"customers", "hardware"},
       Flags(true, false, false, false, true, false, false, false)},
      {"accountant",
       "Accountant / Auditor",
       "Financial oversight, reconciliation, reports & exports. Cannot alter system settings or "
       "delete records.",
       false,
       {"__preset_finance__"},
       {"customers", "backups", "about"},
       Flags(false, false, false, true, true, true, false, false)},
      {"viewer",
       "Read-Only Viewer",
       "Inspect assigned screens only. All create, edit, delete, refund & settings actions are "
       "blocked.",
       false,
       {"0"},
       Json::array(),
       Flags(false, false, false, false, true, false, false, false)},
  };
  // Roles are checked by index, so changing the order of the five system roles fails this test
  // even if their contents stay the same.
  ASSERT_EQ(config.json["roles"].size(), roles.size());
  for (size_t i = 0; i < roles.size(); ++i) {
    SCOPED_TRACE(roles[i].id);
    const Json& role = config.json["roles"][i];
    EXPECT_EQ(Keys(role),
              (std::vector<std::string>{"id", "name", "description", "isSystem", "fullAccess",
                                        "allowedViews", "allowedSuiteTabs", "actions"}));
    EXPECT_EQ(role["id"], roles[i].id);
    EXPECT_EQ(role["name"], roles[i].name);
    EXPECT_EQ(role["description"], roles[i].description);
    EXPECT_EQ(role["isSystem"], true);
    EXPECT_EQ(role["fullAccess"], roles[i].full_access);
    EXPECT_EQ(role["allowedViews"], roles[i].views);
    EXPECT_EQ(role["allowedSuiteTabs"], roles[i].tabs);
    EXPECT_EQ(role["actions"], roles[i].actions);
  }
}

// Both broken JSON and a JSON array are handled as if the file were absent: five roles come back
// and the owner is the current user.
TEST_F(StaffAccessTest, AnUnparsableOrNonObjectFileCountsAsMissing) {
  for (const char* content : {"{not json", "[1,2]"}) {
    WriteFile(DataFile("zanovi_rbac.json"), content);
    const Reply config = Config();
    EXPECT_EQ(config.json["roles"].size(), 5u) << content;
    EXPECT_EQ(config.json["currentUser"]["id"], "usr-admin") << content;
  }
}

// The key is matched against username or id, ignoring case. With no stored hash, any PIN is
// accepted.
TEST_F(StaffAccessTest, SignInFindsTheUsernameIgnoringCaseAndAcceptsAnyPinWithoutAHash) {
  const Reply login = Login("ADMIN", "anything");
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(Keys(login.json), (std::vector<std::string>{"ok", "token", "user", "config"}));
  const std::string token = login.json["token"];
  EXPECT_TRUE(IsSessionToken(token)) << token;
  EXPECT_EQ(login.json["user"]["id"], "usr-admin");
  EXPECT_EQ(login.json["user"]["hasPin"], false);
  // Replies report only whether a PIN is set. The stored hash is never included.
  EXPECT_FALSE(login.json["user"].contains("pinHash"));
  EXPECT_EQ(login.json["config"]["token"], token);
  EXPECT_EQ(login.json["config"]["currentUser"]["id"], "usr-admin");
  // The newest audit entry is at index 0. The same entry is written to the file, and the next line
  // checks that.
  const Json& entry = login.json["config"]["auditLog"][0];
  EXPECT_EQ(entry, (Json{{"ts", "2025-03-14 09:05:07"},
                         {"actor", "Admin / Owner"},
                         {"event", "Signed in (admin)"}}));
  EXPECT_EQ(StoredFile()["auditLog"][0], entry);

  // A second sign-in, by id, gets a different token; both stay valid.
  const Reply again = Login("Usr-Admin", "");
  ASSERT_EQ(again.status, 200);
  EXPECT_NE(again.json["token"], token);
  // The first token still resolves after the second sign-in, so two sessions for one user can
  // exist side by side.
  EXPECT_EQ(Config(token).json["token"], token);
}

// The setup signs in as the owner and saves again with the cashier suspended. Admin() without a
// pin keeps the owner's hash of 1234.
TEST_F(StaffAccessTest, SignInRefusals) {
  EnableWithCashier();
  ASSERT_EQ(Save(Json{{"token", Login("admin", "1234").json["token"]},
                      {"users", {Admin(), Cashier(/*active=*/false)}}})
                .status,
            200);
  // A key that is unknown or empty gets 404. A suspended account gets 403 even with its correct
  // PIN, so suspension is checked before the PIN. A wrong or empty PIN gets 401.
  struct Case {
    const char* key;
    const char* pin;
    int status;
    const char* body;
  } const cases[] = {
      {"nobody", "1234", 404, R"({"ok":false,"error":"User account not found."})"},
      {"", "1234", 404, R"({"ok":false,"error":"User account not found."})"},
      {"wanjiru", "5678", 403,
       R"({"ok":false,"error":"This staff account is currently suspended. Contact your administrator."})"},
      {"admin", "9999", 401, R"({"ok":false,"error":"Incorrect PIN. Please try again."})"},
      {"admin", "", 401, R"({"ok":false,"error":"Incorrect PIN. Please try again."})"},
  };
  for (const Case& c : cases) {
    const Reply reply = Login(c.key, c.pin);
    EXPECT_EQ(reply.status, c.status) << c.key;
    EXPECT_EQ(reply.body, c.body) << c.key;
  }
  // A failed attempt is logged under the account's display name. Only two wrong PINs were tried,
  // which stays under the lockout threshold.
  const Json top = StoredFile()["auditLog"][0];
  EXPECT_EQ(top["event"], "Failed PIN sign-in attempt blocked");
  EXPECT_EQ(top["actor"], "Admin / Owner");
  // Spaces around the PIN are trimmed before it is checked, so " 1234 " still matches.
  EXPECT_EQ(Login("admin", " 1234 ").status, 200);
}

// The stored hash is the SHA-256 hex of a fixed prefix, the user id and the PIN joined with "|".
// Because the id is part of the input, the same PIN gives a different hash for a different
// account.
TEST_F(StaffAccessTest, PinsAreStoredOnlyAsHashesBoundToTheAccountInAnOwnerOnlyFile) {
  EnableWithCashier();
  const Json stored = StoredFile();
  const Json& admin = stored["users"][0];
  EXPECT_EQ(admin["pinHash"], Sha256Hex("HMT_ACLS_R2|zanovi-hotel-pms|usr-admin|1234"));
  // HashPin trims both the id and the PIN, so padded input produces the stored hash.
  EXPECT_EQ(manager_.HashPin(" usr-admin ", " 1234 "), admin["pinHash"]);
  EXPECT_NE(manager_.HashPin("usr-cash", "1234"), admin["pinHash"]);
  // A PIN that is blank after trimming hashes to the empty string. That is the same value a saved
  // user without a PIN stores.
  EXPECT_EQ(manager_.HashPin("usr-admin", "   "), "");
  for (const Json& user : stored["users"]) {
    EXPECT_FALSE(user.contains("pin"));
    EXPECT_FALSE(user.contains("hasPin"));
  }
  const std::string text = ReadFile(DataFile("zanovi_rbac.json"));
  // The search looks for the quoted PIN strings, so neither plain PIN appears anywhere in the file
  // text.
  EXPECT_EQ(text.find("\"1234\""), std::string::npos);
  EXPECT_EQ(text.find("\"5678\""), std::string::npos);

  // The stat call is made on the data file. Masking st_mode with 0777 keeps only the permission
  // bits, which must equal 0600: read and write for the owner and nothing for anyone else.
  struct stat info {};
  ASSERT_EQ(::stat(DataFile("zanovi_rbac.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // Replies show whether a PIN is set, never the hash.
  const Reply config = Config();
  EXPECT_EQ(config.json["users"][0]["hasPin"], true);
  EXPECT_EQ(config.body.find("pinHash"), std::string::npos);
}

// 149 entries are added directly, and a 150th comes through the handler. The log then holds only
// the newest 100, newest first: the front is event 149 and the back is 149 - 99 = event 50. The
// actor's padding is trimmed.
TEST_F(StaffAccessTest, TheAuditLogKeepsTheNewestHundred) {
  Json store = manager_.DefaultAccessStore();
  for (int i = 0; i < 149; ++i)
    TZanoviManager::AddAuditEntry(store, "Amina", "event " + std::to_string(i));
  manager_.SaveAccessStore(store);
  manager_.HandleStaffAudit(Json{{"event", "event 149"}, {"actor", " Amina "}});
  const Json log = StoredFile()["auditLog"];
  ASSERT_EQ(log.size(), 100u);
  EXPECT_EQ(log.front(),
            (Json{{"ts", "2025-03-14 09:05:07"}, {"actor", "Amina"}, {"event", "event 149"}}));
  EXPECT_EQ(log.back()["event"], "event 50");
}

// An event that is blank after trimming is ignored, and the call writes no file.
TEST_F(StaffAccessTest, AuditActorComesFromTheRequestTheSessionOrStaff) {
  EXPECT_EQ(manager_.HandleStaffAudit(Json{{"event", "  "}}), R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(DataFile("zanovi_rbac.json")));

  const std::string token = Login("admin", "").json["token"];
  // A valid token gives the session user's name as actor, and the event text is trimmed.
  EXPECT_EQ(manager_.HandleStaffAudit(Json{{"event", " Opened the till "}, {"token", token}}),
            R"({"ok":true})");
  EXPECT_EQ(StoredFile()["auditLog"][0]["actor"], "Admin / Owner");
  EXPECT_EQ(StoredFile()["auditLog"][0]["event"], "Opened the till");
  // A well-formed token that matches no session falls back to the actor "Staff".
  manager_.HandleStaffAudit(
      Json{{"event", "Printed"}, {"token", "ZNVSESS-000000000000000000000000"}});
  EXPECT_EQ(StoredFile()["auditLog"][0]["actor"], "Staff");

  // AddAuditEntry recreates a missing auditLog array, and a blank actor becomes "System".
  Json store = manager_.DefaultAccessStore();
  store.erase("auditLog");
  TZanoviManager::AddAuditEntry(store, "   ", "Checked");
  EXPECT_EQ(store["auditLog"][0]["actor"], "System");
}

// Every refusal returns 422 and leaves the file unwritten. Turning Staff Access on needs an owner
// PIN; sending no users falls back to the default owner, who has none. An active administrator
// must also remain.
TEST_F(StaffAccessTest, SaveRefusalsWriteNothing) {
  struct Case {
    const char* name;
    Json request;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"staff access on without an owner PIN", Json{{"enabled", true}, {"users", {Admin()}}},
       R"({"ok":false,"error":"Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access."})"},
      {"default users and no PIN", Json{{"enabled", true}},
       R"({"ok":false,"error":"Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access."})"},
      {"only administrator suspended",
       Json{{"users", {Json{{"id", "usr-admin"}, {"roleId", "admin"}, {"active", false}}}}},
       R"({"ok":false,"error":"At least one active Owner / Administrator account must remain enabled."})"},
      {"no administrator", Json{{"users", {Cashier()}}},
       R"({"ok":false,"error":"At least one active Owner / Administrator account must remain enabled."})"},
      {"empty users", Json{{"users", Json::array()}},
       R"({"ok":false,"error":"At least one active Owner / Administrator account must remain enabled."})"},
  };
  for (const Case& c : cases) {
    const Reply reply = Save(c.request);
    EXPECT_EQ(reply.status, 422) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("zanovi_rbac.json")));
}

// A user sent without an id is given "usr-0-1". Its hasPin flag is dropped, and it is stored with
// an empty pinHash. With no session, the audit actor for auditNote is "Admin" and the note is
// trimmed.
TEST_F(StaffAccessTest, SaveBuildsTheNewStore) {
  const Reply saved = Save(
      Json{{"enabled", true},
           {"autoLockMinutes", 15},
           {"auditNote", " Opened Staff Access "},
           {"users",
            {Admin("1234"), Json{{"name", "Otieno"}, {"roleId", "viewer"}, {"hasPin", true}}}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json stored = StoredFile();
  EXPECT_EQ(Keys(stored),
            (std::vector<std::string>{"enabled", "requireLoginOnStart", "autoLockMinutes", "roles",
                                      "users", "auditLog"}));
  EXPECT_EQ(stored["enabled"], true);
  EXPECT_EQ(stored["requireLoginOnStart"], false);
  EXPECT_EQ(stored["autoLockMinutes"], 15);
  EXPECT_EQ(stored["roles"].size(), 5u);
  const Json& added = stored["users"][1];
  EXPECT_EQ(added["id"], "usr-0-1");
  EXPECT_EQ(added["pinHash"], "");
  EXPECT_FALSE(added.contains("hasPin"));
  EXPECT_EQ(
      stored["auditLog"][0],
      (Json{{"ts", "2025-03-14 09:05:07"}, {"actor", "Admin"}, {"event", "Opened Staff Access"}}));

  // Without a token the reply signs the owner in.
  const std::string token = saved.json["token"];
  EXPECT_TRUE(IsSessionToken(token));
  EXPECT_EQ(saved.json["currentUser"]["id"], "usr-admin");
  EXPECT_EQ(saved.json["enabled"], true);

  // Saving again without PINs keeps them; unsent settings keep their values.
  const std::string admin_hash = stored["users"][0]["pinHash"];
  // This save sends a token and no auditNote. The generic event is logged under the session user's
  // full name, making two entries in all, and the reply returns the same token.
  const Reply again =
      Save(Json{{"token", token},
                {"requireLoginOnStart", true},
                {"users", {Admin(), Json{{"id", "usr-0-1"}, {"roleId", "viewer"}}}}});
  ASSERT_EQ(again.status, 200) << again.body;
  const Json restored = StoredFile();
  EXPECT_EQ(restored["users"][0]["pinHash"], admin_hash);
  EXPECT_EQ(restored["enabled"], true);
  EXPECT_EQ(restored["requireLoginOnStart"], true);
  EXPECT_EQ(restored["autoLockMinutes"], 15);
  EXPECT_EQ(restored["auditLog"].size(), 2u);
  EXPECT_EQ(restored["auditLog"][0]["actor"], "Admin / Owner");
  EXPECT_EQ(restored["auditLog"][0]["event"], "Updated staff users, roles & screen permissions");
  EXPECT_EQ(again.json["token"], token);

  // A token outlives the idle lock: the server never expires sessions.
  clock_.AdvanceMs(24LL * 3600 * 1000);
  EXPECT_EQ(Config(token).json["currentUser"]["id"], "usr-admin");
}

// Once Staff Access is on, a save needs either a session allowed to manage users or a correct
// administrator PIN. The cashier's token alone, no token, the cashier's own PIN and a wrong PIN
// all get the same 403 body.
TEST_F(StaffAccessTest, WithStaffAccessOnSavingNeedsUserManagementOrAnAdminPin) {
  EnableWithCashier();
  const std::string cashier = Login("wanjiru", "5678").json["token"];
  const std::string denied =
      R"({"ok":false,"rbacDenied":true,"error":"Administrator permission or Admin PIN is required to update users and roles."})";
  const Json users = Json{Admin(), Cashier()};
  for (const Json& request : {Json{{"token", cashier}, {"users", users}}, Json{{"users", users}},
                              Json{{"token", cashier}, {"adminPin", "5678"}, {"users", users}},
                              Json{{"token", cashier}, {"adminPin", "9999"}, {"users", users}}}) {
    const Reply reply = Save(request);
    EXPECT_EQ(reply.status, 403) << request.dump();
    EXPECT_EQ(reply.body, denied);
  }
  // The count is taken after the refusals, so the next line shows that the accepted save adds
  // exactly one entry.
  const size_t entries = StoredFile()["auditLog"].size();

  // The padded admin PIN is accepted, and the entry is logged under the PIN's owner. The reply's
  // currentUser stays the cashier whose token was sent.
  const Reply allowed = Save(Json{{"token", cashier}, {"adminPin", " 1234 "}, {"users", users}});
  ASSERT_EQ(allowed.status, 200) << allowed.body;
  const Json stored = StoredFile();
  EXPECT_EQ(stored["auditLog"].size(), entries + 1);
  EXPECT_EQ(stored["auditLog"][0]["actor"], "Admin / Owner");
  EXPECT_EQ(allowed.json["currentUser"]["id"], "usr-cash");

  // Without a token, the PIN's owner is signed in.
  const Reply by_pin = Save(Json{{"adminPin", "1234"}, {"users", users}});
  ASSERT_EQ(by_pin.status, 200) << by_pin.body;
  EXPECT_EQ(by_pin.json["currentUser"]["id"], "usr-admin");
}

// Five wrong admin PINs from one address lock that address for 30 seconds, and even the right PIN
// then gets 429. kDesk keeps saving. After 30000 ms the guest address is allowed again.
TEST_F(StaffAccessTest, WrongAdminPinsOnSaveAreThrottledPerAddress) {
  EnableWithCashier();
  const Json users = Json{Admin(), Cashier()};
  const std::string kGuest = "192.168.1.77";
  for (int attempt = 0; attempt < 5; ++attempt)
    EXPECT_EQ(Save(Json{{"adminPin", "0000"}, {"users", users}}, kGuest).status, 403);
  // Locked for that address, even for the right PIN, with the wait in words.
  const Reply locked = Save(Json{{"adminPin", "1234"}, {"users", users}}, kGuest);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body,
            R"({"ok":false,"error":"Too many incorrect PINs. Try again in 30 seconds."})");
  // The desk itself is not locked out.
  EXPECT_EQ(Save(Json{{"adminPin", "1234"}, {"users", users}}).status, 200);
  clock_.AdvanceMs(30000);
  EXPECT_EQ(Save(Json{{"adminPin", "1234"}, {"users", users}}, kGuest).status, 200);
}

// Sign-out trims the token, ends that session, and logs the event under the user's name.
// Suspending an account in a later save ends its open session, while the owner's session survives.
TEST_F(StaffAccessTest, SessionsEndAtSignOutAndWhenTheAccountIsSuspended) {
  EnableWithCashier();
  const std::string admin = Login("admin", "1234").json["token"];
  std::string cashier = Login("wanjiru", "5678").json["token"];
  EXPECT_EQ(Config(cashier).json["currentUser"]["id"], "usr-cash");

  EXPECT_EQ(manager_.HandleStaffLogout(Json{{"token", " " + cashier + " "}}), R"({"ok":true})");
  EXPECT_TRUE(Config(cashier).json["currentUser"].is_null());
  EXPECT_EQ(StoredFile()["auditLog"][0]["event"], "Signed out / locked workstation");
  EXPECT_EQ(StoredFile()["auditLog"][0]["actor"], "Wanjiru");
  // Signing out again, or with no token, answers ok and logs nothing.
  const size_t entries = StoredFile()["auditLog"].size();
  EXPECT_EQ(manager_.HandleStaffLogout(Json{{"token", cashier}}), R"({"ok":true})");
  EXPECT_EQ(manager_.HandleStaffLogout(Json::object()), R"({"ok":true})");
  EXPECT_EQ(StoredFile()["auditLog"].size(), entries);

  cashier = Login("wanjiru", "5678").json["token"];
  ASSERT_EQ(Save(Json{{"token", admin}, {"users", {Admin(), Cashier(/*active=*/false)}}}).status,
            200);
  EXPECT_TRUE(Config(cashier).json["currentUser"].is_null());
  const Json store = StoredFile();
  // SessionUser takes the store read from the file and returns null for the suspended cashier's
  // token.
  EXPECT_EQ(manager_.SessionUser(store, cashier), nullptr);
  ASSERT_NE(manager_.SessionUser(store, admin), nullptr);
}

// The cases below trace the permission rule. A user is refused everything while suspended; a
// non-boolean active value such as "no" does not suspend. The admin role grants everything even
// when narrowed by hand, and so does any role with fullAccess. Custom actions apply only when
// useCustomPermissions is true and an actions object is present. Those custom actions replace the
// role's, so flags they omit are false. A user whose role is missing falls back to custom actions
// only.
TEST_F(StaffAccessTest, PermissionRule) {
  Json store = manager_.DefaultAccessStore();
  // An owner role narrowed by hand still grants everything to its users.
  store["roles"][0]["fullAccess"] = false;
  store["roles"][0]["actions"] = Flags(false, false, false, false, false, false, false, false);
  // Role ids are matched ignoring case, so the user with roleId "concierge" finds "Concierge" and
  // gets every flag.
  store["roles"].push_back(Json{{"id", "Concierge"}, {"fullAccess", true}});
  // This role has neither actions nor fullAccess, so its user is refused even canPrint.
  store["roles"].push_back(Json{{"id", "porter"}});
  store["users"] = Json::array({
      Json{{"id", "owner"}, {"roleId", "ADMIN"}},
      Json{{"id", "owner-off"}, {"roleId", "admin"}, {"active", false}},
      Json{{"id", "cash"}, {"roleId", "cashier"}},
      Json{{"id", "cash-custom"},
           {"roleId", "cashier"},
           {"useCustomPermissions", true},
           {"actions", Json{{"canEdit", true}}}},
      Json{{"id", "cash-custom-no-actions"}, {"roleId", "cashier"}, {"useCustomPermissions", true}},
      Json{{"id", "cash-actions-unused"},
           {"roleId", "cashier"},
           {"actions", Json{{"canEdit", true}}}},
      Json{{"id", "concierge"}, {"roleId", "concierge"}},
      Json{{"id", "porter"}, {"roleId", "porter"}},
      Json{{"id", "ghost"},
           {"roleId", "missing"},
           {"useCustomPermissions", true},
           {"actions", Json{{"canPrint", true}}}},
      Json{{"id", "odd-active"}, {"roleId", "cashier"}, {"active", "no"}},
  });
  struct Case {
    const char* user;
    const char* flag;
    bool allowed;
  } const cases[] = {
      {"owner", "canManageUsers", true},
      {"owner", "canDelete", true},
      {"owner-off", "canPrint", false},
      {"cash", "canCreate", true},
      {"cash", "canEdit", false},
      {"cash", "canViewFinancials", false},
      {"cash-custom", "canEdit", true},
      {"cash-custom", "canCreate", false},
      {"cash-custom-no-actions", "canCreate", true},
      {"cash-actions-unused", "canEdit", false},
      {"concierge", "canDelete", true},
      {"porter", "canPrint", false},
      {"ghost", "canPrint", true},
      {"ghost", "canCreate", false},
      {"odd-active", "canCreate", true},
  };
  for (const Case& c : cases) {
    const Json* user = TZanoviManager::FindStaffUser(store, c.user);
    ASSERT_NE(user, nullptr) << c.user;
    EXPECT_EQ(TZanoviManager::HasPermission(store, user, c.flag), c.allowed)
        << c.user << " " << c.flag;
  }
  // A null user is refused every flag.
  EXPECT_FALSE(TZanoviManager::HasPermission(store, nullptr, "canPrint"));
  // Role lookup ignores case and returns a pointer into the store itself. Index 5 is the first
  // appended role.
  EXPECT_EQ(TZanoviManager::FindStaffRole(store, "CONCIERGE"), &store["roles"][5]);
  EXPECT_EQ(TZanoviManager::FindStaffUser(store, ""), nullptr);
}

// Five wrong PINs for one account at one address start a 30 second lock. While the lock lasts, the
// PIN is not checked at all, and the lock is logged.
TEST_F(StaffAccessTest, RepeatedWrongPinsLockTheAccountForThatAddress) {
  EnableWithCashier();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Login("admin", "0000").status, 401) << i;
  auto locked_body = [](int seconds) {
    return R"({"ok":false,"error":"Too many incorrect PINs. Try again in )" +
           std::to_string(seconds) + R"( seconds."})";
  };
  Reply locked = Login("admin", "1234");  // not even checked while locked
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body, locked_body(30));
  EXPECT_EQ(StoredFile()["auditLog"][0]["event"], "Sign-in locked after repeated incorrect PINs");

  // Other addresses and other accounts are not affected.
  EXPECT_EQ(Login("admin", "0000", kOtherDesk).status, 401);
  EXPECT_EQ(Login("wanjiru", "5678").status, 200);

  // With 999 ms left, the wait is rounded up to "1 seconds". The next 999 ms brings the total to
  // exactly 30000, which ends the lock.
  clock_.AdvanceMs(29'001);
  EXPECT_EQ(Login("admin", "1234").body, locked_body(1));
  clock_.AdvanceMs(999);

  // Each further wrong PIN doubles the wait, up to 15 minutes.
  for (int seconds : {60, 120, 240, 480, 900, 900}) {
    EXPECT_EQ(Login("admin", "0000").status, 401);
    EXPECT_EQ(Login("admin", "0000").body, locked_body(seconds));
    clock_.AdvanceMs(seconds * 1000LL - 1);
    EXPECT_EQ(Login("admin", "1234").status, 429);
    clock_.AdvanceMs(1);
  }

  // A correct PIN after the wait clears the count.
  EXPECT_EQ(Login("admin", "1234").status, 200);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Login("admin", "0000").status, 401);
  EXPECT_EQ(Login("admin", "1234").status, 200);
}

}  // namespace
}  // namespace zanovi::testing
