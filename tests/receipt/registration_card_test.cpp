/*
 * Checks the guest registration card HTML that TReceiptFormatter::RegistrationCardHtml builds from
 * a booking and the property settings. Each test starts from the fixture's fixed booking and
 * settings and changes a few fields. It then either searches the card for exact fragments or, in
 * the last test, compares the whole card with one assembled from the formatter's style, crest,
 * barcode and stamp helpers.
 */
#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

// Term 4 closes the house terms. The notes tests search for this text followed by the expected
// tail, so they also prove that nothing else sits between the term and the notes line or the
// closing tag.
constexpr const char* kPaymentTerm =
    "    4. Payment details: M-Pesa Paybill: 522533 | Account: Room No";

TEST(RegistrationCardTest, NotesLineOnlyWithNotes) {
  struct Case {
    const char* name;
    const char* notes;
    const char* after_payment_terms;
  };
  // Blank notes made only of spaces, tabs and newlines add no notes line, so the term runs
  // straight into the closing tag. Non-blank notes are not trimmed: the label's space plus the
  // leading space give two spaces before the text, and the trailing space plus the tag's two give
  // three. Angle brackets, ampersands and double quotes are escaped; single quotes are not.
  const Case kCases[] = {
      {"no notes", "", "  </div>"},
      {"blank notes", " \n\t ", "  </div>"},
      {"notes kept as written", " Late arrival\nextra pillow ",
       "<br><strong>Special Requests / Notes:</strong>  Late arrival\nextra pillow   </div>"},
      {"hostile notes", "<script>alert('x')</script> & \"VIP\"",
       "<br><strong>Special Requests / Notes:</strong> &lt;script&gt;alert('x')&lt;/script&gt; "
       "&amp; &quot;VIP&quot;  </div>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh booking per case, so notes from one case never carry into the next.
    TBookingRecord b = FixedBooking();
    b.notes = c.notes;
    const std::string card = F::RegistrationCardHtml(b, FixedSettings());
    EXPECT_NE(card.find(std::string(kPaymentTerm) + c.after_payment_terms), std::string::npos);
    // This holds for every case, so escaped notes can never reopen a script tag.
    EXPECT_EQ(card.find("<script"), std::string::npos);
  }
}

TEST(RegistrationCardTest, ParticularsSignaturesAndStamp) {
  TBookingRecord b = FixedBooking();
  // The empty phone prints as an em dash, while the empty nationality prints nothing after its
  // label, as the field checks below show.
  b.guest_phone = "";
  b.guest_nationality = "";
  b.status = "CHECKED_OUT";
  b.check_in_date = "2025-03-14 extra";
  TPropertySettings s = FixedSettings();
  s.checkout_time = "11:30";
  const std::string card = F::RegistrationCardHtml(b, s);
  EXPECT_NE(card.find("<span class=\"jr-badge\">GUEST CHECK-IN REGISTRATION CARD</span>"),
            std::string::npos);
  EXPECT_NE(card.find("<strong>Mobile Telephone:</strong> —</div>"), std::string::npos);
  EXPECT_NE(card.find("<strong>Nationality:</strong> </div>"), std::string::npos);
  // Amounts print with a thousands separator and two decimals, as in 12,500.00 and 15,000.00.
  EXPECT_NE(card.find("<strong>Duration &amp; Rate:</strong> 2 Night(s) @ KES 12,500.00/night"),
            std::string::npos);
  EXPECT_NE(card.find("<strong>Deposit Paid on Arrival:</strong> KES 15,000.00</div>"),
            std::string::npos);
  // Both the departure line and term 2 take the check-out time from the settings, so the changed
  // time shows up exactly twice.
  EXPECT_EQ(CountOf(card, "11:30"), 2u);
  EXPECT_NE(card.find("folio <strong>FL-2025-0007</strong> on or before departure."),
            std::string::npos);
  // The three signature cells: two fixed captions, then the sign-1 title.
  EXPECT_EQ(AllMatches(card, "<div class=\"jr-sign-line\">([^<]*)</div>"),
            (std::vector<std::string>{"Guest Signature &amp; Date", "ID / Passport Sighted By",
                                      "Front Desk Receptionist"}));
  // The card's third signature cell uses only the first signature title. The second title, the
  // folio footer and the KRA PIN, which the reports print, stay off the card.
  EXPECT_EQ(card.find("Night Auditor"), std::string::npos);
  EXPECT_EQ(card.find(s.folio_footer), std::string::npos);
  EXPECT_EQ(card.find(s.kra_pin), std::string::npos);
  // The stamp reads CHECK-IN with the arrival date, whatever the status.
  EXPECT_NE(card.find("font-weight=\"900\">CHECK-IN</text></svg></div></div>"), std::string::npos);
  EXPECT_NE(card.find("rotate(-59.40 75 75)\">4</text>"), std::string::npos);
}

// The whole card, byte for byte, built here from its written pieces.
TEST(RegistrationCardTest, WholeCard) {
  TBookingRecord b = FixedBooking();
  b.notes = "Late arrival";
  TPropertySettings s = FixedSettings();
  // The tab and trailing space around the colour are trimmed, which is why the expected style is
  // built from the bare value.
  s.brand_color = "\t#aa3300 ";
  // The crest is asked for at size 58, where report headers ask for 56. The contact line joins
  // address and phone/email with a bullet, and the notes line sits inside the policy block right
  // after term 4.
  const std::string expected =
      F::DocumentStyle("#aa3300") +
      "<div class=\"jr-paper\">  <div class=\"jr-hdr\">    <div class=\"jr-brand\">" +
      F::CrestHtml(s, 58) +
      "<div>      <h2 class=\"jr-title\">Savannah Crest Hotel &amp; Suites</h2>"
      "      <div class=\"jr-sub\">Moi Avenue, P.O. Box 1200, Nakuru, Kenya &bull; +254 711 222 "
      "333 | stay@savannahcrest.example</div>"
      "    </div></div>"
      "    <div class=\"jr-docbox\">"
      "      <span class=\"jr-badge\">GUEST CHECK-IN REGISTRATION CARD</span>"
      "      <div style=\"font-size:16px;font-weight:900;margin-top:6px\">FL-2025-0007</div>"
      "      <div class=\"jr-sub\">Room 204 &bull; Executive Suite</div>"
      "    </div>"
      "  </div>"
      "  <div class=\"jr-sec-title\">Guest Identity &amp; Official Register Particulars</div>"
      "  <div class=\"jr-grid\">"
      "    <div class=\"jr-kv\"><strong>Full Legal Name:</strong> Amina Wanjiru</div>"
      "    <div class=\"jr-kv\"><strong>National ID / Passport No:</strong> 32165498</div>"
      "    <div class=\"jr-kv\"><strong>Nationality:</strong> Kenyan</div>"
      "    <div class=\"jr-kv\"><strong>Mobile Telephone:</strong> +254712345678</div>"
      "    <div class=\"jr-kv\"><strong>Arrival Date:</strong> 2025-03-14 (Standard Check-In: "
      "14:00)</div>"
      "    <div class=\"jr-kv\"><strong>Departure Date:</strong> 2025-03-16 (Standard "
      "Check-Out: 10:00)</div>"
      "    <div class=\"jr-kv\"><strong>Duration &amp; Rate:</strong> 2 Night(s) @ KES "
      "12,500.00/night</div>"
      "    <div class=\"jr-kv\"><strong>Guests in Room:</strong> 2 Adult(s), 1 Child(ren)</div>"
      "    <div class=\"jr-kv\"><strong>Room Charge Total:</strong> KES 25,000.00</div>"
      "    <div class=\"jr-kv\"><strong>Deposit Paid on Arrival:</strong> KES 15,000.00</div>"
      "  </div>"
      "  <div class=\"jr-policy\">"
      "    <strong>Guest Declaration &amp; House Terms:</strong><br>"
      "    1. I confirm that the identity particulars provided above are accurate for the "
      "official hotel guest register.<br>"
      "    2. Standard check-out time is <strong>10:00</strong>. Late departures should be "
      "arranged in advance with the Front Desk.<br>"
      "    3. I agree to settle all room accommodation, restaurant, bar, minibar, and incidental "
      "charges posted to folio <strong>FL-2025-0007</strong> on or before departure.<br>"
      "    4. Payment details: M-Pesa Paybill: 522533 | Account: Room No"
      "<br><strong>Special Requests / Notes:</strong> Late arrival"
      "  </div>"
      "  <div class=\"jr-signs\">"
      "    <div><div class=\"jr-sign-line\">Guest Signature &amp; Date</div></div>"
      "    <div><div class=\"jr-sign-line\">ID / Passport Sighted By</div></div>"
      "    <div><div class=\"jr-sign-line\">Front Desk Receptionist</div></div>"
      "  </div>"
      "  <div class=\"jr-foot\"><div>" +
      F::BarcodeSvg("FL-2025-0007") + "</div>" + F::StampSvg(s, "2025-03-14", "CHECK-IN") +
      "</div></div>";
  // Any change to spacing, order or escaping anywhere in the card breaks this single comparison.
  EXPECT_EQ(F::RegistrationCardHtml(b, s), expected);
}

}  // namespace
}  // namespace zanovi::receipt_tests
