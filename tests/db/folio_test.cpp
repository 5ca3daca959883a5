// Folio totals with the taxes they contain, charges, payments and check-out.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "support/store_fixture.h"

namespace zanovi {
namespace {

// Test fixture for folio posting. Each refusal helper asserts that the store call returns false
// and what it leaves in its out-parameters, then hands back the error text so a test compares only
// the message.
class FolioTest : public testing::StoreFixture {
 protected:
  std::string ChargeRefusal(int booking_id, double qty, double unit_price) {
    // This starts at -1 so the check below proves that a refused charge resets the id to 0 instead
    // of leaving it untouched.
    int charge_id = -1;
    TBookingRecord booking;
    std::string error;
    // The fields are, in order: booking, category, description, quantity, unit price and poster.
    // This is the same order ChargeLines uses.
    EXPECT_FALSE(store().PostFolioCharge({booking_id, "Bar", "", qty, unit_price, ""}, charge_id,
                                         booking, error));
    EXPECT_EQ(charge_id, 0);
    EXPECT_EQ(booking.id, 0);
    return error;
  }
  std::string PaymentRefusal(int booking_id, double amount, const std::string& reference = "") {
    // This is seeded with "x" so the later check shows that a refusal clears the receipt number
    // and does not merely skip writing it.
    std::string receipt_no = "x";
    TBookingRecord booking;
    std::string error;
    // The fields are, in order: booking, amount, mode, reference, kind, receiver and notes. This
    // is the order PaymentsNormaliseModeKindAndReceiver uses.
    EXPECT_FALSE(store().PostFolioPayment({booking_id, amount, "Cash", reference, "", "", ""},
                                          receipt_no, booking, error));
    EXPECT_EQ(receipt_no, "");
    return error;
  }
  std::string CheckOutRefusal(int booking_id, double final_payment = 0,
                              const std::string& reference = "") {
    TBookingRecord booking;
    std::string error;
    EXPECT_FALSE(
        store().CheckOutBooking(booking_id, final_payment, "Cash", reference, "", booking, error));
    return error;
  }
  void Cancel(int booking_id) {
    // Writes the status straight with SQL, so the refusal tests get a folio closed as CANCELLED.
    Exec("UPDATE bookings SET status = 'CANCELLED' WHERE id = " + std::to_string(booking_id));
  }
};

// Three nights at 8000 give 24000, and the charge brings the gross to 25500. The taxes are
// contained in that gross: 25500 / 1.18 = 21610.17 net, so VAT is 21610.17 × 0.16 = 3457.63 and
// levy is 21610.17 × 0.02 = 432.20. The balance is 25500 - 10000 = 15500.
TEST_F(FolioTest, WorkedExampleToTheCent) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000), 3);
  Charge(stay.id, 1, 1500);
  Pay(stay.id, 10000);
  const TBookingRecord b = Booking(stay.id);
  EXPECT_EQ(b.room_total_kes, 24000.00);
  EXPECT_EQ(b.extras_total_kes, 1500.00);
  EXPECT_EQ(b.gross_total_kes, 25500.00);
  EXPECT_DOUBLE_EQ(b.vat_amount_kes, 3457.63);
  EXPECT_DOUBLE_EQ(b.levy_amount_kes, 432.20);
  EXPECT_EQ(b.paid_total_kes, 10000.00);
  EXPECT_EQ(b.balance_due_kes, 15500.00);
}

TEST_F(FolioTest, TaxesContainedInTheGross) {
  struct Case {
    const char* name;
    double vat_rate;
    double levy_rate;
    double gross;
    double vat;
    double levy;
  };
  // The rates are percentages taken out of the gross. For 16 and 2: 13000 / 1.18 = 11016.95 net,
  // giving VAT 1762.71 and levy 220.34. For VAT alone: 11600 / 1.16 = 10000 net, giving VAT 1600.
  const Case kCases[] = {
      {"16 and 2", 16, 2, 13000, 1762.71, 220.34},
      {"no taxes", 0, 0, 13000, 0, 0},
      {"vat only", 16, 0, 11600, 1600, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TPropertySettings s;
    // Settings persist from case to case, so every case sets both rates again instead of relying
    // on defaults.
    store().GetSettings(s);
    s.vat_rate = c.vat_rate;
    s.catering_levy_rate = c.levy_rate;
    std::string error;
    ASSERT_TRUE(store().SaveSettings(s, error));
    // The room count makes each room number new. The nightly rate equals the gross because each
    // stay is one night with no extras.
    const TBookingRecord b = WalkIn(AddRoom("R" + std::to_string(Count("rooms")), c.gross), 1);
    EXPECT_EQ(b.gross_total_kes, c.gross);
    EXPECT_DOUBLE_EQ(b.vat_amount_kes, c.vat);
    EXPECT_DOUBLE_EQ(b.levy_amount_kes, c.levy);
  }
}

TEST_F(FolioTest, ChargeLines) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  struct Case {
    const char* name;
    const char* category;
    const char* description;
    double qty;
    double unit_price;
    const char* posted_by;
    const char* stored_category;
    const char* stored_description;
    double stored_qty;
    double stored_price;
    double amount;
    const char* stored_poster;
  };
  // The stored values show the normalisations. Quantity 0 becomes 1. A blank description becomes
  // the category plus " Room Charge". A blank category becomes Restaurant. The poster is trimmed,
  // and a blank poster becomes Front Desk. Rounding the price first gives 3 × 33.33 = 99.99, where
  // 3 × 33.333 would round to 100.00.
  const Case kCases[] = {
      {"quantity 0 posts 1", "Laundry", "Shirts", 0, 350, "", "Laundry", "Shirts", 1, 350, 350,
       "Front Desk"},
      {"quantity as given, amount to even", "Bar", "Tusker", 2.5, 199.99, " Wanjiru ", "Bar",
       "Tusker", 2.5, 199.99, 499.98, "Wanjiru"},
      {"empty description", "Bar", "  ", 1, 200, "", "Bar", "Bar Room Charge", 1, 200, 200,
       "Front Desk"},
      {"empty category", " ", "", 1, 100, "", "Restaurant", "Restaurant Room Charge", 1, 100, 100,
       "Front Desk"},
      {"one cent", "Bar", "Mint", 1, 0.01, "", "Bar", "Mint", 1, 0.01, 0.01, "Front Desk"},
      {"price rounded first", "Bar", "Soda", 3, 33.333, "", "Bar", "Soda", 3, 33.33, 99.99,
       "Front Desk"},
  };
  // Every case posts to the same stay, so this running total must track the folio's extras_total.
  // It is rounded at each step in the same way the expected values are.
  double extras = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int charge_id = 0;
    TBookingRecord b;
    std::string error;
    ASSERT_TRUE(store().PostFolioCharge(
        {stay.id, c.category, c.description, c.qty, c.unit_price, c.posted_by}, charge_id, b,
        error))
        << error;
    EXPECT_EQ(error, "");
    ASSERT_FALSE(b.charges.empty());
    const TFolioChargeRecord& line = b.charges.back();
    EXPECT_EQ(line.id, charge_id);
    EXPECT_EQ(line.booking_id, stay.id);
    EXPECT_EQ(line.category, c.stored_category);
    EXPECT_EQ(line.description, c.stored_description);
    EXPECT_DOUBLE_EQ(line.qty, c.stored_qty);
    EXPECT_DOUBLE_EQ(line.unit_price_kes, c.stored_price);
    EXPECT_DOUBLE_EQ(line.amount_kes, c.amount);
    EXPECT_EQ(line.posted_by, c.stored_poster);
    // Both stamps come from the fixture clock. The charge date keeps it to the minute, the
    // creation stamp to the second.
    EXPECT_EQ(line.charge_date, "2025-03-14 09:05");
    EXPECT_EQ(line.created_at, "2025-03-14 09:05:07");
    extras = THotelPmsDB::RoundMoney(extras + c.amount);
    EXPECT_DOUBLE_EQ(b.extras_total_kes, extras);
    // No payments are made, so the balance is the one 8000 night plus every extra posted so far.
    EXPECT_DOUBLE_EQ(b.balance_due_kes, THotelPmsDB::RoundMoney(8000 + extras));
  }
}

TEST_F(FolioTest, ChargeRefusals) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord open = WalkIn(room);
  const TBookingRecord closed = CheckOut(WalkIn(AddRoom("102", 8000)).id);
  const TBookingRecord cancelled = Reserve(room, "2025-04-01");
  Cancel(cancelled.id);
  struct Case {
    const char* name;
    int booking_id;
    double unit_price;
    std::string message;
  };
  // A price of 0.004 rounds to 0.00, so it is refused by the same rule as a negative price.
  const Case kCases[] = {
      {"missing", 999, 100, "Guest folio not found."},
      {"checked out", closed.id, 100,
       "Folio " + closed.folio_no +
           " is already closed (CHECKED_OUT) and cannot accept new room charges."},
      {"cancelled", cancelled.id, 100,
       "Folio " + cancelled.folio_no +
           " is already closed (CANCELLED) and cannot accept new room charges."},
      {"half a cent", open.id, 0.004, "Charge unit price must be greater than KES 0.00."},
      {"negative", open.id, -10, "Charge unit price must be greater than KES 0.00."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChargeRefusal(c.booking_id, 1, c.unit_price), c.message);
  }
  // The open stay took FL-2025-0001, so the folio checked out afterwards is 0002.
  EXPECT_EQ(closed.folio_no, "FL-2025-0002");
  // No refused charge may leave a line behind.
  EXPECT_EQ(Count("folio_charges"), 0);
}

TEST_F(FolioTest, PaymentsNormaliseModeKindAndReceiver) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  struct Case {
    const char* kind;
    const char* mode;
    const char* received_by;
    const char* stored_kind;
    const char* stored_mode;
    const char* stored_receiver;
  };
  // Kind is trimmed and upper-cased, and "final" is stored as INTERIM. Mode is mapped to a fixed
  // name: an empty mode becomes M-Pesa and RTGS becomes Bank Transfer. A blank receiver becomes
  // Front Desk.
  const Case kCases[] = {
      {"final", "Corporate invoice", "", "INTERIM", "Corporate", "Front Desk"},
      {" settlement ", "cash", " Otieno ", "SETTLEMENT", "Cash", "Otieno"},
      {"deposit", "", "", "DEPOSIT", "M-Pesa", "Front Desk"},
      {"interim", "RTGS", "", "INTERIM", "Bank Transfer", "Front Desk"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    std::string receipt_no;
    TBookingRecord b;
    std::string error;
    ASSERT_TRUE(store().PostFolioPayment(
        {stay.id, 1000, c.mode, "", c.kind, c.received_by, " paid at desk "}, receipt_no, b, error))
        << error;
    ++n;
    // "%.4d" pads the counter to four digits, so the first payment is RCP-2025-0001.
    EXPECT_EQ(receipt_no, Format("RCP-2025-%.4d", n));
    ASSERT_EQ(b.payments.size(), static_cast<size_t>(n));
    const TFolioPaymentRecord& p = b.payments.back();
    EXPECT_EQ(p.receipt_no, receipt_no);
    EXPECT_EQ(p.payment_kind, c.stored_kind);
    EXPECT_EQ(p.payment_mode, c.stored_mode);
    EXPECT_EQ(p.received_by, c.stored_receiver);
    EXPECT_EQ(p.notes, "paid at desk");
    EXPECT_EQ(p.reference_code, "");
    EXPECT_EQ(p.payment_date, "2025-03-14 09:05");
    EXPECT_EQ(b.paid_total_kes, 1000.0 * n);
  }
}

TEST_F(FolioTest, PaymentRefusals) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  const std::string first = Pay(stay.id, 100, "M-Pesa", "QK7ABC");
  const TBookingRecord cancelled = Reserve(AddRoom("102", 8000), "2025-04-01");
  Cancel(cancelled.id);
  struct Case {
    const char* name;
    int booking_id;
    double amount;
    const char* reference;
    std::string message;
  };
  // The reference check ignores case and spaces. Both "qk7abc" and " QK7 ABC " compare equal to
  // the stored QK7ABC.
  const Case kCases[] = {
      {"missing", 999, 100, "", "Guest folio not found."},
      {"cancelled", cancelled.id, 100, "", "Cannot post payment to a cancelled booking."},
      {"under a cent", stay.id, 0.004, "", "Payment amount must be greater than KES 0.00."},
      {"zero", stay.id, 0, "", "Payment amount must be greater than KES 0.00."},
      {"reference in other case", stay.id, 100, "qk7abc",
       "DUPLICATE PAYMENT REF SHIELD: Reference QK7ABC was already used on receipt " + first + "."},
      {"reference with spaces", stay.id, 100, " QK7 ABC ",
       "DUPLICATE PAYMENT REF SHIELD: Reference QK7ABC was already used on receipt " + first + "."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PaymentRefusal(c.booking_id, c.amount, c.reference), c.message);
  }
  // Only the first payment is stored. The next accepted payment gets receipt 0002, so the refusals
  // used up no receipt number.
  EXPECT_EQ(Count("folio_payments"), 1);
  EXPECT_EQ(Pay(stay.id, 100, "M-Pesa", "QK7ABD"), "RCP-2025-0002");
}

TEST_F(FolioTest, OverpaymentLeavesANegativeBalance) {
  const TBookingRecord stay = WalkIn(AddRoom("101", 8000));
  Pay(stay.id, 8500);
  // Nothing clamps the balance: 8000 - 8500 leaves -500.
  EXPECT_EQ(Booking(stay.id).balance_due_kes, -500.0);
}

TEST_F(FolioTest, CheckOutOfACheckedInStayWithoutPayment) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 2);
  Charge(stay.id, 1, 1200);
  // The clock is moved so that checked_out_at shows the check-out time rather than the arrival
  // time.
  clock_.Set({2025, 3, 16, 10, 30, 0});
  const TBookingRecord out = CheckOut(stay.id, 0);
  EXPECT_EQ(out.status, "CHECKED_OUT");
  EXPECT_EQ(out.checked_out_at, "2025-03-16 10:30:00");
  EXPECT_TRUE(out.payments.empty());
  // Two nights at 8000 plus the 1200 charge give 17200. With nothing paid, that is also the
  // balance.
  EXPECT_EQ(out.gross_total_kes, 17200.0);
  EXPECT_EQ(out.balance_due_kes, 17200.0);  // a guest may leave owing
  // Checking out a checked-in stay marks its room DIRTY.
  EXPECT_EQ(Room(room).status, "DIRTY");
  EXPECT_EQ(CheckOutRefusal(stay.id), "Folio FL-2025-0001 is already checked out.");

  // A closed folio still takes payments towards its balance, but no charges.
  Pay(stay.id, 7200);
  // 17200 - 7200 = 10000.
  EXPECT_EQ(Booking(stay.id).balance_due_kes, 10000.0);
  EXPECT_EQ(ChargeRefusal(stay.id, 1, 100),
            "Folio FL-2025-0001 is already closed (CHECKED_OUT) and cannot accept new room "
            "charges.");
}

TEST_F(FolioTest, CheckOutWithASettlement) {
  const int room = AddRoom("101", 8000);
  // The deposit of 3000 takes RCP-2025-0001. The 5000 settlement then brings payments to the 8000
  // gross, leaving a balance of 0.
  const TBookingRecord stay = WalkIn(room, 1, 3000, "DEP1");
  TBookingRecord out;
  std::string error;
  // The reference and notes are blank after trimming, so the settlement gets the default note
  // "Checkout Settlement". Mode "cash" is stored as Cash.
  ASSERT_TRUE(store().CheckOutBooking(stay.id, 5000, "cash", "  ", "  ", out, error)) << error;
  ASSERT_EQ(out.payments.size(), 2u);
  const TFolioPaymentRecord& settlement = out.payments[1];
  EXPECT_EQ(settlement.receipt_no, "RCP-2025-0002");
  EXPECT_EQ(settlement.payment_kind, "SETTLEMENT");
  EXPECT_EQ(settlement.payment_mode, "Cash");
  EXPECT_EQ(settlement.received_by, "Front Desk");
  EXPECT_EQ(settlement.notes, "Checkout Settlement");
  EXPECT_EQ(out.balance_due_kes, 0.0);
  EXPECT_EQ(out.status, "CHECKED_OUT");

  const TBookingRecord other = WalkIn(AddRoom("102", 8000));
  ASSERT_TRUE(
      store().CheckOutBooking(other.id, 8000, "M-Pesa", "qk9", " paid by employer ", out, error));
  EXPECT_EQ(out.payments.back().notes, "paid by employer");
  // The settlement reference is upper-cased in the same way a payment reference is.
  EXPECT_EQ(out.payments.back().reference_code, "QK9");
}

TEST_F(FolioTest, CheckOutOfAReservationLeavesTheRoomAlone) {
  const int room = AddRoom("101", 8000, "dirty");
  const TBookingRecord reservation = Reserve(room, "2025-03-20");
  const TBookingRecord out = CheckOut(reservation.id);
  EXPECT_EQ(out.status, "CHECKED_OUT");
  // Checking out a reservation leaves the room's status as it was, whether DIRTY here or AVAILABLE
  // below.
  EXPECT_EQ(Room(room).status, "DIRTY");
  std::string stored;
  std::string error;
  ASSERT_TRUE(store().SetRoomStatus(room, "available", stored, error));
  const TBookingRecord second = Reserve(room, "2025-03-22");
  CheckOut(second.id);
  EXPECT_EQ(Room(room).status, "AVAILABLE");
}

TEST_F(FolioTest, CheckOutRefusals) {
  const int room = AddRoom("101", 8000);
  const TBookingRecord stay = WalkIn(room, 1, 1000, "QK7");
  const TBookingRecord cancelled = Reserve(AddRoom("102", 8000), "2025-04-01");
  Cancel(cancelled.id);
  struct Case {
    const char* name;
    int booking_id;
    double final_payment;
    const char* reference;
    std::string message;
  };
  // This message differs from the "Guest folio not found." given by the charge and payment calls.
  const Case kCases[] = {
      {"missing", 999, 0, "", "Guest stay folio not found."},
      {"cancelled", cancelled.id, 0, "", "Folio " + cancelled.folio_no + " was cancelled."},
      {"settlement with a used reference", stay.id, 7000, "qk7",
       "DUPLICATE PAYMENT REF SHIELD: Reference QK7 was already used on receipt RCP-2025-0001."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckOutRefusal(c.booking_id, c.final_payment, c.reference), c.message);
  }
  // A refused check-out changes nothing. The duplicate-reference case, in particular, must not
  // post its settlement, close the folio or free the room.
  const TBookingRecord unchanged = Booking(stay.id);
  EXPECT_EQ(unchanged.status, "CHECKED_IN");
  EXPECT_EQ(unchanged.checked_out_at, "");
  EXPECT_EQ(unchanged.payments.size(), 1u);
  EXPECT_EQ(Room(room).status, "OCCUPIED");
}

}  // namespace
}  // namespace zanovi
