/*
 * These tests cover the business profile, customer book and notification handlers, each run
 * against SuiteFixture's manager_, data folder and settable clock. Handlers are called directly
 * with a method, query or request Json, and their reply text or parsed reply is compared exactly,
 * including member order. Stored state is read back through the same handlers or straight from the
 * data files. The notification tests put a shell script named notify-send alone on PATH and shape
 * the display environment, then watch whether Notify runs it, with which arguments and with which
 * exit status, through an arguments file the script writes.
 */
#include "suite/integrations/business.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "suite/integrations/integration_store.h"
#include "suite/suite_fixture.h"
#include "support/scoped_env.h"

namespace zanovi::testing {
namespace {

// Collects keys in the object's own iteration order so tests can assert member order.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

using testing::ScopedEnv;

// ---- Business profile ----

using BusinessProfileTest = SuiteFixture;

// With no stored profile, GET gives an empty profile object.
TEST_F(BusinessProfileTest, ReadOfAMissingProfileIsEmpty) {
  EXPECT_EQ(HandleBusinessProfile(manager_, "GET", Json::object()), R"({"ok":true,"profile":{}})");
}

// Text values are trimmed of spaces and tabs, and a non-text value is stored as "". A later save
// merges into the stored profile: kraPin is overwritten, businessName and phone are kept, and
// _znvToken is dropped.
TEST_F(BusinessProfileTest, SaveTrimsTextsStoresOtherValuesAsEmptyAndKeepsOtherMembers) {
  EXPECT_EQ(HandleBusinessProfile(manager_, "POST",
                                  Json{{"businessName", "  Lakeview Lodge \t"},
                                       {"kraPin", "P051234567X"},
                                       {"phone", 254712345678}}),
            R"({"ok":true,"profile":{"businessName":"Lakeview Lodge","kraPin":"P051234567X",)"
            R"("phone":""},"message":"Business details & Tax PIN saved."})");

  HandleBusinessProfile(
      manager_, "POST",
      Json{{"kraPin", "P000000001Z"}, {"_znvToken", "ZNVSESS-0123456789ABCDEF01234567"}});
  const Json profile =
      Json::parse(HandleBusinessProfile(manager_, "GET", Json::object()))["profile"];
  EXPECT_EQ(profile,
            (Json{{"businessName", "Lakeview Lodge"}, {"kraPin", "P000000001Z"}, {"phone", ""}}));
  // The session token sent with every request is not a business detail.
  EXPECT_EQ(ReadFile(DataFile("zanovi_business.json")).find("ZNVSESS"), std::string::npos);
}

// ---- Customer book ----

class CustomersTest : public SuiteFixture {
 protected:
  // Wraps HandleCustomers, checks the status it leaves and parses the reply. status starts at 200,
  // so only a handler that changes it shows a different code.
  Json Call(const std::string& method, const Json& request, const std::string& query = "",
            int expected_status = 200) {
    int status = 200;
    const std::string reply = HandleCustomers(manager_, method, query, request, status);
    EXPECT_EQ(status, expected_status) << reply;
    return Json::parse(reply);
  }
  Json Save(const Json& request) { return Call("POST", request); }
  // Lists the customer ids in stored order, read through a GET.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    const Json reply = Call("GET", Json::object());
    for (const Json& customer : reply["customers"])
      ids.push_back(customer["id"].get<std::string>());
    return ids;
  }
};

// A missing, blank or non-text name gives 422 with a fixed message, and no customers file is
// created.
TEST_F(CustomersTest, SaveWithoutANameIsRefused) {
  for (const Json& request : {Json::object(), Json{{"name", "   "}}, Json{{"name", 12}}}) {
    int status = 200;
    EXPECT_EQ(HandleCustomers(manager_, "POST", "", request, status),
              R"({"ok":false,"error":"Enter customer name."})");
    EXPECT_EQ(status, 422);
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("zanovi_customers.json")));
}

// After the clock moves 42 ms, the id is CUST- followed by the clock's time digits down to
// milliseconds, ending in 042. Texts are trimmed, kraPin and nfcTag are upper-cased, the token is
// dropped and members follow a fixed order with updatedAt last. The reply carries the saved entry
// and the whole list.
TEST_F(CustomersTest, NewCustomerGetsATimeIdAndCleanedMembersInOrder) {
  clock_.AdvanceMs(42);
  const Json reply = Save(Json{{"name", " Achieng Otieno "},
                               {"phone", " 0712 345 678 "},
                               {"email", "a@x.ke "},
                               {"kraPin", " a012345678b"},
                               {"address", "Kisumu"},
                               {"nfcTag", "04a1b2c3"},
                               {"notes", " prefers room 12 "},
                               {"_znvToken", "ZNVSESS-0123456789ABCDEF01234567"}});
  EXPECT_EQ(Keys(reply), (std::vector<std::string>{"ok", "customer", "customers", "message"}));
  EXPECT_EQ(reply["message"], "Customer saved for instant recall!");
  const Json expected = {{"id", "CUST-20250314090507042"},
                         {"name", "Achieng Otieno"},
                         {"phone", "0712 345 678"},
                         {"email", "a@x.ke"},
                         {"kraPin", "A012345678B"},
                         {"address", "Kisumu"},
                         {"nfcTag", "04A1B2C3"},
                         {"notes", "prefers room 12"},
                         {"updatedAt", "2025-03-14 09:05:07"}};
  EXPECT_EQ(reply["customer"], expected);
  EXPECT_EQ(Keys(reply["customer"]), Keys(expected));
  EXPECT_EQ(reply["customers"], Json::array({expected}));
}

// The id is trimmed before matching, so " C1 " replaces C1. The replaced entry moves to the front
// with a new updatedAt from the clock that was just set.
TEST_F(CustomersTest, SavingAnIdAgainReplacesItAndMovesItToTheFront) {
  Save(Json{{"id", "C1"}, {"name", "Wanjiru"}});
  Save(Json{{"id", "C2"}, {"name", "Kamau"}});
  clock_.Set({2025, 3, 15, 10, 0, 0});
  const Json reply = Save(Json{{"id", " C1 "}, {"name", "Wanjiru K."}, {"phone", "0722"}});
  ASSERT_EQ(reply["customers"].size(), 2u);
  EXPECT_EQ(reply["customers"][0]["id"], "C1");
  EXPECT_EQ(reply["customers"][0]["name"], "Wanjiru K.");
  EXPECT_EQ(reply["customers"][0]["updatedAt"], "2025-03-15 10:00:00");
  EXPECT_EQ(reply["customers"][1]["id"], "C2");
}

// A new entry with exactly the same name and phone removes the older one. A different phone or a
// different letter case keeps it, and the list stays newest first.
TEST_F(CustomersTest, SameNameAndPhoneReplacesAnOlderEntry) {
  Save(Json{{"id", "OLD"}, {"name", "Mwangi"}, {"phone", "0711"}});
  Save(Json{{"id", "OTHER-PHONE"}, {"name", "Mwangi"}, {"phone", "0799"}});
  Save(Json{{"id", "OTHER-CASE"}, {"name", "mwangi"}, {"phone", "0711"}});
  Save(Json{{"id", "NEW"}, {"name", "Mwangi"}, {"phone", "0711"}});
  EXPECT_EQ(Ids(), (std::vector<std::string>{"NEW", "OTHER-CASE", "OTHER-PHONE"}));
}

// DELETE takes the id from the query, where the name "ID" matches ignoring case. POST deletes when
// action equals delete ignoring case, with the id trimmed. The delete reply holds only ok and
// customers.
TEST_F(CustomersTest, DeleteByQueryOrByBodyAction) {
  Save(Json{{"id", "A"}, {"name", "Ann"}});
  Save(Json{{"id", "B"}, {"name", "Ben"}});
  Save(Json{{"id", "C"}, {"name", "Cy"}});

  Json reply = Call("DELETE", Json::object(), "x=1&ID=B");
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["customers"].size(), 2u);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"C", "A"}));

  reply = Call("POST", Json{{"action", "DeLeTe"}, {"id", " A "}});
  EXPECT_EQ(Keys(reply), (std::vector<std::string>{"ok", "customers"}));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"C"}));

  // An unknown id rewrites the list unchanged.
  Call("DELETE", Json::object(), "id=NOPE");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"C"}));
}

TEST_F(CustomersTest, NonObjectEntriesAreDroppedOnWrite) {
  // A delete with an unknown id forces the list to be rewritten, and only object entries survive
  // the rewrite.
  WriteFile(DataFile("zanovi_customers.json"), R"([7,{"id":"K","name":"Kip"},"x"])");
  const Json reply = Call("DELETE", Json::object(), "id=NOPE");
  EXPECT_EQ(reply["customers"], Json::parse(R"([{"id":"K","name":"Kip"}])"));
}

TEST_F(CustomersTest, StoreOfTheWrongKindListsEmpty) {
  // A store holding an object instead of an array lists as empty.
  WriteFile(DataFile("zanovi_customers.json"), R"({"id":"K"})");
  EXPECT_EQ(Call("GET", Json::object()), Json::parse(R"({"ok":true,"customers":[]})"));
}

// ---- Notifications ----

class NotifyTest : public SuiteFixture {
 protected:
  // notify-send stand-in that writes each argument on its own line.
  void InstallStandIn(int exit_code = 0) {
    // The script writes each argument on its own line into args_file_ and exits with the given
    // code. chmod 0755 makes it runnable.
    const std::filesystem::path script = bin_.path() / "notify-send";
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                          args_file_.string() + "'\nexit " + std::to_string(exit_code) + "\n");
    ::chmod(script.c_str(), 0755);
  }
  // "<not run>" stands for a missing arguments file, meaning the script never ran.
  std::string RecordedArgs() {
    return std::filesystem::exists(args_file_) ? ReadFile(args_file_) : std::string("<not run>");
  }
  // Notifications are switched through the integrations save handler.
  void SetNotificationsEnabled(bool enabled) {
    HandleSaveIntegrations(manager_, Json{{"notificationsEnabled", enabled}});
  }

  TempDir bin_;
  // This member is declared after bin_ because members are built in declaration order, and bin_
  // must already exist when its path is read here.
  std::filesystem::path args_file_ = bin_.path() / "args.txt";
  // PATH holds only the stand-in's folder; a session bus address stands for
  // a desktop session.
  ScopedEnv path_{"PATH", bin_.path().string()};
  // DISPLAY and WAYLAND_DISPLAY are unset, so only the bus address is present. Removing that
  // address stops the script from running, as FailingNotifySendOrNoDesktopSessionGivesFalse shows.
  ScopedEnv display_{"DISPLAY", std::nullopt};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
};

TEST_F(NotifyTest, WithoutNotifySendTheEntryIsLoggedAndTheResultIsFalse) {
  // With notify-send absent from PATH, Notify returns false yet still logs the entry. Title and
  // body are trimmed, kind is kept and createdAt comes from the clock, with members in the order
  // createdAt, title, body, kind.
  EXPECT_FALSE(Notify(manager_, " Backup ", " Backup finished ", false, "backup"));
  const Json log = LoadNotifications(manager_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (Json{{"createdAt", "2025-03-14 09:05:07"},
                          {"title", "Backup"},
                          {"body", "Backup finished"},
                          {"kind", "backup"}}));
  EXPECT_EQ(Keys(log[0]), (std::vector<std::string>{"createdAt", "title", "body", "kind"}));
}

TEST_F(NotifyTest, ShownThroughNotifySendWithTheTitleAndBodyAsArguments) {
  InstallStandIn();
  // A blank title is replaced by the app name. The body is passed unchanged as one argument after
  // "--", so its leading dash, quotes and $ are neither read as options nor expanded. With no kind
  // given, it is logged as info.
  EXPECT_TRUE(Notify(manager_, "  ", "-rf 'quoted' $HOME"));
  EXPECT_EQ(RecordedArgs(),
            "--app-name=Zanovi Stay: Hotel & Lodge\n--icon=dialog-information\n"
            "--expire-time=4000\n--\nZanovi Stay: Hotel & Lodge\n-rf 'quoted' $HOME\n");
  EXPECT_EQ(LoadNotifications(manager_)[0]["title"], "Zanovi Stay: Hotel & Lodge");
  EXPECT_EQ(LoadNotifications(manager_)[0]["kind"], "info");
}

// A non-zero exit from the script and a missing session bus both give false, yet both calls are
// logged.
TEST_F(NotifyTest, FailingNotifySendOrNoDesktopSessionGivesFalse) {
  InstallStandIn(/*exit_code=*/1);
  EXPECT_FALSE(Notify(manager_, "T", "failing"));

  InstallStandIn();
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  // Removing the arguments file first means a "<not run>" result proves the second call never
  // started the script.
  std::filesystem::remove(args_file_);
  EXPECT_FALSE(Notify(manager_, "T", "no session"));
  EXPECT_EQ(RecordedArgs(), "<not run>");
  EXPECT_EQ(LoadNotifications(manager_).size(), 2u);
}

// With notifications switched off, Notify logs but does not run the script unless force is true.
TEST_F(NotifyTest, SwitchedOffNotificationsAreLoggedButShownOnlyWhenForced) {
  InstallStandIn();
  SetNotificationsEnabled(false);
  EXPECT_FALSE(Notify(manager_, "T", "quiet"));
  EXPECT_EQ(RecordedArgs(), "<not run>");
  EXPECT_TRUE(Notify(manager_, "T", "forced", /*force=*/true));
  EXPECT_EQ(LoadNotifications(manager_).size(), 2u);
}

// A body of only blanks is neither logged nor shown.
TEST_F(NotifyTest, BlankBodyLogsNothing) {
  InstallStandIn();
  EXPECT_FALSE(Notify(manager_, "T", " \t "));
  EXPECT_EQ(LoadNotifications(manager_), Json::array());
  EXPECT_EQ(RecordedArgs(), "<not run>");
}

TEST_F(NotifyTest, LogKeepsTheNewest25) {
  // After 26 notes the log keeps the newest 25, newest first, so note 1 is dropped.
  for (int i = 1; i <= 26; ++i) Notify(manager_, "T", "note " + std::to_string(i));
  const Json log = LoadNotifications(manager_);
  ASSERT_EQ(log.size(), 25u);
  EXPECT_EQ(log[0]["body"], "note 26");
  EXPECT_EQ(log[24]["body"], "note 2");
}

// An empty request logs the default title and body with kind info. osDelivered tells whether the
// script ran, kind is trimmed, and force counts only as the boolean true, not "yes". A blank body
// still gets an ok reply but leaves the log unchanged.
TEST_F(NotifyTest, HandleNotifyReplies) {
  EXPECT_EQ(
      HandleNotify(manager_, Json::object()),
      R"({"ok":true,"osDelivered":false,"message":"Notification logged in app alert center."})");
  Json log = LoadNotifications(manager_);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["title"], "Zanovi Stay: Hotel & Lodge");
  EXPECT_EQ(log[0]["body"], "Desktop & mobile notification channel active.");
  EXPECT_EQ(log[0]["kind"], "info");

  InstallStandIn();
  EXPECT_EQ(
      HandleNotify(manager_, Json{{"title", "Check-out"}, {"body", "Room 4"}, {"kind", " alert "}}),
      R"({"ok":true,"osDelivered":true,)"
      R"("message":"Notification logged and dispatched to OS notification center."})");
  EXPECT_EQ(LoadNotifications(manager_)[0]["kind"], "alert");

  SetNotificationsEnabled(false);
  EXPECT_EQ(
      HandleNotify(manager_, Json{{"body", "off"}, {"force", "yes"}}),
      R"({"ok":true,"osDelivered":false,"message":"Notification logged in app alert center."})");
  EXPECT_EQ(HandleNotify(manager_, Json{{"body", "forced"}, {"force", true}}),
            R"({"ok":true,"osDelivered":true,)"
            R"("message":"Notification logged and dispatched to OS notification center."})");

  log = LoadNotifications(manager_);
  EXPECT_EQ(
      HandleNotify(manager_, Json{{"body", "   "}}),
      R"({"ok":true,"osDelivered":false,"message":"Notification logged in app alert center."})");
  EXPECT_EQ(LoadNotifications(manager_), log);
}

}  // namespace
}  // namespace zanovi::testing
