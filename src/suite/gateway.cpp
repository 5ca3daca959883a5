// The suite's request gateway: the shared assets, the access gate that every
// API request passes, and the route table under "/api/zanovi/".
#include <functional>
#include <string_view>

#include "common/request_values.h"
#include "common/text.h"
#include "platform/files.h"
#include "suite/integrations/business.h"
#include "suite/integrations/hardware.h"
#include "suite/integrations/integration_store.h"
#include "suite/suite_routes.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

namespace {

// The content type of every reply from the "/api/zanovi/" route table.
constexpr char kJsonType[] = "application/json; charset=utf-8";

// Served as SVG for /favicon.ico only, and only when ui/app-icon.png cannot be read.
constexpr char kFallbackIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"16\" fill=\"#047857\"/>"
    "<text x=\"32\" y=\"42\" text-anchor=\"middle\" font-family=\"sans-serif\" "
    "font-weight=\"900\" font-size=\"28\" fill=\"#fff\">Z</text></svg>";

// Ready-made JSON bodies for the access gate: kSignInRequired goes with 401 and the denials go
// with 403, while kUnknownSuiteRoute answers unmatched suite routes with 404.
constexpr char kSignInRequired[] =
    R"({"ok":false,"rbacRequired":true,"error":"Please sign in with your staff account to perform this action."})";
constexpr char kExportDenied[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account does not have permission to export or download data."})";
constexpr char kReadOnlyDenied[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account has read-only access and cannot create or modify records."})";
constexpr char kAdministratorDenied[] =
    R"({"ok":false,"rbacDenied":true,"error":"This action is restricted by your administrator."})";
constexpr char kEditDenied[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account may not change, void or refund existing records."})";
constexpr char kUnknownSuiteRoute[] =
    R"({"ok":false,"error":"Requested action is not available."})";

// Front-desk routes that change or correct a record already on the books:
// they need the edit right, never only the create right.
constexpr std::string_view kEditRoutes[] = {
    "/api/booking-cancel", "/api/booking-no-show", "/api/booking-move",
    "/api/booking-dates",  "/api/folio-void",      "/api/folio-refund",
};

// Matches the exact path only; CheckAccess consults it for POST requests, after the DELETE,
// settings and export branches.
bool IsEditRoute(const std::string& path) {
  for (std::string_view route : kEditRoutes)
    if (path == route) return true;
  return false;
}

// These paths skip the gate entirely, whatever the method and even when the gate is enabled, so
// sign-in, sign-out and the access config answer before any session exists.
constexpr std::string_view kExemptPaths[] = {
    "/api/state",
    "/api/zanovi/info",
    "/api/zanovi/status",
    "/api/zanovi/sync/ping",
    "/api/zanovi/error-report",
    "/api/zanovi/rbac/config",
    "/api/zanovi/rbac/login",
    "/api/zanovi/rbac/logout",
    "/api/zanovi/rbac/save",
    "/api/zanovi/rbac/audit",
};

bool IsExempt(const std::string& path) {
  for (std::string_view exempt : kExemptPaths)
    if (path == exempt) return true;
  return false;
}

// The first of the files that exists, read whole; false when none does.
bool ReadFirstFile(std::initializer_list<std::string> paths, std::string& bytes) {
  // Tried in the given order, so the UI folder's copy wins over the common folder's.
  for (const std::string& path : paths)
    if (ReadWholeFile(path, bytes)) return true;
  return false;
}

}  // namespace

// A body that is empty, unparsable or not a JSON object becomes an empty object, so handlers
// always receive an object.
Json SuiteRequestObject(const std::string& body) {
  std::optional<Json> parsed = TryParseJsonObject(body);
  return parsed ? std::move(*parsed) : Json::object();
}

// Returns the raw text after the first "=" of the first item whose name matches without regard to
// case; no percent-decoding happens here. For example, "a=1&_ZNV_TOK=x%20y" with name "_znv_tok"
// gives "x%20y", and an item "flag" with no "=" gives an empty string.
std::string SuiteQueryParam(const std::string& query_text, const std::string& name) {
  const std::string wanted = LowerAscii(name);
  size_t start = 0;
  while (start <= query_text.size()) {
    size_t end = query_text.find('&', start);
    if (end == std::string::npos) end = query_text.size();
    const std::string_view item(query_text.data() + start, end - start);
    const size_t equals = item.find('=');
    const std::string_view item_name = item.substr(0, equals);
    if (LowerAscii(item_name) == wanted)
      return equals == std::string_view::npos ? std::string()
                                              : std::string(item.substr(equals + 1));
    start = end + 1;
  }
  return {};
}

// The default decision lets the request through, and only deny() turns it into a refusal. Non-API
// paths, exempt paths and OPTIONS requests pass before the lock is taken.
AccessDecision TZanoviManager::CheckAccess(const SuiteRequest& request) {
  AccessDecision decision;
  const std::string& path = request.path;
  if (!StartsWith(path, "/api/")) return decision;
  if (IsExempt(path)) return decision;
  const std::string method = UpperAscii(Trim(request.method));
  if (method == "OPTIONS") return decision;

  // The access store is read under the manager lock, which stays held until the decision returns.
  std::lock_guard<std::mutex> guard(lock_);
  const Json store = LoadAccessStore();
  const auto enabled = store.find("enabled");
  // The gate is off unless "enabled" is the boolean true; a string "true" or a missing field
  // leaves every request allowed.
  if (enabled == store.end() || !enabled->is_boolean() || !enabled->get<bool>()) return decision;

  // The token comes first from the "_znv_tok" query value, then from the body's "_znvToken"
  // member.
  std::string token = Trim(SuiteQueryParam(request.query_text, "_znv_tok"));
  if (token.empty() && !IsBlank(request.body)) {
    if (std::optional<Json> body = TryParseJsonObject(request.body))
      token = Trim(TextMember(*body, "_znvToken").value_or(""));
  }
  const Json* user = SessionUser(store, token);

  auto deny = [&](int status, const char* body) {
    decision.denied = true;
    decision.status = status;
    decision.body = body;
    return decision;
  };

  // Without a valid session only GET requests pass, and not those under /api/zanovi/backup/ or the
  // two export paths; any POST, PUT or DELETE without a session gets 401.
  if (user == nullptr) {
    if (method == "GET" && !StartsWith(path, "/api/zanovi/backup/") &&
        path != "/api/zanovi/sync/export" && path != "/api/export-file")
      return decision;
    return deny(401, kSignInRequired);
  }

  // The order of the branches decides which right applies. DELETE always needs canDelete, even on
  // a settings or export path. Settings and backup-management paths need canManageSettings for any
  // other method, and export paths accept canExport or canManageSettings. POST edit routes need
  // canEdit, other POST and PUT requests need canCreate or canEdit, and any other signed-in
  // request passes.
  std::string required_flag;
  if (method == "DELETE") {
    required_flag = "canDelete";
  } else if (path == "/api/settings" || path == "/api/preset" ||
             path == "/api/zanovi/integrations" || path == "/api/zanovi/backup/config" ||
             path == "/api/zanovi/backup/restore" || path == "/api/zanovi/backup/run-now" ||
             (method != "GET" && path == "/api/zanovi/business-profile")) {
    required_flag = "canManageSettings";
  } else if (path == "/api/zanovi/backup/download" || path == "/api/export-reports" ||
             path == "/api/export-file" || path == "/api/zanovi/sync/export") {
    if (HasPermission(store, user, "canExport") || HasPermission(store, user, "canManageSettings"))
      return decision;
    return deny(403, kExportDenied);
  } else if (method == "POST" && IsEditRoute(path)) {
    if (HasPermission(store, user, "canEdit")) return decision;
    return deny(403, kEditDenied);
  } else if (method == "POST" || method == "PUT") {
    // This is a substring match. For example, POST /api/zanovi/hardware/scan contains "scan", so
    // any signed-in user may call it, read-only accounts included.
    for (const char* part : {"-view", "preview", "status", "scan", "check-update", "verify",
                             "/api/zanovi/open-url", "/api/zanovi/notify"})
      if (Contains(path, part)) return decision;
    if (HasPermission(store, user, "canCreate") || HasPermission(store, user, "canEdit"))
      return decision;
    return deny(403, kReadOnlyDenied);
  } else {
    return decision;
  }
  // Reached only from the DELETE and settings branches, each with its own flag.
  if (HasPermission(store, user, required_flag)) return decision;
  return deny(403, kAdministratorDenied);
}

// Icons, the stylesheet and the shell script are answered before the gate, so they load without a
// session. Requests that the gate lets through outside "/api/zanovi/" come back with handled
// unset.
SuiteReply TZanoviManager::HandleSuiteRequest(const SuiteRequest& request) {
  SuiteReply reply;
  const std::string& method = request.method;
  const std::string& path = request.path;
  const std::string ui_folder = base_folder_ + "ui/";
  const std::string common_folder = base_folder_ + "../common/";

  if (method == "GET" && (path == "/favicon.ico" || path == "/app-icon.png")) {
    reply.handled = true;
    // app-icon.png answers both paths; when it is missing, only /favicon.ico falls back to the
    // built-in SVG, and /app-icon.png gets an empty 404.
    if (ReadWholeFile(ui_folder + "app-icon.png", reply.body)) {
      reply.content_type = "image/png";
    } else if (path == "/favicon.ico") {
      reply.content_type = "image/svg+xml";
      reply.body = kFallbackIcon;
    } else {
      reply.status = 404;
      reply.content_type = "text/plain";
      reply.body.clear();
    }
    return reply;
  }
  if (method == "GET" && path == "/zanovi-mobile-first.css") {
    reply.handled = true;
    reply.content_type = "text/css; charset=utf-8";
    // When neither copy can be read, a CSS comment is sent instead of an error status.
    if (!ReadFirstFile(
            {ui_folder + "zanovi-mobile-first.css", common_folder + "zanovi-mobile-first.css"},
            reply.body))
      reply.body = "/* zanovi-mobile-first.css not found */";
    return reply;
  }
  if (method == "GET" && path == "/zanovi-shell.js") {
    reply.handled = true;
    reply.content_type = "application/javascript; charset=utf-8";
    // Uses the same lookup order and placeholder approach as the stylesheet.
    if (!ReadFirstFile({ui_folder + "zanovi-shell.js", common_folder + "zanovi-shell.js"},
                       reply.body))
      reply.body = "/* zanovi-shell not found */";
    return reply;
  }

  const AccessDecision access = CheckAccess(request);
  // A denial answers with the gate's code and JSON body, and no handler runs.
  if (access.denied) {
    reply.handled = true;
    reply.status = access.status;
    reply.body = access.body;
    return reply;
  }
  if (!StartsWith(path, "/api/zanovi/")) return reply;

  reply.handled = true;
  reply.content_type = kJsonType;
  // Stays 200 unless a handler sets another code through the reference.
  int status = 200;
  // Routes in the order they are tried; the first exact match answers.
  // Handlers of the POST routes from "/api/zanovi/open-url" on get the
  // request object.
  auto is = [&](const char* route_method, const char* route_path) {
    return method == route_method && path == route_path;
  };
  if (is("GET", "/api/zanovi/rbac/config")) {
    // This route is exempt from the gate; its token may come as "_znv_tok" or, failing that, as
    // "token".
    std::string token = SuiteQueryParam(request.query_text, "_znv_tok");
    if (token.empty()) token = SuiteQueryParam(request.query_text, "token");
    reply.body = HandleAccessConfig(token);
  } else if (is("GET", "/api/zanovi/info")) {
    reply.body = BuildSuiteInfo();
  } else if (is("GET", "/api/zanovi/hardware/scan") || is("POST", "/api/zanovi/hardware/scan")) {
    reply.body = ScanHardware(*this, status);
  } else if (is("GET", "/api/zanovi/business-profile")) {
    reply.body = HandleBusinessProfile(*this, "GET", Json::object());
  } else if (is("GET", "/api/zanovi/customers") || is("DELETE", "/api/zanovi/customers")) {
    reply.body = HandleCustomers(*this, method, request.query_text, Json::object(), status);
  } else if (is("POST", "/api/zanovi/open-url")) {
    reply.body = HandleOpenUrl(SuiteRequestObject(request.body), status);
  } else if (is("POST", "/api/zanovi/integrations")) {
    reply.body = HandleSaveIntegrations(*this, SuiteRequestObject(request.body));
  } else if (is("POST", "/api/zanovi/hardware/print")) {
    reply.body = PrintText(*this, SuiteRequestObject(request.body), status);
  } else if (is("POST", "/api/zanovi/notify")) {
    reply.body = HandleNotify(*this, SuiteRequestObject(request.body));
  } else if (is("POST", "/api/zanovi/business-profile")) {
    reply.body = HandleBusinessProfile(*this, "POST", SuiteRequestObject(request.body));
  } else if (is("POST", "/api/zanovi/customers")) {
    reply.body = HandleCustomers(*this, "POST", request.query_text,
                                 SuiteRequestObject(request.body), status);
  } else if (is("POST", "/api/zanovi/hardware/cash-drawer")) {
    reply.body = OpenCashDrawer(*this, SuiteRequestObject(request.body), status);
  } else if (is("POST", "/api/zanovi/rbac/login")) {
    reply.body = HandleStaffLogin(SuiteRequestObject(request.body), request.client_address, status);
  } else if (is("POST", "/api/zanovi/rbac/logout")) {
    reply.body = HandleStaffLogout(SuiteRequestObject(request.body));
  } else if (is("POST", "/api/zanovi/rbac/save")) {
    reply.body = HandleStaffSave(SuiteRequestObject(request.body), request.client_address, status);
  } else if (is("POST", "/api/zanovi/rbac/audit")) {
    reply.body = HandleStaffAudit(SuiteRequestObject(request.body));
  } else if (HandleBackupRoute(*this, request, status, reply.body) ||
             HandleMessagingRoute(*this, request, status, reply.body) ||
             HandlePaymentRoute(*this, request, status, reply.body) ||
             HandleSupportRoute(*this, request, status, reply.body) ||
             HandleSyncRoute(*this, request, status, reply.body)) {
    // The feature answered (each route belongs to exactly one feature).
  } else {
    // Method and path must both match, so a known path with another method also ends here unless a
    // feature handler claims it.
    status = 404;
    reply.body = kUnknownSuiteRoute;
  }
  reply.status = status;
  return reply;
}

}  // namespace zanovi
