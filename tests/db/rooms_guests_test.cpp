// The room register, housekeeping guards and the guest directory.
#include <gtest/gtest.h>

#include <string>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// Each helper sends one request to the store and returns its message, so a test can compare the
// message with an expected one. Each call also checks that the success flag agrees with an empty
// message.
class RoomsTest : public testing::StoreFixture {
 protected:
  // Saves a room and returns the store's message ("" on success).
  std::string SaveRoom(int room_id, const std::string& room_no, double rate,
                       const std::string& status, int* saved_id = nullptr) {
    // The id starts at -1 so that a refused save can be seen writing 0 into it. SaveRefusals
    // expects that 0.
    int id = -1;
    std::string error;
    // The record is passed as id, number, two blank texts, rate, status and notes. The blanks let
    // the store fill in its defaults, and the padded " note " shows that notes are trimmed.
    const bool ok = store().SaveRoom({room_id, room_no, "", "", rate, status, " note "}, id, error);
    EXPECT_EQ(ok, error.empty());
    if (saved_id != nullptr) *saved_id = id;
    return error;
  }
  // The status the store actually wrote comes back through `stored_status`. On a refusal it is
  // empty, which HousekeepingGuards relies on.
  std::string SetStatus(int room_id, const std::string& status, std::string* stored = nullptr) {
    std::string stored_status;
    std::string error;
    const bool ok = store().SetRoomStatus(room_id, status, stored_status, error);
    EXPECT_EQ(ok, error.empty());
    if (stored != nullptr) *stored = stored_status;
    return error;
  }
};

// Worked case: " 101a " is trimmed and upper-cased to "101A". The blank category and floor become
// "Standard Room" and "Ground Floor". A rate of 7999.999 is stored as 8000.0, and the requested
// "occupied" is stored as AVAILABLE.
TEST_F(RoomsTest, AddingSanitisesTheNumberAndAppliesDefaults) {
  int id = 0;
  ASSERT_EQ(SaveRoom(0, " 101a ", 7999.999, "occupied", &id), "");
  const TRoomRecord room = Room(id);
  EXPECT_EQ(room.room_no, "101A");
  EXPECT_EQ(room.category, "Standard Room");
  EXPECT_EQ(room.floor_wing, "Ground Floor");
  EXPECT_EQ(room.nightly_rate_kes, 8000.0);
  EXPECT_EQ(room.status, "AVAILABLE");  // only a check-in occupies a room
  EXPECT_EQ(room.notes, "note");
  // created_at comes from the fixture's fixed clock, so it can be compared exactly.
  EXPECT_EQ(room.created_at, "2025-03-14 09:05:07");
}

// "101a" normalises to "101A", which matches the room already saved. The second save therefore
// returns the first id and updates that row; it inserts no second row.
TEST_F(RoomsTest, AddingAnExistingNumberEditsThatRoom) {
  int first = 0;
  int second = 0;
  ASSERT_EQ(SaveRoom(0, "101A", 8000, "", &first), "");
  ASSERT_EQ(SaveRoom(0, "101a", 9500, "dirty", &second), "");
  EXPECT_EQ(second, first);
  EXPECT_EQ(Count("rooms"), 1);
  EXPECT_EQ(Room(first).nightly_rate_kes, 9500.0);
  EXPECT_EQ(Room(first).status, "DIRTY");
}

// A room with a checked-in stay stays OCCUPIED whatever status an edit asks for. Its rate still
// changes, whether the room is found by id or by number.
TEST_F(RoomsTest, AnOccupiedRoomKeepsItsStatusThroughAnEdit) {
  const int room = AddRoom("101", 8000);
  WalkIn(room);
  ASSERT_EQ(SaveRoom(room, "101", 8500, "available"), "");
  EXPECT_EQ(Room(room).status, "OCCUPIED");
  EXPECT_EQ(Room(room).nightly_rate_kes, 8500.0);
  // Found by its number, not its id: the same rule holds.
  int found = 0;
  ASSERT_EQ(SaveRoom(0, "101", 9000, "dirty", &found), "");
  EXPECT_EQ(found, room);
  EXPECT_EQ(Room(room).status, "OCCUPIED");
  EXPECT_EQ(Room(room).nightly_rate_kes, 9000.0);
}

// An id with no row is reported as a success: the id comes back unchanged and no row is inserted.
TEST_F(RoomsTest, EditingAnIdWithNoRowSucceedsAndChangesNothing) {
  int id = 0;
  EXPECT_EQ(SaveRoom(42, "999", 8000, "", &id), "");
  EXPECT_EQ(id, 42);
  EXPECT_EQ(Count("rooms"), 0);
}

// The number " /#! " has no usable characters left after sanitising, so it counts as blank. A rate
// under one cent, such as 0.009, is refused just like zero or a negative rate.
TEST_F(RoomsTest, SaveRefusals) {
  struct Case {
    const char* room_no;
    double rate;
    const char* message;
  };
  const Case kCases[] = {
      {" /#! ", 8000, "Room / Suite / Cottage number is required."},
      {"", 0, "Room / Suite / Cottage number is required."},
      {"101", 0.009, "Nightly rate must be greater than KES 0.00."},
      {"101", -5, "Nightly rate must be greater than KES 0.00."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.room_no);
    int id = -1;
    EXPECT_EQ(SaveRoom(0, c.room_no, c.rate, "", &id), c.message);
    // Each refusal resets the id to 0 rather than leaving the -1 the helper started with.
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(Count("rooms"), 0);
}

// Taking another room's number gives no message. The database's uniqueness rule throws
// sql::DbError instead, and the row keeps "102".
TEST_F(RoomsTest, RenamingOntoAnotherRoomsNumberIsADatabaseError) {
  AddRoom("101", 8000);
  const int other = AddRoom("102", 8000);
  int id = 0;
  std::string error;
  EXPECT_THROW(store().SaveRoom({other, "101", "", "", 8000, "", ""}, id, error), sql::DbError);
  EXPECT_EQ(Room(other).room_no, "102");
}

// Requested words map to stored states regardless of letter case. "clean" and an empty request
// give AVAILABLE, "cleaning" gives DIRTY, and "ooo" gives MAINTENANCE. The same room is changed on
// every pass.
TEST_F(RoomsTest, HousekeepingStatusChanges) {
  const int room = AddRoom("101", 8000);
  struct Case {
    const char* requested;
    const char* stored;
  };
  const Case kCases[] = {
      {"clean", "AVAILABLE"}, {"cleaning", "DIRTY"}, {"ooo", "MAINTENANCE"},
      {"Dirty", "DIRTY"},     {"", "AVAILABLE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.requested);
    std::string stored;
    EXPECT_EQ(SetStatus(room, c.requested, &stored), "");
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(Room(room).status, c.stored);
  }
}

// Three guards are checked. An unknown room id is refused. OCCUPIED can't be requested directly
// under either spelling. Any change to a room holding a checked-in guest is refused with a message
// naming the room and the stay's folio.
TEST_F(RoomsTest, HousekeepingGuards) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room);
  const std::string guard = "OCCUPIED ROOM GUARD: Room 101 has an active checked-in guest (" +
                            stay.folio_no + "). Please check out the guest first.";
  struct Case {
    int room_id;
    const char* status;
    std::string message;
  };
  const Case kCases[] = {
      {999, "clean", "Room not found."},
      {room, "occupied", "Rooms become Occupied automatically upon Guest Check-In."},
      {room, "checked_in", "Rooms become Occupied automatically upon Guest Check-In."},
      {room, "clean", guard},
      {room, "ooo", guard},
      {room, "dirty", guard},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    // Preset to "x" so the test proves that a refusal clears the returned status.
    std::string stored = "x";
    EXPECT_EQ(SetStatus(c.room_id, c.status, &stored), c.message);
    EXPECT_EQ(stored, "");
  }
  // None of the refused requests touched the row.
  EXPECT_EQ(Room(room).status, "OCCUPIED");

  // Checking out leaves the room DIRTY. Once the stay is no longer active, housekeeping may set
  // the room AVAILABLE.
  CheckOut(stay.id);
  EXPECT_EQ(Room(room).status, "DIRTY");
  EXPECT_EQ(SetStatus(room, "available"), "");
  EXPECT_EQ(Room(room).status, "AVAILABLE");
}

// With exclusion id 0, the lookup finds the stay and returns its folio. Passing the stay's own id
// skips it, so nothing is found and the folio comes back empty.
TEST_F(RoomsTest, ActiveStayLookupExcludesTheGivenBooking) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room);
  std::string folio = "x";
  EXPECT_TRUE(store().FindActiveStayInRoom(room, 0, folio));
  EXPECT_EQ(folio, stay.folio_no);
  EXPECT_FALSE(store().FindActiveStayInRoom(room, stay.id, folio));
  EXPECT_EQ(folio, "");
}

// ---- Guests ----

class GuestsTest : public testing::StoreFixture {
 protected:
  // The record is built as id 0, name, document number, phone, e-mail, nationality and notes.
  // `count_stay` decides whether this call adds one to the guest's stay count.
  TGuestRecord Upsert(const std::string& name, const std::string& id_no, const std::string& phone,
                      const std::string& nationality, bool count_stay,
                      const std::string& email = "", const std::string& notes = "") {
    TGuestRecord guest;
    std::string error;
    EXPECT_TRUE(store().UpsertGuestByIdNumber({0, name, id_no, phone, email, nationality, notes},
                                              count_stay, guest, error))
        << error;
    return guest;
  }
};

// Worked case: " Amina Otieno " is trimmed. The phone "0712 345 678" becomes "+254712345678", and
// a blank nationality is stored as "Kenyan".
TEST_F(GuestsTest, UpsertCreatesThenFindsTheGuestIgnoringCase) {
  const TGuestRecord first =
      Upsert(" Amina Otieno ", "A1234567", "0712 345 678", "", true, "amina@example.com", "VIP");
  EXPECT_EQ(first.full_name, "Amina Otieno");
  EXPECT_EQ(first.id_passport_no, "A1234567");
  EXPECT_EQ(first.phone, "+254712345678");
  EXPECT_EQ(first.nationality, "Kenyan");
  EXPECT_EQ(first.stay_count, 1);
  EXPECT_EQ(first.created_at, "2025-03-14 09:05:07");

  // "a1234567" matches the stored "A1234567", so the same row is updated. The name and nationality
  // are replaced, and the stay count goes from 1 to 2.
  const TGuestRecord again = Upsert("Amina W. Otieno", "a1234567", "", "Ugandan", true);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.full_name, "Amina W. Otieno");
  EXPECT_EQ(again.stay_count, 2);
  EXPECT_EQ(again.phone, "+254712345678");  // blank phone, e-mail and notes keep the stored ones
  EXPECT_EQ(again.email, "amina@example.com");
  EXPECT_EQ(again.notes, "VIP");
  EXPECT_EQ(again.nationality, "Ugandan");

  // A blank nationality is defaulted to "Kenyan" again, replacing "Ugandan". With `count_stay`
  // false the count stays at 2.
  const TGuestRecord blank_nationality = Upsert("Amina Otieno", "A1234567", "", " ", false);
  EXPECT_EQ(blank_nationality.nationality, "Kenyan");
  EXPECT_EQ(blank_nationality.stay_count, 2);

  // Phone, e-mail and notes that are given replace the stored ones.
  const TGuestRecord replaced = Upsert("Amina Otieno", "A1234567", "0722 000 111", "Kenyan", false,
                                       " new@example.com ", " Late checkout ");
  EXPECT_EQ(replaced.phone, "+254722000111");
  EXPECT_EQ(replaced.email, "new@example.com");
  EXPECT_EQ(replaced.notes, "Late checkout");
  EXPECT_EQ(replaced.stay_count, 2);
  // Updates never move the creation time.
  EXPECT_EQ(replaced.created_at, first.created_at);
  EXPECT_EQ(Count("guests"), 1);
}

// A name of spaces or nothing is refused first. A document number that sanitises to nothing, such
// as " #/ ", is refused next.
TEST_F(GuestsTest, Refusals) {
  struct Case {
    const char* name;
    const char* id_no;
    const char* message;
  };
  const Case kCases[] = {
      {"  ", "A1", "Guest full name is required."},
      {"", "", "Guest full name is required."},
      {"Amina", " #/ ", "Guest National ID or Passport number is required."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    TGuestRecord guest;
    // The id is preset to 5 to prove that a refused upsert resets the output record's id to 0.
    guest.id = 5;
    std::string error;
    EXPECT_FALSE(
        store().UpsertGuestByIdNumber({0, c.name, c.id_no, "", "", "", ""}, true, guest, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(guest.id, 0);
    int saved = -1;
    // SaveGuest gives the same refusals when adding (id 0) and when editing (id 1), and it leaves
    // `saved` at 0.
    EXPECT_FALSE(store().SaveGuest({0, c.name, c.id_no, "", "", "", ""}, saved, error));
    EXPECT_EQ(error, c.message);
    EXPECT_FALSE(store().SaveGuest({1, c.name, c.id_no, "", "", "", ""}, saved, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(saved, 0);
  }
  EXPECT_EQ(Count("guests"), 0);
}

// Without an id, SaveGuest finds the guest by document number, ignoring case, and edits that row
// while keeping its stay count of 1. An unknown document creates a new guest with a count of 0.
TEST_F(GuestsTest, SaveGuestWithoutIdEditsByDocumentAndNeverCountsAStay) {
  const TGuestRecord booked = Upsert("Amina", "A1234567", "0712345678", "", true);
  int saved = 0;
  std::string error;
  ASSERT_TRUE(store().SaveGuest({0, "Amina O.", "a1234567", "", "", "Kenyan", ""}, saved, error));
  EXPECT_EQ(saved, booked.id);
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(saved, guest));
  EXPECT_EQ(guest.stay_count, 1);
  EXPECT_EQ(guest.full_name, "Amina O.");

  ASSERT_TRUE(store().SaveGuest({0, "Brian Kip", "B7654321", "", "", "", ""}, saved, error));
  ASSERT_TRUE(store().GetGuest(saved, guest));
  EXPECT_EQ(guest.stay_count, 0);
}

// Editing by id replaces every field. Blank phone, e-mail and notes are cleared, unlike in the
// upsert. Blank nationality still defaults to "Kenyan", and "p-99 x" is stored as "P-99X". Only
// the stay count survives.
TEST_F(GuestsTest, SaveGuestByIdReplacesEveryFieldButTheStayCount) {
  const TGuestRecord booked =
      Upsert("Amina", "A1234567", "0712345678", "", true, "a@example.com", "VIP");
  int saved = 0;
  std::string error;
  ASSERT_TRUE(
      store().SaveGuest({booked.id, " Amina Otieno ", "p-99 x", "", "", "", ""}, saved, error));
  EXPECT_EQ(saved, booked.id);
  TGuestRecord guest;
  ASSERT_TRUE(store().GetGuest(booked.id, guest));
  EXPECT_EQ(guest.full_name, "Amina Otieno");
  EXPECT_EQ(guest.id_passport_no, "P-99X");
  EXPECT_EQ(guest.phone, "");
  EXPECT_EQ(guest.email, "");
  EXPECT_EQ(guest.notes, "");
  EXPECT_EQ(guest.nationality, "Kenyan");
  EXPECT_EQ(guest.stay_count, 1);

  // Moving the guest onto another guest's document number throws sql::DbError from the uniqueness
  // rule.
  Upsert("Brian", "B1", "", "", false);
  EXPECT_THROW(store().SaveGuest({booked.id, "Amina", "B1", "", "", "", ""}, saved, error),
               sql::DbError);
}

// A booking stores its own copy of the guest and room details written by WalkIn. Later edits to
// the guest or room rows don't reach it.
TEST_F(GuestsTest, BookingsKeepTheirCopyOfGuestAndRoomDetails) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room);
  int saved = 0;
  std::string error;
  ASSERT_TRUE(store().SaveGuest({stay.guest_id, "Someone Else", "Z9", "", "", "Tanzanian", ""},
                                saved, error));
  ASSERT_TRUE(store().SaveRoom({room, "101B", "Suite", "", 9000, "", ""}, saved, error));
  const TBookingRecord kept = Booking(stay.id);
  EXPECT_EQ(kept.guest_name, "Amina Otieno");
  EXPECT_EQ(kept.guest_id_no, "A1234567");
  EXPECT_EQ(kept.guest_nationality, "Kenyan");
  EXPECT_EQ(kept.room_no, "101");
  EXPECT_EQ(kept.room_category, "Deluxe Room");
}

}  // namespace
}  // namespace zanovi
