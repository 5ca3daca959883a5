// The information endpoint and the open-URL route: the product, its update
// state and the suite's stores in one reply, and links handed to the browser.
#include "common/text.h"
#include "suite/integrations/business.h"
#include "suite/integrations/integration_store.h"
#include "suite/zanovi_manager.h"

namespace zanovi {

namespace {

// The suite maker's contact details, shown on the About screen.
struct VendorContact {
  const char* key;
  const char* value;
};
// Each pair becomes one member of the reply's "about" object, keyed by `key`. A repeated key would
// keep only its last value, because later assignments overwrite earlier ones.
constexpr VendorContact kVendorContacts[] = {
    {"company", "Zanovi Technologies Ltd"},
    {"headquarters", "Nairobi, Kenya"},
    {"website", "https://zanovi.co.ke"},
    {"aboutUrl", "https://zanovi.co.ke/about"},
    {"email", "hello@zanovi.co.ke"},
    {"supportEmail", "support@zanovi.co.ke"},
    {"enterpriseEmail", "enterprise@zanovi.co.ke"},
    {"phone", "+254 700 000 000"},
    {"whatsapp", "+254 700 000 000"},
    {"whatsappUrl", "https://wa.me/254700000000"},
};

// Fixed replies of the open-URL route, returned as they are rather than built through Json.
constexpr char kOpened[] = R"({"ok":true,"opened":true})";
constexpr char kRefusedUrl[] =
    R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})";

}  // namespace

// The manager lock is held for the whole build, so the stores and the update fields are read as
// one view. The Load helpers take no lock of their own, so they rely on this guard.
std::string TZanoviManager::BuildSuiteInfo() {
  std::lock_guard<std::mutex> guard(lock_);
  const Json integrations = LoadIntegrations(*this);
  const Json sms_log = LoadSmsLog(*this);

  Json info = Json::object();
  info["ok"] = true;
  info["appSlug"] = app_slug_;
  info["appName"] = product_name_;
  info["version"] = kSuiteVersion;
  info["platform"] = kPlatformToken;
  info["machineId"] = machine_id_;
  info["lanPhoneURL"] = Format("http://%s:%d/", lan_address_.c_str(), ServingPort());
  info["productPageURL"] = Format("%s/apps/%s", ApiBaseUrl().c_str(), app_slug_.c_str());
  Json about = Json::object();
  for (const VendorContact& contact : kVendorContacts) about[contact.key] = contact.value;
  info["about"] = std::move(about);
  // readyToRestart is true only when the status is "ready_to_restart" and a staged update file is
  // recorded. Either condition alone gives false.
  info["update"] = {
      {"status", update_.status},
      {"currentVersion", kSuiteVersion},
      {"latestVersion", update_.latest_version},
      {"releaseNotes", update_.release_notes},
      {"readyToRestart",
       update_.status == "ready_to_restart" && !update_.staged_update_file.empty()},
  };
  info["integrations"] = IntegrationsView(integrations);
  info["businessProfile"] = LoadBusinessProfile(*this);
  info["notifications"] = LoadNotifications(*this);
  // The snapshot is parsed without exceptions. An empty or malformed snapshot gives a discarded
  // value that is not an object, so "hardware" is left out instead of failing the reply.
  Json hardware = Json::parse(hardware_snapshot_, nullptr, /*allow_exceptions=*/false);
  if (hardware.is_object()) info["hardware"] = std::move(hardware);
  info["smsLogs"] = sms_log;
  std::optional<Json> tickets = ReadJsonStore("zanovi_tickets.json", StoreKind::kArray);
  // A missing tickets store becomes an empty array.
  info["tickets"] = tickets ? std::move(*tickets) : Json::array();
  return DumpJson(info);
}

// `status` is set on both paths. A missing or non-text "url" becomes "" and is still passed to
// OpenInBrowser, whose refusal gives 422.
std::string TZanoviManager::HandleOpenUrl(const Json& request, int& status) {
  const auto url = request.find("url");
  const std::string link =
      url != request.end() && url->is_string() ? Trim(url->get<std::string>()) : "";
  if (OpenInBrowser(link)) {
    status = 200;
    return kOpened;
  }
  status = 422;
  return kRefusedUrl;
}

}  // namespace zanovi
