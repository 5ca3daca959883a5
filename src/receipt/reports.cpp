// The four management reports: occupancy and night audit; revenue, VAT, levy
// and collections; the official guest ID register; the housekeeping sheet.
// Unlike the folio and the card, a report reads the store itself.
#include "common/text.h"
#include "db/period_listings.h"
#include "db/value_rules.h"
#include "platform/clock.h"
#include "receipt/internal/markup.h"
#include "receipt/receipt_formatter.h"

namespace zanovi {

using namespace receipt_internal;

namespace {

using F = TReceiptFormatter;

// How many rows each report lists at most.
constexpr int kBookingRowLimit = 120;
// Row cap for the guest register; the booking reports use kBookingRowLimit.
constexpr int kGuestRowLimit = 300;

const char* const kEmptyRowOpen = "<tr><td colspan=\"";
const char* const kEmptyRowStyle = "\" style=\"text-align:center;color:#64748b\">";

// A single centred cell spanning `columns`, shown when a report has no rows. The message is
// inserted unescaped, so only literals are passed.
std::string EmptyRow(int columns, const char* message) {
  return std::string(kEmptyRowOpen) + std::to_string(columns) + kEmptyRowStyle + message +
         "</td></tr>";
}

// "1 Dec 2026": the day without padding, the month's short English name, the year.
std::string DayMonthYearText(const std::string& date_text) {
  // Indexed by month - 1, so January is entry 0.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CalendarDate date;
  // A text that does not parse as an ISO date is shown as it stands, escaped.
  if (!TryParseIsoDate(date_text, date)) return F::EscapeHtml(date_text);
  // Built from parsed numbers and fixed month names, so this text needs no escaping.
  return std::to_string(date.day) + " " + kMonths[date.month - 1] + " " + std::to_string(date.year);
}

// "1 Dec 2026 – 31 Dec 2026" (an en dash between the days).
std::string PeriodText(const TReportPeriod& period) {
  // Each end falls back to its own escaped raw text, so one unparsable end does not hide the
  // other.
  return DayMonthYearText(period.from) + " – " + DayMonthYearText(period.to);
}

// What each report builder hands to BuildReport: the heading for the document box, and the
// report's own grid and table.
struct ReportBody {
  std::string title;  // already escaped
  std::string html;
};

// The grid figures come from `stats`, which BuildReport fills for the period or for the whole
// history. The rows come from the matching night-audit listing, capped at kBookingRowLimit.
ReportBody OccupancyBody(THotelPmsDB& store, const TDashboardStats& stats,
                         const TReportPeriod* period) {
  std::string grid = "<div class=\"jr-grid\">";
  grid += "  <div class=\"jr-kv\"><strong>Live Occupancy Rate:</strong> <strong>";
  grid += PercentText(stats.occupancyPct);
  grid += "</strong> (" + std::to_string(stats.occupiedRooms) + " of " +
          std::to_string(stats.totalRooms) + " Rooms Occupied)<br>";
  grid += "  <strong>Active In-House Stays:</strong> " + std::to_string(stats.activeStaysCount) +
          " &bull; Upcoming Reservations: " + std::to_string(stats.reservedCount) + "</div>";
  grid += "  <div class=\"jr-kv\"><strong>Average Daily Rate (ADR):</strong> <strong>";
  grid += Money(stats.adrKES) + "</strong> (" + std::to_string(stats.totalRoomNightsSold) +
          " Room-Nights Sold)<br>";
  grid += "  <strong>RevPAR (Per Available Room):</strong> " + Money(stats.revParKES) + "</div>";
  grid += "</div>";

  std::string rows;
  // With a period, the period listing decides which stays count; without one, the store's own
  // night-audit list is used.
  const std::vector<TBookingRecord> bookings =
      period != nullptr ? ListNightAuditBookingsInPeriod(store, *period, kBookingRowLimit)
                        : store.ListNightAuditBookings(kBookingRowLimit);
  for (const TBookingRecord& b : bookings) {
    // Each c_str() points into a temporary that lives until the end of this full expression, so
    // the pointers stay valid while Format runs. Statuses show with underscores turned into
    // spaces.
    rows += Format(
        "<tr><td><strong>%s</strong></td><td><strong>Room %s</strong><br><span "
        "style=\"font-size:11px;color:#64748b\">%s</span></td><td>%s<br><span "
        "style=\"font-size:11px;color:#64748b\">%s</span></td><td>%s &rarr; %s</td><td "
        "class=\"jr-num\">%d</td><td class=\"jr-num\">%s</td><td><strong>%s</strong></td><td "
        "class=\"jr-num\"><strong>%s</strong></td></tr>",
        F::EscapeHtml(b.folio_no).c_str(), F::EscapeHtml(b.room_no).c_str(),
        F::EscapeHtml(b.room_category).c_str(), F::EscapeHtml(b.guest_name).c_str(),
        F::EscapeHtml(b.guest_id_no).c_str(), F::EscapeHtml(b.check_in_date).c_str(),
        F::EscapeHtml(b.check_out_date).c_str(), b.nights, Money(b.nightly_rate_kes).c_str(),
        F::EscapeHtml(StatusWords(b.status)).c_str(), Money(b.balance_due_kes).c_str());
  }
  // Eight columns, matching the eight headings below.
  if (rows.empty()) rows = EmptyRow(8, "No bookings or in-house stays recorded yet.");

  std::string html = grid;
  html += "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\">";
  html +=
      "<thead><tr><th>Folio No</th><th>Room</th><th>Guest &amp; ID</th><th>Stay Dates</th>"
      "<th class=\"jr-num\">Nights</th><th class=\"jr-num\">Rate / Night</th><th>Status</th><th "
      "class=\"jr-num\">Balance</th></tr></thead>";
  html += "<tbody>" + rows + "</tbody></table></div>";
  // Escaping turns the ampersand into "&amp;", so the title goes into the page unchanged.
  return {F::EscapeHtml("OCCUPANCY, ADR & NIGHT AUDIT SUMMARY"), html};
}

// Like OccupancyBody, but the rows are uncancelled stays and the grid adds tax and collection
// totals. `settings` is read only for the rate labels.
ReportBody RevenueBody(THotelPmsDB& store, const TDashboardStats& stats,
                       const TPropertySettings& settings, const TReportPeriod* period) {
  std::string grid = "<div class=\"jr-grid\">";
  grid += "  <div class=\"jr-kv\"><strong>Room Accommodation Revenue:</strong> ";
  grid += Money(stats.roomRevenueKES);
  grid += "  <br><strong>Room Charges &amp; Minibar:</strong> " + Money(stats.extrasRevenueKES);
  grid += "  <br><strong>Gross Revenue Total:</strong> <strong>" + Money(stats.grossRevenueKES) +
          "</strong></div>";
  // The current settings' rates; each booking was taxed at the rates stored with it.
  grid += "  <div class=\"jr-kv\"><strong>VAT Collected (" + PercentText(settings.vat_rate) +
          "):</strong> " + Money(stats.totalVatKES);
  grid += "  <br><strong>Tourism / Catering Levy (" + PercentText(settings.catering_levy_rate) +
          "):</strong> " + Money(stats.totalLevyKES);
  // The three collection totals are shown side by side and are not summed here.
  grid += "  <br><strong>Collections:</strong> M-Pesa " + Money(stats.mpesaCollectedKES) +
          " | Cash " + Money(stats.cashCollectedKES) + " | Card/Bank " +
          Money(stats.cardBankCollectedKES) + "</div>";
  grid += "</div>";

  std::string rows;
  const std::vector<TBookingRecord> bookings =
      period != nullptr ? ListUncancelledBookingsInPeriod(store, *period, kBookingRowLimit)
                        : store.ListUncancelledBookings(kBookingRowLimit);
  for (const TBookingRecord& b : bookings) {
    // Each row adds VAT and levy into one column; the grid above keeps the two totals apart.
    rows += Format(
        "<tr><td><strong>%s</strong><br><span style=\"font-size:11px;color:#64748b\">%s</span>"
        "</td><td><strong>%s</strong><br><span style=\"font-size:11px;color:#64748b\">Room %s (%d "
        "Nights)</span></td><td class=\"jr-num\">%s</td><td class=\"jr-num\">%s</td><td "
        "class=\"jr-num\">%s</td><td class=\"jr-num\"><strong>%s</strong></td><td "
        "class=\"jr-num\">%s</td><td class=\"jr-num\"><strong>%s</strong></td></tr>",
        F::EscapeHtml(b.folio_no).c_str(), F::EscapeHtml(b.check_in_date).c_str(),
        F::EscapeHtml(b.guest_name).c_str(), F::EscapeHtml(b.room_no).c_str(), b.nights,
        Money(b.room_total_kes).c_str(), Money(b.extras_total_kes).c_str(),
        Money(b.vat_amount_kes + b.levy_amount_kes).c_str(), Money(b.gross_total_kes).c_str(),
        Money(b.paid_total_kes).c_str(), Money(b.balance_due_kes).c_str());
  }
  // Eight columns again, matching the headings.
  if (rows.empty()) rows = EmptyRow(8, "No stay folios recorded yet.");

  std::string html = grid;
  html += "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\">";
  html +=
      "<thead><tr><th>Folio / Date</th><th>Guest &amp; Room</th><th class=\"jr-num\">Room "
      "KES</th>";
  html +=
      "<th class=\"jr-num\">Extras KES</th><th class=\"jr-num\">VAT+Levy</th><th "
      "class=\"jr-num\">Gross Total</th>";
  html += "<th class=\"jr-num\">Paid</th><th class=\"jr-num\">Balance</th></tr></thead>";
  html += "<tbody>" + rows + "</tbody></table></div>";
  return {F::EscapeHtml("REVENUE, VAT, TOURISM LEVY & COLLECTIONS REPORT"), html};
}

// Uses no dashboard figures: only the guest listing, capped at kGuestRowLimit.
ReportBody GuestRegisterBody(THotelPmsDB& store, const TReportPeriod* period) {
  std::string rows;
  const std::vector<TGuestRecord> guests =
      period != nullptr ? ListGuestsByStaysInPeriod(store, *period, kGuestRowLimit)
                        : store.ListGuestsByStays(kGuestRowLimit);
  for (const TGuestRecord& g : guests) {
    // Phone and email show a dash when empty; created_at is cut to its first 10 characters, never
    // in the middle of one.
    rows += Format(
        "<tr><td><code>%s</code></td><td><strong>%s</strong></td><td>%s</td><td>%s</td><td>%s"
        "</td><td class=\"jr-num\"><strong>%d</strong></td><td>%s</td></tr>",
        F::EscapeHtml(g.id_passport_no).c_str(), F::EscapeHtml(g.full_name).c_str(),
        F::EscapeHtml(g.nationality).c_str(), EscapedOrDash(g.phone).c_str(),
        EscapedOrDash(g.email).c_str(), g.stay_count,
        F::EscapeHtml(Utf8Prefix(g.created_at, 10)).c_str());
  }
  // Seven columns, matching the headings.
  if (rows.empty()) rows = EmptyRow(7, "No guests registered yet.");

  std::string html =
      "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\"><thead><tr><th>ID / Passport "
      "No</th><th>Full Guest Name</th><th>Nationality</th><th>Phone</th><th>Email</th><th "
      "class=\"jr-num\">Stays</th><th>Registered</th></tr></thead><tbody>";
  html += rows + "</tbody></table></div>";
  return {F::EscapeHtml("OFFICIAL GUEST ID / PASSPORT REGISTER"), html};
}

// Always shows the rooms as they are now: neither the listing nor these counts take a period, even
// when BuildReport has one.
ReportBody HousekeepingBody(THotelPmsDB& store, const TDashboardStats& stats) {
  std::string grid = "<div class=\"jr-grid\">";
  grid += "  <div class=\"jr-kv\"><strong>Available &amp; Clean:</strong> " +
          std::to_string(stats.availableRooms) + "  &bull; <strong>Occupied:</strong> " +
          std::to_string(stats.occupiedRooms) + "</div>";
  grid += "  <div class=\"jr-kv\"><strong>Dirty (Needs Turnover):</strong> " +
          std::to_string(stats.dirtyRooms) + "  &bull; <strong>Maintenance:</strong> " +
          std::to_string(stats.maintenanceRooms) + "</div>";
  grid += "</div>";

  std::string rows;
  for (const TRoomListRecord& listed : store.ListRoomsWithActiveStay()) {
    const TRoomRecord& room = listed.room;
    std::string occupant;
    // An active stay shows its guest and check-out. Otherwise the room notes are shown, and with
    // no notes "Ready / Vacant".
    if (listed.has_active_stay)
      occupant = listed.active_guest + " (Out: " + listed.active_checkout + ")";
    if (occupant.empty()) occupant = room.notes;
    if (occupant.empty()) occupant = "Ready / Vacant";
    // The occupant text is escaped as a whole, so guest names and notes are escaped too. The last
    // column is a blank line for a handwritten signature.
    rows += Format(
        "<tr><td><strong>%s</strong></td><td>%s</td><td>%s</td><td class=\"jr-num\">%s</td><td>"
        "<strong>%s</strong></td><td>%s</td><td>________________</td></tr>",
        F::EscapeHtml(room.room_no).c_str(), F::EscapeHtml(room.category).c_str(),
        F::EscapeHtml(room.floor_wing).c_str(), Money(room.nightly_rate_kes).c_str(),
        F::EscapeHtml(room.status).c_str(), F::EscapeHtml(occupant).c_str());
  }
  // Seven columns, matching the headings.
  if (rows.empty()) rows = EmptyRow(7, "No rooms added yet.");

  std::string html = grid;
  html += "<div class=\"jr-table-wrap\"><table class=\"jr-tbl\">";
  html +=
      "<thead><tr><th>Room No</th><th>Category</th><th>Floor / Wing</th><th "
      "class=\"jr-num\">Rate / Night</th>";
  html += "<th>Status</th><th>Current Occupant / Notes</th><th>Housekeeper Sign</th></tr></thead>";
  html += "<tbody>" + rows + "</tbody></table></div>";
  return {F::EscapeHtml("HOUSEKEEPING STATUS & ROOM READINESS SHEET"), html};
}

}  // namespace

// Example: "  Revenue " becomes "revenue". "Guest Register" lower-cases to "guest register", with
// a space, which matches nothing and selects "occupancy".
std::string TReceiptFormatter::NormalizeReportKind(std::string_view kind) {
  const std::string key = LowerAscii(Trim(kind));
  if (key == "revenue" || key == "guest_register" || key == "housekeeping") return key;
  return "occupancy";
}

namespace {

// The report; `period` null for the whole history.
std::string BuildReport(THotelPmsDB& store, std::string_view kind, const TReportPeriod* period) {
  // Settings and stats are read on every call, so each report reflects the store at that moment.
  TPropertySettings s;
  store.GetSettings(s);
  TDashboardStats stats;
  // With a period, the stats cover that period's stays. The summary grid below and the body grids
  // share this one set.
  if (period != nullptr)
    GetPeriodDashboardStats(store, *period, stats);
  else
    store.GetDashboardStats(stats);
  const std::string report_kind = F::NormalizeReportKind(kind);
  // "Today" comes from the store's clock; the same text goes into the heading, the barcode and the
  // stamp.
  const std::string today = DateText(DateOf(store.clock().Now()));

  ReportBody body;
  // Only the canonical names arrive here, and anything else was already mapped to occupancy.
  if (report_kind == "revenue")
    body = RevenueBody(store, stats, s, period);
  else if (report_kind == "guest_register")
    body = GuestRegisterBody(store, period);
  else if (report_kind == "housekeeping")
    body = HousekeepingBody(store, stats);
  else
    body = OccupancyBody(store, stats, period);

  // Draws a slightly smaller crest than the registration card (56 against 58).
  std::string out = FrameTop(s, 56);
  out += "      <div class=\"jr-sub\">" + F::EscapeHtml(s.address_line) + " &bull; " +
         F::EscapeHtml(s.phone_email) + "</div>";
  out += "      <div class=\"jr-sub\">KRA PIN: " + F::EscapeHtml(s.kra_pin) + " &bull; " +
         F::EscapeHtml(s.paybill_till) + "</div>";
  // Closes the title div and the brand block opened by FrameTop.
  out += "    </div></div>";
  out += "    <div class=\"jr-docbox\">";
  out += "      <span class=\"jr-badge\">NIGHT AUDIT &amp; PROPERTY REPORT</span>";
  out += "      <div style=\"font-size:12.5px;font-weight:900;margin-top:6px\">" + body.title +
         "</div>";
  out += "      <div class=\"jr-sub\">Generated: " + today + "</div>";
  // The period line appears only for period reports. The housekeeping sheet gets it too, though
  // its body ignores the period.
  if (period != nullptr)
    out += "      <div class=\"jr-sub\">Period: " + PeriodText(*period) + "</div>";
  out += "    </div>";
  out += "  </div>";

  // A summary shared by all four reports, placed above the report's own body.
  out += "  <div class=\"jr-grid\">";
  out += "    <div class=\"jr-kv\"><strong>Gross Property Revenue:</strong> " +
         Money(stats.grossRevenueKES) + " (Paid: " + Money(stats.totalPaidKES) + ")</div>";
  out += "    <div class=\"jr-kv\"><strong>Open Folio Balances:</strong> " +
         Money(stats.openFoliosBalanceKES) +
         " &bull; Check-Outs Due Today: " + std::to_string(stats.checkoutsDueTodayCount) + "</div>";
  out += "  </div>";

  out += body.html;

  out += "  <div class=\"jr-signs\">";
  // Settings titles are escaped because SignatureCell inserts its argument as given.
  out += SignatureCell(F::EscapeHtml(s.sign1_title));
  out += SignatureCell(F::EscapeHtml(s.sign2_title));
  out += SignatureCell(F::EscapeHtml(s.sign3_title));
  out += "  </div>";
  out += "  <div class=\"jr-foot\"><div>";
  // The barcode encodes "AUDIT-" followed by today's text.
  out += F::BarcodeSvg("AUDIT-" + today);
  out += "    <div class=\"jr-sub\" style=\"margin-top:6px\">" + F::EscapeHtml(s.folio_footer) +
         "</div></div>";
  // StampSvg keeps the first 10 characters of today's text for its lower arc.
  out += F::StampSvg(s, today, "NIGHT AUDIT");
  out += "</div>";
  // Closes the paper opened by FrameTop.
  out += "</div>";
  return out;
}

}  // namespace

// Covers the whole history: BuildReport runs with no period.
std::string TReceiptFormatter::ReportHtml(THotelPmsDB& store, std::string_view kind) {
  return BuildReport(store, kind, nullptr);
}

std::string TReceiptFormatter::ReportHtml(THotelPmsDB& store, std::string_view kind,
                                          const TReportPeriod& period) {
  return BuildReport(store, kind, &period);
}

}  // namespace zanovi
