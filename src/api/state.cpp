// GET "/api/state": the settings, the dashboard figures, the setup progress
// and the lists the front desk works from, in one JSON object.
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/routes.h"
#include "db/value_rules.h"

namespace zanovi {

namespace {

// How many rows each list of the snapshot carries at most.
constexpr int kGuestListLimit = 250;
// Row caps for the recent lists. BuildStateJson and ListPartText both pass these same limits, so
// the cached text and the full build list the same rows.
constexpr int kRecentListLimit = 60;

// A room row joins the room record with its active stay's guest, folio and checkout. That is why
// the rooms part depends on stays as well as rooms.
Json RoomRowToJson(const TRoomListRecord& listed) {
  const TRoomRecord& room = listed.room;
  Json row = Json::object();
  row["id"] = room.id;
  row["roomNo"] = room.room_no;
  row["category"] = room.category;
  row["floorWing"] = room.floor_wing;
  row["nightlyRateKES"] = room.nightly_rate_kes;
  row["status"] = room.status;
  row["notes"] = room.notes;
  row["activeGuest"] = listed.active_guest;
  row["activeFolio"] = listed.active_folio;
  row["activeCheckOut"] = listed.active_checkout;
  return row;
}

// The activeBookings row: the stay with guest contact details and head counts, but without the
// VAT, levy, notes and checkout time that BookingToJson adds.
Json OpenStayRowToJson(const TBookingRecord& b) {
  Json row = Json::object();
  row["id"] = b.id;
  row["folioNo"] = b.folio_no;
  row["status"] = b.status;
  row["roomId"] = b.room_id;
  row["roomNo"] = b.room_no;
  row["roomCategory"] = b.room_category;
  row["guestId"] = b.guest_id;
  row["guestName"] = b.guest_name;
  row["guestIdNo"] = b.guest_id_no;
  row["guestPhone"] = b.guest_phone;
  row["guestNationality"] = b.guest_nationality;
  row["checkInDate"] = b.check_in_date;
  row["checkOutDate"] = b.check_out_date;
  row["nights"] = b.nights;
  row["nightlyRateKES"] = b.nightly_rate_kes;
  row["roomTotalKES"] = b.room_total_kes;
  row["extrasTotalKES"] = b.extras_total_kes;
  row["grossTotalKES"] = b.gross_total_kes;
  row["paidTotalKES"] = b.paid_total_kes;
  row["balanceDueKES"] = b.balance_due_kes;
  row["adults"] = b.adults;
  row["children"] = b.children;
  row["createdAt"] = b.created_at;
  return row;
}

// The lighter row of the recentBookings list: no room or guest ids, head counts or contact
// details.
Json RecentBookingRowToJson(const TBookingRecord& b) {
  Json row = Json::object();
  row["id"] = b.id;
  row["folioNo"] = b.folio_no;
  row["status"] = b.status;
  row["roomNo"] = b.room_no;
  row["roomCategory"] = b.room_category;
  row["guestName"] = b.guest_name;
  row["guestIdNo"] = b.guest_id_no;
  row["checkInDate"] = b.check_in_date;
  row["checkOutDate"] = b.check_out_date;
  row["nights"] = b.nights;
  row["roomTotalKES"] = b.room_total_kes;
  row["extrasTotalKES"] = b.extras_total_kes;
  row["grossTotalKES"] = b.gross_total_kes;
  row["paidTotalKES"] = b.paid_total_kes;
  row["balanceDueKES"] = b.balance_due_kes;
  row["createdAt"] = b.created_at;
  return row;
}

// A charge row carries the folio, room and guest of its stay from the listed record. That is why
// the charges part is rebuilt on a stay change too.
Json ChargeRowToJson(const TChargeListRecord& listed) {
  const TFolioChargeRecord& c = listed.charge;
  Json row = Json::object();
  row["id"] = c.id;
  row["bookingId"] = c.booking_id;
  row["folioNo"] = listed.folio_no;
  row["roomNo"] = listed.room_no;
  row["guestName"] = listed.guest_name;
  row["chargeDate"] = c.charge_date;
  row["category"] = c.category;
  row["description"] = c.description;
  row["qty"] = c.qty;
  row["unitPriceKES"] = c.unit_price_kes;
  row["amountKES"] = c.amount_kes;
  row["postedBy"] = c.posted_by;
  return row;
}

// Like ChargeRowToJson, the payment row draws its folio, room and guest from the stay, so the
// payments part also depends on stays.
Json PaymentRowToJson(const TPaymentListRecord& listed) {
  const TFolioPaymentRecord& p = listed.payment;
  Json row = Json::object();
  row["id"] = p.id;
  row["bookingId"] = p.booking_id;
  row["folioNo"] = listed.folio_no;
  row["roomNo"] = listed.room_no;
  row["guestName"] = listed.guest_name;
  row["receiptNo"] = p.receipt_no;
  row["paymentDate"] = p.payment_date;
  row["paymentMode"] = p.payment_mode;
  row["referenceCode"] = p.reference_code;
  row["amountKES"] = p.amount_kes;
  row["paymentKind"] = p.payment_kind;
  row["notes"] = p.notes;
  return row;
}

// One array element per record.
template <typename Record>
Json ListToJson(const std::vector<Record>& records, Json (*to_json)(const Record&)) {
  // Used by the full build; the cached path makes the same rows through RowTexts, which can reuse
  // the text of unchanged rows.
  Json rows = Json::array();
  for (const Record& record : records) rows.push_back(to_json(record));
  return rows;
}

Json KpisToJson(const TDashboardStats& s) {
  // Copies the figures one for one. Snapshot rebuilds this every time from the running totals, so
  // it needs no dependency mark.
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
  // A worked case: 10 rooms, 1 active stay, 2 dirty rooms and nothing paid gives 30 + 30 = 60,
  // labelled "Property Active".
  const int64_t activity =
      static_cast<int64_t>(s.activeStaysCount) + s.checkedOutCount + s.reservedCount;
  int health = 0;
  if (has_rooms) health += 30;
  if (activity > 0) health += 30;
  if (has_rooms && s.dirtyRooms == 0) health += 20;
  // Paid money counts only above 0.01, so a total of 0.005 scores nothing.
  if (s.totalPaidKES > 0.01) health += 20;

  const char* label = "Property Active";
  // With no rooms the label is "Add Your Rooms" whatever the activity. With rooms but no active or
  // reserved stays it is "Front Desk Ready", even when there are checked-out stays.
  if (!has_rooms) {
    label = "Add Your Rooms";
  } else if (s.activeStaysCount == 0 && s.reservedCount == 0) {
    label = "Front Desk Ready";
  }

  Json milestones = Json::array();
  // This milestone is passed true, so it is unlocked even for an empty property.
  AddMilestone(milestones, "double_book_shield", "Double-Booking Guard",
               "Blocks overlapping stays and protects currently occupied rooms automatically",
               "fa-shield-halved", true);
  AddMilestone(milestones, "housekeeping_ready", "Housekeeping Turnover",
               "Automatically flags rooms for cleaning on checkout and tracks room readiness",
               "fa-circle-check", has_rooms);
  // Reservations do not unlock live folios; only active or checked-out stays do. The counts are
  // summed in 64 bits, as in the activity test.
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

// The search route's guest list uses the same row, so changing it changes both replies.
Json GuestRowToJson(const TGuestRecord& guest) {
  Json row = Json::object();
  row["id"] = guest.id;
  row["fullName"] = guest.full_name;
  row["idPassportNo"] = guest.id_passport_no;
  row["phone"] = guest.phone;
  row["email"] = guest.email;
  row["nationality"] = guest.nationality;
  row["stayCount"] = guest.stay_count;
  row["notes"] = guest.notes;
  row["createdAt"] = guest.created_at;
  return row;
}

// Appends one milestone object to the array; callers fix the order in which milestones appear.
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
  // presetType is shown here, but HandleSettings never writes preset_type; only the preset route
  // changes it.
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
  // The full stay record, including VAT, levy, notes and checkout time. The search route's stays
  // use this form.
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

namespace {

// The snapshot's members in order, each built on its own.
enum StatePart : size_t {
  // Each value indexes parts_, part_marks_, kPartNames and kPartDependencies, so the order has to
  // stay the same in all four. The static_assert ties kPartCount to the header's kParts.
  kSettingsPart,
  kKpisPart,
  kProgressPart,
  kRoomsPart,
  kGuestsPart,
  kActiveBookingsPart,
  kRecentBookingsPart,
  kRecentChargesPart,
  kRecentPaymentsPart,
  kPartCount
};

// Member names in the order BuildStateJson inserts them. AssembleState writes them in this order,
// and the snapshot's match with the full build depends on it.
constexpr const char* kPartNames[kPartCount] = {
    "settings",       "kpis",           "progress",      "rooms",         "guests",
    "activeBookings", "recentBookings", "recentCharges", "recentPayments"};

// The JSON text of one list member, kept row by row: a row whose record is
// unchanged since the last build reuses its text.
template <typename Record>
class RowTexts {
 public:
  using ToJson = Json (*)(const Record&);

  // Takes records by value so that new rows can be moved into the cache. A row keeps its old text
  // only when its id is found and its whole record compares equal. For example, with last rows
  // [3,5] and now [5,8] with 5 unchanged, 5 reuses its text, 8 is dumped and 3 is dropped.
  std::string ArrayText(std::vector<Record> records, ToJson to_json, int (*id_of)(const Record&)) {
    std::unordered_map<int, Row> kept;
    kept.reserve(records.size());
    std::string text = "[";
    for (Record& record : records) {
      const int id = id_of(record);
      auto found = rows_.find(id);
      Row row;
      if (found != rows_.end() && found->second.record == record) {
        row = std::move(found->second);
      } else {
        row.text = DumpJson(to_json(record));
        row.record = std::move(record);
      }
      // The text starts as "[", so a comma goes before every row except the first.
      if (text.size() > 1) text += ',';
      text += row.text;
      kept.insert_or_assign(id, std::move(row));
    }
    text += ']';
    // The previous map is replaced, which drops the rows that left the list and keeps the cache no
    // larger than the current list.
    rows_ = std::move(kept);
    return text;
  }

 private:
  // The record is kept beside its text so the next build can compare the whole record.
  struct Row {
    Record record;
    std::string text;
  };
  std::unordered_map<int, Row> rows_;
};

// Rows are keyed by these ids, so two different records must not share an id within one list.
int RoomIdOf(const TRoomListRecord& row) { return row.room.id; }
int GuestIdOf(const TGuestRecord& row) { return row.id; }
int BookingIdOf(const TBookingRecord& row) { return row.id; }
int ChargeIdOf(const TChargeListRecord& row) { return row.charge.id; }
int PaymentIdOf(const TPaymentListRecord& row) { return row.payment.id; }

}  // namespace

// One cache per list part. open_stays and recent_bookings are separate because the same booking is
// written differently in each list.
struct TStateSnapshotCache::RowCaches {
  RowTexts<TRoomListRecord> rooms;
  RowTexts<TGuestRecord> guests;
  RowTexts<TBookingRecord> open_stays;
  RowTexts<TBookingRecord> recent_bookings;
  RowTexts<TChargeListRecord> charges;
  RowTexts<TPaymentListRecord> payments;
};

namespace {

// The member text of one list part.
std::string ListPartText(THotelPmsDB& store, size_t part, TStateSnapshotCache::RowCaches& rows) {
  // Makes the same store calls with the same limits as BuildStateJson. Snapshot never sends the
  // settings or figure parts here, so the "null" branch is not reached from it.
  switch (part) {
    case kRoomsPart:
      return rows.rooms.ArrayText(store.ListRoomsWithActiveStay(), RoomRowToJson, RoomIdOf);
    case kGuestsPart:
      return rows.guests.ArrayText(store.ListGuestsByStays(kGuestListLimit), GuestRowToJson,
                                   GuestIdOf);
    case kActiveBookingsPart:
      return rows.open_stays.ArrayText(store.ListOpenStays(), OpenStayRowToJson, BookingIdOf);
    case kRecentBookingsPart:
      return rows.recent_bookings.ArrayText(store.ListRecentBookings(kRecentListLimit),
                                            RecentBookingRowToJson, BookingIdOf);
    case kRecentChargesPart:
      return rows.charges.ArrayText(store.ListRecentCharges(kRecentListLimit), ChargeRowToJson,
                                    ChargeIdOf);
    case kRecentPaymentsPart:
      return rows.payments.ArrayText(store.ListRecentPayments(kRecentListLimit), PaymentRowToJson,
                                     PaymentIdOf);
    default:
      return "null";
  }
}

// What a part shows, as the kinds of content whose change rebuilds it. The
// figures (kpis, progress) are derived from the running totals every time.
constexpr unsigned Kinds(std::initializer_list<TContentKind> kinds) {
  // One bit per content kind; kinds numbered 1 and 3 give mask 0b1010, which is 10. A kind
  // numbered 32 or higher would overflow the shift.
  unsigned mask = 0;
  for (TContentKind kind : kinds) mask |= 1u << static_cast<unsigned>(kind);
  return mask;
}

// The kpis and progress parts depend on nothing, since they are rebuilt every time. The list rows
// that show stay details (room occupant, guest and folio names) list kStays, so a stay change
// rebuilds them.
constexpr unsigned kPartDependencies[kPartCount] = {
    Kinds({TContentKind::kSettings}),
    0,
    0,
    Kinds({TContentKind::kRooms, TContentKind::kStays}),
    Kinds({TContentKind::kGuests}),
    Kinds({TContentKind::kStays, TContentKind::kFolioMoney}),
    Kinds({TContentKind::kStays, TContentKind::kFolioMoney}),
    Kinds({TContentKind::kCharges, TContentKind::kStays}),
    Kinds({TContentKind::kPayments, TContentKind::kStays}),
};

// Versions only grow, so their sum moves on whenever one of them does.
uint64_t PartMark(const TContentVersions& versions, size_t part) {
  // Sums the versions of the kinds this part depends on. For example, stays at 4 and charges at 9
  // give 13; a new charge makes it 14, which differs, so the part is rebuilt.
  uint64_t mark = 0;
  for (size_t kind = 0; kind < versions.size(); ++kind) {
    if ((kPartDependencies[part] & (1u << kind)) != 0) mark += versions[kind];
  }
  return mark;
}

std::string AssembleState(const std::array<std::string, kPartCount>& parts) {
  // Reserves the two braces, plus for each part its text, its name, two quotes, a colon and a
  // comma; the first part has no comma, so the estimate is one byte over.
  size_t size = 2;
  for (size_t part = 0; part < kPartCount; ++part)
    size += parts[part].size() + std::char_traits<char>::length(kPartNames[part]) + 4;
  std::string text;
  text.reserve(size);
  text += '{';
  for (size_t part = 0; part < kPartCount; ++part) {
    if (part > 0) text += ',';
    text += '"';
    text += kPartNames[part];
    text += "\":";
    text += parts[part];
  }
  text += '}';
  return text;
}

}  // namespace

// The uncached build of the same document, made in one pass from fresh store reads each time. The
// header names it as the reference the cache must match byte for byte.
std::string BuildStateJson(THotelPmsDB& store) {
  TPropertySettings settings;
  store.GetSettings(settings);
  TDashboardStats stats;
  store.GetDashboardStats(stats);

  Json state = Json::object();
  state["settings"] = SettingsToJson(settings);
  state["kpis"] = KpisToJson(stats);
  state["progress"] = ProgressToJson(stats);
  state["rooms"] = ListToJson(store.ListRoomsWithActiveStay(), RoomRowToJson);
  state["guests"] = ListToJson(store.ListGuestsByStays(kGuestListLimit), GuestRowToJson);
  state["activeBookings"] = ListToJson(store.ListOpenStays(), OpenStayRowToJson);
  state["recentBookings"] =
      ListToJson(store.ListRecentBookings(kRecentListLimit), RecentBookingRowToJson);
  state["recentCharges"] = ListToJson(store.ListRecentCharges(kRecentListLimit), ChargeRowToJson);
  state["recentPayments"] =
      ListToJson(store.ListRecentPayments(kRecentListLimit), PaymentRowToJson);
  return DumpJson(state);
}

static_assert(TStateSnapshotCache::kParts == kPartCount);

// rows_ is allocated here because RowCaches is defined only in this file, which keeps its template
// types out of the header.
TStateSnapshotCache::TStateSnapshotCache() : rows_(std::make_unique<RowCaches>()) {}
TStateSnapshotCache::~TStateSnapshotCache() = default;

const std::string& TStateSnapshotCache::Snapshot(THotelPmsDB& store) {
  // The counter moves with every change of content (and never repeats while a
  // transaction is open), so an equal mark means the kept text is current.
  const uint64_t mark = store.ChangeCounter();
  // The date text is compared too, so a new day rebuilds the snapshot even when nothing was
  // written.
  std::string today = DateText(DateOf(store.clock().Now()));
  if (valid_ && mark == change_mark_ && today == today_) return text_;

  // The snapshot is marked invalid before the build begins, so if a store call throws, the next
  // request rebuilds instead of returning stale text_.
  valid_ = false;
  ++builds_;
  // Work of an open transaction may still roll back: nothing of it is kept.
  const bool keep_parts = !store.InTransaction() && today == today_;
  // The versions are read once, so every part's mark in this build comes from the same reading.
  const TContentVersions versions = store.ContentVersions();

  TPropertySettings settings;
  TDashboardStats stats;
  // The first build reads the store cold, its pages spread through the file.
  std::unique_ptr<sql::MapPause> cold_read;
  // Only the first build pauses the map. cold_read holds the returned object until Snapshot
  // returns.
  if (builds_ == 1) cold_read = store.PauseMemoryMap();
  // The figures are read on every build and feed both the kpis part and the progress part.
  store.GetDashboardStats(stats);
  for (size_t part = 0; part < kPartCount; ++part) {
    if (part == kKpisPart) {
      parts_[part] = DumpJson(KpisToJson(stats));
    } else if (part == kProgressPart) {
      parts_[part] = DumpJson(ProgressToJson(stats));
    } else {
      const uint64_t part_mark = PartMark(versions, part);
      // A part is reused only when reuse is allowed, the last parts are valid, and its dependency
      // mark has not moved.
      if (keep_parts && parts_valid_ && part_marks_[part] == part_mark) continue;
      ++part_builds_;
      if (part == kSettingsPart) {
        store.GetSettings(settings);
        parts_[part] = DumpJson(SettingsToJson(settings));
      } else {
        parts_[part] = ListPartText(store, part, *rows_);
      }
      // The mark is stored only after the part is rebuilt, and skipped parts keep their earlier
      // mark.
      part_marks_[part] = part_mark;
    }
  }
  // Parts built inside a transaction are marked unusable, so the next build rebuilds all of them
  // whether that work commits or rolls back.
  parts_valid_ = !store.InTransaction();
  text_ = AssembleState(parts_);
  // The counter and date are stored last, so the next call's fast path compares against the text
  // just built.
  change_mark_ = mark;
  today_ = std::move(today);
  valid_ = true;
  return text_;
}

}  // namespace zanovi
