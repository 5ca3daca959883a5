#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

struct KindCase {
  const char* requested;
  const char* kind;
  const char* title;
  const char* empty_row;
};

const KindCase kKinds[] = {
    {"", "occupancy", "OCCUPANCY, ADR &amp; NIGHT AUDIT SUMMARY",
     "<tr><td colspan=\"8\" style=\"text-align:center;color:#64748b\">No bookings or in-house "
     "stays recorded yet.</td></tr>"},
    {"occupancy", "occupancy", "OCCUPANCY, ADR &amp; NIGHT AUDIT SUMMARY", nullptr},
    {"night audit", "occupancy", "OCCUPANCY, ADR &amp; NIGHT AUDIT SUMMARY", nullptr},
    {" Revenue ", "revenue", "REVENUE, VAT, TOURISM LEVY &amp; COLLECTIONS REPORT",
     "<tr><td colspan=\"8\" style=\"text-align:center;color:#64748b\">No stay folios recorded "
     "yet.</td></tr>"},
    {"GUEST_REGISTER", "guest_register", "OFFICIAL GUEST ID / PASSPORT REGISTER",
     "<tr><td colspan=\"7\" style=\"text-align:center;color:#64748b\">No guests registered "
     "yet.</td></tr>"},
    {"housekeeping\n", "housekeeping", "HOUSEKEEPING STATUS &amp; ROOM READINESS SHEET",
     "<tr><td colspan=\"7\" style=\"text-align:center;color:#64748b\">No rooms added yet.</td>"
     "</tr>"},
};

using ReportsTest = ReportStoreTest;

TEST_F(ReportsTest, KindSelectsTitleAndEmptyTableRow) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(F::NormalizeReportKind(c.requested), c.kind);
    const std::string report = F::ReportHtml(store(), c.requested);
    EXPECT_NE(report.find(std::string("<div style=\"font-size:12.5px;font-weight:900;margin-top:"
                                      "6px\">") +
                          c.title + "</div>"),
              std::string::npos);
    if (c.empty_row != nullptr) {
      EXPECT_NE(report.find(std::string("<tbody>") + c.empty_row + "</tbody></table></div>"),
                std::string::npos);
    }
    EXPECT_EQ(CountOf(report, "<table"), 1u);
    EXPECT_NE(report.find("<span class=\"jr-badge\">NIGHT AUDIT &amp; PROPERTY REPORT</span>"),
              std::string::npos);
    EXPECT_NE(report.find("<div class=\"jr-sub\">Generated: 2025-03-14</div>"), std::string::npos);
    EXPECT_NE(report.find(">AUDIT-2025-03-14</text></svg>"), std::string::npos);
    EXPECT_NE(report.find("font-weight=\"900\">NIGHT AUDIT</text></svg></div></div>"),
              std::string::npos);
    EXPECT_EQ(AllMatches(report, "<div class=\"jr-sign-line\">([^<]*)</div>"),
              (std::vector<std::string>{"Front Desk Receptionist", "Night Auditor / Duty Manager",
                                        "General Manager"}));
  }
}

TEST_F(ReportsTest, EmptyPropertyFigures) {
  const std::string report = F::ReportHtml(store(), "occupancy");
  EXPECT_NE(report.find("<strong>Live Occupancy Rate:</strong> <strong>0.0%</strong> (0 of 0 "
                        "Rooms Occupied)<br>"),
            std::string::npos);
  EXPECT_NE(report.find("<strong>RevPAR (Per Available Room):</strong> KES 0.00</div>"),
            std::string::npos);
  EXPECT_NE(report.find("<strong>Open Folio Balances:</strong> KES 0.00 &bull; Check-Outs Due "
                        "Today: 0</div>"),
            std::string::npos);
  // The report header carries the tax identity without the folio's bold or tagline.
  EXPECT_NE(report.find("<div class=\"jr-sub\">KRA PIN: P000000000A &bull; "), std::string::npos);
  EXPECT_NE(report.find("<svg width=\"56\" height=\"56\""), std::string::npos);
}

TEST_F(ReportsTest, OccupancyListsInHouseThenReservationsThenTheRest) {
  AddRoom(1, "101", "Ground Floor", "OCCUPIED");
  AddRoom(2, "102", "Ground Floor", "AVAILABLE");
  AddBooking(1, 1, "101", "CHECKED_OUT", "Early Leaver", 8000, 16000);
  AddBooking(2, 2, "102", "RESERVED", "Future Guest", 8000, 0);
  AddBooking(3, 1, "101", "CHECKED_IN", "<b>Bold</b> & \"Co\"", 8000, 1000);
  AddBooking(4, 2, "102", "CANCELLED", "Cancelled Guest", 8000, 0);
  AddBooking(5, 1, "101", "CHECKED_OUT", "Later Leaver", 8000, 16000);
  const std::string report = F::ReportHtml(store(), "occupancy");
  EXPECT_EQ(
      AllMatches(report, "<tr><td><strong>(FL-2025-\\d+)</strong></td>"),
      (std::vector<std::string>{"FL-2025-1003", "FL-2025-1002", "FL-2025-1005", "FL-2025-1001"}));
  EXPECT_EQ(report.find("Cancelled Guest"), std::string::npos);
  EXPECT_NE(report.find("<tr><td><strong>FL-2025-1003</strong></td><td><strong>Room 101</strong>"
                        "<br><span style=\"font-size:11px;color:#64748b\">Deluxe Double</span>"
                        "</td><td>&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;Co&quot;<br><span "
                        "style=\"font-size:11px;color:#64748b\">ID-1</span></td><td>2025-03-13 "
                        "&rarr; 2025-03-23</td><td class=\"jr-num\">2</td><td class=\"jr-num\">"
                        "KES 8,000.00</td><td><strong>CHECKED IN</strong></td><td "
                        "class=\"jr-num\"><strong>KES 15,000.00</strong></td></tr>"),
            std::string::npos);
  EXPECT_NE(report.find("<strong>50.0%</strong> (1 of 2 Rooms Occupied)"), std::string::npos);
}

TEST_F(ReportsTest, RevenueRowsAddVatAndLevy) {
  AddRoom(1, "101", "Ground Floor", "OCCUPIED");
  AddBooking(1, 1, "101", "CHECKED_IN", "Amina Wanjiru", 5900, 2000);
  Exec("UPDATE bookings SET vat_amount_kes = 1600, levy_amount_kes = 200 WHERE id = 1;");
  const std::string report = F::ReportHtml(store(), "revenue");
  EXPECT_NE(report.find("<tr><td><strong>FL-2025-1001</strong><br><span style=\"font-size:11px;"
                        "color:#64748b\">2025-03-11</span></td><td><strong>Amina Wanjiru</strong>"
                        "<br><span style=\"font-size:11px;color:#64748b\">Room 101 (2 Nights)"
                        "</span></td><td class=\"jr-num\">KES 11,800.00</td><td "
                        "class=\"jr-num\">KES 0.00</td><td class=\"jr-num\">KES 1,800.00</td>"),
            std::string::npos);
  EXPECT_NE(report.find("<strong>VAT Collected (16.0%):</strong> KES 1,600.00"), std::string::npos);
  EXPECT_NE(report.find("<strong>Tourism / Catering Levy (2.0%):</strong> KES 200.00"),
            std::string::npos);
}

TEST_F(ReportsTest, GuestRegisterOrderAndDashes) {
  AddGuest(1, "Zawadi Otieno", "A111", 1);
  AddGuest(2, "Brian Kamau", "B222", 3, "", "brian@example.com");
  AddGuest(3, "Achieng Odhiambo", "C333", 1, "+254733000111", "");
  const std::string report = F::ReportHtml(store(), "guest_register");
  EXPECT_EQ(AllMatches(report, "<td><strong>([^<]+)</strong></td>"),
            (std::vector<std::string>{"Brian Kamau", "Achieng Odhiambo", "Zawadi Otieno"}));
  EXPECT_NE(report.find("<tr><td><code>B222</code></td><td><strong>Brian Kamau</strong></td><td>"
                        "Kenyan</td><td>—</td><td>brian@example.com</td><td class=\"jr-num\">"
                        "<strong>3</strong></td><td>2025-03-02</td></tr>"),
            std::string::npos);
  EXPECT_NE(report.find("<td>+254733000111</td><td>—</td>"), std::string::npos);
  EXPECT_EQ(CountOf(report, "<div class=\"jr-table-wrap\">"), 1u);
}

TEST_F(ReportsTest, HousekeepingOccupantNotesOrVacant) {
  AddRoom(1, "201", "First Floor", "OCCUPIED", "Sea view");
  AddRoom(2, "101", "Ground Floor", "OUT_OF_ORDER", "Leaking tap");
  AddRoom(3, "102", "Ground Floor", "AVAILABLE");
  AddBooking(1, 1, "201", "CHECKED_OUT", "Old Guest", 8000, 16000);
  AddBooking(2, 1, "201", "CHECKED_IN", "Current Guest", 8000, 0);
  const std::string report = F::ReportHtml(store(), "housekeeping");
  EXPECT_EQ(AllMatches(report, "<tr><td><strong>(\\d+)</strong></td>"),
            (std::vector<std::string>{"201", "101", "102"}));  // by floor, then room
  EXPECT_NE(report.find("<td><strong>OUT_OF_ORDER</strong></td><td>Leaking tap</td><td>"
                        "________________</td></tr>"),
            std::string::npos);
  EXPECT_NE(report.find("<td>Ready / Vacant</td>"), std::string::npos);
  EXPECT_NE(report.find("<td>Current Guest (Out: 2025-03-22)</td>"), std::string::npos);
  EXPECT_EQ(report.find("Sea view"), std::string::npos);
  EXPECT_NE(report.find("<strong>Available &amp; Clean:</strong> 1  &bull; <strong>Occupied:"
                        "</strong> 1</div>"),
            std::string::npos);
}

}  // namespace
}  // namespace zanovi::receipt_tests
