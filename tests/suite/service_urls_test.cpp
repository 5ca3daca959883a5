// The table of outside services' base URLs: published defaults, and the
// environment variables that move them.
#include "suite/service_urls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "support/scoped_env.h"

namespace zanovi {
namespace {

using testing::ScopedEnv;

// Each case clears its service's variable before asking for the URL. That way a value left in the
// test environment cannot hide the published default.
TEST(ServiceUrlsTest, PublishedHostsByDefault) {
  struct Case {
    OutsideService service;
    const char* base;
  };
  // The vendor cloud and the vault share one default host. The last test shows that they still
  // follow separate variables.
  const Case kCases[] = {
      {OutsideService::kVendorCloud, "https://cloud.zanovi.co.ke"},
      {OutsideService::kVault, "https://cloud.zanovi.co.ke"},
      {OutsideService::kPaystack, "https://api.paystack.co"},
      {OutsideService::kPayPal, "https://api-m.paypal.com"},
      {OutsideService::kPayPalSandbox, "https://api-m.sandbox.paypal.com"},
      {OutsideService::kMspace, "https://api.mspace.co.ke"},
      {OutsideService::kAfricasTalking, "https://api.africastalking.com"},
      {OutsideService::kAfricasTalkingSandbox, "https://api.sandbox.africastalking.com"},
      {OutsideService::kTwilio, "https://api.twilio.com"},
      {OutsideService::kVonage, "https://rest.nexmo.com"},
      {OutsideService::kClickSend, "https://rest.clicksend.com"},
      {OutsideService::kResend, "https://api.resend.com"},
      {OutsideService::kSendGrid, "https://api.sendgrid.com"},
      {OutsideService::kBrevo, "https://api.brevo.com"},
      {OutsideService::kMailgun, "https://api.mailgun.net"},
      {OutsideService::kPostmark, "https://api.postmarkapp.com"},
      {OutsideService::kMetaGraph, "https://graph.facebook.com"},
      {OutsideService::kUltraMsg, "https://api.ultramsg.com"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.base);
    // The optional stays empty for a service whose entry has no variable. Otherwise the guard
    // restores the variable when this iteration ends.
    std::optional<ScopedEnv> unset;
    for (const OutsideServiceEntry& entry : OutsideServiceTable()) {
      if (entry.service == c.service && entry.env_variable != nullptr) {
        unset.emplace(entry.env_variable, std::nullopt);
      }
    }
    EXPECT_EQ(ServiceBaseUrl(c.service), c.base);
  }
}

// Each variable is pointed at a loopback URL ending in a slash, and only its own service may
// follow it. The expected value has no slash, so this also shows one trailing slash being dropped.
TEST(ServiceUrlsTest, EachServiceMovesWithItsOwnVariableOnly) {
  std::set<std::string> names;
  for (const OutsideServiceEntry& entry : OutsideServiceTable()) {
    if (entry.env_variable == nullptr) continue;
    SCOPED_TRACE(entry.env_variable);
    // set::insert reports false for a name already present, so a variable listed for two entries
    // fails here.
    EXPECT_TRUE(names.insert(entry.env_variable).second) << "variable used twice";
    const std::string fake = std::string("http://127.0.0.1:9/") + entry.env_variable;
    ScopedEnv moved(entry.env_variable, fake + "/");
    EXPECT_EQ(ServiceBaseUrl(entry.service), fake);
    for (const OutsideServiceEntry& other : OutsideServiceTable()) {
      if (other.service != entry.service) {
        // Every other service, including those without a variable, must resolve to something other
        // than this fake URL.
        EXPECT_NE(ServiceBaseUrl(other.service), fake);
      }
    }
  }
  // The table holds seventeen distinct names. The last check pins one name that must not be among
  // them.
  EXPECT_EQ(names.size(), 17u);
  EXPECT_TRUE(names.count("ZANOVI_API_BASE"));
  EXPECT_TRUE(names.count("ZANOVI_VAULT_URL"));
  EXPECT_TRUE(names.count("ZANOVI_PAYSTACK_URL"));
  EXPECT_FALSE(names.count("ZANOVI_MSPACE_URL"));
}

// An unset, empty or all-whitespace value falls back to the default. Otherwise both ends are
// trimmed and one trailing slash or backslash is removed, so a value ending in // keeps a single
// /.
TEST(ServiceUrlsTest, ConfiguredBaseIsTrimmedAndLosesOneTrailingSeparator) {
  struct Case {
    const char* value;  // null: unset
    const char* expected;
  };
  const Case kCases[] = {
      {nullptr, "https://cloud.zanovi.co.ke"},
      {"", "https://cloud.zanovi.co.ke"},
      {" \t\r\n ", "https://cloud.zanovi.co.ke"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"  http://127.0.0.1:8080/  ", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080\\", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080/"},
      {"http://relay.local/zanovi/api/", "http://relay.local/zanovi/api"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    ScopedEnv env("ZANOVI_API_BASE",
                  c.value == nullptr ? std::nullopt : std::optional<std::string>(c.value));
    EXPECT_EQ(ServiceBaseUrl(OutsideService::kVendorCloud), c.expected);
  }
}

// Moving ZANOVI_API_BASE must not drag the vault along with the vendor cloud. ZANOVI_VAULT_URL is
// unset so that the environment cannot mask the check.
TEST(ServiceUrlsTest, VaultKeepsItsBuiltInBaseWhenOnlyTheApiBaseMoves) {
  ScopedEnv api("ZANOVI_API_BASE", "http://127.0.0.1:9");
  ScopedEnv vault("ZANOVI_VAULT_URL", std::nullopt);
  EXPECT_EQ(ServiceBaseUrl(OutsideService::kVendorCloud), "http://127.0.0.1:9");
  EXPECT_EQ(ServiceBaseUrl(OutsideService::kVault), "https://cloud.zanovi.co.ke");
}

}  // namespace
}  // namespace zanovi
