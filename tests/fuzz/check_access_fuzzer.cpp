// The suite gateway's access gate, TZanoviManager::CheckAccess, over a
// fuzzed staff access store and a fuzzed request. Fields ("\n==\n" apart):
//   0 the staff access store (data/zanovi_rbac.json), as stored
//   1 the id or user name the test signs in (its token replaces "@TOKEN@")
//   2 method, 3 path, 4 query text, 5 body
//
// Checks: a denial is 401 or 403 with a JSON error object; a session never
// lowers access (what is refused to the signed-in user is refused without a
// token); without a session only 401 is given; the method's letter case
// does not matter; the token reads the same from the query and the body;
// the decision repeats; the configuration reply is JSON and shows no user
// with a PIN or PIN hash.
#include <memory>
#include <string>

#include "common/json.h"
#include "common/request_values.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "suite/zanovi_manager.h"

namespace {

using zanovi::AccessDecision;
using zanovi::Json;
using zanovi::SuiteRequest;
using zanovi::fuzzing::Check;

std::string WithToken(std::string_view text, const std::string& token) {
  return zanovi::ReplaceAll(std::string(text), "@TOKEN@", token);
}

bool Same(const AccessDecision& a, const AccessDecision& b) {
  return a.denied == b.denied && a.status == b.status && a.body == b.body;
}

void CheckDenial(const AccessDecision& decision) {
  if (!decision.denied) return;
  Check(decision.status == 401 || decision.status == 403, "denial status");
  const Json body = Json::parse(decision.body, nullptr, false);
  Check(body.is_object() && body.value("ok", true) == false && body.contains("error"),
        "denial body is not a JSON error object");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = zanovi::fuzzing::SplitFields(data, size, 6);
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };

  const std::string folder = zanovi::fuzzing::ScratchFolder() + "access/";
  zanovi::fuzzing::ResetFolder(folder + "data");
  zanovi::fuzzing::WriteBytes(folder + "data/zanovi_rbac.json", field(0));
  // A manager per input: its session table starts empty each time.
  auto manager = std::make_unique<zanovi::TZanoviManager>("zanovi-hotel-pms", "Zanovi Stay",
                                                          folder, 19023, false);

  std::string token = "ZNVSESS-000000000000000000000000";
  Json store;
  const Json* user = nullptr;
  {
    std::lock_guard<std::mutex> guard(manager->Lock());
    store = manager->LoadAccessStore();
    user = zanovi::TZanoviManager::FindStaffUser(store, std::string(field(1)));
    if (user != nullptr) token = manager->NewSessionToken(*user);
  }

  SuiteRequest request{std::string(field(2)), std::string(field(3)),
                       WithToken(field(4), token), WithToken(field(5), token), "192.168.1.20"};
  const AccessDecision decision = manager->CheckAccess(request);
  CheckDenial(decision);
  Check(Same(decision, manager->CheckAccess(request)), "the decision does not repeat");

  SuiteRequest lower = request;
  lower.method = zanovi::LowerAscii(request.method);
  Check(Same(decision, manager->CheckAccess(lower)), "the method's letter case changed it");

  // The same request from nobody: never better off than a signed-in user.
  SuiteRequest anonymous{request.method, request.path, std::string(field(4)),
                         std::string(field(5)), request.client_address};
  anonymous.query_text = zanovi::ReplaceAll(anonymous.query_text, "@TOKEN@", "");
  anonymous.body = zanovi::ReplaceAll(anonymous.body, "@TOKEN@", "");
  const AccessDecision nobody = manager->CheckAccess(anonymous);
  CheckDenial(nobody);
  if (decision.denied) Check(nobody.denied, "a session lowered access");
  if (nobody.denied) Check(nobody.status == 401, "a refusal without a session is not 401");

  // The token from the body alone, and from the query alone.
  if (user != nullptr) {
    SuiteRequest by_query{request.method, request.path, "_znv_tok=" + token, "",
                          request.client_address};
    SuiteRequest by_body{request.method, request.path, "",
                         zanovi::DumpJson(Json{{"_znvToken", " " + token + " "}}),
                         request.client_address};
    const AccessDecision a = manager->CheckAccess(by_query);
    const AccessDecision b = manager->CheckAccess(by_body);
    CheckDenial(a);
    CheckDenial(b);
    Check(a.denied == b.denied && a.status == b.status, "query and body tokens disagree");
  }

  std::string config;
  {
    std::lock_guard<std::mutex> guard(manager->Lock());
    config = manager->AccessConfigJson(store, token);
  }
  const Json parsed = Json::parse(config, nullptr, false);
  Check(parsed.is_object(), "the configuration reply is not a JSON object");
  for (const Json& shown : parsed.value("users", Json::array()))
    Check(!shown.contains("pinHash") && !shown.contains("pin"), "a user shown with its PIN");
  const Json current = parsed.value("currentUser", Json());
  if (current.is_object())
    Check(!current.contains("pinHash") && !current.contains("pin"), "current user with its PIN");
  return 0;
}
