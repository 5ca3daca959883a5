// The store's change counter, and its in-memory look-ups following changes
// that other connections or outside tools make to the database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <set>
#include <string>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

class ChangeTrackingTest : public testing::StoreFixture {
 protected:
  // Runs SQL on a second connection to the same file, as a restore would.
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
  // A payment row written beside the store, with a reference of its own.
  static std::string PaymentRow(int booking_id, const char* receipt_no, const char* reference) {
    return "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
           "reference_code, amount_kes, payment_kind, received_by, notes, created_at) VALUES (" +
           std::to_string(booking_id) + ", '" + receipt_no + "', '2025-03-14 09:00', 'Cash', '" +
           reference + "', 10, 'INTERIM', 'Front Desk', '', '2025-03-14 09:00:00');";
  }
};

TEST_F(ChangeTrackingTest, MovesWithEveryWriteAndStaysForReadsAndRefusals) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 2);
  struct Step {
    const char* name;
    bool changes;
    std::function<void()> act;
  };
  std::string error;
  std::string stored;
  TBookingRecord booking;
  TPropertySettings settings;
  const Step kSteps[] = {
      {"nothing", false, [] {}},
      {"reads", false,
       [&] {
         store().GetSettings(settings);
         store().GetBooking(stay.id, booking);
         store().ListRoomsWithActiveStay();
         TDashboardStats stats;
         store().GetDashboardStats(stats);
       }},
      {"refused status change", false,
       [&] { EXPECT_FALSE(store().SetRoomStatus(99, "DIRTY", stored, error)); }},
      {"refused booking", false, [&] { Refusal(Stay(room)); }},
      {"room", true, [&] { AddRoom("102", 9000); }},
      {"charge", true, [&] { Charge(stay.id, 1, 500); }},
      {"payment", true, [&] { Pay(stay.id, 500); }},
      {"settings", true,
       [&] {
         store().GetSettings(settings);
         settings.tagline = "By the lake";
         EXPECT_TRUE(store().SaveSettings(settings, error));
       }},
      {"check-out", true, [&] { CheckOut(stay.id); }},
      {"another connection", true,
       [&] { OtherConnectionExec("UPDATE rooms SET notes = 'Sea view' WHERE id = 1;"); }},
      {"outside change noted", true, [&] { store().NoteExternalChange(); }},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const uint64_t before = store().ChangeCounter();
    step.act();
    const uint64_t after = store().ChangeCounter();
    EXPECT_EQ(after != before, step.changes);
    EXPECT_EQ(store().ChangeCounter(), after);  // stable once nothing changes
  }
}

TEST_F(ChangeTrackingTest, AnOpenTransactionNeverRepeatsAnAnswer) {
  AddRoom("101", 8000);
  std::set<uint64_t> answers = {store().ChangeCounter()};
  {
    WriteScope pending(store());
    EXPECT_TRUE(answers.insert(store().ChangeCounter()).second);
    AddRoom("102", 8000);
    EXPECT_TRUE(answers.insert(store().ChangeCounter()).second);
    EXPECT_TRUE(answers.insert(store().ChangeCounter()).second);
  }  // rolled back: the content is as before, but no earlier answer comes again
  EXPECT_TRUE(answers.insert(store().ChangeCounter()).second);
  {
    WriteScope empty(store());
    EXPECT_TRUE(answers.insert(store().ChangeCounter()).second);
  }  // nothing written
  EXPECT_TRUE(answers.insert(store().ChangeCounter()).second);
}

// The look-ups follow another connection's commit also when the change
// counter was asked first (as the state snapshot does before any booking).
TEST_F(ChangeTrackingTest, LookupsRevalidateAfterTheCounterSawAnotherConnection) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 1, 1000, "REF1");  // builds the look-ups
  std::string receipt;
  ASSERT_FALSE(store().FindPaymentByReference("EXT-1", receipt));
  const uint64_t before = store().ChangeCounter();

  OtherConnectionExec(PaymentRow(stay.id, "RCP-2025-0050", "EXT-1"));
  EXPECT_NE(store().ChangeCounter(), before);
  EXPECT_TRUE(store().FindPaymentByReference("ext-1", receipt));
  EXPECT_EQ(receipt, "RCP-2025-0050");
  EXPECT_EQ(store().NextDocumentNumber("RCP", "folio_payments", "receipt_no"), "RCP-2025-0003");
}

// A change the database's data version cannot show (here: rows written on the
// store's own connection beside its operations) is picked up once noted.
TEST_F(ChangeTrackingTest, NotedOutsideChangeRebuildsTheLookups) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 1, 1000, "REF1");
  std::string receipt;
  ASSERT_TRUE(store().FindPaymentByReference("REF1", receipt));
  ASSERT_EQ(store().NextDocumentNumber("FL", "bookings", "folio_no"), "FL-2025-0002");

  Exec(PaymentRow(stay.id, "RCP-2025-0040", "OWN-9"));
  Exec(
      "INSERT INTO bookings (id, folio_no, status, room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
      "nights, nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) "
      "SELECT 41, 'FL-2025-0041', 'CHECKED_OUT', room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, '2025-01-01', '2025-01-02', 1, "
      "100, 100, 100, 100, created_at FROM bookings WHERE id = 1;");
  const uint64_t before = store().ChangeCounter();
  store().NoteExternalChange();
  EXPECT_NE(store().ChangeCounter(), before);

  EXPECT_TRUE(store().FindPaymentByReference("OWN-9", receipt));
  EXPECT_EQ(receipt, "RCP-2025-0040");
  EXPECT_EQ(store().NextDocumentNumber("FL", "bookings", "folio_no"), "FL-2025-0042");
}

}  // namespace
}  // namespace zanovi
