// One text message through a GSM modem on a serial port, with the modem's AT
// exchange in text mode:
//
//   "AT+CMGF=1\r", 300 ms, "AT+CMGS=\"<number>\"\r", 350 ms,
//   <message> Ctrl-Z, 1500 ms, then everything the modem answered since the
//   port was opened is read; an answer containing "ERROR" means not sent.
//
// The port runs at 115200 baud 8N1; every write may take up to 3000 ms and
// the whole exchange at most 9000 ms. The waits are real time (they are the
// modem's pace, whatever clock the program shows).
//
// Thread-safety: exchanges on different ports are independent; two at once
// on the same port compete for it (the second may fail to open it).
#pragma once

#include <string>

namespace zanovi {

struct ModemSendResult {
  bool sent = false;
  // Why it was not sent, for people: the port could not be opened, the
  // modem refused, the time ran out. Empty when sent.
  std::string problem;
  // What the modem answered.
  std::string answer;
};

// True when the text names a device this program may use as a modem: a
// serial device (/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/ttyAMA*,
// /dev/rfcomm*, /dev/serial/...) or a pseudo-terminal (/dev/pts/N, as
// virtual and network serial bridges appear) that is nobody's controlling
// terminal. A terminal someone works in, or any other file, is never written
// to. A Windows port name such as "COM3" is not a device here.
bool IsModemDevice(const std::string& port);

// The exchange above for one recipient. The number goes to the modem as
// given; control characters other than tab, CR and LF are left out of the
// message, so its text can neither end the message early (Ctrl-Z), cancel it
// (Esc), nor slip AT commands to the modem.
ModemSendResult SendSmsThroughModem(const std::string& port, const std::string& number,
                                    const std::string& message);

}  // namespace zanovi
