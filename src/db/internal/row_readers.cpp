/*
 * Fills the room, guest, booking, charge and payment records from the current row of a statement
 * the caller has already stepped, looking up each column by name through the statement's Int, Text
 * and Real readers. The functions only read the row: stepping, and reading one record per row,
 * stay with the caller. Each field a function sets is overwritten, so a record reused across rows
 * keeps nothing from the row before. Money and quantities come in as doubles, counts and ids as
 * ints, everything else as text.
 */
#include "db/internal/row_readers.h"

namespace zanovi::internal {

void ReadRoomRow(const sql::Statement& row, TRoomRecord& room) {
  room.id = row.Int("id");
  room.room_no = row.Text("room_no");
  room.category = row.Text("category");
  room.floor_wing = row.Text("floor_wing");
  room.nightly_rate_kes = row.Real("nightly_rate_kes");
  room.status = row.Text("status");
  room.notes = row.Text("notes");
  room.created_at = row.Text("created_at");
}

// stay_count is copied as stored; nothing here counts the guest's bookings.
void ReadGuestRow(const sql::Statement& row, TGuestRecord& guest) {
  guest.id = row.Int("id");
  guest.full_name = row.Text("full_name");
  guest.id_passport_no = row.Text("id_passport_no");
  guest.phone = row.Text("phone");
  guest.email = row.Text("email");
  guest.nationality = row.Text("nationality");
  guest.stay_count = row.Int("stay_count");
  guest.notes = row.Text("notes");
  guest.created_at = row.Text("created_at");
}

// Besides the bookings table's own columns, this asks for room_no, room_category and the guest_*
// fields by exactly those names, so the statement passed in must supply them, for example as
// aliases of columns from the joined rooms and guests. The totals, tax amounts and balance are
// copied as stored, not recomputed from the rates and nights.
void ReadBookingRow(const sql::Statement& row, TBookingRecord& b) {
  b.id = row.Int("id");
  b.folio_no = row.Text("folio_no");
  b.status = row.Text("status");
  b.room_id = row.Int("room_id");
  b.room_no = row.Text("room_no");
  b.room_category = row.Text("room_category");
  b.guest_id = row.Int("guest_id");
  b.guest_name = row.Text("guest_name");
  b.guest_id_no = row.Text("guest_id_no");
  b.guest_phone = row.Text("guest_phone");
  b.guest_nationality = row.Text("guest_nationality");
  b.check_in_date = row.Text("check_in_date");
  b.check_out_date = row.Text("check_out_date");
  b.nights = row.Int("nights");
  b.nightly_rate_kes = row.Real("nightly_rate_kes");
  b.room_total_kes = row.Real("room_total_kes");
  b.extras_total_kes = row.Real("extras_total_kes");
  b.gross_total_kes = row.Real("gross_total_kes");
  b.vat_rate = row.Real("vat_rate");
  b.levy_rate = row.Real("levy_rate");
  b.vat_amount_kes = row.Real("vat_amount_kes");
  b.levy_amount_kes = row.Real("levy_amount_kes");
  b.paid_total_kes = row.Real("paid_total_kes");
  b.balance_due_kes = row.Real("balance_due_kes");
  b.adults = row.Int("adults");
  b.children = row.Int("children");
  b.notes = row.Text("notes");
  b.checked_out_at = row.Text("checked_out_at");
  b.created_at = row.Text("created_at");
}

// qty is read as a real, so a fractional quantity comes through unchanged, and amount_kes is taken
// as stored rather than derived from qty times unit_price_kes.
void ReadChargeRow(const sql::Statement& row, TFolioChargeRecord& c) {
  c.id = row.Int("id");
  c.booking_id = row.Int("booking_id");
  c.charge_date = row.Text("charge_date");
  c.category = row.Text("category");
  c.description = row.Text("description");
  c.qty = row.Real("qty");
  c.unit_price_kes = row.Real("unit_price_kes");
  c.amount_kes = row.Real("amount_kes");
  c.posted_by = row.Text("posted_by");
  c.created_at = row.Text("created_at");
}

// The reference code is copied in whatever letter case it was stored in; nothing is upper-cased
// here.
void ReadPaymentRow(const sql::Statement& row, TFolioPaymentRecord& p) {
  p.id = row.Int("id");
  p.booking_id = row.Int("booking_id");
  p.receipt_no = row.Text("receipt_no");
  p.payment_date = row.Text("payment_date");
  p.payment_mode = row.Text("payment_mode");
  p.reference_code = row.Text("reference_code");
  p.amount_kes = row.Real("amount_kes");
  p.payment_kind = row.Text("payment_kind");
  p.received_by = row.Text("received_by");
  p.notes = row.Text("notes");
  p.created_at = row.Text("created_at");
}

}  // namespace zanovi::internal
