// A suite manager whose every messaging service is one loopback fake: each
// service's base is the fake's address plus a path naming the service
// ("/mspace", "/twilio", ...), so a recorded path shows which one was called.
#pragma once

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "common/json.h"
#include "fakes/fake_service.h"
#include "suite/integrations/integration_store.h"
#include "suite/messaging/messaging.h"
#include "suite/suite_fixture.h"

namespace zanovi::testing {

// Outcome of one messaging call as the status the route set, the raw reply text, and that text
// parsed, so tests can compare the whole text or pick out single fields.
struct MessagingReply {
  int status = 200;
  std::string text;
  Json json;  // the parsed text (null when it does not parse)
};

// Tests built on this share one fake service. A path recorded there shows which messaging service
// the code under test called. The fixture also gives helpers that store settings and call the send
// routes in-process.
class MessagingFixture : public SuiteFixture {
 protected:
  // Each service base is the fake's address plus its own path, so one fake can stand in for all of
  // them. Any value already set is kept in saved_ for the destructor.
  MessagingFixture() {
    const std::string base = service_.BaseUrl();
    const std::map<std::string, std::string> bases = {
        {"ZANOVI_MSPACE_URL", base + "/mspace/sendtext/"},
        {"ZANOVI_AFRICASTALKING_URL", base + "/at"},
        {"ZANOVI_AFRICASTALKING_SANDBOX_URL", base + "/at-sandbox"},
        {"ZANOVI_TWILIO_URL", base + "/twilio"},
        {"ZANOVI_VONAGE_URL", base + "/vonage"},
        {"ZANOVI_CLICKSEND_URL", base + "/clicksend"},
        {"ZANOVI_RESEND_URL", base + "/resend"},
        {"ZANOVI_SENDGRID_URL", base + "/sendgrid"},
        {"ZANOVI_BREVO_URL", base + "/brevo"},
        {"ZANOVI_MAILGUN_URL", base + "/mailgun"},
        {"ZANOVI_POSTMARK_URL", base + "/postmark"},
        {"ZANOVI_META_GRAPH_URL", base + "/meta"},
        {"ZANOVI_API_BASE", base + "/vendor"},
    };
    for (const auto& [name, value] : bases) {
      // Only names that were set are saved; a name missing from saved_ tells the destructor to
      // unset it rather than restore it.
      if (const char* old = std::getenv(name.c_str())) saved_[name] = old;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Any call that no test has scripted gets 200 with {"ok":true}, so a send succeeds unless a
    // test says otherwise.
    service_.SetDefaultReply(FakeReply::Json(200, R"({"ok":true})"));
  }
  ~MessagingFixture() override {
    // This list must name the same variables as the constructor's map; a name left out here would
    // leave that variable pointing at the fake after the test.
    for (const char* name :
         {"ZANOVI_MSPACE_URL", "ZANOVI_AFRICASTALKING_URL", "ZANOVI_AFRICASTALKING_SANDBOX_URL",
          "ZANOVI_TWILIO_URL", "ZANOVI_VONAGE_URL", "ZANOVI_CLICKSEND_URL", "ZANOVI_RESEND_URL",
          "ZANOVI_SENDGRID_URL", "ZANOVI_BREVO_URL", "ZANOVI_MAILGUN_URL", "ZANOVI_POSTMARK_URL",
          "ZANOVI_META_GRAPH_URL", "ZANOVI_API_BASE"}) {
      const auto old = saved_.find(name);
      if (old != saved_.end()) {
        ::setenv(name, old->second.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

  // Merges the members into the integrations store.
  void Store(const Json& members) {
    // The lock is held across the whole load-modify-save, so another writer on the same manager
    // cannot save in between and have its change lost.
    std::lock_guard<std::mutex> guard(manager_.Lock());
    Json store = LoadIntegrations(manager_);
    // The merge is shallow: a member replaces the whole stored value under its key, so nested
    // objects are not combined.
    for (const auto& [key, value] : members.items()) store[key] = value;
    SaveIntegrations(manager_, store);
  }

  static MessagingReply Reply(int status, std::string text) {
    MessagingReply reply;
    reply.status = status;
    reply.text = std::move(text);
    reply.json = Json::parse(reply.text, nullptr, /*allow_exceptions=*/false);
    return reply;
  }
  MessagingReply Bulk(const Json& request) {
    // The status starts at 200 and SendBulkSms overwrites it through the reference only when it
    // reports something else.
    int status = 200;
    std::string text = SendBulkSms(manager_, request, status);
    return Reply(status, std::move(text));
  }
  MessagingReply Single(const Json& request) {
    int status = 200;
    std::string text = SendMessage(manager_, request, status);
    return Reply(status, std::move(text));
  }
  Json SmsLog() const { return LoadSmsLog(manager_); }

  // Protected so tests can script replies and read the recorded requests.
  FakeService service_;

 private:
  // Values the variables had before the fixture, keyed by variable name.
  std::map<std::string, std::string> saved_;
};

}  // namespace zanovi::testing
