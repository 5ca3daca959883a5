// One raw HTTP request, read by the HTTP library from memory (no socket),
// its target split and decoded as the service thread does, and dispatched
// by THotelPmsApiThread::HandleRequest over a store and a ui/ folder in a
// scratch folder.
//
// The service thread's helpers (RequestPath, IsPanelScriptPath,
// BodyLimitFor) live in an unnamed namespace of api_thread.cpp, so this
// file compiles that source itself; the linker then takes no second copy of
// it from the api library. The server set-up below mirrors Execute(): the
// same limits, pre-routing check, handlers and error handler.
//
// Checks: the dispatch path is empty or absolute, a panel script name is
// one path segment, no reply ever carries a file outside ui/, every JSON
// reply is one JSON object, and nothing but the fixed texts leaves the
// dispatch (exceptions included).
#include "api/api_thread.cpp"  // NOLINT: reaches the unnamed helpers

#include <cstring>
#include <string_view>

#include "fuzz_support.h"

namespace {

using zanovi::fuzzing::Check;

constexpr char kSecret[] = "SECRET-OUTSIDE-UI";

class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view input) : input_(input) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, input_.size() - position_);
    std::memcpy(ptr, input_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "192.168.1.20";
    port = 50123;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "192.168.1.10";
    port = 19023;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view input_;
  size_t position_ = 0;
};

struct Service {
  std::string folder;
  std::unique_ptr<zanovi::THotelPmsDB> store;
  std::unique_ptr<zanovi::THotelPmsApiThread> thread;
};

Service& TheService() {
  static Service service = [] {
    Service made;
    made.folder = zanovi::fuzzing::ScratchFolder() + "service/";
    zanovi::fuzzing::ResetFolder(made.folder + "ui/panels");
    zanovi::fuzzing::ResetFolder(made.folder + "data");
    zanovi::fuzzing::WriteBytes(made.folder + "ui/index.html", "<!doctype html><title>x</title>");
    zanovi::fuzzing::WriteBytes(made.folder + "ui/fontawesome.ttf", "font");
    zanovi::fuzzing::WriteBytes(made.folder + "ui/panels/rooms.js", "// rooms");
    zanovi::fuzzing::WriteBytes(made.folder + "ui/secret.js", kSecret);
    zanovi::fuzzing::WriteBytes(made.folder + "secret.js", kSecret);
    zanovi::fuzzing::WriteBytes(made.folder + "data/secret.js", kSecret);
    made.store = std::make_unique<zanovi::THotelPmsDB>(made.folder + "data/hotel_pms.sqlite3");
    // The suite gateway declines everything: its routes are fuzzed apart.
    made.thread = std::make_unique<zanovi::THotelPmsApiThread>(
        *made.store, made.folder, 19023,
        [](const zanovi::ApiRequest&, zanovi::ApiReply&) { return false; });
    return made;
  }();
  return service;
}

// What Serve() does with a request the library has read.
void Dispatch(const httplib::Request& req, httplib::Response& res, std::string body) {
  zanovi::ApiRequest request;
  request.method = req.method;
  request.path = zanovi::RequestPath(req.path);
  const size_t question = req.target.find('?');
  if (question != std::string::npos) request.query_text = req.target.substr(question + 1);
  for (const auto& [name, value] : req.params) request.params.emplace(name, value);
  request.body = std::move(body);
  request.remote_address = req.remote_addr;
  request.remote_port = req.remote_port;
  request.local_port = req.local_port;

  Check(request.path.empty() || request.path.front() == '/', "dispatch path is not absolute");
  if (zanovi::IsPanelScriptPath(request.path)) {
    const std::string name = request.path.substr(8, request.path.size() - 11);
    Check(!name.empty() && name.find('/') == std::string::npos &&
              name.find("..") == std::string::npos,
          "panel script name leaves its folder: " + request.path);
  }

  zanovi::ApiReply reply;
  TheService().thread->HandleRequest(request, reply);  // must not throw

  // (An error reply may quote the request itself, which may name the text.)
  if (request.body.find(kSecret) == std::string::npos &&
      req.target.find(kSecret) == std::string::npos)
    Check(reply.body.find(kSecret) == std::string::npos,
          "a file outside ui/ was served for " + request.path);
  if (reply.headers_only_default) {
    Check(reply.status == 404 && reply.body == "Not found", "the not-found text reply");
  } else if (zanovi::StartsWith(reply.content_type, "application/json")) {
    const zanovi::Json answer = zanovi::Json::parse(reply.body, nullptr, false);
    Check(answer.is_object(), "JSON reply is not one object for " + request.path);
  } else {
    Check(reply.status == 200 && req.method == "GET", "a file reply to a GET only");
  }
  res.status = reply.status;
  res.set_header("Cache-Control", reply.cache_control);
  res.set_content(reply.body, reply.content_type.empty() ? "text/html" : reply.content_type);
}

class MemoryServer final : public zanovi::ApiServer {
 public:
  MemoryServer() {
    set_payload_max_length(zanovi::THotelPmsApiThread::kMaxBodyBytes);
    set_keep_alive_max_count(1);
    set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      const std::string path = zanovi::RequestPath(req.path);
      const bool streamed = req.method == "POST" || req.method == "PUT" ||
                            req.method == "PATCH" || req.method == "DELETE";
      const bool chunked = zanovi::Contains(
          zanovi::LowerAscii(req.get_header_value("Transfer-Encoding")), "chunked");
      long long announced = 0;
      const std::string length = req.get_header_value("Content-Length");
      const bool has_length = !length.empty() && zanovi::ParseInt(length, announced);
      const size_t limit =
          streamed ? zanovi::BodyLimitFor(path) : zanovi::THotelPmsApiThread::kMaxRouteBodyBytes;
      if ((has_length && announced > 0 && static_cast<unsigned long long>(announced) > limit) ||
          (!streamed && chunked)) {
        zanovi::SendBodyTooLarge(res);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [](const httplib::Request& req, httplib::Response& res) {
      Dispatch(req, res, req.body);
    };
    auto reading_handler = [](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& content_reader) {
      const size_t limit = zanovi::BodyLimitFor(zanovi::RequestPath(req.path));
      std::string body;
      bool too_large = false;
      content_reader([&](const char* chunk, size_t length) {
        if (body.size() + length > limit) {
          too_large = true;
          return false;
        }
        body.append(chunk, length);
        return true;
      });
      if (too_large) return zanovi::SendBodyTooLarge(res);
      Dispatch(req, res, std::move(body));
    };
    Get(".*", handler);
    Post(".*", handler);
    Put(".*", handler);
    Delete(".*", handler);
    Options(".*", handler);
    Patch(".*", handler);
    Post(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    Put(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    Patch(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    Delete(".*", httplib::Server::HandlerWithContentReader(reading_handler));
    set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
          if (res.status == 413) {
            zanovi::SendBodyTooLarge(res);
            return httplib::Server::HandlerResponse::Handled;
          }
          if (res.status == 400 && !req.method.empty() && !zanovi::IsRoutedMethod(req.method)) {
            Dispatch(req, res, req.body);
            return httplib::Server::HandlerResponse::Handled;
          }
          return httplib::Server::HandlerResponse::Unhandled;
        }));
  }

  void Process(std::string_view input) {
    MemoryStream stream(input);
    bool closed = false;
    process_request(stream, true, closed, [](httplib::Request&) {});
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  TheService();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryServer server;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  server.Process(input);

  // The path rule alone, on the first line as it stands.
  const std::string first_line(input.substr(0, input.find('\n')));
  const std::string path = zanovi::RequestPath(first_line);
  Check(path.empty() || path.front() == '/', "RequestPath gives a relative path");
  if (!first_line.empty() && first_line.front() == '/' &&
      first_line.find("://") == std::string::npos)
    Check(path == first_line, "RequestPath changed an absolute path");
  return 0;
}
