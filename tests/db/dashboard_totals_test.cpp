// The dashboard's running totals against a full recount from the tables,
// after random desk work, refusals, rollbacks and writes of other connections.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// The figures counted straight from the tables, one query per table, in
// floating point as a report would: the oracle for the running totals.
TDashboardStats Recount(sqlite3* db, const std::string& today) {
  TDashboardStats s;
  // Runs one query that must yield a row and hands that row to read; a failed assertion returns
  // only from this lambda, and Recount then goes on with the remaining queries.
  auto one_row = [&](const std::string& sql_text, auto read) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql_text.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    read(statement);
    sqlite3_finalize(statement);
  };
  // Every summed column goes through the store's own RoundMoney so the comparison can be exact.
  auto money = [](sqlite3_stmt* row, int column) {
    return THotelPmsDB::RoundMoney(sqlite3_column_double(row, column));
  };
  // Each status comparison is 0 or 1, so TOTAL counts matches; TOTAL gives 0.0 rather than NULL
  // for an empty table.
  one_row(
      "SELECT COUNT(*), TOTAL(status = 'AVAILABLE'), TOTAL(status = 'OCCUPIED'), "
      "TOTAL(status = 'DIRTY'), TOTAL(status = 'MAINTENANCE') FROM rooms;",
      [&](sqlite3_stmt* row) {
        s.totalRooms = sqlite3_column_int(row, 0);
        s.availableRooms = sqlite3_column_int(row, 1);
        s.occupiedRooms = sqlite3_column_int(row, 2);
        s.dirtyRooms = sqlite3_column_int(row, 3);
        s.maintenanceRooms = sqlite3_column_int(row, 4);
      });
  one_row("SELECT COUNT(*) FROM guests;",
          [&](sqlite3_stmt* row) { s.guestCount = sqlite3_column_int(row, 0); });
  // The date test compares text, which orders correctly only for 'YYYY-MM-DD' dates; a CASE
  // without ELSE yields NULL for balances of 0.009 or less, and TOTAL skips them.
  one_row(
      "SELECT TOTAL(status = 'CHECKED_IN'), TOTAL(status = 'RESERVED'), "
      "TOTAL(status = 'CHECKED_OUT'), TOTAL(status = 'CHECKED_IN' AND check_out_date <= '" +
          today +
          "'), TOTAL(room_total_kes), TOTAL(extras_total_kes), TOTAL(gross_total_kes), "
          "TOTAL(paid_total_kes), TOTAL(CASE WHEN balance_due_kes > 0.009 THEN balance_due_kes "
          "END), TOTAL(vat_amount_kes), TOTAL(levy_amount_kes), TOTAL(nights) "
          "FROM bookings WHERE status <> 'CANCELLED';",
      [&](sqlite3_stmt* row) {
        s.activeStaysCount = sqlite3_column_int(row, 0);
        s.reservedCount = sqlite3_column_int(row, 1);
        s.checkedOutCount = sqlite3_column_int(row, 2);
        s.checkoutsDueTodayCount = sqlite3_column_int(row, 3);
        s.roomRevenueKES = money(row, 4);
        s.extrasRevenueKES = money(row, 5);
        s.grossRevenueKES = money(row, 6);
        s.totalPaidKES = money(row, 7);
        s.openFoliosBalanceKES = money(row, 8);
        s.totalVatKES = money(row, 9);
        s.totalLevyKES = money(row, 10);
        s.totalRoomNightsSold = sqlite3_column_int(row, 11);
      });
  // Payments are not filtered by booking status, so a cancelled stay's money still counts as
  // collected; any mode other than M-Pesa and Cash, the empty one included, lands in card and
  // bank.
  one_row(
      "SELECT TOTAL(CASE WHEN payment_mode = 'M-Pesa' THEN amount_kes END), "
      "TOTAL(CASE WHEN payment_mode = 'Cash' THEN amount_kes END), "
      "TOTAL(CASE WHEN payment_mode NOT IN ('M-Pesa', 'Cash') THEN amount_kes END) "
      "FROM folio_payments;",
      [&](sqlite3_stmt* row) {
        s.mpesaCollectedKES = money(row, 0);
        s.cashCollectedKES = money(row, 1);
        s.cardBankCollectedKES = money(row, 2);
      });
  // Derived figures are computed only with a non-zero divisor and are otherwise left at the
  // struct's default; for example 2 occupied of 3 rooms gives 66.67.
  if (s.totalRooms > 0)
    s.occupancyPct = THotelPmsDB::RoundMoney(s.occupiedRooms * 100.0 / s.totalRooms);
  if (s.totalRoomNightsSold >= 1)
    s.adrKES = THotelPmsDB::RoundMoney(s.roomRevenueKES / s.totalRoomNightsSold);
  if (s.totalRooms >= 1) s.revParKES = THotelPmsDB::RoundMoney(s.roomRevenueKES / s.totalRooms);
  return s;
}

// Field by field, exactly: the reply shows these numbers byte for byte.
void ExpectSameFigures(const TDashboardStats& kept, const TDashboardStats& counted) {
// EXPECT_EQ compares doubles exactly rather than within EXPECT_DOUBLE_EQ's tolerance, and streams
// the name of the field that differs.
#define ZANOVI_SAME(field) EXPECT_EQ(kept.field, counted.field) << #field
  ZANOVI_SAME(totalRooms);
  ZANOVI_SAME(availableRooms);
  ZANOVI_SAME(occupiedRooms);
  ZANOVI_SAME(dirtyRooms);
  ZANOVI_SAME(maintenanceRooms);
  ZANOVI_SAME(occupancyPct);
  ZANOVI_SAME(activeStaysCount);
  ZANOVI_SAME(reservedCount);
  ZANOVI_SAME(checkoutsDueTodayCount);
  ZANOVI_SAME(checkedOutCount);
  ZANOVI_SAME(guestCount);
  ZANOVI_SAME(roomRevenueKES);
  ZANOVI_SAME(extrasRevenueKES);
  ZANOVI_SAME(grossRevenueKES);
  ZANOVI_SAME(totalPaidKES);
  ZANOVI_SAME(openFoliosBalanceKES);
  ZANOVI_SAME(totalVatKES);
  ZANOVI_SAME(totalLevyKES);
  ZANOVI_SAME(mpesaCollectedKES);
  ZANOVI_SAME(cashCollectedKES);
  ZANOVI_SAME(cardBankCollectedKES);
  ZANOVI_SAME(totalRoomNightsSold);
  ZANOVI_SAME(adrKES);
  ZANOVI_SAME(revParKES);
#undef ZANOVI_SAME
}

class DashboardTotalsTest : public testing::StoreFixture {
 protected:
  void ExpectKeptEqualsRecount(const std::string& after) {
    SCOPED_TRACE(after);
    TDashboardStats kept;
    store().GetDashboardStats(kept);
    // The recount uses the same fixed day, 2025-03-14, as the dashboard tests, and reads through
    // the store's own connection.
    ExpectSameFigures(kept, Recount(Connection(), "2025-03-14"));
  }

  // Runs SQL on a connection of its own, as another program would.
  void ExecOnOtherConnection(const std::string& sql_text) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &other), SQLITE_OK);
    // Waits up to five seconds for the store's lock instead of failing at once with a busy error.
    sqlite3_busy_timeout(other, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(other, sql_text.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(other);
  }
};

TEST_F(DashboardTotalsTest, RandomDeskWorkKeepsTheTotalsEqualToARecount) {
  // Fixed seeds make any failing sequence of steps repeatable.
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int below) {
      return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    // pick gives 0 to 1999999, so the amount runs from 0.01 to 20000.00 in whole cents.
    auto amount = [&] { return (pick(2000000) + 1) / 100.0; };  // up to KES 20,000.00 in cents

    std::vector<int> rooms;
    for (int i = 0; i < 6; ++i)
      rooms.push_back(AddRoom("S" + std::to_string(seed) + "-" + std::to_string(i),
                              1000 + pick(9000) + pick(100) / 100.0));
    ExpectKeptEqualsRecount("rooms");

    for (int step = 0; step < 120; ++step) {
      const std::string label = "step " + std::to_string(step);
      TBookingRecord any;
      // Yields 0 when there are no bookings yet, so the operations below then run against a
      // missing booking and must be refused without touching the totals.
      const int booking_id = static_cast<int>(
          QueryInt("SELECT COALESCE((SELECT id FROM bookings ORDER BY random() LIMIT 1), 0);"));
      std::string error;
      switch (pick(9)) {
        case 0: {  // walk-in or reservation, often refused (room taken, dates)
          TBookingRequest request =
              Stay(rooms[pick(6)], 1 + pick(4), pick(3) == 0 ? "2025-03-20" : "2025-03-14");
          // Only 30 passport numbers per seed, so guests repeat across bookings.
          request.id_passport_no = "G" + std::to_string(seed) + "-" + std::to_string(pick(30));
          if (pick(2) == 0) request.status = "RESERVED";
          request.deposit = pick(2) == 0 ? amount() : 0;
          request.payment_mode = pick(2) == 0 ? "Cash" : "M-Pesa";
          // Results and errors are ignored because both success and refusal are expected; the
          // recount after the switch checks either outcome.
          store().CreateBooking(request, any, error);
          break;
        }
        case 1:
        case 2: {
          TChargeRequest charge;
          charge.booking_id = booking_id;
          charge.quantity = 1 + pick(3);
          charge.unit_price = amount();
          int charge_id = 0;
          store().PostFolioCharge(charge, charge_id, any, error);
          break;
        }
        case 3: {
          TPaymentRequest payment;
          payment.booking_id = booking_id;
          payment.amount = amount();
          payment.payment_mode =
              std::vector<std::string>{"M-Pesa", "Cash", "Card", "Bank"}[pick(4)];
          std::string receipt;
          store().PostFolioPayment(payment, receipt, any, error);
          break;
        }
        case 4:
          store().CheckInReservation(booking_id, any, error);
          break;
        case 5:
          store().CheckOutBooking(booking_id, pick(2) == 0 ? amount() : 0, "Cash", "", "", any,
                                  error);
          break;
        case 6: {
          std::string stored;
          store().SetRoomStatus(
              rooms[pick(6)],
              std::vector<std::string>{"AVAILABLE", "DIRTY", "MAINTENANCE"}[pick(3)], stored,
              error);
          break;
        }
        case 7: {  // a write that rolls back
          // The scope is destroyed at the break without Commit, so the charge posted inside it is
          // undone.
          WriteScope scope(store());
          TChargeRequest charge;
          charge.booking_id = booking_id;
          charge.unit_price = amount();
          int charge_id = 0;
          store().PostFolioCharge(charge, charge_id, any, error);
          break;
        }
        case 8:  // another program changes the file
          // Two statements in one exec: a payment adjustment on the newest booking and a new
          // guest, neither made through the store, which the kept totals must still reflect.
          ExecOnOtherConnection(
              "UPDATE bookings SET paid_total_kes = paid_total_kes + 1.25, balance_due_kes = "
              "balance_due_kes - 1.25 WHERE id = (SELECT MAX(id) FROM bookings);"
              "INSERT INTO guests (full_name, id_passport_no, phone, created_at) VALUES "
              "('Outside', 'OUT-" +
              std::to_string(seed) + "-" + std::to_string(step) + "', '', '2025-03-14 09:00:00');");
          break;
      }
      ExpectKeptEqualsRecount(label);
      // Stops at the first divergence so later steps do not bury it in follow-on failures.
      if (HasFailure()) return;
    }
  }
}

// A cancelled stay counts in no sum; its rows still exist.
TEST_F(DashboardTotalsTest, CancelledStaysAndOutsideRowsAreCountedAsTheRecountCountsThem) {
  const int room = AddRoom("101", 5000);
  const TBookingRecord stay = WalkIn(room, 2, 1500, "DEP-1");
  const TBookingRecord other = WalkIn(AddRoom("102", 4000), 1);
  Charge(stay.id, 2, 350.5);
  ExpectKeptEqualsRecount("stay");
  ExecOnOtherConnection(
      "UPDATE bookings SET status = 'CANCELLED' WHERE id = " + std::to_string(stay.id) + ";");
  ExpectKeptEqualsRecount("cancelled outside");
  Pay(other.id, 100, "Card");
  ExpectKeptEqualsRecount("paid after");
  // A raw write on the store's own connection with no scope: it reopens the cancelled stay, and
  // the kept figures must follow it back.
  Exec("UPDATE bookings SET status = 'CHECKED_IN' WHERE id = " + std::to_string(stay.id) + ";");
  ExpectKeptEqualsRecount("unscoped write on the store's own connection");
}

// The full recount (at start, or after an outside change) sums inside SQLite;
// it must round every odd stored value exactly as the running totals do, row
// by row: half cents, amounts given as text, a text that is no number, nights
// that are not whole, a balance just above the cent tolerance, an unknown
// status, an empty payment mode.
TEST_F(DashboardTotalsTest, TheFullRecountRoundsOddStoredValuesAsTheRunningTotalsDo) {
  const TBookingRecord first = WalkIn(AddRoom("101", 5000), 2, 1500, "DEP-1");
  const TBookingRecord second = WalkIn(AddRoom("102", 4000), 1);
  const TBookingRecord third = WalkIn(AddRoom("103", 3000), 3);
  Charge(second.id, 1, 99.99);
  TDashboardStats running;
  {
    WriteScope scope(store());
    // Writes inside a committed scope the odd values listed above; the running totals read
    // afterwards must already match a full recount field by field.
    Exec(
        "UPDATE bookings SET room_total_kes = 100.005, extras_total_kes = '12.345', "
        "gross_total_kes = 0.125, vat_amount_kes = 'none', levy_amount_kes = -0.005, "
        "balance_due_kes = 0.0095, nights = 2.5 WHERE id = " +
        std::to_string(first.id) +
        ";"
        "UPDATE bookings SET balance_due_kes = 0.009, paid_total_kes = 1e-9 WHERE id = " +
        std::to_string(second.id) +
        ";"
        "UPDATE bookings SET status = 7, room_total_kes = 2.675 WHERE id = " +
        std::to_string(third.id) +
        ";"
        "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
        "amount_kes, created_at) VALUES (" +
        std::to_string(first.id) +
        ", 'ODD-1', '2025-03-14', '', 10.005, '2025-03-14 09:00:00'),"
        " (" +
        std::to_string(first.id) +
        ", 'ODD-2', '2025-03-14', 'Card', 0.125, '2025-03-14 09:00:00'),"
        " (" +
        std::to_string(first.id) +
        ", 'ODD-3', '2025-03-14', 'Cash', '1.115', '2025-03-14 09:00:00');");
    scope.Commit();
  }
  store().GetDashboardStats(running);
  // Forces the full recount so its result can be compared with the running figures taken just
  // before it.
  store().NoteExternalChange();
  TDashboardStats recounted;
  store().GetDashboardStats(recounted);
  ExpectSameFigures(running, recounted);
  EXPECT_EQ(recounted.activeStaysCount, 2);  // the stay of status "7" counts as none
  // The 2.5 nights give a total of 6, not 6.5, and the stay of status 7 still keeps its 3 nights
  // in the sum.
  EXPECT_EQ(recounted.totalRoomNightsSold, 2 + 1 + 3);
}

}  // namespace
}  // namespace zanovi
