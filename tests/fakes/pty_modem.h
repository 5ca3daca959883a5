// A GSM modem played on a pseudo-terminal: the code under test opens Port()
// as its serial device, and a thread on the master side answers the AT
// exchange as the chosen behaviour says, recording every byte it received.
//
// The thread plays until Finish() (or the destructor) stops it, or for a
// bound at most, so no test can hang on it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace zanovi::testing {

class PtyModem {
 public:
  enum class Behaviour {
    kAnswersOk,     // "OK" to each command, "> " to AT+CMGS, "+CMGS" and "OK" after Ctrl-Z
    kAnswersError,  // as kAnswersOk, but "ERROR" after Ctrl-Z
    kSilent,        // takes every byte and never answers
    kStalled,       // takes no byte at all: the line's output is stopped
  };

  explicit PtyModem(Behaviour behaviour);
  ~PtyModem();
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  // "/dev/pts/N".
  const std::string& Port() const { return port_; }
  // Every byte the modem received so far.
  std::string Received() const;
  // Stops the modem once it has read what is still on the line, and
  // returns every byte it received. Call after the exchange returned.
  std::string Finish();

 private:
  void Play();

  Behaviour behaviour_;
  int master_ = -1;
  int stalled_slave_ = -1;  // held open with its output stopped (kStalled)
  std::string port_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread player_;
};

}  // namespace zanovi::testing
