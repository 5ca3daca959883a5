// The suite's JSON stores as read back from the data folder. The first byte
// picks a store file, the rest is its content as it lies on disk; then the
// local routes that read (and read-modify-write) the stores run through the
// suite gateway, and the store readers run directly.
//
// Checks: every reply is one JSON object; a store the program has written
// parses again as the kind of JSON it must hold (object or array); the
// information reply shows no raw secret of the integrations store.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/request_values.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "suite/backup/backup_config.h"
#include "suite/integrations/business.h"
#include "suite/integrations/integration_store.h"
#include "suite/support/tickets.h"
#include "suite/zanovi_manager.h"

namespace {

using zanovi::Json;
using zanovi::fuzzing::Check;

struct StoreFile {
  const char* name;
  bool is_array;
};
constexpr StoreFile kStores[] = {
    {"zanovi_rbac.json", false},           {zanovi::kIntegrationsFile, false},
    {zanovi::kSmsLogFile, true},           {zanovi::kBusinessProfileFile, false},
    {zanovi::kCustomersFile, true},        {zanovi::kNotificationsFile, true},
    {zanovi::kTicketsFile, true},          {zanovi::kPendingErrorReportsFile, true},
    {zanovi::kBackupConfigFile, false},
};
constexpr size_t kStoreCount = sizeof kStores / sizeof kStores[0];

struct Call {
  const char* method;
  const char* path;
  const char* body;
};
// Routes that stay on this machine: no web call, no child program.
constexpr Call kCalls[] = {
    {"GET", "/api/zanovi/rbac/config", ""},
    {"GET", "/api/zanovi/info", ""},
    {"GET", "/api/zanovi/business-profile", ""},
    {"GET", "/api/zanovi/customers", ""},
    {"GET", "/api/zanovi/backup/status", ""},
    {"POST", "/api/zanovi/customers", R"({"name":"Amina Otieno","phone":"0712345678"})"},
    {"POST", "/api/zanovi/rbac/audit", "{}"},
    {"POST", "/api/zanovi/notify", R"({"title":"Night audit","body":"Done"})"},
    {"POST", "/api/zanovi/business-profile", R"({"businessName":"Lake View Lodge"})"},
    {"POST", "/api/zanovi/integrations", R"({"paystackPublicKey":"pk_test_1"})"},
    {"POST", "/api/zanovi/backup/config", R"({"autoBackupEnabled":false})"},
    {"GET", "/api/zanovi/info", ""},
};

// Each store file the program wrote (any but the fuzzed file as it was
// given) holds the kind of JSON its readers expect.
void CheckStoresOnDisk(const std::string& data_folder, const StoreFile& fuzzed,
                       std::string_view given) {
  for (const StoreFile& store : kStores) {
    std::ifstream file(data_folder + store.name, std::ios::binary);
    if (!file) continue;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (&store == &fuzzed && text == given) continue;
    const Json parsed = Json::parse(text, nullptr, false);
    Check(store.is_array ? parsed.is_array() : parsed.is_object(),
          std::string("the program wrote a store its reader refuses: ") + store.name);
  }
}

void CheckInformation(const std::string& body, const Json& integrations) {
  const Json info = Json::parse(body, nullptr, false);
  const auto view = info.find("integrations");
  if (view == info.end() || !view->is_object()) return;
  for (const char* secret : {"paystackSecretKey", "paypalClientSecret", "mspaceApiKey"}) {
    Check(!view->contains(secret), std::string("the information reply shows ") + secret);
    const std::string value = zanovi::Trim(zanovi::TextOr(integrations, secret));
    if (value.size() < 12) continue;
    for (const auto& [key, shown] : view->items())
      if (zanovi::EndsWith(key, "Mask") && shown.is_string())
        Check(shown.get<std::string>() != value, std::string("a mask shows all of ") + secret);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const StoreFile& store = kStores[data[0] % kStoreCount];
  const std::string folder = zanovi::fuzzing::ScratchFolder() + "stores/";
  zanovi::fuzzing::ResetFolder(folder + "data");
  const std::string_view given(reinterpret_cast<const char*>(data) + 1, size - 1);
  zanovi::fuzzing::WriteBytes(folder + "data/" + store.name, given);
  auto manager = std::make_unique<zanovi::TZanoviManager>("zanovi-hotel-pms", "Zanovi Stay",
                                                          folder, 19023, false);

  // The readers on their own.
  Json integrations;
  {
    std::lock_guard<std::mutex> guard(manager->Lock());
    (void)manager->LoadAccessStore();
    integrations = zanovi::LoadIntegrations(*manager);
    (void)zanovi::IntegrationsView(integrations);
    (void)zanovi::TZanoviManager::MspaceSendUrl(&integrations);
    (void)zanovi::LoadBackupConfig(*manager);
    (void)zanovi::LoadBusinessProfile(*manager);
  }
  (void)zanovi::LoadSmsLog(*manager);
  (void)zanovi::LoadCustomers(*manager);
  (void)zanovi::LoadNotifications(*manager);
  zanovi::AppendSmsLog(*manager, "mspace", "sent", "Karibu", 1);

  for (const Call& call : kCalls) {
    zanovi::SuiteRequest request{call.method, call.path, "", call.body, "127.0.0.1"};
    const zanovi::SuiteReply reply = manager->HandleSuiteRequest(request);
    Check(reply.handled, std::string("not handled: ") + call.path);
    const Json answer = Json::parse(reply.body, nullptr, false);
    Check(answer.is_object(), std::string("reply is not one JSON object: ") + call.path);
    if (std::string_view(call.path) == "/api/zanovi/info" && reply.status == 200)
      CheckInformation(reply.body, integrations);
  }
  CheckStoresOnDisk(manager->DataFolder(), store, given);
  return 0;
}
