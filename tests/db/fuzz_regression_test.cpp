// Inputs the fuzz targets (tests/fuzz) found, kept as tests of the store.
#include <gtest/gtest.h>

#include "support/store_fixture.h"

namespace zanovi {
namespace {

class StoreFuzzRegressionTest : public testing::StoreFixture {};

// A stay whose text columns are empty before and after each write (no
// notes, no reference): comparing an empty old value with an empty new one
// must not hand a null buffer to memcmp (the sanitizer build stops on it).
TEST_F(StoreFuzzRegressionTest, WritesOverEmptyTextColumnsOfABooking) {
  const int room = AddRoom("101", 6500);
  const TBookingRecord stay = WalkIn(room, 2);
  const TBookingRecord charged = Charge(stay.id, 2, 1200);
  EXPECT_DOUBLE_EQ(charged.gross_total_kes, stay.gross_total_kes + 2400);
  Pay(stay.id, 5000, "Cash");
  const TBookingRecord out = CheckOut(stay.id, charged.gross_total_kes - 5000);
  EXPECT_EQ(out.status, "CHECKED_OUT");
  EXPECT_DOUBLE_EQ(out.balance_due_kes, 0);
}

}  // namespace
}  // namespace zanovi
