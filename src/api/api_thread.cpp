#include "api/api_thread.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/routes.h"
#include "common/text.h"

namespace zanovi {

namespace {
constexpr int kListenBacklog = 512;
constexpr size_t kWorkerThreads = 64;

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
    ::listen(svr_sock_, kListenBacklog);
    return true;
  }
};

THotelPmsApiThread::THotelPmsApiThread(THotelPmsDB& store, std::string executable_folder,
                                       uint16_t port)
    : store_(store), executable_folder_(std::move(executable_folder)), api_port_(port) {
  if (executable_folder_.empty() || executable_folder_.back() != '/') executable_folder_ += '/';
}

THotelPmsApiThread::~THotelPmsApiThread() {
  StopServer();
  WaitFor();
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

void THotelPmsApiThread::Execute() {
  for (int attempt = 0; attempt < kPortAttempts && !stop_requested_; ++attempt) {
    auto server = std::make_unique<ApiServer>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server->set_payload_max_length(kMaxBodyBytes);
    server->set_keep_alive_max_count(1);  // every reply closes its connection
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    server->Patch(".*", handler);
    // Called for every reply of status 400 and above, ours included: only the
    // server's own refusals are rewritten here.
    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          if (res.status == 413) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(JsonErrorReply("Request body is too large."),
                            "application/json; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
          }
          // A method the server does not route ("get", "TRACE", ...) is still a
          // request: the dispatch answers it (the route reply, 404).
          if (res.status == 400 && !req.method.empty() && !IsRoutedMethod(req.method)) {
            Serve(req, res);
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
      listening_ = true;
      running->listen_after_bind();
      listening_ = false;
    }
    break;
  }
  finished_ = true;
}

void THotelPmsApiThread::Serve(const httplib::Request& req, httplib::Response& res) {
  ApiRequest request;
  request.method = req.method;
  request.path = RequestPath(req.path);
  const size_t question = req.target.find('?');
  if (question != std::string::npos) request.query_text = req.target.substr(question + 1);
  for (const auto& [name, value] : req.params) request.params.emplace(name, value);
  request.body = req.body;

  ApiReply reply;
  HandleRequest(request, reply);

  res.status = reply.status;
  if (reply.headers_only_default) {
    res.set_content(reply.body, "text/html");
    return;
  }
  res.set_header("Cache-Control", reply.cache_control);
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
    if (request.method == "GET" && path == "/fonts/fontawesome.ttf") {
      SendStaticFile(reply, executable_folder_ + "ui/fontawesome.ttf", "font/ttf");
      return;
    }
    std::lock_guard<std::mutex> lock(store_lock_);
    // The root never names a front-desk route, so the path needs no rewriting here.
    if (!HandleFrontDeskRoute(store_, executable_folder_, request, reply, &snapshot_cache_))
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
