// Clients that are careless or hostile: bytes that are not UTF-8, slow or
// silent connections, and bodies far beyond what a route takes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/api_thread.h"
#include "common/json.h"
#include "support/test_server.h"

namespace zanovi {
namespace {

using testing::TestServer;

// Opens a plain TCP connection to the loopback port so a test can send bytes no HTTP library would
// produce, such as half a request or a header sent a line at a time. A failed connect is recorded
// rather than asserted, so callers must check connected() themselves.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Loops because send may take only part of the buffer. It stops quietly on the first error or
  // zero return, so if the server closes early the rest is simply not sent. MSG_NOSIGNAL stops a
  // write to a closed peer from raising SIGPIPE and ending the test process.
  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // Everything until the server closes, waiting at most timeout_ms for each read.
  std::string ReadUntilClosed(int timeout_ms, bool* closed = nullptr) {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd entry{fd_, POLLIN, 0};
      // A poll timeout (0) or error (negative) ends the read with closed set to false: the server
      // went quiet but did not close the socket.
      if (::poll(&entry, 1, timeout_ms) <= 0) {
        if (closed) *closed = false;
        return text;
      }
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // recv returns 0 when the server has shut its side; a negative value is treated as closed
      // too.
      if (n <= 0) {
        if (closed) *closed = true;
        return text;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Sends one POST with an exact Content-Length and reads until the server closes. It relies on the
// server closing the connection after answering; each read waits at most 30 seconds.
std::string Post(int port, const std::string& path, const std::string& body) {
  RawConnection connection(port);
  connection.Send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return connection.ReadUntilClosed(30000);
}

// Splits at the first blank line. An answer with no header terminator gives an empty body, which
// the callers treat as a failure.
std::string BodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST(HostileClients, ErrorRepliesAreValidUtf8WhateverTheInput) {
  TestServer server;
  struct Case {
    const char* name;
    std::string text;  // placed inside a JSON string of the body
  };
  // Each case is one ill-formed byte sequence named by its kind, so the server cannot echo any of
  // them back unchanged in valid UTF-8.
  const Case kCases[] = {
      {"truncated two-byte", "Caf\xc3"}, {"truncated three-byte", "\xe2\x82"},
      {"overlong slash", "\xc0\xaf"},    {"overlong three-byte", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},     {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"FE and FF", "\xfe\xff"},         {"stray continuation", "\x80"},
  };
  // Routes that take different JSON bodies; the same "tagline" field goes to each so the bad bytes
  // reach whichever parsing or error path that route uses.
  const char* kPaths[] = {"/api/settings", "/api/room", "/api/guest", "/api/folio-pay"};
  for (const Case& c : kCases) {
    for (const char* path : kPaths) {
      SCOPED_TRACE(std::string(c.name) + " " + path);
      const std::string answer = Post(server.port(), path, "{\"tagline\":\"" + c.text + "\"}");
      const std::string body = BodyOf(answer);
      // An empty body would make the UTF-8 and JSON checks below pass trivially, so it is asserted
      // first.
      ASSERT_FALSE(body.empty()) << answer;
      // The body counts as valid UTF-8 only if the repair function leaves it unchanged.
      EXPECT_EQ(ToValidUtf8(body), body);
      // rfind at position 0 checks that the answer starts with this status line; every one of
      // these inputs is expected to end in a 500.
      EXPECT_EQ(answer.rfind("HTTP/1.1 500", 0), 0u) << answer;
      EXPECT_TRUE(Json::accept(body));
    }
  }
}

TEST(HostileClients, ToValidUtf8ReplacesEachIllFormedPart) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The three bytes that each ill-formed part is replaced with.
  const std::string r = "\xEF\xBF\xBD";
  // The cases fix how much each replacement covers. A truncated sequence becomes one r, and an
  // ASCII byte after it is kept. The overlong pair and the surrogate become one r per byte: two
  // and three. FE and FF become one r each.
  const Case kCases[] = {
      {"valid text unchanged", "Caf\xc3\xa9 \xf0\x9f\x8f\xa8", "Caf\xc3\xa9 \xf0\x9f\x8f\xa8"},
      {"truncated at the end", "Caf\xc3", "Caf" + r},
      {"truncated before ASCII", "\xe2\x82x", r + "x"},
      {"overlong", "\xc0\xaf", r + r},
      {"surrogate", "\xed\xa0\x80", r + r + r},
      {"FE FF", "\xfe\xff", r + r},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToValidUtf8(c.in), c.out);
  }
}

TEST(HostileClients, SlowAndSilentConnectionsDoNotStallTheDesk) {
  TestServer server;
  std::vector<std::unique_ptr<RawConnection>> dawdlers;
  // Each of the 200 connections sends a request line and a Host header but never the blank line,
  // so the server is left waiting for the rest of every header.
  for (int i = 0; i < 200; ++i) {
    dawdlers.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(dawdlers.back()->connected());
    // Half a request: the request line and one header, then nothing.
    dawdlers.back()->Send("GET /api/state HTTP/1.1\r\nHost: x\r\n");
  }
  // An ordinary client with 5-second connect and read timeouts. If the half requests tied up the
  // server, these calls would time out and the result would test false.
  httplib::Client client("127.0.0.1", server.port());
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  for (int i = 0; i < 10; ++i) {
    auto state = client.Get("/api/state");
    ASSERT_TRUE(state) << "GET /api/state did not answer while 200 connections dawdled";
    EXPECT_EQ(state->status, 200);
  }
}

TEST(HostileClients, AConnectionThatDripsItsHeaderIsCutOffAfterTheDeadline) {
  TestServer server;
  RawConnection dripping(server.port());
  ASSERT_TRUE(dripping.connected());
  // Only the request line goes out here; the header lines follow one per loop pass.
  dripping.Send("GET /api/state HTTP/1.1\r\n");
  // One short header line a second: each read is quick, the whole never ends.
  bool closed = false;
  std::string answer;
  // Allows the server its own request deadline plus 30 seconds. If the loop ends at this limit
  // rather than on a close, closed stays false and the test fails.
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(THotelPmsApiThread::kRequestDeadlineMs + 30000);
  while (!closed && std::chrono::steady_clock::now() < limit) {
    // Each header line arrives within a second of the last, so a per-read timeout alone would
    // never fire; only a deadline on the whole request can end the connection.
    dripping.Send("X-A: b\r\n");
    // Waits up to 1000 ms. When that wait times out with the socket still open, the loop sends
    // another line.
    answer += dripping.ReadUntilClosed(1000, &closed);
  }
  EXPECT_TRUE(closed);
  // The server must close the connection without writing any response at all.
  EXPECT_EQ(answer, "");
}

TEST(HostileClients, OversizedBodiesGet413WithoutBeingRead) {
  TestServer server;
  // One byte over the route limit.
  const std::string big(THotelPmsApiThread::kMaxRouteBodyBytes + 1, ' ');
  const std::string kTooLarge = R"({"ok":false,"error":"Request body is too large."})";
  {
    SCOPED_TRACE("announced length");
    // Content-Length announces the size up front, so the server can refuse before reading the
    // body.
    const std::string answer = Post(server.port(), "/api/room", big);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
    EXPECT_EQ(BodyOf(answer), kTooLarge);
  }
  {
    SCOPED_TRACE("chunked");
    RawConnection connection(server.port());
    std::string request =
        "POST /api/guest HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size_line[32];
    // Chunked encoding gives each chunk's size in hex; a 4097-byte body would give "1001\r\n". The
    // body goes in one chunk, followed by the zero-length last chunk and the closing blank line.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", big.size());
    request += size_line + big + "\r\n0\r\n\r\n";
    connection.Send(request);
    const std::string answer = connection.ReadUntilClosed(30000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
  }
  {
    SCOPED_TRACE("the restore upload takes more");
    // The restore route allows larger bodies, so the same body must not get a 413; any other
    // status passes.
    const std::string answer = Post(server.port(), "/api/zanovi/backup/restore", big);
    EXPECT_NE(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
  }
}

}  // namespace
}  // namespace zanovi
