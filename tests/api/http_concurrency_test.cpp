// Several front-desk clients working at once over HTTP: every booking and
// payment lands once, with its own number, and the totals agree.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "support/test_server.h"

namespace zanovi::testing {
namespace {

// The desks book roomId desk + 1, which relies on the eight rooms added first getting ids 1 to 8
// in the order they were created.
TEST(HttpConcurrencyTest, ParallelDesksGetDistinctNumbersAndConsistentTotals) {
  constexpr int kDesks = 8;
  constexpr double kRate = 6000;
  constexpr double kDeposit = 2500;
  constexpr double kCharge = 450;
  constexpr double kPayment = 1000;

  FakeClock clock;
  TestServer server(&clock);
  {
    httplib::Client client = server.Client();
    for (int desk = 0; desk < kDesks; ++desk)
      PostJsonOk(client, "/api/room",
                 {{"roomNo", "R" + std::to_string(desk)}, {"nightlyRateKES", kRate}});
  }

  // Each desk thread writes only its own entry, so no locking is needed. ok is set only after both
  // the booking and the payment returned their numbers.
  struct DeskResult {
    std::string folio_no;
    std::vector<std::string> receipts;
    int booking_id = 0;
    bool ok = false;
  };
  std::vector<DeskResult> results(kDesks);
  std::atomic<int> ready{0};
  std::atomic<bool> stop_reader{false};
  std::vector<std::thread> desks;
  for (int desk = 0; desk < kDesks; ++desk) {
    desks.emplace_back([&, desk] {
      httplib::Client client = server.Client();
      DeskResult& result = results[desk];
      // A start barrier: each thread spins until all eight have created their clients, so the
      // bookings reach the server together rather than one after another.
      ++ready;
      while (ready.load() < kDesks) std::this_thread::yield();
      const Json booking = PostJsonOk(client, "/api/booking",
                                      {{"roomId", desk + 1},
                                       {"guestName", "Guest " + std::to_string(desk)},
                                       {"idPassportNo", "ID" + std::to_string(desk)},
                                       {"nights", 2},
                                       {"depositPaidKES", kDeposit},
                                       {"referenceCode", "DEP" + std::to_string(desk)}});
      // A missing field leaves ok false, which the ASSERT after the joins reports, instead of
      // reading from a reply that failed.
      if (!booking.contains("bookingId")) return;
      result.booking_id = booking["bookingId"];
      result.folio_no = booking["folioNo"];
      EXPECT_EQ(booking["booking"]["id"], result.booking_id);
      PostJsonOk(client, "/api/folio-charge",
                 {{"bookingId", result.booking_id}, {"category", "Bar"}, {"amountKES", kCharge}});
      const Json paid = PostJsonOk(client, "/api/folio-pay",
                                   {{"bookingId", result.booking_id},
                                    {"amountKES", kPayment},
                                    {"referenceCode", "PAY" + std::to_string(desk)}});
      if (!paid.contains("receiptNo")) return;
      result.receipts.push_back(paid["receiptNo"]);
      result.ok = true;
    });
  }
  // A manager's screen keeps reading the state while the desks work.
  std::thread reader([&] {
    httplib::Client client = server.Client();
    // stop_reader is set only after every desk has joined, so the reads overlap the whole run. An
    // ASSERT failure inside this lambda ends only the reader, not the test.
    while (!stop_reader.load()) {
      const HttpAnswer answer = HttpGet(client, "/api/state");
      ASSERT_EQ(answer.status, 200);
      ASSERT_NO_THROW(answer.json());
    }
  });
  for (std::thread& desk : desks) desk.join();
  stop_reader = true;
  reader.join();

  std::set<std::string> folios;
  std::set<int> booking_ids;
  for (const DeskResult& result : results) {
    ASSERT_TRUE(result.ok);
    folios.insert(result.folio_no);
    booking_ids.insert(result.booking_id);
  }
  // A duplicate folio number or booking id would collapse in its set and bring the size below
  // eight.
  EXPECT_EQ(folios.size(), static_cast<size_t>(kDesks));
  EXPECT_EQ(booking_ids.size(), static_cast<size_t>(kDesks));

  httplib::Client client = server.Client();
  const Json state = GetJsonOk(client, "/api/state");
  const Json& kpis = state["kpis"];
  EXPECT_EQ(kpis["activeStaysCount"], kDesks);
  EXPECT_EQ(kpis["occupiedRooms"], kDesks);
  EXPECT_EQ(kpis["guestCount"], kDesks);
  // Worked: 8 × (2500 + 1000) = 28000 paid and 8 × 450 = 3600 extras. Each folio's balance is 2 ×
  // 6000 + 450 − 2500 − 1000 = 8950, so 71600 for all eight.
  EXPECT_DOUBLE_EQ(kpis["totalPaidKES"].get<double>(), kDesks * (kDeposit + kPayment));
  EXPECT_DOUBLE_EQ(kpis["extrasRevenueKES"].get<double>(), kDesks * kCharge);
  EXPECT_DOUBLE_EQ(kpis["openFoliosBalanceKES"].get<double>(),
                   kDesks * (2 * kRate + kCharge - kDeposit - kPayment));

  std::set<std::string> receipts;
  for (const Json& payment : state["recentPayments"]) receipts.insert(payment["receiptNo"]);
  // Each desk pays twice, the booking deposit and the folio payment, so sixteen distinct receipts
  // must appear in recentPayments.
  EXPECT_EQ(receipts.size(), static_cast<size_t>(2 * kDesks)) << "deposits and payments";
  for (const DeskResult& result : results)
    for (const std::string& receipt : result.receipts) EXPECT_EQ(receipts.count(receipt), 1u);

  // Every active stay must be one of the desks' folios and show the same per-stay figures.
  for (const Json& stay : state["activeBookings"]) {
    SCOPED_TRACE(stay["folioNo"].get<std::string>());
    EXPECT_EQ(folios.count(stay["folioNo"]), 1u);
    EXPECT_DOUBLE_EQ(stay["grossTotalKES"].get<double>(), 2 * kRate + kCharge);
    EXPECT_DOUBLE_EQ(stay["paidTotalKES"].get<double>(), kDeposit + kPayment);
    EXPECT_DOUBLE_EQ(stay["balanceDueKES"].get<double>(),
                     2 * kRate + kCharge - kDeposit - kPayment);
  }
}

}  // namespace
}  // namespace zanovi::testing
