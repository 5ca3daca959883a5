/*
 * Runs the fixture's front-desk verbs against one THotelPmsDB that lives in the fixture's temp
 * folder and reads the fixture's fake clock. Each verb fills a request struct, calls one store
 * operation and wraps its bool result in a gtest EXPECT, so a refusal fails the test with the
 * store's error text while the verb still returns whatever record it holds. The direct-read
 * helpers run SQL on the store's own sqlite3 connection, so they see the same database and session
 * state the store uses. Every verb and helper dereferences store_, so after Close only Reopen
 * makes them usable again.
 */
#include "support/store_fixture.h"

#include <sqlite3.h>

#include <stdexcept>

#include "db/internal/connection_access.h"

namespace zanovi::testing {

// The store keeps a pointer to clock_, which works because the header declares folder_ and clock_
// before store_: both exist before the store is built and are destroyed after it, so the database
// closes before its folder is removed.
StoreFixture::StoreFixture() : store_(std::make_unique<THotelPmsDB>(DatabasePath(), &clock_)) {}

std::string StoreFixture::DatabasePath() const {
  // The data subfolder is not created here; this only names the file inside it.
  return (folder_.path() / "data" / "hotel_pms.sqlite3").string();
}

void StoreFixture::Reopen() {
  // Resetting first closes the old store before the new one opens the same file; assigning
  // make_unique directly would build the new store while the old one still held the file.
  store_.reset();
  store_ = std::make_unique<THotelPmsDB>(DatabasePath(), &clock_);
}

int StoreFixture::AddRoom(const std::string& room_no, double rate, const std::string& status) {
  int room_id = 0;
  std::string error;
  TRoomRequest room;
  room.room_no = room_no;
  room.category = "Deluxe Room";
  room.floor_wing = "First Floor";
  room.nightly_rate = rate;
  room.status = status;
  // EXPECT rather than ASSERT: a refused room fails the test but the verb carries on and returns
  // room_id as 0.
  EXPECT_TRUE(store().SaveRoom(room, room_id, error)) << error;
  // Only a check-in makes a room OCCUPIED; tests that need one set it directly.
  if (status == "OCCUPIED")
    Exec("UPDATE rooms SET status = 'OCCUPIED' WHERE id = " + std::to_string(room_id) + ";");
  return room_id;
}

TBookingRequest StoreFixture::Stay(int room_id, int nights, const std::string& arrival) {
  TBookingRequest request;
  // The default CHECKED_IN status makes Book(Stay(...)) a walk-in check-in; Reserve replaces it
  // with RESERVED.
  request.status = "CHECKED_IN";
  request.room_id = room_id;
  request.full_name = "Amina Otieno";
  request.id_passport_no = "A1234567";
  request.phone = "0712 345 678";
  request.nationality = "Kenyan";
  request.arrival_date = arrival;
  request.nights = nights;
  request.payment_mode = "M-Pesa";
  return request;
}

TBookingRecord StoreFixture::Book(const TBookingRequest& request) {
  TBookingRecord booking;
  std::string error;
  // On refusal the test fails and the caller gets a default-constructed record.
  EXPECT_TRUE(store().CreateBooking(request, booking, error)) << error;
  return booking;
}

std::string StoreFixture::Refusal(const TBookingRequest& request) {
  TBookingRecord booking;
  std::string error;
  // If the store wrongly accepts, the failure message shows the folio it created, and the returned
  // text is whatever the store left in error.
  EXPECT_FALSE(store().CreateBooking(request, booking, error)) << "booked " << booking.folio_no;
  return error;
}

TBookingRecord StoreFixture::WalkIn(int room_id, int nights, double deposit,
                                    const std::string& reference) {
  TBookingRequest request = Stay(room_id, nights);
  request.deposit = deposit;
  request.payment_reference = reference;
  return Book(request);
}

TBookingRecord StoreFixture::Reserve(int room_id, const std::string& arrival, int nights) {
  TBookingRequest request = Stay(room_id, nights, arrival);
  request.status = "RESERVED";
  return Book(request);
}

TBookingRecord StoreFixture::Charge(int booking_id, double qty, double unit_price,
                                    const std::string& category) {
  int charge_id = 0;
  TBookingRecord booking;
  std::string error;
  TChargeRequest charge;
  charge.booking_id = booking_id;
  charge.category = category;
  charge.quantity = qty;
  charge.unit_price = unit_price;
  // The charge id is dropped; the caller gets the booking as the store returned it after posting.
  EXPECT_TRUE(store().PostFolioCharge(charge, charge_id, booking, error)) << error;
  return booking;
}

std::string StoreFixture::Pay(int booking_id, double amount, const std::string& mode,
                              const std::string& reference) {
  std::string receipt_no;
  TBookingRecord booking;
  std::string error;
  TPaymentRequest payment;
  payment.booking_id = booking_id;
  payment.amount = amount;
  payment.payment_mode = mode;
  payment.reference = reference;
  // Marked INTERIM so it is told apart from the final payment that CheckOut posts.
  payment.payment_kind = "INTERIM";
  EXPECT_TRUE(store().PostFolioPayment(payment, receipt_no, booking, error)) << error;
  return receipt_no;
}

TBookingRecord StoreFixture::CheckOut(int booking_id, double final_payment) {
  TBookingRecord booking;
  std::string error;
  // The final payment always goes in as Cash, with the two following text arguments left empty.
  EXPECT_TRUE(store().CheckOutBooking(booking_id, final_payment, "Cash", "", "", booking, error))
      << error;
  return booking;
}

TBookingRecord StoreFixture::Booking(int booking_id) {
  TBookingRecord booking;
  EXPECT_TRUE(store().GetBooking(booking_id, booking)) << "no booking " << booking_id;
  return booking;
}

TRoomRecord StoreFixture::Room(int room_id) {
  TRoomRecord room;
  EXPECT_TRUE(store().GetRoom(room_id, room)) << "no room " << room_id;
  return room;
}

sqlite3* StoreFixture::Connection() { return internal::StoreConnectionAccess::Connection(store()); }

int64_t StoreFixture::Count(const std::string& table) {
  // The table name is pasted into the SQL text as is, so it must be a bare table name.
  return QueryInt("SELECT COUNT(*) FROM " + table + ";");
}

int64_t StoreFixture::QueryInt(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(Connection(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(Connection()));
  // Only the first column of the first row is read; a query with no row, or a step error, gives 0,
  // which looks the same as a real 0.
  const int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  return value;
}

std::string StoreFixture::QueryText(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(Connection(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(Connection()));
  std::string value;
  // The text is copied before finalize because the pointer belongs to the statement; a NULL value
  // or no row gives an empty string.
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return value;
}

void StoreFixture::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(Connection(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec allocates the message itself, so it is copied out and freed with sqlite3_free
    // before the exception is thrown.
    std::string text = message != nullptr ? message : "exec failed";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

}  // namespace zanovi::testing
