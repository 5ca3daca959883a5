// The desk search: how text folds and a query reads, what each query finds
// over every guest and stay, in which order, and that the index behind it
// follows every write (the store's own, another connection's, a rollback).
#include "db/desk_search.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/internal/row_readers.h"
#include "support/store_fixture.h"

namespace zanovi::testing {
namespace {

TEST(SearchTextTest, FoldsAccentsApostrophesAndCase) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case kCases[] = {
      {"José ÁLVAREZ", "jose alvarez"},
      {"Ngʼangʼa", "nganga"},                            // modifier letter apostrophe
      {"O’Brien d‘Souza `Ali' ", "obrien dsouza ali "},  // quotation marks and ASCII
      {"Ÿvonne Ŝtěpánková Ođ", "yvonne stepankova ođ"},  // Latin Extended-A; đ has no base
      {"ÆRØ Łukasz ß", "ærø łukasz ß"},                  // letters without a decomposition
      {"Müller", "muller"},                              // decomposed already: u + U+0308
      {"İSTANBUL", "istanbul"},
      {"Nguyễn Thị", "nguyen thi"},  // Latin Extended Additional
      {"Йосиф ЁЛКИН", "иосиф елкин"},
      {"Ελένη", "ελενη"},
      {"RCP-2025-0001 +254 (733)", "rcp-2025-0001 +254 (733)"},
      {"\xff\xfe bad \xc3", "\xff\xfe bad \xc3"},  // not UTF-8: bytes kept
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(FoldSearchText(c.text), c.folded) << c.text;
}

TEST(SearchTextTest, QueriesReadAsTextAndPhoneDigits) {
  struct Case {
    const char* query;
    const char* text;
    const char* digits;
  };
  const Case kCases[] = {
      {"  0733 123-456 ", "0733 123-456", "254733123456"},  // leading 0 read as 254
      {"+254 (733) 12", "+254 (733) 12", "25473312"},
      {"\u00a0733\u3000", "733", "733"},     // white space of any kind trimmed
      {"07", "07", ""},                      // fewer than three digits
      {"FL-2025-0001", "fl-2025-0001", ""},  // letters: not a phone
      {"2025-0001", "2025-0001", "20250001"},
      {" ’ ", "", ""},  // nothing left
  };
  for (const Case& c : kCases) {
    const TSearchQuery query = TSearchQuery::Read(c.query);
    EXPECT_EQ(query.text, c.text) << c.query;
    EXPECT_EQ(query.digits, c.digits) << c.query;
  }
  EXPECT_EQ(PhoneDigits("+254 733 123 456"), "254733123456");
  EXPECT_EQ(PhoneDigits("no digits"), "");
  EXPECT_TRUE(TSearchQuery::Read("0733 123").Matches("+254733123456"));
  EXPECT_TRUE(TSearchQuery::Read("ALVAREZ").Matches("José Álvarez"));
  EXPECT_FALSE(TSearchQuery::Read("0733 124").Matches("+254733123456"));
}

class DeskSearchTest : public StoreFixture {
 protected:
  TBookingRecord Book(int room_id, const std::string& name, const std::string& id_no,
                      const std::string& phone, const std::string& reference = "") {
    TBookingRequest request = Stay(room_id);
    request.full_name = name;
    request.id_passport_no = id_no;
    request.phone = phone;
    request.deposit = reference.empty() ? 0 : 1000;
    request.payment_reference = reference;
    return StoreFixture::Book(request);
  }
  // Checks the guest out and makes the room ready for the next stay.
  void Vacate(const TBookingRecord& stay) {
    CheckOut(stay.id);
    std::string stored;
    std::string error;
    EXPECT_TRUE(store().SetRoomStatus(stay.room_id, "AVAILABLE", stored, error)) << error;
  }
  int SaveGuest(const TGuestRequest& guest) {
    int guest_id = 0;
    std::string error;
    EXPECT_TRUE(store().SaveGuest(guest, guest_id, error)) << error;
    return guest_id;
  }

  struct Found {
    std::vector<int> guests;
    std::vector<int> stays;
    bool operator==(const Found&) const = default;
  };
  Found Search(const std::string& query, int limit = 100) {
    const TDeskSearchResult result = SearchFrontDesk(store(), query, limit);
    Found found;
    for (const TGuestRecord& guest : result.guests) found.guests.push_back(guest.id);
    for (const TBookingRecord& stay : result.stays) found.stays.push_back(stay.id);
    return found;
  }

  // What the search must answer, worked out the slow way over every row.
  Found EverySearchMatch(const std::string& text, int limit = 100) {
    const TSearchQuery query = TSearchQuery::Read(text);
    const auto any = [&query](std::initializer_list<std::string> values) {
      return std::any_of(values.begin(), values.end(),
                         [&query](const std::string& value) { return query.Matches(value); });
    };
    Found found;
    if (query.empty()) return found;
    std::vector<std::tuple<int, std::string, int>> guests;  // -stays, name, id
    sql::Statement guest_rows = store().Prepare("SELECT * FROM guests;");
    while (guest_rows.Step()) {
      TGuestRecord guest;
      internal::ReadGuestRow(guest_rows, guest);
      if (any({guest.full_name, guest.id_passport_no, guest.phone, guest.email}))
        guests.emplace_back(-guest.stay_count, guest.full_name, guest.id);
    }
    std::sort(guests.begin(), guests.end());
    for (const auto& guest : guests) found.guests.push_back(std::get<2>(guest));
    sql::Statement stay_rows = store().Prepare("SELECT * FROM bookings ORDER BY id DESC;");
    while (stay_rows.Step()) {
      TBookingRecord stay;
      internal::ReadBookingRow(stay_rows, stay);
      bool matched =
          any({stay.guest_name, stay.guest_id_no, stay.guest_phone, stay.folio_no, stay.room_no});
      sql::Statement receipts =
          store().Prepare("SELECT receipt_no FROM folio_payments WHERE booking_id = :id;");
      receipts.Bind(":id", stay.id);
      while (receipts.Step()) matched = matched || query.Matches(receipts.Text("receipt_no"));
      if (matched) found.stays.push_back(stay.id);
    }
    if (found.guests.size() > static_cast<size_t>(limit)) found.guests.resize(limit);
    if (found.stays.size() > static_cast<size_t>(limit)) found.stays.resize(limit);
    return found;
  }

  // Every query of `queries` answers what a scan of every row answers.
  void ExpectSearchesCurrent(const std::string& step) {
    static const char* const kQueries[] = {"alvarez", "nganga",  "wambui", "0733", "+254 722",
                                           "rcp-",    "fl-2025", "102",    "a",    "kevin"};
    for (const char* query : kQueries)
      EXPECT_EQ(Search(query), EverySearchMatch(query)) << step << ", query " << query;
  }

  // Runs SQL on a second connection, as another program would.
  void ExecOnOtherConnection(const std::string& sql_text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql_text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

TEST_F(DeskSearchTest, FindsGuestsAndStaysByEveryKey) {
  const int room_101 = AddRoom("101", 5000);
  const int room_102 = AddRoom("102", 6000);
  const TBookingRecord jose = Book(room_101, "José Álvarez", "P1234567", "0733 123 456", "QK1");
  const TBookingRecord wanjiru = Book(room_102, "Wanjiru Ngʼangʼa", "29876543", "+254 722 000 111");
  const std::string receipt = Pay(wanjiru.id, 500);
  TGuestRequest mary;
  mary.full_name = "Mary O’Brien";
  mary.id_passport_no = "X7654321";
  mary.phone = "0701 555 000";
  mary.email = "Mary.OBrien@Example.com";
  mary.nationality = "Irish";
  const int mary_id = SaveGuest(mary);
  ASSERT_EQ(jose.folio_no, "FL-2025-0001");
  ASSERT_EQ(receipt, "RCP-2025-0002");  // the walk-in's deposit took 0001

  struct Case {
    const char* query;
    std::vector<int> guests;
    std::vector<int> stays;
  };
  const Case kCases[] = {
      {"alvarez", {jose.guest_id}, {jose.id}},
      {"JOSÉ", {jose.guest_id}, {jose.id}},
      {"ng'ang'a", {wanjiru.guest_id}, {wanjiru.id}},
      {"Ng’ang’a", {wanjiru.guest_id}, {wanjiru.id}},
      {"obrien", {mary_id}, {}},
      {"o'brien", {mary_id}, {}},
      {"example.com", {mary_id}, {}},              // e-mail: guests only
      {"0733123456", {jose.guest_id}, {jose.id}},  // phone digits, 0 read as 254
      {"+254 733 123", {jose.guest_id}, {jose.id}},
      {"(0722) 000-111", {wanjiru.guest_id}, {wanjiru.id}},
      {"p1234567", {jose.guest_id}, {jose.id}},  // ID number
      {"29876543", {wanjiru.guest_id}, {wanjiru.id}},
      {"fl-2025-0002", {}, {wanjiru.id}},   // folio number
      {"RCP-2025-0001", {}, {jose.id}},     // receipt of the deposit
      {"rcp-2025-0002", {}, {wanjiru.id}},  // receipt of a later payment
      {"102", {}, {wanjiru.id}},            // room number
      {"irish", {}, {}},                    // nationality is not a key
      {"QK1", {}, {}},                      // nor a payment reference
      {"alvarez wanjiru", {}, {}},          // one key holds the whole query
      {"", {}, {}},
      {" ' ", {}, {}},
  };
  for (const Case& c : kCases) {
    const Found found = Search(c.query);
    EXPECT_EQ(found.guests, c.guests) << c.query;
    EXPECT_EQ(found.stays, c.stays) << c.query;
  }
}

TEST_F(DeskSearchTest, OrdersGuestsByStaysThenNameAndStaysNewestFirstWithinTheLimit) {
  const int room = AddRoom("101", 5000);
  // Kevin Otieno stays three times, the other Kevins once; Kevin Abuya is
  // only in the directory.
  std::vector<int> stays;
  for (int i = 0; i < 3; ++i) {
    const TBookingRecord stay = Book(room, "Kevin Otieno", "K0000001", "");
    stays.push_back(stay.id);
    Vacate(stay);
  }
  const TBookingRecord kamau_booking = Book(room, "Kevin Kamau", "K0000002", "");
  const int kamau = kamau_booking.id;
  Vacate(kamau_booking);
  const int cancelled = Book(room, "Kevin Mwangi", "K0000003", "").id;
  Exec("UPDATE bookings SET status = 'CANCELLED' WHERE id = " + std::to_string(cancelled) + ";");
  TGuestRequest abuya;
  abuya.full_name = "Kevin Abuya";
  abuya.id_passport_no = "K0000004";
  const int abuya_id = SaveGuest(abuya);

  const Found all = Search("kevin");
  const TBookingRecord otieno = Booking(stays[0]);
  const TBookingRecord kamau_stay = Booking(kamau);
  const TBookingRecord mwangi = Booking(cancelled);
  EXPECT_EQ(all.guests,
            (std::vector<int>{otieno.guest_id, kamau_stay.guest_id, mwangi.guest_id, abuya_id}));
  EXPECT_EQ(all.stays, (std::vector<int>{cancelled, kamau, stays[2], stays[1], stays[0]}));

  const Found two = Search("kevin", 2);
  EXPECT_EQ(two.guests, (std::vector<int>{otieno.guest_id, kamau_stay.guest_id}));
  EXPECT_EQ(two.stays, (std::vector<int>{cancelled, kamau}));
}

TEST_F(DeskSearchTest, FindsRecordsFarBeyondTheSnapshotLists) {
  const int room = AddRoom("101", 5000);
  const TBookingRecord first = Book(room, "Zawadi Chebet", "Z0000001", "0799 000 001");
  Vacate(first);
  // 2,000 later stays and guests (more than the index keeps in one block).
  Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO guests (full_name, id_passport_no, phone, email, nationality, stay_count, "
      "notes, created_at) SELECT 'Later Guest ' || i, 'L' || i, '+2547100' || i, '', 'Kenyan', "
      "5, '', '2025-03-14 09:00:00' FROM n;");
  Exec(
      "INSERT INTO bookings (folio_no, status, room_id, room_no, room_category, guest_id, "
      "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
      "nights, nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) "
      "SELECT 'FL-2024-' || id, 'CHECKED_OUT', 1, '101', 'Deluxe Room', id, full_name, "
      "id_passport_no, phone, 'Kenyan', '2024-01-01', '2024-01-02', 1, 5000, 5000, 5000, 0, "
      "'2024-01-01 10:00:00' FROM guests WHERE full_name LIKE 'Later Guest %';");

  const Found found = Search("chebet");
  EXPECT_EQ(found.guests, std::vector<int>{first.guest_id});
  EXPECT_EQ(found.stays, std::vector<int>{first.id});
  EXPECT_EQ(Search("0799000001").stays, std::vector<int>{first.id});
  EXPECT_EQ(Search("later guest 1999"), EverySearchMatch("later guest 1999"));
  EXPECT_EQ(Search("later", 100), EverySearchMatch("later", 100));
}

TEST_F(DeskSearchTest, FollowsEveryWriteOfTheStoreAndOfOtherConnections) {
  const int room_101 = AddRoom("101", 5000);
  const int room_102 = AddRoom("102", 6000);
  ExpectSearchesCurrent("empty database");

  const TBookingRecord jose = Book(room_101, "José Álvarez", "P1234567", "0733 123 456", "QK1");
  ExpectSearchesCurrent("walk-in with a deposit");
  const TBookingRecord wanjiru = Book(room_102, "Wanjiru Ngʼangʼa", "29876543", "+254 722 000 111");
  ExpectSearchesCurrent("second walk-in");
  Pay(wanjiru.id, 500);
  ExpectSearchesCurrent("payment");
  Charge(jose.id, 1, 800);
  Vacate(jose);
  ExpectSearchesCurrent("charge and check-out");

  // A guest edit changes the keys of a row the index already holds.
  TGuestRequest edit;
  edit.id = wanjiru.guest_id;
  edit.full_name = "Wanjiru Wambui";
  edit.id_passport_no = "29876543";
  edit.phone = "0711 222 333";
  SaveGuest(edit);
  ExpectSearchesCurrent("guest renamed");
  EXPECT_EQ(Search("wambui").guests, std::vector<int>{wanjiru.guest_id});
  EXPECT_TRUE(Search("nganga").guests.empty());

  // A stay booked again by the same guest moves them up the order.
  Book(room_101, "José Álvarez", "P1234567", "0733 123 456");
  ExpectSearchesCurrent("returning guest");

  // Another program writes: the store's own hook never saw it.
  ExecOnOtherConnection(
      "UPDATE bookings SET room_no = '999', guest_name = 'Kevin Kamau' WHERE id = " +
      std::to_string(wanjiru.id) +
      "; DELETE FROM folio_payments WHERE receipt_no = "
      "'RCP-2025-0002';");
  ExpectSearchesCurrent("another connection's write");
  EXPECT_EQ(Search("999").stays, std::vector<int>{wanjiru.id});

  // A write that rolls back leaves nothing behind in the index either.
  {
    WriteScope scope(store());
    Exec(
        "INSERT INTO guests (full_name, id_passport_no, phone, created_at) VALUES "
        "('Kevin Rollback', 'RB1', '', '2025-03-14 09:00:00');");
    EXPECT_EQ(Search("rollback").guests.size(), 1u) << "inside the transaction";
  }
  ExpectSearchesCurrent("rollback");
  EXPECT_TRUE(Search("rollback").guests.empty());

  // The store closes and opens again: the index starts afresh.
  Reopen();
  ExpectSearchesCurrent("reopened");
}

}  // namespace
}  // namespace zanovi::testing
