// Inputs without a natural upper bound (nights, amounts, quantities) are refused
// before any date or sum can overflow, and nothing is written.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// Every refusal of a non-finite or oversized amount yields exactly this message, so each check
// below compares the error text in full.
constexpr const char* kTooLarge =
    "Amount is too large: the most one posting can carry is KES 100,000,000,000.00.";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// NaN is false against every bound, so a bare "greater than the limit" test would pass it; these
// cases require a refusal instead.
constexpr double kInf = std::numeric_limits<double>::infinity();

class LimitsTest : public testing::StoreFixture {
 protected:
  // Each test starts with one checked-in walk-in in room 101, and before_ holds the summary that
  // every refused call must leave unchanged.
  void SetUp() override {
    room_ = AddRoom("101", 8000);
    stay_ = WalkIn(room_);
    before_ = Snapshot();
  }
  // Row counts of four tables plus every booking's status and balance and every room's status and
  // rate, joined by '/': a refused write that inserted a row or moved a figure changes this text.
  std::string Snapshot() {
    return QueryText(
        "SELECT (SELECT COUNT(*) FROM bookings) || '/' || (SELECT COUNT(*) FROM guests) || '/' || "
        "(SELECT COUNT(*) FROM folio_charges) || '/' || (SELECT COUNT(*) FROM folio_payments) || "
        "'/' || (SELECT group_concat(status || balance_due_kes) FROM bookings) || '/' || "
        "(SELECT group_concat(status || nightly_rate_kes) FROM rooms);");
  }
  int room_ = 0;
  TBookingRecord stay_;
  std::string before_;
};

TEST_F(LimitsTest, BookingRefusals) {
  const int free_room = AddRoom("102", 8000);
  // AddRoom changed the rooms table, so the baseline is taken again.
  before_ = Snapshot();
  struct Case {
    const char* name;
    const char* arrival;
    int nights;
    double rate;
    double deposit;
    const char* message;
  };
  // The expected messages fix the order of checks: 3,000,000 nights with a -5 deposit reports the
  // nights, and a deposit of minus infinity reports the sign before the size. 9999-12-30 plus 2
  // nights would depart 10000-01-01. 20000 nights at 8,000,000 is 1.6e11, over the 1e11 limit
  // although each factor is below it.
  const Case kCases[] = {
      {"departure past year 9999", "2025-03-14", 2000000000, 0, 0,
       "Number of nights is too large."},
      {"most nights", "2025-03-14", std::numeric_limits<int>::max(), 0, 0,
       "Number of nights is too large."},
      {"one day past 9999-12-31", "9999-12-30", 2, 0, 0, "Number of nights is too large."},
      {"nights checked before the deposit", "2025-03-14", 3000000, 0, -5,
       "Number of nights is too large."},
      {"negative deposit before its size", "2025-03-14", 1, 0, -kInf,
       "Deposit amount cannot be negative."},
      {"deposit not a number", "2025-03-14", 1, 0, kNaN, kTooLarge},
      {"deposit infinite", "2025-03-14", 1, 0, kInf, kTooLarge},
      {"deposit too large", "2025-03-14", 1, 0, 1e12, kTooLarge},
      {"rate not a number", "2025-03-14", 1, kNaN, 0, kTooLarge},
      {"rate infinite", "2025-03-14", 1, kInf, 0, kTooLarge},
      {"rate too large", "2025-03-14", 1, 2e11, 0, kTooLarge},
      {"room total too large", "2025-03-14", 20000, 8000000, 0, kTooLarge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TBookingRequest request = Stay(free_room, c.nights, c.arrival);
    request.nightly_rate = c.rate;
    request.deposit = c.deposit;
    request.id_passport_no = "NEW1";
    // Refusal returns the store's error text for a request that must fail.
    EXPECT_EQ(Refusal(request), c.message);
    EXPECT_EQ(Snapshot(), before_);
  }

  // The edges themselves are accepted.
  TBookingRequest last_day = Stay(free_room, 1, "9999-12-30");
  last_day.status = "RESERVED";
  // 9999-12-30 plus one night gives 9999-12-31, the last departure accepted.
  EXPECT_EQ(Book(last_day).check_out_date, "9999-12-31");
  TBookingRequest largest = Stay(free_room, 1, "2030-01-01");
  largest.status = "RESERVED";
  // Both at exactly 1e11, so the limit itself is accepted: one night gives a room total of 1e11,
  // and an equal deposit leaves a balance of 0.
  largest.nightly_rate = 1e11;
  largest.deposit = 1e11;
  const TBookingRecord b = Book(largest);
  EXPECT_EQ(b.room_total_kes, 1e11);
  EXPECT_EQ(b.balance_due_kes, 0);
}

TEST_F(LimitsTest, ChargeRefusals) {
  struct Case {
    const char* name;
    double qty;
    double unit_price;
  };
  // 1e11 + 1 is one shilling over the limit; 1e6 × 1e6 = 1e12 fails only as a product; the largest
  // double times 100 overflows to infinity.
  const Case kCases[] = {
      {"price not a number", 1, kNaN},
      {"price infinite", 1, kInf},
      {"price too large", 1, 1e11 + 1},
      {"quantity times price", 1e6, 1e6},
      {"quantity not a number", kNaN, 100},
      {"quantity infinite", kInf, 100},
      {"largest quantity", std::numeric_limits<double>::max(), 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int charge_id = -1;
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(store().PostFolioCharge({stay_.id, "Bar", "", c.qty, c.unit_price, ""}, charge_id,
                                         booking, error));
    EXPECT_EQ(error, kTooLarge);
    EXPECT_EQ(Snapshot(), before_);
  }
  // A single charge of exactly 1e11 is still posted.
  EXPECT_DOUBLE_EQ(Charge(stay_.id, 1, 1e11).extras_total_kes, 1e11);
}

TEST_F(LimitsTest, PaymentAndCheckOutRefusals) {
  // 1e11 + 0.01 is one cent over the limit.
  for (double amount : {kNaN, kInf, 1e11 + 0.01, 1e300}) {
    SCOPED_TRACE(amount);
    std::string receipt_no;
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(store().PostFolioPayment({stay_.id, amount, "Cash", "R1", "", "", ""}, receipt_no,
                                          booking, error));
    EXPECT_EQ(error, kTooLarge);
    // A final payment that is not a number must not check the guest out unpaid.
    EXPECT_FALSE(store().CheckOutBooking(stay_.id, amount, "Cash", "R1", "", booking, error));
    EXPECT_EQ(error, kTooLarge);
    EXPECT_EQ(Snapshot(), before_);
  }
  TBookingRecord booking;
  std::string error;
  // Minus infinity is refused with the size message, not a sign message, and the room staying
  // OCCUPIED shows the stay was not checked out.
  EXPECT_FALSE(store().CheckOutBooking(stay_.id, -kInf, "Cash", "", "", booking, error));
  EXPECT_EQ(error, kTooLarge);
  EXPECT_EQ(Snapshot(), before_);
  EXPECT_EQ(Room(room_).status, "OCCUPIED");
}

TEST_F(LimitsTest, RoomRateRefusals) {
  for (double rate : {kNaN, kInf, 1e11 + 1}) {
    SCOPED_TRACE(rate);
    int room_id = -1;
    std::string error;
    // Id 0 creates a new room; the next call edits room 101. Both paths must refuse the rate.
    EXPECT_FALSE(store().SaveRoom({0, "300", "", "", rate, "", ""}, room_id, error));
    EXPECT_EQ(error, kTooLarge);
    EXPECT_FALSE(store().SaveRoom({room_, "101", "", "", rate, "", ""}, room_id, error));
    EXPECT_EQ(error, kTooLarge);
    EXPECT_EQ(Snapshot(), before_);
  }
}

}  // namespace
}  // namespace zanovi
