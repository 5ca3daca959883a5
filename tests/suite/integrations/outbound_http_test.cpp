// Outbound web calls against a loopback fake service: what goes on the wire
// (method, header lines and their order, the body), how answers become the
// result (status, trimmed body, success rule), downloads and file digests.
#include "suite/integrations/outbound_http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crypto.h"
#include "common/text.h"
#include "fakes/fake_service.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

using testing::FakeReply;
using testing::FakeService;
using testing::RecordedRequest;

// The names of the request's headers that the caller controls, in order.
std::vector<std::string> CallerHeaders(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const std::string& name : request.HeaderNames()) {
    // Host and Content-Length are set by libcurl from the URL and body, so leaving them out keeps
    // only the lines HttpRequest itself chose.
    if (name != "Host" && name != "Content-Length") names.push_back(name);
  }
  return names;
}

class OutboundHttpTest : public ::testing::Test {
 protected:
  // An absolute URL on the fake service; for example, Url("/items/7") is its base URL followed by
  // /items/7.
  std::string Url(const std::string& path) const { return service_.BaseUrl() + path; }

  FakeService service_;
};

TEST_F(OutboundHttpTest, SendsHeaderLinesInOrderAndTheBodyAsGiven) {
  service_.Reply("POST", "/v1/charge", FakeReply::Json(200, R"({"status":true})"));
  const std::string body = "{\"amount\":2500}\nline two\r\nend";

  // The lower-case method goes out as POST. The blank and empty extra lines are dropped, and
  // X-Trace's value loses its outer spaces.
  const HttpResult result =
      HttpRequest("post", Url("/v1/charge?ref=A%20B"), body, "application/json", "application/json",
                  {"Authorization: Bearer sk_test_1", "   ", "", "X-Trace:  spaced value  "});

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, R"({"status":true})");
  const RecordedRequest request = service_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/charge");
  EXPECT_EQ(request.query, "ref=A%20B");
  // Accept and User-Agent come first, then the caller's extra lines in the order given, then
  // Content-Type last.
  EXPECT_EQ(CallerHeaders(request),
            (std::vector<std::string>{"Accept", "User-Agent", "Authorization", "X-Trace",
                                      "Content-Type"}));
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("User-Agent"), "ZanoviSuite/1.2.0 (linux64)");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk_test_1");
  EXPECT_EQ(request.Header("X-Trace"), "spaced value");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, body);  // byte for byte: no line ends rewritten
}

TEST_F(OutboundHttpTest, BodyAndContentTypeGoOnlyWithANonEmptyBodyOfAMethodOtherThanGet) {
  struct Case {
    const char* method;
    const char* body;
    bool sends_body;
  };
  // GET never sends a body, whatever is passed. Other methods send it only when it is non-empty,
  // and only then add Content-Type.
  const Case kCases[] = {
      {"GET", "{\"ignored\":true}", false},
      {"get", "{\"ignored\":true}", false},
      {"POST", "", false},
      {"DELETE", "", false},
      {"put", "{\"sent\":1}", true},
      {"PATCH", "{\"sent\":1}", true},
      {"DELETE", "{\"sent\":1}", true},
  };
  service_.SetDefaultReply(FakeReply::Json(200, "{}"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body);
    const HttpResult result =
        HttpRequest(c.method, Url("/items/7"), c.body, "application/json", "");
    EXPECT_TRUE(result.ok);
    const RecordedRequest request = service_.LastRequest();
    EXPECT_EQ(request.method, UpperAscii(c.method));
    EXPECT_EQ(request.HasHeader("Content-Type"), c.sends_body);
    EXPECT_EQ(request.body, c.sends_body ? c.body : "");
    // Content-Length: 0 on a bodiless method that may carry content, so a
    // server reading content up to the close does not wait for any.
    if (!c.sends_body && request.method != "GET") {
      EXPECT_EQ(request.Header("Content-Length"), "0");
    }
    if (request.method == "GET") {
      EXPECT_FALSE(request.HasHeader("Content-Length"));
    }
    // Nothing of libcurl's own beyond what the call asked for.
    EXPECT_FALSE(request.HasHeader("Accept"));
    EXPECT_FALSE(request.HasHeader("Expect"));
  }
}

TEST_F(OutboundHttpTest, BodyWithoutContentTypeGetsNoDefaultType) {
  service_.SetDefaultReply(FakeReply::Json(200, "{}"));
  // An empty content type adds no Content-Type line even though the body is sent.
  EXPECT_TRUE(HttpRequest("POST", Url("/form"), "a=1&b=2", "", "").ok);
  const RecordedRequest request = service_.LastRequest();
  EXPECT_EQ(request.body, "a=1&b=2");
  EXPECT_FALSE(request.HasHeader("Content-Type"));
}

TEST_F(OutboundHttpTest, LargeBodyIsSentWithoutWaitingForContinue) {
  service_.SetDefaultReply(FakeReply::Json(201, R"({"ok":true})"));
  const std::string body(2 * 1024 * 1024, 'b');  // past libcurl's threshold for "Expect"
  const HttpResult result = HttpRequest("POST", Url("/upload"), body, "text/plain", "");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(service_.LastRequest().body.size(), body.size());
  // No Expect line means the body went out at once, rather than after waiting for the server's 100
  // Continue.
  EXPECT_FALSE(service_.LastRequest().HasHeader("Expect"));
}

TEST_F(OutboundHttpTest, CompletedExchangeIsSuccessWhateverTheStatus) {
  struct Case {
    FakeReply reply;
    bool ok;
    int status;
    const char* body;
    bool json_ok;  // JsonRequest also needs a body
  };
  // ok means that the exchange completed, so 404 and 500 count as ok. The body is trimmed of
  // blanks and control bytes at both ends, DEL included, as the fourth case shows.
  const Case kCases[] = {
      {FakeReply::Json(404, R"({"error":"no such reference"})"), true, 404,
       R"({"error":"no such reference"})", true},
      {FakeReply::Json(500, R"({"message":"down"})"), true, 500, R"({"message":"down"})", true},
      {FakeReply::Json(204, ""), true, 204, "", false},
      {FakeReply::Json(200, "  \r\n\t{\"a\":1}\x01\x7f \n"), true, 200, "{\"a\":1}", true},
      // The body is the service's, whatever text it holds.
      {FakeReply::Json(201, "ok\n__ZNV_HTTP__:200"), true, 201, "ok\n__ZNV_HTTP__:200", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    // The reply for the same path is replaced in each case, so each iteration sees its own.
    service_.Reply("POST", "/call", c.reply);
    const HttpResult result = HttpRequest("POST", Url("/call"), "{}", "application/json", "");
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.body);
    // The same reply again, through JsonRequest, whose ok also needs a non-empty body.
    const HttpResult json = JsonRequest("POST", Url("/call"), "{}");
    EXPECT_EQ(json.ok, c.json_ok);
    EXPECT_EQ(json.body, c.body);
  }
}

TEST_F(OutboundHttpTest, JsonRequestSendsJsonTypesAndNoExtraLines) {
  service_.Reply("POST", "/api/suite/support-ticket", FakeReply::Json(200, R"({"ok":true})"));
  // JsonRequest sets Accept and Content-Type to application/json and adds no other caller line
  // besides User-Agent.
  const HttpResult result = JsonRequest("POST", Url("/api/suite/support-ticket"), R"({"t":1})");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.body, R"({"ok":true})");
  const RecordedRequest request = service_.LastRequest();
  EXPECT_EQ(CallerHeaders(request),
            (std::vector<std::string>{"Accept", "User-Agent", "Content-Type"}));
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"t":1})");
}

TEST_F(OutboundHttpTest, RedirectsAreFollowed) {
  service_.Reply("GET", "/old", FakeReply::Redirect(302, "/new"));
  service_.Reply("GET", "/new", FakeReply::Json(200, R"({"moved":true})"));
  const HttpResult result = HttpRequest("GET", Url("/old"), "", "", "application/json");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, R"({"moved":true})");
  // Two requests reached the service, for /old and then /new after the 302, and the follow-up
  // still carries the User-Agent.
  ASSERT_EQ(service_.RequestCount(), 2u);
  EXPECT_EQ(service_.LastRequest().Header("User-Agent"), "ZanoviSuite/1.2.0 (linux64)");
}

TEST_F(OutboundHttpTest, NothingExchangedGivesFalseStatusZeroAndCurlsError) {
  service_.Reply("GET", "/drop", FakeReply::Drop());
  struct Case {
    std::string url;
    const char* error_start;
  };
  // Each case fails before any HTTP answer arrives: a closed port, a connection dropped without a
  // reply, a file URL and an empty URL. Each gives its own curl code at the start of the body.
  const Case kCases[] = {
      {"http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/closed", "curl: (7) "},
      {Url("/drop"), "curl: (52) "},
      {"file:///etc/hostname", "curl: (1) "},
      {"", "curl: (3) "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    const HttpResult result = HttpRequest("GET", c.url, "", "", "application/json");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
    // rfind from position 0 tests for the prefix only, and the size check makes sure a message
    // follows the code.
    EXPECT_EQ(result.body.rfind(c.error_start, 0), 0u) << result.body;
    EXPECT_GT(result.body.size(), std::string(c.error_start).size());
    EXPECT_FALSE(JsonRequest("GET", c.url, "").ok);
  }
}

TEST_F(OutboundHttpTest, ConcurrentCallsEachGetTheirOwnAnswer) {
  // The handler echoes the request body, so each thread can tell its own answer from another's.
  service_.Respond("POST", "/echo", [](const RecordedRequest& request) {
    return FakeReply::Json(200, request.body);
  });
  constexpr int kThreads = 8;
  std::vector<std::string> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot, and all are joined before any slot is read.
    threads.emplace_back([&, i] {
      answers[i] = JsonRequest("POST", Url("/echo"), "{\"n\":" + std::to_string(i) + "}").body;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(answers[i], "{\"n\":" + std::to_string(i) + "}");
}

class DownloadFileTest : public OutboundHttpTest {
 protected:
  // Every name in the folder, to show nothing was left behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A fresh folder for each test, so FolderNames sees only what the download left.
  testing::TempDir folder_;
};

TEST_F(DownloadFileTest, SavesTheBytesFollowingRedirects) {
  // Built with an explicit length so the NUL survives; the file must come back byte for byte, 0xFF
  // included.
  const std::string bytes = std::string("MZ\0\x01\xff", 5) + std::string(100000, 'z');
  service_.Reply("GET", "/release", FakeReply::Redirect(302, "/files/zanovi-stay"));
  FakeReply file = FakeReply::Text(200, bytes);
  file.content_type = "application/octet-stream";
  service_.Reply("GET", "/files/zanovi-stay", file);
  const std::filesystem::path destination = folder_ / "zanovi-stay.new";

  EXPECT_TRUE(DownloadFile(Url("/release"), destination.string()));
  EXPECT_EQ(testing::ReadFile(destination), bytes);
  // Only the final name is in the folder: no partial or side file is left.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"zanovi-stay.new"});
  EXPECT_EQ(service_.LastRequest().Header("User-Agent"), "ZanoviSuite/1.2.0 (linux64)");
}

TEST_F(DownloadFileTest, FailureLeavesNoFileBehind) {
  service_.Reply("GET", "/missing", FakeReply::Text(404, "Not Found page"));
  service_.Reply("GET", "/drop", FakeReply::Drop());
  const std::filesystem::path destination = folder_ / "update.bin";
  for (const std::string& url :
       {Url("/missing"), Url("/drop"),
        "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/closed"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(DownloadFile(url, destination.string()));
    EXPECT_TRUE(FolderNames().empty());
  }
  // A folder that does not exist cannot receive the file.
  service_.Reply("GET", "/ok", FakeReply::Text(200, "data"));
  EXPECT_FALSE(DownloadFile(Url("/ok"), (folder_ / "absent" / "update.bin").string()));
}

TEST_F(DownloadFileTest, FailedDownloadKeepsAnEarlierFile) {
  const std::filesystem::path destination = folder_ / "update.bin";
  testing::WriteFile(destination, "earlier");
  service_.Reply("GET", "/missing", FakeReply::Text(404, "gone"));
  // A failed download does not touch a file already at the destination, and no other file appears
  // beside it.
  EXPECT_FALSE(DownloadFile(Url("/missing"), destination.string()));
  EXPECT_EQ(testing::ReadFile(destination), "earlier");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"update.bin"});
}

TEST(FileSha256HexTest, DigestOfTheContentOrEmptyWhenMissing) {
  testing::TempDir folder;
  // A missing file gives an empty string, not an error.
  EXPECT_EQ(FileSha256Hex((folder / "missing.bin").string()), "");

  testing::WriteFile(folder / "empty.bin", "");
  EXPECT_EQ(FileSha256Hex((folder / "empty.bin").string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  testing::WriteFile(folder / "abc.txt", "abc");
  EXPECT_EQ(FileSha256Hex((folder / "abc.txt").string()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Larger than one read: every piece counts.
  std::string large;
  // i * 7 % 251 spreads varied byte values over 300000 bytes, and the expected digest comes from
  // hashing the whole string in memory.
  for (int i = 0; i < 300000; ++i) large.push_back(static_cast<char>(i * 7 % 251));
  testing::WriteFile(folder / "large.bin", large);
  EXPECT_EQ(FileSha256Hex((folder / "large.bin").string()), Sha256Hex(large));
}

TEST(FileSha256HexTest, UnreadableFileThrows) {
  testing::TempDir folder;
  // A folder exists but holds no content to read.
  EXPECT_THROW(FileSha256Hex(folder.path().string()), std::system_error);
}

}  // namespace
}  // namespace zanovi
