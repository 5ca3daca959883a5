// Load benchmark of the front desk against the real zanovi-stay binary, run
// headless from a temp folder, on loopback only. One run measures:
//   1. Load: with 10,000 bookings on file, many concurrent clients for a fixed
//      time (default 64 clients for 30 s): most run whole desk cycles (walk-in
//      with a deposit under a new reference, two charges, a payment,
//      check-out with settlement, room marked clean), each on a room of its
//      own; the rest read GET /api/state. Reported: requests, errors,
//      duplicate folio and receipt numbers, p50/p99 per route, and, after the
//      program has stopped, whether every write it acknowledged is in the
//      database file. The program's resident memory idle after start
//      (VmRSS) and at its peak (VmHWM).
//   2. Start: with 100,000 bookings on file, the time from spawning the
//      program to its first answered GET /api/state (several starts).
// Goals are reported, not asserted: 0 errors; peak RSS under 60 MB with 10,000
// bookings; idle RSS under 20 MB; first state answer under 0.2 s at 100,000.
//
//   desk_load_bench <path/to/zanovi-stay> [--clients N] [--readers N]
//                   [--seconds N] [--start-bookings N] [--start-runs N] [--only-start]
//                   [--keep]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/hotel_pms_db.h"
#include "db/value_rules.h"
#include "platform/clock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRooms = 200;  // rooms with a history
constexpr int kGuests = 250;
// Each desk client gets a load room of its own. Client c books room id kRooms + 1 + c, counting on
// the 200 history rooms having been saved first. ParseOptions caps the number of desk clients at
// this constant.
constexpr int kLoadRooms = 64;      // rooms without a history, one per desk client
constexpr int kInHouseRooms = 150;  // the last booking of these rooms is checked in

// With the defaults, 8 of the 64 clients read, which leaves 56 desk clients. start_bookings is
// split evenly over kRooms, so 100,000 gives 500 bookings per room.
struct Options {
  std::string binary;
  int clients = 64;
  int readers = 8;  // of the clients, how many read the state
  int seconds = 30;
  int start_bookings = 100000;
  int start_runs = 5;
  bool keep = false;
  bool only_start = false;
};

// Throws instead of exiting, so main's catch prints the message and returns 1. While the exception
// unwinds, the ServerProcess and Folder destructors still stop the server and remove the temp
// folder.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Milliseconds as a double, so sub-millisecond latencies keep their fraction in the percentiles.
double Ms(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// ---- Prefill, through the store's own operations ----

void Check(bool ok, const std::string& what, const std::string& error) {
  // Any failed store operation aborts the whole prefill with the step's name and the store's error
  // text.
  if (!ok) Fail("prefill: " + what + ": " + error);
}

// 200 rooms on ten floors and 64 load rooms; per room `per_room` - 1 past
// two-night stays (walk-in with a deposit, a restaurant charge, check-out with
// settlement, room cleaned), then 150 rooms with a guest in house and 50 with a
// reservation next month: 200 x per_room bookings.
void Prefill(const std::string& database_path, int per_room) {
  using namespace zanovi;
  // Opened without a clock argument, so the stay dates below count from CurrentClock's today
  // rather than from a fixed date.
  THotelPmsDB store(database_path);
  const LocalDateTime now = CurrentClock().Now();
  const CalendarDate today{now.year, now.month, now.day};
  std::string error;
  {
    WriteScope scope(store);
    // Example: r = 25 gives floor 2, room "206" and rate 4000 + 7 × 1000 = 11000. Every fifth room
    // (r % 5 == 0) is an Executive Suite. Load rooms take the names L1..L64 in the Annex.
    for (int r = 0; r < kRooms + kLoadRooms; ++r) {
      const bool load_room = r >= kRooms;
      const int floor = r / 20 + 1;
      int room_id = 0;
      Check(store.SaveRoom({0,
                            load_room ? "L" + std::to_string(r - kRooms + 1)
                                      : std::to_string(floor * 100 + r % 20 + 1),
                            r % 5 == 0 ? "Executive Suite" : "Deluxe Double",
                            load_room ? "Annex" : "Floor " + std::to_string(floor),
                            4000.0 + (r % 9) * 1000, "AVAILABLE", ""},
                           room_id, error),
            "room", error);
    }
    // A Check failure throws before this line, so a pass that fails is never committed.
    scope.Commit();
  }
  // booking_no runs across all passes. Each deposit reference BDEP<n> is therefore distinct.
  // Guests cycle through 250 names and ID numbers, so booking 260 reuses guest 10.
  int booking_no = 0;
  // Pass k books every history room once, and each pass sits in a WriteScope of its own. The last
  // pass (k = per_room - 1) creates the current stays and reservations.
  for (int k = 0; k < per_room; ++k) {
    WriteScope scope(store);
    for (int r = 0; r < kRooms; ++r, ++booking_no) {
      const int guest = booking_no % kGuests;
      TBookingRequest request;
      request.room_id = r + 1;
      request.full_name = "Bench Guest " + std::to_string(guest);
      request.id_passport_no = "BG" + std::to_string(100000 + guest);
      request.phone = "07" + std::to_string(10000000 + guest);
      request.nationality = guest % 4 == 0 ? "Ugandan" : "Kenyan";
      request.adults = 2;
      TBookingRecord booking;
      // The arrival is today - 3 × per_room - 10 + 3k. With per_room 50, k = 0 arrives 160 days
      // ago and k = 48 arrives 16 days ago, leaving 14 days ago. The 3-day step leaves one free
      // day between two-night stays in the same room. All past stays end before the current stays
      // arrive yesterday.
      if (k < per_room - 1) {
        request.status = "CHECKED_IN";
        request.arrival_date = DateText(AddDays(today, -3 * per_room - 10 + k * 3));
        request.nights = 2;
        request.deposit = 2000;
        request.payment_reference = "BDEP" + std::to_string(booking_no);
        Check(store.CreateBooking(request, booking, error), "booking", error);
        int charge_id = 0;
        Check(store.PostFolioCharge({booking.id, "Restaurant", "", 2, 850, "Front Desk"}, charge_id,
                                    booking, error),
              "charge", error);
        // Settles whatever balance `booking` carries after the charge, so each past stay ends
        // fully paid.
        Check(store.CheckOutBooking(booking.id, booking.balance_due_kes, "Cash", "", "", booking,
                                    error),
              "check-out", error);
        std::string stored;
        // Puts the room back to AVAILABLE before the next pass books it again.
        Check(store.SetRoomStatus(r + 1, "AVAILABLE", stored, error), "clean", error);
      } else if (r < kInHouseRooms) {
        request.status = "CHECKED_IN";
        request.arrival_date = DateText(AddDays(today, -1));
        request.nights = 3;
        request.deposit = 3000;
        request.payment_reference = "BDEP" + std::to_string(booking_no);
        Check(store.CreateBooking(request, booking, error), "stay", error);
      } else {
        request.status = "RESERVED";
        request.arrival_date = DateText(AddDays(today, 30));
        request.nights = 2;
        Check(store.CreateBooking(request, booking, error), "reservation", error);
      }
    }
    scope.Commit();
  }
}

// ---- A minimal HTTP/1.1 client: one connection per request ----

struct HttpReply {
  // Callers count status 0 as an error like any other non-200 status.
  int status = 0;  // 0: no answer (connection failed or cut)
  std::string body;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Turns off Nagle's delay so the small request is sent at once.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Returns -1 on any socket or connect failure; Request turns that into status 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// With `keep_body` false the answer is drained and only the status kept, so
// the clients spend as little as possible of the CPU they share with the server.
HttpReply Request(int port, const char* method, const std::string& path,
                  const std::string& body = {}, bool keep_body = true) {
  HttpReply reply;
  const int fd = Connect(port);
  if (fd < 0) return reply;
  std::string request =
      std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // Only POST carries a body and its headers. "Connection: close" makes the server end the reply
  // by closing, and that is what ends the read loop below.
  if (std::strcmp(method, "POST") == 0)
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL makes a server that has already closed return an error here instead of raising
    // SIGPIPE, which would end the bench.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return reply;
    }
    sent += static_cast<size_t>(n);
  }
  // One 256 KiB buffer per thread, reused for every request that thread makes.
  thread_local std::vector<char> buffer(1 << 18);
  std::string response;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With keep_body false, chunks are kept only while fewer than 64 bytes are held. That is
    // enough for the status line; the rest is read and dropped.
    if (keep_body || response.size() < 64) response.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  // "HTTP/1.1 200" is 12 characters, the least that carries three status digits. Anything shorter
  // or differently headed leaves status 0.
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 || response.size() < 12) return reply;
  reply.status = std::atoi(response.c_str() + 9);
  const size_t head_end = response.find("\r\n\r\n");
  // The body is everything after the blank line that ends the headers, taken as it is.
  if (head_end != std::string::npos) reply.body = response.substr(head_end + 4);
  return reply;
}

// The first member named `key` of a reply, read without parsing the reply
// whole: the replies list their figures and numbers before the documents.
std::string RawMember(const std::string& body, const char* key) {
  // The needle has no space after the colon, so it matches only compact JSON. Example: in
  // {"bookingId":42,"folioNo":"FL-1"}, bookingId gives "42" and folioNo gives "FL-1".
  const std::string needle = std::string("\"") + key + "\":";
  const size_t at = body.find(needle);
  if (at == std::string::npos) return {};
  size_t start = at + needle.size();
  if (start < body.size() && body[start] == '"') {
    const size_t end = body.find('"', start + 1);
    return end == std::string::npos ? std::string() : body.substr(start + 1, end - start - 1);
  }
  size_t end = start;
  while (end < body.size() && body[end] != ',' && body[end] != '}') ++end;
  return body.substr(start, end - start);
}

double NumberMember(const std::string& body, const char* key) {
  // A missing key yields empty text, and strtod of that is 0. So a reply without bookingId records
  // booking id 0.
  return std::strtod(RawMember(body, key).c_str(), nullptr);
}

// ---- Latencies per route ----

enum Route { kBooking, kCharge, kPay, kCheckOut, kRoomStatus, kState, kRouteCount };
// Indexed by Route, so the order must follow the enum.
const char* kRouteNames[kRouteCount] = {"POST /api/booking",     "POST /api/folio-charge",
                                        "POST /api/folio-pay",   "POST /api/checkout",
                                        "POST /api/room-status", "GET /api/state"};

// Nearest-rank percentile over an already sorted vector. With 10 values, q = 0.5 gives rank 5,
// which is index 4. q = 0.99 gives ceil(9.9) = 10, which is index 9.
double Percentile(std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// ---- What the desk clients were told ----

struct AckedStay {
  // Checked later against the bookings row with this id, and against the DEPOSIT payment found
  // under deposit_reference.
  int booking_id = 0;
  std::string folio_no;
  int room_id = 0;
  std::string deposit_reference;
  double deposit = 0;
};
struct AckedCharge {
  // id is the chargeId from the reply. amount is what the client expects: 2 × 650 = 1300 for the
  // restaurant charge, 480 for the bar.
  int id = 0;
  int booking_id = 0;
  double amount = 0;
};
struct AckedPayment {
  // The payment is looked up by reference; receipt_no must then match the receipt the reply gave.
  std::string receipt_no;
  std::string reference;
  int booking_id = 0;
  double amount = 0;
};

// One client's record, written by its thread only.
struct ClientJournal {
  // One latency list per Route, indexed by the enum. Failed requests are timed too.
  std::vector<double> latencies[kRouteCount];
  int errors = 0;
  std::vector<std::string> error_samples;
  std::vector<AckedStay> stays;
  std::vector<AckedCharge> charges;
  std::vector<AckedPayment> payments;
  std::vector<std::pair<int, std::string>> checkouts;  // booking, settlement reference
  std::map<int, std::string> room_status;              // last acknowledged
  // Counts only cycles whose six requests all answered 200.
  int cycles = 0;
};

class DeskClient {
 public:
  // The LD<index> tag prefixes every reference and guest ID, so references from different clients
  // never collide.
  DeskClient(int port, int index, int room_id, ClientJournal& journal)
      : port_(port), tag_("LD" + std::to_string(index)), room_id_(room_id), journal_(journal) {}

  // Whole cycles until the deadline (checked between cycles); stops at the
  // first error, since the next step depends on the last.
  void Run(SteadyClock::time_point deadline) {
    while (SteadyClock::now() < deadline && OneCycle()) ++journal_.cycles;
  }

 private:
  // Any status other than 200 counts as an error. Only the first three samples are kept, each with
  // up to 200 characters of the body.
  bool Post(Route route, const char* path, const std::string& body, std::string& reply_body) {
    const auto begin = SteadyClock::now();
    HttpReply reply = Request(port_, "POST", path, body);
    journal_.latencies[route].push_back(Ms(SteadyClock::now() - begin));
    if (reply.status != 200) {
      ++journal_.errors;
      if (journal_.error_samples.size() < 3)
        journal_.error_samples.push_back(std::string(path) + " answered " +
                                         std::to_string(reply.status) + ": " +
                                         reply.body.substr(0, 200));
      return false;
    }
    reply_body = std::move(reply.body);
    return true;
  }

  bool OneCycle() {
    // serial_ is incremented before use, so a client's first cycle is serial 1.
    const std::string serial = std::to_string(++serial_);
    const std::string deposit_reference = tag_ + "-DEP-" + serial;
    // % binds before *, so serial 3 gives 1000 + 3 × 250 = 1750. The deposit repeats every 7
    // cycles.
    const double deposit = 1000 + serial_ % 7 * 250;
    std::string reply;
    // The guest ID takes serial % 8, so each client reuses eight guests over and over.
    if (!Post(kBooking, "/api/booking",
              "{\"roomId\":" + std::to_string(room_id_) + ",\"guestName\":\"Load Guest " + tag_ +
                  "\",\"idPassportNo\":\"" + tag_ + "G" + std::to_string(serial_ % 8) +
                  "\",\"phone\":\"0712345678\",\"nights\":1,\"depositPaidKES\":" +
                  std::to_string(deposit) + ",\"paymentMode\":\"M-Pesa\",\"referenceCode\":\"" +
                  deposit_reference + "\"}",
              reply))
      return false;
    // The stay is recorded as soon as the booking is acknowledged. A later failure in the cycle
    // still leaves it to be checked in the database.
    const int booking_id = static_cast<int>(NumberMember(reply, "bookingId"));
    journal_.stays.push_back(
        {booking_id, RawMember(reply, "folioNo"), room_id_, deposit_reference, deposit});
    // room_status holds the last acknowledged state. The database check later compares against
    // this exact text.
    journal_.room_status[room_id_] = "OCCUPIED";

    const std::string id = std::to_string(booking_id);
    if (!Post(
            kCharge, "/api/folio-charge",
            "{\"bookingId\":" + id + ",\"category\":\"Restaurant\",\"qty\":2,\"unitPriceKES\":650}",
            reply))
      return false;
    journal_.charges.push_back(
        {static_cast<int>(NumberMember(reply, "chargeId")), booking_id, 1300});
    if (!Post(kCharge, "/api/folio-charge",
              "{\"bookingId\":" + id + ",\"category\":\"Bar\",\"amountKES\":480}", reply))
      return false;
    journal_.charges.push_back(
        {static_cast<int>(NumberMember(reply, "chargeId")), booking_id, 480});

    const std::string pay_reference = tag_ + "-PAY-" + serial;
    if (!Post(kPay, "/api/folio-pay",
              "{\"bookingId\":" + id +
                  ",\"amountKES\":500,\"paymentMode\":\"Card\",\"referenceCode\":\"" +
                  pay_reference + "\"}",
              reply))
      return false;
    journal_.payments.push_back({RawMember(reply, "receiptNo"), pay_reference, booking_id, 500});

    // Each cycle uses a fresh settlement reference, and the check-out is later found through it.
    const std::string settlement_reference = tag_ + "-SET-" + serial;
    char balance[64];
    // Reads the balance from the payment reply, formatted to two decimals, so finalPaymentKES
    // settles exactly what is due.
    std::snprintf(balance, sizeof balance, "%.2f", NumberMember(reply, "balanceDueKES"));
    if (!Post(kCheckOut, "/api/checkout",
              "{\"bookingId\":" + id + ",\"finalPaymentKES\":" + balance +
                  ",\"paymentMode\":\"Cash\",\"referenceCode\":\"" + settlement_reference + "\"}",
              reply))
      return false;
    // Checked later: the booking must be CHECKED_OUT and a SETTLEMENT payment must exist under
    // this reference.
    journal_.checkouts.emplace_back(booking_id, settlement_reference);
    journal_.room_status[room_id_] = "DIRTY";

    if (!Post(kRoomStatus, "/api/room-status",
              "{\"roomId\":" + std::to_string(room_id_) + ",\"status\":\"AVAILABLE\"}", reply))
      return false;
    journal_.room_status[room_id_] = "AVAILABLE";
    return true;
  }

  int port_;
  std::string tag_;
  int room_id_;
  ClientJournal& journal_;
  int serial_ = 0;
};

// Readers drop the body and keep going after errors. Desk clients, by contrast, stop at their
// first failed request.
void RunReader(int port, SteadyClock::time_point deadline, ClientJournal& journal) {
  while (SteadyClock::now() < deadline) {
    const auto begin = SteadyClock::now();
    const HttpReply reply = Request(port, "GET", "/api/state", {}, false);
    journal.latencies[kState].push_back(Ms(SteadyClock::now() - begin));
    if (reply.status != 200) {
      ++journal.errors;
      if (journal.error_samples.size() < 3)
        journal.error_samples.push_back("/api/state answered " + std::to_string(reply.status));
    }
  }
}

// ---- The server process ----

int FreePort() {
  // Binding to port 0 (the address is zero-initialised) lets the kernel pick an unused loopback
  // port. It is read back, closed and passed to the server through ZANOVI_PORT.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    Fail("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

class ServerProcess {
 public:
  // Spawns the program headless on a free port; its output goes to /dev/null.
  // The vendor cloud and vault point at a closed loopback port: nothing leaves
  // the machine.
  explicit ServerProcess(const fs::path& binary) : port_(FreePort()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the server's output to /dev/null so it does not mix with the report.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment = {
        "ZANOVI_PORT=" + std::to_string(port_), "ZANOVI_API_BASE=http://127.0.0.1:9",
        "ZANOVI_VAULT_URL=http://127.0.0.1:9", "PATH=/usr/bin:/bin"};
    // Only these variables reach the program, plus HOME when the bench has one.
    if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = binary.string();
    std::string headless = "--headless";
    char* argv[] = {program.data(), headless.data(), nullptr};
    // Taken before posix_spawn, so the start times include spawning itself.
    spawned_at_ = SteadyClock::now();
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      // Cleared so Stop sees no process to signal.
      pid_ = 0;
      Fail(std::string("cannot start the server: ") + std::strerror(rc));
    }
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  double first_answer_ms() const { return first_answer_ms_; }

  // Resident memory as /proc shows it: total, anonymous, file-backed (the
  // memory-mapped database counts here), shared.
  std::string RssBreakdown() const {
    char text[160];
    // The /proc values are in kB; dividing by 1024 gives MB.
    std::snprintf(text, sizeof text, "RSS %.1f MB = anon %.1f + file %.1f + shmem %.1f MB",
                  StatusKb("VmRSS") / 1024.0, StatusKb("RssAnon") / 1024.0,
                  StatusKb("RssFile") / 1024.0, StatusKb("RssShmem") / 1024.0);
    return text;
  }

  // Polls GET `path` (default /api/state) until it answers 200 or, for
  // another path, anything; the time since the spawn. first_answer_ms: when
  // the port first answered at all.
  double WaitForFirstState(double budget_ms, const std::string& path = "/api/state") {
    for (;;) {
      const HttpReply reply = Request(port_, "GET", path, {}, false);
      const double elapsed = Ms(SteadyClock::now() - spawned_at_);
      // Set once, at the first answer of any status.
      if (reply.status != 0 && first_answer_ms_ < 0) first_answer_ms_ = elapsed;
      // For /api/state only 200 ends the wait. For another path any answer does, such as a 404
      // from /api/no-such-route, which shows when the port first serves at all.
      if (reply.status == 200 || (reply.status != 0 && path != "/api/state")) return elapsed;
      if (elapsed > budget_ms) Fail("the server did not answer GET /api/state in time");
      int status = 0;
      // WNOHANG reaps a server that has already exited without blocking a live one. pid_ is
      // cleared so Stop will not signal it.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        Fail("the server ended before answering");
      }
      // Polls every 0.5 ms, which sets the resolution of the start times.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
  long StatusKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    Fail("no " + field + " in /proc/" + std::to_string(pid_) + "/status");
  }

  // SIGTERM and wait: the program checkpoints and closes its database.
  int Stop() {
    // Safe to call twice: after the first call pid_ is 0 and this returns 0.
    if (pid_ <= 0) return 0;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    // Returns the exit code, or 128 plus the signal number in the shell's manner; SIGKILL (9)
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int port_;
  pid_t pid_ = 0;
  SteadyClock::time_point spawned_at_;
  double first_answer_ms_ = -1;
};

// ---- The database after the load ----

class Database {
 public:
  explicit Database(const fs::path& path) {
    // Read-only, and opened only after the server has stopped.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      Fail("cannot open " + path.string());
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Every row's columns as texts.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      Fail(sql + ": " + sqlite3_errmsg(db_));
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        // NULL columns become empty text.
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Money matches within half a cent, so 1300 and 1299.996 count as equal.
bool SameMoney(double a, double b) { return std::abs(a - b) < 0.005; }

// Acknowledged writes missing from the database (0 is the goal), with up to a
// few examples printed.
int MissingAcknowledged(Database& db, const std::vector<ClientJournal>& journals) {
  std::map<int, std::vector<std::string>> bookings;  // id -> folio, room, status
  for (auto& row : db.Rows("SELECT id, folio_no, room_id, status FROM bookings;"))
    bookings[std::stoi(row[0])] = {row[1], row[2], row[3]};
  std::map<int, std::vector<std::string>> charges;  // id -> booking, amount
  for (auto& row : db.Rows("SELECT id, booking_id, amount_kes FROM folio_charges;"))
    charges[std::stoi(row[0])] = {row[1], row[2]};
  // Rows without a reference are left out. If two rows share a reference, the later one in result
  // order wins.
  std::map<std::string, std::vector<std::string>>
      payments;  // reference -> receipt, booking, amount, kind
  for (auto& row :
       db.Rows("SELECT reference_code, receipt_no, booking_id, amount_kes, payment_kind "
               "FROM folio_payments WHERE reference_code <> '';"))
    payments[row[0]] = {row[1], row[2], row[3], row[4]};
  std::map<int, std::string> rooms;
  for (auto& row : db.Rows("SELECT id, status FROM rooms;")) rooms[std::stoi(row[0])] = row[1];

  int missing = 0;
  // Every miss is counted, but only the first five are printed.
  auto note = [&](const std::string& what) {
    if (++missing <= 5) std::printf("  missing: %s\n", what.c_str());
  };
  for (const ClientJournal& journal : journals) {
    for (const AckedStay& stay : journal.stays) {
      auto found = bookings.find(stay.booking_id);
      if (found == bookings.end() || found->second[0] != stay.folio_no ||
          found->second[1] != std::to_string(stay.room_id))
        note("folio " + stay.folio_no);
      auto deposit = payments.find(stay.deposit_reference);
      // The deposit must exist under the client's reference, belong to that booking, be of kind
      // DEPOSIT and have the acknowledged amount.
      if (deposit == payments.end() || deposit->second[1] != std::to_string(stay.booking_id) ||
          deposit->second[3] != "DEPOSIT" ||
          !SameMoney(std::stod(deposit->second[2]), stay.deposit))
        note("deposit " + stay.deposit_reference);
    }
    for (const AckedCharge& charge : journal.charges) {
      auto found = charges.find(charge.id);
      if (found == charges.end() || found->second[0] != std::to_string(charge.booking_id) ||
          !SameMoney(std::stod(found->second[1]), charge.amount))
        note("charge " + std::to_string(charge.id));
    }
    for (const AckedPayment& payment : journal.payments) {
      auto found = payments.find(payment.reference);
      if (found == payments.end() || found->second[0] != payment.receipt_no ||
          found->second[1] != std::to_string(payment.booking_id) ||
          !SameMoney(std::stod(found->second[2]), payment.amount))
        note("receipt " + payment.receipt_no);
    }
    for (const auto& [booking_id, reference] : journal.checkouts) {
      auto found = bookings.find(booking_id);
      if (found == bookings.end() || found->second[2] != "CHECKED_OUT")
        note("check-out of booking " + std::to_string(booking_id));
      auto settlement = payments.find(reference);
      if (settlement == payments.end() || settlement->second[3] != "SETTLEMENT")
        note("settlement " + reference);
    }
    // An unknown room id gets an empty status from operator[], so it counts as missing.
    for (const auto& [room, status] : journal.room_status)
      if (rooms[room] != status) note("room " + std::to_string(room) + " " + status);
  }
  return missing;
}

// ---- The runs ----

struct Folder {
  fs::path path;
  bool keep = false;
  // With keep set the folder survives for inspection. An empty path means mkdtemp never ran.
  ~Folder() {
    std::error_code ignored;
    if (!keep && !path.empty()) fs::remove_all(path, ignored);
  }
};

// A temp folder holding a copy of the program and its page.
void Install(const fs::path& binary, Folder& folder, bool keep) {
  std::string pattern = (fs::temp_directory_path() / "zanovi-desk-load-XXXXXX").string();
  // mkdtemp replaces the XXXXXX and creates the folder.
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  folder.path = pattern;
  folder.keep = keep;
  fs::copy_file(binary, folder.path / "zanovi-stay");
  // Adds the owner's read, write and execute bits so the copy can be spawned.
  fs::permissions(folder.path / "zanovi-stay", fs::perms::owner_all, fs::perm_options::add);
  // The ui folder is copied only when one sits beside the given binary.
  if (fs::exists(binary.parent_path() / "ui"))
    fs::copy(binary.parent_path() / "ui", folder.path / "ui", fs::copy_options::recursive);
}

void Prefilled(const fs::path& folder, int per_room) {
  std::printf("Prefilling %d bookings in %s ...\n", kRooms * per_room, folder.c_str());
  std::fflush(stdout);
  const auto start = SteadyClock::now();
  // The database goes under data/ in the folder the program copy runs from.
  Prefill((folder / "data" / "hotel_pms.sqlite3").string(), per_room);
  std::printf("Prefill: %d rooms (+%d load rooms), %d guests, %d bookings in %.1f s\n", kRooms,
              kLoadRooms, kGuests, kRooms * per_room, Ms(SteadyClock::now() - start) / 1000);
}

int LoadRun(const Options& options, const fs::path& binary) {
  Folder folder;
  Install(binary, folder, options.keep);
  // 50 per room over 200 rooms gives the 10,000 bookings the report names.
  Prefilled(folder.path, 50);

  // Clients 0..desk_clients-1 run desk cycles; the remaining indices are readers.
  const int desk_clients = options.clients - options.readers;
  ServerProcess server(folder.path / "zanovi-stay");
  server.WaitForFirstState(30000);  // the listening port answers...
  // ...then a quiet spell past the start-up background job (1.2 s after start).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Idle figures are read before any client starts. VmHWM at this point shows the start-up peak.
  const long idle_rss_kb = server.StatusKb("VmRSS");
  const long idle_hwm_kb = server.StatusKb("VmHWM");
  const std::string idle_breakdown = server.RssBreakdown();
  std::printf("Server pid %d on http://127.0.0.1:%d/ (from %s)\n", server.pid(), server.port(),
              folder.path.c_str());

  // Sized before any thread starts so the references stay valid. Each thread writes only its own
  // journal.
  std::vector<ClientJournal> journals(static_cast<size_t>(options.clients));
  const auto start = SteadyClock::now();
  const auto deadline = start + std::chrono::seconds(options.seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < options.clients; ++c) {
    ClientJournal& journal = journals[static_cast<size_t>(c)];
    if (c < desk_clients) {
      // Room kRooms + 1 + c is the c-th load room, so no two desk clients share a room.
      threads.emplace_back(
          [&, c] { DeskClient(server.port(), c, kRooms + 1 + c, journal).Run(deadline); });
    } else {
      threads.emplace_back([&] { RunReader(server.port(), deadline, journal); });
    }
  }
  // After the joins, the main thread reads every journal without locks.
  for (std::thread& thread : threads) thread.join();
  const double seconds = Ms(SteadyClock::now() - start) / 1000;
  // Read before Stop, since the /proc entry disappears once the process is reaped.
  const long peak_rss_kb = server.StatusKb("VmHWM");
  const long end_rss_kb = server.StatusKb("VmRSS");
  const std::string end_breakdown = server.RssBreakdown();
  // Stopped before the database is opened, so the check reads what the program wrote and closed.
  const int exit_code = server.Stop();

  // Figures.
  long requests = 0;
  int errors = 0;
  int cycles = 0;
  std::vector<double> per_route[kRouteCount];
  std::vector<std::string> folios;
  std::vector<std::string> receipts;
  for (ClientJournal& journal : journals) {
    errors += journal.errors;
    cycles += journal.cycles;
    for (int r = 0; r < kRouteCount; ++r) {
      requests += static_cast<long>(journal.latencies[r].size());
      per_route[r].insert(per_route[r].end(), journal.latencies[r].begin(),
                          journal.latencies[r].end());
    }
    for (const AckedStay& stay : journal.stays) folios.push_back(stay.folio_no);
    for (const AckedPayment& payment : journal.payments) receipts.push_back(payment.receipt_no);
    for (const std::string& sample : journal.error_samples)
      std::printf("  error: %s\n", sample.c_str());
  }
  // Counts, in a sorted copy, each entry after the first that equals its predecessor or is empty.
  // Example: {"A", "A", "B"} gives 1.
  auto duplicates = [](std::vector<std::string> numbers) {
    std::sort(numbers.begin(), numbers.end());
    int count = 0;
    for (size_t i = 1; i < numbers.size(); ++i)
      if (numbers[i] == numbers[i - 1] || numbers[i].empty()) ++count;
    return count;
  };
  const int duplicate_replies = duplicates(folios) + duplicates(receipts);

  Database db(folder.path / "data" / "hotel_pms.sqlite3");
  // Counts distinct numbers that occur more than once, not the extra rows.
  const int duplicate_rows =
      static_cast<int>(
          db.Rows("SELECT folio_no FROM bookings GROUP BY folio_no HAVING COUNT(*) > 1;").size()) +
      static_cast<int>(db.Rows("SELECT receipt_no FROM folio_payments GROUP BY receipt_no "
                               "HAVING COUNT(*) > 1;")
                           .size());
  const int missing = MissingAcknowledged(db, journals);
  // The first cell of quick_check's result, which SQLite gives as "ok" when it finds nothing.
  const std::string integrity = db.Rows("PRAGMA quick_check;").at(0).at(0);

  std::printf(
      "\nLoad: %d clients (%d desk cycles, %d state readers) for %.1f s on 10,000 "
      "bookings\n\n",
      options.clients, desk_clients, options.readers, seconds);
  std::printf("| %-22s | %7s | %7s | %8s | %8s |\n", "route", "count", "per s", "p50 ms", "p99 ms");
  std::printf("|------------------------|---------|---------|----------|----------|\n");
  for (int r = 0; r < kRouteCount; ++r) {
    std::vector<double>& latencies = per_route[r];
    std::sort(latencies.begin(), latencies.end());
    std::printf("| %-22s | %7zu | %7.0f | %8.2f | %8.2f |\n", kRouteNames[r], latencies.size(),
                static_cast<double>(latencies.size()) / seconds, Percentile(latencies, 0.5),
                Percentile(latencies, 0.99));
  }
  std::printf("\nRequests: %ld (%.0f per s); whole desk cycles: %d\n", requests,
              static_cast<double>(requests) / seconds, cycles);
  std::printf("Errors: %d (goal 0) %s\n", errors, errors == 0 ? "MET" : "MISSED");
  std::printf("Duplicate folio/receipt numbers: %d in replies, %d in the database (goal 0) %s\n",
              duplicate_replies, duplicate_rows,
              duplicate_replies + duplicate_rows == 0 ? "MET" : "MISSED");
  std::printf(
      "Acknowledged writes missing after stop: %d of %zu folios, %zu interim receipts "
      "(goal 0) %s; quick_check: %s; exit code %d\n",
      missing, folios.size(), receipts.size(), missing == 0 ? "MET" : "MISSED", integrity.c_str(),
      exit_code);
  std::printf("Idle RSS after start: %.1f MB (VmHWM then %.1f MB) (goal < 20 MB) %s\n",
              idle_rss_kb / 1024.0, idle_hwm_kb / 1024.0,
              idle_rss_kb < 20 * 1024 ? "MET" : "MISSED");
  std::printf("  idle: %s\n", idle_breakdown.c_str());
  std::printf(
      "Peak RSS (VmHWM) after the load: %.1f MB; RSS at the end %.1f MB (goal < 60 MB) "
      "%s\n",
      peak_rss_kb / 1024.0, end_rss_kb / 1024.0, peak_rss_kb < 60 * 1024 ? "MET" : "MISSED");
  std::printf("  end: %s\n", end_breakdown.c_str());
  // The exit status covers only errors, missing writes and duplicates; the memory goals are only
  // printed.
  return errors == 0 && missing == 0 && duplicate_replies + duplicate_rows == 0 ? 0 : 1;
}

void StartRun(const Options& options, const fs::path& binary) {
  Folder folder;
  Install(binary, folder, options.keep);
  // Integer division, so 100,000 gives 500 per room. The reported total is kRooms times that
  // figure.
  Prefilled(folder.path, options.start_bookings / kRooms);
  std::vector<double> times;
  std::vector<double> first_answers;  // starts polled with the 404 route instead
  for (int i = 0; i < options.start_runs; ++i) {
    {
      // The inner block's destructor stops this server before the second one spawns on a port of
      // its own.
      ServerProcess server(folder.path / "zanovi-stay");
      times.push_back(server.WaitForFirstState(60000));
    }
    // Destroyed, and so stopped, at the end of each iteration.
    ServerProcess server(folder.path / "zanovi-stay");
    first_answers.push_back(server.WaitForFirstState(60000, "/api/no-such-route"));
  }
  std::sort(first_answers.begin(), first_answers.end());
  std::string list;
  // Listed in start order, before sorting, each time cut to six characters.
  for (double t : times) list += (list.empty() ? "" : ", ") + std::to_string(t).substr(0, 6);
  std::sort(times.begin(), times.end());
  // With 5 runs, the median is rank 3, the third smallest time.
  const double median = Percentile(times, 0.5);
  std::printf(
      "\nStart to first answered GET /api/state at %d bookings: median %.1f ms of %d "
      "starts (%s ms) (goal < 200 ms) %s\n",
      kRooms * (options.start_bookings / kRooms), median, options.start_runs, list.c_str(),
      median < 200 ? "MET" : "MISSED");
  std::printf(
      "  starts polled with GET /api/no-such-route instead: first answer after a median "
      "%.1f ms\n",
      Percentile(first_answers, 0.5));
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument. Non-numeric text reads as 0 and then meets the range check.
    auto number = [&](int low, int high) {
      if (i + 1 >= argc) Fail(arg + " needs a number");
      const int value = std::atoi(argv[++i]);
      if (value < low || value > high)
        Fail(arg + " out of range (" + std::to_string(low) + ".." + std::to_string(high) + ")");
      return value;
    };
    if (arg == "--clients")
      options.clients = number(1, kLoadRooms + 64);
    else if (arg == "--readers")
      options.readers = number(0, 64);
    else if (arg == "--seconds")
      options.seconds = number(1, 600);
    else if (arg == "--start-bookings")
      options.start_bookings = number(0, 1000000);
    else if (arg == "--start-runs")
      options.start_runs = number(1, 50);
    else if (arg == "--keep")
      options.keep = true;
    else if (arg == "--only-start")
      options.only_start = true;
    else if (options.binary.empty())
      options.binary = arg;
    else
      Fail("unknown argument " + arg);
  }
  if (options.binary.empty()) Fail("usage: desk_load_bench <path/to/zanovi-stay> [options]");
  // Example: the defaults leave 64 - 8 = 56 desk clients, within the 64 load rooms.
  if (options.readers >= options.clients) Fail("--readers must leave at least one desk client");
  if (options.clients - options.readers > kLoadRooms)
    Fail("at most " + std::to_string(kLoadRooms) + " desk clients (one load room each)");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    const fs::path binary = fs::absolute(options.binary);
    if (!fs::exists(binary)) Fail("no such binary: " + binary.string());
    // --only-start skips the load run and leaves the result at 0.
    const int result = options.only_start ? 0 : LoadRun(options, binary);
    // Below kRooms the bookings per room would come to 0, so the start run is skipped.
    if (options.start_bookings >= kRooms) StartRun(options, binary);
    return result;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "desk_load_bench: %s\n", error.what());
    return 1;
  }
}
