// The GSM modem's AT exchange against a pseudo-terminal that plays the modem:
// the exact bytes written, the "ERROR" rule, a silent and a stalled line, the
// devices that may be used, and bulk SMS through the modem.
#include "suite/messaging/gsm_modem.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/pty_modem.h"
#include "suite/messaging/messaging_fixture.h"

namespace zanovi {
namespace {

using testing::PtyModem;

// Builds the exact bytes the modem should receive: text mode, then AT+CMGS with the quoted number,
// each ended by a bare carriage return, then the message and the Ctrl-Z byte that ends it.
std::string Exchange(const std::string& number, const std::string& text) {
  return "AT+CMGF=1\rAT+CMGS=\"" + number + "\"\r" + text + '\x1A';
}

// problem is empty exactly when sent is true. A stalled line receives no bytes at all, while the
// three answering modes receive the full exchange. On success the modem's reply text is kept in
// answer.
TEST(GsmModemTest, ModemOutcomes) {
  struct Case {
    const char* name;
    PtyModem::Behaviour behaviour;
    bool sent;
    bool takes_bytes;
  };
  const Case kCases[] = {
      {"answers OK", PtyModem::Behaviour::kAnswersOk, true, true},
      {"answers ERROR", PtyModem::Behaviour::kAnswersError, false, true},
      // Only an answer with "ERROR" marks a message as not sent.
      {"silent", PtyModem::Behaviour::kSilent, true, true},
      {"stalled line", PtyModem::Behaviour::kStalled, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtyModem modem(c.behaviour);
    const ModemSendResult result =
        SendSmsThroughModem(modem.Port(), "+254712345678", "Karibu O'Brien, room 4");
    EXPECT_EQ(result.sent, c.sent);
    EXPECT_EQ(result.problem.empty(), c.sent);
    const std::string received = modem.Finish();
    if (c.takes_bytes) {
      EXPECT_EQ(received, Exchange("+254712345678", "Karibu O'Brien, room 4"));
    } else {
      EXPECT_EQ(received, "");
    }
    if (c.behaviour == PtyModem::Behaviour::kAnswersOk) {
      EXPECT_NE(result.answer.find("+CMGS: 17"), std::string::npos);
    }
  }
}

TEST(GsmModemTest, MessageCannotEndEarlyOrCommandTheModem) {
  PtyModem modem(PtyModem::Behaviour::kAnswersOk);
  // Traced: 0x1A, 0x1B and 0x7F are removed, giving "HiATD+99;\r\nBye", so the only Ctrl-Z is the
  // final one; carriage return and line feed are kept.
  const ModemSendResult result = SendSmsThroughModem(modem.Port(), "+254712345678",
                                                     "Hi\x1A\x1B"
                                                     "ATD+99;\r\nBye\x7F");
  EXPECT_TRUE(result.sent);
  EXPECT_EQ(modem.Finish(), Exchange("+254712345678", "HiATD+99;\r\nBye"));
}

TEST(GsmModemTest, OnlySerialDevicesAreModems) {
  PtyModem modem(PtyModem::Behaviour::kSilent);
  struct Case {
    std::string port;
    bool device;
  };
  // Only the pseudo-terminal counts. A Windows-style name, /dev/null, a regular file, an absent
  // path, a path with .. that resolves to /dev/null, and empty text are all rejected.
  const Case kCases[] = {
      {modem.Port(), true},        {"COM3", false}, {"/dev/null", false}, {"/etc/passwd", false},
      {"/dev/ttyUSB9", false},  // absent
      {"/dev/pts/../null", false}, {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(IsModemDevice(c.port), c.device);
  }
  // A rejected port comes back as not sent, with a problem text.
  const ModemSendResult refused = SendSmsThroughModem("COM3", "+254712345678", "Hi");
  EXPECT_FALSE(refused.sent);
  EXPECT_FALSE(refused.problem.empty());
}

class ModemBulkSmsTest : public testing::MessagingFixture {};

TEST_F(ModemBulkSmsTest, SendsEachNumberInTurnAndLogs) {
  PtyModem modem(PtyModem::Behaviour::kAnswersOk);
  // Recipients are split on commas and trimmed. 0712345678 and 712345679 become +254712345678 and
  // +254712345679 and get one exchange each, in order. The empty entry and "hotel" count toward
  // the total of 4 but are not sent. One log entry covers the batch and names the port in its
  // channel.
  const testing::MessagingReply reply = Bulk({{"recipient", "0712345678, 712345679,, hotel"},
                                              {"message", "Karibu"},
                                              {"channel", "Modem"},
                                              {"modemPort", modem.Port()}});

  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json["ok"], true);
  EXPECT_EQ(reply.json["channel"], "modem");
  EXPECT_EQ(reply.json["sentCount"], 2);
  EXPECT_EQ(reply.json["totalCount"], 4);
  EXPECT_NE(reply.json["message"].get<std::string>().find(modem.Port()), std::string::npos);
  EXPECT_EQ(modem.Finish(),
            Exchange("+254712345678", "Karibu") + Exchange("+254712345679", "Karibu"));
  const Json log = SmsLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], "Sent");
  EXPECT_EQ(log[0]["recipients"], 4);
  EXPECT_NE(log[0]["channel"].get<std::string>().find(modem.Port()), std::string::npos);
}

TEST_F(ModemBulkSmsTest, NothingSentIsRefusedWithThePort) {
  // With the stored port COM3 and the stored default channel modem, nothing is sent. The reply is
  // 422, with an error that names the port and ends with the SIM advice, and no log entry is
  // written.
  Store({{"modemPort", "COM3"}, {"defaultSmsChannel", "modem"}});
  const testing::MessagingReply reply = Bulk({{"recipient", "0712345678"}, {"message", "Karibu"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.json["ok"], false);
  const std::string error = reply.json["error"];
  EXPECT_NE(error.find("COM3"), std::string::npos);
  EXPECT_NE(error.find("did not respond to AT+CMGS"), std::string::npos);
  EXPECT_TRUE(error.ends_with("Check SIM card & signal.")) << error;
  EXPECT_TRUE(SmsLog().empty());
}

}  // namespace
}  // namespace zanovi
