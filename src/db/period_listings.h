// Listings and figures over a span of hotel days: the management reports and
// the folio export by period, and the nightly occupancy and revenue figures.
// Free functions over the store's connection; like every store read they run
// with the store lock held by the caller and throw sql::DbError on failure.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/hotel_pms_db.h"
#include "db/records.h"

namespace zanovi {

// A span of hotel days, both ends included, as yyyy-mm-dd texts.
struct TReportPeriod {
  std::string from;
  std::string to;
};

// Reads a period from two request texts (each exactly yyyy-mm-dd, surrounding
// blanks ignored). False when either is not a date of the calendar or the
// first falls after the last.
bool ParseReportPeriod(std::string_view from, std::string_view to, TReportPeriod& period);

// Nights from the first day to the last, both included (1 for a single day).
int PeriodNights(const TReportPeriod& period);

// ---- Stays of a period ----
// A stay belongs to a period when its dates overlap it: it arrives on or
// before the last day and leaves after the first. A stay of no nights
// (check-out on the arrival day) belongs to the period holding its arrival day.
// Every listing keeps the order and the row limit of its all-time counterpart
// in THotelPmsDB.

// Not cancelled, newest first (the revenue report).
std::vector<TBookingRecord> ListUncancelledBookingsInPeriod(THotelPmsDB& store,
                                                            const TReportPeriod& period, int limit);
// Not cancelled; in house, then reservations, then the rest, newest first
// within each (the night audit).
std::vector<TBookingRecord> ListNightAuditBookingsInPeriod(THotelPmsDB& store,
                                                           const TReportPeriod& period, int limit);
// Guests with a stay of the period that was not cancelled, most stays first,
// ties by name (the guest register).
std::vector<TGuestRecord> ListGuestsByStaysInPeriod(THotelPmsDB& store, const TReportPeriod& period,
                                                    int limit);
// Every stay of the period, cancelled ones included, newest first (the folio CSV).
void ForEachBookingInPeriodNewestFirst(THotelPmsDB& store, const TReportPeriod& period,
                                       const std::function<void(const TBookingRecord&)>& visit);

// One charge or payment line of a folio, with the stay it belongs to.
struct TFolioLineRecord {
  std::string folio_no;
  std::string guest_name;
  std::string room_no;
  std::string line_type;  // CHARGE or PAYMENT
  std::string posted_at;
  std::string category;     // a charge's category; a payment's kind
  std::string description;  // a charge's description; a payment's notes
  double qty = 0;
  double unit_price_kes = 0;
  double amount_kes = 0;
  std::string payment_mode;
  std::string receipt_no;
  std::string reference_code;
  std::string posted_by;
};

// Every charge and payment line, newest stay first and each stay's charges
// before its payments, oldest line first; only the stays of `period` when it
// is given.
void ForEachFolioLine(THotelPmsDB& store, const TReportPeriod* period,
                      const std::function<void(const TFolioLineRecord&)>& visit);

// The dashboard figures with the money, the room-nights and the collections
// taken over the period's stays (revenue, taxes, paid and open balances over
// those not cancelled; collections over the payments of all of them), ADR and
// RevPAR derived from those. Room counts, stay counts and the check-outs due
// today describe the property now, as on the dashboard.
void GetPeriodDashboardStats(THotelPmsDB& store, const TReportPeriod& period,
                             TDashboardStats& stats);

// ---- Nightly figures ----
struct TNightFigures {
  std::string date;             // yyyy-mm-dd
  int rooms_occupied = 0;       // rooms with a stay that night
  double occupancy_pct = 0;     // rooms_occupied * 100 / total rooms, two decimals
  double room_revenue_kes = 0;  // each stay's room total spread evenly over its nights
};

// One entry per night of the period, in date order. A night counts a stay
// that is not cancelled when check_in_date <= night < check_out_date.
// `total_rooms` receives the property's current room count. Reads only the
// stays that overlap the period (a range on check_out_date), never the whole
// history.
std::vector<TNightFigures> NightlyFigures(THotelPmsDB& store, const TReportPeriod& period,
                                          int& total_rooms);

}  // namespace zanovi
