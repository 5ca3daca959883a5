// Changing a stay after booking and correcting its folio: cancellation,
// no-show, moves, new dates, voided charges and refunds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/snapshot.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// Adds helpers over the store fixture: booking with a deposit, checking that stored folio totals
// agree with the folio's lines, reading the newest stay change and reading dashboard stats.
class StayChangesTest : public testing::StoreFixture {
 protected:
  // A reservation of `nights` from `arrival` with a deposit paid by M-Pesa.
  TBookingRecord ReserveWithDeposit(int room_id, const std::string& arrival, int nights,
                                    double deposit, const std::string& reference = "") {
    // Starts from the fixture's plain stay and makes it a reservation whose deposit is paid at
    // booking. The deposit therefore shows up as the folio's first payment line with its own
    // receipt.
    TBookingRequest request = Stay(room_id, nights, arrival);
    request.status = "RESERVED";
    request.deposit = deposit;
    request.payment_mode = "M-Pesa";
    // The default is an empty reference. The duplicate-reference cases below pass a non-empty one
    // so that it is recorded against the deposit's receipt.
    request.payment_reference = reference;
    return Book(request);
  }

  // The stored totals are what the lines make them: recalculating changes nothing.
  void ExpectTotalsMatchLines(int booking_id) {
    // Snapshot first, then rebuild the totals from the charge and payment lines. Any difference
    // means the operation under test stored totals that its own lines do not produce.
    const TBookingRecord before = Booking(booking_id);
    store().RecalculateFolioTotals(booking_id);
    // The folio number is streamed so that a failure names the folio whose totals drifted.
    EXPECT_EQ(Booking(booking_id), before) << before.folio_no;
  }

  TStayChangeRecord LastChange(int booking_id) {
    // The tests treat the last entry as the newest change. An empty history yields a default
    // record, so assertions fail on its fields instead of reading past the end.
    const auto changes = store().ListStayChanges(booking_id);
    return changes.empty() ? TStayChangeRecord{} : changes.back();
  }

  TDashboardStats Stats() {
    // GetDashboardStats fills an out parameter, so it is wrapped here to let a test read one field
    // inline.
    TDashboardStats stats;
    store().GetDashboardStats(stats);
    return stats;
  }
};

TEST_F(StayChangesTest, CancellingKeepsOrRefundsTheDeposit) {
  const int room = AddRoom("101", 8000);
  struct Case {
    const char* choice;
    double extras_after;
    double paid_after;
    double mpesa_collected;
  };
  // With KEEP, the 3000 deposit stays on the folio as an extra charge matched by the payment. With
  // REFUND, a negative payment takes both the extra and the paid total back to zero.
  const Case kCases[] = {{"KEEP", 3000, 3000, 3000}, {"REFUND", 0, 0, 0}};
  // Each case books two nights starting three days after the previous case (20 to 22, then 23 to
  // 25). The reservations in the shared room therefore never overlap.
  int day = 20;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.choice);
    const TBookingRecord stay =
        ReserveWithDeposit(room, Format("2025-03-%d", day), 2, 3000, Format("QWE%d", day));
    day += 3;
    // This is read after the deposit was paid, so it already includes this case's 3000.
    const double collected_before = Stats().mpesaCollectedKES;
    const int stays_before = static_cast<int>(
        QueryInt(Format("SELECT stay_count FROM guests WHERE id = %d", stay.guest_id)));

    TCancelRequest request{stay.id, "Flight cancelled", c.choice, "M-Pesa", "", "Wanjiku"};
    std::string receipt_no;
    TBookingRecord cancelled;
    std::string error;
    ASSERT_TRUE(store().CancelReservation(request, receipt_no, cancelled, error)) << error;
    EXPECT_EQ(cancelled.status, "CANCELLED");
    EXPECT_EQ(cancelled.room_total_kes, 0);
    EXPECT_EQ(cancelled.extras_total_kes, c.extras_after);
    EXPECT_EQ(cancelled.paid_total_kes, c.paid_after);
    EXPECT_EQ(cancelled.balance_due_kes, 0);
    EXPECT_EQ(cancelled.nights, 2);  // the dates stay on record
    // Adding back the 3000 that is already counted gives what this booking leaves in M-Pesa
    // takings. For KEEP that is 0 + 3000 = 3000. For REFUND the -3000 refund cancels it: -3000 +
    // 3000 = 0.
    EXPECT_EQ(Stats().mpesaCollectedKES - collected_before + 3000, c.mpesa_collected);
    // A cancelled stay no longer counts towards the guest's number of stays.
    EXPECT_EQ(QueryInt(Format("SELECT stay_count FROM guests WHERE id = %d", stay.guest_id)),
              stays_before - 1);
    // Only a refund writes a payment, so only a refund returns a receipt number.
    EXPECT_EQ(receipt_no.empty(), std::string(c.choice) == "KEEP");
    if (!receipt_no.empty()) {
      ASSERT_EQ(cancelled.payments.size(), 2u);
      EXPECT_EQ(cancelled.payments[1].payment_kind, "REFUND");
      EXPECT_EQ(cancelled.payments[1].amount_kes, -3000);
      EXPECT_EQ(cancelled.payments[1].receipt_no, receipt_no);
    }
    const TStayChangeRecord change = LastChange(stay.id);
    EXPECT_EQ(change.change_kind, "CANCELLED");
    EXPECT_EQ(change.reason, "Flight cancelled");
    EXPECT_EQ(change.done_by, "Wanjiku");
    // The note records when the cancellation happened and who made it.
    EXPECT_TRUE(Contains(cancelled.notes, "Cancelled 2025-03-14 09:05:07 by Wanjiku"));
    ExpectTotalsMatchLines(stay.id);
  }
  // Cancelled stays are no revenue, no reservation and leave the room's dates free.
  const TDashboardStats stats = Stats();
  // Both reservations are now cancelled, so nothing counts as reserved. Revenue is zero even
  // though KEEP left a 3000 extra on its folio.
  EXPECT_EQ(stats.reservedCount, 0);
  EXPECT_EQ(stats.grossRevenueKES, 0);
  // Rebooking the first case's exact nights succeeds only because the cancelled reservation no
  // longer holds the room.
  Book(Stay(room, 2, "2025-03-20"));
}

TEST_F(StayChangesTest, CancellationRefusals) {
  const int room = AddRoom("101", 8000);
  // Creation order fixes the numbers the messages quote: the walk-in becomes FL-2025-0001 and the
  // deposit's receipt becomes RCP-2025-0001.
  const TBookingRecord in_house = WalkIn(room);
  const TBookingRecord reserved = ReserveWithDeposit(room, "2025-03-20", 1, 500, "ABC123");
  const TBookingRecord no_money = Reserve(room, "2025-03-25");
  struct Case {
    TCancelRequest request;
    const char* error;
  };
  // Each case passes the rules that the earlier cases break, so each message names a single rule.
  // A reason of spaces only counts as missing. The lower-case reference still matches the stored
  // upper-case one.
  const Case kCases[] = {
      {{999, "x", "", "", "", ""}, "Guest folio not found."},
      {{in_house.id, "x", "", "", "", ""},
       "Folio FL-2025-0001 is CHECKED_IN: only a reservation can be cancelled."},
      {{reserved.id, "  ", "KEEP", "", "", ""}, "Give a reason for the cancellation."},
      {{reserved.id, "Changed plans", "", "", "", ""},
       "Choose whether the deposit of KES 500.00 is kept or refunded."},
      {{reserved.id, "Changed plans", "REFUND", "M-Pesa", "abc123", ""},
       "DUPLICATE PAYMENT REF SHIELD: Reference ABC123 was already used on receipt "
       "RCP-2025-0001."},
  };
  for (const Case& c : kCases) {
    std::string receipt_no;
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(store().CancelReservation(c.request, receipt_no, booking, error));
    EXPECT_EQ(error, c.error);
  }
  // None of the refusals changed the reservation or wrote a change record.
  EXPECT_EQ(Booking(reserved.id).status, "RESERVED");
  EXPECT_EQ(Count("booking_changes"), 0);
  // Without money on the folio no choice is needed.
  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  // This reservation holds no money, so an empty keep-or-refund choice is accepted.
  EXPECT_TRUE(store().CancelReservation({no_money.id, "Duplicate booking", "", "", "", ""},
                                        receipt_no, booking, error))
      << error;
  // With no deposit and no room charge left, nothing is owed.
  EXPECT_EQ(booking.balance_due_kes, 0);
  // A cancelled folio takes no more charges, payments or changes.
  EXPECT_FALSE(store().CancelReservation({no_money.id, "again", "", "", "", ""}, receipt_no,
                                         booking, error));
  // Moving is refused as well, even though the new room is free and clean.
  EXPECT_FALSE(store().MoveStay(no_money.id, AddRoom("102", 5000), "", "", booking, error));
}

TEST_F(StayChangesTest, NoShowClosesWithoutNightsAndChargesTheFee) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord early = Reserve(room, "2025-03-20", 2);
  TBookingRecord booking;
  std::string error;
  // The arrival day has not come yet, so a no-show is refused whatever fee is chosen.
  EXPECT_FALSE(store().CloseAsNoShow({early.id, "NONE", 0, "", ""}, booking, error));
  EXPECT_EQ(error,
            "Amina Otieno is due on 20 Mar 2025: a no-show can be recorded from the arrival "
            "day on.");

  // This reservation's arrival day has come, so only the fee rules can refuse it.
  const TBookingRecord due = ReserveWithDeposit(room, "2025-03-14", 3, 5000);
  // AMOUNT needs a positive fee, and HALF is not one of the fee choices.
  EXPECT_FALSE(store().CloseAsNoShow({due.id, "AMOUNT", 0, "", ""}, booking, error));
  EXPECT_EQ(error, "No-show fee must be greater than KES 0.00.");
  EXPECT_FALSE(store().CloseAsNoShow({due.id, "HALF", 0, "", ""}, booking, error));
  EXPECT_EQ(error, "Choose the no-show fee: none, one night or an amount.");

  // One night at the room's 8000 rate becomes an extra charge. Against the 5000 deposit, that
  // leaves 8000 - 5000 = 3000 to pay.
  ASSERT_TRUE(store().CloseAsNoShow({due.id, "ONE_NIGHT", 0, "Did not arrive", ""}, booking, error))
      << error;
  EXPECT_EQ(booking.status, "CHECKED_OUT");
  // The stay closes with zero nights and its departure set to its arrival. No room charge remains,
  // and the booked dates survive only in the note.
  EXPECT_EQ(booking.nights, 0);
  EXPECT_EQ(booking.check_out_date, "2025-03-14");
  EXPECT_EQ(booking.room_total_kes, 0);
  EXPECT_EQ(booking.extras_total_kes, 8000);
  EXPECT_EQ(booking.balance_due_kes, 3000);
  ASSERT_EQ(booking.charges.size(), 1u);
  EXPECT_EQ(booking.charges[0].category, "No-show");
  EXPECT_EQ(booking.charges[0].description, "No-show fee (one night)");
  EXPECT_TRUE(Contains(booking.notes, "No-show, booked 2025-03-14 to 2025-03-17 (3 nights)"));
  EXPECT_EQ(LastChange(due.id).change_kind, "NO_SHOW");
  ExpectTotalsMatchLines(due.id);
  // The closed no-show sells no nights, so only the other reservation's two nights count.
  EXPECT_EQ(Stats().totalRoomNightsSold, 2);  // the early reservation's only
  // The room is free for those nights, and the fee can still be collected.
  Book(Stay(room, 3, "2025-03-14"));
  // The closed folio still accepts a payment towards the fee.
  Pay(due.id, 3000);
  EXPECT_EQ(Booking(due.id).balance_due_kes, 0);
}

TEST_F(StayChangesTest, MovingAnInHouseGuestFreesTheOldRoom) {
  const int from = AddRoom("101", 8000);
  const int to = AddRoom("102", 12000);
  // The guest is in house for two nights, so the old room is occupied when the move happens.
  const TBookingRecord stay = WalkIn(from, 2);
  TBookingRecord moved;
  std::string error;
  ASSERT_TRUE(store().MoveStay(stay.id, to, "Air conditioning broken", "Otieno", moved, error))
      << error;
  EXPECT_EQ(moved.room_id, to);
  EXPECT_EQ(moved.room_no, "102");
  EXPECT_EQ(moved.nightly_rate_kes, 8000);  // the agreed rate goes along
  // Two nights at the kept 8000 rate give 16000, not 2 × 12000 at the new room's rate.
  EXPECT_EQ(moved.room_total_kes, 16000);
  // The vacated room is marked for cleaning rather than made available.
  EXPECT_EQ(Room(from).status, "DIRTY");
  EXPECT_EQ(Room(to).status, "OCCUPIED");
  EXPECT_TRUE(Contains(moved.notes, "Moved from room 101 to room 102 on 2025-03-14 09:05: Air "
                                    "conditioning broken"));
  const TStayChangeRecord change = LastChange(stay.id);
  EXPECT_EQ(change.change_kind, "MOVED");
  EXPECT_EQ(change.done_by, "Otieno");
  ExpectTotalsMatchLines(stay.id);

  // A reservation moves without touching any room's status.
  const int spare = AddRoom("103", 5000, "DIRTY");
  const TBookingRecord later = Reserve(from, "2025-03-20");
  ASSERT_TRUE(store().MoveStay(later.id, spare, "", "", moved, error)) << error;
  EXPECT_EQ(Room(spare).status, "DIRTY");
  // The reservation's old room keeps the DIRTY status it got from the earlier move.
  EXPECT_EQ(Room(from).status, "DIRTY");
}

TEST_F(StayChangesTest, MoveRefusals) {
  const int home = AddRoom("101", 8000);
  const int dirty = AddRoom("102", 8000, "DIRTY");
  const int busy = AddRoom("103", 8000);
  const int booked = AddRoom("104", 8000);
  // Folio numbers follow creation order: stay is 0001, other 0002, ahead 0003 and gone 0004, as
  // the messages quote.
  const TBookingRecord stay = WalkIn(home, 3);
  const TBookingRecord other = WalkIn(busy);
  // ahead falls inside stay's three nights in room 104, so moving stay there overlaps it.
  const TBookingRecord ahead = Reserve(booked, "2025-03-16");
  const TBookingRecord gone = WalkIn(AddRoom("105", 8000));
  CheckOut(gone.id);
  struct Case {
    int booking_id;
    int room_id;
    const char* error;
  };
  // The cases cover, in turn: a room that does not exist, the current room, a room needing
  // cleaning, an occupied room, a room with an overlapping booking, and a folio whose status
  // cannot move.
  const Case kCases[] = {
      {stay.id, 999, "Please select a valid room, suite, or cottage."},
      {stay.id, home, "Folio FL-2025-0001 is already in room 101."},
      {stay.id, dirty,
       "HOUSEKEEPING GUARD: Room 102 needs cleaning first. Mark it Clean in Rooms & Housekeeping "
       "before check-in."},
      {stay.id, busy,
       "DOUBLE-BOOKING SHIELD: Room 103 is currently occupied by an active guest stay."},
      {stay.id, booked,
       "DOUBLE-BOOKING SHIELD: Room 104 is already booked under FL-2025-0003 (2025-03-16 to "
       "2025-03-17). Choose another room or different dates."},
      {gone.id, home, "Folio FL-2025-0004 is CHECKED_OUT: only a reservation or an in-house stay "
                      "can move."},
  };
  for (const Case& c : kCases) {
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(store().MoveStay(c.booking_id, c.room_id, "", "", booking, error));
    EXPECT_EQ(error, c.error);
  }
  // No refused move changed the folio or released the old room.
  EXPECT_EQ(Booking(stay.id).room_id, home);
  EXPECT_EQ(Room(home).status, "OCCUPIED");
  (void)other;
  (void)ahead;
}

TEST_F(StayChangesTest, NewDatesRechargeTheRoomAtTheStaysRate) {
  const int room = AddRoom("101", 8000);
  TBookingRequest request = Stay(room, 2);
  request.nightly_rate = 6500;  // a negotiated rate, not the room's
  const TBookingRecord stay = Book(request);
  Charge(stay.id, 1, 1000);
  TBookingRecord changed;
  std::string error;
  // An empty arrival keeps the current one. Four nights at the stay's 6500 give 26000, and adding
  // the 1000 charge gives 27000.
  ASSERT_TRUE(store().ChangeStayDates(stay.id, "", "2025-03-18", "Extended", "", changed, error))
      << error;
  EXPECT_EQ(changed.nights, 4);
  EXPECT_EQ(changed.room_total_kes, 26000);
  EXPECT_EQ(changed.gross_total_kes, 27000);
  EXPECT_EQ(LastChange(stay.id).change_kind, "DATES_CHANGED");
  ExpectTotalsMatchLines(stay.id);
  EXPECT_EQ(Stats().checkoutsDueTodayCount, 0);
  // Shortening works the same way: one night at 6500.
  ASSERT_TRUE(store().ChangeStayDates(stay.id, "", "2025-03-15", "Leaving early", "", changed,
                                      error))
      << error;
  EXPECT_EQ(changed.nights, 1);
  EXPECT_EQ(changed.room_total_kes, 6500);

  const TBookingRecord reservation = Reserve(room, "2025-03-20", 2);
  // A reservation may change both dates. Three nights at the room's 8000 give 24000.
  ASSERT_TRUE(store().ChangeStayDates(reservation.id, "2025-03-22", "2025-03-25", "", "", changed,
                                      error))
      << error;
  EXPECT_EQ(changed.check_in_date, "2025-03-22");
  EXPECT_EQ(changed.nights, 3);
  EXPECT_EQ(changed.room_total_kes, 24000);
}

TEST_F(StayChangesTest, DateRefusals) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 2);
  // next is booked in the same room after the walk-in, so the first case's longer stay runs into
  // it.
  const TBookingRecord next = Reserve(room, "2025-03-18", 2);
  struct Case {
    int booking_id;
    const char* arrival;
    const char* departure;
    const char* error;
  };
  // The cases cover: an overlap with another booking, a departure not after the arrival, an
  // arrival change while in house, a departure in the wrong format, dates identical to the current
  // ones, a reservation starting in the past, and a malformed arrival.
  const Case kCases[] = {
      {stay.id, "", "2025-03-19",
       "DOUBLE-BOOKING SHIELD: Room 101 is already booked under FL-2025-0002 (2025-03-18 to "
       "2025-03-20). Choose another room or different dates."},
      {stay.id, "", "2025-03-14",
       "A stay is at least one night: the departure must be after 14 Mar 2025."},
      {stay.id, "2025-03-13", "2025-03-16",
       "Amina Otieno is in house since 14 Mar 2025: the arrival date cannot change."},
      {stay.id, "", "16/03/2025", "Give the departure date as yyyy-mm-dd."},
      {stay.id, "", "2025-03-16",
       "Folio FL-2025-0001 already runs from 14 Mar 2025 to 16 Mar 2025."},
      {next.id, "2025-03-10", "2025-03-20", "A reservation cannot start in the past."},
      {next.id, "2025-03-1x", "2025-03-20", "Give the arrival date as yyyy-mm-dd."},
  };
  for (const Case& c : kCases) {
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(
        store().ChangeStayDates(c.booking_id, c.arrival, c.departure, "", "", booking, error));
    EXPECT_EQ(error, c.error);
  }
  // No refusal changed the nights or wrote a change record.
  EXPECT_EQ(Booking(stay.id).nights, 2);
  EXPECT_EQ(Count("booking_changes"), 0);
}

TEST_F(StayChangesTest, VoidingAChargeAddsAReversalLine) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  // Two units at 750 make a 1500 line in the Bar category.
  const TBookingRecord charged = Charge(stay.id, 2, 750, "Bar");
  const int line = charged.charges[0].id;
  int reversal = 0;
  TBookingRecord booking;
  std::string error;
  // A reason of spaces only counts as missing.
  EXPECT_FALSE(store().VoidFolioCharge(stay.id, line, " ", "", reversal, booking, error));
  EXPECT_EQ(error, "Give a reason for voiding the charge.");
  ASSERT_TRUE(
      store().VoidFolioCharge(stay.id, line, "Posted to the wrong room", "Akinyi", reversal,
                              booking, error))
      << error;
  ASSERT_EQ(booking.charges.size(), 2u);
  // The void is a new line, not a deletion. It keeps the category, negates the quantity and the
  // amount, and its id comes back through reversal.
  const TFolioChargeRecord& back = booking.charges[1];
  EXPECT_EQ(back.id, reversal);
  EXPECT_EQ(back.category, "Bar");
  EXPECT_EQ(back.description, "VOID Bar Room Charge \u2014 Posted to the wrong room");
  EXPECT_EQ(back.qty, -2);
  EXPECT_EQ(back.amount_kes, -1500);
  EXPECT_EQ(back.posted_by, "Akinyi");
  // The charge and its reversal cancel out, leaving only the 8000 room charge.
  EXPECT_EQ(booking.extras_total_kes, 0);
  EXPECT_EQ(booking.gross_total_kes, 8000);
  ExpectTotalsMatchLines(stay.id);

  const TBookingRecord elsewhere = WalkIn(AddRoom("102", 8000));
  struct Case {
    int booking_id;
    int charge_id;
    const char* error;
  };
  // The cases cover: voiding the same line twice (the message gives the first void's time),
  // voiding the reversal itself, a line from another folio, and a missing folio.
  const Case kCases[] = {
      {stay.id, line, "That charge was already voided on 2025-03-14 09:05:07."},
      {stay.id, reversal, "That line is itself a void and cannot be voided."},
      {elsewhere.id, line, "Charge line not found on folio FL-2025-0002."},
      {999, line, "Guest folio not found."},
  };
  for (const Case& c : kCases) {
    EXPECT_FALSE(store().VoidFolioCharge(c.booking_id, c.charge_id, "again", "", reversal,
                                         booking, error));
    EXPECT_EQ(error, c.error);
  }
  // A checked-out folio can still be corrected.
  const TBookingRecord out = Charge(elsewhere.id, 1, 400);
  CheckOut(elsewhere.id, 8400);
  ASSERT_TRUE(store().VoidFolioCharge(elsewhere.id, out.charges[0].id, "Guest disputed", "",
                                      reversal, booking, error))
      << error;
  // Voiding after full payment leaves the guest 400 in credit, shown as a negative balance.
  EXPECT_EQ(booking.balance_due_kes, -400);
}

TEST_F(StayChangesTest, RefundsComeOnlyFromCredit) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  const double mpesa_before = Stats().mpesaCollectedKES;
  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  // An unpaid walk-in holds no credit, so any refund is refused.
  EXPECT_FALSE(store().RefundPayment({stay.id, 100, "Cash", "", "x", ""}, receipt_no, booking,
                                     error));
  EXPECT_EQ(error, "Folio FL-2025-0001 holds no credit to refund.");

  Pay(stay.id, 10000, "M-Pesa", "QAZ1");  // KES 2,000 more than the folio
  struct Case {
    TRefundRequest request;
    const char* error;
  };
  // The amount must be positive and no more than the credit: 2000.01 exceeds it by one cent. A
  // reason is required, and the reference cannot repeat the payment's, whatever its case.
  const Case kCases[] = {
      {{stay.id, 0, "Cash", "", "x", ""}, "Refund amount must be greater than KES 0.00."},
      {{stay.id, 2000.01, "Cash", "", "x", ""},
       "Folio FL-2025-0001 holds a credit of KES 2,000.00: the refund cannot be larger."},
      {{stay.id, 500, "Cash", "", "", ""}, "Give a reason for the refund."},
      {{stay.id, 500, "M-Pesa", "qaz1", "x", ""},
       "DUPLICATE PAYMENT REF SHIELD: Reference QAZ1 was already used on receipt RCP-2025-0001."},
  };
  for (const Case& c : kCases) {
    EXPECT_FALSE(store().RefundPayment(c.request, receipt_no, booking, error));
    EXPECT_EQ(error, c.error);
  }
  // Refunding the whole 2000 credit brings the paid total back to 8000 and the balance to zero.
  ASSERT_TRUE(store().RefundPayment({stay.id, 2000, "M-Pesa", "QAZ2", "Overpaid", "Mary"},
                                    receipt_no, booking, error))
      << error;
  // This is the second receipt, after the 10000 payment.
  EXPECT_EQ(receipt_no, "RCP-2025-0002");
  EXPECT_EQ(booking.paid_total_kes, 8000);
  EXPECT_EQ(booking.balance_due_kes, 0);
  EXPECT_EQ(booking.payments.back().payment_kind, "REFUND");
  EXPECT_EQ(booking.payments.back().notes, "Refund: Overpaid");
  EXPECT_EQ(booking.payments.back().received_by, "Mary");
  // M-Pesa takings net the payment and the refund: 10000 - 2000 = 8000.
  EXPECT_EQ(Stats().mpesaCollectedKES - mpesa_before, 8000);
  EXPECT_EQ(LastChange(stay.id).change_kind, "REFUND");
  ExpectTotalsMatchLines(stay.id);
}

TEST_F(StayChangesTest, AFailedWriteLeavesNothingBehind) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord reserved = ReserveWithDeposit(room, "2025-03-20", 2, 3000);
  const TBookingRecord stay = Charge(WalkIn(AddRoom("102", 8000), 2).id, 1, 500);
  // A temporary trigger aborts every insert into the change table, so each operation below fails
  // when it records its change.
  Exec(
      "CREATE TEMP TRIGGER fail_change BEFORE INSERT ON booking_changes BEGIN SELECT "
      "RAISE(ABORT, 'disk says no'); END;");
  const int64_t charges = Count("folio_charges");
  const int64_t payments = Count("folio_payments");
  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  int reversal = 0;
  // The failure surfaces as a thrown DbError rather than as a false return with an error text.
  EXPECT_THROW(store().CancelReservation({reserved.id, "x", "REFUND", "", "", ""}, receipt_no,
                                         booking, error),
               sql::DbError);
  EXPECT_THROW(store().VoidFolioCharge(stay.id, stay.charges[0].id, "x", "", reversal, booking,
                                       error),
               sql::DbError);
  EXPECT_THROW(store().MoveStay(stay.id, room, "", "", booking, error), sql::DbError);
  // Whatever each operation wrote before the failing insert is gone: statuses, the room
  // assignment, and the charge and payment counts are unchanged.
  EXPECT_EQ(Booking(reserved.id).status, "RESERVED");
  // The room total is still two nights at 8000 = 16000, so the cancellation did not zero it.
  EXPECT_EQ(Booking(reserved.id).room_total_kes, 16000);
  EXPECT_EQ(Booking(stay.id).room_id, stay.room_id);
  EXPECT_EQ(Room(stay.room_id).status, "OCCUPIED");
  EXPECT_EQ(Count("folio_charges"), charges);
  EXPECT_EQ(Count("folio_payments"), payments);
}

TEST_F(StayChangesTest, RestoringAnOlderImageClearsTheChangeHistory) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  // An image of the store from before any change table existed.
  const std::string image_path = folder_.path().string() + "/older.sqlite3";
  // VACUUM INTO writes a copy of the live database to the file. The change table is then dropped
  // from that copy so it looks like an older image.
  Exec("VACUUM INTO '" + image_path + "';");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(image_path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "DROP TABLE booking_changes;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  TBookingRecord moved;
  std::string error;
  // The move is made after the image was taken, so it exists only in the live store.
  ASSERT_TRUE(store().MoveStay(stay.id, AddRoom("102", 8000), "", "", moved, error)) << error;
  ASSERT_EQ(Count("booking_changes"), 1);

  const std::string image = testing::ReadFile(image_path);
  // Restoring replaces the database file, and NoteExternalChange makes the store pick up the
  // replacement. Afterwards no change rows remain and the guest is back in room 101.
  ASSERT_TRUE(RestoreDatabaseImage(DatabasePath(), folder_.path().string() + "/tmp", image, error))
      << error;
  store().NoteExternalChange();
  EXPECT_EQ(Count("booking_changes"), 0);
  EXPECT_EQ(Booking(stay.id).room_no, "101");
}

}  // namespace
}  // namespace zanovi
