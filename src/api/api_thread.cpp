#include "api/api_thread.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "api/routes.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/connections.h"
#include "suite/support/updates.h"
#include "suite/sync/phone_link.h"

namespace zanovi {

namespace {
constexpr int kListenBacklog = 512;
constexpr char kSuiteSlug[] = "zanovi-hotel-pms";
constexpr char kProductName[] = "Zanovi Stay: Hotel & Lodge";
// The one route whose body may reach kMaxBodyBytes.
constexpr char kRestoreUploadPath[] = "/api/zanovi/backup/restore";
constexpr char kBodyTooLarge[] = R"({"ok":false,"error":"Request body is too large."})";
constexpr int kWatchIntervalMs = 500;
// Idle connection threads kept for the next burst; the rest end after a while.
constexpr size_t kIdleThreadsKept = 8;
constexpr auto kIdleThreadLinger = std::chrono::seconds(30);

// "/panels/<name>.js" with a name of lower-case letters, digits and hyphens.
bool IsPanelScriptPath(const std::string& path) {
  constexpr std::string_view kPrefix = "/panels/", kSuffix = ".js";
  if (path.size() <= kPrefix.size() + kSuffix.size() ||
      path.compare(0, kPrefix.size(), kPrefix) != 0 ||
      path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  for (size_t i = kPrefix.size(); i < path.size() - kSuffix.size(); ++i) {
    const char c = path[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// A thread for every connection, up to a high bound; beyond it connections
// wait in a queue. Threads are reused while busy and end when long idle, so a
// burst of slow clients cannot hold every worker while the desk waits.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t max_threads) : max_threads_(max_threads) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(std::move(fn));
    if (idle_ == 0 && live_ < max_threads_) {
      ++live_;
      std::thread([this] { Work(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

  // Runs what is queued, then waits until every thread has ended.
  void shutdown() override {
    std::unique_lock<std::mutex> guard(mutex_);
    shutting_down_ = true;
    ready_.notify_all();
    ended_.wait(guard, [this] { return live_ == 0; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
      ++idle_;
      const bool woken = ready_.wait_for(guard, kIdleThreadLinger,
                                         [this] { return !jobs_.empty() || shutting_down_; });
      --idle_;
      if (jobs_.empty() && (shutting_down_ || (!woken && live_ > kIdleThreadsKept))) break;
      if (jobs_.empty()) continue;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      job();
      job = nullptr;
      guard.lock();
    }
    if (--live_ == 0) ended_.notify_all();
  }

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  size_t live_ = 0;
  size_t idle_ = 0;
  bool shutting_down_ = false;
};

// Methods that httplib hands to our handler; for any other it answers 400
// itself before a handler runs.
bool IsRoutedMethod(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" ||
         method == "DELETE" || method == "OPTIONS" || method == "PATCH";
}

// The path of the request target as the dispatch sees it: an absolute-form
// target ("http://host:port/path") loses its scheme and host, and a path that
// does not begin with "/" gets one. The root of an absolute-form target
// without a path stays empty text.
std::string RequestPath(const std::string& server_path) {
  std::string path = server_path;
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos && path.find('/') == scheme + 1) {
    const size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  return path;
}
}  // namespace

// httplib's server with a deep listen queue: its own backlog of 5 drops
// connections under a burst.
class ApiServer : public httplib::Server {
 public:
  bool BindAllInterfaces(int port) {
    if (!bind_to_port("0.0.0.0", port)) return false;
    WidenListenQueue(svr_sock_, kListenBacklog);
    return true;
  }
};

THotelPmsApiThread::THotelPmsApiThread(THotelPmsDB& store, std::string executable_folder,
                                       uint16_t port)
    : store_(store), executable_folder_(std::move(executable_folder)), api_port_(port) {
  if (executable_folder_.empty() || executable_folder_.back() != '/') executable_folder_ += '/';
  manager_ = std::make_unique<TZanoviManager>(kSuiteSlug, kProductName, executable_folder_, port);
  TZanoviManager* manager = manager_.get();
  suite_gateway_ = [manager](const ApiRequest& request, ApiReply& reply) {
    SuiteRequest suite_request{request.method, request.path, request.query_text, request.body,
                               request.remote_address};
    // The gateway sees the root as empty text, as the server delivers it.
    if (suite_request.path == "/") suite_request.path.clear();
    SuiteReply answer = manager->HandleSuiteRequest(suite_request);
    if (!answer.handled) return false;
    reply.status = answer.status;
    reply.content_type = std::move(answer.content_type);
    reply.cache_control = "no-cache";
    reply.body = std::move(answer.body);
    return true;
  };
  manager_->StartBackgroundJob();
}

THotelPmsApiThread::THotelPmsApiThread(THotelPmsDB& store, std::string executable_folder,
                                       uint16_t port, SuiteGateway gateway)
    : store_(store),
      executable_folder_(std::move(executable_folder)),
      api_port_(port),
      suite_gateway_(std::move(gateway)) {
  if (executable_folder_.empty() || executable_folder_.back() != '/') executable_folder_ += '/';
}

THotelPmsApiThread::~THotelPmsApiThread() {
  StopServer();
  WaitFor();
  // A verified update staged by the background job is put in place once the
  // program has ended.
  if (manager_) RunStagedUpdate(*manager_);
  manager_.reset();  // stops the suite's scheduler and waits for its background work
}

void THotelPmsApiThread::Start() {
  if (thread_.joinable()) return;
  finished_ = false;
  thread_ = std::thread([this] { Execute(); });
}

void THotelPmsApiThread::StopServer() {
  stop_requested_ = true;
  if (!thread_.joinable()) return;
  // A stop that reaches httplib before its accept loop runs is lost, so keep
  // asking until the service thread has ended.
  while (!finished_.load()) {
    {
      std::lock_guard<std::mutex> lock(server_mutex_);
      if (server_) server_->stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void THotelPmsApiThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

namespace {

size_t BodyLimitFor(const std::string& path) {
  return path == kRestoreUploadPath ? THotelPmsApiThread::kMaxBodyBytes
                                    : THotelPmsApiThread::kMaxRouteBodyBytes;
}

void SendBodyTooLarge(httplib::Response& res) {
  res.status = 413;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(kBodyTooLarge, "application/json; charset=utf-8");
}

}  // namespace

void THotelPmsApiThread::Execute() {
  for (int attempt = 0; attempt < kPortAttempts && !stop_requested_; ++attempt) {
    auto server = std::make_unique<ApiServer>();
    server->new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
    // Not httplib's defaults: they add SO_REUSEPORT, with which a second copy
    // of the program binds this same port and the kernel hands each new
    // connection to either copy, so a check-in may land in the other
    // database. With SO_REUSEADDR alone a port in use is taken, and the
    // fallback below moves on to the next one.
    server->set_socket_options([](socket_t sock) { SetListeningSocketOptions(sock); });
    server->set_payload_max_length(kMaxBodyBytes);
    server->set_keep_alive_max_count(1);  // every reply closes its connection

    // Before the body is read: a body announced above its route's limit is
    // refused without reading it, and so is a chunked body of a method that
    // has no streaming reader below (GET, HEAD, OPTIONS).
    server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      const std::string path = RequestPath(req.path);
      const bool streamed = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                            req.method == "DELETE";
      const bool chunked =
          Contains(LowerAscii(req.get_header_value("Transfer-Encoding")), "chunked");
      long long announced = 0;
      const std::string length = req.get_header_value("Content-Length");
      const bool has_length = !length.empty() && ParseInt(length, announced);
      const size_t limit = streamed ? BodyLimitFor(path) : kMaxRouteBodyBytes;
      if ((has_length && announced > 0 && static_cast<unsigned long long>(announced) > limit) ||
          (!streamed && chunked)) {
        SendBodyTooLarge(res);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, req.body);
    };
    // Bodies are read here, within the route's limit, straight into the
    // request handed to the dispatch.
    auto reading_handler = [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& content_reader) {
      const size_t limit = BodyLimitFor(RequestPath(req.path));
      std::string body;
      bool too_large = false;
      content_reader([&](const char* data, size_t length) {
        if (body.size() + length > limit) {
          too_large = true;
          return false;
        }
        body.append(data, length);
        return true;
      });
      if (too_large) {
        SendBodyTooLarge(res);
        return;
      }
      Serve(req, res, std::move(body));
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->Patch(".*", handler);
    server->Post(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    server->Put(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    server->Patch(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    server->Delete(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    // Called for every reply of status 400 and above, ours included: only the
    // server's own refusals are rewritten here.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (res.status == 413) {
            SendBodyTooLarge(res);
            return httplib::Server::HandlerResponse::Handled;
          }
          // A method the server does not route ("get", "TRACE", ...) is still a
          // request: the dispatch answers it (the route reply, 404).
          if (res.status == 400 && !req.method.empty() && !IsRoutedMethod(req.method)) {
            Serve(req, res, req.body);
            return httplib::Server::HandlerResponse::Handled;
          }
          return httplib::Server::HandlerResponse::Unhandled;
        }));

    const int port = api_port_.load();
    if (!server->BindAllInterfaces(port)) {
      api_port_ = static_cast<uint16_t>(port + 1);
      continue;
    }
    ApiServer* running = nullptr;
    {
      std::lock_guard<std::mutex> lock(server_mutex_);
      server_ = std::move(server);
      running = server_.get();
    }
    if (!stop_requested_) {
      {
        std::lock_guard<std::mutex> lock(served_mutex_);
        watchdog_stop_ = false;
      }
      watchdog_ = std::thread([this] { WatchConnections(); });
      if (manager_) manager_->SetServingPort(static_cast<uint16_t>(port));
      listening_ = true;
      running->listen_after_bind();
      listening_ = false;
      {
        std::lock_guard<std::mutex> lock(served_mutex_);
        watchdog_stop_ = true;
      }
      watchdog_wake_.notify_all();
      watchdog_.join();
    }
    break;
  }
  finished_ = true;
}

// Cuts off connections that dawdle before their request reaches the
// dispatch: none may take longer than kRequestDeadlineMs unless it keeps
// delivering kMinRequestBytesPerSecond on average after that. One phone on a
// bad link or a hostile guest cannot hold a connection thread for long.
void THotelPmsApiThread::WatchConnections() {
  std::map<std::string, int64_t> first_seen;  // "fd|address:port" -> steady ms
  const int port = api_port_.load();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(served_mutex_);
      if (watchdog_wake_.wait_for(lock, std::chrono::milliseconds(kWatchIntervalMs),
                                  [this] { return watchdog_stop_; }))
        return;
    }
    const int64_t now = CurrentClock().SteadyMs();
    std::map<std::string, int64_t> still_open;
    std::set<std::string> open_peers;
    std::vector<InboundConnection> late;
    const std::vector<InboundConnection> connections = ListInboundConnections(port);
    {
      std::lock_guard<std::mutex> lock(served_mutex_);
      for (const InboundConnection& connection : connections) {
        const std::string peer =
            connection.peer_address + ":" + std::to_string(connection.peer_port);
        open_peers.insert(peer);
        if (served_peers_.count(peer) != 0) continue;
        const std::string key = std::to_string(connection.fd) + "|" + peer;
        const auto known = first_seen.find(key);
        const int64_t since = known == first_seen.end() ? now : known->second;
        still_open[key] = since;
        const int64_t age = now - since;
        if (age <= kRequestDeadlineMs) continue;
        const uint64_t owed =
            static_cast<uint64_t>(age - kRequestDeadlineMs) * kMinRequestBytesPerSecond / 1000;
        if (connection.bytes_received < owed) late.push_back(connection);
      }
      // Served peers whose connection has ended are forgotten.
      for (auto it = served_peers_.begin(); it != served_peers_.end();)
        it = open_peers.count(*it) == 0 ? served_peers_.erase(it) : std::next(it);
    }
    first_seen.swap(still_open);
    for (const InboundConnection& connection : late)
      if (IsConnectedTo(connection.fd, connection.peer_address, connection.peer_port))
        AbortConnection(connection.fd);
  }
}

void THotelPmsApiThread::Serve(const httplib::Request& req, httplib::Response& res,
                               std::string body) {
  ApiRequest request;
  request.method = req.method;
  request.path = RequestPath(req.path);
  const size_t question = req.target.find('?');
  if (question != std::string::npos) request.query_text = req.target.substr(question + 1);
  for (const auto& [name, value] : req.params) request.params.emplace(name, value);
  request.body = std::move(body);
  request.remote_address = req.remote_addr;
  request.remote_port = req.remote_port;
  request.local_port = req.local_port;
  if (!req.remote_addr.empty()) {
    std::lock_guard<std::mutex> lock(served_mutex_);
    served_peers_.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
  }

  ApiReply reply;
  try {
    HandleRequest(request, reply);
  } catch (...) {
    // An error raised in the suite gateway gets no reply: the connection is
    // closed without an answer.
    AbortConnectionTo(req.local_port, req.remote_addr, req.remote_port);
    res.status = 500;
    return;
  }

  res.status = reply.status;
  if (reply.headers_only_default) {
    res.set_content(reply.body, "text/html");
    return;
  }
  res.set_header("Cache-Control", reply.cache_control);
  if (!reply.content_disposition.empty())
    res.set_header("Content-Disposition", reply.content_disposition);
  // What set_content does, without copying a snapshot of a few hundred KB.
  res.set_header("Content-Type", reply.content_type);
  res.body = std::move(reply.body);
}

void THotelPmsApiThread::HandleRequest(const ApiRequest& request, ApiReply& reply) {
  if (suite_gateway_ && suite_gateway_(request, reply)) return;

  const std::string path = request.path.empty() ? "/" : request.path;
  try {
    if (request.method == "GET" && (path == "/" || path == "/index.html")) {
      SendStaticFile(reply, executable_folder_ + "ui/index.html", "text/html; charset=utf-8");
      return;
    }
    // The page's screens, one script each: ui/panels/<name>.js, where the
    // name is lower-case letters, digits and hyphens, so no request can
    // reach outside that folder.
    if (request.method == "GET" && IsPanelScriptPath(path)) {
      SendStaticFile(reply, executable_folder_ + "ui" + path,
                     "application/javascript; charset=utf-8");
      return;
    }
    // The QR code of the phone link, for the team sync screen.
    if (request.method == "GET" && path == "/phone-link-qr.svg" && manager_) {
      reply.status = 200;
      reply.content_type = "image/svg+xml";
      reply.cache_control = "no-cache";
      reply.body = QrCodeSvg(PhoneLinkUrl(*manager_));
      return;
    }
    if (request.method == "GET" && path == "/fonts/fontawesome.ttf") {
      SendStaticFile(reply, executable_folder_ + "ui/fontawesome.ttf", "font/ttf");
      return;
    }
    // A body is parsed before the store lock is taken, so a large or slow
    // parse never holds up the other desks.
    std::optional<Json> body;
    const bool parsed = FrontDeskRouteReadsBody(request);
    if (parsed) body = ParseJsonBody(request.body);
    std::lock_guard<std::mutex> lock(store_lock_);
    // The root never names a front-desk route, so the path needs no rewriting here.
    if (!HandleFrontDeskRoute(store_, executable_folder_, request, reply, &snapshot_cache_,
                              parsed ? &body : nullptr))
      SendJson(reply, "{\"ok\":false,\"error\":\"Requested route not found.\"}", 404);
  } catch (const std::exception& error) {
    reply = ApiReply{};
    SendJson(reply, JsonErrorReply(error.what()), 500);
  } catch (...) {
    reply = ApiReply{};
    SendJson(reply, JsonErrorReply("Unknown error."), 500);
  }
}

void SendStaticFile(ApiReply& reply, const std::string& file_path,
                    const std::string& content_type) {
  std::ifstream file(file_path, std::ios::binary);
  if (!file || !std::filesystem::is_regular_file(file_path)) {
    reply.status = 404;
    reply.body = "Not found";
    reply.headers_only_default = true;
    return;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  reply.status = 200;
  reply.content_type = content_type;
  reply.cache_control = StartsWith(content_type, "font/") ? "public, max-age=86400" : "no-cache";
  reply.body = bytes.str();
}

}  // namespace zanovi
