// Opening the store: folder, schema, seeded settings, constraints, shutdown;
// and the settings row with its clamps and presets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

// SchemaTest adds nothing to the fixture. Each test works on the store the fixture has just
// opened.
class SchemaTest : public StoreFixture {};

// A first start creates the database file in write-ahead-log mode, the six tables, the three
// indexes and exactly one seeded settings row.
TEST_F(SchemaTest, FirstStartCreatesFolderTablesIndexesAndSeededSettings) {
  EXPECT_TRUE(fs::exists(DatabasePath()));
  EXPECT_EQ(QueryText("PRAGMA journal_mode;"), "wal");
  for (const char* table :
       {"settings", "rooms", "guests", "bookings", "folio_charges", "folio_payments"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(QueryInt(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name = '") +
                       table + "';"),
              1);
  }
  struct Index {
    const char* name;
    const char* table;
  };
  for (const Index& index : {Index{"idx_bookings_room_status", "bookings"},
                             Index{"idx_folio_charges_booking", "folio_charges"},
                             Index{"idx_folio_payments_booking", "folio_payments"}}) {
    SCOPED_TRACE(index.name);
    EXPECT_EQ(QueryText(std::string("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND "
                                    "name = '") +
                        index.name + "';"),
              index.table);
  }

  EXPECT_EQ(Count("settings"), 1);
  TPropertySettings s;
  store().GetSettings(s);
  EXPECT_EQ(s.property_name, "Zanovi Stay Hotel & Lodge");
  EXPECT_EQ(s.preset_type, "boutique_hotel");
  EXPECT_EQ(
      s.tagline,
      "Boutique Rooms, Executive Suites, Restaurant Dining & Seamless Front Desk Hospitality");
  EXPECT_EQ(s.address_line, "Hospitality Drive, P.O. Box 450, Nairobi, Kenya");
  // Only the phone prefix of the seeded contact text is fixed. The test just requires that more
  // text follows it.
  EXPECT_EQ(s.phone_email.rfind("+254 700 000 000 | ", 0), 0u) << s.phone_email;
  EXPECT_GT(s.phone_email.size(), std::string("+254 700 000 000 | ").size());
  EXPECT_EQ(s.kra_pin, "P000000000A");
  EXPECT_EQ(s.paybill_till, "M-Pesa Paybill: 000000 | Account: Room No");
  EXPECT_EQ(s.vat_rate, 16.0);
  EXPECT_EQ(s.catering_levy_rate, 2.0);
  EXPECT_EQ(s.checkin_time, "14:00");
  EXPECT_EQ(s.checkout_time, "10:00");
  EXPECT_EQ(s.folio_footer,
            "Thank you for staying with us \xE2\x80\x94 Asante kwa kututembelea! Checkout time is "
            "10:00 AM.");
  EXPECT_EQ(s.logo_data_uri, "");
  EXPECT_EQ(s.brand_color, "#0f766e");
  EXPECT_EQ(s.sign1_title, "Front Desk Receptionist");
  EXPECT_EQ(s.sign2_title, "Night Auditor / Duty Manager");
  EXPECT_EQ(s.sign3_title, "General Manager");
}

// A cold pass reads through the page cache; the map comes back as it was,
// and a pause inside a pause leaves the outer one to restore it.
TEST_F(SchemaTest, MemoryMapPausesAndComesBackAsConfigured) {
  // The store opens with a 33554432-byte (32 MiB) memory map. A pause sets the map to 0, and a
  // nested pause ending inside the outer one leaves it at 0. A dashboard recount, which pauses the
  // map itself, also leaves it at 0 while the outer pause is held.
  EXPECT_EQ(QueryInt("PRAGMA mmap_size;"), 33554432);
  {
    const auto outer = store().PauseMemoryMap();
    EXPECT_EQ(QueryInt("PRAGMA mmap_size;"), 0);
    { const auto inner = store().PauseMemoryMap(); }
    EXPECT_EQ(QueryInt("PRAGMA mmap_size;"), 0);
    TDashboardStats stats;
    store().GetDashboardStats(stats);  // the recount pauses the map itself, too
    EXPECT_EQ(QueryInt("PRAGMA mmap_size;"), 0);
  }
  // The map returns to its configured size only when the outer pause ends.
  EXPECT_EQ(QueryInt("PRAGMA mmap_size;"), 33554432);
  // After an external change is noted, a recount still leaves the map at its configured size.
  store().NoteExternalChange();
  TDashboardStats stats;
  store().GetDashboardStats(stats);
  EXPECT_EQ(QueryInt("PRAGMA mmap_size;"), 33554432);
}

// Reopening must leave the schema text identical and must not reseed. An edited settings row and
// an added room both survive.
TEST_F(SchemaTest, SecondStartKeepsEverythingAndNeverReseeds) {
  const std::string schema_before = QueryText("SELECT group_concat(sql, ';') FROM sqlite_master;");
  Exec("UPDATE settings SET property_name = 'Mara Dunes Camp', vat_rate = 8 WHERE id = 1;");
  AddRoom("101", 8000);
  Reopen();
  EXPECT_EQ(QueryText("SELECT group_concat(sql, ';') FROM sqlite_master;"), schema_before);
  EXPECT_EQ(Count("settings"), 1);
  EXPECT_EQ(Count("rooms"), 1);
  TPropertySettings s;
  store().GetSettings(s);
  EXPECT_EQ(s.property_name, "Mara Dunes Camp");
  EXPECT_EQ(s.vat_rate, 8.0);
}

// The settings table accepts no second row, so inserting id 2 fails. Then each natural key is
// shown to be unique.
TEST_F(SchemaTest, ConstraintsRejectSecondSettingsRowAndDuplicateKeys) {
  EXPECT_THROW(Exec("INSERT INTO settings (id, property_name, preset_type, tagline, address_line, "
                    "phone_email, kra_pin, paybill_till, folio_footer, sign1_title, sign2_title, "
                    "sign3_title) VALUES (2, 'x', 'x', '', '', '', '', '', '', '', '', '');"),
               std::runtime_error);
  const int room = AddRoom("101", 8000);
  // The walk-in leaves a payment numbered RCP-2025-0001, which the last case duplicates.
  const TBookingRecord stay = WalkIn(room, 1, 1000, "REF1");
  struct Case {
    const char* name;
    std::string sql;
  };
  const Case kCases[] = {
      {"room_no", "INSERT INTO rooms (room_no, category, created_at) VALUES ('101', 'x', 'x');"},
      {"id_passport_no",
       "INSERT INTO guests (full_name, id_passport_no, phone, created_at) VALUES ('x', "
       "'A1234567', '', 'x');"},
      {"folio_no",
       "INSERT INTO bookings (folio_no, room_id, room_no, room_category, guest_id, guest_name, "
       "guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
       "nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) SELECT "
       "folio_no, room_id, room_no, room_category, guest_id, guest_name, guest_id_no, "
       "guest_phone, guest_nationality, check_in_date, check_out_date, nightly_rate_kes, "
       "room_total_kes, gross_total_kes, balance_due_kes, created_at FROM bookings;"},
      {"receipt_no",
       "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
       "amount_kes, created_at) VALUES (" +
           std::to_string(stay.id) + ", 'RCP-2025-0001', 'x', 'Cash', 1, 'x');"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      Exec(c.sql);
      // Reaching this line means the duplicate was accepted.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos)
          << e.what();
    }
  }
}

// After a walk-in the write-ahead log holds data. A clean close must checkpoint it, leaving the
// log deleted or empty.
TEST_F(SchemaTest, CleanShutdownLeavesAnEmptyWriteAheadLog) {
  WalkIn(AddRoom("101", 8000), 2, 500, "QK7");
  const std::string wal = DatabasePath() + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  EXPECT_GT(fs::file_size(wal), 0u);
  Close();
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0u);
}

// A plain file sits where the data folder's parent should be, so the folder can't be created.
// Opening throws and creates nothing.
TEST(StoreStartTest, FailsWhenTheDataFolderCannotBeCreated) {
  testing::TempDir folder;
  testing::WriteFile(folder / "afile", "not a folder");
  const std::string path = (folder / "afile" / "data" / "hotel_pms.sqlite3").string();
  FakeClock clock;
  EXPECT_ANY_THROW(THotelPmsDB store(path, &clock));
  EXPECT_FALSE(fs::exists(folder / "afile" / "data"));
}

// 4096 bytes of 'x' are not a database. Opening such a file throws sql::DbError rather than
// overwriting it.
TEST(StoreStartTest, FailsWhenTheFileIsNotADatabase) {
  testing::TempDir folder;
  testing::WriteFile(folder / "data" / "hotel_pms.sqlite3", std::string(4096, 'x'));
  FakeClock clock;
  EXPECT_THROW(THotelPmsDB store((folder / "data" / "hotel_pms.sqlite3").string(), &clock),
               sql::DbError);
}

// ---- Settings and presets ----

class SettingsTest : public StoreFixture {
 protected:
  // Saved expects the save to succeed with an empty message, then returns the row as read back
  // from the store.
  TPropertySettings Saved(const TPropertySettings& input) {
    std::string error;
    EXPECT_TRUE(store().SaveSettings(input, error)) << error;
    EXPECT_EQ(error, "");
    TPropertySettings stored;
    store().GetSettings(stored);
    return stored;
  }
  TPropertySettings Current() {
    TPropertySettings s;
    store().GetSettings(s);
    return s;
  }
};

TEST_F(SettingsTest, ClampsRatesAndDefaultsBlankTexts) {
  struct Case {
    const char* name;
    double vat;
    double levy;
    double stored_vat;
    double stored_levy;
  };
  const Case kCases[] = {
      {"vat above 35", 40, 2, 35, 2},        {"levy below 0", 16, -1, 16, 0},
      {"vat to cents", 16.456, 2, 16.46, 2}, {"levy above 20", 16, 25, 16, 20},
      {"vat below 0", -3, 2, 0, 2},          {"edges kept", 35, 20, 35, 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TPropertySettings s = Current();
    s.vat_rate = c.vat;
    s.catering_levy_rate = c.levy;
    const TPropertySettings stored = Saved(s);
    EXPECT_DOUBLE_EQ(stored.vat_rate, c.stored_vat);
    EXPECT_DOUBLE_EQ(stored.catering_levy_rate, c.stored_levy);
  }

  // Blank times and colour take their defaults, and the name is trimmed. The logo is stored
  // untouched, spaces included.
  TPropertySettings s = Current();
  s.property_name = "  Mara Dunes Camp  ";
  s.checkin_time = " ";
  s.checkout_time = "";
  s.brand_color = "   ";
  s.logo_data_uri = " data:image/png;base64,AAAA ";
  const TPropertySettings stored = Saved(s);
  EXPECT_EQ(stored.property_name, "Mara Dunes Camp");
  EXPECT_EQ(stored.checkin_time, "14:00");
  EXPECT_EQ(stored.checkout_time, "10:00");
  EXPECT_EQ(stored.brand_color, "#0f766e");
  EXPECT_EQ(stored.logo_data_uri, " data:image/png;base64,AAAA ");  // stored exactly as given
}

// A name of spaces is refused, and the whole row stays as it was, including the changed VAT rate.
TEST_F(SettingsTest, BlankPropertyNameIsRefusedAndLeavesTheRow) {
  TPropertySettings s = Current();
  s.property_name = "   ";
  s.vat_rate = 5;
  std::string error;
  EXPECT_FALSE(store().SaveSettings(s, error));
  EXPECT_EQ(error, "Property name cannot be empty.");
  EXPECT_EQ(Current().property_name, "Zanovi Stay Hotel & Lodge");
  EXPECT_EQ(Current().vat_rate, 16.0);
}

// The preset key is trimmed and lower-cased, so " Safari_Lodge " selects safari_lodge. An unknown
// or empty key falls back to boutique_hotel. Identity fields such as name, address, contact, tax
// PIN, till and logo are left alone.
TEST_F(SettingsTest, PresetsSetTheirElevenFieldsOnly) {
  struct Case {
    const char* key;
    const char* preset_type;
    const char* checkin;
    const char* checkout;
    const char* brand;
    double vat;
    const char* sign3;
  };
  const Case kCases[] = {
      {" Safari_Lodge ", "safari_lodge", "12:00", "10:00", "#0f766e", 16, "Lodge General Manager"},
      {"airbnb_guesthouse", "airbnb_guesthouse", "14:00", "11:00", "#0d9488", 0, "Property Owner"},
      {"hostel", "boutique_hotel", "14:00", "10:00", "#0f766e", 16, "General Manager"},
      {"", "boutique_hotel", "14:00", "10:00", "#0f766e", 16, "General Manager"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    TPropertySettings s;
    s.property_name = "Name";
    s.address_line = "Address";
    s.phone_email = "Phone";
    s.kra_pin = "PIN";
    s.paybill_till = "Till";
    s.logo_data_uri = "Logo";
    // 99 is no preset's rate, so seeing it replaced proves that the preset sets the VAT rate.
    s.vat_rate = 99;
    THotelPmsDB::ApplyPreset(c.key, s);
    EXPECT_EQ(s.preset_type, c.preset_type);
    EXPECT_EQ(s.checkin_time, c.checkin);
    EXPECT_EQ(s.checkout_time, c.checkout);
    EXPECT_EQ(s.brand_color, c.brand);
    EXPECT_EQ(s.vat_rate, c.vat);
    EXPECT_EQ(s.sign3_title, c.sign3);
    EXPECT_EQ(s.property_name, "Name");
    EXPECT_EQ(s.address_line, "Address");
    EXPECT_EQ(s.phone_email, "Phone");
    EXPECT_EQ(s.kra_pin, "PIN");
    EXPECT_EQ(s.paybill_till, "Till");
    EXPECT_EQ(s.logo_data_uri, "Logo");
  }
  // Presets applied to default records expose the remaining texts each one writes.
  TPropertySettings safari;
  THotelPmsDB::ApplyPreset("safari_lodge", safari);
  EXPECT_EQ(safari.tagline,
            "Bush Lodges, Luxury Tented Suites, Full-Board Dining & Game Drive Stays");
  EXPECT_EQ(safari.folio_footer,
            "Asante Sana! We hope you enjoyed your safari stay with us. Safe onward travels.");
  EXPECT_EQ(safari.sign1_title, "Lodge Host / Reception");
  EXPECT_EQ(safari.sign2_title, "Camp Accountant");
  TPropertySettings home;
  THotelPmsDB::ApplyPreset("airbnb_guesthouse", home);
  EXPECT_EQ(home.tagline, "Serviced Apartments, Furnished Cottages & Homestay Guest Suites");
  EXPECT_EQ(home.folio_footer,
            "Thank you for choosing our home away from home! Please leave room keys at reception.");
  EXPECT_EQ(home.catering_levy_rate, 0);
  EXPECT_EQ(home.sign1_title, "Host / Caretaker");
  EXPECT_EQ(home.sign2_title, "Housekeeping Lead");
}

// A booking copies the tax rates in force when it is made. The kept amounts match 13000 treated as
// tax-inclusive: 13000 / 1.18 = 11016.95 net, 16% of that is 1762.71, and 2% is 220.34.
TEST_F(SettingsTest, NewBookingsCopyTheRatesAndKeepThemAfterAPresetChange) {
  const int room = AddRoom("101", 13000);
  const TBookingRecord before = WalkIn(room);
  TPropertySettings s = Current();
  THotelPmsDB::ApplyPreset("airbnb_guesthouse", s);
  const TPropertySettings stored = Saved(s);
  EXPECT_EQ(stored.vat_rate, 0);
  EXPECT_EQ(stored.catering_levy_rate, 0);

  // A booking made after the zero-tax preset carries zero rates and zero amounts. The earlier
  // booking keeps 16 and 2.
  const TBookingRecord after = Book(Stay(AddRoom("102", 13000)));
  EXPECT_EQ(after.vat_rate, 0);
  EXPECT_EQ(after.levy_rate, 0);
  EXPECT_EQ(after.vat_amount_kes, 0);
  EXPECT_EQ(after.levy_amount_kes, 0);
  const TBookingRecord kept = Booking(before.id);
  EXPECT_EQ(kept.vat_rate, 16);
  EXPECT_EQ(kept.levy_rate, 2);
  EXPECT_DOUBLE_EQ(kept.vat_amount_kes, 1762.71);
  EXPECT_DOUBLE_EQ(kept.levy_amount_kes, 220.34);
}

}  // namespace
}  // namespace zanovi
