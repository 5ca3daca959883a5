/*
 * Plays a GSM modem on the master side of a pseudo-terminal whose slave path is handed out as the
 * port. The constructor sets the master to raw mode; for kStalled it opens the slave itself and
 * suspends its output with tcflow, then starts a thread running Play. Play reads from the line,
 * appends every byte to received_ under mutex_, and for the answering behaviours replies at each
 * carriage return or Ctrl-Z. Finish sets stop_ and joins; the destructor calls it before resuming
 * and closing the descriptors.
 */
#include "fakes/pty_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace zanovi::testing {
namespace {

// Longer than any exchange the tests drive (several recipients of 9 s at most).
constexpr auto kPlayLimit = std::chrono::seconds(60);

// Loops over partial writes; a failed or zero write ends it with the rest left unsent.
void WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

PtyModem::PtyModem(Behaviour behaviour) : behaviour_(behaviour) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal for the modem");
  char name[128] = {};
  if (::ptsname_r(master_, name, sizeof name) != 0)
    throw std::runtime_error("no pseudo-terminal name");
  port_ = name;
  // Raw mode turns off echo, line editing and CR/NL translation, so '\r' and Ctrl-Z reach Play
  // unchanged.
  termios raw{};
  ::tcgetattr(master_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(master_, TCSANOW, &raw);
  if (behaviour_ == Behaviour::kStalled) {
    // TCOOFF suspends output from the slave side, so whatever the code under test writes queues up
    // and never reaches the master.
    stalled_slave_ = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (stalled_slave_ < 0 || ::tcflow(stalled_slave_, TCOOFF) != 0)
      throw std::runtime_error("could not stop the modem line");
  }
  player_ = std::thread([this] { Play(); });
}

PtyModem::~PtyModem() {
  Finish();
  if (stalled_slave_ >= 0) {
    ::tcflow(stalled_slave_, TCOON);
    ::close(stalled_slave_);
  }
  if (master_ >= 0) ::close(master_);
}

std::string PtyModem::Received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return received_;
}

std::string PtyModem::Finish() {
  stop_ = true;
  if (player_.joinable()) player_.join();
  return Received();
}

void PtyModem::Play() {
  const auto stop_at = std::chrono::steady_clock::now() + kPlayLimit;
  std::string pending;  // the command or message not answered yet
  while (std::chrono::steady_clock::now() < stop_at) {
    // Read once per pass before the poll, so a stop set mid-pass still allows one more read of
    // what is on the line.
    const bool stopping = stop_.load();
    pollfd waiting{master_, POLLIN, 0};
    // Once stopping, only what is already on the line is read.
    const int ready = ::poll(&waiting, 1, stopping ? 0 : 20);
    char chunk[512];
    const ssize_t count =
        ready > 0 && (waiting.revents & POLLIN) != 0 ? ::read(master_, chunk, sizeof chunk) : -1;
    if (count <= 0) {
      if (stopping) return;
      // Nobody holds the port (EIO, hang-up) or nothing came: wait a little.
      if (ready > 0) ::poll(nullptr, 0, 10);
      continue;
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      received_.append(chunk, static_cast<size_t>(count));
    }
    if (behaviour_ == Behaviour::kSilent || behaviour_ == Behaviour::kStalled) continue;
    for (ssize_t i = 0; i < count; ++i) {
      const char c = chunk[i];
      // The AT+CMGS= check must come first, since that command also starts with "AT": "AT\r" gets
      // OK, "AT+CMGS=...\r" gets the "> " prompt, and the message text then collects until Ctrl-Z
      // (26) brings +CMGS and OK, or the CMS error.
      if (c == '\r' && pending.rfind("AT+CMGS=", 0) == 0) {
        WriteAll(master_, "\r\n> ");
        pending.clear();
      } else if (c == '\r' && pending.rfind("AT", 0) == 0) {
        WriteAll(master_, "\r\nOK\r\n");
        pending.clear();
      } else if (c == 26) {
        WriteAll(master_, behaviour_ == Behaviour::kAnswersOk ? "\r\n+CMGS: 17\r\n\r\nOK\r\n"
                                                              : "\r\n+CMS ERROR: 500\r\n");
        pending.clear();
      } else {
        pending.push_back(c);
      }
    }
  }
}

}  // namespace zanovi::testing
