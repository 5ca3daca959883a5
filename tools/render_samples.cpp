// zanovi-samples: builds a small made-up property (rooms, stays, charges,
// payments) in a temporary database through the store's own operations, and
// writes its documents as HTML pages into a folder, so that anyone can open,
// print or validate them. scripts/render-samples turns them into PNG and PDF.
//
// Usage: zanovi-samples [OUTPUT_FOLDER]   (default: samples)
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "db/hotel_pms_db.h"
#include "platform/clock.h"
#include "receipt/receipt_formatter.h"

namespace {

using namespace zanovi;
namespace fs = std::filesystem;

// Turns a store call's bool and error text into an exception prefixed by the step name, for
// example "booking: " and the store's message, which main reports and then exits with status 1.
void Check(bool ok, const std::string& error, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + error);
}

// The page shape of the report files, around a folio or a registration card.
void WritePage(const fs::path& path, const char* title, const std::string& fragment) {
  std::ofstream file(path, std::ios::binary);
  file << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" << title
       << "</title></head><body style=\"background:#f8fafc;padding:24px;margin:0\">" << fragment
       << "</body></html>\r\n";
  // The stream is checked after writing, so a folder that cannot be written ends the run with the
  // file's path in the message.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

class SampleProperty {
 public:
  // The store is opened on the caller's fake clock, so every posting is stamped with whatever time
  // At or Later last set.
  SampleProperty(const fs::path& database, FakeClock& clock)
      : clock_(clock), store_(database.string(), &clock) {}

  THotelPmsDB& store() { return store_; }

  void At(int year, int month, int day, int hour, int minute) {
    clock_.Set(LocalDateTime{year, month, day, hour, minute, 0});
  }

  // The current settings are read first, so only the fields set below change and every other
  // stored setting keeps its value.
  void Settle(const std::string& name) {
    TPropertySettings s;
    store_.GetSettings(s);
    s.property_name = name;
    s.address_line = "Moi Avenue, P.O. Box 1200-20100, Nakuru, Kenya";
    s.phone_email = "+254 711 222 333 | stay@savannahcrest.example";
    s.kra_pin = "P051234567Z";
    s.paybill_till = "M-Pesa Paybill: 522533 | Account: Room No";
    std::string error;
    Check(store_.SaveSettings(s, error), error, "settings");
  }

  int Room(const char* room_no, const char* category, const char* wing, double rate,
           const char* status = "AVAILABLE", const char* notes = "") {
    int id = 0;
    std::string error;
    // Aggregate initialization follows TRoomRequest's field order, so the leading 0 fills its
    // first field and the rest map to the arguments in turn.
    Check(store_.SaveRoom({0, room_no, category, wing, rate, status, notes}, id, error), error,
          "room");
    return id;
  }

  TBookingRecord Stay(const char* status, int room_id, const char* name, const char* id_no,
                      const char* phone, const char* nationality, const std::string& arrival,
                      int nights, double deposit, const char* mode, const char* reference,
                      int adults, int children, const char* notes) {
    TBookingRequest request;
    request.status = status;
    request.room_id = room_id;
    request.full_name = name;
    request.id_passport_no = id_no;
    request.phone = phone;
    request.nationality = nationality;
    request.arrival_date = arrival;
    request.nights = nights;
    request.deposit = deposit;
    request.payment_mode = mode;
    request.payment_reference = reference;
    request.adults = adults;
    request.children = children;
    request.notes = notes;
    TBookingRecord booking;
    std::string error;
    Check(store_.CreateBooking(request, booking, error), error, "booking");
    return booking;
  }

  void Charge(int booking_id, const char* category, const char* description, double qty,
              double price) {
    // Each charge moves the clock on 95 minutes, so charges on the same booking get distinct,
    // increasing times.
    Later(95);
    int charge_id = 0;
    TBookingRecord booking;
    std::string error;
    Check(store_.PostFolioCharge({booking_id, category, description, qty, price, "Front Desk"},
                                 charge_id, booking, error),
          error, "charge");
  }

  void Pay(int booking_id, double amount, const char* mode, const char* reference) {
    // Payments move the clock on 140 minutes before posting, like charges, so each gets its own
    // time.
    Later(140);
    std::string receipt_no;
    TBookingRecord booking;
    std::string error;
    Check(
        store_.PostFolioPayment({booking_id, amount, mode, reference, "INTERIM", "Front Desk", ""},
                                receipt_no, booking, error),
        error, "payment");
  }

  TBookingRecord CheckOut(int booking_id, double final_payment, const char* mode,
                          const char* reference) {
    // Check-out comes 30 minutes after the time last set, so it lands after any At call made for
    // it.
    Later(30);
    TBookingRecord booking;
    std::string error;
    Check(store_.CheckOutBooking(booking_id, final_payment, mode, reference, "", booking, error),
          error, "check-out");
    return booking;
  }

  TBookingRecord Booking(int booking_id) {
    TBookingRecord booking;
    // The found flag is ignored; an unknown id yields a default-constructed record.
    store_.GetBooking(booking_id, booking);
    return booking;
  }

 private:
  // Moves the hotel's wall clock on by some minutes between postings.
  void Later(int minutes) {
    LocalDateTime now = clock_.Now();
    // Minutes since midnight, capped at 23:59 so the date never rolls over: 23:00 plus 95 gives
    // 1475, which is clamped to 1439, that is 23:59, while 15:20 plus 95 gives 1015, that is
    // 16:55.
    int total = now.hour * 60 + now.minute + minutes;
    if (total >= 24 * 60) total = 23 * 60 + 59;
    now.hour = total / 60;
    now.minute = total % 60;
    clock_.Set(now);
  }

  FakeClock& clock_;
  THotelPmsDB store_;
};

void Render(const fs::path& output, const fs::path& database) {
  // The clock starts on the first sample day; the store's first writes, settings and rooms, are
  // stamped with this time.
  FakeClock clock(LocalDateTime{2025, 3, 12, 8, 0, 0});
  SampleProperty hotel(database, clock);
  hotel.Settle("Savannah Crest Hotel & Suites");

  const int suite = hotel.Room("201", "Executive Suite", "First Floor", 14500);
  const int deluxe = hotel.Room("101", "Deluxe Double", "Ground Floor", 8500);
  const int twin = hotel.Room("102", "Standard Twin", "Ground Floor", 6500);
  const int cottage = hotel.Room("C1", "Family Cottage", "Garden Wing", 18000);
  // This room is never booked, so it shows only through its maintenance status and note in the
  // housekeeping report.
  hotel.Room("202", "Executive Suite", "First Floor", 14500, "MAINTENANCE",
             "Air conditioner service booked for Monday");

  // A guest who stayed two nights and has checked out, settled in full.
  hotel.At(2025, 3, 12, 15, 20);
  const TBookingRecord early =
      hotel.Stay("CHECKED_IN", deluxe, "John \"Jack\" Harrison", "GB 550123987", "+44 20 7946 0018",
                 "British", "2025-03-12", 2, 10000, "Card", "VISA-4471", 1, 0, "");
  hotel.Charge(early.id, "Bar", "Tusker Lager x3", 3, 350);
  hotel.Charge(early.id, "Restaurant", "Nyama choma platter", 1, 2200);
  hotel.At(2025, 3, 14, 9, 40);
  // The figures balance: a deposit of 10000 plus 10250 at check-out equals two nights at 8500,
  // plus 1050 at the bar and 2200 in the restaurant, making 20250.
  const TBookingRecord settled = hotel.CheckOut(early.id, 10250, "M-Pesa", "SCK4Q7H2LM");

  // The guest in house in the suite, with extras and an interim payment.
  hotel.At(2025, 3, 14, 14, 5);
  const TBookingRecord stay =
      hotel.Stay("CHECKED_IN", suite, "Amina Wanjiru Otieno", "32165498", "0712 345 678", "Kenyan",
                 "2025-03-14", 3, 20000, "M-Pesa", "QK7H2LM9XZ", 2, 1,
                 "Late arrival from Nairobi.\nExtra pillows & a quiet room, please.");
  // After the three charges below, the extras come to 5550, 750 and 600, that is 6900, on top of
  // three nights at 14500.
  hotel.Charge(stay.id, "Restaurant", "Dinner for three (set menu)", 3, 1850);
  hotel.Charge(stay.id, "Laundry", "Express laundry (kg)", 2.5, 300);
  hotel.Charge(stay.id, "Minibar", "Mineral water 1L", 4, 150);
  hotel.Pay(stay.id, 10000, "Card", "PDQ-88231");

  // A second guest in house and a reservation for next week.
  hotel.Stay("CHECKED_IN", cottage, "Grace Neema Achieng", "A2345678", "", "Kenyan", "2025-03-14",
             2, 0, "Cash", "", 2, 2, "");
  hotel.Stay("RESERVED", twin, "Hans Müller", "C01X00T47", "+49 30 901820", "German", "2025-03-20",
             4, 6500, "Bank Transfer", "EFT-20250314-77", 2, 0, "Airport pick-up at 07:30");

  fs::create_directories(output);
  // The settings are read back from the store rather than reused from Settle, so the documents
  // show what was actually saved.
  const TPropertySettings settings = [&] {
    TPropertySettings s;
    hotel.store().GetSettings(s);
    return s;
  }();
  // The booking is fetched again because stay was captured at check-in, before its charges and the
  // interim payment were posted.
  const TBookingRecord in_house = hotel.Booking(stay.id);
  WritePage(output / "folio.html", "Zanovi Stay Folio",
            TReceiptFormatter::FolioHtml(in_house, settings));
  WritePage(output / "folio_settled.html", "Zanovi Stay Folio",
            TReceiptFormatter::FolioHtml(hotel.Booking(settled.id), settings));
  WritePage(output / "registration_card.html", "Zanovi Stay Registration Card",
            TReceiptFormatter::RegistrationCardHtml(in_house, settings));

  // The numeric prefixes make the report files sort in this order; kind is the report name passed
  // to SaveReportFile.
  const struct {
    const char* file;
    const char* kind;
  } kReports[] = {
      {"1_occupancy_adr_audit.html", "occupancy"},
      {"2_revenue_vat_levy_statement.html", "revenue"},
      {"3_official_guest_id_register.html", "guest_register"},
      {"4_housekeeping_room_status.html", "housekeeping"},
  };
  for (const auto& report : kReports)
    TReceiptFormatter::SaveReportFile(hotel.store(), report.kind, (output / report.file).string());
  // The CSV goes through the same store, so it covers the settled stay, the guests in house and
  // the reservation built above.
  TReceiptFormatter::ExportFoliosCsv(hotel.store(), (output / "zanovi_stay_folios.csv").string());
}

}  // namespace

int main(int argc, char** argv) {
  // More than one argument is a usage error, which exits with status 2 and creates nothing.
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [OUTPUT_FOLDER]\n", argv[0]);
    return 2;
  }
  // Made absolute so the success message prints the full location.
  const fs::path output = fs::absolute(argc == 2 ? argv[1] : "samples");
  // The database lives in its own scratch folder, apart from the output folder, so only the
  // documents are left behind.
  std::string scratch = (fs::temp_directory_path() / "zanovi-samples-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  try {
    Render(output, fs::path(scratch) / "hotel_pms.sqlite3");
    std::printf("Sample documents written to %s\n", output.string().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zanovi-samples: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  // The scratch folder is removed whether rendering succeeded or threw, and a failure to remove it
  // does not change the exit status.
  fs::remove_all(scratch, ignored);
  return status;
}
