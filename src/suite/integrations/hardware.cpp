// Hardware and printing over CUPS and the serial ports.
//
// Printers are read from CUPS with lpstat and jobs handed to it with lp; both
// run in the C locale (through env), so their lines read the same on every
// installation. Modems are probed with the AT exchange of a GSM modem.

#include "suite/integrations/hardware.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "common/request_values.h"
#include "common/text.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "suite/integrations/integration_store.h"
#include "suite/zanovi_manager.h"

namespace zanovi {
namespace {

constexpr int kSpoolerTimeoutMs = 8000;
// Serial exchange: write time-out, then how long each answer may take.
constexpr int kSerialWriteTimeoutMs = 500;
constexpr int kModelAnswerMs = 180;
constexpr int kImeiAnswerMs = 220;

constexpr char kDefaultPrinterName[] = "Windows Printer";
constexpr char kDefaultPrinterPort[] = "USB/Spooler";
constexpr char kDefaultModemModel[] = "USB GSM Modem";
constexpr char kSerialModemModel[] = "Serial / USB GSM Modem (%s)";

constexpr char kTitleSuffix[] = " \xE2\x80\x94 Hardware Printer Test";  // " — "
constexpr char kMakerName[] = "Zanovi";
constexpr char kMakerWebAddress[] = "https://zanovi.co.ke";

constexpr char kPrintedReply[] = R"({"ok":true,"message":"Sent print job cleanly to %s."})";
constexpr char kPrintFailedReply[] =
    R"({"ok":false,"error":"Printer spooler could not dispatch job (%s). Check that a printer is connected and online."})";
constexpr char kSystemDefaultPrinter[] = "System Default Printer";
constexpr char kNoPrinterQueue[] = "No active printer queue";

// ESC "p" 0 25 250, then a zero byte: pulse the drawer kick-out connector
// (pin 2) for 50 ms on, 500 ms off.
constexpr char kDrawerPulse[] = {'\x1B', 'p', '\x00', '\x19', '\xFA', '\x00'};
constexpr char kDrawerJobTitle[] = "Cash drawer";

// The integrations store, or its empty default when there is none. Caller
// holds the lock.
// Runs a CUPS command line tool in the C locale, so its messages are the
// untranslated ones this file reads.
ProcessResult RunCupsTool(const char* tool, const std::vector<std::string>& args) {
  std::vector<std::string> command = {"LC_ALL=C", tool};
  command.insert(command.end(), args.begin(), args.end());
  return RunProcess("env", command, kSpoolerTimeoutMs);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// A device URI without the password of its user part, so a queue set up
// with credentials never shows them in the snapshot.
std::string WithoutPassword(const std::string& uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string::npos) return uri;
  const size_t authority = scheme_end + 3;
  const size_t authority_end = uri.find('/', authority);
  const size_t at = uri.rfind('@', authority_end == std::string::npos ? uri.size() : authority_end);
  if (at == std::string::npos || at < authority) return uri;
  const size_t colon = uri.find(':', authority);
  if (colon == std::string::npos || colon > at) return uri;
  return uri.substr(0, colon) + uri.substr(at);
}

// The system default destination named by "lpstat -d"; empty when none.
std::string DefaultDestination() {
  const ProcessResult result = RunCupsTool("lpstat", {"-d"});
  if (!result.ok) return {};
  constexpr char kPrefix[] = "system default destination: ";
  for (const std::string& line : Lines(result.output)) {
    if (!StartsWith(line, kPrefix)) continue;
    std::string name = Trim(line.substr(sizeof kPrefix - 1));
    return name.substr(0, name.find('/'));  // a saved instance prints as name/instance
  }
  return {};
}

// The "lpstat -p" line of a stopped queue ("printer X disabled since ...",
// with its reason on the following lines); empty when the queue is running
// or CUPS does not know it.
std::string StoppedQueueReport(const std::string& printer) {
  const ProcessResult result = RunCupsTool("lpstat", {"-p", printer});
  if (!result.ok) return {};
  const std::vector<std::string> words = Words(result.output);
  if (words.size() >= 3 && words[0] == "printer" && LowerAscii(words[1]) == LowerAscii(printer) &&
      words[2] == "disabled")
    return result.output;
  return {};
}

// The file of one print job in the updates folder: "print_" + the tick
// count, with a counter added when another job took that name in the same
// millisecond. Owner-only, since a job can hold a guest's receipt.
std::string WriteJobFile(const TZanoviManager& manager, const std::string& bytes,
                         const char* extension, std::string& error) {
  const std::string folder = manager.UpdatesFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string stem = folder + "print_" + std::to_string(CurrentClock().SteadyMs());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path =
        stem + (attempt == 0 ? std::string() : "_" + std::to_string(attempt)) + extension;
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
      if (errno == EEXIST) continue;
      error = std::error_code(errno, std::generic_category()).message();
      return {};
    }
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
      error = std::error_code(written ? errno : write_errno, std::generic_category()).message();
      std::filesystem::remove(path, ignored);
      return {};
    }
    return path;
  }
  error = "no free print job file name";
  return {};
}

// Hands one job to CUPS: to the named printer, else to the system default.
// A stopped queue would hold the job without printing it, so it is refused
// here with CUPS's own report. The job file is deleted in every case.
std::string SendPrintJob(const TZanoviManager& manager, const std::string& printer,
                         const std::string& bytes, bool raw, const std::string& title,
                         int& status) {
  auto refuse = [&](const std::string& reason) {
    status = 422;
    return Format(kPrintFailedReply,
                  JsonEscape(ToValidUtf8(reason.empty() ? kNoPrinterQueue : reason)).c_str());
  };

  std::string error;
  const std::string job_file = WriteJobFile(manager, bytes, raw ? ".bin" : ".txt", error);
  if (job_file.empty()) return refuse("the print job file could not be written: " + error);

  const std::string destination = printer.empty() ? DefaultDestination() : printer;
  std::string stopped = destination.empty() ? std::string() : StoppedQueueReport(destination);
  ProcessResult result;
  if (stopped.empty()) {
    std::vector<std::string> args;
    if (!printer.empty()) args.insert(args.end(), {"-d", printer});
    if (raw) args.insert(args.end(), {"-o", "raw"});
    if (!title.empty()) args.insert(args.end(), {"-t", title});
    args.push_back(job_file);
    result = RunCupsTool("lp", args);
  }
  std::error_code ignored;
  std::filesystem::remove(job_file, ignored);

  if (!stopped.empty()) return refuse(stopped);
  if (!result.ok) return refuse(result.output);
  status = 200;
  return Format(kPrintedReply,
                JsonEscape(ToValidUtf8(printer.empty() ? kSystemDefaultPrinter : printer)).c_str());
}

// True once the modem has given its final result code for a command.
bool AnswerComplete(const std::string& received) {
  if (received.size() < 2 || received.compare(received.size() - 2, 2, "\r\n") != 0) return false;
  const std::string text = Trim(received);
  return EndsWith(text, "OK") || EndsWith(text, "ERROR") || Contains(text, "+CME ERROR");
}

Json ProbeModem(const std::string& device) {
  std::string model = Format(kSerialModemModel, device.c_str());
  std::string imei;
  SerialPort port;
  if (port.Open(device)) {
    // Write errors are ignored: a device that takes nothing answers nothing.
    port.Write("AT+GMM\r\n", kSerialWriteTimeoutMs);
    const std::string model_answer = port.Read(kModelAnswerMs, AnswerComplete);
    port.Write("AT+CGSN\r\n", kSerialWriteTimeoutMs);
    const std::string imei_answer = port.Read(kImeiAnswerMs, AnswerComplete);
    port.Close();

    static const std::regex kImeiDigits("[0-9]{15}");
    std::smatch match;
    if (std::regex_search(imei_answer, match, kImeiDigits)) imei = match.str();
    if (!model_answer.empty() && !Contains(model_answer, "ERROR")) {
      std::string answer = model_answer;
      for (const char* noise : {"AT+GMM", "OK", "\r", "\n"}) answer = ReplaceAll(answer, noise, "");
      answer = Trim(answer);
      if (!answer.empty()) model = answer;
    }
  }
  Json modem = Json::object();
  modem["model"] = model.empty() ? kDefaultModemModel : model;
  modem["port"] = device;
  modem["imei"] = imei;
  modem["status"] = "Ready";
  return modem;
}

}  // namespace

Json ListPrinters() {
  Json printers = Json::array();
  const ProcessResult queues = RunCupsTool("lpstat", {"-p"});
  if (!queues.ok) return printers;

  std::map<std::string, std::string> devices;
  const ProcessResult device_list = RunCupsTool("lpstat", {"-v"});
  if (device_list.ok) {
    constexpr char kPrefix[] = "device for ";
    for (const std::string& line : Lines(device_list.output)) {
      if (!StartsWith(line, kPrefix)) continue;
      const size_t colon = line.find(": ", sizeof kPrefix - 1);
      if (colon == std::string::npos) continue;
      std::string uri = Trim(line.substr(colon + 2));
      // lpstat prints file: devices without their scheme.
      if (StartsWith(uri, "/")) uri = "file:" + uri;
      devices[line.substr(sizeof kPrefix - 1, colon - (sizeof kPrefix - 1))] = WithoutPassword(uri);
    }
  }

  std::set<std::string> refusing;
  const ProcessResult acceptance = RunCupsTool("lpstat", {"-a"});
  if (acceptance.ok) {
    for (const std::string& line : Lines(acceptance.output)) {
      const std::vector<std::string> words = Words(line);
      if (words.size() >= 3 && words[1] == "not" && words[2] == "accepting")
        refusing.insert(words[0]);
    }
  }

  const std::string default_printer = DefaultDestination();
  for (const std::string& line : Lines(queues.output)) {
    const std::vector<std::string> words = Words(line);
    if (words.size() < 3 || words[0] != "printer") continue;
    const std::string& name = words[1];
    const bool stopped = words[2] == "disabled";
    const auto device = devices.find(name);
    Json printer = Json::object();
    printer["name"] = name.empty() ? kDefaultPrinterName : name;
    printer["port"] = device == devices.end() || device->second.empty()
                          ? std::string(kDefaultPrinterPort)
                          : device->second;
    printer["isDefault"] = !default_printer.empty() && name == default_printer;
    printer["status"] = stopped || refusing.count(name) != 0 ? "Offline" : "Ready";
    printers.push_back(std::move(printer));
  }
  return printers;
}

Json ProbeModems(const std::vector<std::string>& serial_devices) {
  Json modems = Json::array();
  for (const std::string& device : serial_devices) {
    Json modem = ProbeModem(device);
    bool listed = false;
    for (const Json& entry : modems)
      if (entry.value("port", std::string()) == device) listed = true;
    // A port already listed is listed again only when it told its IMEI.
    if (!listed || !modem["imei"].get<std::string>().empty()) modems.push_back(std::move(modem));
  }
  return modems;
}

std::string HardwareTestPage(const TZanoviManager& manager, const std::string& title,
                             const std::string& printer) {
  const std::string rule(40, '=');
  const std::string lines[] = {
      rule,
      "  " + UpperAscii(manager.ProductName()),
      "  " + title,
      rule,
      "Workstation : " + manager.MachineId(),
      "Timestamp   : " + TimeStampText(CurrentClock().Now()),
      "Printer     : " + (printer.empty() ? std::string("System Default") : printer),
      std::string(40, '-'),
      "Hardware printer communication verified!",
      std::string("Powered by ") + kMakerName,
      kMakerWebAddress,
      rule,
  };
  std::string page;
  for (const std::string& line : lines) page += line + "\r\n";
  return page + "\r\n";
}

std::string ScanHardware(TZanoviManager& manager, int& status) {
  return ScanHardware(manager, ListSerialDevices(), status);
}

std::string ScanHardware(TZanoviManager& manager, const std::vector<std::string>& serial_devices,
                         int& status) {
  Json printers = ListPrinters();
  Json modems = ProbeModems(serial_devices);
  Json reply = Json::object();
  reply["ok"] = true;
  reply["scannedAt"] = TimeStampText(CurrentClock().Now());
  reply["printers"] = std::move(printers);
  reply["modems"] = std::move(modems);
  std::string text = DumpJson(reply);
  manager.SetHardwareSnapshot(text);
  status = 200;
  return text;
}

std::string PrintText(TZanoviManager& manager, const Json& request, int& status) {
  std::string printer;
  if (std::optional<std::string> named = TextMember(request, "printerName")) {
    printer = Trim(*named);
  } else {
    std::lock_guard<std::mutex> lock(manager.Lock());
    printer = Trim(IntegrationText(LoadIntegrations(manager), "defaultPrinter"));
  }
  const std::optional<std::string> title_member = TextMember(request, "title");
  const std::string title =
      title_member ? Trim(*title_member) : manager.ProductName() + kTitleSuffix;
  std::string content = Trim(TextMember(request, "content").value_or(std::string()));
  if (content.empty()) content = HardwareTestPage(manager, title, printer);
  return SendPrintJob(manager, printer, content + "\r\n", /*raw=*/false, title, status);
}

std::string OpenCashDrawer(TZanoviManager& manager, const Json& request, int& status) {
  // The pulse goes untouched, as a raw job: trimmed or sent as text it would
  // lose its leading ESC and trailing zero byte and never open the drawer.
  const std::string printer = Trim(TextMember(request, "printerName").value_or(std::string()));
  return SendPrintJob(manager, printer, std::string(kDrawerPulse, sizeof kDrawerPulse),
                      /*raw=*/true, kDrawerJobTitle, status);
}

}  // namespace zanovi
