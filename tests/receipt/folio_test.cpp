/*
 * Renders the guest folio of the fixture's fixed stay and checks it in several ways: against a
 * stored golden fragment byte for byte, by chosen pieces of markup, under each balance state, with
 * empty lists, and with markup-like text in many kinds of field. Each test takes fresh copies of
 * FixedBooking and FixedSettings, changes only the fields it is about, and searches the single
 * string FolioHtml returns. No state is shared between tests.
 */
#include <cstdlib>

#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

// ZANOVI_SOURCE_DIR has to name the root of the source tree, so the golden file is read from the
// sources wherever the test binary runs.
std::string GoldenPath() {
  return std::string(ZANOVI_SOURCE_DIR) + "/tests/receipt/golden/folio_fixed.html";
}

// The whole fragment of a fixed stay, byte for byte, so that any change to the
// folio's markup shows here. Run with ZANOVI_UPDATE_GOLDEN=1 to rewrite the
// file after an intended change, then review its diff.
TEST(FolioTest, FixedBookingMatchesTheGoldenFragment) {
  const std::string folio = F::FolioHtml(FixedBooking(), FixedSettings());
  // Writing comes before reading, so an update run compares the folio with what it has just
  // written and passes. Without the variable the file is only read.
  if (std::getenv("ZANOVI_UPDATE_GOLDEN") != nullptr) WriteFile(GoldenPath(), folio);
  const std::string golden = ReadFile(GoldenPath());
  // An absent or empty golden file stops the test here, showing its path rather than a diff of the
  // whole fragment against nothing.
  ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath();
  EXPECT_EQ(folio, golden);
}

TEST(FolioTest, FixedBookingPieces) {
  const std::string folio = F::FolioHtml(FixedBooking(), FixedSettings());
  EXPECT_TRUE(folio.starts_with("<style>"));
  EXPECT_TRUE(folio.ends_with("</svg></div></div>"));
  // The fragment is a single line, because the fixture's values hold no newline and the markup
  // adds none.
  EXPECT_EQ(folio.find('\n'), std::string::npos);
  EXPECT_NE(folio.find("<h2 class=\"jr-title\">Savannah Crest Hotel &amp; Suites</h2>"),
            std::string::npos);
  EXPECT_NE(folio.find("<td>2025-03-14</td><td><strong>Room Stay</strong></td><td>Room 204 "
                       "(Executive Suite) &mdash; 2 Night(s) &times; KES 12,500.00</td>"),
            std::string::npos);
  // Charge time without seconds; whole and fractional quantities.
  EXPECT_NE(folio.find("<td>2025-03-14 19:42</td><td>Restaurant</td><td>Dinner for two</td><td "
                       "class=\"jr-num\">2</td>"),
            std::string::npos);
  EXPECT_NE(folio.find("<td class=\"jr-num\">1.50</td>"), std::string::npos);
  // The missing cash reference shows a dash.
  EXPECT_NE(folio.find("<td>INTERIM</td><td>Cash</td><td>—</td>"), std::string::npos);
  // The net base is the gross with VAT and levy taken out: 27350 − 3708.47 − 463.56 = 23177.97.
  EXPECT_NE(folio.find("<strong>Net Base (Ex-Tax):</strong> KES 23,177.97<br>"), std::string::npos);
  // The amount in words is the gross total, 27350, not the balance due.
  EXPECT_NE(folio.find("Kenya Shillings Twenty-Seven Thousand Three Hundred Fifty Only"),
            std::string::npos);
  EXPECT_NE(folio.find("Status: <strong>CHECKED IN</strong>"), std::string::npos);
  EXPECT_NE(folio.find("Issued: 2025-03-14 09:05</div>"), std::string::npos);
  // Only the first two signature titles are rendered, so the fixture's third title must not appear
  // anywhere.
  EXPECT_EQ(folio.find("General Manager"), std::string::npos);  // sign-3 never shown
}

TEST(FolioTest, BalanceStateDecidesLabelColourAndStamp) {
  struct Case {
    const char* name;
    double balance;
    const char* status;
    const char* label;
    const char* color;
    const char* stamp;
    const char* amount;
  };
  // The balance picks the label and the colour: 0.01 is still due, while 0.009 counts as settled
  // even though it prints as KES 0.01. While something is due, the status picks the stamp: OPEN
  // FOLIO before check-out and BALANCE DUE after it.
  const Case kCases[] = {
      {"due in house", 12350, "CHECKED_IN", "BALANCE DUE", "#b45309", "OPEN FOLIO",
       "KES 12,350.00"},
      {"due on reservation", 0.01, "RESERVED", "BALANCE DUE", "#b45309", "OPEN FOLIO", "KES 0.01"},
      {"due after check-out", 0.01, "CHECKED_OUT", "BALANCE DUE", "#b45309", "BALANCE DUE",
       "KES 0.01"},
      {"rounding dust", 0.009, "CHECKED_OUT", "FOLIO SETTLED IN FULL", "#0f766e", "SETTLED",
       "KES 0.01"},
      {"settled", 0, "CHECKED_OUT", "FOLIO SETTLED IN FULL", "#0f766e", "SETTLED", "KES 0.00"},
      {"overpaid", -250, "CHECKED_IN", "FOLIO SETTLED IN FULL", "#0f766e", "SETTLED",
       "-KES 250.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TBookingRecord b = FixedBooking();
    b.balance_due_kes = c.balance;
    b.status = c.status;
    TPropertySettings s = FixedSettings();
    s.brand_color = "#334455";  // the balance colours never follow the brand
    const std::string folio = F::FolioHtml(b, s);
    EXPECT_NE(folio.find(std::string("<div style=\"font-size:11px;font-weight:800;color:") +
                         c.color + "\">" + c.label + "</div>"),
              std::string::npos);
    EXPECT_NE(folio.find(std::string("<div style=\"font-size:23px;font-weight:900;color:") +
                         c.color + "\">" + c.amount + "</div>"),
              std::string::npos);
    EXPECT_NE(folio.find(std::string("font-weight=\"900\">") + c.stamp + "</text></svg>"),
              std::string::npos);
    // The badge stays the same in every balance state.
    EXPECT_NE(folio.find("<span class=\"jr-badge\">GUEST FOLIO INVOICE</span>"), std::string::npos);
  }
}

TEST(FolioTest, NoChargesNoPaymentsNoPhone) {
  TBookingRecord b = FixedBooking();
  b.charges.clear();
  b.payments.clear();
  b.paid_total_kes = 0;
  b.guest_phone = "";
  const std::string folio = F::FolioHtml(b, FixedSettings());
  // The empty-payments row starts with "<tr><td colspan", so this count of "<tr><td>" sees only
  // the stay row.
  EXPECT_EQ(CountOf(folio, "<tr><td>"), 1u);  // the room-stay row only
  EXPECT_NE(folio.find("<tbody><tr><td colspan=\"6\" style=\"text-align:center;color:#64748b\">"
                       "No deposits or payments recorded yet.</td></tr></tbody>"),
            std::string::npos);
  EXPECT_NE(folio.find("Total Paid to Date: <strong>KES 0.00</strong>"), std::string::npos);
  // An empty phone shows a dash, as the absent cash reference does.
  EXPECT_NE(folio.find("<strong>Guest Phone:</strong> —</div>"), std::string::npos);
}

TEST(FolioTest, HostileValuesCannotBreakTheMarkup) {
  TBookingRecord b = FixedBooking();
  b.guest_name = "<script>alert(\"x\")</script> O'Neil & Sons";
  b.folio_no = "FL-\"><img src=x>";
  b.charges[0].description = "Wine \"Reserve\" <b>1999</b>\nsecond line";
  b.payments[0].reference_code = "<i>REF</i>";
  TPropertySettings s = FixedSettings();
  s.property_name = "</h2><script>x()</script>";
  s.tagline = "<style>";
  s.folio_footer = "Bye & \"thanks\"";
  s.brand_color = "red;\"><script>";
  s.sign1_title = "<u>Clerk</u>";
  const std::string folio = F::FolioHtml(b, s);
  EXPECT_EQ(folio.find("<script"), std::string::npos);
  EXPECT_EQ(folio.find("<img"), std::string::npos);
  EXPECT_EQ(folio.find("<i>"), std::string::npos);
  EXPECT_EQ(folio.find("<u>"), std::string::npos);
  // The one style block is the document's own; the tagline's "<style>" arrives escaped.
  EXPECT_EQ(CountOf(folio, "<style>"), 1u);
  EXPECT_NE(folio.find("<strong>Guest Name:</strong> &lt;script&gt;alert(&quot;x&quot;)"
                       "&lt;/script&gt; O'Neil &amp; Sons</div>"),
            std::string::npos);
  // Escaping keeps the newline inside the description, so the one-line folio holds only while the
  // values contain no newline.
  EXPECT_NE(folio.find("<td>Wine &quot;Reserve&quot; &lt;b&gt;1999&lt;/b&gt;\nsecond line</td>"),
            std::string::npos);
  EXPECT_NE(folio.find(">Bye &amp; &quot;thanks&quot;</div>"), std::string::npos);
  // The brand colour stays inside the stroke attribute, escaped, instead of closing it.
  EXPECT_NE(folio.find("stroke=\"red;&quot;&gt;&lt;script&gt;\""), std::string::npos);
}

}  // namespace
}  // namespace zanovi::receipt_tests
