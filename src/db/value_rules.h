// Calendar dates and the date texts the store writes (local time, zero-padded
// ISO forms, so comparing texts orders them by time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zanovi {

struct CalendarDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  bool operator==(const CalendarDate&) const = default;
};

bool IsValidDate(int year, int month, int day);
// Days since 1970-01-01 (proleptic Gregorian), and back.
int64_t DaysFromCivil(const CalendarDate& date);
CalendarDate CivilFromDays(int64_t days);
CalendarDate AddDays(const CalendarDate& date, int64_t days);

std::string DateText(const CalendarDate& date);          // 2025-03-14
std::string TimeStampText(const LocalDateTime& time);    // 2025-03-14 09:05:07
std::string PostingTimeText(const LocalDateTime& time);  // 2025-03-14 09:05
CalendarDate DateOf(const LocalDateTime& time);
// Reads a yyyy-mm-dd date (anything after the tenth character ignored);
// false when the text has another shape or the date does not exist.
bool TryParseIsoDate(std::string_view text, CalendarDate& date);

// Largest amount in KES the store accepts in one posting or booking; beyond it
// sums and document texts would lose cents or overflow.
inline constexpr double kMaxAmountKES = 100000000000.0;  // 100 billion
// Amounts (KES) at or below this count as no money: a price, a payment or a
// balance must exceed it to count. Below a cent, so rounding dust never does.
inline constexpr double kCentTolerance = 0.009;
// Latest departure year a booking may reach; date texts have four-digit years.
inline constexpr int kMaxDepartureYear = 9999;

}  // namespace zanovi
