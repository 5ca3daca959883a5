/*
 * Supplies time through an interchangeable clock. The system clock reads local wall time and a
 * monotonic counter, and the fake clock returns values set by hand under a mutex. A process-wide
 * atomic pointer chooses which one CurrentClock returns, with the system clock when it is null.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace zanovi {

LocalDateTime SystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a caller-owned tm, so concurrent calls share no buffer. tm counts years from
  // 1900 and months from 0.
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

int64_t SystemClock::SteadyMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LocalDateTime FakeClock::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

int64_t FakeClock::SteadyMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return steady_ms_;
}

void FakeClock::Set(LocalDateTime now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

void FakeClock::AdvanceMs(int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  steady_ms_ += ms;
}

namespace {
SystemClock g_system_clock;
std::atomic<Clock*> g_current_clock{nullptr};
}  // namespace

Clock& CurrentClock() {
  Clock* clock = g_current_clock.load();
  return clock != nullptr ? *clock : g_system_clock;
}

void SetCurrentClock(Clock* clock) { g_current_clock.store(clock); }

}  // namespace zanovi
