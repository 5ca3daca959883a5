// The front desk's daily cycle and the dashboard on properties that already
// hold 1,000, 10,000 and 100,000 bookings. The goal: the cycle at 100,000
// bookings costs at most 1.5 times what it costs at 1,000.
//
// Each property is a fresh database in a temp folder, prefilled in one
// transaction with rows shaped as the store writes them (this year's upper-case
// folio and receipt numbers, payments with references, guests with ID numbers),
// then opened by the store as the program would open it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/routes.h"
#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/value_rules.h"
#include "platform/clock.h"

namespace {

using namespace zanovi;

constexpr int kRooms = 60;

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : "exec failed";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

// A prepared insert whose values are bound by position, reset after each row.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Insert() { sqlite3_finalize(stmt_); }
  Insert& Text(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.c_str(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Insert& Int(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Insert& Real(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  void Run() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rooms, and `bookings` checked-out stays of this year, each with its guest,
// one restaurant charge and one payment with a reference.
void Prefill(const std::string& path, int bookings) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
  Exec(db, "BEGIN;");
  {
    Insert room(db,
                "INSERT INTO rooms (room_no, category, floor_wing, nightly_rate_kes, status, "
                "notes, created_at) VALUES (?1, 'Deluxe Room', 'First Floor', ?2, 'AVAILABLE', "
                "'', '2025-01-02 08:00:00');");
    for (int r = 1; r <= kRooms; ++r)
      room.Text(1, Format("%d", 100 + r)).Real(2, 5000 + 100 * r).Run();

    Insert guest(db,
                 "INSERT INTO guests (full_name, id_passport_no, phone, email, nationality, "
                 "stay_count, notes, created_at) VALUES (?1, ?2, ?3, '', 'Kenyan', 1, '', ?4);");
    Insert booking(
        db,
        "INSERT INTO bookings (folio_no, status, room_id, room_no, room_category, guest_id, "
        "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
        "nights, nightly_rate_kes, room_total_kes, extras_total_kes, gross_total_kes, vat_rate, "
        "levy_rate, vat_amount_kes, levy_amount_kes, paid_total_kes, balance_due_kes, adults, "
        "children, notes, checked_out_at, created_at) VALUES (?1, 'CHECKED_OUT', ?2, ?3, "
        "'Deluxe Room', ?4, ?5, ?6, ?7, 'Kenyan', ?8, ?9, ?10, ?11, ?12, ?13, ?14, 16.0, 2.0, "
        "?15, ?16, ?14, 0, 2, 0, '', ?17, ?18);");
    Insert charge(db,
                  "INSERT INTO folio_charges (booking_id, charge_date, category, description, "
                  "qty, unit_price_kes, amount_kes, posted_by, created_at) VALUES (?1, ?2, "
                  "'Restaurant', 'Dinner', 1, ?3, ?3, 'Front Desk', ?4);");
    Insert payment(db,
                   "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, "
                   "payment_mode, reference_code, amount_kes, payment_kind, received_by, notes, "
                   "created_at) VALUES (?1, ?2, ?3, 'M-Pesa', ?4, ?5, 'SETTLEMENT', "
                   "'Front Desk', 'Checkout Settlement', ?6);");
    const CalendarDate first_day{2024, 1, 1};
    for (int i = 1; i <= bookings; ++i) {
      const int room_id = 1 + i % kRooms;
      const int nights = 1 + i % 3;
      const double rate = 5000 + 100 * room_id;
      const double room_total = nights * rate;
      const double extras = 1500;
      const double gross = room_total + extras;
      const double net = gross / 1.18;
      // Stays spread over the past, all of them before the clock's today.
      const CalendarDate arrival = AddDays(first_day, i % 430);
      const std::string check_in = DateText(arrival);
      const std::string check_out = DateText(AddDays(arrival, nights));
      const std::string stamp = check_in + " 11:00:00";
      const std::string posting = check_in + " 20:15";
      const std::string id_no = Format("G%08d", i);
      const std::string name = Format("Guest %d", i);
      const std::string phone = Format("+2547%08d", i);

      guest.Text(1, name).Text(2, id_no).Text(3, phone).Text(4, stamp).Run();
      booking.Text(1, Format("FL-2025-%.4d", i))
          .Int(2, room_id)
          .Text(3, Format("%d", 100 + room_id))
          .Int(4, i)
          .Text(5, name)
          .Text(6, id_no)
          .Text(7, phone)
          .Text(8, check_in)
          .Text(9, check_out)
          .Int(10, nights)
          .Real(11, rate)
          .Real(12, room_total)
          .Real(13, extras)
          .Real(14, gross)
          .Real(15, THotelPmsDB::RoundMoney(0.16 * net))
          .Real(16, THotelPmsDB::RoundMoney(0.02 * net))
          .Text(17, check_out + " 10:00:00")
          .Text(18, stamp)
          .Run();
      charge.Int(1, i).Text(2, posting).Real(3, extras).Text(4, stamp).Run();
      payment.Int(1, i)
          .Text(2, Format("RCP-2025-%.4d", i))
          .Text(3, posting)
          .Text(4, Format("QK%08X", i * 2654435761u))
          .Real(5, gross)
          .Text(6, stamp)
          .Run();
    }
  }
  Exec(db, "COMMIT;");
  sqlite3_close(db);
}

// One prefilled property with its open store, kept for every run of a size.
class Property {
 public:
  explicit Property(int bookings) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zanovi-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    path_ = (folder_ / "data" / "hotel_pms.sqlite3").string();
    { THotelPmsDB schema(path_, &clock_); }
    Prefill(path_, bookings);
    Reopen();
    // The first operations after start build the in-memory number series and
    // reference index (one pass each); BM_DeskCycle measures the steady state.
    std::string error;
    if (!DeskCycle(error)) throw std::runtime_error(error);
  }
  ~Property() {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  THotelPmsDB& store() { return *store_; }
  // Closes the store (checkpoint) and opens the file again, as a restart does.
  void Reopen() {
    store_.reset();
    store_ = std::make_unique<THotelPmsDB>(path_, &clock_);
  }

  // Walk-in with a deposit, two charges, a payment, check-out, room marked
  // clean; with `refresh`, each followed by the state snapshot, as the page
  // asks for it after every action.
  bool DeskCycle(std::string& error, bool refresh = false) {
    auto refreshed = [&](bool ok) {
      if (ok && refresh) benchmark::DoNotOptimize(state_.Snapshot(*store_).size());
      return ok;
    };
    ++cycle_;
    TBookingRequest walk_in;
    walk_in.room_id = 1;
    walk_in.full_name = "Bench Guest";
    walk_in.id_passport_no = Format("BENCH%d", cycle_);
    walk_in.phone = "0712 345 678";
    walk_in.nights = 1;
    walk_in.deposit = 2000;
    walk_in.payment_mode = "M-Pesa";
    walk_in.payment_reference = Format("BD%d", cycle_);
    TBookingRecord booking;
    if (!refreshed(store_->CreateBooking(walk_in, booking, error))) return false;
    int charge_id = 0;
    if (!refreshed(store_->PostFolioCharge({booking.id, "Restaurant", "Dinner", 2, 1450, ""},
                                           charge_id, booking, error)) ||
        !refreshed(store_->PostFolioCharge({booking.id, "Bar", "", 3, 350, ""}, charge_id, booking,
                                           error)))
      return false;
    std::string receipt_no;
    if (!refreshed(store_->PostFolioPayment(
            {booking.id, 3000, "Card", Format("BP%d", cycle_), "INTERIM", "", ""}, receipt_no,
            booking, error)))
      return false;
    if (!refreshed(store_->CheckOutBooking(booking.id, booking.balance_due_kes, "Cash",
                                           Format("BS%d", cycle_), "", booking, error)))
      return false;
    std::string stored;
    return refreshed(store_->SetRoomStatus(1, "clean", stored, error));
  }

  // A charge on a stay in house (room 2), and the snapshot after it.
  bool ChargeInHouse(std::string& error) {
    if (in_house_id_ == 0) {
      TBookingRequest walk_in;
      walk_in.room_id = 2;
      walk_in.full_name = "Bench Resident";
      walk_in.id_passport_no = "BENCHRES";
      walk_in.nights = 30;
      TBookingRecord booking;
      if (!store_->CreateBooking(walk_in, booking, error)) return false;
      in_house_id_ = booking.id;
    }
    TBookingRecord booking;
    int charge_id = 0;
    return store_->PostFolioCharge({in_house_id_, "Bar", "", 1, 100, ""}, charge_id, booking,
                                   error);
  }
  TStateSnapshotCache& state() { return state_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
  FakeClock clock_;  // 2025-03-14 09:05:07: this year's numbers, stays in the past
  std::unique_ptr<THotelPmsDB> store_;
  TStateSnapshotCache state_;
  int cycle_ = 0;
  int in_house_id_ = 0;
};

Property& PropertyWith(int bookings) {
  static std::map<int, std::unique_ptr<Property>> properties;
  auto& property = properties[bookings];
  if (!property) property = std::make_unique<Property>(bookings);
  return *property;
}

void BM_DeskCycle(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    if (!property.DeskCycle(error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

// The first cycle after the program starts, which also builds the lookups.
void BM_FirstCycleAfterStart(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    property.Reopen();
    state.ResumeTiming();
    if (!property.DeskCycle(error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

void BM_DashboardStats(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  TDashboardStats stats;
  for (auto _ : state) {
    property.store().GetDashboardStats(stats);
    benchmark::DoNotOptimize(stats.grossRevenueKES);
  }
}

// The page's cycle: the six actions, each followed by GET /api/state's
// snapshot (12 requests' work, without HTTP).
void BM_PageCycle(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    if (!property.DeskCycle(error, true)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}

// The snapshot right after a desk write (a charge on a stay in house).
void BM_StateAfterWrite(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    const bool charged = property.ChargeInHouse(error);
    state.ResumeTiming();
    if (!charged) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(property.state().Snapshot(property.store()).size());
  }
}

BENCHMARK(BM_PageCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateAfterWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeskCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstCycleAfterStart)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardStats)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
