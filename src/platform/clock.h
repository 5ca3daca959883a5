// The program's only source of time. Everything that needs "now" asks the
// current clock, so tests can pin today's date and the year of document numbers.
#pragma once

#include <cstdint>
#include <mutex>

namespace zanovi {

// A local calendar time, as the hotel's wall clock shows it.
struct LocalDateTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
  // Monotonic milliseconds for waits and time-outs.
  virtual int64_t SteadyMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  LocalDateTime Now() const override;
  int64_t SteadyMs() const override;
};

// A clock tests set and advance by hand. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalDateTime now = {2025, 3, 14, 9, 5, 7}) : now_(now) {}
  LocalDateTime Now() const override;
  int64_t SteadyMs() const override;
  void Set(LocalDateTime now);
  void AdvanceMs(int64_t ms);

 private:
  mutable std::mutex mutex_;
  LocalDateTime now_;
  int64_t steady_ms_ = 0;
};

// The process-wide clock: the system clock unless a test installed another.
// The clock installed must outlive every use.
Clock& CurrentClock();
void SetCurrentClock(Clock* clock);  // nullptr restores the system clock

}  // namespace zanovi
