/*
 * Finds the machine's serial devices and drives one of them as a raw 115200 8N1 line. Discovery
 * scans /dev by name prefix; for ttyS nodes only, it asks sysfs or the device whether a UART is
 * present. A SerialPort holds one non-blocking descriptor from a successful Open until Close or
 * destruction. Write and Read loop on that descriptor, wait in poll against a deadline from the
 * steady clock, and leave failure text in error_.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/clock.h"

namespace zanovi {
namespace {

constexpr size_t kReadChunkBytes = 4096;

// Turns an errno value into the standard library's message text for it.
std::string SystemMessage(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

// True when the kernel knows a UART behind the ttyS node; nodes without one
// have the port type 0 ("unknown"). The type is read from sysfs, which needs
// no access to the device itself; where sysfs does not say, from the device.
bool HasUart(const std::string& name, const std::string& device) {
  std::ifstream type_file("/sys/class/tty/" + name + "/type");
  int type = 0;
  if (type_file >> type) return type != PORT_UNKNOWN;
  // The fallback open is non-blocking, so it does not wait for a carrier. A node that cannot be
  // opened counts as having no UART.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return known;
}

}  // namespace

std::vector<std::string> ListSerialDevices() {
  std::vector<std::string> devices;
  std::error_code error;
  // The error_code overload means an unreadable /dev yields an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
      devices.push_back(path);
    } else if (name.rfind("ttyS", 0) == 0 && name.size() > 4 && HasUart(name, path)) {
      devices.push_back(path);
    }
  }
  // Sorting is by plain string order, so "/dev/ttyS10" comes before "/dev/ttyS2" because '1' sorts
  // before '2'.
  std::sort(devices.begin(), devices.end());
  return devices;
}

SerialPort::~SerialPort() { Close(); }

void SerialPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SerialPort::Open(const std::string& device) {
  // Closing first means reopening does not leak the old descriptor. Clearing error_ drops a
  // message left by an earlier call.
  Close();
  error_.clear();
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = SystemMessage(errno);
    return false;
  }
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    error_ = SystemMessage(errno);
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&settings);
  // After cfmakeraw, parity, two stop bits, the size bits and hardware flow control are cleared.
  // Then 8 data bits, the receiver, and CLOCAL (ignore modem control lines) are set.
  settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With VMIN and VTIME both 0, read returns at once with whatever is buffered; all waiting is
  // done by poll in Write and Read.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    error_ = SystemMessage(errno);
    ::close(fd);
    return false;
  }
  ::tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  return true;
}

bool SerialPort::Write(std::string_view bytes, int timeout_ms) {
  if (fd_ < 0) {
    error_ = "The port is not open.";
    return false;
  }
  // The deadline is real time whatever clock the program shows: it bounds
  // how long a device may keep us waiting.
  const SystemClock clock;
  // A negative timeout counts as 0. Any bytes the first write cannot take then fail at once with
  // the time-out message.
  const int64_t deadline = clock.SteadyMs() + std::max(timeout_ms, 0);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      error_ = SystemMessage(errno);
      return false;
    }
    // The remaining time is recomputed on each pass, so the total wait never exceeds the deadline
    // however many partial writes occur.
    const int64_t left = deadline - clock.SteadyMs();
    if (left <= 0) {
      error_ = "The device did not take the data in time.";
      return false;
    }
    pollfd waiting{fd_, POLLOUT, 0};
    ::poll(&waiting, 1, static_cast<int>(left));
  }
  return true;
}

std::string SerialPort::Read(int wait_ms, const std::function<bool(const std::string&)>& done) {
  std::string received;
  if (fd_ < 0) return received;
  const SystemClock clock;
  const int64_t deadline = clock.SteadyMs() + std::max(wait_ms, 0);
  char chunk[kReadChunkBytes];
  for (;;) {
    const ssize_t count = ::read(fd_, chunk, sizeof chunk);
    if (count > 0) {
      received.append(chunk, static_cast<size_t>(count));
      // done sees everything received so far after each chunk. A true answer returns before the
      // deadline.
      if (done && done(received)) return received;
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // EIO: the other end went away (a pseudo-terminal closed, a USB
      // modem unplugged).
      error_ = SystemMessage(errno);
      return received;
    }
    const int64_t left = deadline - clock.SteadyMs();
    // With wait_ms of 0, the buffer is read once and the call returns.
    if (left <= 0) return received;
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    // POLLERR and POLLNVAL end the read without setting error_.
    if (ready > 0 && (waiting.revents & (POLLERR | POLLNVAL)) != 0) return received;
    // A hangup ends the read only when no data is left. While POLLIN is still reported, the loop
    // keeps draining.
    if (ready > 0 && (waiting.revents & POLLHUP) != 0 && (waiting.revents & POLLIN) == 0) {
      return received;
    }
  }
}

}  // namespace zanovi
