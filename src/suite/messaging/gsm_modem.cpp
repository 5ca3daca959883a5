#include "suite/messaging/gsm_modem.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace zanovi {
namespace {

constexpr int kWriteTimeoutMs = 3000;
constexpr int kExchangeLimitMs = 9000;
constexpr int kAfterTextModeMs = 300;
constexpr int kAfterRecipientMs = 350;
constexpr int kAfterMessageMs = 1500;
constexpr char kCtrlZ = 26;

// Unix98 pseudo-terminal slaves are character devices of this major number,
// the minor being the N of /dev/pts/N.
constexpr uint64_t kPtySlaveMajor = 136;

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The N of "/dev/pts/N", or -1.
long long PtyNumber(const std::string& path) {
  constexpr std::string_view kPts = "/dev/pts/";
  if (!StartsWith(path, kPts)) return -1;
  const std::string_view number = std::string_view(path).substr(kPts.size());
  long long value = 0;
  if (!AllDigits(number) || number.size() > 7 || !ParseInt(number, value)) return -1;
  return value;
}

// True when some process has the pseudo-terminal as its controlling
// terminal (a shell someone works in), from the tty_nr field of
// /proc/<pid>/stat. Unknown counts as yes.
bool IsSomeonesTerminal(long long pty_number) {
  const uint64_t minor = static_cast<uint64_t>(pty_number);
  // The kernel's encoding of a device number in that field.
  const uint64_t wanted = (minor & 0xFF) | (kPtySlaveMajor << 8) | ((minor & ~0xFFull) << 12);
  std::error_code error;
  std::filesystem::directory_iterator processes("/proc", error);
  if (error) return true;
  for (const auto& entry : processes) {
    const std::string pid = entry.path().filename().string();
    if (!AllDigits(pid)) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;
    // The command name may hold spaces and parentheses: fields start after
    // the last ")".
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0, tty_nr = 0;
    if (!(fields >> state >> parent >> group >> session >> tty_nr)) continue;
    if (static_cast<uint64_t>(tty_nr) == wanted && tty_nr != 0) return true;
  }
  return false;
}

// The message as the modem may receive it (see the header).
std::string ModemText(const std::string& message) {
  std::string text;
  text.reserve(message.size());
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') continue;
    if (byte == 0x7F) continue;
    text.push_back(c);
  }
  return text;
}

}  // namespace

bool IsModemDevice(const std::string& port) {
  if (!StartsWith(port, "/dev/") || Contains(port, "/../") || EndsWith(port, "/..")) return false;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(port, error);
  if (error) return false;
  const std::string device = resolved.string();
  for (std::string_view serial :
       {"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS", "/dev/ttyAMA", "/dev/rfcomm"}) {
    if (StartsWith(device, serial) && AllDigits(std::string_view(device).substr(serial.size())))
      return true;
  }
  const long long pty = PtyNumber(device);
  return pty >= 0 && !IsSomeonesTerminal(pty);
}

ModemSendResult SendSmsThroughModem(const std::string& port, const std::string& number,
                                    const std::string& message) {
  ModemSendResult result;
  if (!IsModemDevice(port)) {
    result.problem = "The port is not a serial device of this computer.";
    return result;
  }
  SerialPort serial;
  if (!serial.Open(port)) {
    result.problem = "The port could not be opened: " + serial.error();
    return result;
  }
  const SystemClock clock;
  const int64_t deadline = clock.SteadyMs() + kExchangeLimitMs;
  auto time_left = [&] {
    return static_cast<int>(std::max<int64_t>(deadline - clock.SteadyMs(), 0));
  };

  auto write = [&](const std::string& bytes) {
    if (serial.Write(bytes, std::min(kWriteTimeoutMs, time_left()))) return true;
    result.problem = "The modem did not take the command: " + serial.error();
    return false;
  };
  // Waiting is reading: what the modem says meanwhile is kept, as the
  // final answer covers everything since the port was opened.
  auto wait = [&](int wait_ms) {
    result.answer += serial.Read(std::min(wait_ms, time_left()));
    if (!serial.error().empty()) {
      result.problem = "The modem went away: " + serial.error();
      return false;
    }
    return true;
  };

  if (!write("AT+CMGF=1\r") || !wait(kAfterTextModeMs)) return result;
  if (!write("AT+CMGS=\"" + number + "\"\r") || !wait(kAfterRecipientMs)) return result;
  if (!write(ModemText(message) + kCtrlZ) || !wait(kAfterMessageMs)) return result;
  serial.Close();
  if (time_left() <= 0) {
    result.problem = "The modem did not finish within 9 seconds.";
    return result;
  }
  if (Contains(result.answer, "ERROR")) {
    result.problem = "The modem answered ERROR.";
    return result;
  }
  result.sent = true;
  return result;
}

}  // namespace zanovi
