// Hardware and printing: modems played by pseudo-terminals, printers and
// print jobs through a private CUPS scheduler whose printers write to files,
// so what reaches a printer is checked byte for byte.
#include "suite/integrations/hardware.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "suite/suite_fixture.h"
#include "support/cups_scheduler.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

using testing::CupsScheduler;
using testing::ReadFile;
using testing::SuiteFixture;

// A serial device played by a pseudo-terminal: each command line (ended by
// CR) that has an entry in the replies gets that reply; others get nothing.
// With no replies it is a port with nothing attached.
class FakeModem {
 public:
  // Opens a pseudo-terminal pair. If opening, granting or unlocking the master fails, it returns
  // early: device() stays empty and no serving thread starts, which callers catch by checking
  // device().empty(). The ptsname result is copied into device_ at once, and that slave path is
  // what the probe opens as its port.
  explicit FakeModem(std::map<std::string, std::string> replies = {})
      : replies_(std::move(replies)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    device_ = ptsname(master_);
    // Held open so the master never sees a hang-up between the probe's opens.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Serving starts last, once master_ and slave_ are set, because Serve reads master_ from the
    // new thread.
    thread_ = std::thread([this] { Serve(); });
  }
  // Sets stop_ and joins before closing any descriptor. Serve wakes from poll at least every 20
  // ms, so the join returns within about one poll period. Closing first would leave the thread
  // polling or reading a closed or reused descriptor.
  ~FakeModem() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // The slave side's path, handed to ProbeModems as the port name. It is empty when setup failed.
  const std::string& device() const { return device_; }

 private:
  // Runs on the serving thread. It gathers bytes from the master into pending and answers each
  // complete CR-ended command found there. Because pending outlives a single read, a command split
  // over several writes is still matched once its CR arrives.
  void Serve() {
    std::string pending;
    while (!stop_) {
      pollfd waiting{master_, POLLIN, 0};
      // The 20 ms timeout bounds how long a set stop_ can go unseen. A timeout, a poll error or an
      // event other than input just loops back to check stop_.
      if (::poll(&waiting, 1, 20) <= 0 || (waiting.revents & POLLIN) == 0) continue;
      char chunk[256];
      const ssize_t count = ::read(master_, chunk, sizeof chunk);
      // A failed or empty read is retried rather than ending the loop, so stop_ is what ends
      // serving.
      if (count <= 0) continue;
      // Line feeds (which may come in a read of their own) end nothing.
      for (ssize_t i = 0; i < count; ++i)
        if (chunk[i] != '\n') pending.push_back(chunk[i]);
      size_t end;
      // Example: pending "AT+GMM\rAT+CG" yields the command "AT+GMM" and leaves "AT+CG" waiting
      // for its CR.
      while ((end = pending.find('\r')) != std::string::npos) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 1);
        // The lookup is on the whole line as sent. An unlisted command gets nothing written back,
        // which the probe sees as a silent port.
        const auto reply = replies_.find(command);
        if (reply != replies_.end()) {
          // The attribute keeps the ignored result from raising a warning. A short or failed write
          // leaves the probe with a partial reply or none.
          [[maybe_unused]] const ssize_t written =
              ::write(master_, reply->second.data(), reply->second.size());
        }
      }
    }
  }

  // Maps each command line (without its CR) to the exact bytes written back, any echo included.
  std::map<std::string, std::string> replies_;
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  // Atomic because the destructor writes it while Serve reads it on the other thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Builds one expected modem entry. Expectations are compared as DumpJson text, so these keys must
// come in the order the probe writes them.
Json Modem(const std::string& model, const std::string& port, const std::string& imei) {
  return Json{{"model", model}, {"port", port}, {"imei", imei}, {"status", "Ready"}};
}

// Builds one expected printer entry. Its key order matters for the same reason as in Modem.
Json Printer(const std::string& name, const std::string& port, bool is_default,
             const std::string& status) {
  return Json{{"name", name}, {"port", port}, {"isDefault", is_default}, {"status", status}};
}

// The model expected when a port gives no usable model reply. Example: "/dev/pts/3" gives "Serial
// / USB GSM Modem (/dev/pts/3)".
std::string SerialModel(const std::string& device) {
  return "Serial / USB GSM Modem (" + device + ")";
}

using testing::ScopedEnv;

TEST(HardwareModemProbeTest, ReadsModelAndImeiAndListsEveryPortOnce) {
  // A modem that echoes its commands, as GSM modems do out of the box, and
  // prints a 16-digit run: the IMEI is its first 15 digits.
  FakeModem sim800({{"AT+GMM", "AT+GMM\r\r\nSIM800 R14.18\r\n\r\nOK\r\n"},
                    {"AT+CGSN", "AT+CGSN\r\r\n8674400312345678\r\n\r\nOK\r\n"}});
  // refusing answers its model query with ERROR and gives only a 5-digit serial, so it gets the
  // generic model and an empty IMEI. bare_ok answers the model query with a bare OK, so its model
  // falls back too, but its 15-digit serial is kept.
  FakeModem refusing({{"AT+GMM", "\r\nERROR\r\n"}, {"AT+CGSN", "\r\n12345\r\n\r\nOK\r\n"}});
  FakeModem bare_ok({{"AT+GMM", "\r\nOK\r\n"}, {"AT+CGSN", "\r\n353010111111110\r\nOK\r\n"}});
  FakeModem silent;
  ASSERT_FALSE(sim800.device().empty());
  // A path with no device behind it is still listed, with the generic model and no IMEI.
  const std::string missing = "/dev/ttyUSB-zanovi-missing";

  // Seven paths go in and six entries are expected. The second silent path is dropped, while the
  // repeated sim800 path is listed again.
  const Json modems = ProbeModems({sim800.device(), refusing.device(), bare_ok.device(),
                                   silent.device(), missing, silent.device(), sim800.device()});

  const Json expected = Json::array({
      Modem("SIM800 R14.18", sim800.device(), "867440031234567"),
      Modem(SerialModel(refusing.device()), refusing.device(), ""),
      Modem(SerialModel(bare_ok.device()), bare_ok.device(), "353010111111110"),
      Modem(SerialModel(silent.device()), silent.device(), ""),
      Modem(SerialModel(missing), missing, ""),
      // A port seen again is listed again only when it told an IMEI.
      Modem("SIM800 R14.18", sim800.device(), "867440031234567"),
  });
  // Compared as dumped text, so both the order of entries and the order of keys count.
  EXPECT_EQ(DumpJson(modems), DumpJson(expected));
}

class HardwareScanTest : public SuiteFixture {};

TEST_F(HardwareScanTest, AnswersEmptyListsWithoutCupsOrPortsAndKeepsTheReplyAsSnapshot) {
  // CUPS_SERVER points at a socket path in the fixture folder where nothing listens, so the scan
  // reaches no scheduler and finds no printers.
  ScopedEnv no_scheduler("CUPS_SERVER", (dir_ / "no-scheduler.sock").string());
  // An older snapshot is stored first, to show that the scan replaces it with its own reply.
  manager_.SetHardwareSnapshot(R"({"printers":[{"name":"old"}],"modems":[]})");
  int status = 0;

  const std::string reply = ScanHardware(manager_, {}, status);

  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply, R"({"ok":true,"scannedAt":"2025-03-14 09:05:07","printers":[],"modems":[]})");
  EXPECT_EQ(manager_.HardwareSnapshot(), reply);
}

TEST_F(HardwareScanTest, ListsTheModemsOfTheGivenPorts) {
  ScopedEnv no_scheduler("CUPS_SERVER", (dir_ / "no-scheduler.sock").string());
  FakeModem modem(
      {{"AT+GMM", "\r\nE173\r\n\r\nOK\r\n"}, {"AT+CGSN", "\r\n356789012345678\r\n\r\nOK\r\n"}});
  int status = 0;

  // Only the ports passed in are probed. With the empty list in the previous test, no modem
  // appeared.
  const std::string reply = ScanHardware(manager_, {modem.device()}, status);

  const Json expected = {
      {"ok", true},
      {"scannedAt", "2025-03-14 09:05:07"},
      {"printers", Json::array()},
      {"modems", Json::array({Modem("E173", modem.device(), "356789012345678")})}};
  EXPECT_EQ(reply, DumpJson(expected));
  EXPECT_EQ(manager_.HardwareSnapshot(), reply);
}

// Two printers, "desk" (the system default) and "kitchen", each writing its
// jobs to a file of its own.
class HardwarePrintingTest : public SuiteFixture {
 protected:
  // Skips when the CUPS tools are missing. Otherwise it starts a private scheduler, adds desk and
  // kitchen as file printers, and makes desk the system default. Every step asserts with the
  // scheduler's error text, so a failed step stops SetUp there.
  void SetUp() override {
    if (!CupsScheduler::Installed())
      GTEST_SKIP() << "CUPS (cupsd, lp, lpstat, lpadmin) is not installed";
    // Emplaced only after the install check, so a skipped test never constructs a scheduler.
    scheduler_.emplace();
    ASSERT_TRUE(scheduler_->Start()) << scheduler_->error();
    ASSERT_TRUE(scheduler_->AddFilePrinter("desk", Output("desk"))) << scheduler_->error();
    ASSERT_TRUE(scheduler_->AddFilePrinter("kitchen", Output("kitchen"))) << scheduler_->error();
    ASSERT_TRUE(scheduler_->SetDefault("desk")) << scheduler_->error();
  }

  // Each printer writes to "printed-<name>" in the fixture folder; for example, kitchen writes to
  // dir_/printed-kitchen. An absent file shows that the printer received nothing.
  std::filesystem::path Output(const std::string& printer) const {
    return dir_ / ("printed-" + printer);
  }

  // What the printer printed last, once every job is done.
  std::string Printed(const std::string& printer) {
    // A print call can return before the scheduler has written the job, so the file is read only
    // once every job is done.
    EXPECT_TRUE(scheduler_->WaitUntilIdle()) << scheduler_->error();
    return ReadFile(Output(printer));
  }

  // Writes an integrations store holding only defaultPrinter, taking the manager's lock around
  // WriteJsonStore. PrintText falls back to this name when the request gives no usable printer
  // name.
  void StoreDefaultPrinter(const std::string& printer) {
    std::lock_guard<std::mutex> lock(manager_.Lock());
    manager_.WriteJsonStore("zanovi_integrations.json", Json{{"defaultPrinter", printer}});
  }

  // True when the updates folder holds nothing. Each print test checks this to show that printing
  // leaves no file there.
  bool UpdatesFolderEmpty() const { return std::filesystem::is_empty(manager_.UpdatesFolder()); }

  std::optional<CupsScheduler> scheduler_;
};

TEST_F(HardwarePrintingTest, ScanListsEveryQueueWithItsDeviceDefaultAndState) {
  ASSERT_TRUE(scheduler_->AddFilePrinter("bar", Output("bar")));
  ASSERT_TRUE(scheduler_->AddFilePrinter("spare", Output("spare")));
  ASSERT_TRUE(scheduler_->Stop("bar"));
  ASSERT_TRUE(scheduler_->Refuse("spare"));
  int status = 0;

  const std::string reply = ScanHardware(manager_, {}, status);

  const Json expected = {
      {"ok", true},
      {"scannedAt", "2025-03-14 09:05:07"},
      {"printers", Json::array({
                       Printer("bar", "file://" + Output("bar").string(), false, "Offline"),
                       Printer("desk", "file://" + Output("desk").string(), true, "Ready"),
                       Printer("kitchen", "file://" + Output("kitchen").string(), false, "Ready"),
                       Printer("spare", "file://" + Output("spare").string(), false, "Offline"),
                   })},
      {"modems", Json::array()}};
  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply, DumpJson(expected));
  EXPECT_EQ(manager_.HardwareSnapshot(), reply);
}

TEST_F(HardwarePrintingTest, BlankContentPrintsTheTestPageOnTheStoredDefaultPrinter) {
  StoreDefaultPrinter("kitchen");
  int status = 0;

  // Content of only spaces counts as blank, so the test page is printed instead.
  const std::string reply = PrintText(manager_, Json{{"content", "   "}}, status);

  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply, R"({"ok":true,"message":"Sent print job cleanly to kitchen."})");
  // The rule is forty '=' characters. The page uses CRLF line ends and ends with the rule plus two
  // empty lines. MachineId is the manager's own value, so the expected text is built at run time.
  const std::string rule = "========================================\r\n";
  EXPECT_EQ(Printed("kitchen"),
            rule +
                "  ZANOVI STAY: HOTEL & LODGE\r\n"
                "  Zanovi Stay: Hotel & Lodge \xE2\x80\x94 Hardware Printer Test\r\n" +
                rule + "Workstation : " + manager_.MachineId() +
                "\r\n"
                "Timestamp   : 2025-03-14 09:05:07\r\n"
                "Printer     : kitchen\r\n"
                "----------------------------------------\r\n"
                "Hardware printer communication verified!\r\n"
                "Powered by Zanovi\r\n"
                "https://zanovi.co.ke\r\n" +
                rule + "\r\n\r\n");
  // desk is the system default yet got nothing: for this page, the stored default wins.
  EXPECT_FALSE(std::filesystem::exists(Output("desk")));
  EXPECT_TRUE(UpdatesFolderEmpty());
}

TEST_F(HardwarePrintingTest, ChoosesThePrinterAsTheRequestSays) {
  StoreDefaultPrinter("kitchen");
  struct Case {
    const char* what;
    Json request;
    const char* printer;  // whose file receives the job
    const char* message;
  };
  // Together the cases show the order of choice. A text printerName is trimmed and used. A missing
  // or non-text printerName uses the stored default. An empty one uses the system default, which
  // the message names "System Default Printer" rather than desk.
  const Case kCases[] = {
      {"named, trimmed",
       Json{{"printerName", " desk "}, {"content", " Folio FL-2025-0001\nKES 12,500.00 "}}, "desk",
       R"({"ok":true,"message":"Sent print job cleanly to desk."})"},
      {"no key: the stored default", Json{{"content", "Folio FL-2025-0001\nKES 12,500.00"}},
       "kitchen", R"({"ok":true,"message":"Sent print job cleanly to kitchen."})"},
      {"not a text: the stored default",
       Json{{"printerName", 7}, {"content", "Folio FL-2025-0001\nKES 12,500.00"}}, "kitchen",
       R"({"ok":true,"message":"Sent print job cleanly to kitchen."})"},
      {"empty: the system default",
       Json{{"printerName", ""}, {"content", "Folio FL-2025-0001\nKES 12,500.00"}}, "desk",
       R"({"ok":true,"message":"Sent print job cleanly to System Default Printer."})"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    // Both outputs are removed before each case, so an absent file afterwards proves the other
    // printer got nothing.
    std::filesystem::remove(Output("desk"));
    std::filesystem::remove(Output("kitchen"));
    int status = 0;

    const std::string reply = PrintText(manager_, test.request, status);

    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, test.message);
    // The content's outer spaces are trimmed and one CRLF is appended, while the inner LF stays as
    // sent.
    EXPECT_EQ(Printed(test.printer), "Folio FL-2025-0001\nKES 12,500.00\r\n");
    EXPECT_FALSE(
        std::filesystem::exists(Output(test.printer == std::string("desk") ? "kitchen" : "desk")));
    EXPECT_TRUE(UpdatesFolderEmpty());
  }
}

TEST_F(HardwarePrintingTest, CashDrawerPulseReachesThePrinterAsSixRawBytes) {
  StoreDefaultPrinter("kitchen");
  // Built with an explicit length because the bytes include NULs, and the C-string constructor
  // would stop at the first one.
  const std::string pulse("\x1B\x70\x00\x19\xFA\x00", 6);
  int status = 0;

  EXPECT_EQ(OpenCashDrawer(manager_, Json{{"printerName", "kitchen"}}, status),
            R"({"ok":true,"message":"Sent print job cleanly to kitchen."})");
  EXPECT_EQ(status, 200);
  // The file must equal the six bytes exactly: no trimming and no CRLF added, unlike text jobs.
  EXPECT_EQ(Printed("kitchen"), pulse);

  // Without a printer name the drawer opens on the system default printer,
  // not on the stored one.
  EXPECT_EQ(OpenCashDrawer(manager_, Json::object(), status),
            R"({"ok":true,"message":"Sent print job cleanly to System Default Printer."})");
  EXPECT_EQ(Printed("desk"), pulse);
  EXPECT_TRUE(UpdatesFolderEmpty());
}

TEST_F(HardwarePrintingTest, RefusedJobsAnswer422WithTheSpoolersOwnWords) {
  ASSERT_TRUE(scheduler_->Stop("desk"));
  ASSERT_TRUE(scheduler_->AddFilePrinter("spare", Output("spare")));
  ASSERT_TRUE(scheduler_->Refuse("spare"));
  struct Case {
    const char* what;
    Json request;
    std::string reason_start;
    std::string reason_end;
  };
  // desk is both stopped and the system default, so the empty-name case reaches the same stopped
  // queue as naming desk.
  const Case kCases[] = {
      {"stopped printer", Json{{"printerName", "desk"}, {"content", "x"}},
       "printer desk disabled since ", "Paused"},
      {"stopped system default", Json{{"printerName", ""}, {"content", "x"}},
       "printer desk disabled since ", "Paused"},
      {"unknown printer", Json{{"printerName", "nowhere"}, {"content", "x"}},
       "lp: Error - The printer or class does not exist.", ""},
      {"printer refusing jobs", Json{{"printerName", "spare"}, {"content", "x"}},
       "lp: Destination \"spare\" is not accepting jobs.", ""},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    int status = 0;

    const std::string reply = PrintText(manager_, test.request, status);

    EXPECT_EQ(status, 422);
    // The prefix is checked as text first, so a reply that is not JSON fails here, with the reply
    // shown, before parse can throw.
    ASSERT_EQ(reply.rfind(R"({"ok":false,"error":")", 0), 0u) << reply;
    const Json body = Json::parse(reply);
    EXPECT_EQ(body["ok"], false);
    const std::string error = body["error"].get<std::string>();
    // The spooler's message sits between a fixed opening and closing. Only the two ends are
    // compared, because the part after "disabled since " varies.
    const std::string opening = "Printer spooler could not dispatch job (" + test.reason_start;
    const std::string closing =
        test.reason_end + "). Check that a printer is connected and online.";
    EXPECT_EQ(error.substr(0, opening.size()), opening) << error;
    // Guards the substr below, which would throw if the error were shorter than the closing text.
    ASSERT_GE(error.size(), closing.size());
    EXPECT_EQ(error.substr(error.size() - closing.size()), closing) << error;
    EXPECT_TRUE(UpdatesFolderEmpty());
  }
  // Nothing was printed, and no job was left waiting on the stopped queue.
  EXPECT_TRUE(scheduler_->WaitUntilIdle()) << scheduler_->error();
  EXPECT_FALSE(std::filesystem::exists(Output("desk")));
  EXPECT_FALSE(std::filesystem::exists(Output("spare")));
}

TEST_F(HardwarePrintingTest, CashDrawerOnAStoppedPrinterAnswers422) {
  ASSERT_TRUE(scheduler_->Stop("kitchen"));
  int status = 0;

  const Json body = Json::parse(OpenCashDrawer(manager_, Json{{"printerName", "kitchen"}}, status));

  EXPECT_EQ(status, 422);
  EXPECT_EQ(body["ok"], false);
  // Only the part naming the stopped queue is checked, since the rest of the spooler text varies.
  EXPECT_NE(body["error"].get<std::string>().find("(printer kitchen disabled since "),
            std::string::npos);
  EXPECT_TRUE(UpdatesFolderEmpty());
}

}  // namespace
}  // namespace zanovi
