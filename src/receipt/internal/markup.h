// Helpers shared by the document builders of TReceiptFormatter: number texts
// that ignore the machine's locale, UTF-8 character handling, and the pieces of
// the page frame that every document repeats.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace zanovi::receipt_internal {

// The value with exactly `decimals` decimals and a full stop, whatever the
// global C or C++ locale says; "-0.00" never appears (a value that prints as
// zero loses its sign).
std::string FixedNumber(double value, int decimals);
// "16.0%": a rate in percent with one decimal, full stop as separator.
std::string PercentText(double rate);

// The text split into Unicode characters (each a complete UTF-8 sequence). A
// byte that does not start a valid sequence counts as one character of its own.
std::vector<std::string_view> Utf8Characters(std::string_view text);
// The first `count` characters of the text, never cutting one in two.
std::string Utf8Prefix(std::string_view text, size_t count);

// The document accent: the setting trimmed, "#0f766e" when blank. Not escaped.
std::string BrandColor(const TPropertySettings& settings);

// Escaped money text (FormatKES) of an amount in KES.
std::string Money(double amount);

// Frame rows 1 to 4: style sheet, paper, header and brand blocks, crest, and the
// escaped property name as the title. The caller continues with its sub-lines.
std::string FrameTop(const TPropertySettings& settings, int crest_size);

// One signature cell; `title` is inserted as given (escape settings values first).
std::string SignatureCell(std::string_view title);

// The escaped text, or an em dash when it is empty.
std::string EscapedOrDash(std::string_view text);

// Every underscore replaced by a space (booking status as shown on documents).
std::string StatusWords(std::string_view status);

}  // namespace zanovi::receipt_internal
