// The guest check-in registration card: identity particulars for the official
// guest register, stay dates and rate, the house terms the guest signs.
#include "common/text.h"
#include "receipt/internal/markup.h"
#include "receipt/receipt_formatter.h"

namespace zanovi {

using namespace receipt_internal;

// Builds the card only from the booking and the settings passed in; it reads no store.
std::string TReceiptFormatter::RegistrationCardHtml(const TBookingRecord& b,
                                                    const TPropertySettings& s) {
  // Escaped once and reused in the header and the terms.
  const std::string folio_no = EscapeHtml(b.folio_no);
  const std::string checkout_time = EscapeHtml(s.checkout_time);

  // FrameTop leaves the title div, brand block, header and paper open; the lines below close them
  // in that order.
  std::string out = FrameTop(s, 58);
  out += "      <div class=\"jr-sub\">" + EscapeHtml(s.address_line) + " &bull; " +
         EscapeHtml(s.phone_email) + "</div>";
  // Closes the title div and the brand block opened by FrameTop.
  out += "    </div></div>";
  out += "    <div class=\"jr-docbox\">";
  out += "      <span class=\"jr-badge\">GUEST CHECK-IN REGISTRATION CARD</span>";
  out +=
      "      <div style=\"font-size:16px;font-weight:900;margin-top:6px\">" + folio_no + "</div>";
  out += "      <div class=\"jr-sub\">Room " + EscapeHtml(b.room_no) + " &bull; " +
         EscapeHtml(b.room_category) + "</div>";
  out += "    </div>";
  // Closes the header; the paper stays open until the end.
  out += "  </div>";

  out += "  <div class=\"jr-sec-title\">Guest Identity &amp; Official Register Particulars</div>";
  out += "  <div class=\"jr-grid\">";
  out += "    <div class=\"jr-kv\"><strong>Full Legal Name:</strong> " + EscapeHtml(b.guest_name) +
         "</div>";
  out += "    <div class=\"jr-kv\"><strong>National ID / Passport No:</strong> " +
         EscapeHtml(b.guest_id_no) + "</div>";
  out += "    <div class=\"jr-kv\"><strong>Nationality:</strong> " +
         EscapeHtml(b.guest_nationality) + "</div>";
  // The phone is the only particular shown as a dash when empty; the other fields print blank.
  out += "    <div class=\"jr-kv\"><strong>Mobile Telephone:</strong> " +
         EscapedOrDash(b.guest_phone) + "</div>";
  out += "    <div class=\"jr-kv\"><strong>Arrival Date:</strong> " + EscapeHtml(b.check_in_date) +
         " (Standard Check-In: " + EscapeHtml(s.checkin_time) + ")</div>";
  out += "    <div class=\"jr-kv\"><strong>Departure Date:</strong> " +
         EscapeHtml(b.check_out_date) + " (Standard Check-Out: " + checkout_time + ")</div>";
  out += "    <div class=\"jr-kv\"><strong>Duration &amp; Rate:</strong> " +
         std::to_string(b.nights) + " Night(s) @ " + Money(b.nightly_rate_kes) + "/night</div>";
  out += "    <div class=\"jr-kv\"><strong>Guests in Room:</strong> " + std::to_string(b.adults) +
         " Adult(s), " + std::to_string(b.children) + " Child(ren)</div>";
  out += "    <div class=\"jr-kv\"><strong>Room Charge Total:</strong> " + Money(b.room_total_kes) +
         "</div>";
  // Everything paid so far, not only the deposit taken at arrival.
  out += "    <div class=\"jr-kv\"><strong>Deposit Paid on Arrival:</strong> " +
         Money(b.paid_total_kes) + "</div>";
  out += "  </div>";

  out += "  <div class=\"jr-policy\">";
  out += "    <strong>Guest Declaration &amp; House Terms:</strong><br>";
  out +=
      "    1. I confirm that the identity particulars provided above are accurate for the "
      "official hotel guest register.<br>";
  out += "    2. Standard check-out time is <strong>" + checkout_time +
         "</strong>. Late departures should be arranged in advance with the Front Desk.<br>";
  out +=
      "    3. I agree to settle all room accommodation, restaurant, bar, minibar, and incidental "
      "charges posted to folio <strong>" +
      folio_no + "</strong> on or before departure.<br>";
  out += "    4. Payment details: " + EscapeHtml(s.paybill_till);
  // Notes appear only when not blank, inside the terms block after item 4.
  if (!IsBlank(b.notes)) {
    out += "<br><strong>Special Requests / Notes:</strong> " + EscapeHtml(b.notes);
  }
  out += "  </div>";

  out += "  <div class=\"jr-signs\">";
  // Literal titles already carry their entities. The settings title below is escaped because
  // SignatureCell inserts its argument as given.
  out += SignatureCell("Guest Signature &amp; Date");
  out += SignatureCell("ID / Passport Sighted By");
  out += SignatureCell(EscapeHtml(s.sign1_title));
  out += "  </div>";
  out += "  <div class=\"jr-foot\"><div>";
  // The raw folio number is passed; BarcodeSvg escapes its caption itself.
  out += BarcodeSvg(b.folio_no);
  out += "</div>";
  // StampSvg keeps only the first 10 characters of the check-in date for its lower arc.
  out += StampSvg(s, b.check_in_date, "CHECK-IN");
  out += "</div>";
  // Closes the paper opened by FrameTop.
  out += "</div>";
  return out;
}

}  // namespace zanovi
