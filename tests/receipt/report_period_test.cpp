// Reports, report pages and the folio CSV over a period of days.
#include "common/text.h"
#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

// December 2026 with stays around both of its ends.
class ReportPeriodTest : public ReportStoreTest {
 protected:
  // Six stays sit around the period's edges: one departs on its first day, one arrives on its
  // last, one spans its start, one is a zero-night stay on the first day, one is cancelled inside
  // it and one starts after it. Guests are added before Stay runs because each booking copies its
  // guest name from the guests table.
  ReportPeriodTest() {
    AddRoom(1, "101", "Ground Floor", "AVAILABLE");
    AddRoom(2, "102", "Ground Floor", "OCCUPIED");
    AddGuest(1, "Ends On First", "G-1", 1);
    AddGuest(2, "Starts On Last", "G-2", 1);
    AddGuest(3, "Spans The Start", "G-3", 1);
    AddGuest(4, "No Show First Day", "G-4", 1);
    AddGuest(5, "Cancelled Inside", "G-5", 1);
    AddGuest(6, "After The Period", "G-6", 1);
    // id, room, status, guest, arrival, departure, nights, room total, paid
    Stay(1, 1, "CHECKED_OUT", 1, "2026-11-28", "2026-12-01", 3, 9000, 9000);
    Stay(2, 2, "RESERVED", 2, "2026-12-31", "2027-01-02", 2, 7000, 1000);
    Stay(3, 2, "CHECKED_OUT", 3, "2026-11-30", "2026-12-02", 2, 5000, 4000);
    Stay(4, 1, "CHECKED_OUT", 4, "2026-12-01", "2026-12-01", 0, 0, 500);
    Stay(5, 1, "CANCELLED", 5, "2026-12-10", "2026-12-12", 2, 0, 2000);
    Stay(6, 1, "RESERVED", 6, "2027-01-01", "2027-01-03", 2, 8000, 0);
    Pay(1, 3, "M-Pesa", 4000);
    Pay(2, 2, "Cash", 1000);
    Pay(3, 5, "Card", 2000);  // a kept deposit of the cancelled stay
    Pay(4, 1, "M-Pesa", 9000);
  }

  // Writes a booking straight into the table. The room number is 10 followed by the room id, gross
  // equals room total, and balance is room total minus paid. The nightly rate is fixed at 3500
  // whatever the nights. Folio numbers append the id to a fixed prefix, so ids must stay single
  // digits for Folios to match them.
  void Stay(int id, int room_id, const std::string& status, int guest_id, const std::string& in,
            const std::string& out, int nights, double room_total, double paid) {
    const std::string folio = "FL-2026-000" + std::to_string(id);
    Exec(
        "INSERT INTO bookings (id, folio_no, status, room_id, room_no, room_category, guest_id, "
        "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
        "nights, nightly_rate_kes, room_total_kes, extras_total_kes, gross_total_kes, "
        "paid_total_kes, balance_due_kes, created_at) VALUES (" +
        std::to_string(id) + ", '" + folio + "', '" + status + "', " + std::to_string(room_id) +
        ", '10" + std::to_string(room_id) + "', 'Deluxe Double', " + std::to_string(guest_id) +
        ", (SELECT full_name FROM guests WHERE id = " + std::to_string(guest_id) + "), 'G-" +
        std::to_string(guest_id) + "', '', 'Kenyan', '" + in + "', '" + out + "', " +
        std::to_string(nights) + ", 3500, " + std::to_string(room_total) + ", 0, " +
        std::to_string(room_total) + ", " + std::to_string(paid) + ", " +
        std::to_string(room_total - paid) + ", '2026-11-01 08:00:00');");
  }

  // Every payment carries the same timestamp inside the period. Payment 4 is still left out of the
  // period collections because its stay is out, so the booking decides, not the payment date.
  void Pay(int id, int booking_id, const std::string& mode, double amount) {
    Exec(
        "INSERT INTO folio_payments (id, booking_id, receipt_no, payment_date, payment_mode, "
        "amount_kes, payment_kind, created_at) VALUES (" +
        std::to_string(id) + ", " + std::to_string(booking_id) + ", 'RCP-2026-000" +
        std::to_string(id) + "', '2026-12-01 10:00:00', '" + mode + "', " + std::to_string(amount) +
        ", 'DEPOSIT', '2026-12-01 10:00:00');");
  }

  static TReportPeriod December() { return {"2026-12-01", "2026-12-31"}; }

  // The folio numbers a document names, in order of appearance.
  static std::vector<std::string> Folios(const std::string& text) {
    // Only single-digit ids match the pattern.
    return AllMatches(text, "(FL-2026-000[0-9])");
  }
};

TEST_F(ReportPeriodTest, StaysOverlappingThePeriodAreListedByEachReportsOwnRules) {
  // Occupancy: in house and reservations first; the cancelled stay stays out.
  EXPECT_EQ(Folios(F::ReportHtml(store(), "occupancy", December())),
            (std::vector<std::string>{"FL-2026-0002", "FL-2026-0004", "FL-2026-0003"}));
  // Stay 1 leaves on the first day and is out, while stay 4, arriving and leaving that same day
  // with no nights, is in; stay 6 starts after the period. Revenue lists the same three stays as
  // occupancy, but in its own order.
  EXPECT_EQ(Folios(F::ReportHtml(store(), "revenue", December())),
            (std::vector<std::string>{"FL-2026-0004", "FL-2026-0003", "FL-2026-0002"}));

  // The register lists only guests of stays in the period, so the cancelled stay's guest is left
  // out along with guests 1 and 6.
  const std::string register_html = F::ReportHtml(store(), "guest_register", December());
  EXPECT_EQ(AllMatches(register_html, "<td><strong>([^<]*)</strong></td>"),
            (std::vector<std::string>{"No Show First Day", "Spans The Start", "Starts On Last"}));

  // A single day: only what touches it.
  EXPECT_EQ(Folios(F::ReportHtml(store(), "revenue", {"2026-12-31", "2026-12-31"})),
            (std::vector<std::string>{"FL-2026-0002"}));
  // This stretch ends the day before stay 1 arrives, so the revenue table holds no folios and
  // occupancy shows its empty-table row.
  EXPECT_EQ(Folios(F::ReportHtml(store(), "revenue", {"2026-11-01", "2026-11-27"})),
            std::vector<std::string>{});
  EXPECT_NE(F::ReportHtml(store(), "occupancy", {"2026-11-01", "2026-11-27"})
                .find("No bookings or in-house stays recorded yet."),
            std::string::npos);
}

TEST_F(ReportPeriodTest, HeadingNamesThePeriodAndFiguresCoverItsStays) {
  for (const char* kind : {"occupancy", "revenue", "guest_register", "housekeeping"}) {
    SCOPED_TRACE(kind);
    // The period line prints both ends as day, short month name and year, after the generated
    // line. Asking without a period leaves the line out for every kind.
    const std::string report = F::ReportHtml(store(), kind, December());
    EXPECT_NE(report.find("<div class=\"jr-sub\">Generated: 2025-03-14</div>      <div "
                          "class=\"jr-sub\">Period: 1 Dec 2026 – 31 Dec 2026</div>    </div>"),
              std::string::npos);
    EXPECT_EQ(F::ReportHtml(store(), kind).find("Period:"), std::string::npos);
  }

  // Stays 2, 3 and 4: rooms 7000 + 5000 + 0, paid 1000 + 4000 + 500, open 6000 + 1000.
  const std::string revenue = F::ReportHtml(store(), "revenue", December());
  // These figures come from the stored booking totals, so stay 4's 500 paid counts here even
  // though it has no payment row.
  EXPECT_NE(revenue.find("<strong>Gross Property Revenue:</strong> KES 12,000.00 (Paid: KES "
                         "5,500.00)</div>"),
            std::string::npos);
  // Stay 4's balance is −500, yet the total is 7,000 rather than 6,500, so an overpaid folio does
  // not lower the open total. In the collections line, stay 1's 9,000 is left out although its
  // payment is dated inside the period, and the Card payment is listed under Card/Bank.
  EXPECT_NE(revenue.find("<strong>Open Folio Balances:</strong> KES 7,000.00 &bull;"),
            std::string::npos);
  // Collections: the payments of every stay of the period, the cancelled one's included.
  EXPECT_NE(revenue.find("M-Pesa KES 4,000.00 | Cash KES 1,000.00 | Card/Bank KES 2,000.00"),
            std::string::npos);
  const std::string occupancy = F::ReportHtml(store(), "occupancy", December());
  // ADR divides room revenue by room-nights: 12,000 over 2 + 2 + 0 = 4 nights gives 3,000.
  EXPECT_NE(occupancy.find("<strong>KES 3,000.00</strong> (4 Room-Nights Sold)"),
            std::string::npos);
  // The live room figures stay as they are now.
  EXPECT_NE(occupancy.find("<strong>50.0%</strong> (1 of 2 Rooms Occupied)"), std::string::npos);
}

TEST_F(ReportPeriodTest, CsvByPeriodKeepsCancelledStaysAndTheSpreadsheetCopyAddsOnlyTheMark) {
  const std::string csv_path = dir_.folder() + "out/folios.csv";
  const std::string excel_path = dir_.folder() + "out/folios_excel.csv";
  ASSERT_TRUE(F::ExportFoliosCsv(store(), csv_path, December()));
  ASSERT_TRUE(F::ExportFoliosExcelCsv(store(), excel_path, December()));
  const std::string csv = ReadFile(csv_path);
  // Unlike the occupancy and revenue reports, the CSV keeps cancelled stay 5. Stays 1 and 6 stay
  // out, as they do in the reports.
  EXPECT_EQ(Folios(csv), (std::vector<std::string>{"FL-2026-0005", "FL-2026-0004", "FL-2026-0003",
                                                   "FL-2026-0002"}));
  // The spreadsheet copy is the exact CSV bytes after a three-byte mark.
  EXPECT_EQ(ReadFile(excel_path), "\xEF\xBB\xBF" + csv);
  // Five CRLFs cover the header and four rows. The equal count of bare newlines proves that every
  // line break is a CRLF.
  EXPECT_EQ(CountOf(csv, "\r\n"), 5u);
  EXPECT_EQ(CountOf(csv, "\n"), 5u);

  // Without a period: every stay, and the copy is still the same rows behind the mark.
  ASSERT_TRUE(F::ExportFoliosCsv(store(), csv_path));
  ASSERT_TRUE(F::ExportFoliosExcelCsv(store(), excel_path));
  // All six bookings are listed, stays 1 and 6 included.
  EXPECT_EQ(Folios(ReadFile(csv_path)).size(), 6u);
  EXPECT_EQ(ReadFile(excel_path), "\xEF\xBB\xBF" + ReadFile(csv_path));
}

TEST_F(ReportPeriodTest, ReportPageByPeriodWrapsThePeriodReport) {
  const std::string path = dir_.folder() + "page.html";
  ASSERT_TRUE(F::SaveReportFile(store(), "revenue", path, December()));
  const std::string page = ReadFile(path);
  EXPECT_NE(page.find("Period: 1 Dec 2026 – 31 Dec 2026"), std::string::npos);
  // The page holds the same three stays as the period revenue report, in the same order.
  EXPECT_EQ(Folios(page),
            (std::vector<std::string>{"FL-2026-0004", "FL-2026-0003", "FL-2026-0002"}));
  EXPECT_TRUE(EndsWith(page, "</body></html>\r\n"));
}

TEST(ReportPeriodParseTest, AcceptsOnlyOrderedCalendarDates) {
  struct Case {
    const char* from;
    const char* to;
    bool ok;
  };
  // Surrounding spaces are trimmed and a one-day period is accepted. Reversed bounds, a leap day
  // in a common year, a one-digit day, a trailing time, an empty bound and a day/month/year form
  // are refused.
  const Case kCases[] = {
      {"2026-12-01", "2026-12-31", true},  {" 2026-12-01 ", "2026-12-01", true},
      {"2026-12-02", "2026-12-01", false}, {"2026-02-29", "2026-03-01", false},
      {"2026-12-1", "2026-12-31", false},  {"2026-12-01T00", "2026-12-31", false},
      {"", "2026-12-31", false},           {"01/12/2026", "2026-12-31", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
    TReportPeriod period;
    EXPECT_EQ(ParseReportPeriod(c.from, c.to, period), c.ok);
  }
  TReportPeriod leap;
  ASSERT_TRUE(ParseReportPeriod("2028-02-28", "2028-03-01", leap));
  // The span from the last-but-one day of February to the first of March in a leap year counts
  // three days, so both ends are included.
  EXPECT_EQ(PeriodNights(leap), 3);
}

}  // namespace
}  // namespace zanovi::receipt_tests
