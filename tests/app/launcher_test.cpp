/*
 * Checks the launcher helpers with tables of cases: reading a port out of a URL with a fallback,
 * deciding a headless start from command-line switches and an environment value, and probing
 * loopback ports. Listener keeps a real loopback TCP socket listening for as long as it lives, so
 * a chosen port answers during a probe without starting the program.
 */
#include "app/launcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace zanovi {
namespace {

TEST(PortFromUrl, ReadsThePortOrFallsBack) {
  struct Case {
    const char* url;
    int expected;
  };
  // The port is the number after the colon that follows the host, with or without a scheme. A
  // scheme's own colon does not count, and anything outside 1 to 65535 or not numeric gives the
  // fallback.
  const Case kCases[] = {
      {"http://127.0.0.1:19023/", 19023},  {"127.0.0.1:8080/some/path", 8080},  // no scheme
      {"http://localhost/", 19000},         // scheme, no colon after it
      {"http://127.0.0.1:0/", 19000},       // out of range
      {"http://127.0.0.1:70000/", 19000},   // out of range
      {"http://127.0.0.1: 8081 /x", 8081},  // blanks round the number
      {"http://127.0.0.1:abc/", 19000},     // not a number
      {"http://127.0.0.1:65535", 65535},   {"", 19000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PortFromUrl(c.url, 19000), c.expected);
  }
}

TEST(IsHeadlessLaunch, SwitchesAndEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string env;
    bool expected;
  };
  // Switches are matched after trimming blanks and ignoring case, but only as the whole argument,
  // so "--headless=1" does not count. The environment value must be exactly "1".
  const Case kCases[] = {
      {"no switch", {}, "", false},
      {"upper case switch", {"--HEADLESS"}, "", true},
      {"blanks round switch", {"  --server-only  "}, "", true},
      {"headless-server", {"x", "--Headless-Server"}, "", true},
      {"switch with a value", {"--headless=1"}, "", false},
      {"env one", {}, "1", true},
      {"env blank before one", {}, " 1", false},
      {"env true", {}, "true", false},
      {"env yes", {}, "yes", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsHeadlessLaunch(c.arguments, c.env), c.expected);
  }
}

class Listener {
 public:
  explicit Listener(int port) {
    sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // bound_ is true only when both bind and listen succeed.
    bound_ = ::bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(sock_, 8) == 0;
  }
  ~Listener() { ::close(sock_); }
  bool bound() const { return bound_; }

 private:
  int sock_ = -1;
  bool bound_ = false;
};

// The URL's host is ignored: the probe starts at the URL's port and expects the first listening
// port above it, here base + 3, as a local URL.
TEST(ProbeLocalUrl, FindsTheLowestAnsweringPortAboveTheUrlsPort) {
  const int base = testing::FreePort();
  Listener listener(base + 3);
  // FreePort only found the port free; another process may take it before bind.
  if (!listener.bound()) GTEST_SKIP() << "port taken meanwhile";
  EXPECT_EQ(ProbeLocalUrl("http://example.invalid:" + std::to_string(base) + "/path", 400),
            LocalUrl(base + 3));
}

TEST(ProbeLocalUrl, ReturnsTheUrlUnchangedWhenNothingAnswers) {
  const int base = testing::FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(base) + "/";
  // When no port answers, the URL comes back exactly as given.
  EXPECT_EQ(ProbeLocalUrl(url, 0), url);
}

}  // namespace
}  // namespace zanovi
