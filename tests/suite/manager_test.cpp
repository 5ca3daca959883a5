// The suite manager's core: identity, JSON stores, utilities, the browser
// hand-off and the worker threads' schedule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/text.h"
#include "platform/files.h"
#include "suite/suite_fixture.h"
#include "suite/suite_text.h"
#include "suite/zanovi_manager.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

using testing::SuiteFixture;
using testing::TempDir;

using testing::ScopedEnv;

using ManagerTest = SuiteFixture;

TEST_F(ManagerTest, IdentityFoldersAndMachineId) {
  EXPECT_EQ(manager_.AppSlug(), "zanovi-hotel-pms");
  EXPECT_EQ(manager_.ProductName(), "Zanovi Stay: Hotel & Lodge");
  for (const char* folder : {"data", "updates", "backups"})
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / folder)) << folder;
  const std::string& id = manager_.MachineId();
  ASSERT_EQ(id.size(), 16u);
  EXPECT_TRUE(StartsWith(id, "ZNM-"));
  // Scanning from index 4 skips the "ZNM-" prefix, so each of the last 12 characters must be 0-9
  // or A-F; a lower-case hex digit would fail.
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 4), std::string::npos);
  // Stable in one place, different in another folder.
  EXPECT_EQ(TZanoviManager::ComputeMachineId(manager_.BaseFolder()), id);
  TempDir other;
  EXPECT_NE(TZanoviManager::ComputeMachineId(other.folder()), id);
  // Trimmed, lower-cased slug.
  TZanoviManager named(" Zanovi-HOTEL-pms ", " Name ", other.folder(), 1, false);
  EXPECT_EQ(named.AppSlug(), "zanovi-hotel-pms");
  // The product name is only trimmed and keeps its case: " Name " becomes "Name".
  EXPECT_EQ(named.ProductName(), "Name");
}

// The expected text fixes the writer's format: two-space indent, CRLF after every line including
// the last, keys in insertion order rather than sorted, and an empty array written as [].
TEST_F(ManagerTest, JsonStoresRoundTripByteForByteWithCrLfAndOwnerOnlyMode) {
  Json document = {
      {"enabled", true}, {"name", "Caf\xc3\xa9"}, {"list", {1, 2}}, {"empty", Json::array()}};
  {
    // The first write is made while holding the mutex returned by Lock(); the guard's block
    // releases it before the file is read back.
    std::lock_guard<std::mutex> guard(manager_.Lock());
    manager_.WriteJsonStore("zanovi_business.json", document);
  }
  const std::string written = testing::ReadFile(DataFile("zanovi_business.json"));
  EXPECT_EQ(
      written,
      "{\r\n  \"enabled\": true,\r\n  \"name\": \"Caf\xc3\xa9\",\r\n  \"list\": [\r\n    1,\r\n"
      "    2\r\n  ],\r\n  \"empty\": []\r\n}\r\n");
  // 0600 is owner read and write, with no access for group or others.
  EXPECT_EQ(FileMode(DataFile("zanovi_business.json").string()), 0600);
  // kObject asks for a top-level object; the result is tested as a bool and then dereferenced, and
  // the next test shows that failed reads come back empty.
  auto read = manager_.ReadJsonStore("zanovi_business.json", TZanoviManager::StoreKind::kObject);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, document);
  // Writing the parsed value again must reproduce the same bytes, so reading and writing are exact
  // inverses for this document.
  manager_.WriteJsonStore("zanovi_business.json", *read);
  EXPECT_EQ(testing::ReadFile(DataFile("zanovi_business.json")), written);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "data"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

// The same file is tried in several shapes: absent, a truncated array with no closing bracket, an
// object read as kArray and then as kObject, and a CRLF-formatted array like the writer's own
// output. Only complete JSON of the requested kind counts as present.
TEST_F(ManagerTest, StoresThatDoNotParseOrHoldAnotherKindCountAsMissing) {
  using Kind = TZanoviManager::StoreKind;
  EXPECT_FALSE(manager_.ReadJsonStore("zanovi_customers.json", Kind::kArray));
  testing::WriteFile(DataFile("zanovi_customers.json"), "[{\"a\":1}");
  EXPECT_FALSE(manager_.ReadJsonStore("zanovi_customers.json", Kind::kArray));
  testing::WriteFile(DataFile("zanovi_customers.json"), "{\"a\":1}");
  EXPECT_FALSE(manager_.ReadJsonStore("zanovi_customers.json", Kind::kArray));
  EXPECT_TRUE(manager_.ReadJsonStore("zanovi_customers.json", Kind::kObject));
  testing::WriteFile(DataFile("zanovi_customers.json"), "[\r\n  1\r\n]\r\n");
  EXPECT_TRUE(manager_.ReadJsonStore("zanovi_customers.json", Kind::kArray));
}

TEST(SuiteTextTest, UtilitiesFollowTheirRules) {
  // Short input gives a fixed eight asterisks, as both the 8-character value and " abc " show, so
  // the length is not revealed. The 17-character key keeps its first 5 and last 4 characters
  // around "...". Blank input becomes empty.
  EXPECT_EQ(MaskSecret("12345678"), "********");
  EXPECT_EQ(MaskSecret("sk_live_123456789"), "sk_li...6789");
  EXPECT_EQ(MaskSecret("   "), "");
  EXPECT_EQ(MaskSecret(" abc "), "********");
  // UrlEncode writes a space as %20 rather than +. It keeps -, ., _ and ~, and encodes + and each
  // non-ASCII byte as % followed by two upper-case hex digits.
  EXPECT_EQ(UrlEncode(" "), "%20");
  EXPECT_EQ(UrlEncode("~"), "~");
  EXPECT_EQ(UrlEncode("+"), "%2B");
  EXPECT_EQ(UrlEncode("a-b.c_d\xc3\xa9"), "a-b.c_d%C3%A9");
  // Every ampersand is escaped, even one that already starts an entity, and so are both quote
  // kinds; input that is already escaped comes out escaped twice.
  EXPECT_EQ(EscapeMarkup("&lt;"), "&amp;lt;");
  EXPECT_EQ(EscapeMarkup("<a href=\"x\">'</a>"), "&lt;a href=&quot;x&quot;&gt;&apos;&lt;/a&gt;");
  // Only the digits survive; the plus sign, brackets, spaces and dash are dropped.
  EXPECT_EQ(DigitsOnly("+254 (712) 34-56"), "2547123456");
  struct Case {
    const char* in;
    const char* out;
  };
  // Traces: a leading 0 is replaced by 254 (0712 345 678 gives +254712345678), and a 254 start is
  // kept. The nine-digit 712345678 and 112345678 get 254 in front. Other digit strings such as
  // 1234 just gain +, and text without digits gives empty.
  const Case kPhones[] = {
      {"0712 345 678", "+254712345678"},
      {"254712345678", "+254712345678"},
      {"712345678", "+254712345678"},
      {"112345678", "+254112345678"},
      {"1234", "+1234"},
      {"abc", ""},
      {"+44 20 7946 0958", "+442079460958"},
      {"0112345678", "+254112345678"},
  };
  for (const Case& c : kPhones) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PhoneToE164(c.in), c.out);
  }
}

// ApiBaseUrl reads ZANOVI_API_BASE and trims spaces and the trailing slash; a blank value falls
// back to an https default. The braces end each ScopedEnv's lifetime before the next one is made.
TEST(ManagerUrlsTest, EnvironmentMovesTheBases) {
  {
    ScopedEnv base("ZANOVI_API_BASE", "  http://127.0.0.1:9/base/  ");
    EXPECT_EQ(TZanoviManager::ApiBaseUrl(), "http://127.0.0.1:9/base");
  }
  {
    ScopedEnv blank("ZANOVI_API_BASE", "   ");
    EXPECT_TRUE(StartsWith(TZanoviManager::ApiBaseUrl(), "https://"));
  }
  // An empty ZANOVI_MSPACE_URL does not win. The store's mspaceEndpoint is used instead, trimmed
  // and with its trailing backslash removed.
  ScopedEnv no_env("ZANOVI_MSPACE_URL", "");
  const Json store = {{"mspaceEndpoint", " http://sms.example/send\\ "}};
  EXPECT_EQ(TZanoviManager::MspaceSendUrl(&store), "http://sms.example/send");
  const Json blank_store = {{"mspaceEndpoint", "  "}};
  // A blank endpoint, or no store at all, gives the default ending /smsapi/v2/sendtext.
  EXPECT_TRUE(EndsWith(TZanoviManager::MspaceSendUrl(&blank_store), "/smsapi/v2/sendtext"));
  EXPECT_TRUE(EndsWith(TZanoviManager::MspaceSendUrl(nullptr), "/smsapi/v2/sendtext"));
  // A non-empty variable overrides the stored endpoint, and its trailing slash is removed.
  ScopedEnv env("ZANOVI_MSPACE_URL", "http://127.0.0.1:9/sms/");
  EXPECT_EQ(TZanoviManager::MspaceSendUrl(&store), "http://127.0.0.1:9/sms");
}

TEST(OpenInBrowserTest, RefusesAllButPlainWebLinksAndHandsThoseOverAsOneArgument) {
  TempDir bin;
  const auto recorded = bin / "opened.txt";
  // The script named xdg-open appends "$#:$1", the argument count and the first argument, to
  // opened.txt. Its final line therefore shows how many arguments the URL arrived as.
  testing::WriteFile(bin / "xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + recorded.string() + "'\n");
  // owner_all gives the owner read, write and execute; the script must be executable to be run
  // through the PATH lookup.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // The temp folder comes first in PATH, so this script is found before any system xdg-open.
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  // Refused: empty or blank text, the file, ftp and javascript schemes, and https links that carry
  // a quote, $(...), a backtick, a double quote or a newline. None of these may reach the script.
  for (const char* refused :
       {"", "   ", "file:///etc/passwd", "ftp://x.example/", "javascript:alert(1)",
        "https://x.example/a'b", "https://x.example/$(id)", "https://x.example/`id`",
        "https://x.example/\"q", "https://x.example/\nline"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(TZanoviManager::OpenInBrowser(refused));
  }
  // Accepted after trimming: the upper-case scheme is allowed, and the inner space and & are kept.
  // The URL arrives as one argument, hence "1:" in the record.
  EXPECT_TRUE(TZanoviManager::OpenInBrowser("  HTTPS://Example.com/pay?a=1&b=2 x  "));
  // The launch can finish after OpenInBrowser returns, so the test polls for up to 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The stand-in creates the file before it writes the line: wait for the line.
  auto written = [&] {
    return std::filesystem::exists(recorded) && EndsWith(testing::ReadFile(recorded), "\n");
  };
  while (!written() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testing::ReadFile(recorded), "1:HTTPS://Example.com/pay?a=1&b=2 x\n");
}

// Each Step() counts as half a second. The 40th step gives the first backup check, so checks fall
// every 40 steps (20 s) and the job runs on every third check, every 120 steps (60 s). Traced: 40
// steps give 1 tick and 0 runs, 120 give 3 ticks and 1 run, and 240 give 2 runs.
TEST(SchedulerTest, BackupCheckEveryTwentySecondsAndTheJobEveryThird) {
  TempDir folder;
  TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay: Hotel & Lodge", folder.folder(), 1,
                         false);
  TZanoviBackupSchedulerThread scheduler(&manager);
  scheduler.Stop();  // the thread ends; the test drives the steps itself
  for (int step = 0; step < 39; ++step) scheduler.Step();
  EXPECT_EQ(manager.SchedulerTicks(), 0);
  scheduler.Step();  // 20 s
  EXPECT_EQ(manager.SchedulerTicks(), 1);
  EXPECT_EQ(manager.BackgroundJobRuns(), 0);
  for (int step = 0; step < 80; ++step) scheduler.Step();  // 60 s
  EXPECT_EQ(manager.SchedulerTicks(), 3);
  EXPECT_EQ(manager.BackgroundJobRuns(), 1);
  for (int step = 0; step < 120; ++step) scheduler.Step();
  EXPECT_EQ(manager.BackgroundJobRuns(), 2);
}

TEST(SchedulerTest, AStopIsSeenPromptlyAndTheOneShotJobRunsOnce) {
  TempDir folder;
  {
    TZanoviManager manager("zanovi-hotel-pms", "Zanovi Stay: Hotel & Lodge", folder.folder(), 1,
                           true);
    // The first StartBackgroundJob must run its job exactly once; the loop below polls for up to
    // 20 seconds.
    manager.StartBackgroundJob();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (manager.BackgroundJobRuns() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(manager.BackgroundJobRuns(), 1);
    manager.StartBackgroundJob();  // still sleeping when the manager goes: it never runs
  }
  SUCCEED();  // destruction returned: the scheduler and the sleeping one-shot were stopped
}

}  // namespace
}  // namespace zanovi
