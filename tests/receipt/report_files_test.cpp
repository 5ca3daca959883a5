/*
 * Covers the formatter's file outputs: CSV field quoting, the folio CSV export and saving a report
 * as a standalone HTML page. The fixture supplies a store and a temporary folder dir_. Tests seed
 * rows with AddRoom, AddBooking, AddGuest and raw SQL, write a file, and then read it back whole.
 */
#include <filesystem>
#include <system_error>

#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

// Every line of the CSV, header included, ends in CRLF.
constexpr const char* kHeader =
    "FolioNo,Status,RoomNo,Category,GuestName,IdPassportNo,CheckIn,CheckOut,Nights,"
    "NightlyRateKES,RoomTotalKES,ExtrasTotalKES,GrossTotalKES,VatKES,LevyKES,PaidTotalKES,"
    "BalanceDueKES\r\n";

using ReportFilesTest = ReportStoreTest;

// Every value is quoted, even an empty one, and inner double quotes are doubled. Commas and line
// breaks stay as they are inside the quotes.
TEST(CsvQuoteTest, QuotesEveryTextAndDoublesInnerQuotes) {
  EXPECT_EQ(F::CsvQuote(""), "\"\"");
  EXPECT_EQ(F::CsvQuote("Grace \"Neema\" Achieng"), "\"Grace \"\"Neema\"\" Achieng\"");
  EXPECT_EQ(F::CsvQuote("a,b\r\nc"), "\"a,b\r\nc\"");
}

TEST_F(ReportFilesTest, EmptyDatabaseGivesTheHeaderOnly) {
  // The export creates the missing folder itself.
  const std::string path = (dir_ / "exports" / "zanovi_stay_folios.csv").string();
  EXPECT_TRUE(F::ExportFoliosCsv(store(), path));
  EXPECT_EQ(ReadFile(path), kHeader);
}

TEST_F(ReportFilesTest, CsvListsEveryBookingNewestFirst) {
  AddRoom(1, "101", "Ground Floor", "OCCUPIED");
  AddBooking(1, 1, "101", "CHECKED_OUT", "Grace \"Neema\", Achieng", 4500, 9250, "");
  AddBooking(2, 1, "101", "CANCELLED", "Line\nBreak", 4500, 0, "P-77");
  Exec(
      "UPDATE bookings SET vat_amount_kes = 1241.38, levy_amount_kes = 155.17, "
      "extras_total_kes = 0.5 WHERE id = 1;");
  const std::string path = (dir_ / "deep" / "er" / "folios.csv").string();
  EXPECT_TRUE(F::ExportFoliosCsv(store(), path));
  // Booking 2 precedes booking 1. Text columns are quoted and numbers are bare with two decimals,
  // and the raw newline in a name stays inside its quotes. Extras of 0.5 print as 0.50 yet gross
  // stays 9000.00. The balance equals 9000 − 9250 = −250.00.
  EXPECT_EQ(ReadFile(path),
            std::string(kHeader) +
                "\"FL-2025-1002\",\"CANCELLED\",\"101\",\"Deluxe Double\",\"Line\nBreak\","
                "\"P-77\",\"2025-03-12\",\"2025-03-22\",2,4500.00,9000.00,0.00,9000.00,0.00,"
                "0.00,0.00,9000.00\r\n"
                "\"FL-2025-1001\",\"CHECKED_OUT\",\"101\",\"Deluxe Double\",\"Grace \"\"Neema\"\", "
                "Achieng\",\"\",\"2025-03-11\",\"2025-03-21\",2,4500.00,9000.00,0.50,9000.00,"
                "1241.38,155.17,9250.00,-250.00\r\n");
}

TEST_F(ReportFilesTest, ReportPageWrapsTheFragment) {
  AddGuest(1, "Juma Mwangi", "A1", 2);
  const std::string path = (dir_ / "new" / "3_official_guest_id_register.html").string();
  EXPECT_TRUE(F::SaveReportFile(store(), "guest_register", path));
  const std::string page = ReadFile(path);
  EXPECT_EQ(page,
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zanovi Stay "
            "Report</title></head><body style=\"background:#f8fafc;padding:24px;margin:0\">" +
                F::ReportHtml(store(), "guest_register") + "</body></html>\r\n");

  // A second export replaces the file.
  Exec("DELETE FROM guests;");
  // Saving again to the same path overwrites the file, so the deleted guest is gone and the
  // empty-register row appears.
  EXPECT_TRUE(F::SaveReportFile(store(), "guest_register", path));
  EXPECT_NE(ReadFile(path).find("No guests registered yet."), std::string::npos);
  EXPECT_EQ(ReadFile(path).find("Juma Mwangi"), std::string::npos);
}

TEST_F(ReportFilesTest, WriteFailuresRaise) {
  // A folder where the file should be cannot be opened as a file.
  std::filesystem::create_directories(dir_ / "taken.html");
  // Opening the target fails with std::system_error rather than a false return.
  EXPECT_THROW(F::SaveReportFile(store(), "occupancy", (dir_ / "taken.html").string()),
               std::system_error);
  // A file where the folder should be cannot become a folder.
  WriteFile(dir_ / "blocker", "x");
  // The CSV export raises std::filesystem::filesystem_error when it cannot create the parent
  // folder.
  EXPECT_THROW(F::ExportFoliosCsv(store(), (dir_ / "blocker" / "f.csv").string()),
               std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace zanovi::receipt_tests
