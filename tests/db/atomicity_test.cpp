// Each front-desk write commits all of its statements or none, and the store's
// in-memory lookups follow what other connections commit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// Makes the folio-totals rewrite, the last write of every posting, fail.
constexpr const char* kFailTotals =
    "CREATE TEMP TRIGGER fail_totals BEFORE UPDATE OF room_total_kes ON bookings "
    "BEGIN SELECT RAISE(ABORT, 'boom'); END;";

// The fixture adds Snapshot and DropTrigger. Each case fails one write with a temporary trigger
// and checks that the snapshot is unchanged.
class AtomicityTest : public testing::StoreFixture {
 protected:
  // Everything the front desk writes, as one comparable text.
  std::string Snapshot() {
    // Rooms, guests with their stay counts, folios, receipt numbers and the charge count go into
    // one string. COALESCE turns an empty bookings or payments table into empty text instead of
    // NULL.
    return QueryText(
        "SELECT (SELECT group_concat(id || ':' || status, ',') FROM rooms) || '|' || "
        "(SELECT group_concat(id || ':' || id_passport_no || ':' || stay_count, ',') FROM guests) "
        "|| '|' || (SELECT COALESCE(group_concat(folio_no || ':' || status || ':' || "
        "balance_due_kes || ':' || checked_out_at, ','), '') FROM bookings) || '|' || "
        "(SELECT COALESCE(group_concat(receipt_no, ','), '') FROM folio_payments) || '|' || "
        "(SELECT COUNT(*) FROM folio_charges);");
  }
  // Temporary triggers live on this connection only; dropping one lets the same write succeed
  // again.
  void DropTrigger(const char* name) { Exec(std::string("DROP TRIGGER ") + name + ";"); }
};

TEST_F(AtomicityTest, CreateBookingWritesNothingWhenItsLastWriteFails) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord earlier = Reserve(room, "2025-04-01");  // the guest's first stay
  const int other = AddRoom("102", 8000);
  const std::string before = Snapshot();
  // From here on, every totals update raises 'boom'. The store then throws sql::DbError instead of
  // returning false.
  Exec(kFailTotals);

  TBookingRequest walk_in = Stay(other, 2);
  walk_in.deposit = 5000;
  walk_in.payment_reference = "QK7";
  TBookingRecord booking;
  std::string error;
  EXPECT_THROW(store().CreateBooking(walk_in, booking, error), sql::DbError);
  TBookingRequest new_guest = Stay(other);
  new_guest.id_passport_no = "B7654321";
  EXPECT_THROW(store().CreateBooking(new_guest, booking, error), sql::DbError);
  // The guest insert, the stay-count increment, the booking, the deposit receipt and the room
  // status were all rolled back together.
  EXPECT_EQ(Snapshot(), before);  // stay count, guests, booking, payment, room status

  DropTrigger("fail_totals");
  const TBookingRecord retried = Book(walk_in);
  // The failed attempts used up no number, so the retry takes the next folio number, 0002, and the
  // first receipt number, 0001.
  EXPECT_EQ(retried.folio_no, "FL-2025-0002");
  EXPECT_EQ(retried.payments.at(0).receipt_no, "RCP-2025-0001");
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(earlier.guest_id, guest));
  // The count is 2: one for the earlier reservation and one for the retried stay. The two failed
  // attempts added nothing.
  EXPECT_EQ(guest.stay_count, 2);
}

TEST_F(AtomicityTest, CreateBookingRefusedAfterTheGuestUpsertUndoesIt) {
  const int room = AddRoom("101", 8000);
  const std::string before = Snapshot();
  TBookingRequest request = Stay(room, 20000);
  // 20000 nights at 8,000,000 make 160,000,000,000, above the 100,000,000,000 allowed for one
  // posting.
  request.nightly_rate = 8000000;  // 160 billion in total
  EXPECT_EQ(Refusal(request),
            "Amount is too large: the most one posting can carry is KES 100,000,000,000.00.");
  EXPECT_EQ(Snapshot(), before);
  // The refusal comes after the guest has been written, yet no guest row remains, so a refusal
  // also undoes the earlier steps.
  EXPECT_EQ(Count("guests"), 0);
}

TEST_F(AtomicityTest, CheckInReservationWritesNothingWhenTheRoomUpdateFails) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord reservation = Reserve(room, "2025-03-14");
  const std::string before = Snapshot();
  Exec(
      "CREATE TEMP TRIGGER fail_room BEFORE UPDATE OF status ON rooms "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  TBookingRecord booking;
  std::string error;
  // The room update is the failing step, so the booking must keep RESERVED and must not be left
  // half checked in.
  EXPECT_THROW(store().CheckInReservation(reservation.id, booking, error), sql::DbError);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Booking(reservation.id).status, "RESERVED");
}

TEST_F(AtomicityTest, PostFolioChargeWritesNothingWhenTheTotalsFail) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  const std::string before = Snapshot();
  Exec(kFailTotals);
  int charge_id = 0;
  TBookingRecord booking;
  std::string error;
  EXPECT_THROW(
      store().PostFolioCharge({stay.id, "Bar", "Soda", 2, 150, ""}, charge_id, booking, error),
      sql::DbError);
  EXPECT_EQ(Snapshot(), before);
  // The charge row is rolled back along with the totals.
  EXPECT_EQ(Count("folio_charges"), 0);
}

TEST_F(AtomicityTest, PostFolioPaymentWritesNothingAndItsNumberAndReferenceStayFree) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000), 1, 1000, "DEP1");
  const std::string before = Snapshot();
  Exec(kFailTotals);
  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  EXPECT_THROW(store().PostFolioPayment({stay.id, 2000, "Cash", "QK8", "", "", ""}, receipt_no,
                                        booking, error),
               sql::DbError);
  EXPECT_EQ(Snapshot(), before);

  DropTrigger("fail_totals");
  // The failed payment left neither its reference nor its receipt number behind. QK8 is therefore
  // not refused as a duplicate, and the receipt follows the deposit's 0001.
  EXPECT_EQ(Pay(stay.id, 2000, "Cash", "QK8"), "RCP-2025-0002");
}

TEST_F(AtomicityTest, CheckOutKeepsNoSettlementWhenALaterWriteFails) {
  struct Case {
    const char* name;
    const char* trigger;
  };
  // Each case fails a different write of check-out: the booking status, the room status or the
  // totals. The settlement payment must disappear in every case.
  const Case kCases[] = {
      {"status update fails",
       "CREATE TEMP TRIGGER fail_step BEFORE UPDATE OF status ON bookings "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END;"},
      {"room update fails",
       "CREATE TEMP TRIGGER fail_step BEFORE UPDATE OF status ON rooms "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END;"},
      {"totals fail",
       "CREATE TEMP TRIGGER fail_step BEFORE UPDATE OF room_total_kes ON bookings "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END;"},
  };
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 1);
  const std::string before = Snapshot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Exec(c.trigger);
    TBookingRecord booking;
    std::string error;
    EXPECT_THROW(store().CheckOutBooking(stay.id, 8000, "Cash", "SET1", "", booking, error),
                 sql::DbError);
    EXPECT_EQ(Snapshot(), before);
    // The trigger is dropped each round, because the next case creates one under the same name.
    DropTrigger("fail_step");
  }
  // No receipt survives the three failures, so the settlement gets receipt 0001, and a completed
  // check-out leaves the room DIRTY.
  const TBookingRecord out = CheckOut(stay.id, 8000);
  EXPECT_EQ(out.payments.at(0).receipt_no, "RCP-2025-0001");
  EXPECT_EQ(Room(room).status, "DIRTY");
}

// ---- Another connection on the same file ----

class OtherConnectionTest : public AtomicityTest {
 protected:
  // Opens a second, independent SQLite connection on the store's file and runs the SQL there. The
  // 5000 ms busy timeout waits out any lock the store still holds, and a failure is reported with
  // SQLite's message.
  void OtherConnectionExec(const std::string& sql) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(DatabasePath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(other);
  }
};

// The store's lookups are built before the foreign writes. Rows inserted afterwards in lower or
// mixed case must still be found, and they must block duplicates.
TEST_F(OtherConnectionTest, StoreSeesReferencesNumbersAndCodesWrittenElsewhere) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 1, 1000, "REF1");  // builds the lookups
  TBookingRecord found;
  ASSERT_TRUE(store().FindBookingByFolioNo("FL-2025-0001", found));
  TGuestRecord guest;
  std::string error;
  ASSERT_TRUE(
      store().UpsertGuestByIdNumber({0, "Brian", "B1", "", "", "", ""}, false, guest, error));

  // A restore tool or a second program writes rows in its own letter case.
  OtherConnectionExec(
      "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
      "reference_code, amount_kes, payment_kind, received_by, notes, created_at) VALUES (" +
      std::to_string(stay.id) +
      ", 'RCP-2025-0050', '2025-03-14 09:00', 'Cash', 'ext-77', 10, 'INTERIM', 'Front Desk', '', "
      "'2025-03-14 09:00:00');"
      "INSERT INTO bookings (folio_no, status, room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
      "nights, nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) "
      "SELECT 'fl-2025-0077', 'CHECKED_OUT', room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, '2025-01-01', '2025-01-02', 1, "
      "100, 100, 100, 100, created_at FROM bookings WHERE id = 1;"
      "INSERT INTO guests (full_name, id_passport_no, phone, created_at) VALUES "
      "('Chao', 'x123', '', '2025-03-14 09:00:00');");

  // Both answers are 0003, one past the two rows in each table. Neither follows the foreign
  // numbers 0077 or 0050.
  EXPECT_EQ(store().NextDocumentNumber("FL", "bookings", "folio_no"), "FL-2025-0003");
  EXPECT_EQ(store().NextDocumentNumber("RCP", "folio_payments", "receipt_no"), "RCP-2025-0003");
  std::string receipt;
  // The reference stored as "ext-77" is found from upper-case input.
  EXPECT_TRUE(store().FindPaymentByReference("EXT-77", receipt));
  EXPECT_EQ(receipt, "RCP-2025-0050");
  std::string receipt_no;
  TBookingRecord booking;
  // A different letter case of the same reference is still refused, and the message names the
  // reference in upper case.
  EXPECT_FALSE(store().PostFolioPayment({stay.id, 10, "Cash", "Ext-77", "", "", ""}, receipt_no,
                                        booking, error));
  EXPECT_EQ(error,
            "DUPLICATE PAYMENT REF SHIELD: Reference EXT-77 was already used on receipt "
            "RCP-2025-0050.");
  // The lookup matches regardless of case but returns the folio number as it was stored.
  ASSERT_TRUE(store().FindBookingByFolioNo("FL-2025-0077", found));
  EXPECT_EQ(found.folio_no, "fl-2025-0077");
  // The upper-case document number matches the foreign guest's lower-case one, so that row is
  // updated and no new guest is added. The three guests are the walk-in's, the one upserted
  // earlier and the foreign one.
  ASSERT_TRUE(
      store().UpsertGuestByIdNumber({0, "Chao Li", "X123", "", "", "", ""}, true, guest, error));
  EXPECT_EQ(guest.full_name, "Chao Li");
  EXPECT_EQ(Count("guests"), 3);

  CheckOut(stay.id);
  std::string stored;
  // Check-out leaves the room dirty, and the walk-in that follows needs it clean.
  ASSERT_TRUE(store().SetRoomStatus(room, "clean", stored, error));
  EXPECT_EQ(WalkIn(room, 1, 500, "REF2").folio_no, "FL-2025-0003");
  EXPECT_EQ(Booking(3).payments.at(0).receipt_no, "RCP-2025-0003");
}

}  // namespace
}  // namespace zanovi
