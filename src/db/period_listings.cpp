// Listings and figures over a span of hotel days. Every query binds the
// period's days; the SQL texts are this file's own.
#include "db/period_listings.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "db/internal/row_readers.h"
#include "db/value_rules.h"

namespace zanovi {

namespace {

// The stays whose dates overlap [:from, :to]. The first term is implied by the
// others; it is there so that the range index on check_out_date finds the rows.
// A stay of no nights leaves on its arrival day and counts on that day.
#define ZANOVI_STAY_IN_PERIOD                             \
  "check_out_date >= :from AND check_in_date <= :to AND " \
  "(check_out_date > :from OR check_in_date >= :from)"
// The same as a list of ids: listed newest first, the period's rows are found
// through the index and then read by id, where a plain WHERE would walk the
// whole history backwards by id.
#define ZANOVI_ID_IN_PERIOD "id IN (SELECT id FROM bookings WHERE " ZANOVI_STAY_IN_PERIOD ")"

// Every SQL text passed here must name :from and :to. The statement is returned before any step,
// so a caller can still bind :limit on it.
sql::Statement PeriodQuery(THotelPmsDB& store, const char* sql_text, const TReportPeriod& period) {
  sql::Statement rows = store.Prepare(sql_text);
  rows.Bind(":from", period.from);
  rows.Bind(":to", period.to);
  return rows;
}

std::vector<TBookingRecord> BookingList(THotelPmsDB& store, const char* sql_text,
                                        const TReportPeriod& period, int limit) {
  std::vector<TBookingRecord> bookings;
  sql::Statement rows = PeriodQuery(store, sql_text, period);
  rows.Bind(":limit", limit);
  while (rows.Step()) internal::ReadBookingRow(rows, bookings.emplace_back());
  return bookings;
}

// Whole cents of a stored amount, as the dashboard's running sums count them.
int64_t Cents(double amount) { return std::llround(THotelPmsDB::RoundMoney(amount) * 100.0); }

double Kes(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Turns an exact yyyy-mm-dd text into a day number so that days can be subtracted. Any other
// length or an impossible date returns false and leaves day untouched.
bool ReadDay(std::string_view text, int64_t& day) {
  CalendarDate date;
  if (text.size() != 10 || !TryParseIsoDate(text, date)) return false;
  day = DaysFromCivil(date);
  return true;
}

}  // namespace

bool ParseReportPeriod(std::string_view from, std::string_view to, TReportPeriod& period) {
  CalendarDate first;
  CalendarDate last;
  const std::string_view from_text = TrimView(from);
  const std::string_view to_text = TrimView(to);
  if (from_text.size() != 10 || to_text.size() != 10) return false;
  if (!TryParseIsoDate(from_text, first) || !TryParseIsoDate(to_text, last)) return false;
  // Equal days pass and give a one-day period. The period is written only after every check
  // passes, so on false the caller's period is unchanged. Its texts come from DateText of the
  // parsed dates, not the raw input.
  if (DaysFromCivil(first) > DaysFromCivil(last)) return false;
  period.from = DateText(first);
  period.to = DateText(last);
  return true;
}

int PeriodNights(const TReportPeriod& period) {
  int64_t first = 0;
  int64_t last = 0;
  // An unreadable end or a reversed span gives 0 instead of a negative count. Both ends are
  // included: day numbers 100 and 102 give 3.
  if (!ReadDay(period.from, first) || !ReadDay(period.to, last) || last < first) return 0;
  return static_cast<int>(last - first + 1);
}

std::vector<TBookingRecord> ListUncancelledBookingsInPeriod(THotelPmsDB& store,
                                                            const TReportPeriod& period,
                                                            int limit) {
  return BookingList(store,
                     "SELECT * FROM bookings WHERE status <> 'CANCELLED' AND " ZANOVI_ID_IN_PERIOD
                     " ORDER BY id DESC LIMIT :limit;",
                     period, limit);
}

std::vector<TBookingRecord> ListNightAuditBookingsInPeriod(THotelPmsDB& store,
                                                           const TReportPeriod& period, int limit) {
  return BookingList(store,
                     "SELECT * FROM bookings WHERE status <> 'CANCELLED' AND " ZANOVI_ID_IN_PERIOD
                     " ORDER BY CASE status WHEN 'CHECKED_IN' THEN 1 WHEN 'RESERVED' THEN 2 ELSE 3 "
                     "END, id DESC LIMIT :limit;",
                     period, limit);
}

// The IN subselect matches on guest id, so a guest with several stays in the period appears once.
// Order uses the guest's stored stay_count, not a count of the period's stays.
std::vector<TGuestRecord> ListGuestsByStaysInPeriod(THotelPmsDB& store, const TReportPeriod& period,
                                                    int limit) {
  std::vector<TGuestRecord> guests;
  sql::Statement rows =
      PeriodQuery(store,
                  "SELECT * FROM guests WHERE id IN (SELECT guest_id FROM bookings WHERE status <> "
                  "'CANCELLED' AND " ZANOVI_STAY_IN_PERIOD
                  ") ORDER BY stay_count DESC, full_name ASC "
                  "LIMIT :limit;",
                  period);
  rows.Bind(":limit", limit);
  while (rows.Step()) internal::ReadGuestRow(rows, guests.emplace_back());
  return guests;
}

// Unlike the listings, this keeps cancelled stays and applies no limit. visit sees one reused
// record that the next row overwrites.
void ForEachBookingInPeriodNewestFirst(THotelPmsDB& store, const TReportPeriod& period,
                                       const std::function<void(const TBookingRecord&)>& visit) {
  sql::Statement rows = PeriodQuery(
      store, "SELECT * FROM bookings WHERE " ZANOVI_ID_IN_PERIOD " ORDER BY id DESC;", period);
  TBookingRecord booking;
  while (rows.Step()) {
    internal::ReadBookingRow(rows, booking);
    visit(booking);
  }
}

namespace {

// Both halves share one column list so that UNION ALL can merge them. A payment sets qty to 1 and
// its unit price to its amount. A charge fills the payment columns with empty texts. bid, part (0
// for a charge, 1 for a payment) and lid exist only for the final ORDER BY. The filter is pasted
// into both halves.
#define ZANOVI_FOLIO_LINES(booking_filter)                                                     \
  "SELECT b.folio_no, b.guest_name, b.room_no, 'CHARGE' AS line_type, c.charge_date AS "       \
  "posted_at, c.category, c.description, c.qty, c.unit_price_kes AS unit_price, c.amount_kes " \
  "AS amount, '' AS payment_mode, '' AS receipt_no, '' AS reference_code, c.posted_by, b.id "  \
  "AS bid, 0 AS part, c.id AS lid FROM folio_charges c JOIN bookings b ON b.id = "             \
  "c.booking_id " booking_filter                                                               \
  " UNION ALL SELECT b.folio_no, b.guest_name, b.room_no, 'PAYMENT', p.payment_date, "         \
  "p.payment_kind, p.notes, 1, p.amount_kes, p.amount_kes, p.payment_mode, p.receipt_no, "     \
  "p.reference_code, p.received_by, b.id, 1, p.id FROM folio_payments p JOIN bookings b ON "   \
  "b.id = p.booking_id " booking_filter " ORDER BY bid DESC, part, lid;"

}  // namespace

void ForEachFolioLine(THotelPmsDB& store, const TReportPeriod* period,
                      const std::function<void(const TFolioLineRecord&)>& visit) {
  // With no period the filter is empty, and every line of every stay is read. With a period, the
  // same named :from and :to slots serve both halves of the union, so one binding covers both.
  sql::Statement rows =
      period != nullptr
          ? PeriodQuery(
                store,
                ZANOVI_FOLIO_LINES(
                    "WHERE b.id IN (SELECT id FROM bookings WHERE " ZANOVI_STAY_IN_PERIOD ")"),
                *period)
          : store.Prepare(ZANOVI_FOLIO_LINES(""));
  // One line record is reused, but all of its fields are assigned on every row, so nothing carries
  // over from the previous line.
  TFolioLineRecord line;
  while (rows.Step()) {
    line.folio_no = rows.Text("folio_no");
    line.guest_name = rows.Text("guest_name");
    line.room_no = rows.Text("room_no");
    line.line_type = rows.Text("line_type");
    line.posted_at = rows.Text("posted_at");
    line.category = rows.Text("category");
    line.description = rows.Text("description");
    line.qty = rows.Real("qty");
    line.unit_price_kes = rows.Real("unit_price");
    line.amount_kes = rows.Real("amount");
    line.payment_mode = rows.Text("payment_mode");
    line.receipt_no = rows.Text("receipt_no");
    line.reference_code = rows.Text("reference_code");
    line.posted_by = rows.Text("posted_by");
    visit(line);
  }
}

void GetPeriodDashboardStats(THotelPmsDB& store, const TReportPeriod& period,
                             TDashboardStats& stats) {
  // Starts from the all-time dashboard figures. The money, the nights and the collections are then
  // overwritten with the period's values, and every other field keeps the dashboard's value.
  store.GetDashboardStats(stats);

  // Each amount is rounded to whole cents before it is added, so a sum over many stays stays
  // exact. Kes converts it back once at the end.
  int64_t room = 0, extras = 0, gross = 0, paid = 0, open = 0, vat = 0, levy = 0, nights = 0;
  {
    sql::Statement rows = PeriodQuery(
        store,
        "SELECT nights, room_total_kes, extras_total_kes, gross_total_kes, paid_total_kes, "
        "vat_amount_kes, levy_amount_kes, balance_due_kes FROM bookings WHERE status <> "
        "'CANCELLED' AND " ZANOVI_STAY_IN_PERIOD ";",
        period);
    while (rows.Step()) {
      room += Cents(rows.Real("room_total_kes"));
      extras += Cents(rows.Real("extras_total_kes"));
      gross += Cents(rows.Real("gross_total_kes"));
      paid += Cents(rows.Real("paid_total_kes"));
      vat += Cents(rows.Real("vat_amount_kes"));
      levy += Cents(rows.Real("levy_amount_kes"));
      const double balance = rows.Real("balance_due_kes");
      // A balance at or below kCentTolerance adds nothing to the open balance. This includes
      // overpaid folios with a negative balance.
      if (balance > kCentTolerance) open += Cents(balance);
      nights += rows.Int64("nights");
    }
  }
  int64_t mpesa = 0, cash = 0, card_bank = 0;
  {
    // Collections count the payments of every stay of the period, cancelled
    // ones included (a kept deposit was collected), as the dashboard does.
    sql::Statement rows = PeriodQuery(
        store,
        "SELECT payment_mode, amount_kes FROM folio_payments WHERE booking_id IN (SELECT id FROM "
        "bookings WHERE " ZANOVI_STAY_IN_PERIOD ");",
        period);
    while (rows.Step()) {
      const std::string mode = rows.Text("payment_mode");
      const int64_t cents = Cents(rows.Real("amount_kes"));
      // Modes are compared as exact texts. Any other text, including a differently cased one,
      // counts as card or bank.
      if (mode == "M-Pesa")
        mpesa += cents;
      else if (mode == "Cash")
        cash += cents;
      else
        card_bank += cents;
    }
  }

  stats.roomRevenueKES = Kes(room);
  stats.extrasRevenueKES = Kes(extras);
  stats.grossRevenueKES = Kes(gross);
  stats.totalPaidKES = Kes(paid);
  stats.openFoliosBalanceKES = Kes(open);
  stats.totalVatKES = Kes(vat);
  stats.totalLevyKES = Kes(levy);
  stats.totalRoomNightsSold = static_cast<int>(nights);
  stats.mpesaCollectedKES = Kes(mpesa);
  stats.cashCollectedKES = Kes(cash);
  stats.cardBankCollectedKES = Kes(card_bank);
  // ADR divides room revenue by room-nights sold, and RevPAR divides it by the room count. Each is
  // 0 when its divisor is below 1. For example, 10000.00 over 4 nights gives an ADR of 2500.00.
  stats.adrKES = stats.totalRoomNightsSold >= 1
                     ? THotelPmsDB::RoundMoney(stats.roomRevenueKES / stats.totalRoomNightsSold)
                     : 0;
  stats.revParKES =
      stats.totalRooms >= 1 ? THotelPmsDB::RoundMoney(stats.roomRevenueKES / stats.totalRooms) : 0;
}

std::vector<TNightFigures> NightlyFigures(THotelPmsDB& store, const TReportPeriod& period,
                                          int& total_rooms) {
  TDashboardStats stats;
  // Only totalRooms is taken from the dashboard figures. It is reported even when the period's
  // dates cannot be read and the result is empty.
  store.GetDashboardStats(stats);
  total_rooms = stats.totalRooms;

  int64_t first = 0;
  int64_t last = 0;
  if (!ReadDay(period.from, first) || !ReadDay(period.to, last) || last < first) return {};
  // One slot per night, with index 0 for the first day: day numbers 100 to 102 make three slots.
  const size_t night_count = static_cast<size_t>(last - first + 1);
  std::vector<double> revenue(night_count, 0.0);
  std::vector<std::vector<int>> rooms(night_count);

  // check_out_date > :from AND check_in_date <= :to: the stays with a night in
  // the period, found by a range on check_out_date. Stays of no nights have
  // no night to count and are left out here.
  sql::Statement rows = PeriodQuery(
      store,
      "SELECT room_id, check_in_date, check_out_date, room_total_kes FROM bookings WHERE "
      "check_out_date > :from AND check_in_date <= :to AND status <> 'CANCELLED';",
      period);
  while (rows.Step()) {
    int64_t arrival = 0;
    int64_t departure = 0;
    // Rows with an unreadable date, or with a departure that is not after the arrival, are
    // skipped. This also keeps the division below from dividing by zero.
    if (!ReadDay(rows.Text("check_in_date"), arrival) ||
        !ReadDay(rows.Text("check_out_date"), departure) || departure <= arrival)
      continue;
    // The room total is spread evenly over all the stay's nights, even those outside the period:
    // 9000.00 over three nights puts 3000.00 on each.
    const double per_night = rows.Real("room_total_kes") / static_cast<double>(departure - arrival);
    const int room_id = rows.Int("room_id");
    // Walks only the nights that lie in both the stay and the period. It starts at the later of
    // arrival and the first day, and ends before departure or after the last day. A stay from day
    // 98 to day 102, in a period of days 100 to 102, fills indexes 0 and 1.
    for (int64_t night = std::max(arrival, first); night < departure && night <= last; ++night) {
      const size_t index = static_cast<size_t>(night - first);
      revenue[index] += per_night;
      rooms[index].push_back(room_id);
    }
  }

  std::vector<TNightFigures> figures(night_count);
  for (size_t i = 0; i < night_count; ++i) {
    TNightFigures& night = figures[i];
    night.date = DateText(CivilFromDays(first + static_cast<int64_t>(i)));
    // Two stays recorded on one room for the same night still fill one room.
    std::sort(rooms[i].begin(), rooms[i].end());
    // After the sort, std::unique moves the repeated room ids to the end. The distance to its
    // result is the count of distinct rooms: rooms 4, 4 and 7 count as 2.
    night.rooms_occupied =
        static_cast<int>(std::unique(rooms[i].begin(), rooms[i].end()) - rooms[i].begin());
    // With no rooms the percentage stays 0 instead of dividing by zero. 3 occupied of 12 rooms
    // gives 25.00.
    if (total_rooms > 0)
      night.occupancy_pct = THotelPmsDB::RoundMoney(night.rooms_occupied * 100.0 / total_rooms);
    // Revenue is summed unrounded as doubles and rounded once per night here.
    night.room_revenue_kes = THotelPmsDB::RoundMoney(revenue[i]);
  }
  return figures;
}

#undef ZANOVI_ID_IN_PERIOD
#undef ZANOVI_STAY_IN_PERIOD

}  // namespace zanovi
