// A fresh store for each test: its own temp folder, a clock pinned to
// 2025-03-14 09:05:07, and verbs in the front desk's words that fail the test
// when the store refuses them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "db/hotel_pms_db.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace zanovi::testing {

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture();

  THotelPmsDB& store() { return *store_; }
  std::string DatabasePath() const;
  // Closes the store (checkpointing the log) and opens the same file again.
  void Reopen();
  void Close() { store_.reset(); }

  // ---- Verbs ----
  int AddRoom(const std::string& room_no, double rate, const std::string& status = "AVAILABLE");
  // A request for one night from 2025-03-14 for Amina Otieno, ID A1234567.
  TBookingRequest Stay(int room_id, int nights = 1, const std::string& arrival = "2025-03-14");
  TBookingRecord Book(const TBookingRequest& request);
  // The store's refusal message for a request it must refuse.
  std::string Refusal(const TBookingRequest& request);
  TBookingRecord WalkIn(int room_id, int nights = 1, double deposit = 0,
                        const std::string& reference = "");
  TBookingRecord Reserve(int room_id, const std::string& arrival, int nights = 1);
  TBookingRecord Charge(int booking_id, double qty, double unit_price,
                        const std::string& category = "Restaurant");
  // Posts an interim payment and returns its receipt number.
  std::string Pay(int booking_id, double amount, const std::string& mode = "M-Pesa",
                  const std::string& reference = "");
  TBookingRecord CheckOut(int booking_id, double final_payment = 0);
  TBookingRecord Booking(int booking_id);
  TRoomRecord Room(int room_id);

  // ---- Direct reads of the database ----
  // The store's own connection.
  sqlite3* Connection();
  int64_t Count(const std::string& table);
  int64_t QueryInt(const std::string& sql);
  std::string QueryText(const std::string& sql);
  // Runs SQL on the store's own connection (temp triggers that make a write fail).
  void Exec(const std::string& sql);

  TempDir folder_;
  FakeClock clock_;
  std::unique_ptr<THotelPmsDB> store_;
};

}  // namespace zanovi::testing
