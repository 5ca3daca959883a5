// The listings that the state snapshot, the management reports and the folio
// export show: named queries returning records, so that their callers never
// hold SQL text.
#include "db/hotel_pms_db.h"
#include "db/internal/row_readers.h"

namespace zanovi {

namespace {

// Shared body of the limited booking listings. The SQL text must name a :limit parameter. Each row
// is read into a newly appended record, so the vector keeps the query's order.
std::vector<TBookingRecord> BookingList(THotelPmsDB& store, const char* sql_text, int limit) {
  std::vector<TBookingRecord> bookings;
  sql::Statement rows = store.Prepare(sql_text);
  rows.Bind(":limit", limit);
  while (rows.Step()) internal::ReadBookingRow(rows, bookings.emplace_back());
  return bookings;
}

}  // namespace

std::vector<TRoomListRecord> THotelPmsDB::ListRoomsWithActiveStay() {
  // The newest checked-in stay of each room: the largest id among its
  // CHECKED_IN bookings, which the (room_id, status) index answers directly.
  sql::Statement rows = Prepare(
      "SELECT r.*, b.id IS NOT NULL AS has_active_stay, "
      "COALESCE(b.guest_name, '') AS active_guest, COALESCE(b.folio_no, '') AS active_folio, "
      "COALESCE(b.check_out_date, '') AS active_checkout FROM rooms r LEFT JOIN bookings b ON "
      "b.id = (SELECT MAX(a.id) FROM bookings a WHERE a.room_id = r.id AND "
      "a.status = 'CHECKED_IN') ORDER BY r.floor_wing ASC, r.room_no ASC;");
  std::vector<TRoomListRecord> rooms;
  while (rows.Step()) {
    TRoomListRecord& row = rooms.emplace_back();
    internal::ReadRoomRow(rows, row.room);
    // has_active_stay is 0 or 1, computed in the SQL from whether the LEFT JOIN found a stay. When
    // it found none, COALESCE turns the missing booking columns into empty texts, so the three
    // fields below are never NULL.
    row.has_active_stay = rows.Int("has_active_stay") != 0;
    row.active_guest = rows.Text("active_guest");
    row.active_folio = rows.Text("active_folio");
    row.active_checkout = rows.Text("active_checkout");
  }
  return rooms;
}

std::vector<TGuestRecord> THotelPmsDB::ListGuestsByStays(int limit) {
  std::vector<TGuestRecord> guests;
  // Guests with equal stay_count are ordered by name, so ties always list the same way. LIMIT
  // applies after this sort.
  sql::Statement rows =
      Prepare("SELECT * FROM guests ORDER BY stay_count DESC, full_name ASC LIMIT :limit;");
  rows.Bind(":limit", limit);
  while (rows.Step()) internal::ReadGuestRow(rows, guests.emplace_back());
  return guests;
}

std::vector<TBookingRecord> THotelPmsDB::ListOpenStays() {
  std::vector<TBookingRecord> bookings;
  // Checked-in stays come first, then reservations. Within each, the earliest arrival comes first,
  // and on the same arrival day the higher id comes first. There is no limit, so every open stay
  // is returned.
  sql::Statement rows = Prepare(
      "SELECT * FROM bookings WHERE status IN ('CHECKED_IN', 'RESERVED') ORDER BY CASE status "
      "WHEN 'CHECKED_IN' THEN 1 ELSE 2 END, check_in_date ASC, id DESC;");
  while (rows.Step()) internal::ReadBookingRow(rows, bookings.emplace_back());
  return bookings;
}

std::vector<TBookingRecord> THotelPmsDB::ListRecentBookings(int limit) {
  return BookingList(*this, "SELECT * FROM bookings ORDER BY id DESC LIMIT :limit;", limit);
}

std::vector<TBookingRecord> THotelPmsDB::ListUncancelledBookings(int limit) {
  return BookingList(
      *this, "SELECT * FROM bookings WHERE status <> 'CANCELLED' ORDER BY id DESC LIMIT :limit;",
      limit);
}

// Cancelled stays are left out. CHECKED_IN sorts as 1 and RESERVED as 2; every other status, such
// as CHECKED_OUT, sorts as 3 after them.
std::vector<TBookingRecord> THotelPmsDB::ListNightAuditBookings(int limit) {
  return BookingList(*this,
                     "SELECT * FROM bookings WHERE status <> 'CANCELLED' ORDER BY CASE status WHEN "
                     "'CHECKED_IN' THEN 1 WHEN 'RESERVED' THEN 2 ELSE 3 END, id DESC LIMIT :limit;",
                     limit);
}

void THotelPmsDB::ForEachBookingNewestFirst(
    const std::function<void(const TBookingRecord&)>& visit) {
  sql::Statement rows = Prepare("SELECT * FROM bookings ORDER BY id DESC;");
  // One record is reused for every row, and visit gets a reference to it. The next row overwrites
  // it, so a caller that keeps a booking must copy it. Rows are streamed one at a time and never
  // collected into a vector.
  TBookingRecord booking;
  while (rows.Step()) {
    internal::ReadBookingRow(rows, booking);
    visit(booking);
  }
}

std::vector<TChargeListRecord> THotelPmsDB::ListRecentCharges(int limit) {
  std::vector<TChargeListRecord> charges;
  // The inner JOIN leaves out any charge whose booking row is not found. The folio columns follow
  // c.* and are read by name into the list row, newest charge id first.
  sql::Statement rows = Prepare(
      "SELECT c.*, b.folio_no, b.room_no, b.guest_name FROM folio_charges c JOIN bookings b ON "
      "b.id = c.booking_id ORDER BY c.id DESC LIMIT :limit;");
  rows.Bind(":limit", limit);
  while (rows.Step()) {
    TChargeListRecord& row = charges.emplace_back();
    internal::ReadChargeRow(rows, row.charge);
    row.folio_no = rows.Text("folio_no");
    row.room_no = rows.Text("room_no");
    row.guest_name = rows.Text("guest_name");
  }
  return charges;
}

std::vector<TPaymentListRecord> THotelPmsDB::ListRecentPayments(int limit) {
  std::vector<TPaymentListRecord> payments;
  // Same shape as the charge listing: payments newest first by id, each with its folio, room and
  // guest read by name.
  sql::Statement rows = Prepare(
      "SELECT p.*, b.folio_no, b.room_no, b.guest_name FROM folio_payments p JOIN bookings b ON "
      "b.id = p.booking_id ORDER BY p.id DESC LIMIT :limit;");
  rows.Bind(":limit", limit);
  while (rows.Step()) {
    TPaymentListRecord& row = payments.emplace_back();
    internal::ReadPaymentRow(rows, row.payment);
    row.folio_no = rows.Text("folio_no");
    row.room_no = rows.Text("room_no");
    row.guest_name = rows.Text("guest_name");
  }
  return payments;
}

}  // namespace zanovi
