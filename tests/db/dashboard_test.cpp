// The dashboard figures over rooms, guests, bookings and payments.
#include <gtest/gtest.h>

#include <string>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

class DashboardTest : public testing::StoreFixture {
 protected:
  // Presets totalRooms to -1 so that a call leaving the struct untouched cannot pass for an empty
  // hotel; the empty-database test then shows that GetDashboardStats writes every figure it
  // checks.
  TDashboardStats Stats() {
    TDashboardStats stats;
    stats.totalRooms = -1;
    store().GetDashboardStats(stats);
    return stats;
  }
};

TEST_F(DashboardTest, EmptyDatabaseGivesZeros) {
  const TDashboardStats s = Stats();
  EXPECT_EQ(s.totalRooms, 0);
  EXPECT_EQ(s.occupancyPct, 0);
  EXPECT_EQ(s.adrKES, 0);
  EXPECT_EQ(s.revParKES, 0);
  EXPECT_EQ(s.grossRevenueKES, 0);
  EXPECT_EQ(s.guestCount, 0);
  EXPECT_EQ(s.totalRoomNightsSold, 0);
  EXPECT_EQ(s.mpesaCollectedKES, 0);
}

TEST_F(DashboardTest, OccupancyPercentage) {
  struct Case {
    int rooms;
    int occupied;
    double pct;
  };
  // Three of eight rooms is exactly 37.5, two of three (66.666...) is expected as 66.67, rounded
  // to cents, and no occupied rooms gives 0 rather than a division result.
  const Case kCases[] = {{8, 3, 37.5}, {3, 2, 66.67}, {1, 1, 100}, {4, 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.occupied) + " of " + std::to_string(c.rooms));
    // Each case starts from no rooms, so the counts of one case do not carry into the next.
    Exec("DELETE FROM rooms;");
    for (int i = 0; i < c.rooms; ++i)
      AddRoom("R" + std::to_string(i), 5000, i < c.occupied ? "OCCUPIED" : "AVAILABLE");
    const TDashboardStats s = Stats();
    EXPECT_EQ(s.totalRooms, c.rooms);
    EXPECT_EQ(s.occupiedRooms, c.occupied);
    EXPECT_DOUBLE_EQ(s.occupancyPct, c.pct);
  }
}

TEST_F(DashboardTest, FiguresOverAllStays) {
  const int r1 = AddRoom("101", 8000);
  const int r2 = AddRoom("102", 5000);
  const int r3 = AddRoom("103", 6000);
  // Statuses are given in lower case here, yet the expected dirtyRooms and maintenanceRooms count
  // both rooms.
  AddRoom("104", 6000, "dirty");
  AddRoom("105", 6000, "maintenance");

  // Due to leave yesterday, still checked in.
  TBookingRequest overdue = Stay(r1, 1, "2025-03-12");
  overdue.deposit = 10000;
  overdue.payment_reference = "MP1";
  Book(overdue);  // gross 8,000.00, paid 10,000.00: overpaid, adds no open balance
  // Leaves tomorrow.
  const TBookingRecord staying = WalkIn(r2, 1);
  Charge(staying.id, 2, 750);  // gross 6,500.00
  Pay(staying.id, 1000, "Cash");
  // A reservation counts its room revenue and nights before arrival.
  const TBookingRecord reserved = Reserve(r3, "2025-03-20", 2);  // 12,000.00
  Pay(reserved.id, 2000, "Corporate");
  // Checked out with a balance of half a cent: below the open-balance threshold.
  const TBookingRecord departed = WalkIn(r3, 1);  // 6,000.00
  CheckOut(departed.id, 5999.99);
  // Checking out with 5999.99 of 6000.00 leaves a one-cent balance; overwriting it with 0.005 puts
  // it under the threshold, so openFoliosBalanceKES below is only 5500 (staying) plus 10000
  // (reservation).
  Exec("UPDATE bookings SET balance_due_kes = 0.005 WHERE id = " + std::to_string(departed.id));
  // Cancelled: no revenue, but its payment still counts as collected.
  const TBookingRecord cancelled = Reserve(r1, "2025-04-01", 3);
  Pay(cancelled.id, 700, "Bank");
  // Set through raw SQL, so the store's own cancel path is not used; its three nights and revenue
  // drop out, but its 700 paid by Bank is still in cardBankCollectedKES.
  Exec("UPDATE bookings SET status = 'CANCELLED' WHERE id = " + std::to_string(cancelled.id));

  const TDashboardStats s = Stats();
  EXPECT_EQ(s.totalRooms, 5);
  EXPECT_EQ(s.availableRooms, 0);
  EXPECT_EQ(s.occupiedRooms, 2);
  EXPECT_EQ(s.dirtyRooms, 2);  // 104, and 103 since its guest left
  EXPECT_EQ(s.maintenanceRooms, 1);
  EXPECT_DOUBLE_EQ(s.occupancyPct, 40);
  EXPECT_EQ(s.activeStaysCount, 2);
  EXPECT_EQ(s.reservedCount, 1);
  // Only the overdue stay, which left on 2025-03-13, is due; the walk-in leaves tomorrow.
  EXPECT_EQ(s.checkoutsDueTodayCount, 1);
  EXPECT_EQ(s.checkedOutCount, 1);
  EXPECT_EQ(s.guestCount, 1);
  // 8000 for one night, 5000 for one night, 6000 times two nights reserved, and 6000 for the
  // departed stay; the cancelled stay adds nothing.
  EXPECT_DOUBLE_EQ(s.roomRevenueKES, 8000 + 5000 + 12000 + 6000);
  EXPECT_DOUBLE_EQ(s.extrasRevenueKES, 1500);
  EXPECT_DOUBLE_EQ(s.grossRevenueKES, 32500);
  // Unlike the collected-by-mode figures, totalPaidKES leaves out the cancelled stay's 700.
  EXPECT_DOUBLE_EQ(s.totalPaidKES, 10000 + 1000 + 2000 + 5999.99);
  EXPECT_DOUBLE_EQ(s.openFoliosBalanceKES, 5500 + 10000);
  EXPECT_DOUBLE_EQ(s.totalVatKES, 4406.79);  // 1,084.75 + 881.36 + 1,627.12 + 813.56
  EXPECT_DOUBLE_EQ(s.totalLevyKES, 550.84);  // 135.59 + 110.17 + 203.39 + 101.69
  EXPECT_DOUBLE_EQ(s.mpesaCollectedKES, 10000);
  EXPECT_DOUBLE_EQ(s.cashCollectedKES, 1000 + 5999.99);
  EXPECT_DOUBLE_EQ(s.cardBankCollectedKES, 2000 + 700);
  // Nights 1 + 1 + 2 + 1; the cancelled three nights are excluded.
  EXPECT_EQ(s.totalRoomNightsSold, 5);
  // ADR is 31000 over 5 nights sold and RevPAR is 31000 over 5 rooms, which here happen to agree.
  EXPECT_DOUBLE_EQ(s.adrKES, 6200);
  EXPECT_DOUBLE_EQ(s.revParKES, 6200);
}

TEST_F(DashboardTest, CheckoutsDueAreCheckedInStaysLeavingTodayOrEarlier) {
  struct Case {
    const char* name;
    const char* arrival;
    int nights;
    const char* status;
    bool due;
  };
  // Today is 2025-03-14.
  const Case kCases[] = {
      {"left yesterday", "2025-03-12", 1, "CHECKED_IN", true},
      {"leaves today", "2025-03-13", 1, "CHECKED_IN", true},
      {"leaves tomorrow", "2025-03-14", 1, "CHECKED_IN", false},
      {"reservation past its departure", "2025-03-12", 1, "RESERVED", false},
      {"checked out", "2025-03-12", 1, "CHECKED_OUT", false},
      {"cancelled", "2025-03-12", 1, "CANCELLED", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Naming the room after the current room count gives each case a fresh room, since rooms are
    // never deleted in this loop.
    const int room = AddRoom("R" + std::to_string(Count("rooms")), 5000);
    const TBookingRecord b = Book(Stay(room, c.nights, c.arrival));
    Exec("UPDATE bookings SET status = '" + std::string(c.status) +
         "' WHERE id = " + std::to_string(b.id));
    // The difference before and after deleting the case's own booking isolates its contribution,
    // whatever earlier cases left behind.
    const int before = Stats().checkoutsDueTodayCount;
    Exec("DELETE FROM bookings WHERE id = " + std::to_string(b.id));
    EXPECT_EQ(before - Stats().checkoutsDueTodayCount, c.due ? 1 : 0);
  }
}

TEST_F(DashboardTest, AverageDailyRateAndRevenuePerRoom) {
  for (int i = 0; i < 10; ++i) AddRoom("R" + std::to_string(i), 1000);
  Book([&] {
    // Room ids 1 and 2 are passed directly, relying on the first two rooms added above getting
    // those ids.
    TBookingRequest r = Stay(1, 20);
    r.nightly_rate = 3000;
    return r;
  }());
  Book([&] {
    TBookingRequest r = Stay(2, 10);
    r.nightly_rate = 4000;
    return r;
  }());
  const TDashboardStats s = Stats();
  EXPECT_DOUBLE_EQ(s.roomRevenueKES, 100000);
  EXPECT_EQ(s.totalRoomNightsSold, 30);
  // 20 × 3000 + 10 × 4000 = 100000 over 30 nights gives 3333.33 once rounded, and over 10 rooms
  // gives 10000.
  EXPECT_DOUBLE_EQ(s.adrKES, 3333.33);
  EXPECT_DOUBLE_EQ(s.revParKES, 10000);
  EXPECT_EQ(s.checkoutsDueTodayCount, 0);
}

}  // namespace
}  // namespace zanovi
