#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

constexpr const char* kPaymentTerm =
    "    4. Payment details: M-Pesa Paybill: 522533 | Account: Room No";

TEST(RegistrationCardTest, NotesLineOnlyWithNotes) {
  struct Case {
    const char* name;
    const char* notes;
    const char* after_payment_terms;
  };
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
    TBookingRecord b = FixedBooking();
    b.notes = c.notes;
    const std::string card = F::RegistrationCardHtml(b, FixedSettings());
    EXPECT_NE(card.find(std::string(kPaymentTerm) + c.after_payment_terms), std::string::npos);
    EXPECT_EQ(card.find("<script"), std::string::npos);
  }
}

TEST(RegistrationCardTest, ParticularsSignaturesAndStamp) {
  TBookingRecord b = FixedBooking();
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
  EXPECT_NE(card.find("<strong>Duration &amp; Rate:</strong> 2 Night(s) @ KES 12,500.00/night"),
            std::string::npos);
  EXPECT_NE(card.find("<strong>Deposit Paid on Arrival:</strong> KES 15,000.00</div>"),
            std::string::npos);
  EXPECT_EQ(CountOf(card, "11:30"), 2u);
  EXPECT_NE(card.find("folio <strong>FL-2025-0007</strong> on or before departure."),
            std::string::npos);
  // The three signature cells: two fixed captions, then the sign-1 title.
  EXPECT_EQ(AllMatches(card, "<div class=\"jr-sign-line\">([^<]*)</div>"),
            (std::vector<std::string>{"Guest Signature &amp; Date", "ID / Passport Sighted By",
                                      "Front Desk Receptionist"}));
  EXPECT_EQ(card.find("Night Auditor"), std::string::npos);
  EXPECT_EQ(card.find(s.folio_footer), std::string::npos);
  EXPECT_EQ(card.find(s.kra_pin), std::string::npos);
  // The stamp reads CHECK-IN with the arrival date, whatever the status.
  EXPECT_NE(card.find("font-weight=\"900\">CHECK-IN</text></svg></div></div>"), std::string::npos);
  EXPECT_NE(card.find("rotate(-59.40 75 75)\">4</text>"), std::string::npos);
}

}  // namespace
}  // namespace zanovi::receipt_tests
