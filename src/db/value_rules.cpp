// The stateless rules applied to what users type, and the money texts printed
// on folios and receipts. None of them depends on the machine's locale.
#include "db/value_rules.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "db/hotel_pms_db.h"

namespace zanovi {

// ---- Dates ----

bool IsValidDate(int year, int month, int day) {
  // Years outside 1..9999 fail so every valid date fits a four-digit year; the month is checked
  // before month - 1 indexes the table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 are leap years and 1900 is not, so 1900-02-29 fails.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && leap ? 29 : kDaysInMonth[month - 1];
  return day <= days;
}

int64_t DaysFromCivil(const CalendarDate& date) {
  int64_t y = date.year;
  const int64_t m = date.month;
  const int64_t d = date.day;
  // Years start in March so the leap day ends the year. For 1970-01-01, y becomes 1969, era 4, yoe
  // 369, doy 306 and doe 135080, and the result is 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days are counted from March 1: March gives (0 + 2) / 5 = 0 and April gives (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarDate CivilFromDays(int64_t z) {
  z += 719468;
  // Reverses DaysFromCivil, flooring negative counts into 400-year eras. The leap-day corrections
  // below give the year within the era, then the month counted from March.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

// 2024-02-28 plus 2 days gives 2024-03-01, since the leap day is counted.
CalendarDate AddDays(const CalendarDate& date, int64_t days) {
  return CivilFromDays(DaysFromCivil(date) + days);
}

std::string DateText(const CalendarDate& date) {
  return Format("%04d-%02d-%02d", date.year, date.month, date.day);
}

std::string TimeStampText(const LocalDateTime& t) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
}

std::string PostingTimeText(const LocalDateTime& t) {
  return Format("%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

CalendarDate DateOf(const LocalDateTime& time) { return {time.year, time.month, time.day}; }

namespace {

// Rounds to the nearest integer, halves to even, whatever rounding mode is set.
double RoundHalfEven(double value) {
  const int saved = std::fegetround();
  // The usual case, and setting the mode costs more than the rounding.
  if (saved == FE_TONEAREST) return std::nearbyint(value);
  // Under upward rounding nearbyint(2.5) would give 3, so nearest-even is set for this one call
  // and the caller's mode is then restored.
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return rounded;
}

// "#,##0" followed by the given number of decimals, for a non-negative value.
std::string GroupedNumber(double value, int decimals) {
  // to_chars, unlike snprintf, ignores LC_NUMERIC: a comma-decimal locale set by
  // a GUI toolkit must not turn the decimal point into a comma.
  char buffer[400];
  // Callers pass magnitudes, because a '-' would be grouped as if it were a digit.
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  std::string digits(buffer, end);
  const size_t dot = digits.find('.');
  std::string whole = dot == std::string::npos ? digits : digits.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : digits.substr(dot);
  std::string grouped;
  const size_t len = whole.size();
  // A comma follows each digit whose remaining count is a positive multiple of three: 1234567.891
  // with 2 decimals prints 1234567.89, which is grouped to 1,234,567.89.
  for (size_t i = 0; i < len; ++i) {
    grouped.push_back(whole[i]);
    const size_t remaining = len - i - 1;
    if (remaining > 0 && remaining % 3 == 0) grouped.push_back(',');
  }
  return grouped + fraction;
}

const char* const kOnes[20] = {"",        "One",     "Two",       "Three",    "Four",
                               "Five",    "Six",     "Seven",     "Eight",    "Nine",
                               "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                               "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
const char* const kTens[10] = {"",      "",      "Twenty",  "Thirty", "Forty",
                               "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// 342 gives Three Hundred Forty-Two, and 0 gives no words, so callers skip zero groups.
std::string WordsBelowThousand(int64_t n) {
  std::string words;
  if (n > 99) {
    const int64_t hundreds = n / 100;
    // The ones table ends at nineteen; larger hundreds digits only arise for
    // amounts beyond two thousand million, which are read out group by group.
    words += hundreds < 20 ? kOnes[hundreds] : WordsBelowThousand(hundreds);
    words += " Hundred";
    n %= 100;
    if (n > 0) words += " ";
  }
  if (n > 19) {
    words += kTens[n / 10];
    if (n % 10 > 0) {
      words += "-";
      words += kOnes[n % 10];
    }
  } else if (n > 0) {
    words += kOnes[n];
  }
  return words;
}

}  // namespace

// ---- Value rules ----

double THotelPmsDB::RoundMoney(double amount) { return RoundHalfEven(amount * 100.0) / 100.0; }

// Letters are uppercased and anything but digits, letters and allowed dashes or underscores is
// dropped. Outer dashes, but not underscores, are then trimmed, so ' ab-12-' gives AB-12.
std::string THotelPmsDB::SanitizeCode(std::string_view text, bool allow_dash) {
  std::string out;
  out.reserve(text.size());
  for (char raw : text) {
    char c = raw;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool keep =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (allow_dash && (c == '-' || c == '_'));
    if (keep) out.push_back(c);
  }
  size_t begin = 0;
  while (begin < out.size() && out[begin] == '-') ++begin;
  size_t end = out.size();
  while (end > begin && out[end - 1] == '-') --end;
  return out.substr(begin, end - begin);
}

// Only the digits count: 0712 345 678, 254712345678 and 712345678 all give +254712345678. Any
// other digit count returns the trimmed input with its punctuation.
std::string THotelPmsDB::NormalizePhone(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (digits.size() == 10 && digits[0] == '0') return "+254" + digits.substr(1);
  if (digits.size() == 12 && StartsWith(digits, "254")) return "+" + digits;
  if (digits.size() == 9 && (digits[0] == '7' || digits[0] == '1')) return "+254" + digits;
  return Trim(text);
}

// Empty or unlisted text falls back to AVAILABLE.
std::string THotelPmsDB::NormalizeRoomStatus(std::string_view text) {
  const std::string s = UpperAscii(Trim(text));
  if (s == "OCCUPIED" || s == "CHECKED_IN") return "OCCUPIED";
  if (s == "DIRTY" || s == "CLEANING" || s == "HOUSEKEEPING") return "DIRTY";
  if (s == "MAINTENANCE" || s == "OOO" || s == "OUT_OF_ORDER") return "MAINTENANCE";
  return "AVAILABLE";
}

std::string THotelPmsDB::NormalizeBookingStatus(std::string_view text) {
  const std::string s = UpperAscii(Trim(text));
  if (s == "RESERVED" || s == "RESERVATION" || s == "BOOKED") return "RESERVED";
  if (s == "CHECKED_OUT" || s == "CHECKOUT") return "CHECKED_OUT";
  if (s == "CANCELLED" || s == "CANCELED") return "CANCELLED";
  return "CHECKED_IN";
}

// The first match wins, in this order: 'Credit card' gives Card before the credit test is reached,
// and text matching nothing gives M-Pesa.
std::string THotelPmsDB::NormalizePaymentMode(std::string_view text) {
  const std::string s = LowerAscii(Trim(text));
  auto has = [&s](const char* part) { return Contains(s, part); };
  if (has("mpesa") || has("m-pesa") || has("mobile")) return "M-Pesa";
  if (has("card") || has("visa") || has("master") || has("pdq")) return "Card";
  if (has("bank")) return "Bank Transfer";
  if (has("eft") || has("rtgs") || has("pesalink")) return "Bank Transfer";
  if (has("corp") || has("invoice") || has("credit")) return "Corporate";
  if (has("cash")) return "Cash";
  return "M-Pesa";
}

// The length check makes positions 4 to 9 safe to read, and '2025-03-14 09:05' reads as
// 2025-03-14.
bool TryParseIsoDate(std::string_view text, CalendarDate& date) {
  const std::string s = Trim(text);
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  // A part that is not all digits reads as 0, which no valid date has.
  auto part = [&s](size_t from, size_t len) {
    int value = 0;
    for (char c : s.substr(from, len)) {
      if (c < '0' || c > '9') return 0;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const int year = part(0, 4);
  const int month = part(5, 2);
  const int day = part(8, 2);
  if (!IsValidDate(year, month, day)) return false;
  date = {year, month, day};
  return true;
}

// Invalid text yields today's date from the current clock rather than an error.
CalendarDate THotelPmsDB::ParseIsoDate(std::string_view text) {
  CalendarDate date;
  if (TryParseIsoDate(text, date)) return date;
  return DateOf(CurrentClock().Now());
}

std::string THotelPmsDB::FormatKES(double amount) {
  // NaN takes the negative form, since NaN > 0 is false.
  if (!std::isfinite(amount)) return amount > 0 ? "KES ∞" : "-KES ∞";
  // Amounts from -0.004 upward get no minus: -0.003 gives KES 0.00, while -1234.5 gives -KES
  // 1,234.50.
  const std::string prefix = amount >= -0.004 ? "KES " : "-KES ";
  return prefix + GroupedNumber(std::fabs(amount), 2);
}

std::string THotelPmsDB::FormatQuantity(double quantity) {
  if (!std::isfinite(quantity)) return "0";
  // A value within 0.001 of a whole number prints no decimals, so 3.0004 gives 3 and 1.5 gives
  // 1.50.
  const double fraction = std::fabs(quantity - std::round(quantity));
  const std::string number = GroupedNumber(std::fabs(quantity), fraction < 0.001 ? 0 : 2);
  // A minus is added only when a nonzero digit is printed, so -0.0004 shows 0, not -0.
  return (quantity < 0 && number.find_first_not_of("0.,") != std::string::npos ? "-" : "") + number;
}

std::string THotelPmsDB::AmountInWords(double amount) {
  if (!std::isfinite(amount)) return "Kenya Shillings Zero Only";
  const double value = std::fabs(amount);
  // Beyond this the whole shillings no longer fit the word groups reliably.
  if (value >= 1e15) return "Kenya Shillings Zero Only";
  // The bias makes 4.99999999 count as 5 shillings instead of 4 shillings plus 100 cents.
  int64_t whole = static_cast<int64_t>(value + 0.0001);
  int64_t cents = static_cast<int64_t>(RoundHalfEven((value - static_cast<double>(whole)) * 100.0));
  // Cents that round to 100 carry over: 1999.999 gives 1999 and 99.9 cents, so it reads Two
  // Thousand with no cents.
  if (cents == 100) {
    whole += 1;
    cents = 0;
  }
  std::string words;
  if (whole == 0) {
    words = "Zero";
  } else {
    // The sign was dropped above. For example, 1234567.5 reads One Million Two Hundred Thirty-Four
    // Thousand Five Hundred Sixty-Seven and 50/100.
    const int64_t millions = whole / 1000000;
    const int64_t thousands = whole / 1000 % 1000;
    const int64_t units = whole % 1000;
    if (millions > 0) words += WordsBelowThousand(millions) + " Million";
    if (thousands > 0) {
      if (!words.empty()) words += " ";
      words += WordsBelowThousand(thousands) + " Thousand";
    }
    if (units > 0) {
      if (!words.empty()) words += " ";
      words += WordsBelowThousand(units);
    }
  }
  if (cents < 1) return Format("Kenya Shillings %s Only", words.c_str());
  return Format("Kenya Shillings %s and %d/100 Only", words.c_str(), static_cast<int>(cents));
}

}  // namespace zanovi
