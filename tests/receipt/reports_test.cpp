/*
 * Exercises TReceiptFormatter::ReportHtml, which turns the store's rooms, bookings, guests and
 * payments into one of four report kinds inside a common frame. The kind name is normalized first.
 * The frame then adds the property header, the audit badge, a summary grid shared by every kind,
 * the kind's own grid and single table, three signature lines, a barcode and a stamp.
 * ReportDocumentTest fills a small property and compares every kind byte for byte with a page
 * built from the formatter's style, crest, barcode and stamp helpers.
 */
#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

// One request string with the kind it should normalize to, its title and its empty-store table
// row; a null row skips that check.
struct KindCase {
  const char* requested;
  const char* kind;
  const char* title;
  const char* empty_row;
};

// Case and surrounding whitespace are ignored, an empty request falls back to occupancy, and night
// audit is another name for occupancy. The occupancy and revenue tables span 8 columns, and the
// register and housekeeping tables span 7.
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
    // ReportHtml normalizes the raw request itself, so the padded and mixed-case spellings render
    // the same report.
    const std::string report = F::ReportHtml(store(), c.requested);
    EXPECT_NE(report.find(std::string("<div style=\"font-size:12.5px;font-weight:900;margin-top:"
                                      "6px\">") +
                          c.title + "</div>"),
              std::string::npos);
    // The two extra occupancy spellings have null rows because the empty request already checks
    // that row.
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
  // With no rooms at all, the rate prints 0.0% of 0 rooms and RevPAR prints KES 0.00.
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
  // Reports ask for the crest at size 56, where the registration card asks for 58.
  EXPECT_NE(report.find("<svg width=\"56\" height=\"56\""), std::string::npos);
}

TEST_F(ReportsTest, OccupancyListsInHouseThenReservationsThenTheRest) {
  AddRoom(1, "101", "Ground Floor", "OCCUPIED");
  AddRoom(2, "102", "Ground Floor", "AVAILABLE");
  // The stays below run 2 nights, so room total is twice the rate and balance is that minus paid.
  // For booking 3 that is 16,000 − 1,000 = 15,000.
  AddBooking(1, 1, "101", "CHECKED_OUT", "Early Leaver", 8000, 16000);
  AddBooking(2, 2, "102", "RESERVED", "Future Guest", 8000, 0);
  AddBooking(3, 1, "101", "CHECKED_IN", "<b>Bold</b> & \"Co\"", 8000, 1000);
  AddBooking(4, 2, "102", "CANCELLED", "Cancelled Guest", 8000, 0);
  AddBooking(5, 1, "101", "CHECKED_OUT", "Later Leaver", 8000, 16000);
  const std::string report = F::ReportHtml(store(), "occupancy");
  // Checked-in stays come first, then reserved, then checked-out, with booking 5 before booking 1.
  // The cancelled booking is dropped.
  EXPECT_EQ(
      AllMatches(report, "<tr><td><strong>(FL-2025-\\d+)</strong></td>"),
      (std::vector<std::string>{"FL-2025-1003", "FL-2025-1002", "FL-2025-1005", "FL-2025-1001"}));
  EXPECT_EQ(report.find("Cancelled Guest"), std::string::npos);
  // The guest name is escaped, the status shows its underscore as a space, and the balance is 2 ×
  // 8,000 − 1,000 = 15,000.
  EXPECT_NE(report.find("<tr><td><strong>FL-2025-1003</strong></td><td><strong>Room 101</strong>"
                        "<br><span style=\"font-size:11px;color:#64748b\">Deluxe Double</span>"
                        "</td><td>&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;Co&quot;<br><span "
                        "style=\"font-size:11px;color:#64748b\">ID-1</span></td><td>2025-03-13 "
                        "&rarr; 2025-03-23</td><td class=\"jr-num\">2</td><td class=\"jr-num\">"
                        "KES 8,000.00</td><td><strong>CHECKED IN</strong></td><td "
                        "class=\"jr-num\"><strong>KES 15,000.00</strong></td></tr>"),
            std::string::npos);
  // The live rate counts rooms whose status is OCCUPIED: one of two rooms gives 50.0%.
  EXPECT_NE(report.find("<strong>50.0%</strong> (1 of 2 Rooms Occupied)"), std::string::npos);
}

TEST_F(ReportsTest, RevenueRowsAddVatAndLevy) {
  AddRoom(1, "101", "Ground Floor", "OCCUPIED");
  AddBooking(1, 1, "101", "CHECKED_IN", "Amina Wanjiru", 5900, 2000);
  Exec("UPDATE bookings SET vat_amount_kes = 1600, levy_amount_kes = 200 WHERE id = 1;");
  const std::string report = F::ReportHtml(store(), "revenue");
  // Room KES is 2 nights × 5,900 = 11,800, and the VAT+Levy cell adds the two stored amounts:
  // 1,600 + 200 = 1,800.
  EXPECT_NE(report.find("<tr><td><strong>FL-2025-1001</strong><br><span style=\"font-size:11px;"
                        "color:#64748b\">2025-03-11</span></td><td><strong>Amina Wanjiru</strong>"
                        "<br><span style=\"font-size:11px;color:#64748b\">Room 101 (2 Nights)"
                        "</span></td><td class=\"jr-num\">KES 11,800.00</td><td "
                        "class=\"jr-num\">KES 0.00</td><td class=\"jr-num\">KES 1,800.00</td>"),
            std::string::npos);
  // The labels print the settings' rates with one decimal, but the amounts are the stored ones.
  // 16% of 11,800 would be 1,888, yet 1,600 prints.
  EXPECT_NE(report.find("<strong>VAT Collected (16.0%):</strong> KES 1,600.00"), std::string::npos);
  EXPECT_NE(report.find("<strong>Tourism / Catering Levy (2.0%):</strong> KES 200.00"),
            std::string::npos);
}

TEST_F(ReportsTest, GuestRegisterOrderAndDashes) {
  AddGuest(1, "Zawadi Otieno", "A111", 1);
  // AddGuest takes id, name, ID number, stay count and an optional phone and email.
  AddGuest(2, "Brian Kamau", "B222", 3, "", "brian@example.com");
  AddGuest(3, "Achieng Odhiambo", "C333", 1, "+254733000111", "");
  const std::string report = F::ReportHtml(store(), "guest_register");
  EXPECT_EQ(AllMatches(report, "<td><strong>([^<]+)</strong></td>"),
            (std::vector<std::string>{"Brian Kamau", "Achieng Odhiambo", "Zawadi Otieno"}));
  // An empty phone or email prints as an em dash, and the ID number sits in a code element.
  EXPECT_NE(report.find("<tr><td><code>B222</code></td><td><strong>Brian Kamau</strong></td><td>"
                        "Kenyan</td><td>—</td><td>brian@example.com</td><td class=\"jr-num\">"
                        "<strong>3</strong></td><td>2025-03-02</td></tr>"),
            std::string::npos);
  EXPECT_NE(report.find("<td>+254733000111</td><td>—</td>"), std::string::npos);
  EXPECT_EQ(CountOf(report, "<div class=\"jr-table-wrap\">"), 1u);
}

TEST_F(ReportsTest, HousekeepingOccupantNotesOrVacant) {
  // AddRoom takes id, room number, floor, status and optional notes.
  AddRoom(1, "201", "First Floor", "OCCUPIED", "Sea view");
  AddRoom(2, "101", "Ground Floor", "OUT_OF_ORDER", "Leaking tap");
  AddRoom(3, "102", "Ground Floor", "AVAILABLE");
  AddBooking(1, 1, "201", "CHECKED_OUT", "Old Guest", 8000, 16000);
  AddBooking(2, 1, "201", "CHECKED_IN", "Current Guest", 8000, 0);
  const std::string report = F::ReportHtml(store(), "housekeeping");
  EXPECT_EQ(AllMatches(report, "<tr><td><strong>(\\d+)</strong></td>"),
            (std::vector<std::string>{"201", "101", "102"}));  // by floor, then room
  // A room that is not occupied shows its notes in the occupant column, and every row ends with a
  // blank line for the housekeeper to sign.
  EXPECT_NE(report.find("<td><strong>OUT_OF_ORDER</strong></td><td>Leaking tap</td><td>"
                        "________________</td></tr>"),
            std::string::npos);
  EXPECT_NE(report.find("<td>Ready / Vacant</td>"), std::string::npos);
  // An occupied room shows its checked-in guest and departure; the checked-out booking of the same
  // room is ignored.
  EXPECT_NE(report.find("<td>Current Guest (Out: 2025-03-22)</td>"), std::string::npos);
  // The occupied room's own notes are hidden because the occupant takes their place.
  EXPECT_EQ(report.find("Sea view"), std::string::npos);
  // The out-of-order room falls in neither summary count, so both counts read 1.
  EXPECT_NE(report.find("<strong>Available &amp; Clean:</strong> 1  &bull; <strong>Occupied:"
                        "</strong> 1</div>"),
            std::string::npos);
}

// A small property with every room status, one stay in house (due out today),
// one reservation and payments in each collection mode. Settings hold markup
// characters and a brand colour with spaces round it.
class ReportDocumentTest : public ReportStoreTest {
 protected:
  // The settings carry markup characters, a spaced brand colour and custom signature titles, so
  // escaping and trimming show up across the whole frame. The rooms cover four statuses for the
  // housekeeping counts.
  void SetUp() override {
    Exec(
        "UPDATE settings SET property_name = 'Mara & Co Lodge', address_line = 'Plot 7 <Main> "
        "Road', phone_email = '+254 700 1 | \"desk\"@mara.example', kra_pin = 'P0&1', "
        "paybill_till = 'Till 55', vat_rate = 16, catering_levy_rate = 2.5, folio_footer = "
        "'Asante & karibu', brand_color = ' #123456 ', logo_data_uri = '', sign1_title = "
        "'Clerk <1>', sign2_title = 'Auditor', sign3_title = 'GM & Owner';");
    AddRoom(1, "101", "Ground Floor", "OCCUPIED");
    AddRoom(2, "102", "Ground Floor", "DIRTY", "Needs linen & towels");
    AddRoom(3, "103", "Ground Floor", "MAINTENANCE");
    AddRoom(4, "201", "First Floor", "AVAILABLE");
    AddBooking(1, 1, "101", "CHECKED_IN", "Amina Wanjiru", 8000, 1000);
    AddBooking(2, 4, "201", "RESERVED", "Brian Kamau", 6000, 0);
    // Moving booking 1's departure to the report's generated date gives Check-Outs Due Today: 1
    // and puts VAT and levy on that folio.
    Exec(
        "UPDATE bookings SET check_out_date = '2025-03-14', vat_amount_kes = 2206.9, "
        "levy_amount_kes = 275.86 WHERE id = 1;");
    // One payment per mode, so the revenue collections line shows each of them.
    Exec(
        "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, payment_mode, "
        "amount_kes, created_at) VALUES (1, 'RCP-2025-0001', '2025-03-11 09:00', 'M-Pesa', 600, "
        "'2025-03-11 09:00:00'), (1, 'RCP-2025-0002', '2025-03-12 09:00', 'Cash', 300, "
        "'2025-03-12 09:00:00'), (1, 'RCP-2025-0003', '2025-03-13 09:00', 'Card', 100, "
        "'2025-03-13 09:00:00');");
    // The guest's name carries an ampersand and double quotes to exercise escaping in the
    // register.
    AddGuest(2, "Zawadi & \"Zee\" Otieno", "A111", 3, "+254700111222", "zee@example.com");
  }
};

// Every report, byte for byte: the shared frame around the kind's own summary
// grid and table, built here from the written pieces of each report.
TEST_F(ReportDocumentTest, WholeDocumentPerKind) {
  struct Case {
    const char* kind;
    const char* title;
    std::string body;
  };
  // Shared openings of each table and of each grey sub-line, reused in the expected bodies.
  const std::string table = "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\">";
  const std::string sub = "<br><span style=\"font-size:11px;color:#64748b\">";
  // For occupancy, 1 of 4 rooms occupied is 25.0%. ADR is room revenue 16,000 + 12,000 = 28,000
  // over 4 room-nights, which is 7,000, and RevPAR also reads 7,000, which 28,000 over the four
  // rooms gives. For revenue, booking 1's VAT+Levy cell is 2,206.90 + 275.86 = 2,482.76. The
  // register has no grid of its own, and housekeeping counts one room of each status.
  const Case kCases[] = {
      {"occupancy", "OCCUPANCY, ADR &amp; NIGHT AUDIT SUMMARY",
       "<div class=\"jr-grid\">  <div class=\"jr-kv\"><strong>Live Occupancy Rate:</strong> "
       "<strong>25.0%</strong> (1 of 4 Rooms Occupied)<br>  <strong>Active In-House Stays:"
       "</strong> 1 &bull; Upcoming Reservations: 1</div>  <div class=\"jr-kv\"><strong>Average "
       "Daily Rate (ADR):</strong> <strong>KES 7,000.00</strong> (4 Room-Nights Sold)<br>  "
       "<strong>RevPAR (Per Available Room):</strong> KES 7,000.00</div></div>" +
           table +
           "<thead><tr><th>Folio No</th><th>Room</th><th>Guest &amp; ID</th><th>Stay Dates</th>"
           "<th class=\"jr-num\">Nights</th><th class=\"jr-num\">Rate / Night</th><th>Status</th>"
           "<th class=\"jr-num\">Balance</th></tr></thead><tbody>"
           "<tr><td><strong>FL-2025-1001</strong></td><td><strong>Room 101</strong>" +
           sub + "Deluxe Double</span></td><td>Amina Wanjiru" + sub +
           "ID-1</span></td><td>2025-03-11 &rarr; 2025-03-14</td><td class=\"jr-num\">2</td>"
           "<td class=\"jr-num\">KES 8,000.00</td><td><strong>CHECKED IN</strong></td>"
           "<td class=\"jr-num\"><strong>KES 15,000.00</strong></td></tr>"
           "<tr><td><strong>FL-2025-1002</strong></td><td><strong>Room 201</strong>" +
           sub + "Deluxe Double</span></td><td>Brian Kamau" + sub +
           "ID-1</span></td><td>2025-03-12 &rarr; 2025-03-22</td><td class=\"jr-num\">2</td>"
           "<td class=\"jr-num\">KES 6,000.00</td><td><strong>RESERVED</strong></td>"
           "<td class=\"jr-num\"><strong>KES 12,000.00</strong></td></tr>"
           "</tbody></table></div>"},
      {"revenue", "REVENUE, VAT, TOURISM LEVY &amp; COLLECTIONS REPORT",
       "<div class=\"jr-grid\">  <div class=\"jr-kv\"><strong>Room Accommodation Revenue:"
       "</strong> KES 28,000.00  <br><strong>Room Charges &amp; Minibar:</strong> KES 0.00  "
       "<br><strong>Gross Revenue Total:</strong> <strong>KES 28,000.00</strong></div>  "
       "<div class=\"jr-kv\"><strong>VAT Collected (16.0%):</strong> KES 2,206.90  <br>"
       "<strong>Tourism / Catering Levy (2.5%):</strong> KES 275.86  <br><strong>Collections:"
       "</strong> M-Pesa KES 600.00 | Cash KES 300.00 | Card/Bank KES 100.00</div></div>" +
           table +
           "<thead><tr><th>Folio / Date</th><th>Guest &amp; Room</th><th class=\"jr-num\">Room "
           "KES</th><th class=\"jr-num\">Extras KES</th><th class=\"jr-num\">VAT+Levy</th>"
           "<th class=\"jr-num\">Gross Total</th><th class=\"jr-num\">Paid</th>"
           "<th class=\"jr-num\">Balance</th></tr></thead><tbody>"
           "<tr><td><strong>FL-2025-1002</strong>" +
           sub + "2025-03-12</span></td><td><strong>Brian Kamau</strong>" + sub +
           "Room 201 (2 Nights)</span></td><td class=\"jr-num\">KES 12,000.00</td>"
           "<td class=\"jr-num\">KES 0.00</td><td class=\"jr-num\">KES 0.00</td>"
           "<td class=\"jr-num\"><strong>KES 12,000.00</strong></td><td class=\"jr-num\">"
           "KES 0.00</td><td class=\"jr-num\"><strong>KES 12,000.00</strong></td></tr>"
           "<tr><td><strong>FL-2025-1001</strong>" +
           sub + "2025-03-11</span></td><td><strong>Amina Wanjiru</strong>" + sub +
           "Room 101 (2 Nights)</span></td><td class=\"jr-num\">KES 16,000.00</td>"
           "<td class=\"jr-num\">KES 0.00</td><td class=\"jr-num\">KES 2,482.76</td>"
           "<td class=\"jr-num\"><strong>KES 16,000.00</strong></td><td class=\"jr-num\">"
           "KES 1,000.00</td><td class=\"jr-num\"><strong>KES 15,000.00</strong></td></tr>"
           "</tbody></table></div>"},
      {"guest_register", "OFFICIAL GUEST ID / PASSPORT REGISTER",
       table + "<thead><tr><th>ID / Passport No</th><th>Full Guest Name</th><th>Nationality</th>"
               "<th>Phone</th><th>Email</th><th class=\"jr-num\">Stays</th><th>Registered</th></tr>"
               "</thead><tbody>"
               "<tr><td><code>A111</code></td><td><strong>Zawadi &amp; &quot;Zee&quot; Otieno"
               "</strong></td><td>Kenyan</td><td>+254700111222</td><td>zee@example.com</td>"
               "<td class=\"jr-num\"><strong>3</strong></td><td>2025-03-02</td></tr>"
               "<tr><td><code>BG-1</code></td><td><strong>Booking Guest</strong></td><td>Kenyan"
               "</td><td>—</td><td>—</td><td class=\"jr-num\"><strong>0</strong></td>"
               "<td>2025-03-01</td></tr></tbody></table></div>"},
      {"housekeeping", "HOUSEKEEPING STATUS &amp; ROOM READINESS SHEET",
       "<div class=\"jr-grid\">  <div class=\"jr-kv\"><strong>Available &amp; Clean:</strong> "
       "1  &bull; <strong>Occupied:</strong> 1</div>  <div class=\"jr-kv\"><strong>Dirty "
       "(Needs Turnover):</strong> 1  &bull; <strong>Maintenance:</strong> 1</div></div>" +
           table +
           "<thead><tr><th>Room No</th><th>Category</th><th>Floor / Wing</th>"
           "<th class=\"jr-num\">Rate / Night</th><th>Status</th><th>Current Occupant / Notes"
           "</th><th>Housekeeper Sign</th></tr></thead><tbody>"
           "<tr><td><strong>201</strong></td><td>Deluxe Double</td><td>First Floor</td>"
           "<td class=\"jr-num\">KES 8,000.00</td><td><strong>AVAILABLE</strong></td>"
           "<td>Ready / Vacant</td><td>________________</td></tr>"
           "<tr><td><strong>101</strong></td><td>Deluxe Double</td><td>Ground Floor</td>"
           "<td class=\"jr-num\">KES 8,000.00</td><td><strong>OCCUPIED</strong></td>"
           "<td>Amina Wanjiru (Out: 2025-03-14)</td><td>________________</td></tr>"
           "<tr><td><strong>102</strong></td><td>Deluxe Double</td><td>Ground Floor</td>"
           "<td class=\"jr-num\">KES 8,000.00</td><td><strong>DIRTY</strong></td>"
           "<td>Needs linen &amp; towels</td><td>________________</td></tr>"
           "<tr><td><strong>103</strong></td><td>Deluxe Double</td><td>Ground Floor</td>"
           "<td class=\"jr-num\">KES 8,000.00</td><td><strong>MAINTENANCE</strong></td>"
           "<td>Ready / Vacant</td><td>________________</td></tr></tbody></table></div>"},
  };
  // Settings are read back after SetUp's update, so the crest and stamp are built from the same
  // values the report uses.
  TPropertySettings s;
  store().GetSettings(s);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    // In the frame, gross is 28,000 with 1,000 paid, and open balances are 15,000 + 12,000 =
    // 27,000. Every settings text is escaped and the brand colour is trimmed. The folio footer
    // appears under the barcode, unlike on the registration card.
    const std::string expected =
        F::DocumentStyle("#123456") +
        "<div class=\"jr-paper\">  <div class=\"jr-hdr\">    <div class=\"jr-brand\">" +
        F::CrestHtml(s, 56) +
        "<div>      <h2 class=\"jr-title\">Mara &amp; Co Lodge</h2>      <div class=\"jr-sub\">"
        "Plot 7 &lt;Main&gt; Road &bull; +254 700 1 | &quot;desk&quot;@mara.example</div>      "
        "<div class=\"jr-sub\">KRA PIN: P0&amp;1 &bull; Till 55</div>    </div></div>    "
        "<div class=\"jr-docbox\">      <span class=\"jr-badge\">NIGHT AUDIT &amp; PROPERTY "
        "REPORT</span>      <div style=\"font-size:12.5px;font-weight:900;margin-top:6px\">" +
        c.title +
        "</div>      <div class=\"jr-sub\">Generated: 2025-03-14</div>    </div>  </div>  "
        "<div class=\"jr-grid\">    <div class=\"jr-kv\"><strong>Gross Property Revenue:"
        "</strong> KES 28,000.00 (Paid: KES 1,000.00)</div>    <div class=\"jr-kv\"><strong>"
        "Open Folio Balances:</strong> KES 27,000.00 &bull; Check-Outs Due Today: 1</div>  "
        "</div>" +
        c.body +
        "  <div class=\"jr-signs\">    <div><div class=\"jr-sign-line\">Clerk &lt;1&gt;</div>"
        "</div>    <div><div class=\"jr-sign-line\">Auditor</div></div>    <div><div "
        "class=\"jr-sign-line\">GM &amp; Owner</div></div>  </div>  <div class=\"jr-foot\">"
        "<div>" +
        F::BarcodeSvg("AUDIT-2025-03-14") +
        "    <div class=\"jr-sub\" style=\"margin-top:6px\">Asante &amp; karibu</div></div>" +
        F::StampSvg(s, "2025-03-14", "NIGHT AUDIT") + "</div></div>";
    EXPECT_EQ(F::ReportHtml(store(), c.kind), expected);
  }
}

}  // namespace
}  // namespace zanovi::receipt_tests
