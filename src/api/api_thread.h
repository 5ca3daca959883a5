// THotelPmsApiThread: the HTTP service. Owns the server (every IPv4 interface,
// one thread per connection), the store lock that serialises every front-desk
// route, and the suite manager whose gateway sees each request first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "api/reply.h"
#include "api/routes.h"
#include "db/hotel_pms_db.h"
#include "suite/zanovi_manager.h"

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
  // Largest request body accepted anywhere: the backup restore upload, room
  // for a big database.
  static constexpr size_t kMaxBodyBytes = 512u * 1024u * 1024u;
  // Largest body of every other route.
  static constexpr size_t kMaxRouteBodyBytes = 4u * 1024u * 1024u;
  // Connections served at once; more wait for a free thread.
  static constexpr size_t kMaxConnectionThreads = 1024;
  // A connection must deliver its request within this time, and after it at
  // least kMinRequestBytesPerSecond more on average, or it is cut off.
  static constexpr int kRequestDeadlineMs = 10000;
  static constexpr uint64_t kMinRequestBytesPerSecond = 1024;

  // The suite gateway: answers a request (true) or declines it (false). It runs
  // outside the store lock and outside the error guard; an exception it raises
  // closes the connection without a reply.
  using SuiteGateway = std::function<bool(const ApiRequest&, ApiReply&)>;

  // Created "suspended": nothing listens until Start(). The store must outlive
  // this object; executable_folder gets a trailing "/" when missing. Creates
  // the suite manager (slug "zanovi-hotel-pms") on the same folder and port,
  // whose gateway sees every request first, and starts its background job.
  THotelPmsApiThread(THotelPmsDB& store, std::string executable_folder, uint16_t port);
  // The same with another gateway in place of the suite manager's (tests).
  THotelPmsApiThread(THotelPmsDB& store, std::string executable_folder, uint16_t port,
                     SuiteGateway gateway);
  ~THotelPmsApiThread();
  THotelPmsApiThread(const THotelPmsApiThread&) = delete;
  THotelPmsApiThread& operator=(const THotelPmsApiThread&) = delete;

  // The suite manager; null when a test gateway replaced it.
  TZanoviManager* Manager() { return manager_.get(); }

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
  void Serve(const httplib::Request& req, httplib::Response& res, std::string body);
  void WatchConnections();

  THotelPmsDB& store_;
  std::mutex store_lock_;
  TStateSnapshotCache snapshot_cache_;  // guarded by store_lock_
  std::string executable_folder_;
  std::atomic<uint16_t> api_port_;
  std::atomic<bool> listening_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> finished_{false};
  std::unique_ptr<TZanoviManager> manager_;
  SuiteGateway suite_gateway_;  // set at creation, read by every connection thread

  // Peers ("address:port") whose request has reached the dispatch; the
  // watchdog no longer times them.
  std::mutex served_mutex_;
  std::set<std::string> served_peers_;
  bool watchdog_stop_ = false;  // guarded by served_mutex_
  std::condition_variable watchdog_wake_;
  std::thread watchdog_;

  std::mutex server_mutex_;  // guards server_ while Execute replaces it
  std::unique_ptr<ApiServer> server_;
  std::thread thread_;
};

}  // namespace zanovi
