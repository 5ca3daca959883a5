// Serial ports: finding the serial devices of the machine and talking to one
// (a GSM modem, a receipt printer on a serial line) as raw bytes at 115200
// baud, 8 data bits, no parity, one stop bit.
//
// Thread-safety: ListSerialDevices may be called from any thread. A
// SerialPort is used by one thread at a time; different ports are
// independent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zanovi {

// The serial devices present, sorted by path: every /dev/ttyUSB* and
// /dev/ttyACM*, and the /dev/ttyS* whose UART the kernel actually found (the
// kernel makes ttyS nodes for ports that have no hardware behind them).
std::vector<std::string> ListSerialDevices();

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();  // closes the device
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device without making it the controlling terminal and sets it
  // raw at 115200 8N1 (no echo, no line editing, no flow control, modem
  // control lines ignored). False with the system's message in error() when
  // the device cannot be opened or configured. A port already open is closed
  // first.
  bool Open(const std::string& device);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Writes every byte within timeout_ms (milliseconds); false when the
  // device refused them or the time ran out (error() says which).
  bool Write(std::string_view bytes, int timeout_ms);

  // Collects what the device sends for wait_ms milliseconds, or until
  // `done` (when given) says the bytes collected so far are complete.
  // Returns the bytes received; an error ends the read early with what came.
  std::string Read(int wait_ms, const std::function<bool(const std::string&)>& done = nullptr);

  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace zanovi
