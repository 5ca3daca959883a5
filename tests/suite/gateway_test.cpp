// The suite gateway: shared assets, the access gate as one table of routes
// against who is asking, and the route table's answers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "suite/suite_fixture.h"
#include "suite/zanovi_manager.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

// These are the gate's exact denial bodies. Only kSignIn carries rbacRequired and maps to status
// 401; the others carry rbacDenied and map to 403, as the check at the end of AccessGateTable
// derives.
constexpr char kSignIn[] =
    R"({"ok":false,"rbacRequired":true,"error":"Please sign in with your staff account to perform this action."})";
constexpr char kExport[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account does not have permission to export or download data."})";
constexpr char kReadOnly[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account has read-only access and cannot create or modify records."})";
constexpr char kEdit[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account may not change, void or refund existing records."})";
constexpr char kAdmin[] =
    R"({"ok":false,"rbacDenied":true,"error":"This action is restricted by your administrator."})";

// TurnOnWithStaff must run before Check is called with any who other than "none" or "off". Check
// looks tokens up with at(), which throws for a name that has no session.
class GatewayTest : public testing::SuiteFixture {
 protected:
  // Staff Access on, one account per default role plus a viewer with its
  // own permission to edit; a session for each.
  void TurnOnWithStaff() {
    std::lock_guard<std::mutex> guard(manager_.Lock());
    // The tests start from the manager's default store and add to it. The "admin" token used by
    // the table comes from an account already in that store, because this loop adds none with that
    // role.
    Json store = manager_.DefaultAccessStore();
    store["enabled"] = true;
    // Each role gets an active account with id usr-<role> and an empty pinHash. The sessions are
    // issued directly by NewSessionToken below, so no sign-in step runs.
    for (const char* role : {"manager", "cashier", "accountant", "viewer"}) {
      Json user = {{"id", std::string("usr-") + role},
                   {"name", role},
                   {"username", role},
                   {"roleId", role},
                   {"pinHash", ""},
                   {"active", true}};
      store["users"].push_back(user);
    }
    // This account has the viewer role but custom permissions with canEdit set. The table shows it
    // may POST /api/booking and /api/booking-dates, which plain viewers may not.
    Json custom = {{"id", "usr-custom"},
                   {"name", "custom"},
                   {"username", "custom"},
                   {"roleId", "viewer"},
                   {"active", true},
                   {"useCustomPermissions", true},
                   {"actions", {{"canEdit", true}}}};
    store["users"].push_back(custom);
    manager_.SaveAccessStore(store);
    for (const Json& user : store["users"]) {
      const std::string id = user["id"].get<std::string>();
      // Tokens are keyed by the id without its four-character "usr-" prefix, so "usr-cashier"
      // becomes "cashier".
      tokens_[id == "usr-admin" ? "admin" : id.substr(4)] = manager_.NewSessionToken(user);
    }
  }

  // Builds a loopback request with an empty body and carries the token in the _znv_tok query
  // parameter. "none" sends no token while staff access is on. "off" also sends none and is used
  // only when TurnOnWithStaff has not run.
  AccessDecision Check(const std::string& method, const std::string& path, const std::string& who) {
    SuiteRequest request{method, path, "", "", "127.0.0.1"};
    if (who != "none" && who != "off") request.query_text = "_znv_tok=" + tokens_.at(who);
    return manager_.CheckAccess(request);
  }

  // Maps each short account name to the session token issued for it.
  std::map<std::string, std::string> tokens_;
};

TEST_F(GatewayTest, AccessGateTable) {
  struct Case {
    const char* method;
    const char* path;
    const char* who;
    const char* denial;  // nullptr: allowed
  };
  // Anonymous callers reach state, login, access-store save, folio view and search. OPTIONS passes
  // in either letter case, and a non-API asset path passes even for POST. Accountants are
  // read-only yet may export. Settings, presets, restore, the business profile and deleting
  // customers are open to admin only. Voids, refunds, cancels and moves need the edit right that
  // cashiers lack.
  const Case kCases[] = {
      {"GET", "/api/state", "none", nullptr},
      {"POST", "/api/zanovi/rbac/login", "none", nullptr},
      {"POST", "/api/zanovi/rbac/save", "none", nullptr},
      {"GET", "/api/folio-view", "none", nullptr},
      {"POST", "/api/booking", "none", kSignIn},
      {"GET", "/api/zanovi/backup/status", "none", kSignIn},
      {"GET", "/api/zanovi/sync/export", "none", kSignIn},
      {"DELETE", "/api/zanovi/customers", "none", kSignIn},
      {"OPTIONS", "/api/booking", "none", nullptr},
      {"options", "/api/booking", "none", nullptr},
      {"POST", "/zanovi-shell.js", "none", nullptr},
      {"POST", "/api/booking", "admin", nullptr},
      {"POST", "/api/booking", "manager", nullptr},
      {"POST", "/api/booking", "cashier", nullptr},
      {"POST", "/api/booking", "accountant", kReadOnly},
      {"POST", "/api/booking", "viewer", kReadOnly},
      {"POST", "/api/booking", "custom", nullptr},
      {"POST", "/api/folio-pay", "viewer", kReadOnly},
      {"POST", "/api/room-status", "viewer", nullptr},
      {"POST", "/api/zanovi/hardware/scan", "viewer", nullptr},
      {"POST", "/api/zanovi/check-update", "viewer", nullptr},
      {"POST", "/api/zanovi/open-url", "viewer", nullptr},
      {"GET", "/api/zanovi/backup/status", "viewer", nullptr},
      {"POST", "/api/export-reports", "accountant", nullptr},
      {"POST", "/api/export-reports", "manager", nullptr},
      {"POST", "/api/export-reports", "cashier", kExport},
      {"GET", "/api/zanovi/backup/download", "viewer", kExport},
      {"GET", "/api/zanovi/sync/export", "cashier", kExport},
      {"POST", "/api/settings", "accountant", kAdmin},
      {"POST", "/api/settings", "manager", kAdmin},
      {"POST", "/api/settings", "admin", nullptr},
      {"POST", "/api/preset", "cashier", kAdmin},
      {"POST", "/api/zanovi/backup/restore", "manager", kAdmin},
      {"POST", "/api/zanovi/business-profile", "manager", kAdmin},
      {"GET", "/api/zanovi/business-profile", "viewer", nullptr},
      {"DELETE", "/api/zanovi/customers", "manager", kAdmin},
      {"DELETE", "/api/room", "admin", nullptr},
      // Changing or correcting what is on the books needs the edit right.
      {"POST", "/api/folio-void", "cashier", kEdit},
      {"POST", "/api/folio-refund", "cashier", kEdit},
      {"POST", "/api/booking-cancel", "cashier", kEdit},
      {"POST", "/api/booking-move", "viewer", kEdit},
      {"POST", "/api/folio-void", "none", kSignIn},
      {"POST", "/api/folio-void", "manager", nullptr},
      {"POST", "/api/booking-dates", "custom", nullptr},
      {"POST", "/api/booking-no-show", "admin", nullptr},
      {"GET", "/api/export-file", "none", kSignIn},
      {"GET", "/api/export-file", "cashier", kExport},
      {"GET", "/api/export-file", "accountant", nullptr},
      {"GET", "/api/search", "none", nullptr},
  };
  // Staff access has to be on before the loop runs, or every case would pass, as the next test
  // shows.
  TurnOnWithStaff();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " as " + c.who);
    const AccessDecision decision = Check(c.method, c.path, c.who);
    EXPECT_EQ(decision.denied, c.denial != nullptr);
    if (c.denial != nullptr) {
      EXPECT_EQ(decision.body, c.denial);
      // The expected status comes from the body's prefix: a sign-in body means 401, and every
      // other denial means 403.
      EXPECT_EQ(decision.status, StartsWith(c.denial, R"({"ok":false,"rbacRequired")") ? 401 : 403);
    }
  }
}

// TurnOnWithStaff is never called here, so the default store leaves staff access off. Even the
// admin-only routes pass without any token.
TEST_F(GatewayTest, EverythingPassesWhileStaffAccessIsOff) {
  for (const char* method : {"GET", "POST", "DELETE"})
    for (const char* path : {"/api/booking", "/api/settings", "/api/zanovi/backup/restore"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      EXPECT_FALSE(Check(method, path, "off").denied);
    }
}

// A token in the query takes precedence over _znvToken in the body.
TEST_F(GatewayTest, TokenInTheQueryWinsOverTheBody) {
  TurnOnWithStaff();
  SuiteRequest request{"POST", "/api/booking", "_znv_tok=ZNVSESS-000000000000000000000000",
                       R"({"_znvToken":")" + tokens_.at("cashier") + R"("})", "127.0.0.1"};
  // The query token is the one checked, so the valid cashier token in the body does not rescue the
  // request.
  EXPECT_EQ(manager_.CheckAccess(request).status, 401);
  request.query_text.clear();
  // With the query empty, the body's token is used and the cashier may book.
  EXPECT_FALSE(manager_.CheckAccess(request).denied);
  request.body = "{not json";
  // When the token could only come from the body, a body that does not parse yields no token, so
  // the request is refused with 401.
  EXPECT_EQ(manager_.CheckAccess(request).status, 401);
}

TEST_F(GatewayTest, AssetsAndTheirFallbacks) {
  std::filesystem::create_directories(dir_ / "ui");
  // With no icon file in ui/, the favicon request falls back to a built-in SVG answered with 200.
  SuiteRequest favicon{"GET", "/favicon.ico", "", "", ""};
  SuiteReply reply = manager_.HandleSuiteRequest(favicon);
  EXPECT_TRUE(reply.handled);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "image/svg+xml");
  EXPECT_EQ(reply.body,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\"><rect width=\"64\" "
            "height=\"64\" rx=\"16\" fill=\"#047857\"/><text x=\"32\" y=\"42\" "
            "text-anchor=\"middle\" font-family=\"sans-serif\" font-weight=\"900\" "
            "font-size=\"28\" fill=\"#fff\">Z</text></svg>");
  reply = manager_.HandleSuiteRequest({"GET", "/app-icon.png", "", "", ""});
  // /app-icon.png has no built-in fallback, so it gets a handled 404 with an empty text/plain
  // body.
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.content_type, "text/plain");
  EXPECT_EQ(reply.body, "");

  // Once ui/app-icon.png exists, it serves both paths as image/png. The size check shows every
  // byte arrives, including the zero byte inside.
  testing::WriteFile(dir_ / "ui" / "app-icon.png", std::string("\x89PNG\r\n\x1a\n\0", 9));
  for (const char* path : {"/favicon.ico", "/app-icon.png"}) {
    reply = manager_.HandleSuiteRequest({"GET", path, "", "", ""});
    EXPECT_EQ(reply.content_type, "image/png");
    EXPECT_EQ(reply.body.size(), 9u);
  }

  // A missing script or stylesheet is answered with the matching content type and a comment body
  // naming what was not found.
  reply = manager_.HandleSuiteRequest({"GET", "/zanovi-shell.js", "", "", ""});
  EXPECT_EQ(reply.content_type, "application/javascript; charset=utf-8");
  EXPECT_EQ(reply.body, "/* zanovi-shell not found */");
  reply = manager_.HandleSuiteRequest({"GET", "/zanovi-mobile-first.css", "", "", ""});
  EXPECT_EQ(reply.content_type, "text/css; charset=utf-8");
  EXPECT_EQ(reply.body, "/* zanovi-mobile-first.css not found */");

  // The shared folder beside the program's folder serves when ui/ lacks the file.
  testing::WriteFile(dir_.path().parent_path() / "common" / "zanovi-shell.js", "// shared");
  reply = manager_.HandleSuiteRequest({"GET", "/zanovi-shell.js", "", "", ""});
  EXPECT_EQ(reply.body, "// shared");
  std::filesystem::remove_all(dir_.path().parent_path() / "common");
  testing::WriteFile(dir_ / "ui" / "zanovi-shell.js", "// own");
  reply = manager_.HandleSuiteRequest({"GET", "/zanovi-shell.js", "", "", ""});
  EXPECT_EQ(reply.body, "// own");
}

// Unknown paths under /api/zanovi are handled here with a 404 and a fixed body. Other paths are
// left unhandled for the next router.
TEST_F(GatewayTest, RoutesAndUnknownRoutes) {
  const std::string unknown = R"({"ok":false,"error":"Requested action is not available."})";
  SuiteReply reply = manager_.HandleSuiteRequest({"GET", "/api/zanovi/nothing-here", "", "", ""});
  EXPECT_TRUE(reply.handled);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, unknown);
  // Methods match exactly: a lower-case "get" reaches no route.
  reply = manager_.HandleSuiteRequest({"get", "/api/zanovi/rbac/config", "", "", ""});
  EXPECT_EQ(reply.body, unknown);
  reply = manager_.HandleSuiteRequest({"GET", "/api/zanovi/rbac/config", "", "", ""});
  EXPECT_EQ(reply.status, 200);
  // A fresh fixture reports staff access as off.
  EXPECT_TRUE(StartsWith(reply.body, R"({"ok":true,"enabled":false)")) << reply.body;
  // Other API paths and the root go on to the hotel routes.
  EXPECT_FALSE(manager_.HandleSuiteRequest({"GET", "/api/nothing", "", "", ""}).handled);
  EXPECT_FALSE(manager_.HandleSuiteRequest({"GET", "", "", "", ""}).handled);
}

// SuiteQueryParam returns the value of the first parameter whose name matches ignoring case. The
// value stays percent-encoded, and the name must match whole.
TEST(SuiteQueryParamTest, FirstMatchIgnoringCaseUndecoded) {
  struct Case {
    const char* query;
    const char* name;
    const char* value;
  };
  // "A=1&a=2" gives 1 because the first case-insensitive match wins. "ab=1" gives nothing for "a"
  // because a prefix does not count. "flag" without "=" gives an empty value.
  const Case kCases[] = {
      {"a=1&b=2", "b", "2"},
      {"A=1&a=2", "a", "1"},
      {"file=x%20y", "file", "x%20y"},
      {"flag&x=1", "flag", ""},
      {"", "a", ""},
      {"ab=1", "a", ""},
      {"_ZNV_TOK=T1", "_znv_tok", "T1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(SuiteQueryParam(c.query, c.name), c.value);
  }
}

}  // namespace
}  // namespace zanovi

namespace zanovi {
namespace {

using InformationTest = testing::SuiteFixture;

// The info reply has a fixed key order. A tickets file that holds an object instead of an array is
// reported as an empty array. Stored secrets appear only masked, and neither raw secret occurs
// anywhere in the body.
TEST_F(InformationTest, InfoReplyKeysInOrderWithDefaultsAndMasks) {
  testing::WriteFile(DataFile("zanovi_tickets.json"), R"({"not":"an array"})");
  testing::WriteFile(
      DataFile("zanovi_integrations.json"),
      R"({"paystackSecretKey":"sk_live_1234567890abcd","syncPasskey":"secret-pass"})");
  // The port set here shows up at the end of lanPhoneURL.
  manager_.SetServingPort(19031);
  const SuiteReply reply = manager_.HandleSuiteRequest({"GET", "/api/zanovi/info", "", "", ""});
  ASSERT_EQ(reply.status, 200);
  const Json info = Json::parse(reply.body);
  std::vector<std::string> keys;
  for (const auto& item : info.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "appSlug", "appName", "version", "platform",
                                            "machineId", "lanPhoneURL", "productPageURL", "about",
                                            "update", "integrations", "businessProfile",
                                            "notifications", "hardware", "smsLogs", "tickets"}));
  EXPECT_EQ(info["version"], "1.2.0");
  EXPECT_EQ(info["platform"], "linux64");
  EXPECT_TRUE(EndsWith(info["lanPhoneURL"].get<std::string>(), ":19031/"));
  std::vector<std::string> about;
  for (const auto& item : info["about"].items()) about.push_back(item.key());
  EXPECT_EQ(about, (std::vector<std::string>{"company", "headquarters", "website", "aboutUrl",
                                             "email", "supportEmail", "enterpriseEmail", "phone",
                                             "whatsapp", "whatsappUrl"}));
  EXPECT_EQ(info["update"], Json::parse(R"({"status":"up_to_date","currentVersion":"1.2.0",
      "latestVersion":"1.2.0","releaseNotes":"","readyToRestart":false})"));
  EXPECT_EQ(info["hardware"], Json::parse(R"({"printers":[],"modems":[]})"));
  EXPECT_EQ(info["tickets"], Json::array());
  // The mask keeps the first five and the last four characters of the secret and joins them with
  // "...".
  EXPECT_EQ(info["integrations"]["paystackSecretMask"], "sk_li...abcd");
  EXPECT_EQ(reply.body.find("1234567890"), std::string::npos);
  EXPECT_EQ(reply.body.find("secret-pass"), std::string::npos);
}

// A missing url, an empty one, a file: URL and a non-text url each get the same 422 refusal.
TEST_F(InformationTest, OpenUrlRefusesWhatTheBrowserMustNotGet) {
  for (const char* body :
       {R"({})", R"({"url":""})", R"({"url":"file:///etc/passwd"})", R"({"url":7})"}) {
    SCOPED_TRACE(body);
    const SuiteReply reply =
        manager_.HandleSuiteRequest({"POST", "/api/zanovi/open-url", "", body, ""});
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body,
              R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})");
  }
}

}  // namespace
}  // namespace zanovi
