// A loopback stand-in for an outside web service (the vendor cloud, payment
// gateways, SMS and e-mail providers): an HTTP server on a free port of
// 127.0.0.1 that records every request, header order included, and answers
// with scripted replies. Point a service's base URL at BaseUrl().
//
// Thread-safe: scripting and reading the record may happen while requests
// arrive. The destructor stops the server and waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zanovi::testing {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;   // as sent: path and query
  std::string path;     // percent-decoded, without the query
  std::string query;    // the raw text after "?", empty when none
  HeaderLines headers;  // in the order sent, names as sent
  std::string body;

  // Value of the first header of that name (any letter case); empty when none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // Names in the order sent, e.g. to check Accept comes before User-Agent.
  std::vector<std::string> HeaderNames() const;
};

struct FakeReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  HeaderLines headers;                 // extra reply headers, e.g. {"Location", "/next"}
  std::chrono::milliseconds delay{0};  // waited before answering
  bool close_without_reply = false;    // drop the connection instead of answering

  static FakeReply Json(int status, std::string body);
  static FakeReply Text(int status, std::string body);
  static FakeReply Redirect(int status, std::string location);
  static FakeReply Drop();
};

class FakeService {
 public:
  using Responder = std::function<FakeReply(const RecordedRequest&)>;

  // Binds a free port on 127.0.0.1 and serves until destroyed.
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>", without a trailing "/".
  std::string BaseUrl() const;
  int port() const { return port_; }

  // ---- Script ----
  // The reply to every request of that method (upper case) and path.
  void Reply(const std::string& method, const std::string& path, FakeReply reply);
  // Replies given in turn to successive requests; the last one repeats.
  void ReplySequence(const std::string& method, const std::string& path,
                     std::vector<FakeReply> replies);
  // Computes the reply from the request (called on a connection thread).
  void Respond(const std::string& method, const std::string& path, Responder responder);
  // The reply to requests nothing else matches; 404 with a JSON error at first.
  void SetDefaultReply(FakeReply reply);

  // ---- Record ----
  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // The latest request; throws when none arrived.
  RecordedRequest LastRequest() const;
  void ClearRequests();
  // Waits until at least count requests arrived, up to the time-out; for
  // calls the code under test makes from its own threads.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  class Server;
  FakeReply Answer(const RecordedRequest& request);
  void Record(const RecordedRequest& request);
  // Waits out a reply's delay; returns early when the service stops.
  void Delay(std::chrono::milliseconds delay);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Responder> responders_;  // "METHOD path"
  FakeReply default_reply_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread listener_;
  bool listener_done_ = false;  // guarded by mutex_
};

}  // namespace zanovi::testing
