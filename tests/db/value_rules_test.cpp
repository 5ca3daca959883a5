// The stateless rules: rounding, code cleaning, phones, vocabularies, dates and
// the money texts. No database involved.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "db/hotel_pms_db.h"
#include "platform/clock.h"

namespace zanovi {
namespace {

using DB = THotelPmsDB;

TEST(RoundMoneyTest, RoundsToCentsWithHalvesToEven) {
  struct Case {
    double amount;
    double expected;
  };
  // Halves go to the even cent: 0.125 becomes 0.12 and 0.375 becomes 0.38. Values past a half
  // round normally, so -350.499 becomes -350.5 and 199.999 becomes 200.
  const Case kCases[] = {
      {0.125, 0.12},    {0.375, 0.38}, {1234567.891, 1234567.89}, {-350.499, -350.5}, {0.004, 0.0},
      {199.999, 200.0}, {0.0, 0.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.amount);
    EXPECT_DOUBLE_EQ(DB::RoundMoney(c.amount), c.expected);
  }
  // The rounded amount is printed with commas grouping the thousands.
  EXPECT_EQ(DB::FormatKES(DB::RoundMoney(1234567.891)), "KES 1,234,567.89");
}

TEST(SanitizeCodeTest, KeepsUpperCaseLettersDigitsDashAndUnderscore) {
  struct Case {
    const char* input;
    bool allow_dash;
    const char* expected;
  };
  // Unwanted characters are dropped rather than replaced, and letters are upper-cased. Dashes at
  // either end are trimmed. With allow_dash false, underscores are removed as well as dashes.
  const Case kCases[] = {
      {" 101a ", true, "101A"},
      {"a12-345 /b", true, "A12-345B"},
      {"--QK7-", true, "QK7"},
      {"   ", true, ""},
      {"#@!/.", true, ""},
      {"\xC3\xA9\xC3\xA8", true, ""},  // non-ASCII letters are dropped byte by byte
      {"-_-", true, "_"},
      {"qk7 abc-123", true, "QK7ABC-123"},
      {"a-1_b", false, "A1B"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DB::SanitizeCode(c.input, c.allow_dash), c.expected);
  }
}

TEST(NormalizePhoneTest, BringsKenyanNumbersToInternationalForm) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A number with a leading 0, a leading 254 without the plus, or nine bare digits starting with 7
  // or 1 becomes +254 plus nine digits. Other numbers that begin with a plus are only trimmed.
  // Short numbers, and nine digits starting with 8, stay as given.
  const Case kCases[] = {
      {"0712 345 678", "+254712345678"},
      {"+254-712-345678", "+254712345678"},
      {"712345678", "+254712345678"},
      {"+44 20 7946 0018", "+44 20 7946 0018"},
      {"07 12", "07 12"},
      {"254712345678", "+254712345678"},
      {"0112345678", "+254112345678"},
      {"112345678", "+254112345678"},
      {"  +1 555 0100  ", "+1 555 0100"},
      {"", ""},
      {"812345678", "812345678"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DB::NormalizePhone(c.input), c.expected);
  }
}

TEST(VocabularyTest, RoomStatusSynonyms) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Case and surrounding spaces are ignored, and empty text gives AVAILABLE.
  const Case kCases[] = {
      {"occupied", "OCCUPIED"},  {"Checked_In", "OCCUPIED"},
      {"DIRTY", "DIRTY"},        {" cleaning ", "DIRTY"},
      {"housekeeping", "DIRTY"}, {"maintenance", "MAINTENANCE"},
      {"ooo", "MAINTENANCE"},    {"out_of_order", "MAINTENANCE"},
      {"vacant", "AVAILABLE"},   {"clean", "AVAILABLE"},
      {"", "AVAILABLE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DB::NormalizeRoomStatus(c.input), c.expected);
  }
}

TEST(VocabularyTest, BookingStatusSynonyms) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Unrecognised text such as no-show, and empty text, give CHECKED_IN.
  const Case kCases[] = {
      {"booked", "RESERVED"},      {" Reservation ", "RESERVED"},  {"reserved", "RESERVED"},
      {"checkout", "CHECKED_OUT"}, {"CHECKED_OUT", "CHECKED_OUT"}, {"canceled", "CANCELLED"},
      {"CANCELLED", "CANCELLED"},  {"no-show", "CHECKED_IN"},      {"", "CHECKED_IN"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DB::NormalizeBookingStatus(c.input), c.expected);
  }
}

TEST(VocabularyTest, PaymentModeFirstMatchingRuleDecides) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Rules are tried in order and the first match wins: "cash deposit at bank" hits the bank rule
  // before the cash rule. Empty or unmatched text, such as cheque, gives M-Pesa.
  const Case kCases[] = {
      {"Credit Card", "Card"},
      {"Corporate invoice", "Corporate"},
      {"cash deposit at bank", "Bank Transfer"},
      {"", "M-Pesa"},
      {"PDQ machine", "Card"},
      {"RTGS", "Bank Transfer"},
      {"mpesa", "M-Pesa"},
      {"Mobile money", "M-Pesa"},
      {"VISA", "Card"},
      {"MasterCard", "Card"},
      {"EFT", "Bank Transfer"},
      {"PesaLink", "Bank Transfer"},
      {"on credit", "Corporate"},
      {" Cash ", "Cash"},
      {"cheque", "M-Pesa"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DB::NormalizePaymentMode(c.input), c.expected);
  }
}

TEST(ParseIsoDateTest, ReadsDatesAndFallsBackToToday) {
  // A fake clock fixes today's date so the fallback is predictable. It is unset at the end so it
  // cannot leak into other tests.
  FakeClock clock({2026, 7, 1, 12, 0, 0});
  SetCurrentClock(&clock);
  const CalendarDate today{2026, 7, 1};
  struct Case {
    const char* input;
    CalendarDate expected;
  };
  // Only yyyy-mm-dd with two-digit month and day is read. Surrounding spaces are trimmed and
  // anything after the date is ignored. Impossible dates, year zero, other layouts, or signs or
  // spaces inside the date all give today.
  const Case kCases[] = {
      {"2025-03-14", {2025, 3, 14}},
      {"2025-03-14T10:00", {2025, 3, 14}},
      {" 2024-02-29 ", {2024, 2, 29}},
      {"2025-02-30", today},
      {"14/03/2025", today},
      {"2025-13-01", today},
      {"0000-01-01", today},
      {"2025-3-14", today},
      {"2025- 3-14", today},
      {"2025-+3-14", today},
      {"", today},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DB::ParseIsoDate(c.input), c.expected);
  }
  SetCurrentClock(nullptr);
}

TEST(MoneyTextTest, FormatKES) {
  struct Case {
    double amount;
    const char* expected;
  };
  // A minus sign goes before KES, and commas group thousands even at twelve digits.
  const Case kCases[] = {
      {12500, "KES 12,500.00"},
      {-350.5, "-KES 350.50"},
      {-0.003, "KES 0.00"},
      {-0.004, "KES 0.00"},
      {-0.0041, "-KES 0.00"},
      {0, "KES 0.00"},
      {999.5, "KES 999.50"},
      {1000, "KES 1,000.00"},
      {1234567.89, "KES 1,234,567.89"},
      {100000000000.0, "KES 100,000,000,000.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DB::FormatKES(c.amount), c.expected);
  }
}

TEST(MoneyTextTest, FormatQuantity) {
  struct Case {
    double quantity;
    const char* expected;
  };
  // Quantities within rounding of a whole number print without decimals. Any other quantity prints
  // two decimals, with grouped thousands.
  const Case kCases[] = {
      {2, "2"},      {1.5, "1.50"}, {1200, "1,200"},
      {2.0004, "2"}, {2.5, "2.50"}, {1234.567, "1,234.57"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DB::FormatQuantity(c.quantity), c.expected);
  }
}

TEST(MoneyTextTest, AmountInWords) {
  struct Case {
    double amount;
    const char* expected;
  };
  // Cents are rounded first and written as a fraction over 100, so 0.999 reads as One. The scale
  // words stop at Million, so 1,200,000,000 reads as Twelve Hundred Million.
  const Case kCases[] = {
      {0, "Kenya Shillings Zero Only"},
      {12500, "Kenya Shillings Twelve Thousand Five Hundred Only"},
      {1050.75, "Kenya Shillings One Thousand Fifty and 75/100 Only"},
      {2345678.9,
       "Kenya Shillings Two Million Three Hundred Forty-Five Thousand Six Hundred Seventy-Eight "
       "and 90/100 Only"},
      {-99.999, "Kenya Shillings One Hundred Only"},
      {0.999, "Kenya Shillings One Only"},
      {100, "Kenya Shillings One Hundred Only"},
      {1000001, "Kenya Shillings One Million One Only"},
      {1200000000, "Kenya Shillings Twelve Hundred Million Only"},
      {115, "Kenya Shillings One Hundred Fifteen Only"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DB::AmountInWords(c.amount), c.expected);
  }
}

}  // namespace
}  // namespace zanovi
