// Cuts the power at a random write of a desk's work on the store and checks the
// database the next start finds. A test VFS (support/power_cut_vfs.h) keeps,
// for the database and its log, only what the disk holds after the cut: the
// content of each file's last sync, plus (in "torn" runs) part of what was
// written since. The database must be intact, hold every operation the store
// reported as done, and be exactly the state after the last such operation (or,
// in a torn run, after the one the cut interrupted, if the disk happened to
// keep all of it).
//
// Each run is seeded and prints its seed; even seeds discard every unsynced
// write, odd seeds tear them. ZANOVI_POWER_CUTS sets the number of runs
// (default 6) and ZANOVI_POWER_CUT_SEED the first seed (default: random), so a
// failing run is replayed with ZANOVI_POWER_CUTS=1 ZANOVI_POWER_CUT_SEED=<seed>.
// scripts/soak-power-cut runs many of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/hotel_pms_db.h"
#include "db/internal/connection_access.h"
#include "platform/clock.h"
#include "support/power_cut_vfs.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PowerCutVfs;
using testing::TempDir;

constexpr int kRooms = 4;
constexpr int kGuests = 5;  // returning guests: the guest upsert path

double Money(double amount) { return THotelPmsDB::RoundMoney(amount); }
bool SameMoney(double a, double b) { return std::abs(a - b) < 0.0005; }

// ---- Reading a database ----

using Row = std::map<std::string, std::string>;

// Every row as column name to text ("NULL" for NULL). Throws on failure.
std::vector<Row> Rows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  std::vector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      row[sqlite3_column_name(statement, i)] =
          text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  return rows;
}

double Real(const Row& row, const std::string& column) { return std::stod(row.at(column)); }

bool HasTable(sqlite3* db, const std::string& table) {
  return !Rows(db,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" + table + "';")
              .empty();
}

// The whole content of the hotel's tables and their id counters, as one
// comparable text; empty for a database without the store's schema.
std::string Content(sqlite3* db) {
  std::string content;
  for (const char* table : {"settings", "rooms", "guests", "bookings", "folio_charges",
                            "folio_payments", "sqlite_sequence"}) {
    if (!HasTable(db, table)) continue;
    content += std::string("## ") + table + "\n";
    const char* order = std::string(table) == "sqlite_sequence" ? "name" : "id";
    for (const Row& row : Rows(db, std::string("SELECT * FROM ") + table + " ORDER BY " + order)) {
      for (const auto& [column, value] : row) content += column + "=" + value + "|";
      content += "\n";
    }
  }
  return content;
}

// The first line where two contents differ, both versions.
std::string FirstDifference(const std::string& found, const std::string& expected) {
  size_t start = 0;
  while (start < found.size() && start < expected.size()) {
    const size_t found_end = found.find('\n', start);
    const size_t expected_end = expected.find('\n', start);
    const std::string found_line = found.substr(start, found_end - start);
    const std::string expected_line = expected.substr(start, expected_end - start);
    if (found_line != expected_line)
      return "found [" + found_line + "], expected [" + expected_line + "]";
    if (found_end == std::string::npos) break;
    start = found_end + 1;
  }
  return found.size() < expected.size() ? "found ends early" : "expected ends early";
}

// ---- The desk's work ----

struct AckedStay {
  int booking_id = 0;
  std::string folio_no;
  int room_id = 0;
};
struct AckedCharge {
  int id = 0;
  int booking_id = 0;
  double amount = 0;
};
struct AckedPayment {
  std::string receipt_no;
  std::string reference;
  int booking_id = 0;
  double amount = 0;
  std::string kind;
};

// What the store reported as done.
struct Journal {
  std::vector<AckedStay> stays;
  std::vector<AckedCharge> charges;
  std::vector<AckedPayment> payments;
  std::set<int> checked_out;
  std::map<int, std::string> room_status;   // as last reported
  std::map<int, std::string> room_pending;  // the status the interrupted step would leave
};

struct DeskOptions {
  uint64_t seed = 0;
  int steps = 70;            // after opening the store and adding the rooms
  bool restarts = true;      // now and then close the store and open it again
  bool normal_sync = false;  // lower the connection to synchronous=NORMAL
  int cut_after_steps = 0;   // > 0: cut the power once this many steps are done
};

// One run of the desk. states[k] is the database content after k steps
// (states[0]: before the store was opened); writes[k] the writes that had
// reached the files by then.
struct DeskOutcome {
  std::vector<std::string> states{""};
  std::vector<uint64_t> writes{0};
  Journal journal;
  std::string interrupted;  // the step the cut interrupted, if any
  std::vector<std::string> faults;
  int steps_done() const { return static_cast<int>(states.size()) - 1; }
};

class Desk {
 public:
  Desk(const fs::path& database, const DeskOptions& options, PowerCutVfs& vfs)
      : database_(database), options_(options), vfs_(vfs), random_(options.seed) {}

  DeskOutcome Run() {
    Step("open the store", [&] {
      Open();
      return true;
    });
    for (int i = 0; i < kRooms && Going(); ++i) Step("add a room", [&] { return AddRoom(i); });
    for (int i = 0; i < options_.steps && Going(); ++i) {
      if (options_.restarts && Pick(0, 24) == 0) {
        Step("restart", [&] {
          store_.reset();
          Open();
          return true;
        });
        continue;
      }
      const int room = rooms_[static_cast<size_t>(Pick(0, kRooms - 1))];
      NextForRoom(room);
    }
    if (options_.cut_after_steps > 0 && !vfs_.cut()) vfs_.CutNow();
    store_.reset();  // after a cut, whatever the close tries to write fails
    return std::move(outcome_);
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double Amount(int low, int high) { return Money(Pick(low * 100, high * 100) / 100.0); }
  const char* Mode() {
    static const char* kModes[] = {"M-Pesa", "Cash", "Card", "Bank Transfer"};
    return kModes[Pick(0, 3)];
  }
  std::string Reference() {
    return "PC-" + std::to_string(options_.seed) + "-" + std::to_string(++serial_);
  }
  bool Going() const { return outcome_.interrupted.empty() && outcome_.faults.empty(); }

  void Open() {
    store_ = std::make_unique<THotelPmsDB>(database_.string(), &clock_);
    if (options_.normal_sync)
      sql::ExecScript(internal::StoreConnectionAccess::Connection(*store_),
                      "PRAGMA synchronous=NORMAL;");
  }

  // Runs one step; `work` returns true when the store reported it done.
  template <typename Work>
  void Step(const std::string& name, Work work) {
    clock_.Set({2025, 3, 14, 9 + step_ / 60, step_ % 60, 7});
    ++step_;
    bool done = false;
    std::string failure;
    try {
      done = work();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (!done) {
      if (vfs_.cut()) {
        outcome_.interrupted = name;
      } else {
        outcome_.faults.push_back(name + " failed with the power on: " + failure + error_);
      }
      return;
    }
    outcome_.states.push_back(Content(internal::StoreConnectionAccess::Connection(*store_)));
    outcome_.writes.push_back(vfs_.writes());
    for (const auto& [room, status] : outcome_.journal.room_pending)
      outcome_.journal.room_status[room] = status;
    outcome_.journal.room_pending.clear();
    // A write that completed before the power went in the same step (the
    // store's commit was already durable) still counts as done.
    if (vfs_.cut()) outcome_.interrupted = "after " + name;
    if (options_.cut_after_steps > 0 && outcome_.steps_done() >= options_.cut_after_steps &&
        !vfs_.cut()) {
      vfs_.CutNow();
      outcome_.interrupted = "after " + name;
    }
  }

  bool AddRoom(int index) {
    TRoomRequest room;
    room.room_no = "P" + std::to_string(101 + index);
    room.category = "Deluxe Room";
    room.nightly_rate = 4500 + 500 * index;
    int room_id = 0;
    if (!store_->SaveRoom(room, room_id, error_)) return false;
    rooms_.push_back(room_id);
    outcome_.journal.room_status[room_id] = "AVAILABLE";
    return true;
  }

  // The next step of the stay in `room`: walk-in with a deposit, two charges,
  // an interim payment, check-out (mostly with a settlement), now and then a
  // spell of maintenance, and the room marked clean.
  void NextForRoom(int room) {
    Stay& stay = stays_[room];
    switch (stay.stage) {
      case 0:
        Step("walk-in", [&] { return WalkIn(room, stay); });
        break;
      case 1:
      case 2:
        Step("charge", [&] { return Charge(stay); });
        break;
      case 3:
        Step("payment", [&] { return Pay(stay); });
        break;
      case 4:
        Step("check-out", [&] { return CheckOut(room, stay); });
        break;
      case 5:
        if (Pick(0, 3) == 0) {
          Step("maintenance", [&] { return SetStatus(room, "MAINTENANCE", stay, 5); });
          break;
        }
        [[fallthrough]];
      default:
        Step("clean", [&] { return SetStatus(room, "AVAILABLE", stay, 0); });
        break;
    }
  }

  struct Stay {
    int stage = 0;
    int booking_id = 0;
  };

  bool WalkIn(int room, Stay& stay) {
    const int guest = Pick(0, kGuests - 1);
    TBookingRequest request;
    request.status = "CHECKED_IN";
    request.room_id = room;
    request.full_name = "Power Guest " + std::to_string(guest);
    request.id_passport_no = "PG" + std::to_string(700000 + guest);
    request.phone = "0712 345 67" + std::to_string(guest);
    request.nights = Pick(1, 3);
    request.deposit = Amount(500, 4000);
    request.payment_mode = Mode();
    request.payment_reference = Reference();
    outcome_.journal.room_pending[room] = "OCCUPIED";
    TBookingRecord booking;
    if (!store_->CreateBooking(request, booking, error_)) return false;
    outcome_.journal.stays.push_back({booking.id, booking.folio_no, room});
    for (const TFolioPaymentRecord& payment : booking.payments)
      outcome_.journal.payments.push_back({payment.receipt_no, payment.reference_code, booking.id,
                                           payment.amount_kes, payment.payment_kind});
    stay = {1, booking.id};
    return true;
  }

  bool Charge(Stay& stay) {
    TChargeRequest request;
    request.booking_id = stay.booking_id;
    request.category = stay.stage == 1 ? "Restaurant" : "Bar";
    request.quantity = Pick(0, 1) == 0 ? 1 : 2.5;
    request.unit_price = Amount(80, 2500);
    int charge_id = 0;
    TBookingRecord booking;
    if (!store_->PostFolioCharge(request, charge_id, booking, error_)) return false;
    outcome_.journal.charges.push_back(
        {charge_id, stay.booking_id, Money(request.quantity * request.unit_price)});
    ++stay.stage;
    return true;
  }

  bool Pay(Stay& stay) {
    TPaymentRequest request;
    request.booking_id = stay.booking_id;
    request.amount = Amount(100, 3000);
    request.payment_mode = Mode();
    request.reference = Reference();
    std::string receipt_no;
    TBookingRecord booking;
    if (!store_->PostFolioPayment(request, receipt_no, booking, error_)) return false;
    outcome_.journal.payments.push_back(
        {receipt_no, request.reference, stay.booking_id, request.amount, "INTERIM"});
    ++stay.stage;
    return true;
  }

  bool CheckOut(int room, Stay& stay) {
    const bool settle = Pick(0, 3) != 0;
    const std::string reference = settle ? Reference() : "";
    outcome_.journal.room_pending[room] = "DIRTY";
    TBookingRecord current;
    if (!store_->GetBooking(stay.booking_id, current)) return false;
    const double final_payment = settle ? std::max(current.balance_due_kes, 1.0) : 0;
    TBookingRecord booking;
    if (!store_->CheckOutBooking(stay.booking_id, final_payment, Mode(), reference, "", booking,
                                 error_))
      return false;
    outcome_.journal.checked_out.insert(stay.booking_id);
    for (const TFolioPaymentRecord& payment : booking.payments)
      if (payment.payment_kind == "SETTLEMENT")
        outcome_.journal.payments.push_back({payment.receipt_no, payment.reference_code, booking.id,
                                             payment.amount_kes, "SETTLEMENT"});
    stay.stage = 5;
    return true;
  }

  bool SetStatus(int room, const std::string& status, Stay& stay, int next_stage) {
    outcome_.journal.room_pending[room] = status;
    std::string stored;
    if (!store_->SetRoomStatus(room, status, stored, error_)) return false;
    stay.stage = next_stage == 5 ? 6 : next_stage;
    return true;
  }

  fs::path database_;
  DeskOptions options_;
  PowerCutVfs& vfs_;
  std::mt19937_64 random_;
  FakeClock clock_;
  std::unique_ptr<THotelPmsDB> store_;
  std::vector<int> rooms_;
  std::map<int, Stay> stays_;
  DeskOutcome outcome_;
  std::string error_;
  int serial_ = 0;
  int step_ = 0;
};

fs::path DatabaseIn(const TempDir& folder) { return folder / "data" / "hotel_pms.sqlite3"; }

// ---- The checks after the cut ----

// Everything wrong with the database found after the cut, read on the default
// VFS. `allowed` are the contents it may hold (empty: any that passes the
// other checks).
std::vector<std::string> FindProblems(const fs::path& database, const Journal& journal,
                                      const std::vector<std::string>& allowed) {
  std::vector<std::string> problems;
  // A cut while the store created the file may leave no file at all.
  if (!fs::exists(database)) {
    if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), "") == allowed.end())
      problems.push_back("the database file is gone");
    return problems;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    problems.push_back(std::string("the database does not open: ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    return problems;
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, &sqlite3_close);
  try {
    const std::string integrity = Rows(db, "PRAGMA integrity_check;").at(0).at("integrity_check");
    if (integrity != "ok") problems.push_back("integrity_check: " + integrity);
    for (const Row& row : Rows(db, "PRAGMA foreign_key_check;"))
      problems.push_back("foreign_key_check: row " + row.at("rowid") + " of " + row.at("table"));

    const std::string content = Content(db);
    bool expected_state = allowed.empty();
    for (const std::string& state : allowed) expected_state = expected_state || content == state;
    if (!expected_state)
      problems.push_back(
          "the database holds neither the state after the last acknowledged step "
          "nor after the interrupted one: " +
          FirstDifference(content, allowed.front()));
    if (!HasTable(db, "bookings")) {
      if (!journal.stays.empty() || !journal.room_status.empty())
        problems.push_back("the schema is gone");
      return problems;
    }

    std::map<int, Row> bookings;
    for (Row& row : Rows(db, "SELECT * FROM bookings;")) bookings[std::stoi(row.at("id"))] = row;
    std::map<int, Row> charges;
    for (Row& row : Rows(db, "SELECT * FROM folio_charges;"))
      charges[std::stoi(row.at("id"))] = row;
    std::map<std::string, Row> payments;
    for (Row& row : Rows(db, "SELECT * FROM folio_payments;")) payments[row.at("receipt_no")] = row;
    std::map<int, std::string> rooms;
    for (Row& row : Rows(db, "SELECT id, status FROM rooms;"))
      rooms[std::stoi(row.at("id"))] = row.at("status");

    // Every operation the store reported as done is there.
    for (const AckedStay& stay : journal.stays) {
      auto found = bookings.find(stay.booking_id);
      if (found == bookings.end() || found->second.at("folio_no") != stay.folio_no ||
          std::stoi(found->second.at("room_id")) != stay.room_id)
        problems.push_back("acknowledged folio " + stay.folio_no + " is missing");
    }
    for (const AckedCharge& charge : journal.charges) {
      auto found = charges.find(charge.id);
      if (found == charges.end() ||
          std::stoi(found->second.at("booking_id")) != charge.booking_id ||
          !SameMoney(Real(found->second, "amount_kes"), charge.amount))
        problems.push_back("acknowledged charge " + std::to_string(charge.id) + " is missing");
    }
    for (const AckedPayment& payment : journal.payments) {
      auto found = payments.find(payment.receipt_no);
      if (found == payments.end() || found->second.at("reference_code") != payment.reference ||
          found->second.at("payment_kind") != payment.kind ||
          std::stoi(found->second.at("booking_id")) != payment.booking_id ||
          !SameMoney(Real(found->second, "amount_kes"), payment.amount))
        problems.push_back("acknowledged receipt " + payment.receipt_no + " is missing");
    }
    for (int booking_id : journal.checked_out) {
      auto found = bookings.find(booking_id);
      if (found == bookings.end() || found->second.at("status") != "CHECKED_OUT")
        problems.push_back("acknowledged check-out of booking " + std::to_string(booking_id) +
                           " is missing");
    }
    for (const auto& [room, status] : journal.room_status) {
      auto pending = journal.room_pending.find(room);
      if (rooms[room] != status &&
          (pending == journal.room_pending.end() || rooms[room] != pending->second))
        problems.push_back("room " + std::to_string(room) + " is " + rooms[room] +
                           ", acknowledged " + status);
    }

    // Each folio's stored figures equal its lines.
    for (const auto& [id, booking] : bookings) {
      const std::string lines_of = " WHERE booking_id = " + std::to_string(id) + ";";
      const double extras = Money(Real(
          Rows(db, "SELECT COALESCE(SUM(amount_kes), 0) AS s FROM folio_charges" + lines_of).at(0),
          "s"));
      const double paid = Money(Real(
          Rows(db, "SELECT COALESCE(SUM(amount_kes), 0) AS s FROM folio_payments" + lines_of).at(0),
          "s"));
      const double gross = Money(Real(booking, "room_total_kes") + extras);
      if (!SameMoney(Real(booking, "extras_total_kes"), extras) ||
          !SameMoney(Real(booking, "gross_total_kes"), gross) ||
          !SameMoney(Real(booking, "paid_total_kes"), paid) ||
          !SameMoney(Real(booking, "balance_due_kes"), Money(gross - paid)))
        problems.push_back("folio " + booking.at("folio_no") + " totals differ from its lines");
    }

    // One guest in house per room, and a room is OCCUPIED exactly then.
    for (const Row& room : Rows(db,
                                "SELECT r.id, r.status, (SELECT COUNT(*) FROM bookings b WHERE "
                                "b.room_id = r.id AND b.status = 'CHECKED_IN') AS stays "
                                "FROM rooms r;")) {
      const int stays = std::stoi(room.at("stays"));
      if (stays > 1 || (room.at("status") == "OCCUPIED") != (stays == 1))
        problems.push_back("room " + room.at("id") + " is " + room.at("status") + " with " +
                           room.at("stays") + " checked-in stays");
    }
  } catch (const std::exception& error) {
    problems.push_back(std::string("reading the database failed: ") + error.what());
  }
  return problems;
}

// The program starts on the folder again and takes the next guest: its number
// series and reference guard agree with what survived.
void ExpectStoreWorksAgain(const fs::path& database) {
  FakeClock clock({2025, 3, 14, 18, 0, 0});
  THotelPmsDB store(database.string(), &clock);
  TRoomRequest room;
  room.room_no = "AFTER-CUT";
  room.nightly_rate = 5000;
  int room_id = 0;
  std::string error;
  ASSERT_TRUE(store.SaveRoom(room, room_id, error)) << error;
  TBookingRequest request;
  request.status = "CHECKED_IN";
  request.room_id = room_id;
  request.full_name = "First Guest After The Cut";
  request.id_passport_no = "AFTER1";
  request.phone = "0700 000 001";
  request.deposit = 1000;
  request.payment_reference = "AFTER-CUT-DEPOSIT";
  TBookingRecord booking;
  EXPECT_TRUE(store.CreateBooking(request, booking, error)) << error;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// ---- The runs ----

// One seeded run: the same work twice, first with the power on (recording the
// state after every step), then with a cut before a random write of it.
void PowerCutRun(uint64_t seed) {
  const PowerCutVfs::CutMode mode =
      seed % 2 == 0 ? PowerCutVfs::CutMode::kDiscard : PowerCutVfs::CutMode::kTorn;
  DeskOptions options;
  options.seed = seed;

  DeskOutcome reference;
  {
    TempDir folder;
    PowerCutVfs vfs;
    reference = Desk(DatabaseIn(folder), options, vfs).Run();
  }
  ASSERT_THAT(reference.faults, IsEmpty());
  const uint64_t total_writes = reference.writes.back();
  ASSERT_GT(total_writes, 0u);

  std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15ull);
  const uint64_t cut_before = std::uniform_int_distribution<uint64_t>(1, total_writes)(random);
  TempDir folder;
  DeskOutcome cut;
  PowerCutVfs::CutReport report;
  {
    PowerCutVfs vfs;
    vfs.CutBeforeWrite(cut_before);
    cut = Desk(DatabaseIn(folder), options, vfs).Run();
    report = vfs.ApplyCut(mode, random());
  }
  ASSERT_THAT(cut.faults, IsEmpty());
  ASSERT_FALSE(cut.interrupted.empty()) << "the power was never cut";
  // The work repeats itself write for write until the cut, so the reference
  // run's states are the states this run went through. (A step done just
  // before the cut may have lost the writes after its commit, such as an
  // automatic checkpoint's.)
  const int done = cut.steps_done();
  ASSERT_LT(done, static_cast<int>(reference.states.size()));
  for (int k = 0; k <= done; ++k) {
    if (k < done) {
      ASSERT_EQ(cut.writes[static_cast<size_t>(k)], reference.writes[static_cast<size_t>(k)])
          << "step " << k;
    }
    ASSERT_EQ(cut.states[static_cast<size_t>(k)], reference.states[static_cast<size_t>(k)])
        << "step " << k;
  }

  std::vector<std::string> allowed = {cut.states.back()};
  if (mode == PowerCutVfs::CutMode::kTorn && done + 1 < static_cast<int>(reference.states.size()))
    allowed.push_back(reference.states[static_cast<size_t>(done + 1)]);
  // The first open of a new file commits the schema and the settings row in
  // transactions of their own, so a cut inside it may leave any of those
  // states; the next start completes them (checked below).
  if (cut.interrupted == "open the store") allowed.clear();
  const std::vector<std::string> problems = FindProblems(DatabaseIn(folder), cut.journal, allowed);
  EXPECT_THAT(problems, IsEmpty());

  std::string held = "first open's partial";
  sqlite3* db = nullptr;
  if (!allowed.empty() && sqlite3_open_v2(DatabaseIn(folder).string().c_str(), &db,
                                          SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    held = Content(db) == allowed.front() ? "last acknowledged" : "interrupted";
  sqlite3_close(db);
  std::printf(
      "[power-cut] seed %llu: %s cut before write %llu of %llu (%s); %d of %d steps "
      "acknowledged; %d unsynced changes, %d kept whole, %d torn; %d name changes not "
      "durable; database holds the %s step's state\n",
      static_cast<unsigned long long>(seed),
      mode == PowerCutVfs::CutMode::kDiscard ? "discard" : "torn",
      static_cast<unsigned long long>(cut_before), static_cast<unsigned long long>(total_writes),
      cut.interrupted.c_str(), done, reference.steps_done(), report.unsynced_changes,
      report.kept_whole, report.torn, report.name_changes, held.c_str());
  std::fflush(stdout);
  ExpectStoreWorksAgain(DatabaseIn(folder));
}

TEST(PowerCut, EveryAcknowledgedDeskOperationSurvivesACut) {
  const uint64_t runs = EnvNumber("ZANOVI_POWER_CUTS", 6);
  const uint64_t first_seed = EnvNumber("ZANOVI_POWER_CUT_SEED", std::random_device{}() % 1000000);
  for (uint64_t seed = first_seed; seed < first_seed + runs; ++seed) {
    SCOPED_TRACE("power cut seed " + std::to_string(seed) +
                 " (replay: ZANOVI_POWER_CUTS=1 ZANOVI_POWER_CUT_SEED=" + std::to_string(seed) +
                 ")");
    PowerCutRun(seed);
    if (HasFailure()) break;
  }
}

// The cut comes right after a step the store reported as done, and every
// unsynced write is lost. With synchronous=NORMAL the log is synced only at a
// checkpoint, and none happens here (no restarts, and the log stays far below
// the auto-checkpoint size), so the steps since the store opened are lost every
// time: the checks see it. With the store's FULL, nothing is lost.
TEST(PowerCut, AcknowledgedCommitsVanishWithoutFullSync) {
  for (const bool normal_sync : {true, false}) {
    for (const int steps_done : {6, 23}) {
      SCOPED_TRACE(std::string(normal_sync ? "NORMAL" : "FULL") + ", cut after step " +
                   std::to_string(steps_done));
      TempDir folder;
      DeskOptions options;
      options.seed = 1000 + static_cast<uint64_t>(steps_done);
      options.steps = 40;
      options.restarts = false;
      options.normal_sync = normal_sync;
      options.cut_after_steps = steps_done;
      DeskOutcome outcome;
      {
        PowerCutVfs vfs;
        outcome = Desk(DatabaseIn(folder), options, vfs).Run();
        vfs.ApplyCut(PowerCutVfs::CutMode::kDiscard, 0);
      }
      ASSERT_THAT(outcome.faults, IsEmpty());
      ASSERT_EQ(outcome.steps_done(), steps_done);
      const std::vector<std::string> problems =
          FindProblems(DatabaseIn(folder), outcome.journal, {outcome.states.back()});
      if (normal_sync) {
        EXPECT_THAT(problems, Contains(HasSubstr("acknowledged")));
      } else {
        EXPECT_THAT(problems, IsEmpty());
      }
    }
  }
}

}  // namespace
}  // namespace zanovi
