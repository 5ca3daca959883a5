// Number series, booking guards, walk-ins, reservations and check-in.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/value_rules.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// Adds refusal and row-count helpers to the store fixture for the booking guards.
class BookingsTest : public testing::StoreFixture {
 protected:
  // A refusal must return false and leave the output record empty, with id 0.
  std::string CheckInRefusal(int booking_id) {
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(store().CheckInReservation(booking_id, booking, error));
    EXPECT_EQ(booking.id, 0);
    return error;
  }
  // Row counts of everything a booking writes.
  std::string Footprint() {
    return std::to_string(Count("bookings")) + "/" + std::to_string(Count("guests")) + "/" +
           std::to_string(Count("folio_payments")) + "/" +
           std::to_string(QueryInt("SELECT COALESCE(SUM(stay_count), 0) FROM guests;")) + "/" +
           QueryText("SELECT group_concat(status) FROM rooms;");
  }
};

TEST_F(BookingsTest, WalkInStoresTheStayWithItsCopiesAndTotals) {
  const int room = AddRoom("101", 8000);
  TBookingRequest request = Stay(room, 3);
  // Out-of-range party sizes are corrected: 0 adults becomes 1 and -2 children becomes 0.
  request.adults = 0;
  request.children = -2;
  request.notes = "  late arrival ";
  request.nationality = "";
  const TBookingRecord b = Book(request);
  EXPECT_EQ(b.folio_no, "FL-2025-0001");
  EXPECT_EQ(b.status, "CHECKED_IN");
  EXPECT_EQ(b.room_id, room);
  EXPECT_EQ(b.room_no, "101");
  EXPECT_EQ(b.room_category, "Deluxe Room");
  EXPECT_EQ(b.guest_name, "Amina Otieno");
  EXPECT_EQ(b.guest_id_no, "A1234567");
  EXPECT_EQ(b.guest_phone, "+254712345678");
  EXPECT_EQ(b.guest_nationality, "Kenyan");
  EXPECT_EQ(b.check_in_date, "2025-03-14");
  EXPECT_EQ(b.check_out_date, "2025-03-17");
  EXPECT_EQ(b.nights, 3);
  EXPECT_EQ(b.nightly_rate_kes, 8000.0);
  // 3 nights at 8000 give 24000. The gross equals the room total, and the balance is the whole
  // gross because no deposit was paid.
  EXPECT_EQ(b.room_total_kes, 24000.0);
  EXPECT_EQ(b.gross_total_kes, 24000.0);
  EXPECT_EQ(b.balance_due_kes, 24000.0);
  EXPECT_EQ(b.vat_rate, 16.0);
  EXPECT_EQ(b.levy_rate, 2.0);
  // The tax figures match an amount that already includes both taxes: 24000 × 16 / 118 = 3254.24
  // and 24000 × 2 / 118 = 406.78.
  EXPECT_DOUBLE_EQ(b.vat_amount_kes, 3254.24);
  EXPECT_DOUBLE_EQ(b.levy_amount_kes, 406.78);
  EXPECT_EQ(b.adults, 1);
  EXPECT_EQ(b.children, 0);
  EXPECT_EQ(b.notes, "late arrival");
  EXPECT_EQ(b.checked_out_at, "");
  // created_at comes from the fixture's clock, not from the machine's.
  EXPECT_EQ(b.created_at, "2025-03-14 09:05:07");
  EXPECT_TRUE(b.payments.empty());
  EXPECT_EQ(Room(room).status, "OCCUPIED");
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(b.guest_id, guest));
  EXPECT_EQ(guest.stay_count, 1);
}

TEST_F(BookingsTest, RequestDetails) {
  struct Case {
    const char* name;
    const char* status;
    const char* arrival;
    double rate;
    const char* stored_status;
    const char* check_in;
    double stored_rate;
  };
  // Only "booked" (trimmed, any case) or "RESERVED" makes a reservation. Empty, unknown,
  // checked-out and cancelled statuses all create a check-in. A rate of 0 takes the room's rate,
  // 7999.999 rounds to 8000.00, and an arrival that is not a date becomes the store clock's day.
  const Case kCases[] = {
      {"rate 0 books at the room's rate", "", "2025-03-14", 0, "CHECKED_IN", "2025-03-14", 8000},
      {"rate rounded to cents", "walk-in", "2025-03-14", 7999.999, "CHECKED_IN", "2025-03-14",
       8000},
      {"checked_out creates a check-in", "checked_out", "2025-03-14", 0, "CHECKED_IN", "2025-03-14",
       8000},
      {"cancelled creates a check-in", "CANCELLED", "2025-03-14", 0, "CHECKED_IN", "2025-03-14",
       8000},
      {"booked is a reservation", " booked ", "2025-04-01", 6500.5, "RESERVED", "2025-04-01",
       6500.5},
      // Not a date: today by the store's clock, not the machine's.
      {"bad arrival means today", "", "14/03/2025", 0, "CHECKED_IN", "2025-03-14", 8000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own room, named from the current room count, so no case is refused by the
    // one before it.
    TBookingRequest request =
        Stay(AddRoom(std::string("R") + std::to_string(Count("rooms")), 8000));
    request.status = c.status;
    request.arrival_date = c.arrival;
    request.nightly_rate = c.rate;
    const TBookingRecord b = Book(request);
    EXPECT_EQ(b.status, c.stored_status);
    EXPECT_EQ(b.check_in_date, c.check_in);
    EXPECT_EQ(b.nightly_rate_kes, c.stored_rate);
  }
}

TEST_F(BookingsTest, GuardsAndTheirMessages) {
  AddRoom("101", 8000);
  const int occupied_by_status = AddRoom("102", 8000, "OCCUPIED");
  const int with_active_stay = AddRoom("103", 8000);
  const TBookingRecord active = WalkIn(with_active_stay);
  // The room keeps an active stay but is marked AVAILABLE, so only the active-stay check can
  // refuse it, not the room status.
  Exec("UPDATE rooms SET status = 'AVAILABLE' WHERE id = " + std::to_string(with_active_stay));
  const int maintenance = AddRoom("104", 8000, "maintenance");
  const int dirty = AddRoom("105", 8000, "dirty");
  Reserve(dirty, "2025-03-14", 1);  // the room guards come before the dates
  const int reserved = AddRoom("106", 8000);
  const TBookingRecord reservation = Reserve(reserved, "2025-03-17", 2);
  const int paid_room = AddRoom("107", 8000);
  // The deposit reference is stored as QK7ABC-123, with its blank removed and upper-cased. The
  // duplicate cases below rely on that.
  WalkIn(paid_room, 1, 5000, "qk7 abc-123");
  const int dirty_with_stay = AddRoom("108", 8000);
  const TBookingRecord dirty_stay = WalkIn(dirty_with_stay);
  // Marked DIRTY while a stay is active: this shows which of those two guards runs first.
  Exec("UPDATE rooms SET status = 'DIRTY' WHERE id = " + std::to_string(dirty_with_stay));
  // Taken once after the set-up. Every refusal below must leave it unchanged.
  const std::string footprint = Footprint();

  auto request = [&](int room, int nights = 1) {
    TBookingRequest r = Stay(room, nights);
    r.id_passport_no = "NEW-GUEST";
    return r;
  };
  struct Case {
    const char* name;
    TBookingRequest request;
    std::string message;
  };
  TBookingRequest blank_name = request(1);
  blank_name.full_name = "  ";
  TBookingRequest blank_name_missing_room = blank_name;
  blank_name_missing_room.room_id = 999;
  const TBookingRequest zero_nights = request(1, 0);
  TBookingRequest negative_deposit = request(1);
  negative_deposit.deposit = -0.01;
  TBookingRequest duplicate_reference = request(1);
  duplicate_reference.deposit = 1000;
  duplicate_reference.payment_reference = "QK7ABC-123";
  // Four nights from the clock's day reach into the reservation that starts three days later.
  TBookingRequest dirty_and_overlap = request(reserved, 4);
  // Several refusals apply at once: the first in the order of the checks wins.
  TBookingRequest blank_name_no_nights = request(1, 0);
  blank_name_no_nights.full_name = "";
  TBookingRequest no_nights_negative_deposit = request(1, 0);
  no_nights_negative_deposit.deposit = -5;
  TBookingRequest negative_deposit_occupied = request(occupied_by_status);
  negative_deposit_occupied.deposit = -5;
  TBookingRequest overlap_and_used_reference = request(reserved, 4);
  overlap_and_used_reference.deposit = 1000;
  overlap_and_used_reference.payment_reference = "QK7ABC-123";
  TBookingRequest reservation_with_used_reference = request(1);
  reservation_with_used_reference.status = "RESERVED";
  reservation_with_used_reference.arrival_date = "2025-05-01";
  reservation_with_used_reference.deposit = 1000;
  reservation_with_used_reference.payment_reference = "qk7abc-123";
  // Together, the pairs below fix the order of the checks: room exists, guest name, nights,
  // deposit, room status and active stay, maintenance, dirty, date overlap, and last the payment
  // reference.
  const Case kCases[] = {
      {"missing room", request(999), "Please select a valid room, suite, or cottage."},
      {"missing room before blank name", blank_name_missing_room,
       "Please select a valid room, suite, or cottage."},
      {"blank name", blank_name, "Guest full name is required."},
      {"no nights", zero_nights, "Number of nights must be at least 1."},
      {"negative deposit", negative_deposit, "Deposit amount cannot be negative."},
      {"room marked occupied", request(occupied_by_status),
       "DOUBLE-BOOKING SHIELD: Room 102 is currently occupied by an active guest stay."},
      {"active stay in room", request(with_active_stay),
       "DOUBLE-BOOKING SHIELD: Room 103 is currently occupied by active stay " + active.folio_no +
           "."},
      {"maintenance", request(maintenance),
       "ROOM MAINTENANCE GUARD: Room 104 is under maintenance and cannot be checked in."},
      {"dirty", request(dirty),
       "HOUSEKEEPING GUARD: Room 105 needs cleaning first. Mark it Clean in Rooms & "
       "Housekeeping before check-in."},
      {"overlaps a reservation", dirty_and_overlap,
       "DOUBLE-BOOKING SHIELD: Room 106 is already booked under " + reservation.folio_no +
           " (2025-03-17 to 2025-03-19). Choose another room or different dates."},
      {"deposit reference used before", duplicate_reference,
       "DUPLICATE PAYMENT REF SHIELD: Reference QK7ABC-123 was already recorded on receipt "
       "RCP-2025-0001."},
      {"blank name before no nights", blank_name_no_nights, "Guest full name is required."},
      {"no nights before negative deposit", no_nights_negative_deposit,
       "Number of nights must be at least 1."},
      {"negative deposit before the room guards", negative_deposit_occupied,
       "Deposit amount cannot be negative."},
      {"active stay before dirty", request(dirty_with_stay),
       "DOUBLE-BOOKING SHIELD: Room 108 is currently occupied by active stay " +
           dirty_stay.folio_no + "."},
      {"overlap before used reference", overlap_and_used_reference,
       "DOUBLE-BOOKING SHIELD: Room 106 is already booked under " + reservation.folio_no +
           " (2025-03-17 to 2025-03-19). Choose another room or different dates."},
      {"reservation with a used reference", reservation_with_used_reference,
       "DUPLICATE PAYMENT REF SHIELD: Reference QK7ABC-123 was already recorded on receipt "
       "RCP-2025-0001."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.request), c.message);
    // Each refusal must leave the footprint from the set-up unchanged.
    EXPECT_EQ(Footprint(), footprint);
  }
}

// Reservations skip the room-status guards (occupied, maintenance, dirty) and do not change the
// room's status, but they are still refused when their dates overlap another booking.
TEST_F(BookingsTest, ReservationsPassTheRoomGuardsButNotTheDates) {
  const int occupied = AddRoom("102", 8000, "OCCUPIED");
  const int maintenance = AddRoom("104", 8000, "ooo");
  const int dirty = AddRoom("105", 8000, "dirty");
  for (int room : {occupied, maintenance, dirty}) {
    SCOPED_TRACE(room);
    const TBookingRecord r = Reserve(room, "2025-03-20", 2);
    EXPECT_EQ(r.status, "RESERVED");
    EXPECT_EQ(Room(room).status == "OCCUPIED", room == occupied);  // room left as it was
  }
  TBookingRequest overlapping = Stay(dirty, 1, "2025-03-21");
  overlapping.status = "RESERVED";
  // rfind with a start position of 0 checks that the message begins with this prefix.
  EXPECT_EQ(
      Refusal(overlapping).rfind("DOUBLE-BOOKING SHIELD: Room 105 is already booked under ", 0),
      0u);
}

TEST_F(BookingsTest, StaysAreHalfOpenDateRanges) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord reservation = Reserve(room, "2025-03-17", 3);
  // Three nights end on the day the reservation arrives; a shared changeover day is no overlap.
  const TBookingRecord three_nights = WalkIn(room, 3);  // leaves the day the reservation arrives
  EXPECT_EQ(three_nights.check_out_date, "2025-03-17");
  CheckOut(three_nights.id);
  std::string stored;
  std::string error;
  // After check-out the room is dirty. Cleaning it makes the next refusal come from the dates.
  ASSERT_TRUE(store().SetRoomStatus(room, "clean", stored, error)) << error;
  EXPECT_EQ(Refusal(Stay(room, 4)),
            "DOUBLE-BOOKING SHIELD: Room 101 is already booked under " + reservation.folio_no +
                " (2025-03-17 to 2025-03-20). Choose another room or different dates.");

  struct Case {
    const char* arrival;
    const char* departure;
    bool overlaps;
  };
  // The reservation covers its arrival day up to, but not including, its departure day. A stay
  // that ends on its arrival day, or starts on its departure day, does not overlap. Any stay that
  // shares at least one night does.
  const Case kCases[] = {
      {"2025-03-20", "2025-03-22", false}, {"2025-03-19", "2025-03-20", true},
      {"2025-03-10", "2025-03-17", false}, {"2025-03-10", "2025-03-18", true},
      {"2025-03-18", "2025-03-19", true},  {"2025-03-01", "2025-04-01", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arrival);
    std::string folio;
    std::string period;
    EXPECT_EQ(store().FindOverlappingBooking(room, 0, c.arrival, c.departure, folio, period),
              c.overlaps);
    EXPECT_EQ(folio, c.overlaps ? reservation.folio_no : "");
    EXPECT_EQ(period, c.overlaps ? "2025-03-17 to 2025-03-20" : "");
  }
  std::string folio;
  std::string period;
  // The booking whose id is passed is left out, so a booking never overlaps itself.
  EXPECT_FALSE(store().FindOverlappingBooking(room, reservation.id, "2025-03-18", "2025-03-19",
                                              folio, period));
}

TEST_F(BookingsTest, DepositBecomesTheFirstReceipt) {
  const int room = AddRoom("101", 8000);
  TBookingRequest request = Stay(room, 2);
  request.deposit = 5000;
  request.payment_mode = "visa card";
  request.payment_reference = "qk7 abc-123";
  const TBookingRecord b = Book(request);
  ASSERT_EQ(b.payments.size(), 1u);
  const TFolioPaymentRecord& p = b.payments[0];
  EXPECT_EQ(p.receipt_no, "RCP-2025-0001");
  EXPECT_EQ(p.booking_id, b.id);
  // The reference loses its blanks and is upper-cased, and "visa card" is stored as the mode Card.
  EXPECT_EQ(p.reference_code, "QK7ABC-123");
  EXPECT_EQ(p.payment_mode, "Card");
  EXPECT_EQ(p.amount_kes, 5000.0);
  EXPECT_EQ(p.payment_kind, "DEPOSIT");
  EXPECT_EQ(p.received_by, "Front Desk");
  EXPECT_EQ(p.notes, "Booking Deposit");
  EXPECT_EQ(p.payment_date, "2025-03-14 09:05");
  EXPECT_EQ(p.created_at, "2025-03-14 09:05:07");
  EXPECT_EQ(b.paid_total_kes, 5000.0);
  // 2 nights at 8000 make 16000, and the 5000 deposit leaves 11000 due.
  EXPECT_EQ(b.balance_due_kes, 11000.0);

  // The same reference without a deposit is not a payment and passes.
  TBookingRequest no_deposit = Stay(AddRoom("102", 8000));
  no_deposit.payment_reference = "QK7ABC-123";
  // The reference is only checked when a payment is posted, so a repeat without a deposit is
  // allowed.
  EXPECT_TRUE(Book(no_deposit).payments.empty());
  // Half a cent rounds to nothing and posts no payment.
  TBookingRequest tiny = Stay(AddRoom("103", 8000));
  tiny.deposit = 0.005;
  tiny.payment_reference = "OTHER";
  EXPECT_TRUE(Book(tiny).payments.empty());
  // The only payment is the first deposit: the 0.005 deposit rounds to 0.00, and no receipt is
  // made for it.
  EXPECT_EQ(Count("folio_payments"), 1);
}

TEST_F(BookingsTest, BookingsWithoutADocumentGetAGeneratedGuestEach) {
  const int first_room = AddRoom("101", 8000);
  const int second_room = AddRoom("102", 8000);
  TBookingRequest first = Stay(first_room);
  first.id_passport_no = " /// ";
  TBookingRequest second = Stay(second_room);
  second.id_passport_no = "";
  const TBookingRecord a = Book(first);
  const TBookingRecord b = Book(second);
  // A blank or punctuation-only document number is replaced by "GUEST-", the clock's time as
  // digits, and the room id. The room id keeps guests booked in the same second apart.
  EXPECT_EQ(a.guest_id_no, "GUEST-250314090507-" + std::to_string(first_room));
  EXPECT_EQ(b.guest_id_no, "GUEST-250314090507-" + std::to_string(second_room));
  EXPECT_NE(a.guest_id, b.guest_id);
  EXPECT_EQ(Count("guests"), 2);
}

TEST_F(BookingsTest, RepeatGuestIsFoundIgnoringCaseAndCountedAgain) {
  const TBookingRecord first = WalkIn(AddRoom("101", 8000));
  TBookingRequest again = Stay(AddRoom("102", 8000));
  again.id_passport_no = "a1234567";
  again.phone = "";
  again.nationality = "";
  const TBookingRecord second = Book(again);
  // The document number is matched regardless of case. Blank phone and nationality keep the values
  // already stored for the guest.
  EXPECT_EQ(second.guest_id, first.guest_id);
  EXPECT_EQ(second.guest_phone, "+254712345678");
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(first.guest_id, guest));
  EXPECT_EQ(guest.stay_count, 2);
  EXPECT_EQ(guest.nationality, "Kenyan");
}

TEST_F(BookingsTest, LookupsByFolioNumberAndReference) {
  const TBookingRecord b = WalkIn(AddRoom("101", 8000), 1, 100, "QK7ABC");
  Charge(b.id, 1, 250);
  TBookingRecord found;
  // The folio number is trimmed and matched regardless of case, and the charges and payments are
  // loaded with the booking.
  ASSERT_TRUE(store().FindBookingByFolioNo(" fl-2025-0001 ", found));
  EXPECT_EQ(found.id, b.id);
  EXPECT_EQ(found.charges.size(), 1u);
  EXPECT_EQ(found.payments.size(), 1u);
  EXPECT_FALSE(store().FindBookingByFolioNo("FL-2025-0002", found));
  // A miss resets the output record, so nothing from the previous match remains.
  EXPECT_EQ(found.id, 0);
  EXPECT_TRUE(found.charges.empty());

  struct Case {
    const char* reference;
    bool found;
  };
  // A reference is trimmed and matched regardless of case, but only as a whole: a shorter prefix
  // or a blank finds nothing.
  const Case kCases[] = {{"qk7abc", true}, {" QK7ABC ", true}, {"QK7AB", false}, {"   ", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reference);
    std::string receipt = "x";
    EXPECT_EQ(store().FindPaymentByReference(c.reference, receipt), c.found);
    // The receipt output is cleared on a miss.
    EXPECT_EQ(receipt, c.found ? "RCP-2025-0001" : "");
  }
}

// ---- Number series ----

TEST_F(BookingsTest, NumbersFollowTheYearAndSkipTakenOnes) {
  const int room = AddRoom("101", 8000);
  EXPECT_EQ(Reserve(room, "2025-04-01").folio_no, "FL-2025-0001");
  EXPECT_EQ(Reserve(room, "2025-04-02").folio_no, "FL-2025-0002");
  // The year's rows carry 0001 and 0003: the next sequence, 3, is taken.
  Exec("UPDATE bookings SET folio_no = 'FL-2025-0003' WHERE id = 2;");
  // Reopen drops the store's in-memory state, so the next number is worked out from the rows
  // themselves.
  Reopen();
  // Row 3 would give 0003, but that number is already taken, so the series skips to 0004.
  EXPECT_EQ(Reserve(room, "2025-04-03").folio_no, "FL-2025-0004");
  // Receipts have their own series, which starts at 0001 while no payment exists.
  EXPECT_EQ(store().NextDocumentNumber("RCP", "folio_payments", "receipt_no"), "RCP-2025-0001");

  // The year in a number comes from the store clock, and a new year starts again at 0001.
  clock_.Set({2031, 1, 1, 0, 0, 1});
  EXPECT_EQ(store().NextDocumentNumber("FL", "bookings", "folio_no"), "FL-2031-0001");
}

TEST_F(BookingsTest, AfterAChangeOfYearTheSequenceFollowsTheRowIds) {
  clock_.Set({2024, 6, 1, 10, 0, 0});
  const int room = AddRoom("101", 8000);
  for (int i = 0; i < 57; ++i) {
    const std::string arrival = DateText(AddDays({2024, 6, 1}, i));
    EXPECT_EQ(Reserve(room, arrival).folio_no, Format("FL-2024-%.4d", i + 1));
  }
  clock_.Set({2025, 1, 2, 8, 0, 0});
  const TBookingRecord first = Reserve(room, "2025-02-01");
  const TBookingRecord second = Reserve(room, "2025-02-02");
  // 57 bookings were made the year before, so the first booking of the new year is row 58 and gets
  // 0001. Once the year has a row, the next number follows the row id: row 59 gets 0059, not 0002.
  EXPECT_EQ(first.id, 58);
  EXPECT_EQ(first.folio_no, "FL-2025-0001");
  EXPECT_EQ(second.id, 59);
  EXPECT_EQ(second.folio_no, "FL-2025-0059");
  // A fresh store reading the same rows continues identically.
  Reopen();
  EXPECT_EQ(Reserve(room, "2025-02-03").folio_no, "FL-2025-0060");
}

TEST_F(BookingsTest, SequencePassingNineThousandNineHundredNinetyNineWidens) {
  const int room = AddRoom("101", 8000);
  Reserve(room, "2025-04-01");
  Exec("UPDATE bookings SET id = 9999, folio_no = 'FL-2025-9999' WHERE id = 1;");
  Reopen();
  const TBookingRecord next = Reserve(room, "2025-04-02");
  EXPECT_EQ(next.id, 10000);
  // Row 10000 gives a five-digit sequence; four digits is a minimum width, not a limit.
  EXPECT_EQ(next.folio_no, "FL-2025-10000");
}

// ---- Check-in of a reservation ----

TEST_F(BookingsTest, ReservationThenCheckIn) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord reservation = Reserve(room, "2025-03-14", 2);
  EXPECT_EQ(reservation.status, "RESERVED");
  // A reservation leaves the room AVAILABLE until check-in.
  EXPECT_EQ(Room(room).status, "AVAILABLE");

  TBookingRecord checked_in;
  std::string error;
  ASSERT_TRUE(store().CheckInReservation(reservation.id, checked_in, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(checked_in.status, "CHECKED_IN");
  EXPECT_EQ(checked_in.check_in_date, "2025-03-14");
  EXPECT_EQ(checked_in.check_out_date, "2025-03-16");
  EXPECT_EQ(checked_in.room_total_kes, 16000.0);
  EXPECT_EQ(Room(room).status, "OCCUPIED");
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(reservation.guest_id, guest));
  // The stay was already counted when the reservation was made, and check-in does not count it
  // again.
  EXPECT_EQ(guest.stay_count, 1);  // counted when reserved

  // The second check-in is refused, and the message names the booking's current status.
  EXPECT_EQ(CheckInRefusal(reservation.id), "Folio FL-2025-0001 is already CHECKED_IN.");
}

TEST_F(BookingsTest, CheckInGuards) {
  auto reserved_in = [&](const std::string& room_no, const std::string& status) {
    const int room = AddRoom(room_no, 8000);
    const TBookingRecord r = Reserve(room, "2025-03-20");
    // The room status is changed directly in the table after reserving, because a reservation
    // leaves the room's status alone.
    Exec("UPDATE rooms SET status = '" + status + "' WHERE id = " + std::to_string(room));
    return r;
  };
  const TBookingRecord occupied = reserved_in("102", "OCCUPIED");
  const TBookingRecord maintenance = reserved_in("104", "MAINTENANCE");
  const TBookingRecord dirty = reserved_in("105", "DIRTY");
  const int shared_room = AddRoom("103", 8000);
  const TBookingRecord later = Reserve(shared_room, "2025-03-20");
  // The walk-in ends before the reservation begins, so it is allowed. The room is then set back to
  // AVAILABLE, so only the active-stay check can refuse this check-in.
  const TBookingRecord active = WalkIn(shared_room);
  Exec("UPDATE rooms SET status = 'AVAILABLE' WHERE id = " + std::to_string(shared_room));
  const TBookingRecord checked_out = WalkIn(AddRoom("106", 8000));
  CheckOut(checked_out.id);
  // A dirty room that another stay holds: the stay is named before the housekeeping guard.
  const int dirty_shared_room = AddRoom("108", 8000);
  const TBookingRecord dirty_later = Reserve(dirty_shared_room, "2025-03-20");
  const TBookingRecord dirty_active = WalkIn(dirty_shared_room);
  Exec("UPDATE rooms SET status = 'DIRTY' WHERE id = " + std::to_string(dirty_shared_room));
  const TBookingRecord roomless = Reserve(AddRoom("107", 8000), "2025-03-20");
  // Foreign keys are switched off for a moment so the reservation can point at a room that does
  // not exist.
  Exec("PRAGMA foreign_keys = OFF; UPDATE bookings SET room_id = 999 WHERE id = " +
       std::to_string(roomless.id) + "; PRAGMA foreign_keys = ON;");

  struct Case {
    const char* name;
    int booking_id;
    std::string message;
  };
  // The order of the checks is: booking exists, booking is still RESERVED, room exists, occupied
  // status, another active stay, maintenance, and dirty. Some messages differ from the ones a new
  // booking gets.
  const Case kCases[] = {
      {"missing", 999, "Reservation not found."},
      {"checked out", checked_out.id, "Folio " + checked_out.folio_no + " is already CHECKED_OUT."},
      {"room missing", roomless.id, "Assigned room not found."},
      {"room marked occupied", occupied.id,
       "DOUBLE-BOOKING SHIELD: Room 102 is currently occupied by an active guest stay."},
      {"another stay in room", later.id,
       "DOUBLE-BOOKING SHIELD: Room 103 is currently occupied (" + active.folio_no + ")."},
      {"maintenance", maintenance.id, "ROOM MAINTENANCE GUARD: Room 104 is under maintenance."},
      {"dirty", dirty.id,
       "HOUSEKEEPING GUARD: Room 105 is still marked Dirty \xE2\x80\x94 mark it Clean first."},
      {"another stay before dirty", dirty_later.id,
       "DOUBLE-BOOKING SHIELD: Room 108 is currently occupied (" + dirty_active.folio_no + ")."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckInRefusal(c.booking_id), c.message);
  }
  // Six reservations remain RESERVED: occupied, maintenance, dirty, later, dirty_later and
  // roomless, so no refused check-in changed its booking.
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM bookings WHERE status = 'RESERVED';"), 6);
}

}  // namespace
}  // namespace zanovi
