// The kept state snapshot: answered again only while nothing it shows changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "front_desk_fixture.h"

namespace zanovi::testing {
namespace {

// Keeps its own cache beside the fixture's store. The cache receives the store on every call, so
// any way it notices a change has to come through the store.
class StateCacheTest : public FrontDeskFixture {
 protected:
  // The cached answer must equal a snapshot built from scratch.
  void ExpectCurrent() { EXPECT_EQ(cache_.Snapshot(store_), BuildStateJson(store_)); }

  // builds() counts full snapshot builds; part_builds() counts members built again.
  TStateSnapshotCache cache_;
};

// Three calls with no write in between give the same text and a single build.
TEST_F(StateCacheTest, KeptWhileNothingChanges) {
  AddRoom("101", 5000);
  const std::string first = cache_.Snapshot(store_);
  EXPECT_EQ(cache_.Snapshot(store_), first);
  EXPECT_EQ(cache_.Snapshot(store_), first);
  EXPECT_EQ(cache_.builds(), 1);
  // A refusal writes nothing.
  EXPECT_EQ(Post("/api/room-status", Json{{"roomId", 99}}).status, 400);
  EXPECT_EQ(cache_.Snapshot(store_), first);
  EXPECT_EQ(cache_.builds(), 1);
}

// Each step must change the snapshot and leave it equal to a fresh build. Later steps rely on ids
// from earlier ones: booking 1 is the walk-in in room 1 and booking 2 is the reservation in room
// 2.
TEST_F(StateCacheTest, EveryWriteThroughTheRoutesIsSeen) {
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const Step kSteps[] = {
      {"room", [&] { AddRoom("101", 5000); }},
      {"second room", [&] { AddRoom("102", 6000, "1st Floor"); }},
      {"settings",
       [&] {
         PostOk("/api/settings", {{"tagline", "By the lake"}});
       }},
      {"preset",
       [&] {
         PostOk("/api/preset", {{"presetType", "airbnb_guesthouse"}});
       }},
      {"guest",
       [&] {
         PostOk("/api/guest", {{"fullName", "Ann Njoki"}, {"idNumber", "N1"}});
       }},
      {"walk-in", [&] { WalkIn(1, "Ann Njoki", "N1", 2, 1000, "D1"); }},
      {"reservation", [&] { Reserve(2, "Bo Lind", "S2", "2025-04-02", 2); }},
      {"charge",
       [&] {
         PostOk("/api/folio-charge", {{"bookingId", 1}, {"amountKES", 300}});
       }},
      {"payment",
       [&] {
         PostOk("/api/folio-pay", {{"bookingId", 1}, {"amountKES", 200}});
       }},
      {"check-in",
       [&] {
         PostOk("/api/booking-checkin", {{"bookingId", 2}});
       }},
      {"check-out",
       [&] {
         // Settles booking 1 exactly: two nights at 5000 plus the 300 charge, less the 1000
         // deposit and the 200 payment, is 9100.
         PostOk("/api/checkout", {{"bookingId", 1}, {"finalPaymentKES", 9100}});
       }},
      {"mark clean",
       [&] {
         // The check-out left room 1 dirty, so marking it clean is a real change.
         PostOk("/api/room-status", {{"roomId", 1}, {"status", "AVAILABLE"}});
       }},
  };
  // before moves forward after each step, so every step is compared with the one just before it.
  std::string before = cache_.Snapshot(store_);
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.act();
    ExpectCurrent();
    EXPECT_NE(cache_.Snapshot(store_), before);
    before = cache_.Snapshot(store_);
  }
}

// After a write only the members that show what changed are built again.
TEST_F(StateCacheTest, AWriteRebuildsOnlyTheMembersThatShowIt) {
  AddRoom("101", 5000);
  AddRoom("102", 6000);
  WalkIn(1, "Ann Njoki", "N1", 2, 1000, "D1");
  // Warms the cache, so every step below starts from a kept snapshot.
  cache_.Snapshot(store_);
  struct Step {
    const char* name;
    std::function<void()> act;
    // Counts only the parts built again after this one write.
    int64_t rebuilt;  // members other than the figures
  };
  const Step kSteps[] = {
      // the stays, the recent bookings, the recent charges
      {"charge",
       [&] {
         PostOk("/api/folio-charge", {{"bookingId", 1}, {"amountKES", 300}});
       },
       3},
      // the stays, the recent bookings, the recent payments
      {"payment",
       [&] {
         PostOk("/api/folio-pay", {{"bookingId", 1}, {"amountKES", 200}});
       },
       3},
      {"room status",
       [&] {
         // A room status change and a settings change each rebuild a single member.
         PostOk("/api/room-status", {{"roomId", 2}, {"status", "DIRTY"}});
       },
       1},
      {"settings",
       [&] {
         PostOk("/api/settings", {{"tagline", "By the lake"}});
       },
       1},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    // Measures the difference around each step, so the setup's builds do not count.
    const int64_t before = cache_.part_builds();
    step.act();
    ExpectCurrent();
    EXPECT_EQ(cache_.part_builds() - before, step.rebuilt);
  }
}

// A write made outside the store's own calls must still be seen on the next snapshot.
TEST_F(StateCacheTest, WritesOfAnotherConnectionAreSeen) {
  AddRoom("101", 5000);
  cache_.Snapshot(store_);
  ExecOnOtherConnection("UPDATE rooms SET notes = 'Sea view' WHERE id = 1;");
  ExpectCurrent();
  EXPECT_NE(cache_.Snapshot(store_).find("Sea view"), std::string::npos);
}

// A restore replaces the database through a second connection: the next
// snapshot is built afresh and the store's look-ups (here the payment-reference
// guard) see the restored rows.
TEST_F(StateCacheTest, AReplacedDatabaseRebuildsTheSnapshotAndTheStoreLookups) {
  AddRoom("101", 5000);
  WalkIn(1, "Ann Njoki", "N1", 2, 1000, "D1");  // builds the reference look-up
  cache_.Snapshot(store_);
  ASSERT_EQ(cache_.builds(), 1);

  // Adds a payment with a reference code straight into the table. This is the same path a restore
  // of a copied database would use.
  ExecOnOtherConnection(
      "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
      "reference_code, amount_kes, payment_kind, received_by, notes, created_at) VALUES (1, "
      "'RCP-2025-0077', '2025-03-14 09:00', 'Cash', 'RESTORED-1', 10, 'INTERIM', 'Front Desk', "
      "'', '2025-03-14 09:00:00');");
  // The outside row shows in a new snapshot, which was built fresh: two builds in all.
  EXPECT_NE(cache_.Snapshot(store_).find("RESTORED-1"), std::string::npos);
  EXPECT_EQ(cache_.builds(), 2);
  ExpectCurrent();
  // The same reference in lower case must be refused. This shows the store's reference look-up was
  // rebuilt from the restored rows and ignores case. The message gives the stored spelling and the
  // receipt.
  const ApiReply reply = Post(
      "/api/folio-pay", Json{{"bookingId", 1}, {"amountKES", 50}, {"referenceCode", "restored-1"}});
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body,
            R"({"ok":false,"error":"DUPLICATE PAYMENT REF SHIELD: Reference RESTORED-1 was )"
            R"(already used on receipt RCP-2025-0077."})");

  // Told of an outside change, the cache builds again even with nothing new to show.
  const std::string before = cache_.Snapshot(store_);
  const int64_t builds = cache_.builds();
  // NoteExternalChange forces one rebuild even though the text is unchanged. The call after that
  // uses the kept snapshot again, so the count stays at one more.
  store_.NoteExternalChange();
  EXPECT_EQ(cache_.Snapshot(store_), before);
  EXPECT_EQ(cache_.builds(), builds + 1);
  cache_.Snapshot(store_);
  EXPECT_EQ(cache_.builds(), builds + 1);
}

// A one-night walk-in leaves the next day. Moving the clock one second past midnight of that day
// must change the due check-outs count from 0 to 1, even with no write in between.
TEST_F(StateCacheTest, ANewDayRebuildsTheDueCheckOuts) {
  AddRoom("101", 5000);
  WalkIn(1, "One Night", "ON1", 1);  // leaves 2025-03-15
  EXPECT_EQ(Json::parse(cache_.Snapshot(store_))["kpis"]["checkoutsDueTodayCount"], 0);
  clock_.Set({2025, 3, 15, 0, 0, 1});
  EXPECT_EQ(Json::parse(cache_.Snapshot(store_))["kpis"]["checkoutsDueTodayCount"], 1);
  ExpectCurrent();
}

// Starts from a kept snapshot, then writes inside an open write scope.
TEST_F(StateCacheTest, UncommittedWorkIsNeverKept) {
  cache_.Snapshot(store_);
  {
    // The scope's destructor at the closing brace rolls back the room it saved.
    WriteScope pending(store_);
    int room_id = 0;
    std::string error;
    ASSERT_TRUE(store_.SaveRoom({0, "909", "Suite", "", 9000, "AVAILABLE", ""}, room_id, error));
    // While the write is open, a snapshot shows the new room.
    EXPECT_NE(cache_.Snapshot(store_).find("909"), std::string::npos);
  }  // rolled back
  // After the rollback, the room must be gone again. A snapshot built inside the scope must not be
  // reused once the scope ends.
  EXPECT_EQ(cache_.Snapshot(store_).find("909"), std::string::npos);
  ExpectCurrent();
}

}  // namespace
}  // namespace zanovi::testing
