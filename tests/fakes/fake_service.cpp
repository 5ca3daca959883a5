/*
 * Runs an httplib server on a loopback port whose one handler records each request and answers it
 * from scripted replies. Each accepted connection is served by Server::process_and_close_socket
 * through a RecordingStream, which copies the raw request head into a thread-local Connection so
 * the handler can recover headers in their sent order, or mark the connection to be dropped. The
 * handler records the request under mutex_, looks up a responder by "METHOD path" or falls back to
 * the default reply, waits out any delay, then fills httplib's response. The constructor returns
 * only once the accept loop runs; the destructor sets stopping_, stops the server and joins the
 * listener thread.
 */
#include "fakes/fake_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "common/text.h"

namespace zanovi::testing {
namespace {

// Bound on every poll of a connection socket: a peer that neither sends nor reads makes read and
// write fail after 5 s instead of blocking.
constexpr int kSocketTimeoutMs = 5000;
constexpr char kHeadEnd[] = "\r\n\r\n";

// What one connection's handler needs beyond httplib's Request: the raw
// request head (httplib keeps headers sorted by name, losing their order) and
// whether to drop the connection instead of answering.
struct Connection {
  std::string head;
  bool head_complete = false;
  bool drop = false;
};
// Set only while process_and_close_socket serves a connection, and httplib calls the handler on
// that same thread, so the handler finds its own connection here; outside that span it is null,
// which the handler checks.
thread_local Connection* current_connection = nullptr;

// A blocking socket stream that copies the request head it hands to httplib
// and refuses to write once the handler asked to drop the connection.
class RecordingStream final : public httplib::Stream {
 public:
  RecordingStream(int sock, Connection& connection) : sock_(sock), connection_(connection) {}

  bool is_readable() const override { return pending_ < buffer_.size() || Wait(POLLIN); }
  bool is_writable() const override { return !connection_.drop && Wait(POLLOUT); }

  // Hands out buffered bytes first and refills from the socket, up to 4096 bytes, only once all
  // are consumed; returns -1 on time-out and recv's 0 or -1 when the peer closed or failed.
  ssize_t read(char* ptr, size_t size) override {
    if (pending_ == buffer_.size()) {
      if (!Wait(POLLIN)) return -1;
      char chunk[4096];
      const ssize_t got = ::recv(sock_, chunk, sizeof chunk, 0);
      if (got <= 0) return got;
      buffer_.assign(chunk, static_cast<size_t>(got));
      pending_ = 0;
    }
    const size_t count = std::min(size, buffer_.size() - pending_);
    std::memcpy(ptr, buffer_.data() + pending_, count);
    // The head grows until the first blank line is seen, even when it arrives split across reads;
    // body bytes from the same chunk are cut off by the resize, e.g. "GET / HTTP/1.1\r\nA:
    // b\r\n\r\nxyz" keeps "GET / HTTP/1.1\r\nA: b".
    if (!connection_.head_complete) {
      connection_.head.append(ptr, count);
      const size_t end = connection_.head.find(kHeadEnd);
      if (end != std::string::npos) {
        connection_.head.resize(end);
        connection_.head_complete = true;
      }
    }
    pending_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // Once the handler set drop, httplib's attempt to write the response fails here, so the client
    // gets no bytes before the socket is closed.
    if (connection_.drop || !Wait(POLLOUT)) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  ::socket_t socket() const override { return sock_; }

 private:
  // True only when poll reports one of the asked events within the time-out; a time-out, an error,
  // or only POLLHUP or POLLERR give false.
  bool Wait(short events) const {
    pollfd ready{sock_, events, 0};
    return ::poll(&ready, 1, kSocketTimeoutMs) > 0 && (ready.revents & events) != 0;
  }

  // Reads the address as IPv4; when the query fails, ip and port are left as the caller passed
  // them.
  void Address(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
  }

  int sock_;
  Connection& connection_;
  std::string buffer_;
  // Offset of the next unread byte in buffer_; equal to its size means nothing is buffered.
  size_t pending_ = 0;
};

// Header lines of a raw request head, after its request line.
HeaderLines ParseHeaderLines(const std::string& head) {
  HeaderLines headers;
  size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    start = end;
  }
  return headers;
}

std::string RouteKey(const std::string& method, const std::string& path) {
  return method + " " + path;
}

}  // namespace

// httplib's server, serving each connection through a RecordingStream: one
// request per connection, then the connection is closed.
class FakeService::Server final : public httplib::Server {
 private:
  // Passing true as close_connection makes httplib serve a single request. The stream sits in its
  // own scope so it is gone before the socket is shut down, and current_connection is cleared
  // before the Connection it points to goes away.
  bool process_and_close_socket(::socket_t sock) override {
    Connection connection;
    current_connection = &connection;
    {
      RecordingStream stream(sock, connection);
      bool connection_closed = false;
      process_request(stream, true, connection_closed, nullptr);
    }
    current_connection = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }
};

// ---- Requests and replies ----

std::string RecordedRequest::Header(const std::string& name) const {
  // Case-insensitive and the first match wins; the empty result is the same for a missing header
  // and an empty value, which HasHeader tells apart.
  const std::string wanted = LowerAscii(name);
  for (const auto& [header, value] : headers) {
    if (LowerAscii(header) == wanted) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  const std::string wanted = LowerAscii(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return LowerAscii(header.first) == wanted; });
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

FakeReply FakeReply::Json(int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// Reuses Json for status and body and only replaces the content type.
FakeReply FakeReply::Text(int status, std::string body) {
  FakeReply reply = Json(status, std::move(body));
  reply.content_type = "text/plain";
  return reply;
}

// The empty text body still carries a content type, so the handler calls set_content with it.
FakeReply FakeReply::Redirect(int status, std::string location) {
  FakeReply reply = Text(status, "");
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// The handler checks close_without_reply before using any other field, so only delay (zero here)
// still applies.
FakeReply FakeReply::Drop() {
  FakeReply reply;
  reply.close_without_reply = true;
  return reply;
}

// ---- Service ----

FakeService::FakeService()
    : default_reply_(FakeReply::Json(404, R"({"error":"no reply scripted for this request"})")),
      server_(std::make_unique<Server>()) {
  // The request is recorded before its reply is computed, so a responder and any WaitForRequests
  // caller already see it. The query is the raw text after "?" of the target, not decoded; headers
  // stay empty when no connection is current.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    request.target = req.target;
    request.path = req.path;
    const size_t question = req.target.find('?');
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    if (current_connection != nullptr) request.headers = ParseHeaderLines(current_connection->head);
    request.body = req.body;
    Record(request);

    const FakeReply reply = Answer(request);
    Delay(reply.delay);
    if (reply.close_without_reply) {
      if (current_connection != nullptr) current_connection->drop = true;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // A reply with both body and content type empty sends no body and no Content-Type header.
    if (!reply.body.empty() || !reply.content_type.empty()) {
      res.set_content(reply.body, reply.content_type);
    }
  };
  // Only these six methods are routed; ".*" sends every path of them to the same handler.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  // A non-positive result means no port could be bound.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake service could not bind a loopback port");
  // listener_done_ lets the constructor stop waiting when listen_after_bind returns without the
  // loop ever running.
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    std::lock_guard<std::mutex> lock(mutex_);
    listener_done_ = true;
    changed_.notify_all();
  });
  // A stop that reaches httplib before its accept loop runs is lost: wait
  // until the loop runs, so the destructor's stop always lands.
  std::unique_lock<std::mutex> lock(mutex_);
  while (!server_->is_running() && !listener_done_) {
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

FakeService::~FakeService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before stop so a handler sleeping in Delay wakes at once instead of serving out its
    // whole delay during shutdown.
    stopping_ = true;
    changed_.notify_all();
  }
  server_->stop();
  listener_.join();
}

std::string FakeService::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeService::Reply(const std::string& method, const std::string& path, FakeReply reply) {
  // The reply is captured once and the same value is returned for every matching request.
  Respond(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::ReplySequence(const std::string& method, const std::string& path,
                                std::vector<FakeReply> replies) {
  if (replies.empty()) throw std::invalid_argument("a reply sequence needs at least one reply");
  // Shared so every copy of the responder (Answer copies it out of the map) counts in one place;
  // atomic because requests may be answered on several threads at once.
  auto next = std::make_shared<std::atomic<size_t>>(0);
  Respond(method, path, [replies = std::move(replies), next](const RecordedRequest&) {
    // With three replies, requests 1 to 3 get replies 0, 1 and 2, and every later one gets reply 2
    // again.
    return replies[std::min(next->fetch_add(1), replies.size() - 1)];
  });
}

void FakeService::Respond(const std::string& method, const std::string& path, Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier script for the same key; the query string takes no part in matching.
  responders_[RouteKey(method, path)] = std::move(responder);
}

void FakeService::SetDefaultReply(FakeReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_reply_ = std::move(reply);
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakeService::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

RecordedRequest FakeService::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_.empty()) throw std::logic_error("the fake service received no request");
  return requests_.back();
}

void FakeService::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

bool FakeService::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Record notifies changed_ on each new request; the result is the predicate's last value, so
  // false means time-out. Counts are taken after any ClearRequests.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

FakeReply FakeService::Answer(const RecordedRequest& request) {
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = responders_.find(RouteKey(request.method, request.path));
    // Copied under the lock, so a later SetDefaultReply does not affect this answer.
    if (found == responders_.end()) return default_reply_;
    responder = found->second;
  }
  // Without the lock: a responder may read the record.
  return responder(request);
}

void FakeService::Record(const RecordedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  changed_.notify_all();
}

void FakeService::Delay(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // changed_ also wakes on each recorded request; the predicate sends those wakeups back to
  // waiting until the delay ends or stopping_ is set.
  changed_.wait_for(lock, delay, [&] { return stopping_; });
}

}  // namespace zanovi::testing
