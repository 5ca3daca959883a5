// HTTP load benchmark of the front-desk API against the real zanovi-stay
// binary, run headless from a temp folder on a database with 200 rooms, 250
// guests and 10,000 bookings. One run measures, on loopback only:
//   1. the 404 route reply (the server's own ceiling), several clients;
//   2. GET /api/state, the same clients;
//   3. the booking cycle (walk-in with deposit, two charges, a payment,
//      check-out, mark clean), one client, sequential;
//   4. the same cycle as the page sends it, each action followed by the
//      page's GET /api/state refresh (12 requests);
//   5. GET /api/state right after a desk write (a charge), alone.
// --bookings-per-room sets the history (50: 10,000 bookings); --refresh-only
// runs only 4 and 5.
// Every request opens its own connection, as the server closes each one.
//
//   http_load_bench <path/to/zanovi-stay> [--clients N] [--ceiling-requests N]
//                   [--state-requests N] [--cycles N] [--bookings-per-room N]
//                   [--refresh-only] [--keep]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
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
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/hotel_pms_db.h"
#include "db/value_rules.h"
#include "platform/clock.h"

// Builds a prefilled hotel database in a scratch folder, starts a copy of the server binary on it,
// drives its HTTP API over loopback and prints a table of throughput and latency. Run takes the
// Options from ParseOptions and writes the database through Prefill before the server starts.
// ServerProcess then spawns the server and learns its port from the server's output. LoadGet,
// BookingCycles and StateAfterWrite each time their requests through Request, which opens a fresh
// socket per call, and hand the samples to Summarise. Every error is thrown through Fail and
// reported by main with exit status 1, and environ is read so the server inherits this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// BookingCycles passes kRooms itself as a room id, the last room, whose open booking is a
// reservation 30 days ahead.
constexpr int kRooms = 200;
constexpr int kGuests = 250;
constexpr int kInHouseRooms = 150;  // the last booking of these rooms is checked in

// Command-line settings with their defaults; ParseOptions bounds each number to 1..100000, caps
// clients at 64 and raises bookings_per_room to at least 2.
struct Options {
  std::string binary;
  int clients = 4;
  int ceiling_requests = 8000;
  int state_requests = 1500;
  int cycles = 300;
  int bookings_per_room = 50;  // 200 x 50 = 10,000 bookings
  bool refresh_only = false;
  bool keep = false;
};

// Every error in the benchmark becomes a std::runtime_error, so destructors clean up and main
// prints the message.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Converts a steady-clock span to fractional milliseconds, e.g. 1,500 microseconds gives 1.5.
double Ms(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// ---- Prefill ----

void Check(bool ok, const std::string& what, const std::string& error) {
  // Store calls report failure as false plus an error string; this turns that into an exception
  // naming the step, such as "prefill: charge: ...".
  if (!ok) Fail("prefill: " + what + ": " + error);
}

// 200 rooms on ten floors; 49 past two-night stays per room (walk-in with a
// deposit, a restaurant charge, check-out with settlement, room cleaned), then
// 150 rooms with a guest in house and 50 with a reservation next month.
void Prefill(const std::string& database_path, int bookings_per_room) {
  using namespace zanovi;
  // The store writes the database file before any server exists, so the server starts on a
  // database that is already full.
  THotelPmsDB store(database_path);
  const LocalDateTime now = CurrentClock().Now();
  // Dates are relative to today's clock date, so the open stays straddle today and the
  // reservations fall 30 days ahead.
  const CalendarDate today{now.year, now.month, now.day};
  std::string error;

  {
    WriteScope scope(store);
    for (int r = 0; r < kRooms; ++r) {
      // Twenty rooms per floor: r = 0 gives floor 1 and number 101, r = 19 gives 120, r = 20 gives
      // 201 and r = 199 gives 1020; every fifth room is a suite and rates run 4000 to 12000 by r %
      // 9.
      const int floor = r / 20 + 1;
      int room_id = 0;
      Check(store.SaveRoom(
                {0, std::to_string(floor * 100 + r % 20 + 1),
                 r % 5 == 0 ? "Executive Suite" : "Deluxe Double", "Floor " + std::to_string(floor),
                 4000.0 + (r % 9) * 1000, "AVAILABLE", ""},
                room_id, error),
            "room", error);
    }
    scope.Commit();
  }

  int booking_no = 0;
  // Each pass k writes one booking per room inside its own write scope, so the default run commits
  // 50 batches of 200.
  for (int k = 0; k < bookings_per_room; ++k) {
    WriteScope scope(store);
    for (int r = 0; r < kRooms; ++r, ++booking_no) {
      // booking_no counts every booking made, so guests repeat in order: 10,000 bookings give each
      // of the 250 guests 40, always with the same passport, phone and nationality.
      const int guest = booking_no % kGuests;
      TBookingRequest request;
      // Rooms are addressed as r + 1, relying on the rooms saved above holding ids 1 to 200 in the
      // same order.
      request.room_id = r + 1;
      request.full_name = "Bench Guest " + std::to_string(guest);
      request.id_passport_no = "BG" + std::to_string(100000 + guest);
      request.phone = "07" + std::to_string(10000000 + guest);
      request.nationality = guest % 4 == 0 ? "Ugandan" : "Kenyan";
      request.adults = 2;
      TBookingRecord booking;
      // Only the final pass leaves a booking open; every earlier pass leaves a settled, cleaned
      // stay.
      const bool last = k == bookings_per_room - 1;
      if (!last) {
        request.status = "CHECKED_IN";
        // Past stays, two nights each, one after the other.
        request.arrival_date = DateText(AddDays(today, -3 * bookings_per_room + k * 3));
        request.nights = 2;
        request.deposit = 2000;
        request.payment_reference = "BDEP" + std::to_string(booking_no);
        Check(store.CreateBooking(request, booking, error), "booking", error);
        int charge_id = 0;
        Check(store.PostFolioCharge({booking.id, "Restaurant", "", 2, 850, "Front Desk"}, charge_id,
                                    booking, error),
              "charge", error);
        // Check-out pays exactly the balance the charge left in booking, so each past stay closes
        // at zero.
        Check(store.CheckOutBooking(booking.id, booking.balance_due_kes, "Cash", "", "", booking,
                                    error),
              "check-out", error);
        std::string stored;
        // Marks the room AVAILABLE after each past stay, the same clean step the cycles post to
        // /api/room-status.
        Check(store.SetRoomStatus(r + 1, "AVAILABLE", stored, error), "clean", error);
      } else if (r < kInHouseRooms) {
        request.status = "CHECKED_IN";
        // Arrived yesterday for three nights, so these 150 stays are in house today.
        request.arrival_date = DateText(AddDays(today, -1));
        request.nights = 3;
        request.deposit = 3000;
        request.payment_reference = "BDEP" + std::to_string(booking_no);
        Check(store.CreateBooking(request, booking, error), "stay", error);
      } else {
        // Rooms 151 to 200 end with a reservation that has no deposit and no payment reference.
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
  int status = 0;
  std::string body;
};

// With `keep_body` false the answer is read and dropped (only the status is
// kept), so the client spends as little as possible of the shared CPU.
HttpReply Request(int port, const char* method, const std::string& path,
                  const std::string& body = {}, bool keep_body = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const std::string message = std::strerror(errno);
    ::close(fd);
    Fail("connect: " + message);
  }
  std::string request =
      std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // A POST always carries a Content-Length, "Content-Length: 0" for an empty body; a GET without a
  // body gets neither header.
  if (!body.empty() || std::strcmp(method, "POST") == 0)
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    // send may take only part of the buffer, so the loop resumes from the count sent; MSG_NOSIGNAL
    // turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      Fail("send failed");
    }
    sent += static_cast<size_t>(n);
  }
  // One 1 MiB buffer per thread, reused across calls, so LoadGet's concurrent clients never share
  // it.
  thread_local std::vector<char> buffer(1 << 20);
  std::string response;
  // Reads until the server closes the connection (recv returns 0) or fails, retrying on EINTR;
  // with keep_body false, chunks stop being kept once 64 bytes are held, enough for the status
  // line.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (keep_body || response.size() < 64) response.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  HttpReply reply;
  // The reply must begin "HTTP/1.1 " and hold at least 12 bytes, so three status digits follow;
  // "HTTP/1.1 404 Not Found" gives atoi("404 Not Found") = 404.
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 || response.size() < 12)
    Fail("bad response to " + path);
  reply.status = std::atoi(response.c_str() + 9);
  const size_t head_end = response.find("\r\n\r\n");
  // Without a blank line after the headers the body stays empty; with keep_body false it is only
  // what fitted in the kept chunks.
  if (head_end != std::string::npos) reply.body = response.substr(head_end + 4);
  return reply;
}

// Posts and expects 200; returns the reply body.
std::string PostOk(int port, const std::string& path, const Json& body) {
  // Any status other than 200 throws with the reply body in the message, ending the whole run.
  HttpReply reply = Request(port, "POST", path, body.dump());
  if (reply.status != 200)
    Fail(path + " answered " + std::to_string(reply.status) + ": " + reply.body);
  return std::move(reply.body);
}

// The first number member named `key` in a reply. The replies list their
// figures before the printable documents, so the first match is the top-level
// member; reading it this way keeps the client's share of the CPU small.
double NumberMember(const std::string& body, const char* key) {
  // The match is textual, so the number must follow the colon directly, as in "bookingId":17;
  // strtod gives 0 when no number parses there.
  const std::string needle = std::string("\"") + key + "\":";
  const size_t at = body.find(needle);
  if (at == std::string::npos) Fail(std::string("no ") + key + " in the reply");
  return std::strtod(body.c_str() + at + needle.size(), nullptr);
}

// ---- Measurements ----

struct Figures {
  std::string name;
  int count = 0;
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  // Count over the whole timed span, so untimed work inside that span lowers the rate.
  double per_second() const { return count / seconds; }
};

// Sorts and picks nearest-rank percentiles: for 300 samples the median rank is ceil(0.5 × 300) =
// 150, index 149; a single sample serves as both p50 and p99.
Figures Summarise(std::string name, std::vector<double> latencies_ms, double seconds) {
  std::sort(latencies_ms.begin(), latencies_ms.end());
  Figures figures;
  figures.name = std::move(name);
  figures.count = static_cast<int>(latencies_ms.size());
  figures.seconds = seconds;
  auto at = [&](double q) {
    const size_t rank = static_cast<size_t>(std::ceil(q * latencies_ms.size()));
    // Rank 0 occurs only when q × size rounds up to 0; the min keeps the index inside the vector.
    return latencies_ms[std::min(latencies_ms.size() - 1, rank == 0 ? 0 : rank - 1)];
  };
  figures.p50_ms = at(0.50);
  figures.p99_ms = at(0.99);
  return figures;
}

// `clients` threads share `total` GET requests of `path`; each answer must
// carry `expected_status`.
Figures LoadGet(int port, const std::string& name, const std::string& path, int expected_status,
                int clients, int total) {
  // Each fetch_add below total claims one request slot, so exactly total requests are sent however
  // the clients interleave.
  std::atomic<int> next{0};
  std::atomic<int> wrong{0};
  // One latency list per thread, so threads append without locking; the lists are merged after the
  // join.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  // The span runs from before the threads start to after the last join, so per_second is
  // wall-clock throughput for all clients together.
  const auto start = SteadyClock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (next.fetch_add(1) < total) {
        const auto begin = SteadyClock::now();
        const HttpReply reply = Request(port, "GET", path, {}, false);
        latencies[static_cast<size_t>(c)].push_back(Ms(SteadyClock::now() - begin));
        // A wrong status is only counted here; the run fails once every thread has finished.
        if (reply.status != expected_status) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  if (wrong.load() > 0) Fail(name + ": " + std::to_string(wrong.load()) + " unexpected answers");
  std::vector<double> all;
  for (const auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
  return Summarise(name, std::move(all), seconds);
}

// One guest's whole stay through the API, on a room with no booking today.
// With `refresh` each action is followed by GET /api/state, as the page does.
Figures BookingCycles(int port, int room_id, int cycles, bool refresh) {
  std::vector<double> latencies;
  // Wraps each POST; with refresh it adds a status-checked GET /api/state, turning 6 requests into
  // 12, and the refresh time counts inside the cycle.
  auto post = [&](const std::string& path, const Json& body) {
    std::string reply = PostOk(port, path, body);
    if (refresh && Request(port, "GET", "/api/state", {}, false).status != 200)
      Fail("the refresh after " + path + " failed");
    return reply;
  };
  const auto start = SteadyClock::now();
  for (int i = 0; i < cycles; ++i) {
    // Each sample is the whole cycle, from the new booking to the room marked AVAILABLE again.
    const auto begin = SteadyClock::now();
    // The R suffix keeps reference codes apart between the refresh run and the plain run, which
    // reuse the same i on the same room; identity numbers cycle through 40 values.
    const std::string booking = post(
        "/api/booking", {{"roomId", room_id},
                         {"guestName", "Cycle Guest " + std::to_string(i)},
                         {"idPassportNo", "CY" + std::to_string(i % 40)},
                         {"nights", 1},
                         {"depositPaidKES", 1000},
                         {"referenceCode", "CYDEP" + std::to_string(i) + (refresh ? "R" : "")}});
    // The new booking's id is read from the reply text, not from a parsed document.
    const int booking_id = static_cast<int>(NumberMember(booking, "bookingId"));
    post(
        "/api/folio-charge",
        {{"bookingId", booking_id}, {"category", "Restaurant"}, {"qty", 2}, {"unitPriceKES", 650}});
    post("/api/folio-charge", {{"bookingId", booking_id}, {"category", "Bar"}, {"amountKES", 480}});
    const std::string paid = post(
        "/api/folio-pay", {{"bookingId", booking_id},
                           {"amountKES", 500},
                           {"paymentMode", "Card"},
                           {"referenceCode", "CYPAY" + std::to_string(i) + (refresh ? "R" : "")}});
    // The final payment is the balance reported after the card payment, so check-out should settle
    // to zero; the check below fails the run if it does not.
    const std::string out =
        post("/api/checkout", {{"bookingId", booking_id},
                               {"finalPaymentKES", NumberMember(paid, "balanceDueKES")},
                               {"paymentMode", "Cash"}});
    if (std::abs(NumberMember(out, "balanceDueKES")) > 0.001) Fail("cycle left a balance");
    // Returns the room to AVAILABLE so the next iteration can book it again on the same day.
    post("/api/room-status", {{"roomId", room_id}, {"status", "AVAILABLE"}});
    latencies.push_back(Ms(SteadyClock::now() - begin));
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return Summarise(refresh ? "page cycle (12 requests)" : "booking cycle (6 requests)",
                   std::move(latencies), seconds);
}

// GET /api/state timed alone, each right after a charge on an in-house stay.
Figures StateAfterWrite(int port, int booking_id, int count) {
  std::vector<double> latencies;
  const auto start = SteadyClock::now();
  for (int i = 0; i < count; ++i) {
    // The 1 KES charge runs outside each sample, so only the GET is timed; the total seconds still
    // include the charges, which lowers per_second.
    PostOk(port, "/api/folio-charge",
           {{"bookingId", booking_id}, {"category", "Bar"}, {"amountKES", 1}});
    const auto begin = SteadyClock::now();
    if (Request(port, "GET", "/api/state", {}, false).status != 200) Fail("state failed");
    latencies.push_back(Ms(SteadyClock::now() - begin));
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return Summarise("GET /api/state after a write", std::move(latencies), seconds);
}

// ---- The server process ----

class ServerProcess {
 public:
  // Spawns the server with its stdout on a pipe and returns only after reading the listening
  // notice, taking the port from it.
  explicit ServerProcess(const fs::path& binary) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) Fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes stdout and both original descriptors are closed,
    // so stdout is the only descriptor left on the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    // A free high port: bind to port 0 and hand its number to the server.
    std::vector<std::string> environment;
    // Copies the environment without any existing port or display variables, so the server gets
    // only the port chosen here.
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::strncmp(*entry, "ZANOVI_PORT=", 12) != 0 &&
          std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
          std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
        environment.emplace_back(*entry);
    // The free port is handed over through ZANOVI_PORT; the port actually used is read back from
    // the server's notice.
    environment.push_back("ZANOVI_PORT=" + std::to_string(FreePort()));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = binary.string();
    std::string headless = "--headless";
    char* argv[] = {program.data(), headless.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
      ::close(pipe_fds[0]);
      Fail(std::string("cannot start the server: ") + std::strerror(rc));
    }
    output_ = ::fdopen(pipe_fds[0], "r");
    char line[512];
    const std::string notice = "Local engine listening at http://127.0.0.1:";
    // Lines before the notice are skipped; atoi reads the digits after the notice and stops at the
    // first other character.
    while (std::fgets(line, sizeof line, output_) != nullptr) {
      const char* found = std::strstr(line, notice.c_str());
      if (found != nullptr) {
        port_ = std::atoi(found + notice.size());
        return;
      }
    }
    Fail("the server ended without its listening notice");
  }
  // Sends SIGTERM and waits for the server to exit before closing the pipe, so no child is left
  // running.
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  int port() const { return port_; }

 private:
  // Binding to port 0 lets the kernel choose a free loopback port; getsockname reads it back and
  // the socket is closed so the server can bind it.
  static int FreePort() {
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

  // Stays 0 unless posix_spawn set it, and the destructor only signals a positive pid.
  pid_t pid_ = 0;
  FILE* output_ = nullptr;
  int port_ = 0;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as a number; atoi gives 0 for text, which the range check
    // rejects.
    auto number = [&]() {
      if (i + 1 >= argc) Fail(arg + " needs a number");
      const int value = std::atoi(argv[++i]);
      if (value < 1 || value > 100000) Fail(arg + " out of range (1..100000)");
      return value;
    };
    // Clients are capped at 64, and bookings per room are raised to 2 so each room has a past stay
    // before its open booking.
    if (arg == "--clients")
      options.clients = std::min(number(), 64);
    else if (arg == "--ceiling-requests")
      options.ceiling_requests = number();
    else if (arg == "--state-requests")
      options.state_requests = number();
    else if (arg == "--cycles")
      options.cycles = number();
    else if (arg == "--bookings-per-room")
      options.bookings_per_room = std::max(number(), 2);
    else if (arg == "--refresh-only")
      options.refresh_only = true;
    else if (arg == "--keep")
      options.keep = true;
    else if (options.binary.empty())
      options.binary = arg;
    else
      Fail("unknown argument " + arg);
  }
  // The first bare argument is the binary, a second is rejected, and with none the run ends with
  // the usage line.
  if (options.binary.empty()) Fail("usage: http_load_bench <path/to/zanovi-stay> [options]");
  return options;
}

// One table row: name, count, throughput rounded to whole requests per second, and both
// percentiles in milliseconds.
void Print(const Figures& f) {
  std::printf("| %-28s | %6d | %9.0f | %8.3f | %8.3f |\n", f.name.c_str(), f.count, f.per_second(),
              f.p50_ms, f.p99_ms);
}

int Run(const Options& options) {
  const fs::path binary = fs::absolute(options.binary);
  if (!fs::exists(binary)) Fail("no such binary: " + binary.string());
  // mkdtemp replaces the six X's in place, so pattern ends up holding the created folder's path.
  std::string pattern = (fs::temp_directory_path() / "zanovi-http-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  const fs::path folder = pattern;
  // Declared before the server, so the server's destructor stops it before the folder is removed;
  // --keep leaves the folder in place.
  struct Cleanup {
    fs::path folder;
    bool keep;
    ~Cleanup() {
      std::error_code ignored;
      if (!keep) fs::remove_all(folder, ignored);
    }
  } cleanup{folder, options.keep};

  // The binary and any ui folder beside it are copied in, so the server runs from the scratch
  // folder beside its data.
  fs::copy_file(binary, folder / "zanovi-stay");
  fs::permissions(folder / "zanovi-stay", fs::perms::owner_all, fs::perm_options::add);
  if (fs::exists(binary.parent_path() / "ui"))
    fs::copy(binary.parent_path() / "ui", folder / "ui", fs::copy_options::recursive);

  std::printf("Prefilling %s ...\n", (folder / "data").c_str());
  std::fflush(stdout);
  const auto prefill_start = SteadyClock::now();
  // The database goes to data/hotel_pms.sqlite3 in the scratch folder before the server starts.
  Prefill((folder / "data" / "hotel_pms.sqlite3").string(), options.bookings_per_room);
  std::printf("Prefill: %d rooms, %d guests, %d bookings in %.1f s\n", kRooms, kGuests,
              kRooms * options.bookings_per_room, Ms(SteadyClock::now() - prefill_start) / 1000);

  ServerProcess server(folder / "zanovi-stay");
  const int port = server.port();
  std::printf("Server: http://127.0.0.1:%d/ (pid running headless from %s)\n", port,
              folder.c_str());

  // The snapshot really holds the prefilled property.
  const HttpReply state = Request(port, "GET", "/api/state");
  if (state.status != 200) Fail("/api/state answered " + std::to_string(state.status));
  const Json snapshot = Json::parse(state.body);
  // The default prefill writes 150 in-house stays, 50 reservations and 9,800 settled stays, 10,000
  // in all, to compare with the kpi sum.
  std::printf("Snapshot: %zu bytes, %zu rooms, %zu guests, %zu open stays, %d bookings in kpis\n",
              state.body.size(), snapshot["rooms"].size(), snapshot["guests"].size(),
              snapshot["activeBookings"].size(),
              snapshot["kpis"]["activeStaysCount"].get<int>() +
                  snapshot["kpis"]["reservedCount"].get<int>() +
                  snapshot["kpis"]["checkedOutCount"].get<int>());

  // Warm-up: both paths, a few times.
  LoadGet(port, "warm-up", "/api/no-such-route", 404, 1, 50);
  // Warm-up figures are thrown away; these calls only make both routes answer once before timing.
  LoadGet(port, "warm-up", "/api/state", 200, 1, 20);

  // The refresh figures: a room whose only booking is next month's
  // reservation for the cycle, the first in-house stay for the charges.
  const Figures page_cycle = BookingCycles(port, kRooms, std::min(options.cycles, 200), true);
  // The page cycle above is capped at 200 cycles; the charges go on the first open stay in the
  // snapshot, always 300 samples.
  const Figures after_write =
      StateAfterWrite(port, snapshot["activeBookings"][0]["id"].get<int>(), 300);
  auto print_header = [] {
    std::printf("| %-28s | %6s | %9s | %8s | %8s |\n", "measurement", "count", "per s", "p50 ms",
                "p99 ms");
    std::printf("|------------------------------|--------|-----------|----------|----------|\n");
  };
  // --refresh-only prints only the two refresh rows and skips the multi-client loads and the plain
  // cycle.
  if (options.refresh_only) {
    std::printf("\nOne client, sequential.\n\n");
    print_header();
    Print(page_cycle);
    Print(after_write);
    return 0;
  }

  // The bare 404 reply sets the reference rate that GET /api/state is measured against below.
  const Figures ceiling = LoadGet(port, "404 route reply (ceiling)", "/api/no-such-route", 404,
                                  options.clients, options.ceiling_requests);
  const Figures state_load =
      LoadGet(port, "GET /api/state", "/api/state", 200, options.clients, options.state_requests);
  // The cycle runs on a room whose only booking is next month's reservation.
  const Figures cycle = BookingCycles(port, kRooms, options.cycles, false);

  std::printf("\n%d clients for the first two rows; the cycles are one client, sequential.\n\n",
              options.clients);
  print_header();
  Print(ceiling);
  Print(state_load);
  Print(cycle);
  Print(page_cycle);
  Print(after_write);
  // Both loads use the same client count; e.g. 3,000 state replies per second against a 10,000
  // ceiling gives 0.30, which meets the goal.
  const double ratio = state_load.per_second() / ceiling.per_second();
  std::printf("\nGET /api/state / ceiling: %.2f (goal >= 0.25) %s\n", ratio,
              ratio >= 0.25 ? "MET" : "MISSED");
  // The goals only print MET or MISSED; Run returns 0 either way.
  std::printf("Booking cycle median: %.2f ms (goal < 6 ms) %s\n", cycle.p50_ms,
              cycle.p50_ms < 6 ? "MET" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Errors from option parsing, the prefill, the server or JSON parsing all arrive here as
    // exceptions and give exit status 1.
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "http_load_bench: %s\n", error.what());
    return 1;
  }
}
