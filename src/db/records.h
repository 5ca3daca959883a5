// The plain records the store exchanges with its callers. Fields carry the
// names of the columns they are read from. Money is KES, rates are percent.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

struct TPropertySettings {
  std::string property_name;
  std::string preset_type;
  std::string tagline;
  std::string address_line;
  std::string phone_email;
  std::string kra_pin;
  std::string paybill_till;
  double vat_rate = 0;
  double catering_levy_rate = 0;
  std::string checkin_time;
  std::string checkout_time;
  std::string folio_footer;
  std::string logo_data_uri;
  std::string brand_color;
  std::string sign1_title;
  std::string sign2_title;
  std::string sign3_title;
};

struct TRoomRecord {
  int id = 0;
  std::string room_no;
  std::string category;
  std::string floor_wing;
  double nightly_rate_kes = 0;
  std::string status;
  std::string notes;
  std::string created_at;

  bool operator==(const TRoomRecord&) const = default;
};

struct TGuestRecord {
  int id = 0;
  std::string full_name;
  std::string id_passport_no;
  std::string phone;
  std::string email;
  std::string nationality;
  int stay_count = 0;
  std::string notes;
  std::string created_at;

  bool operator==(const TGuestRecord&) const = default;
};

struct TFolioChargeRecord {
  int id = 0;
  int booking_id = 0;
  std::string charge_date;
  std::string category;
  std::string description;
  double qty = 0;
  double unit_price_kes = 0;
  double amount_kes = 0;
  std::string posted_by;
  std::string created_at;

  bool operator==(const TFolioChargeRecord&) const = default;
};

struct TFolioPaymentRecord {
  int id = 0;
  int booking_id = 0;
  std::string receipt_no;
  std::string payment_date;
  std::string payment_mode;
  std::string reference_code;
  double amount_kes = 0;
  std::string payment_kind;
  std::string received_by;
  std::string notes;
  std::string created_at;

  bool operator==(const TFolioPaymentRecord&) const = default;
};

struct TBookingRecord {
  int id = 0;
  std::string folio_no;
  std::string status;
  int room_id = 0;
  std::string room_no;
  std::string room_category;
  int guest_id = 0;
  std::string guest_name;
  std::string guest_id_no;
  std::string guest_phone;
  std::string guest_nationality;
  std::string check_in_date;
  std::string check_out_date;
  int nights = 0;
  double nightly_rate_kes = 0;
  double room_total_kes = 0;
  double extras_total_kes = 0;
  double gross_total_kes = 0;
  double vat_rate = 0;
  double levy_rate = 0;
  double vat_amount_kes = 0;
  double levy_amount_kes = 0;
  double paid_total_kes = 0;
  double balance_due_kes = 0;
  int adults = 0;
  int children = 0;
  std::string notes;
  std::string checked_out_at;
  std::string created_at;
  std::vector<TFolioChargeRecord> charges;
  std::vector<TFolioPaymentRecord> payments;

  bool operator==(const TBookingRecord&) const = default;
};

// One change made to a stay after it was booked (the booking_changes table):
// a cancellation, a no-show, a move, new dates, a voided charge or a refund.
// line_id is the charge voided or the refund's payment; new_line_id the
// reversal line of a void.
struct TStayChangeRecord {
  int id = 0;
  int booking_id = 0;
  std::string change_kind;  // CANCELLED, NO_SHOW, MOVED, DATES_CHANGED, CHARGE_VOIDED, REFUND
  std::string detail;
  std::string reason;
  std::string done_by;
  int line_id = 0;
  int new_line_id = 0;
  std::string created_at;

  bool operator==(const TStayChangeRecord&) const = default;
};

// ---- List rows: a record with the columns a listing adds to it ----

// A room with the newest checked-in stay in it; has_active_stay is false and
// the active_* fields are empty when nobody is in house.
struct TRoomListRecord {
  TRoomRecord room;
  bool has_active_stay = false;
  std::string active_guest;
  std::string active_folio;
  std::string active_checkout;

  bool operator==(const TRoomListRecord&) const = default;
};

// A charge line with the folio it was posted to.
struct TChargeListRecord {
  TFolioChargeRecord charge;
  std::string folio_no;
  std::string room_no;
  std::string guest_name;

  bool operator==(const TChargeListRecord&) const = default;
};

// A payment with the folio it was received on.
struct TPaymentListRecord {
  TFolioPaymentRecord payment;
  std::string folio_no;
  std::string room_no;
  std::string guest_name;

  bool operator==(const TPaymentListRecord&) const = default;
};

struct TDashboardStats {
  int totalRooms = 0;
  int availableRooms = 0;
  int occupiedRooms = 0;
  int dirtyRooms = 0;
  int maintenanceRooms = 0;
  double occupancyPct = 0;
  int activeStaysCount = 0;
  int reservedCount = 0;
  int checkoutsDueTodayCount = 0;
  int checkedOutCount = 0;
  int guestCount = 0;
  double roomRevenueKES = 0;
  double extrasRevenueKES = 0;
  double grossRevenueKES = 0;
  double totalPaidKES = 0;
  double openFoliosBalanceKES = 0;
  double totalVatKES = 0;
  double totalLevyKES = 0;
  double mpesaCollectedKES = 0;
  double cashCollectedKES = 0;
  double cardBankCollectedKES = 0;
  int totalRoomNightsSold = 0;
  double adrKES = 0;
  double revParKES = 0;
};

}  // namespace zanovi
