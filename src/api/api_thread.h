// THotelPmsApiThread: the HTTP service. Owns the server (every IPv4 interface,
// one worker per connection), the store lock that serialises every front-desk
// route, and the suite gateway hook that sees each request first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/reply.h"
#include "api/routes.h"
#include "db/hotel_pms_db.h"

namespace httplib {
class Request;
class Response;
}  // namespace httplib

namespace zanovi {

class ApiServer;

class THotelPmsApiThread {
 public:
  // Ports tried when binding: the given one and the 15 above it.
  static constexpr int kPortAttempts = 16;
  // Largest request body accepted: room for a restore upload of a big database.
  static constexpr size_t kMaxBodyBytes = 512u * 1024u * 1024u;

  // The suite gateway: answers a request (true) or declines it (false). It runs
  // outside the store lock and outside the error guard.
  using SuiteGateway = std::function<bool(const ApiRequest&, ApiReply&)>;

  // Created "suspended": nothing listens until Start(). The store must outlive
  // this object; executable_folder gets a trailing "/" when missing.
  THotelPmsApiThread(THotelPmsDB& store, std::string executable_folder, uint16_t port);
  ~THotelPmsApiThread();
  THotelPmsApiThread(const THotelPmsApiThread&) = delete;
  THotelPmsApiThread& operator=(const THotelPmsApiThread&) = delete;

  void SetSuiteGateway(SuiteGateway gateway) { suite_gateway_ = std::move(gateway); }

  // Starts the service thread, which binds with port fallback and serves.
  void Start();
  // Stops the server; safe to call from any thread, also before it listens.
  void StopServer();
  // Waits until the service thread has ended.
  void WaitFor();

  // The port being tried or served; read without a lock by the launcher.
  uint16_t ApiPort() const { return api_port_.load(); }
  // True once a port is bound and the server is accepting.
  bool IsListening() const { return listening_.load(); }
  const std::string& ExecutableFolder() const { return executable_folder_; }

  // The dispatch, independent of the HTTP library (tests call it directly).
  void HandleRequest(const ApiRequest& request, ApiReply& reply);

 private:
  void Execute();
  void Serve(const httplib::Request& req, httplib::Response& res);

  THotelPmsDB& store_;
  std::mutex store_lock_;
  TStateSnapshotCache snapshot_cache_;  // guarded by store_lock_
  std::string executable_folder_;
  std::atomic<uint16_t> api_port_;
  std::atomic<bool> listening_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> finished_{false};
  SuiteGateway suite_gateway_;

  std::mutex server_mutex_;  // guards server_ while Execute replaces it
  std::unique_ptr<ApiServer> server_;
  std::thread thread_;
};

}  // namespace zanovi
