// GET "/api/state": the settings, the dashboard figures, the setup progress
// and the lists the front desk works from, in one JSON object.
#include <sqlite3.h>

#include <span>

#include "api/routes.h"
#include "db/value_rules.h"

namespace zanovi {

namespace {

// How a list row maps one result column to one JSON member.
enum class ColumnKind { kInt, kNum, kStr };
struct RowField {
  const char* key;
  const char* column;
  ColumnKind kind;
};

constexpr RowField kRoomRow[] = {
    {"id", "id", ColumnKind::kInt},
    {"roomNo", "room_no", ColumnKind::kStr},
    {"category", "category", ColumnKind::kStr},
    {"floorWing", "floor_wing", ColumnKind::kStr},
    {"nightlyRateKES", "nightly_rate_kes", ColumnKind::kNum},
    {"status", "status", ColumnKind::kStr},
    {"notes", "notes", ColumnKind::kStr},
    {"activeGuest", "active_guest", ColumnKind::kStr},
    {"activeFolio", "active_folio", ColumnKind::kStr},
    {"activeCheckOut", "active_checkout", ColumnKind::kStr},
};

constexpr RowField kGuestRow[] = {
    {"id", "id", ColumnKind::kInt},
    {"fullName", "full_name", ColumnKind::kStr},
    {"idPassportNo", "id_passport_no", ColumnKind::kStr},
    {"phone", "phone", ColumnKind::kStr},
    {"email", "email", ColumnKind::kStr},
    {"nationality", "nationality", ColumnKind::kStr},
    {"stayCount", "stay_count", ColumnKind::kInt},
    {"notes", "notes", ColumnKind::kStr},
    {"createdAt", "created_at", ColumnKind::kStr},
};

constexpr RowField kOpenStayRow[] = {
    {"id", "id", ColumnKind::kInt},
    {"folioNo", "folio_no", ColumnKind::kStr},
    {"status", "status", ColumnKind::kStr},
    {"roomId", "room_id", ColumnKind::kInt},
    {"roomNo", "room_no", ColumnKind::kStr},
    {"roomCategory", "room_category", ColumnKind::kStr},
    {"guestId", "guest_id", ColumnKind::kInt},
    {"guestName", "guest_name", ColumnKind::kStr},
    {"guestIdNo", "guest_id_no", ColumnKind::kStr},
    {"guestPhone", "guest_phone", ColumnKind::kStr},
    {"guestNationality", "guest_nationality", ColumnKind::kStr},
    {"checkInDate", "check_in_date", ColumnKind::kStr},
    {"checkOutDate", "check_out_date", ColumnKind::kStr},
    {"nights", "nights", ColumnKind::kInt},
    {"nightlyRateKES", "nightly_rate_kes", ColumnKind::kNum},
    {"roomTotalKES", "room_total_kes", ColumnKind::kNum},
    {"extrasTotalKES", "extras_total_kes", ColumnKind::kNum},
    {"grossTotalKES", "gross_total_kes", ColumnKind::kNum},
    {"paidTotalKES", "paid_total_kes", ColumnKind::kNum},
    {"balanceDueKES", "balance_due_kes", ColumnKind::kNum},
    {"adults", "adults", ColumnKind::kInt},
    {"children", "children", ColumnKind::kInt},
    {"createdAt", "created_at", ColumnKind::kStr},
};

constexpr RowField kRecentBookingRow[] = {
    {"id", "id", ColumnKind::kInt},
    {"folioNo", "folio_no", ColumnKind::kStr},
    {"status", "status", ColumnKind::kStr},
    {"roomNo", "room_no", ColumnKind::kStr},
    {"roomCategory", "room_category", ColumnKind::kStr},
    {"guestName", "guest_name", ColumnKind::kStr},
    {"guestIdNo", "guest_id_no", ColumnKind::kStr},
    {"checkInDate", "check_in_date", ColumnKind::kStr},
    {"checkOutDate", "check_out_date", ColumnKind::kStr},
    {"nights", "nights", ColumnKind::kInt},
    {"roomTotalKES", "room_total_kes", ColumnKind::kNum},
    {"extrasTotalKES", "extras_total_kes", ColumnKind::kNum},
    {"grossTotalKES", "gross_total_kes", ColumnKind::kNum},
    {"paidTotalKES", "paid_total_kes", ColumnKind::kNum},
    {"balanceDueKES", "balance_due_kes", ColumnKind::kNum},
    {"createdAt", "created_at", ColumnKind::kStr},
};

constexpr RowField kChargeRow[] = {
    {"id", "id", ColumnKind::kInt},
    {"bookingId", "booking_id", ColumnKind::kInt},
    {"folioNo", "folio_no", ColumnKind::kStr},
    {"roomNo", "room_no", ColumnKind::kStr},
    {"guestName", "guest_name", ColumnKind::kStr},
    {"chargeDate", "charge_date", ColumnKind::kStr},
    {"category", "category", ColumnKind::kStr},
    {"description", "description", ColumnKind::kStr},
    {"qty", "qty", ColumnKind::kNum},
    {"unitPriceKES", "unit_price_kes", ColumnKind::kNum},
    {"amountKES", "amount_kes", ColumnKind::kNum},
    {"postedBy", "posted_by", ColumnKind::kStr},
};

constexpr RowField kPaymentRow[] = {
    {"id", "id", ColumnKind::kInt},
    {"bookingId", "booking_id", ColumnKind::kInt},
    {"folioNo", "folio_no", ColumnKind::kStr},
    {"roomNo", "room_no", ColumnKind::kStr},
    {"guestName", "guest_name", ColumnKind::kStr},
    {"receiptNo", "receipt_no", ColumnKind::kStr},
    {"paymentDate", "payment_date", ColumnKind::kStr},
    {"paymentMode", "payment_mode", ColumnKind::kStr},
    {"referenceCode", "reference_code", ColumnKind::kStr},
    {"amountKES", "amount_kes", ColumnKind::kNum},
    {"paymentKind", "payment_kind", ColumnKind::kStr},
    {"notes", "notes", ColumnKind::kStr},
};

constexpr const char* kRoomsSql =
    "SELECT r.*,   COALESCE((SELECT b.guest_name FROM bookings b WHERE b.room_id = r.id AND "
    "b.status = 'CHECKED_IN' ORDER BY b.id DESC LIMIT 1), '') AS active_guest,   "
    "COALESCE((SELECT b.folio_no FROM bookings b WHERE b.room_id = r.id AND b.status = "
    "'CHECKED_IN' ORDER BY b.id DESC LIMIT 1), '') AS active_folio,   COALESCE((SELECT "
    "b.check_out_date FROM bookings b WHERE b.room_id = r.id AND b.status = 'CHECKED_IN' ORDER "
    "BY b.id DESC LIMIT 1), '') AS active_checkout FROM rooms r ORDER BY r.floor_wing ASC, "
    "r.room_no ASC;";
constexpr const char* kGuestsSql =
    "SELECT * FROM guests ORDER BY stay_count DESC, full_name ASC LIMIT 250;";
constexpr const char* kOpenStaysSql =
    "SELECT * FROM bookings WHERE status IN ('CHECKED_IN', 'RESERVED') ORDER BY CASE status "
    "WHEN 'CHECKED_IN' THEN 1 ELSE 2 END, check_in_date ASC, id DESC;";
constexpr const char* kRecentBookingsSql = "SELECT * FROM bookings ORDER BY id DESC LIMIT 60;";
constexpr const char* kRecentChargesSql =
    "SELECT c.*, b.folio_no, b.room_no, b.guest_name FROM folio_charges c JOIN bookings b ON "
    "b.id = c.booking_id ORDER BY c.id DESC LIMIT 60;";
constexpr const char* kRecentPaymentsSql =
    "SELECT p.*, b.folio_no, b.room_no, b.guest_name FROM folio_payments p JOIN bookings b ON "
    "b.id = p.booking_id ORDER BY p.id DESC LIMIT 60;";

// One array element per result row. The statement is finalised when it goes
// out of scope, also when a step throws.
Json ListRows(THotelPmsDB& store, const char* sql_text, std::span<const RowField> fields) {
  Json rows = Json::array();
  auto query = store.OpenQuery(sql_text);
  for (; !query.Eof(); query.Next()) {
    Json row = Json::object();
    for (const RowField& field : fields) {
      switch (field.kind) {
        case ColumnKind::kInt:
          row[field.key] = query.Int(field.column);
          break;
        case ColumnKind::kNum:
          row[field.key] = query.Real(field.column);
          break;
        case ColumnKind::kStr:
          row[field.key] = query.Text(field.column);
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Json KpisToJson(const TDashboardStats& s) {
  Json kpis = Json::object();
  kpis["totalRooms"] = s.totalRooms;
  kpis["availableRooms"] = s.availableRooms;
  kpis["occupiedRooms"] = s.occupiedRooms;
  kpis["dirtyRooms"] = s.dirtyRooms;
  kpis["maintenanceRooms"] = s.maintenanceRooms;
  kpis["occupancyPct"] = s.occupancyPct;
  kpis["activeStaysCount"] = s.activeStaysCount;
  kpis["reservedCount"] = s.reservedCount;
  kpis["checkoutsDueTodayCount"] = s.checkoutsDueTodayCount;
  kpis["checkedOutCount"] = s.checkedOutCount;
  kpis["guestCount"] = s.guestCount;
  kpis["roomRevenueKES"] = s.roomRevenueKES;
  kpis["extrasRevenueKES"] = s.extrasRevenueKES;
  kpis["grossRevenueKES"] = s.grossRevenueKES;
  kpis["totalPaidKES"] = s.totalPaidKES;
  kpis["openFoliosBalanceKES"] = s.openFoliosBalanceKES;
  kpis["totalVatKES"] = s.totalVatKES;
  kpis["totalLevyKES"] = s.totalLevyKES;
  kpis["mpesaCollectedKES"] = s.mpesaCollectedKES;
  kpis["cashCollectedKES"] = s.cashCollectedKES;
  kpis["cardBankCollectedKES"] = s.cardBankCollectedKES;
  kpis["totalRoomNightsSold"] = s.totalRoomNightsSold;
  kpis["adrKES"] = s.adrKES;
  kpis["revParKES"] = s.revParKES;
  return kpis;
}

// Setup progress: 30 for rooms, 30 for any booking activity, 20 for every
// room clean, 20 for money received. Counts are 32-bit and summed in 64 bits
// so that no realistic table size can overflow the activity test.
Json ProgressToJson(const TDashboardStats& s) {
  const bool has_rooms = s.totalRooms > 0;
  const int64_t activity =
      static_cast<int64_t>(s.activeStaysCount) + s.checkedOutCount + s.reservedCount;
  int health = 0;
  if (has_rooms) health += 30;
  if (activity > 0) health += 30;
  if (has_rooms && s.dirtyRooms == 0) health += 20;
  if (s.totalPaidKES > 0.01) health += 20;

  const char* label = "Property Active";
  if (!has_rooms) {
    label = "Add Your Rooms";
  } else if (s.activeStaysCount == 0 && s.reservedCount == 0) {
    label = "Front Desk Ready";
  }

  Json milestones = Json::array();
  AddMilestone(milestones, "double_book_shield", "Double-Booking Guard",
               "Blocks overlapping stays and protects currently occupied rooms automatically",
               "fa-shield-halved", true);
  AddMilestone(milestones, "housekeeping_ready", "Housekeeping Turnover",
               "Automatically flags rooms for cleaning on checkout and tracks room readiness",
               "fa-circle-check", has_rooms);
  AddMilestone(
      milestones, "live_folio", "Live Guest Folios",
      "Tracks nights, rates, restaurant & minibar charges, VAT, levy and payments accurately",
      "fa-file-invoice-dollar", static_cast<int64_t>(s.activeStaysCount) + s.checkedOutCount > 0);
  AddMilestone(milestones, "guest_register", "Official ID Register",
               "Maintains National ID and Passport guest directory with repeat stay history",
               "fa-id-card", s.guestCount > 0);

  Json progress = Json::object();
  progress["healthPct"] = health;
  progress["statusLabel"] = label;
  progress["milestones"] = std::move(milestones);
  return progress;
}

}  // namespace

void AddMilestone(Json& milestones, const char* code, const char* title, const char* desc,
                  const char* icon, bool unlocked) {
  Json milestone = Json::object();
  milestone["code"] = code;
  milestone["title"] = title;
  milestone["desc"] = desc;
  milestone["icon"] = icon;
  milestone["unlocked"] = unlocked;
  milestones.push_back(std::move(milestone));
}

Json SettingsToJson(const TPropertySettings& settings) {
  Json json = Json::object();
  json["propertyName"] = settings.property_name;
  json["presetType"] = settings.preset_type;
  json["tagline"] = settings.tagline;
  json["addressLine"] = settings.address_line;
  json["phoneEmail"] = settings.phone_email;
  json["kraPin"] = settings.kra_pin;
  json["paybillTill"] = settings.paybill_till;
  json["vatRate"] = settings.vat_rate;
  json["cateringLevyRate"] = settings.catering_levy_rate;
  json["checkinTime"] = settings.checkin_time;
  json["checkoutTime"] = settings.checkout_time;
  json["folioFooter"] = settings.folio_footer;
  json["logoDataURI"] = settings.logo_data_uri;
  json["brandColor"] = settings.brand_color;
  json["sign1Title"] = settings.sign1_title;
  json["sign2Title"] = settings.sign2_title;
  json["sign3Title"] = settings.sign3_title;
  return json;
}

Json BookingToJson(const TBookingRecord& booking) {
  Json json = Json::object();
  json["id"] = booking.id;
  json["folioNo"] = booking.folio_no;
  json["status"] = booking.status;
  json["roomId"] = booking.room_id;
  json["roomNo"] = booking.room_no;
  json["roomCategory"] = booking.room_category;
  json["guestId"] = booking.guest_id;
  json["guestName"] = booking.guest_name;
  json["guestIdNo"] = booking.guest_id_no;
  json["guestPhone"] = booking.guest_phone;
  json["guestNationality"] = booking.guest_nationality;
  json["checkInDate"] = booking.check_in_date;
  json["checkOutDate"] = booking.check_out_date;
  json["nights"] = booking.nights;
  json["nightlyRateKES"] = booking.nightly_rate_kes;
  json["roomTotalKES"] = booking.room_total_kes;
  json["extrasTotalKES"] = booking.extras_total_kes;
  json["grossTotalKES"] = booking.gross_total_kes;
  json["vatRate"] = booking.vat_rate;
  json["levyRate"] = booking.levy_rate;
  json["vatAmountKES"] = booking.vat_amount_kes;
  json["levyAmountKES"] = booking.levy_amount_kes;
  json["paidTotalKES"] = booking.paid_total_kes;
  json["balanceDueKES"] = booking.balance_due_kes;
  json["adults"] = booking.adults;
  json["children"] = booking.children;
  json["notes"] = booking.notes;
  json["checkedOutAt"] = booking.checked_out_at;
  json["createdAt"] = booking.created_at;
  return json;
}

std::string BuildStateJson(THotelPmsDB& store) {
  TPropertySettings settings;
  store.GetSettings(settings);
  TDashboardStats stats;
  store.GetDashboardStats(stats);

  Json state = Json::object();
  state["settings"] = SettingsToJson(settings);
  state["kpis"] = KpisToJson(stats);
  state["progress"] = ProgressToJson(stats);
  state["rooms"] = ListRows(store, kRoomsSql, kRoomRow);
  state["guests"] = ListRows(store, kGuestsSql, kGuestRow);
  state["activeBookings"] = ListRows(store, kOpenStaysSql, kOpenStayRow);
  state["recentBookings"] = ListRows(store, kRecentBookingsSql, kRecentBookingRow);
  state["recentCharges"] = ListRows(store, kRecentChargesSql, kChargeRow);
  state["recentPayments"] = ListRows(store, kRecentPaymentsSql, kPaymentRow);
  return DumpJson(state);
}

const std::string& TStateSnapshotCache::Snapshot(THotelPmsDB& store) {
  sqlite3* db = store.Handle();
  // Uncommitted work may still roll back: a snapshot of it is never kept.
  bool cacheable = sqlite3_get_autocommit(db) != 0;
  int64_t external_version = 0;
  unsigned int content_version = 0;
  if (cacheable) {
    // PRAGMA data_version opens a read transaction, which brings the pager's
    // version up to date with commits of other connections; the file control
    // then reports a version that changes with every commit, ours included.
    auto version = store.OpenQuery("PRAGMA data_version;");
    if (!version.Eof()) external_version = version.Int64("data_version");
    cacheable =
        sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &content_version) == SQLITE_OK;
  }
  std::string today = DateText(DateOf(store.clock().Now()));
  if (cacheable && valid_ && content_version == content_version_ &&
      external_version == external_version_ && today == today_)
    return text_;

  valid_ = false;
  ++builds_;
  text_ = BuildStateJson(store);
  if (cacheable) {
    content_version_ = content_version;
    external_version_ = external_version;
    today_ = std::move(today);
    valid_ = true;
  }
  return text_;
}

}  // namespace zanovi
