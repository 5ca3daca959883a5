// The desk search and the room calendar on properties that already hold 1,000
// and 100,000 bookings. The goal: a search, and a 14-day calendar, each under
// 5 ms (median) at 100,000 bookings.
//
// Each property is a fresh database in a temp folder, prefilled in one
// transaction with rows shaped as the store writes them: 60 rooms, each with
// its stays one after another (one or two nights every second day, so the
// history runs back years), a guest, a charge and a payment per stay, names
// drawn from a few first names and surnames (some with accents and
// apostrophes), unique ID numbers, phones, folio and receipt numbers. The
// store's clock is pinned to 2025-03-14.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/routes.h"
#include "common/text.h"
#include "db/desk_search.h"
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

const char* const kFirstNames[] = {"Wanjiru", "Otieno", "Achieng", "Kamau",  "Njeri",  "Mwangi",
                                   "Chebet",  "Kiprop", "Amina",   "Baraka", "Zawadi", "José"};
const char* const kSurnames[] = {"Kamau",   "Otieno",   "Ngʼangʼa", "Wambui",  "Mutua",
                                 "Kariuki", "Odhiambo", "Njoroge",  "Álvarez", "Chebet",
                                 "Omondi",  "Wafula",   "O’Brien",  "Kimani",  "Achieng"};

// The stay of booking number i (1-based): its room and its arrival, the room's
// stays following each other two days apart and ending near today.
int RoomOf(int i) { return 1 + (i - 1) % kRooms; }
CalendarDate ArrivalOf(int i, int bookings) {
  const int slots = (bookings + kRooms - 1) / kRooms;
  const int slot = (i - 1) / kRooms;
  return AddDays(CalendarDate{2025, 3, 14}, 2 * (slot - slots) + 8);
}

void Prefill(const std::string& path, int bookings) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
  Exec(db, "BEGIN;");
  {
    Insert room(db,
                "INSERT INTO rooms (room_no, category, floor_wing, nightly_rate_kes, status, "
                "notes, created_at) VALUES (?1, 'Deluxe Room', ?2, ?3, 'AVAILABLE', '', "
                "'2016-01-02 08:00:00');");
    for (int r = 1; r <= kRooms; ++r)
      room.Text(1, Format("%d", 100 + r))
          .Text(2, r <= kRooms / 2 ? "Ground Floor" : "First Floor")
          .Real(3, 5000 + 100 * r)
          .Run();

    Insert guest(db,
                 "INSERT INTO guests (full_name, id_passport_no, phone, email, nationality, "
                 "stay_count, notes, created_at) VALUES (?1, ?2, ?3, ?4, 'Kenyan', ?5, '', ?6);");
    Insert booking(
        db,
        "INSERT INTO bookings (folio_no, status, room_id, room_no, room_category, guest_id, "
        "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
        "nights, nightly_rate_kes, room_total_kes, extras_total_kes, gross_total_kes, vat_rate, "
        "levy_rate, vat_amount_kes, levy_amount_kes, paid_total_kes, balance_due_kes, adults, "
        "children, notes, checked_out_at, created_at) VALUES (?1, ?2, ?3, ?4, "
        "'Deluxe Room', ?5, ?6, ?7, ?8, 'Kenyan', ?9, ?10, ?11, ?12, ?13, ?14, ?15, 16.0, 2.0, "
        "?16, ?17, ?15, 0, 2, 0, '', ?18, ?19);");
    Insert charge(db,
                  "INSERT INTO folio_charges (booking_id, charge_date, category, description, "
                  "qty, unit_price_kes, amount_kes, posted_by, created_at) VALUES (?1, ?2, "
                  "'Restaurant', 'Dinner', 1, ?3, ?3, 'Front Desk', ?4);");
    Insert payment(db,
                   "INSERT INTO folio_payments (booking_id, receipt_no, payment_date, "
                   "payment_mode, reference_code, amount_kes, payment_kind, received_by, notes, "
                   "created_at) VALUES (?1, ?2, ?3, 'M-Pesa', ?4, ?5, 'SETTLEMENT', "
                   "'Front Desk', 'Checkout Settlement', ?6);");
    for (int i = 1; i <= bookings; ++i) {
      const int room_id = RoomOf(i);
      const int nights = 1 + (i / kRooms) % 2;
      const double rate = 5000 + 100 * room_id;
      const double room_total = nights * rate;
      const double extras = 1500;
      const double gross = room_total + extras;
      const double net = gross / 1.18;
      const CalendarDate arrival = ArrivalOf(i, bookings);
      const std::string check_in = DateText(arrival);
      const std::string check_out = DateText(AddDays(arrival, nights));
      const bool future = check_in > "2025-03-14";
      const char* status = i % 97 == 0 ? "CANCELLED" : future ? "RESERVED" : "CHECKED_OUT";
      const std::string stamp = check_in + " 11:00:00";
      const std::string posting = check_in + " 20:15";
      const std::string id_no = Format("%d", 20000000 + i);
      const std::string name =
          Format("%s %s", kFirstNames[i % std::size(kFirstNames)],
                 kSurnames[(i / std::size(kFirstNames)) % std::size(kSurnames)]);
      const std::string phone = Format("+2547%08d", i);

      guest.Text(1, name)
          .Text(2, id_no)
          .Text(3, phone)
          .Text(4, i % 3 == 0 ? Format("guest%d@example.com", i) : "")
          .Int(5, 1 + i % 4)
          .Text(6, stamp)
          .Run();
      booking.Text(1, Format("FL-2025-%.4d", i))
          .Text(2, status)
          .Int(3, room_id)
          .Text(4, Format("%d", 100 + room_id))
          .Int(5, i)
          .Text(6, name)
          .Text(7, id_no)
          .Text(8, phone)
          .Text(9, check_in)
          .Text(10, check_out)
          .Int(11, nights)
          .Real(12, rate)
          .Real(13, room_total)
          .Real(14, extras)
          .Real(15, gross)
          .Real(16, THotelPmsDB::RoundMoney(0.16 * net))
          .Real(17, THotelPmsDB::RoundMoney(0.02 * net))
          .Text(18, future ? "" : check_out + " 10:00:00")
          .Text(19, stamp)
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
  explicit Property(int bookings) : bookings_(bookings) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zanovi-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    path_ = (folder_ / "data" / "hotel_pms.sqlite3").string();
    { THotelPmsDB schema(path_, &clock_); }
    Prefill(path_, bookings);
    Reopen();
  }
  ~Property() {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  THotelPmsDB& store() { return *store_; }
  int bookings() const { return bookings_; }
  // Closes the store and opens the file again, as a restart does.
  void Reopen() {
    store_.reset();
    store_ = std::make_unique<THotelPmsDB>(path_, &clock_);
  }

  // GET <path>?<params> as the server dispatches it, without HTTP.
  size_t Get(const std::string& path, const std::multimap<std::string, std::string>& params) {
    ApiRequest request;
    request.method = "GET";
    request.path = path;
    request.params = params;
    ApiReply reply;
    if (!HandleFrontDeskRoute(*store_, folder_.string() + "/", request, reply) ||
        reply.status != 200)
      throw std::runtime_error(path + ": " + reply.body);
    return reply.body.size();
  }

  // A payment on the newest stay: a payment row and the booking's totals.
  void Pay() {
    TBookingRecord booking;
    std::string receipt_no;
    std::string error;
    if (!store_->PostFolioPayment({bookings_, 10, "Cash", "", "INTERIM", "", ""}, receipt_no,
                                  booking, error))
      throw std::runtime_error(error);
  }

 private:
  int bookings_;
  std::filesystem::path folder_;
  std::string path_;
  FakeClock clock_;  // 2025-03-14 09:05:07
  std::unique_ptr<THotelPmsDB> store_;
};

Property& PropertyWith(int bookings) {
  static std::map<int, std::unique_ptr<Property>> properties;
  auto& property = properties[bookings];
  if (!property) property = std::make_unique<Property>(bookings);
  return *property;
}

// What the desk types, from common to rare: a name shared by hundreds of
// guests, a surname with an apostrophe typed without it, a phone written the
// Kenyan way, an ID number, a folio number, a receipt number, a room, and a
// text that nothing holds (every row is read).
std::vector<std::string> Queries(int bookings) {
  const int one = bookings * 7 / 10;  // a stay from the middle of the history
  return {"wanjiru kamau",
          "nganga",
          Format("07%08d", one),
          Format("%d", 20000000 + one),
          Format("FL-2025-%.4d", one),
          Format("rcp-2025-%.4d", one + 1),
          "142",
          "xqzv"};
}

void BM_Search(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  const std::string query = Queries(property.bookings())[static_cast<size_t>(state.range(1))];
  property.Get("/api/search", {{"q", query}});  // the index is read once, up front
  state.SetLabel(query);
  for (auto _ : state) benchmark::DoNotOptimize(property.Get("/api/search", {{"q", query}}));
}

// Every query in turn: the time per search over the mix.
void BM_SearchMix(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  const std::vector<std::string> queries = Queries(property.bookings());
  property.Get("/api/search", {{"q", queries[0]}});
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(property.Get("/api/search", {{"q", queries[next]}}));
    next = (next + 1) % queries.size();
  }
}

// A search right after a desk write (a payment): the index reads the changed
// rows again, not the whole history.
void BM_SearchAfterWrite(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  property.Get("/api/search", {{"q", "wanjiru kamau"}});
  for (auto _ : state) {
    state.PauseTiming();
    property.Pay();
    state.ResumeTiming();
    benchmark::DoNotOptimize(property.Get("/api/search", {{"q", "wanjiru kamau"}}));
  }
}

// The first search after the program starts, which reads every guest,
// booking and payment into the index.
void BM_FirstSearchAfterStart(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    property.Reopen();
    state.ResumeTiming();
    benchmark::DoNotOptimize(property.Get("/api/search", {{"q", "wanjiru kamau"}}));
  }
}

// GET /api/calendar for the 14 days from today: the rooms and about 500
// stays of a 60-room property.
void BM_Calendar(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(property.Get("/api/calendar", {}));
}

// The range query alone, 14 days in the middle of the history.
void BM_StaysOverlapping(benchmark::State& state) {
  Property& property = PropertyWith(static_cast<int>(state.range(0)));
  const CalendarDate from = ArrivalOf(property.bookings() / 2, property.bookings());
  const std::string first = DateText(from);
  const std::string last = DateText(AddDays(from, 14));
  for (auto _ : state)
    benchmark::DoNotOptimize(ListStaysOverlapping(property.store(), first, last, false).size());
}

void SearchArgs(benchmark::internal::Benchmark* bench) {
  for (int bookings : {1000, 100000})
    for (int query = 0; query < 8; ++query) bench->Args({bookings, query});
}

BENCHMARK(BM_Search)->Apply(SearchArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchMix)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchAfterWrite)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSearchAfterStart)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calendar)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaysOverlapping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
