// The guest folio invoice: running folio while in house, final bill at
// check-out, receipt once paid. Every total comes from the booking as stored.
#include "common/text.h"
#include "db/value_rules.h"
#include "receipt/internal/markup.h"
#include "receipt/receipt_formatter.h"

namespace zanovi {

using namespace receipt_internal;

namespace {

// The first row is the room stay, dated at check-in. It shows the nightly rate both in the
// description and as the unit rate, nights as the quantity, and the stored room total as the
// amount; nights times rate is not recomputed. One row follows for each folio charge, in stored
// order.
std::string ItemRows(const TBookingRecord& b) {
  using F = TReceiptFormatter;
  const std::string rate = Money(b.nightly_rate_kes);
  std::string rows = Format(
      "<tr><td>%s</td><td><strong>Room Stay</strong></td><td>Room %s (%s) &mdash; %d Night(s) "
      "&times; %s</td><td class=\"jr-num\">%d</td><td class=\"jr-num\">%s</td><td "
      "class=\"jr-num\"><strong>%s</strong></td></tr>",
      F::EscapeHtml(b.check_in_date).c_str(), F::EscapeHtml(b.room_no).c_str(),
      F::EscapeHtml(b.room_category).c_str(), b.nights, rate.c_str(), b.nights, rate.c_str(),
      Money(b.room_total_kes).c_str());
  for (const TFolioChargeRecord& c : b.charges) {
    rows += Format(
        "<tr><td>%s</td><td>%s</td><td>%s</td><td class=\"jr-num\">%s</td><td "
        "class=\"jr-num\">%s</td><td class=\"jr-num\"><strong>%s</strong></td></tr>",
        F::EscapeHtml(Utf8Prefix(c.charge_date, 16)).c_str(), F::EscapeHtml(c.category).c_str(),
        F::EscapeHtml(c.description).c_str(),
        F::EscapeHtml(THotelPmsDB::FormatQuantity(c.qty)).c_str(), Money(c.unit_price_kes).c_str(),
        Money(c.amount_kes).c_str());
  }
  return rows;
}

std::string PaymentRows(const TBookingRecord& b) {
  using F = TReceiptFormatter;
  // With no payments, a single placeholder row spans the six header columns, so the table never
  // renders empty.
  if (b.payments.empty()) {
    return "<tr><td colspan=\"6\" style=\"text-align:center;color:#64748b\">No deposits or "
           "payments recorded yet.</td></tr>";
  }
  std::string rows;
  for (const TFolioPaymentRecord& p : b.payments) {
    rows += Format(
        "<tr><td><code>%s</code></td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td "
        "class=\"jr-num\"><strong>%s</strong></td></tr>",
        F::EscapeHtml(p.receipt_no).c_str(), F::EscapeHtml(Utf8Prefix(p.payment_date, 16)).c_str(),
        F::EscapeHtml(p.payment_kind).c_str(), F::EscapeHtml(p.payment_mode).c_str(),
        EscapedOrDash(p.reference_code).c_str(), Money(p.amount_kes).c_str());
  }
  return rows;
}

}  // namespace

std::string TReceiptFormatter::FolioHtml(const TBookingRecord& b, const TPropertySettings& s) {
  // Only a balance above kCentTolerance counts as due. Anything at or below it, a negative balance
  // included, shows as settled.
  const bool balance_due = b.balance_due_kes > kCentTolerance;
  const char* balance_label = balance_due ? "BALANCE DUE" : "FOLIO SETTLED IN FULL";
  const char* balance_color = balance_due ? "#b45309" : "#0f766e";
  // Stamp choice: any settled folio gets SETTLED. An unpaid balance gets BALANCE DUE once the
  // status is CHECKED_OUT, and OPEN FOLIO while the guest is still in house.
  const char* stamp_word = !balance_due                ? "SETTLED"
                           : b.status == "CHECKED_OUT" ? "BALANCE DUE"
                                                       : "OPEN FOLIO";
  // The taxes are inside the gross total, so they are subtracted from it. Example: gross 11,800,
  // VAT 1,600 and levy 200 give a net base of 10,000.
  const double net_base =
      THotelPmsDB::RoundMoney(b.gross_total_kes - b.vat_amount_kes - b.levy_amount_kes);

  // The sub-lines are appended inside markup left open by FrameTop, and the two closing tags that
  // follow them end it.
  std::string out = FrameTop(s, 58);
  // Sub-lines under the property name.
  out += "      <div class=\"jr-sub\">" + EscapeHtml(s.tagline) + "</div>";
  out += "      <div class=\"jr-sub\">" + EscapeHtml(s.address_line) + " &bull; " +
         EscapeHtml(s.phone_email) + "</div>";
  out += "      <div class=\"jr-sub\">KRA PIN: <strong>" + EscapeHtml(s.kra_pin) +
         "</strong> &bull; " + EscapeHtml(s.paybill_till) + "</div>";
  out += "    </div></div>";
  out += "    <div class=\"jr-docbox\">";
  out += "      <span class=\"jr-badge\">GUEST FOLIO INVOICE</span>";
  out += "      <div style=\"font-size:17px;font-weight:900;margin-top:6px\">" +
         EscapeHtml(b.folio_no) + "</div>";
  // The status is shown through StatusWords, while the raw code is what the stamp choice compares.
  out += "      <div class=\"jr-sub\">Status: <strong>" + EscapeHtml(StatusWords(b.status)) +
         "</strong></div>";
  out +=
      "      <div class=\"jr-sub\">Issued: " + EscapeHtml(Utf8Prefix(b.created_at, 16)) + "</div>";
  out += "    </div>";
  out += "  </div>";

  // Guest particulars.
  out += "  <div class=\"jr-grid\">";
  out += "    <div class=\"jr-kv\"><strong>Guest Name:</strong> " + EscapeHtml(b.guest_name) +
         "</div>";
  out += "    <div class=\"jr-kv\"><strong>Room &amp; Category:</strong> Room " +
         EscapeHtml(b.room_no) + " (" + EscapeHtml(b.room_category) + ")</div>";
  out += "    <div class=\"jr-kv\"><strong>ID / Passport No:</strong> " +
         EscapeHtml(b.guest_id_no) + " (" + EscapeHtml(b.guest_nationality) + ")</div>";
  out += "    <div class=\"jr-kv\"><strong>Check-In / Check-Out:</strong> " +
         EscapeHtml(b.check_in_date) + " &rarr; " + EscapeHtml(b.check_out_date) + " (" +
         std::to_string(b.nights) + " Night(s))</div>";
  out += "    <div class=\"jr-kv\"><strong>Guest Phone:</strong> " + EscapedOrDash(b.guest_phone) +
         "</div>";
  out += "    <div class=\"jr-kv\"><strong>Occupancy:</strong> " + std::to_string(b.adults) +
         " Adult(s), " + std::to_string(b.children) + " Child(ren)</div>";
  out += "  </div>";

  // Itemised charges.
  out += "  <div class=\"jr-sec-title\">Itemized Accommodation &amp; Room Charges</div>";
  out += "  <div class=\"jr-table-wrap\"><table class=\"jr-tbl\">";
  out +=
      "    <thead><tr><th>Date</th><th>Department</th><th>Description</th><th "
      "class=\"jr-num\">Qty</th><th class=\"jr-num\">Unit Rate</th><th class=\"jr-num\">Amount "
      "(KES)</th></tr></thead>";
  out += "    <tbody>";
  // Room and charge rows fill the six columns declared in the header above.
  out += ItemRows(b);
  out += "</tbody>";
  out += "  </table></div>";

  // Payments.
  out += "  <div class=\"jr-sec-title\">Deposits &amp; Payments Received</div>";
  out += "  <div class=\"jr-table-wrap\"><table class=\"jr-tbl\">";
  out +=
      "    <thead><tr><th>Receipt No</th><th>Date</th><th>Type</th><th>Mode</th><th>Reference</"
      "th><th class=\"jr-num\">Paid (KES)</th></tr></thead>";
  out += "    <tbody>";
  out += PaymentRows(b);
  out += "</tbody>";
  out += "  </table></div>";

  // Totals; the taxes are contained in the gross total.
  out += "  <div class=\"jr-grid\">";
  out += "    <div class=\"jr-kv\">";
  // Room and extras totals are printed as stored, and the gross total is not re-added from them.
  out += "      <strong>Room Accommodation:</strong> " + Money(b.room_total_kes) + "<br>";
  out += "      <strong>Room Charges &amp; Extras:</strong> " + Money(b.extras_total_kes) + "<br>";
  out +=
      "      <strong>Gross Folio Total:</strong> <strong>" + Money(b.gross_total_kes) + "</strong>";
  out += "    </div>";
  out += "    <div class=\"jr-kv\">";
  out += "      <strong>Net Base (Ex-Tax):</strong> " + Money(net_base) + "<br>";
  // Rates are shown through PercentText; VAT is labelled as included because it is part of the
  // gross.
  out += "      <strong>VAT (" + PercentText(b.vat_rate) + " Incl.):</strong> " +
         Money(b.vat_amount_kes) + "<br>";
  out += "      <strong>Tourism / Catering Levy (" + PercentText(b.levy_rate) + "):</strong> " +
         Money(b.levy_amount_kes);
  out += "    </div>";
  out += "  </div>";

  // Balance box.
  out += "  <div class=\"jr-tot\">";
  out += "    <div>";
  out +=
      "      <div style=\"font-size:11px;color:#475569;font-weight:800\">GROSS TOTAL IN "
      "WORDS</div>";
  // The amount in words is the gross total, not the balance or the amount paid.
  out += "      <div style=\"font-weight:800\">" +
         EscapeHtml(THotelPmsDB::AmountInWords(b.gross_total_kes)) + "</div>";
  out +=
      "      <div style=\"font-size:12px;color:#334155;margin-top:4px\">Total Paid to Date: "
      "<strong>" +
      Money(b.paid_total_kes) + "</strong></div>";
  out += "    </div>";
  out += "    <div style=\"text-align:right\">";
  // Label and colour both follow balance_due, so they always agree.
  out += std::string("      <div style=\"font-size:11px;font-weight:800;color:") + balance_color +
         "\">" + balance_label + "</div>";
  out += std::string("      <div style=\"font-size:23px;font-weight:900;color:") + balance_color +
         "\">" + Money(b.balance_due_kes) + "</div>";
  out += "    </div>";
  out += "  </div>";

  // Signatures and footer.
  out += "  <div class=\"jr-signs\">";
  // The guest cell uses a fixed caption, while the two staff titles come from settings and are
  // escaped.
  out += SignatureCell("Guest Signature");
  out += SignatureCell(EscapeHtml(s.sign1_title));
  out += SignatureCell(EscapeHtml(s.sign2_title));
  out += "  </div>";
  out += "  <div class=\"jr-foot\"><div>";
  // The barcode carries the folio number printed in the document box.
  out += BarcodeSvg(b.folio_no);
  out += "    <div class=\"jr-sub\" style=\"margin-top:6px\">" + EscapeHtml(s.folio_footer) +
         "</div></div>";
  // The stamp carries only the first ten characters of the check-in date, together with the stamp
  // word chosen above.
  out += StampSvg(s, Utf8Prefix(b.check_in_date, 10), stamp_word);
  out += "</div>";
  out += "</div>";
  return out;
}

}  // namespace zanovi
