// A running HTTP service on a free loopback port, over a fresh store in a temp
// "executable folder" that holds a copy of ui/.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "api/api_thread.h"
#include "db/hotel_pms_db.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace zanovi::testing {

class TestServer {
 public:
  // clock: nullptr for the process clock.
  explicit TestServer(Clock* clock = nullptr);
  ~TestServer();

  int port() const { return service_->ApiPort(); }
  std::string url() const;
  httplib::Client Client() const;
  THotelPmsDB& store() { return *store_; }
  THotelPmsApiThread& service() { return *service_; }
  const TempDir& folder() const { return folder_; }

 private:
  TempDir folder_;
  std::unique_ptr<THotelPmsDB> store_;
  std::unique_ptr<THotelPmsApiThread> service_;
};

// Starts the service and waits (bounded) until it accepts connections.
void StartAndWait(THotelPmsApiThread& service);

}  // namespace zanovi::testing
