// The HTTP service itself: binding with port fallback, the dispatch order, the
// static files and the reply convention, seen over real HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "api/api_thread.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace zanovi {
namespace {

using testing::ReadFile;
using testing::TestServer;

// The exact body every unmatched route must return. It is compared both over HTTP and from direct
// calls to HandleRequest.
constexpr const char* kRouteNotFound = R"({"ok":false,"error":"Requested route not found."})";

// Callers must first assert that the reply exists, because this dereferences it. The Connection
// header must appear exactly once, not only carry the right value.
void ExpectJsonHeaders(const httplib::Result& reply) {
  EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(reply->get_header_value("Connection"), "close");
  EXPECT_EQ(reply->get_header_value_count("Connection"), 1u);
}

// The page is served for both "/" and "/index.html" with no-cache. The font is served from the ui
// folder under a /fonts/ path with a one-day cache (86400 seconds). Its checks run only when that
// file is present.
TEST(Service, StaticFilesCarryTheirHeaders) {
  TestServer server;
  auto client = server.Client();
  const std::string index = ReadFile(server.folder() / "ui" / "index.html");
  for (const char* path : {"/", "/index.html"}) {
    SCOPED_TRACE(path);
    auto reply = client.Get(path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, index);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(reply->get_header_value("Connection"), "close");
  }
  auto font = client.Get("/fonts/fontawesome.ttf");
  ASSERT_TRUE(font);
  if (std::filesystem::exists(server.folder() / "ui" / "fontawesome.ttf")) {
    EXPECT_EQ(font->status, 200);
    EXPECT_EQ(font->get_header_value("Content-Type"), "font/ttf");
    EXPECT_EQ(font->get_header_value("Cache-Control"), "public, max-age=86400");
    EXPECT_EQ(font->body, ReadFile(server.folder() / "ui" / "fontawesome.ttf"));
  }
}

// With the page file removed, the reply is a plain-text 404 with text/html and no Cache-Control
// header, unlike the JSON reply for an unknown route.
TEST(Service, MissingStaticFileIsPlainNotFound) {
  TestServer server;
  std::filesystem::remove(server.folder() / "ui" / "index.html");
  auto reply = server.Client().Get("/");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->body, "Not found");
  EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html");
  EXPECT_FALSE(reply->has_header("Cache-Control"));
}

// Every case gets the JSON route reply, never a method-not-allowed answer. The cases are: paths
// matched case-sensitively, POST to the page, a trailing slash, the ui folder not reachable by its
// own path, DELETE, POST to a GET route, and GET to a POST route.
TEST(Service, UnknownRoutesGetTheRouteReply) {
  TestServer server;
  auto client = server.Client();
  struct Case {
    const char* method;
    const char* path;
  };
  const Case kCases[] = {
      {"GET", "/INDEX.HTML"},    {"POST", "/"},           {"GET", "/api/state/"},
      {"GET", "/ui/index.html"}, {"DELETE", "/api/room"}, {"POST", "/api/state"},
      {"GET", "/api/room"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // Picks the client call by method text. POST sends an empty plain-text body.
    httplib::Result reply = std::string(c.method) == "GET" ? client.Get(c.path)
                            : std::string(c.method) == "POST"
                                ? client.Post(c.path, "", "text/plain")
                                : client.Delete(c.path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, kRouteNotFound);
    ExpectJsonHeaders(reply);
  }
}

// The query text is removed before matching, so the state route still answers 200 in JSON.
TEST(Service, QueryTextIsNotPartOfThePath) {
  TestServer server;
  auto reply = server.Client().Get("/api/state?x=1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  ExpectJsonHeaders(reply);
}

// Text that is not JSON reaches the error guard: 500, a JSON error body whose message is not
// fixed, and the usual JSON headers.
TEST(Service, MalformedJsonReachesTheErrorGuard) {
  TestServer server;
  auto client = server.Client();
  auto broken = client.Post("/api/room", "{", "application/json");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  // rfind with start position 0 returns 0 only when the body starts with that prefix.
  EXPECT_EQ(broken->body.rfind(R"({"ok":false,"error":")", 0), 0u) << broken->body;
  ExpectJsonHeaders(broken);

  // An empty body and a JSON array both get the room route's own 400 message instead of the
  // guard's 500.
  auto empty = client.Post("/api/room", "", "application/json");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 400);
  EXPECT_EQ(empty->body, R"({"ok":false,"error":"Invalid room data."})");
  auto array = client.Post("/api/room", "[1,2]", "application/json");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->status, 400);
  EXPECT_EQ(array->body, R"({"ok":false,"error":"Invalid room data."})");
}

// Sends raw request text and returns everything the server answers.
std::string RawExchange(int port, const std::string& request) {
  // The socket result is not checked, so a failure shows up only as a failed connect below.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A refused connection gives an empty answer, so every prefix check in the caller fails instead
  // of hanging.
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return {};
  }
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  // Reads until the server closes. This relies on its one-reply-per-connection convention; a
  // server that kept the connection open would block here.
  while ((n = ::recv(sock, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<size_t>(n));
  ::close(sock);
  return answer;
}

// The request line is sent raw so the HTTP client cannot fix it first. Targets without a leading
// slash, absolute-form targets (with or without a path) and percent-encoded paths all reach the
// dispatch. A bare host maps to the page. Methods are matched case-sensitively, and any unknown
// method gets the JSON 404.
TEST(Service, RawRequestTargetsAndMethodsReachTheDispatch) {
  TestServer server;
  struct Case {
    const char* name;
    const char* request_line;
    const char* status_line;
    const char* body_start;
  };
  const Case kCases[] = {
      {"path without its leading slash", "GET api/state HTTP/1.1", "HTTP/1.1 200",
       R"({"settings":)"},
      {"absolute-form target", "GET http://127.0.0.1/api/state?x=1 HTTP/1.1", "HTTP/1.1 200",
       R"({"settings":)"},
      {"absolute-form root", "GET http://127.0.0.1 HTTP/1.1", "HTTP/1.1 200", "<!DOCTYPE html>"},
      {"percent-encoded path", "GET /api/%73tate HTTP/1.1", "HTTP/1.1 200", R"({"settings":)"},
      {"lower-case method", "get /api/state HTTP/1.1", "HTTP/1.1 404", kRouteNotFound},
      {"method the server does not route", "TRACE / HTTP/1.1", "HTTP/1.1 404", kRouteNotFound},
      {"made-up method", "FETCH /index.html HTTP/1.1", "HTTP/1.1 404", kRouteNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Adds a Host header and the blank line that ends the headers. No body is sent.
    const std::string answer =
        RawExchange(server.port(), std::string(c.request_line) + "\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << answer.substr(0, 200);
    // The body starts right after the first blank line.
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(answer.compare(body + 4, std::strlen(c.body_start), c.body_start), 0)
        << answer.substr(0, 300);
    // Every 404 in this table must carry the JSON reply headers, not a bare library answer.
    if (std::string(c.status_line) == "HTTP/1.1 404") {
      EXPECT_NE(answer.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
      EXPECT_NE(answer.find("Cache-Control: no-cache"), std::string::npos);
    }
  }
}

// The announced length is one byte over kMaxBodyBytes, while only two bytes follow.
TEST(Service, OversizedBodyGetsJson413) {
  TestServer server;
  // The body is announced above the limit; the server refuses before reading it.
  const std::string answer =
      RawExchange(server.port(),
                  "POST /api/room HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                      std::to_string(THotelPmsApiThread::kMaxBodyBytes + 1) + "\r\n\r\n{}");
  // The reply must still be JSON with the usual error shape and a fixed message.
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
  EXPECT_NE(answer.find(R"({"ok":false,"error":"Request body is too large."})"), std::string::npos);
}

// The gateway callback is passed at construction and runs before the routes. Returning true means
// it filled in the reply; returning false lets the normal dispatch answer. The service is driven
// through HandleRequest without starting it.
TEST(Service, SuiteGatewayAnswersFirstAndOutsideTheGuard) {
  testing::TempDir folder;
  THotelPmsDB store((folder / "data" / "hotel_pms.sqlite3").string());
  THotelPmsApiThread service(store, folder.folder(), 1,
                             [](const ApiRequest& request, ApiReply& reply) {
                               if (request.path != "/app-icon.png") return false;
                               reply.status = 200;
                               reply.content_type = "IMAGE/PNG";
                               // Built with an explicit length of six so every byte of the literal
                               // is kept, which the size check below confirms.
                               reply.body = std::string("\x89PNG\0\1", 6);
                               return true;
                             });
  ApiRequest icon{"GET", "/app-icon.png", "", {}, "", "", 0, 0};
  ApiReply reply;
  service.HandleRequest(icon, reply);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), 6u);
  // For any other path the callback declines, so the usual route-not-found reply is what comes
  // back.
  ApiRequest other{"GET", "/nothing", "", {}, "", "", 0, 0};
  ApiReply declined;
  service.HandleRequest(other, declined);
  EXPECT_EQ(declined.status, 404);
  EXPECT_EQ(declined.body, kRouteNotFound);
}

// Takes a port by binding and listening on all interfaces, and keeps it until the object is
// destroyed.
class HeldPort {
 public:
  explicit HeldPort(int port) {
    sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // held_ is true only if both bind and listen succeed, so callers skip any range they could not
    // fully take.
    held_ = ::bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(sock_, 4) == 0;
  }
  // Closes even when socket() failed, in which case it closes -1 and nothing else.
  ~HeldPort() { ::close(sock_); }
  bool held() const { return held_; }

 private:
  int sock_ = -1;
  bool held_ = false;
};

// Tries up to five base ports from FreePort, skipping any base too close to 65535 for the range.
TEST(Service, FallsBackPastHeldPorts) {
  // Hold the first eight ports of a range; the service binds the ninth.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int base = testing::FreePort();
    if (base + 16 > 65535) continue;
    std::vector<std::unique_ptr<HeldPort>> held;
    bool all_held = true;
    for (int i = 0; i < 8; ++i) {
      held.push_back(std::make_unique<HeldPort>(base + i));
      all_held = all_held && held.back()->held();
    }
    // The temporary HeldPort is destroyed at the end of this statement, so the ninth port is
    // checked free and then released for the service to take.
    if (!all_held || !HeldPort(base + 8).held()) continue;  // part of the range is in use

    testing::TempDir folder;
    THotelPmsDB store((folder / "data" / "hotel_pms.sqlite3").string());
    // The service is given the base port and must step past the eight held ports.
    THotelPmsApiThread service(store, folder.folder(), static_cast<uint16_t>(base));
    testing::StartAndWait(service);
    EXPECT_EQ(service.ApiPort(), base + 8);
    httplib::Client client("127.0.0.1", base + 8);
    auto reply = client.Get("/api/nothing");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    // Ends the test at the first range that worked, so the skip below runs only after five failed
    // attempts.
    return;
  }
  GTEST_SKIP() << "no free range of nine ports";
}

// Holds every port the service may try, so each bind fails.
TEST(Service, AllPortsTakenLeavesNoServer) {
  const int base = testing::FreePort();
  // Skips when the range would run past the top port number.
  if (base + 16 > 65535) GTEST_SKIP();
  std::vector<std::unique_ptr<HeldPort>> held;
  for (int i = 0; i < THotelPmsApiThread::kPortAttempts; ++i) {
    held.push_back(std::make_unique<HeldPort>(base + i));
    if (!held.back()->held()) GTEST_SKIP() << "range partly in use";
  }
  testing::TempDir folder;
  THotelPmsDB store((folder / "data" / "hotel_pms.sqlite3").string());
  THotelPmsApiThread service(store, folder.folder(), static_cast<uint16_t>(base));
  service.Start();
  service.WaitFor();  // the thread ends quietly after sixteen refusals
  EXPECT_FALSE(service.IsListening());
  // After exhausting its attempts, ApiPort reports the port one past the last one tried (base plus
  // kPortAttempts).
  EXPECT_EQ(service.ApiPort(), base + THotelPmsApiThread::kPortAttempts);
}

// Repeats twenty times so the stop lands at different points of the thread's start-up. Each round
// uses a fresh free port.
TEST(Service, StopBeforeListeningIsNotLost) {
  testing::TempDir folder;
  THotelPmsDB store((folder / "data" / "hotel_pms.sqlite3").string());
  for (int i = 0; i < 20; ++i) {
    THotelPmsApiThread service(store, folder.folder(), static_cast<uint16_t>(testing::FreePort()));
    service.Start();
    service.StopServer();  // must not hang, whatever the thread reached
    service.WaitFor();
  }
}

}  // namespace
}  // namespace zanovi
