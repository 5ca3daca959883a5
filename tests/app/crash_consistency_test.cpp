// Kills the real program with SIGKILL while desk clients post stays, charges,
// payments, check-outs and housekeeping changes and while backups (or, in their
// own runs, a restore) are in flight; then checks the database file it leaves
// behind: intact, every write the desk was told of present, no half operation,
// and the program starts again on it.
//
// Each run is seeded and prints its seed. ZANOVI_CRASH_RUNS sets the number of
// runs (default 4) and ZANOVI_CRASH_SEED the first seed (default: random), so a
// failing run is replayed with ZANOVI_CRASH_RUNS=1 ZANOVI_CRASH_SEED=<seed>;
// ZANOVI_CRASH_KEEP=<folder> keeps each run's data folder as the kill left it.
// scripts/soak-crash runs many of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/reply.h"
#include "common/crypto.h"
#include "db/hotel_pms_db.h"
#include "suite/backup/backup_container.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using testing::TempDir;

// Starts the built server as a child process and drives it over HTTP with several desk clients
// and, in some runs, a back-to-back backup loop. It SIGKILLs the server at a seeded random moment,
// then opens the SQLite file left behind read-only to check integrity, folio arithmetic and that
// every acknowledged write survived. DeskClient threads write what the server acknowledged into
// their own DeskJournal and share one Shared for the acknowledgement count and the stop and killed
// flags; Traffic owns those threads and journals. DeskRun kills during desk work and backups.
// RestoreRun takes a quiet backup, adds more traffic, then kills during a restore and requires the
// database to be wholly one state or the other. Each run ends by restarting the program on the
// folder.
constexpr const char* kPassphrase = "crash-soak-pass";
// Each client gets its own kRoomsPerClient rooms, so no two clients change the same room and each
// room's expected status is known to one journal.
constexpr int kDeskClients = 3;
constexpr int kRoomsPerClient = 3;

// Rounds with the store's own RoundMoney, so expected figures are rounded exactly as the stored
// ones are.
double Money(double amount) { return THotelPmsDB::RoundMoney(amount); }

// Both sides have been through Money, so this tolerance only absorbs binary floating-point noise.
bool SameMoney(double a, double b) { return std::abs(a - b) < 0.0005; }

// ---- The program under test ----

class Program {
 public:
  // Starts zanovi-stay --headless in folder (which holds the program and ui/)
  // and waits for its listening notice.
  explicit Program(const fs::path& folder) {
    // The child's stdout goes into this pipe so WaitForNotice can read the port it listens on; its
    // stderr is discarded.
    int out_pipe[2];
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = (folder / "zanovi-stay").string();
    std::string headless = "--headless";
    // posix_spawn needs mutable char pointers and a null-terminated argv, hence the string buffers
    // and the trailing nullptr.
    std::vector<char*> argv = {program.data(), headless.data(), nullptr};
    // The vendor cloud and vault point at a closed loopback port: nothing leaves.
    std::vector<std::string> env_texts = {
        "ZANOVI_PORT=" + std::to_string(testing::FreePort()), "ZANOVI_HEADLESS=",
        "ZANOVI_API_BASE=http://127.0.0.1:9", "ZANOVI_VAULT_URL=http://127.0.0.1:9",
        "PATH=/usr/bin:/bin"};
    // This list replaces the child's whole environment, so only these variables reach it; envp
    // must end with a null pointer.
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    // posix_spawn returns its error code instead of setting errno, so that code goes to strerror.
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's copy of the write end lets read see end-of-file once the child exits,
    // instead of blocking.
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error(std::string("cannot start zanovi-stay: ") + strerror(spawned));
    }
    // The port comes from the printed notice, not from the ZANOVI_PORT value chosen above.
    port_ = WaitForNotice(std::chrono::seconds(30));
  }
  // Kills a still-running child, so a failing or throwing test does not leave it behind.
  ~Program() {
    if (pid_ > 0) Kill();
    if (stdout_fd_ >= 0) close(stdout_fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // SIGKILL gives the program no chance to finish or flush anything, which is the crash under
  // test. waitpid makes sure the process is gone before the data folder is read.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // SIGTERM; the exit code of the orderly shutdown.
  int Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // Reads stdout one byte at a time, dropping every line until one starts with the prefix, and
  // parses the port after it. End-of-file or the deadline passing throws.
  int WaitForNotice(std::chrono::seconds budget) {
    const std::string prefix = "[ZanoviCode] Local engine listening at http://127.0.0.1:";
    const auto deadline = SteadyClock::now() + budget;
    std::string line;
    while (SteadyClock::now() < deadline) {
      pollfd ready{stdout_fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      // Waits at most the time left, but never less than 1 ms. On a timeout the loop re-checks the
      // deadline.
      if (poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
      char c;
      if (read(stdout_fd_, &c, 1) != 1) break;
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      // rfind from position 0 is a starts-with test. stoi stops at the first non-digit, so the
      // text after the port is ignored.
      if (line.rfind(prefix, 0) == 0) return std::stoi(line.substr(prefix.size()));
      line.clear();
    }
    throw std::runtime_error("zanovi-stay did not report its port");
  }

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
};

// The program then runs from the temporary folder, and the checks look for its data/ and backups/
// there.
void InstallProgram(const TempDir& folder) {
  fs::copy_file(fs::path(ZANOVI_BINARY_DIR) / "zanovi-stay", folder / "zanovi-stay",
                fs::copy_options::overwrite_existing);
  fs::copy(fs::path(ZANOVI_SOURCE_DIR) / "ui", folder / "ui",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A POST that the program answered; std::nullopt when the connection failed
// (the program is gone).
std::optional<std::pair<int, Json>> Post(httplib::Client& client, const std::string& path,
                                         const Json& body) {
  // No result means the connection failed, which here means the program is gone. A body that is
  // not JSON is kept under "unparsed" so a fault message can still show it.
  auto result = client.Post(path.c_str(), body.dump(), "application/json");
  if (!result) return std::nullopt;
  Json reply = Json::object();
  try {
    reply = Json::parse(result->body);
  } catch (const std::exception&) {
    reply["unparsed"] = result->body;
  }
  return std::make_pair(result->status, reply);
}

// Bounded timeouts make a hung program fail the run instead of blocking a client thread forever.
void Configure(httplib::Client& client) {
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(10, 0);
}

// ---- What the desk was told ----

struct AckedBooking {
  int id = 0;
  std::string folio_no;
  int room_id = 0;
  double deposit = 0;
  // Each reference is unique to its client and seed, so the deposit row is found in folio_payments
  // by this code.
  std::string deposit_reference;
};
struct AckedCharge {
  int id = 0;
  int booking_id = 0;
  double amount = 0;
};
struct AckedPayment {
  std::string receipt_no;
  int booking_id = 0;
  double amount = 0;
  std::string reference;
};
// acked is the status the server last confirmed for the room. pending is set just before a request
// that would change it and cleared once that request is answered, so after a kill either status is
// accepted.
struct RoomExpectation {
  std::string acked = "AVAILABLE";
  std::optional<std::string> pending;  // the status an unanswered request would leave
};

// One desk client's record; written by its thread only, read after the join.
struct DeskJournal {
  std::vector<AckedBooking> bookings;
  std::vector<AckedCharge> charges;
  std::vector<AckedPayment> payments;
  // Only check-outs that were answered; unanswered ones are judged through settlements.
  std::set<int> checked_out;
  // Settlement reference of every check-out sent with a final payment,
  // answered or not: the folio is CHECKED_OUT exactly when that payment exists.
  std::map<int, std::string> settlements;
  // Entries are created for every owned room when the client is built, so untouched rooms are
  // checked too.
  std::map<int, RoomExpectation> rooms;
  std::vector<std::string> faults;  // answers other than 2xx before the kill
  // Counts finished stays and picks the next room round-robin.
  int cycles_done = 0;
};

// stop asks threads to end between stays. killed is raised just before the kill, so errors the
// kill causes are not recorded as faults. acked counts 2xx answers from every client, and the
// condition variable wakes WaitForAcks.
struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> killed{false};
  std::mutex mutex;
  std::condition_variable acked_changed;
  int acked = 0;

  void NoteAck() {
    std::lock_guard<std::mutex> lock(mutex);
    ++acked;
    acked_changed.notify_all();
  }
  // False when the budget runs out before count answers arrive.
  bool WaitForAcks(int count, std::chrono::seconds budget) {
    std::unique_lock<std::mutex> lock(mutex);
    return acked_changed.wait_for(lock, budget, [&] { return acked >= count; });
  }
};

class DeskClient {
 public:
  // Mixing seed and index gives each client its own random stream per seed. tag_, for example
  // "7-2" for seed 7 and client 2, keeps names and references unique across clients and seeds.
  DeskClient(int port, uint64_t seed, int index, std::vector<int> rooms, Shared& shared,
             DeskJournal& journal)
      : client_("127.0.0.1", port),
        random_(seed * 1000003u + static_cast<uint64_t>(index)),
        tag_(std::to_string(seed) + "-" + std::to_string(index)),
        rooms_(std::move(rooms)),
        shared_(shared),
        journal_(journal) {
    Configure(client_);
    // operator[] inserts a default expectation of AVAILABLE for each owned room.
    for (int room : rooms_) journal_.rooms[room];
  }

  // Whole stays, one after another over the client's rooms, until stopped
  // (checked between stays) or the program is gone.
  void Run() {
    // stop is only checked here, so a stay already under way runs to its end unless the program
    // dies.
    while (!shared_.stop) {
      // With 3 rooms, stays 0, 1, 2, 3 use the client's rooms 0, 1, 2, 0.
      const int room = rooms_[journal_.cycles_done % rooms_.size()];
      if (!OneStay(room)) return;
      ++journal_.cycles_done;
    }
  }

 private:
  // serial_ is also bumped for each stay's guest serial, so numbers skip; what matters is that
  // every reference is unique.
  std::string NextReference() { return "REF-" + tag_ + "-" + std::to_string(++serial_); }
  double Amount(int low, int high) {
    // Draws whole hundredths: Amount(10, 4000) gives 10.00 to 4000.00 in steps of 0.01.
    return Money(std::uniform_int_distribution<int>(low * 100, high * 100)(random_) / 100.0);
  }
  const char* Mode() {
    static const char* kModes[] = {"M-Pesa", "Cash", "Card", "Bank Transfer"};
    return kModes[std::uniform_int_distribution<int>(0, 3)(random_)];
  }

  // Sends one write; true when answered 2xx (the reply in `reply`). A refusal
  // is a fault: every request here is valid for the state the client left.
  bool Send(const std::string& path, const Json& body, Json& reply) {
    // A failed connection returns false without a fault; the program is gone and Run just ends.
    auto answer = Post(client_, path, body);
    if (!answer) return false;
    // Any non-2xx answer also stops the client, because its next request would assume state the
    // server did not accept.
    if (answer->first < 200 || answer->first > 299) {
      if (!shared_.killed)
        journal_.faults.push_back(path + " answered " + std::to_string(answer->first) + ": " +
                                  answer->second.dump());
      return false;
    }
    reply = answer->second;
    // The acknowledgement is counted only after the reply is stored, so a kill triggered by this
    // count never runs ahead of the journal.
    shared_.NoteAck();
    return true;
  }

  // pending is set before sending, so a status change lost to the kill is still accepted if it did
  // reach the store.
  bool SetStatus(int room, const std::string& status) {
    RoomExpectation& expectation = journal_.rooms[room];
    expectation.pending = status;
    Json reply;
    if (!Send("/api/room-status", {{"roomId", room}, {"status", status}}, reply)) return false;
    expectation.acked = status;
    expectation.pending.reset();
    return true;
  }

  // One stay is a walk-in with a deposit, up to three charges, one payment, and a check-out (two
  // in three with a final payment). After that the room may be sent to maintenance (one in four)
  // and is finally set available. The first unanswered step returns false and ends the client.
  bool OneStay(int room) {
    RoomExpectation& expectation = journal_.rooms[room];
    const int serial = ++serial_;
    AckedBooking booking;
    booking.room_id = room;
    booking.deposit = Amount(100, 5000);
    booking.deposit_reference = NextReference();
    Json reply;
    // A booking leaves the room OCCUPIED, so that is the in-flight status while it is unanswered.
    expectation.pending = "OCCUPIED";
    if (!Send("/api/booking",
              {{"roomId", room},
               {"guestName", "Guest " + tag_ + "-" + std::to_string(serial)},
               {"idPassportNo", "ID-" + tag_ + "-" + std::to_string(serial)},
               {"phone", "0712345678"},
               {"nights", std::uniform_int_distribution<int>(1, 4)(random_)},
               {"nightlyRateKES", Amount(2500, 12000)},
               {"depositPaidKES", booking.deposit},
               {"paymentMode", Mode()},
               {"referenceCode", booking.deposit_reference}},
              reply))
      return false;
    expectation.acked = "OCCUPIED";
    expectation.pending.reset();
    // value() falls back to 0 or an empty string when the reply lacks the field; the checks then
    // fail on the missing row.
    booking.id = reply.value("bookingId", 0);
    booking.folio_no = reply.value("folioNo", "");
    journal_.bookings.push_back(booking);

    const int charges = std::uniform_int_distribution<int>(0, 3)(random_);
    for (int i = 0; i < charges; ++i) {
      // Half the charges use quantity 1.5, so line amounts go through rounding.
      const double qty = std::uniform_int_distribution<int>(0, 1)(random_) != 0 ? 1.5 : 1.0;
      const double unit_price = Amount(50, 3000);
      if (!Send("/api/folio-charge",
                {{"bookingId", booking.id},
                 {"category", "Restaurant"},
                 {"description", "Dinner"},
                 {"qty", qty},
                 {"unitPriceKES", unit_price}},
                reply))
        return false;
      // The expected line amount is qty times unit price, rounded with the store's own RoundMoney.
      journal_.charges.push_back({reply.value("chargeId", 0), booking.id, Money(qty * unit_price)});
    }

    const std::string reference = NextReference();
    const double amount = Amount(10, 4000);
    if (!Send("/api/folio-pay",
              {{"bookingId", booking.id},
               {"amountKES", amount},
               {"paymentMode", Mode()},
               {"referenceCode", reference}},
              reply))
      return false;
    journal_.payments.push_back({reply.value("receiptNo", ""), booking.id, amount, reference});

    Json checkout = {{"bookingId", booking.id}};
    // Draws 0 to 2 and adds a final payment unless it is 0, so two in three check-outs settle.
    if (std::uniform_int_distribution<int>(0, 2)(random_) != 0) {
      const std::string settlement = NextReference();
      checkout["finalPaymentKES"] = Amount(10, 3000);
      checkout["paymentMode"] = Mode();
      checkout["referenceCode"] = settlement;
      // Recorded before sending, so an unanswered check-out is still checked: it is CHECKED_OUT
      // exactly when its settlement row exists.
      journal_.settlements[booking.id] = settlement;
    }
    // Check-out leaves the room DIRTY.
    expectation.pending = "DIRTY";
    if (!Send("/api/checkout", checkout, reply)) return false;
    expectation.acked = "DIRTY";
    expectation.pending.reset();
    journal_.checked_out.insert(booking.id);

    // The && means the maintenance status is sent only on the one-in-four draw.
    if (std::uniform_int_distribution<int>(0, 3)(random_) == 0 && !SetStatus(room, "MAINTENANCE"))
      return false;
    return SetStatus(room, "AVAILABLE");
  }

  httplib::Client client_;
  std::mt19937_64 random_;
  std::string tag_;
  std::vector<int> rooms_;
  Shared& shared_;
  DeskJournal& journal_;
  int serial_ = 0;
};

struct BackupJournal {
  // localPath of each answered backup, in the order they were made.
  std::vector<std::string> local_paths;  // acknowledged backups
  std::vector<std::string> faults;
};

// Runs backups one after another until stopped or the program is gone.
void RunBackups(int port, Shared& shared, BackupJournal& journal) {
  httplib::Client client("127.0.0.1", port);
  Configure(client);
  while (!shared.stop) {
    // Each backup is asked for as soon as the previous one is answered, so backups overlap the
    // desk writes throughout.
    auto answer = Post(client, "/api/zanovi/backup/run-now", {{"passphrase", kPassphrase}});
    if (!answer) return;
    if (answer->first != 200) {
      if (!shared.killed)
        journal.faults.push_back("run-now answered " + std::to_string(answer->first) + ": " +
                                 answer->second.dump());
      return;
    }
    journal.local_paths.push_back(answer->second.value("localPath", ""));
  }
}

// ---- Reading the database the program left ----

class ReadOnlyDatabase {
 public:
  // Opened read-only so the checks cannot change what the crash left. The busy timeout waits up to
  // 5 s for a lock instead of failing at once.
  explicit ReadOnlyDatabase(const fs::path& path) {
    if (sqlite3_open_v2(path.string().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string() + ": " + sqlite3_errmsg(db_));
    sqlite3_busy_timeout(db_, 5000);
  }
  ~ReadOnlyDatabase() { sqlite3_close(db_); }
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

  using Row = std::map<std::string, std::string>;

  // Every row as column name to text (NULL as empty).
  std::vector<Row> Rows(const std::string& sql) {
    // Runs one statement and returns every row, each column read as text.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        // sqlite3_column_text renders numbers as text and gives nullptr for NULL, stored here as
        // an empty string.
        row[sqlite3_column_name(statement, i)] =
            text != nullptr ? reinterpret_cast<const char*>(text) : "";
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    // The loop ends at the first step that is not a row; anything but DONE is an error.
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    return rows;
  }

  // The whole content of the hotel's tables, for comparing two states.
  std::string Content() {
    std::string content;
    for (const char* table :
         {"settings", "rooms", "guests", "bookings", "folio_charges", "folio_payments"}) {
      content += std::string("## ") + table + "\n";
      for (const Row& row : Rows(std::string("SELECT * FROM ") + table + " ORDER BY id;")) {
        for (const auto& [column, value] : row) content += column + "=" + value + "|";
        content += "\n";
      }
    }
    return content;
  }

 private:
  sqlite3* db_ = nullptr;
};

// at throws for an unknown column, and stod throws for an empty (NULL) value.
double Real(const ReadOnlyDatabase::Row& row, const std::string& column) {
  return std::stod(row.at(column));
}

fs::path DatabasePath(const TempDir& folder) { return folder / "data" / "hotel_pms.sqlite3"; }

// With ZANOVI_CRASH_KEEP set, the data folder as the kill left it is copied
// there (one folder per seed) for a closer look.
void KeepDataFolder(const TempDir& folder, uint64_t seed) {
  const char* keep = std::getenv("ZANOVI_CRASH_KEEP");
  if (keep == nullptr || *keep == '\0') return;
  const fs::path target = fs::path(keep) / ("seed-" + std::to_string(seed));
  // Removes a copy left by an earlier run of the same seed before copying.
  fs::remove_all(target);
  fs::create_directories(target);
  fs::copy(folder / "data", target, fs::copy_options::recursive);
}

// The rules that hold for any state the store can be in: an intact file and
// complete operations.
void CheckConsistency(ReadOnlyDatabase& db) {
  // integrity_check answers a single "ok" row for an intact file; foreign_key_check returns no
  // rows when no reference dangles.
  EXPECT_EQ(db.Rows("PRAGMA integrity_check;").at(0).at("integrity_check"), "ok");
  EXPECT_TRUE(db.Rows("PRAGMA foreign_key_check;").empty());

  // Folio figures equal their lines, with the store's own rounding.
  for (const auto& booking : db.Rows("SELECT * FROM bookings;")) {
    SCOPED_TRACE("folio " + booking.at("folio_no"));
    const int id = std::stoi(booking.at("id"));
    const std::string lines_of = " WHERE booking_id = " + std::to_string(id) + ";";
    // COALESCE gives 0 for a folio without lines; a NULL sum would reach stod as an empty string
    // and throw.
    const double extras = Money(Real(
        db.Rows("SELECT COALESCE(SUM(amount_kes), 0) AS s FROM folio_charges" + lines_of).at(0),
        "s"));
    const double paid = Money(Real(
        db.Rows("SELECT COALESCE(SUM(amount_kes), 0) AS s FROM folio_payments" + lines_of).at(0),
        "s"));
    // For example, 3 nights at 2500.50 is 7501.50.
    const double room_total = Money(std::stoi(booking.at("nights")) *
                                    Real(booking, "nightly_rate_kes"));
    const double gross = Money(room_total + extras);
    EXPECT_PRED2(SameMoney, Real(booking, "room_total_kes"), room_total);
    EXPECT_PRED2(SameMoney, Real(booking, "extras_total_kes"), extras);
    EXPECT_PRED2(SameMoney, Real(booking, "gross_total_kes"), gross);
    EXPECT_PRED2(SameMoney, Real(booking, "paid_total_kes"), paid);
    EXPECT_PRED2(SameMoney, Real(booking, "balance_due_kes"), Money(gross - paid));
    const double tax_rate = Real(booking, "vat_rate") + Real(booking, "levy_rate");
    // The rates are percentages included in the gross. With VAT 16 and levy 2 on a gross of 11800,
    // net is 10000, VAT 1600 and levy 200. Rates summing to about zero expect zero tax.
    const double net = tax_rate > 0.001 ? gross / (tax_rate / 100 + 1) : 0;
    EXPECT_PRED2(SameMoney, Real(booking, "vat_amount_kes"),
                 Money(Real(booking, "vat_rate") / 100 * net));
    EXPECT_PRED2(SameMoney, Real(booking, "levy_amount_kes"),
                 Money(Real(booking, "levy_rate") / 100 * net));
    // Every stay of this workload was taken with a deposit, in the same step.
    EXPECT_EQ(db.Rows("SELECT id FROM folio_payments WHERE payment_kind = 'DEPOSIT' AND "
                      "booking_id = " + std::to_string(id) + ";")
                  .size(),
              1u);
    // A checked-out stay must carry its check-out time, and no other stay may.
    EXPECT_EQ(booking.at("status") == "CHECKED_OUT", !booking.at("checked_out_at").empty());
  }

  // A room is OCCUPIED exactly when it holds one checked-in stay.
  for (const auto& room : db.Rows(
           "SELECT r.room_no, r.status, (SELECT COUNT(*) FROM bookings b WHERE b.room_id = r.id "
           "AND b.status = 'CHECKED_IN') AS stays FROM rooms r;")) {
    SCOPED_TRACE("room " + room.at("room_no"));
    const int stays = std::stoi(room.at("stays"));
    EXPECT_LE(stays, 1);
    EXPECT_EQ(room.at("status") == "OCCUPIED", stays == 1) << room.at("status");
  }

  // A repeated folio or receipt number would mean two writes took the same number.
  EXPECT_TRUE(db.Rows("SELECT folio_no FROM bookings GROUP BY folio_no HAVING COUNT(*) > 1;")
                  .empty());
  EXPECT_TRUE(
      db.Rows("SELECT receipt_no FROM folio_payments GROUP BY receipt_no HAVING COUNT(*) > 1;")
          .empty());
  // A guest's stay is counted in the same step that books it.
  EXPECT_TRUE(db.Rows("SELECT g.id FROM guests g WHERE g.stay_count <> (SELECT COUNT(*) FROM "
                      "bookings b WHERE b.guest_id = g.id);")
                  .empty());
}

// Every write the desk was told of is there, and answered-or-not check-outs
// are whole.
void CheckAcknowledged(ReadOnlyDatabase& db, const std::vector<DeskJournal>& journals) {
  // Indexes the rows by id, and payments by reference code. Every reference the clients send is
  // unique, so the code finds the row that client's request wrote.
  std::map<int, ReadOnlyDatabase::Row> bookings;
  for (auto& row : db.Rows("SELECT * FROM bookings;")) bookings[std::stoi(row.at("id"))] = row;
  std::map<std::string, ReadOnlyDatabase::Row> payments_by_reference;
  for (auto& row : db.Rows("SELECT * FROM folio_payments;"))
    payments_by_reference[row.at("reference_code")] = row;
  std::map<int, ReadOnlyDatabase::Row> charges;
  for (auto& row : db.Rows("SELECT * FROM folio_charges;"))
    charges[std::stoi(row.at("id"))] = row;
  std::map<int, std::string> room_status;
  for (auto& row : db.Rows("SELECT id, status FROM rooms;"))
    room_status[std::stoi(row.at("id"))] = row.at("status");

  for (const DeskJournal& journal : journals) {
    for (const AckedBooking& acked : journal.bookings) {
      SCOPED_TRACE("acknowledged folio " + acked.folio_no);
      // ASSERT returns from the whole check when an acknowledged booking is missing.
      ASSERT_TRUE(bookings.count(acked.id));
      EXPECT_EQ(bookings[acked.id].at("folio_no"), acked.folio_no);
      EXPECT_EQ(std::stoi(bookings[acked.id].at("room_id")), acked.room_id);
      ASSERT_TRUE(payments_by_reference.count(acked.deposit_reference));
      const auto& deposit = payments_by_reference[acked.deposit_reference];
      EXPECT_EQ(deposit.at("payment_kind"), "DEPOSIT");
      EXPECT_EQ(std::stoi(deposit.at("booking_id")), acked.id);
      EXPECT_PRED2(SameMoney, Real(deposit, "amount_kes"), acked.deposit);
    }
    for (const AckedCharge& acked : journal.charges) {
      ASSERT_TRUE(charges.count(acked.id)) << "acknowledged charge " << acked.id;
      EXPECT_EQ(std::stoi(charges[acked.id].at("booking_id")), acked.booking_id);
      EXPECT_PRED2(SameMoney, Real(charges[acked.id], "amount_kes"), acked.amount);
    }
    for (const AckedPayment& acked : journal.payments) {
      ASSERT_TRUE(payments_by_reference.count(acked.reference))
          << "acknowledged receipt " << acked.receipt_no;
      const auto& payment = payments_by_reference[acked.reference];
      EXPECT_EQ(payment.at("receipt_no"), acked.receipt_no);
      EXPECT_EQ(std::stoi(payment.at("booking_id")), acked.booking_id);
      EXPECT_PRED2(SameMoney, Real(payment, "amount_kes"), acked.amount);
    }
    // Only answered check-outs are required to be CHECKED_OUT here.
    for (int booking_id : journal.checked_out) {
      ASSERT_TRUE(bookings.count(booking_id));
      EXPECT_EQ(bookings[booking_id].at("status"), "CHECKED_OUT") << "booking " << booking_id;
    }
    // Settlements include unanswered check-outs, even of bookings that never reached the store;
    // those bookings are skipped.
    for (const auto& [booking_id, reference] : journal.settlements) {
      if (!bookings.count(booking_id)) continue;
      const bool settled = payments_by_reference.count(reference) != 0;
      EXPECT_EQ(bookings[booking_id].at("status") == "CHECKED_OUT", settled)
          << "booking " << booking_id << " settlement " << reference;
      if (settled) {
        EXPECT_EQ(payments_by_reference[reference].at("payment_kind"), "SETTLEMENT");
      }
    }
    for (const auto& [room, expectation] : journal.rooms) {
      const std::string& status = room_status[room];
      // The room shows the acknowledged status, or the status an unanswered request would have
      // left.
      EXPECT_TRUE(status == expectation.acked ||
                  (expectation.pending && status == *expectation.pending))
          << "room id " << room << " is " << status << ", acknowledged " << expectation.acked
          << (expectation.pending ? ", in flight " + *expectation.pending : "");
    }
  }
}

// Every backup file left in the folder opens with the password: none is torn.
void CheckBackupFiles(const TempDir& folder, const BackupJournal& backups) {
  const fs::path backup_folder = folder / "backups";
  // Only the newest 30 are kept.
  const size_t kept = std::min<size_t>(backups.local_paths.size(), 30);
  // With 45 acknowledged backups, only indices 15 to 44 must still exist.
  for (size_t i = backups.local_paths.size() - kept; i < backups.local_paths.size(); ++i)
    EXPECT_TRUE(fs::exists(backups.local_paths[i]))
        << "acknowledged backup " << backups.local_paths[i];
  if (!fs::exists(backup_folder)) return;
  // Every backup file found must decrypt, including one whose request was cut off by the kill, so
  // a partly written file fails here.
  for (const auto& entry : fs::directory_iterator(backup_folder)) {
    if (entry.path().extension() != ".znvbkp") continue;
    std::string plaintext;
    std::string error;
    EXPECT_TRUE(
        DecryptBackupText(testing::ReadFile(entry.path()), kPassphrase, plaintext, error))
        << entry.path() << ": " << error;
  }
}

// The program starts again on what the crash left and serves the state.
void CheckRestart(const TempDir& folder) {
  // A fresh program on the same folder must serve the state and then exit with code 0 on SIGTERM.
  Program again(folder.path());
  httplib::Client client("127.0.0.1", again.port());
  Configure(client);
  auto state = client.Get("/api/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  EXPECT_TRUE(Json::accept(state->body));
  EXPECT_EQ(again.Stop(), 0);
}

// Adds rooms C100, C101 and so on at 6500, and returns their ids in order; any failure throws.
std::vector<int> AddRooms(int port, int count) {
  httplib::Client client("127.0.0.1", port);
  Configure(client);
  std::vector<int> rooms;
  for (int i = 0; i < count; ++i) {
    auto answer = Post(client, "/api/room",
                       {{"roomNo", "C" + std::to_string(100 + i)}, {"nightlyRateKES", 6500}});
    if (!answer || answer->first != 200) throw std::runtime_error("cannot add a room");
    rooms.push_back(answer->second.value("roomId", 0));
  }
  return rooms;
}

// Desk clients (and, when asked, a backup client) until `shared.stop`.
struct Traffic {
  // The journals are sized before any thread starts, so each thread's reference to its own journal
  // stays valid. Client i takes rooms i*3 to i*3+2, for example rooms[3..5] for client 1.
  Traffic(int port, uint64_t seed, const std::vector<int>& rooms, Shared& shared, bool backups)
      : journals(kDeskClients) {
    for (int i = 0; i < kDeskClients; ++i) {
      std::vector<int> own(rooms.begin() + i * kRoomsPerClient,
                           rooms.begin() + (i + 1) * kRoomsPerClient);
      // The room slice is copied into the lambda, so the thread does not depend on this loop's
      // local variable.
      threads.emplace_back([this, port, seed, i, own, &shared] {
        DeskClient(port, seed, i, own, shared, journals[i]).Run();
      });
    }
    if (backups) threads.emplace_back([this, port, &shared] { RunBackups(port, shared, backup); });
  }
  void Join() {
    for (auto& thread : threads) thread.join();
    threads.clear();
  }
  // Joining here keeps the threads from outliving the journals and the Shared they write to.
  ~Traffic() {
    if (!threads.empty()) Join();
  }
  // Faults are reported from the calling thread after the join, not from the client threads.
  void ExpectNoFaults() const {
    for (const auto& journal : journals)
      for (const auto& fault : journal.faults) ADD_FAILURE() << fault;
    for (const auto& fault : backup.faults) ADD_FAILURE() << fault;
  }

  std::vector<DeskJournal> journals;
  BackupJournal backup;
  std::vector<std::thread> threads;
};

// ---- The runs ----

// Desk clients and back-to-back backups; SIGKILL after a random number of
// answered writes plus a random fraction of a millisecond or two.
void DeskRun(uint64_t seed) {
  std::mt19937_64 random(seed);
  TempDir folder;
  InstallProgram(folder);
  {
    Program program(folder.path());
    const std::vector<int> rooms = AddRooms(program.port(), kDeskClients * kRoomsPerClient);
    Shared shared;
    Traffic traffic(program.port(), seed, rooms, shared, true);
    // Kills after 5 to 160 answered writes, so runs cut in at every stage of a stay.
    const int kill_after = std::uniform_int_distribution<int>(5, 160)(random);
    const bool reached = shared.WaitForAcks(kill_after, std::chrono::seconds(120));
    // Up to 2000 µs more, so the kill lands at different points inside a request rather than right
    // after an answer.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    // killed goes up before the kill, so errors it causes are not faults; stop follows so the
    // clients end.
    shared.killed = true;
    program.Kill();
    shared.stop = true;
    traffic.Join();
    // reached false means the program answered fewer writes than asked within two minutes.
    EXPECT_TRUE(reached) << "only " << shared.acked << " writes answered";
    traffic.ExpectNoFaults();
    std::printf("[crash] seed %llu: killed after %d answered writes, %zu backups\n",
                static_cast<unsigned long long>(seed), shared.acked,
                traffic.backup.local_paths.size());

    KeepDataFolder(folder, seed);
    // Opened only after Kill has reaped the process, so nothing is writing the file.
    ReadOnlyDatabase db(DatabasePath(folder));
    CheckConsistency(db);
    CheckAcknowledged(db, traffic.journals);
    CheckBackupFiles(folder, traffic.backup);
  }
  // The scope above closed the read-only connection and the killed program before this restart.
  CheckRestart(folder);
}

// The content of the database inside a backup file.
std::string ContentOfBackup(const std::string& backup_path, const TempDir& scratch) {
  std::string plaintext;
  std::string error;
  if (!DecryptBackupText(testing::ReadFile(backup_path), kPassphrase, plaintext, error))
    throw std::runtime_error(error);
  const Json archive = Json::parse(plaintext);
  for (const Json& file : archive.at("files")) {
    if (file.value("name", "") != "hotel_pms.sqlite3") continue;
    std::string image;
    if (!Base64Decode(file.value("dataBase64", ""), image)) throw std::runtime_error("base64");
    testing::WriteFile(scratch / "image.sqlite3", image);
    return ReadOnlyDatabase(scratch / "image.sqlite3").Content();
  }
  throw std::runtime_error("the backup holds no database");
}

// The first line where two contents differ, both versions.
std::string FirstDifference(const std::string& found, const std::string& expected) {
  // Compares line by line; on the last line, find gives npos and substr takes the rest of the
  // text.
  size_t start = 0;
  while (start < found.size() && start < expected.size()) {
    const size_t found_end = found.find('\n', start);
    const size_t expected_end = expected.find('\n', start);
    const std::string found_line = found.substr(start, found_end - start);
    const std::string expected_line = expected.substr(start, expected_end - start);
    if (found_line != expected_line)
      return "found [" + found_line + "] expected [" + expected_line + "]";
    if (found_end == std::string::npos) break;
    start = found_end + 1;
  }
  // Reached when the texts agree as far as the shorter one goes.
  return found.size() < expected.size() ? "found ends early" : "expected ends early";
}

// Traffic, a quiet backup, more traffic, then a restore of that backup killed
// at a random moment: the database is wholly the state before the restore or
// wholly the backup's, never a mix.
void RestoreRun(uint64_t seed) {
  std::mt19937_64 random(seed);
  TempDir folder;
  InstallProgram(folder);
  std::string backed_up;
  std::string before_restore;
  std::vector<DeskJournal> first_journals;
  std::vector<DeskJournal> all_journals;
  bool restore_answered = false;
  {
    Program program(folder.path());
    const std::vector<int> rooms = AddRooms(program.port(), kDeskClients * kRoomsPerClient);

    // The first phase uses seed+0, and the second seed+3 once three journals are stored, so guest
    // names and references do not repeat between phases.
    auto traffic_phase = [&](bool backups) {
      Shared shared;
      Traffic traffic(program.port(), seed + all_journals.size(), rooms, shared, backups);
      const int quota = std::uniform_int_distribution<int>(10, 60)(random);
      EXPECT_TRUE(shared.WaitForAcks(quota, std::chrono::seconds(120)));
      shared.stop = true;  // clients finish their current stay first
      traffic.Join();
      traffic.ExpectNoFaults();
      return traffic.journals;
    };
    first_journals = traffic_phase(false);
    all_journals = first_journals;
    // All clients have joined, so the content is read from an idle program.
    backed_up = ReadOnlyDatabase(DatabasePath(folder)).Content();

    httplib::Client client("127.0.0.1", program.port());
    Configure(client);
    // The backup's duration sets how long the restore kill may be delayed.
    const auto backup_started = SteadyClock::now();
    auto backup = Post(client, "/api/zanovi/backup/run-now", {{"passphrase", kPassphrase}});
    const auto backup_time = SteadyClock::now() - backup_started;
    ASSERT_TRUE(backup && backup->first == 200);
    // Backup file names carry the time to the second, so a backup taken during
    // the next traffic in the same second would replace this one: keep a copy.
    const std::string backup_path = (folder / "quiet-backup.znvbkp").string();
    fs::copy_file(backup->second.value("localPath", ""), backup_path);
    {
      TempDir scratch;
      const std::string in_backup = ContentOfBackup(backup_path, scratch);
      // The backup must hold exactly the content that was live at that quiet moment.
      EXPECT_EQ(in_backup, backed_up) << FirstDifference(in_backup, backed_up);
    }

    for (auto& journal : traffic_phase(true)) all_journals.push_back(std::move(journal));
    before_restore = ReadOnlyDatabase(DatabasePath(folder)).Content();
    // The second phase must have changed something, or the two states could not be told apart.
    ASSERT_NE(before_restore, backed_up);

    // A restore takes about as long as a backup of the same data.
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(backup_time) * 3 / 2;
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, window.count())(random));
    std::thread restore([&] {
      httplib::Client restorer("127.0.0.1", program.port());
      Configure(restorer);
      auto answer = Post(restorer, "/api/zanovi/backup/restore",
                         {{"passphrase", kPassphrase}, {"filePath", backup_path}});
      // Written by the restore thread and read only after the join.
      restore_answered = answer && answer->first == 200;
      if (answer && answer->first != 200) ADD_FAILURE() << "restore: " << answer->second.dump();
    });
    std::this_thread::sleep_for(delay);
    // Kill reaps the program, so the restore request is either already answered or fails.
    program.Kill();
    restore.join();
    std::printf("[crash] seed %llu: restore killed after %lld us (backup took %lld us)%s\n",
                static_cast<unsigned long long>(seed), static_cast<long long>(delay.count()),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(backup_time).count()),
                restore_answered ? ", restore answered" : "");
  }

  KeepDataFolder(folder, seed);
  ReadOnlyDatabase db(DatabasePath(folder));
  CheckConsistency(db);
  const std::string after = db.Content();
  // Content equal to the backup means the restore took effect before the kill.
  const bool restored = after == backed_up;
  EXPECT_TRUE(restored || after == before_restore)
      << "the database is neither the backup's content nor the content before the restore\n"
      << "against the backup: " << FirstDifference(after, backed_up) << "\n"
      << "against the state before: " << FirstDifference(after, before_restore);
  // A restore that was answered must not be lost.
  EXPECT_TRUE(restored || !restore_answered) << "an answered restore was lost";
  std::printf("[crash] seed %llu: database holds the %s state\n",
              static_cast<unsigned long long>(seed), restored ? "restored" : "pre-restore");
  // After a restore, only the first phase's writes are expected; the later ones were replaced.
  CheckAcknowledged(db, restored ? first_journals : all_journals);
  CheckRestart(folder);
}

// A value that is not a number reads as 0 through strtoull.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

TEST(CrashConsistency, SigkillDuringDeskWorkBackupsAndRestores) {
  const uint64_t runs = EnvNumber("ZANOVI_CRASH_RUNS", 4);
  // The random first seed is below 1000000 and is printed, so a failing run can be replayed.
  const uint64_t first_seed = EnvNumber("ZANOVI_CRASH_SEED", std::random_device{}() % 1000000);
  for (uint64_t seed = first_seed; seed < first_seed + runs; ++seed) {
    // Every third seed restores; four runs from any seed include one.
    const bool restore = seed % 3 == 0;
    std::printf("[crash] seed %llu: %s run\n", static_cast<unsigned long long>(seed),
                restore ? "restore" : "desk");
    // Flushed so the seed is shown even if the run dies.
    std::fflush(stdout);
    SCOPED_TRACE("crash run seed " + std::to_string(seed) +
                 " (replay: ZANOVI_CRASH_RUNS=1 ZANOVI_CRASH_SEED=" + std::to_string(seed) + ")");
    if (restore) {
      RestoreRun(seed);
    } else {
      DeskRun(seed);
    }
    // Stops at the first failing run, so its seed is the last one printed.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace zanovi
