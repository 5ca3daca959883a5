// Shared inputs of the document tests: a fixed property and a fixed stay built
// by hand, and a store in a fresh temp folder whose rows are written with plain
// SQL, so the documents are checked against exactly the rows a test wrote.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "db/hotel_pms_db.h"
#include "db/internal/connection_access.h"
#include "platform/clock.h"
#include "receipt/receipt_formatter.h"
#include "support/temp_dir.h"

namespace zanovi::receipt_tests {

using zanovi::testing::ReadFile;
using zanovi::testing::TempDir;
using zanovi::testing::WriteFile;

// Every document test starts from this property and changes single fields on its own copy. The
// three signature titles, both rates, the footer and the brand colour all feed the folio.
inline TPropertySettings FixedSettings() {
  TPropertySettings s;
  s.property_name = "Savannah Crest Hotel & Suites";
  s.preset_type = "boutique_hotel";
  s.tagline = "Boutique Rooms, Executive Suites & Restaurant Dining";
  s.address_line = "Moi Avenue, P.O. Box 1200, Nakuru, Kenya";
  s.phone_email = "+254 711 222 333 | stay@savannahcrest.example";
  s.kra_pin = "P051234567Z";
  s.paybill_till = "M-Pesa Paybill: 522533 | Account: Room No";
  // Rates are percentages, so 16.0 is printed as "16.0%".
  s.vat_rate = 16.0;
  s.catering_levy_rate = 2.0;
  s.checkin_time = "14:00";
  s.checkout_time = "10:00";
  s.folio_footer = "Thank you for staying with us — Asante kwa kututembelea!";
  s.brand_color = "#0f766e";
  s.sign1_title = "Front Desk Receptionist";
  s.sign2_title = "Night Auditor / Duty Manager";
  s.sign3_title = "General Manager";
  return s;
}

// A two-night stay in house with two extras and two payments, still owing.
inline TBookingRecord FixedBooking() {
  // The totals are written by hand, not derived, so a change to one figure must be carried into
  // the others below.
  TBookingRecord b;
  b.id = 7;
  b.folio_no = "FL-2025-0007";
  b.status = "CHECKED_IN";
  b.room_id = 3;
  b.room_no = "204";
  b.room_category = "Executive Suite";
  b.guest_id = 5;
  b.guest_name = "Amina Wanjiru";
  b.guest_id_no = "32165498";
  b.guest_phone = "+254712345678";
  b.guest_nationality = "Kenyan";
  b.check_in_date = "2025-03-14";
  b.check_out_date = "2025-03-16";
  b.nights = 2;
  b.nightly_rate_kes = 12500;
  // The room total is nights × nightly rate: 2 × 12500 = 25000.
  b.room_total_kes = 25000;
  b.extras_total_kes = 2350;
  // The gross is the room total plus the extras: 25000 + 2350 = 27350. The extras are the two
  // charges' amounts, 1900 + 450.
  b.gross_total_kes = 27350;
  b.vat_rate = 16;
  b.levy_rate = 2;
  // VAT and levy are inclusive shares of the gross. The base is 27350 / 1.18 = 23177.97, and 16%
  // and 2% of it give 3708.47 and 463.56.
  b.vat_amount_kes = 3708.47;
  b.levy_amount_kes = 463.56;
  b.paid_total_kes = 15000;
  // Paid is 10000 + 5000, so the balance is 27350 − 15000 = 12350.
  b.balance_due_kes = 12350;
  b.adults = 2;
  b.children = 1;
  b.created_at = "2025-03-14 09:05:07";
  TFolioChargeRecord dinner;
  dinner.id = 1;
  dinner.booking_id = 7;
  // This charge time carries seconds and the laundry's does not; the folio shows the dinner to the
  // minute.
  dinner.charge_date = "2025-03-14 19:42:10";
  dinner.category = "Restaurant";
  dinner.description = "Dinner for two";
  dinner.qty = 2;
  dinner.unit_price_kes = 950;
  dinner.amount_kes = 1900;
  TFolioChargeRecord laundry;
  laundry.id = 2;
  laundry.booking_id = 7;
  laundry.charge_date = "2025-03-15 08:15";
  laundry.category = "Laundry";
  laundry.description = "Express laundry (kg)";
  // A fractional quantity, printed with two decimals as 1.50.
  laundry.qty = 1.5;
  laundry.unit_price_kes = 300;
  laundry.amount_kes = 450;
  b.charges = {dinner, laundry};
  TFolioPaymentRecord deposit;
  deposit.id = 1;
  deposit.booking_id = 7;
  deposit.receipt_no = "RCP-2025-0011";
  deposit.payment_date = "2025-03-14 09:05:07";
  deposit.payment_mode = "M-Pesa";
  deposit.reference_code = "QK7H2LM9XZ";
  deposit.amount_kes = 10000;
  deposit.payment_kind = "DEPOSIT";
  TFolioPaymentRecord cash;
  cash.id = 2;
  cash.booking_id = 7;
  cash.receipt_no = "RCP-2025-0012";
  cash.payment_date = "2025-03-15 12:30";
  cash.payment_mode = "Cash";
  // This payment sets no reference_code, so the folio shows a dash for it.
  cash.amount_kes = 5000;
  cash.payment_kind = "INTERIM";
  b.payments = {deposit, cash};
  return b;
}

// All matches of the first capture group of `pattern` in `text`, in order.
inline std::vector<std::string> AllMatches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

// Overlapping matches are counted too, because the search resumes one byte after each hit: "aa"
// occurs twice in "aaa".
inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
    ++count;
  return count;
}

// A store in a fresh temp folder, with "today" pinned to 2025-03-14.
class ReportStoreTest : public ::testing::Test {
 protected:
  // dir_ and clock_ are declared before store_, so they exist when this initializer uses the
  // folder and the clock's address. store_ is also destroyed before the folder.
  ReportStoreTest()
      : store_(std::make_unique<THotelPmsDB>(dir_.folder() + "hotel.sqlite3", &clock_)) {}

  THotelPmsDB& store() { return *store_; }

  // Runs SQL straight on the store's own SQLite connection, bypassing its methods. SQLite's
  // message is copied before it is freed. FAIL() returns only from Exec, so the calling test
  // carries on with the failure recorded.
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(internal::StoreConnectionAccess::Connection(*store_), sql.c_str(), nullptr,
                     nullptr, &message) != SQLITE_OK) {
      const std::string error = message ? message : "sqlite3_exec failed";
      sqlite3_free(message);
      FAIL() << error << " in: " << sql;
    }
  }

  // Room rows and guest rows written directly, with the store's columns.
  void AddRoom(int id, const std::string& room_no, const std::string& floor_wing,
               const std::string& status, const std::string& notes = "") {
    // Every room gets the category Deluxe Double and the rate 8000. The text arguments are spliced
    // into the SQL literals exactly as given.
    Exec(
        "INSERT INTO rooms (id, room_no, category, floor_wing, nightly_rate_kes, status, notes, "
        "created_at) VALUES (" +
        std::to_string(id) + ", '" + room_no + "', 'Deluxe Double', '" + floor_wing + "', 8000, '" +
        status + "', '" + notes + "', '2025-03-01 08:00:00');");
  }

  void AddGuest(int id, const std::string& name, const std::string& id_no, int stays,
                const std::string& phone = "+254700111222", const std::string& email = "") {
    Exec(
        "INSERT INTO guests (id, full_name, id_passport_no, phone, email, nationality, "
        "stay_count, created_at) VALUES (" +
        std::to_string(id) + ", '" + name + "', '" + id_no + "', '" + phone + "', '" + email +
        "', 'Kenyan', " + std::to_string(stays) + ", '2025-03-02 10:11:12');");
  }

  // A booking row; `guest_name` is written as a bound-free literal, so callers
  // double any apostrophe themselves.
  void AddBooking(int id, int room_id, const std::string& room_no, const std::string& status,
                  const std::string& guest_name, double nightly_rate, double paid,
                  const std::string& guest_id_no = "ID-1") {
    // Every booking is two nights, and with zero extras the gross equals the room total.
    const double room_total = nightly_rate * 2;
    // Guest 1 backs every booking's guest_id; OR IGNORE lets later calls pass over the row already
    // there.
    Exec(
        "INSERT OR IGNORE INTO guests (id, full_name, id_passport_no, phone, created_at) "
        "VALUES (1, 'Booking Guest', 'BG-1', '', '2025-03-01 08:00:00');");
    // The id drives the folio number and the dates: id 7 gives FL-2025-1007 and days 17 and 27,
    // and ids 7 and 17 share those days. std::to_string writes doubles with six decimals, 8000 as
    // 8000.000000. The balance is the room total minus paid, and the VAT and levy amounts are
    // stored as 0.
    Exec(
        "INSERT INTO bookings (id, folio_no, status, room_id, room_no, room_category, guest_id, "
        "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, "
        "check_out_date, nights, nightly_rate_kes, room_total_kes, extras_total_kes, "
        "gross_total_kes, vat_rate, levy_rate, vat_amount_kes, levy_amount_kes, "
        "paid_total_kes, balance_due_kes, adults, children, created_at) VALUES (" +
        std::to_string(id) + ", 'FL-2025-" + std::to_string(1000 + id) + "', '" + status + "', " +
        std::to_string(room_id) + ", '" + room_no + "', 'Deluxe Double', 1, '" + guest_name +
        "', '" + guest_id_no + "', '+254700111222', 'Kenyan', '2025-03-1" +
        std::to_string(id % 10) + "', '2025-03-2" + std::to_string(id % 10) + "', 2, " +
        std::to_string(nightly_rate) + ", " + std::to_string(room_total) + ", 0, " +
        std::to_string(room_total) + ", 16, 2, 0, 0, " + std::to_string(paid) + ", " +
        std::to_string(room_total - paid) + ", 1, 0, '2025-03-10 08:00:00');");
  }

  TempDir dir_;
  // The fake clock pins the store's "now" at 21:30 on the same day as the fixed stay, so every run
  // sees the same time.
  FakeClock clock_{LocalDateTime{2025, 3, 14, 21, 30, 0}};
  std::unique_ptr<THotelPmsDB> store_;
};

}  // namespace zanovi::receipt_tests
