/*
 * Starts a real HTTP service for tests: the constructor copies the source tree's ui folder into a
 * temp folder, opens a store beside it, and starts the API thread on a free loopback port.
 * StartAndWait polls IsListening every 2 ms and gives up with an exception after 10 seconds. The
 * destructor stops the server and joins its thread before destroying the store, because the
 * service is handed the store by reference.
 */
#include "support/test_server.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zanovi::testing {

void StartAndWait(THotelPmsApiThread& service) {
  service.Start();
  // steady_clock keeps the timeout unaffected by wall-clock changes, including any fake clock the
  // store uses.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!service.IsListening()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the test server did not start listening");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TestServer::TestServer(Clock* clock) {
  std::filesystem::copy(std::filesystem::path(ZANOVI_SOURCE_DIR) / "ui", folder_ / "ui",
                        std::filesystem::copy_options::recursive);
  store_ = std::make_unique<THotelPmsDB>((folder_ / "data" / "hotel_pms.sqlite3").string(), clock);
  // The whole temp folder, ending in "/", serves as the executable folder, which is why ui/ was
  // copied into it first.
  service_ = std::make_unique<THotelPmsApiThread>(*store_, folder_.folder(),
                                                  static_cast<uint16_t>(FreePort()));
  StartAndWait(*service_);
}

TestServer::~TestServer() {
  // Stop and join come before either reset, so no request thread can still reach the store when it
  // is destroyed.
  service_->StopServer();
  service_->WaitFor();
  service_.reset();
  store_.reset();
}

std::string TestServer::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

httplib::Client TestServer::Client() const {
  httplib::Client client("127.0.0.1", port());
  client.set_connection_timeout(5);
  // A 30 second read timeout allows for slow report requests; connecting gets 5 seconds.
  client.set_read_timeout(30);
  return client;
}

}  // namespace zanovi::testing
