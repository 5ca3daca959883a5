// Small text helpers shared by every layer. All text is UTF-8; the case helpers
// touch ASCII letters only, so multi-byte characters pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// Removes leading and trailing white space (space, tab, CR, LF, VT, FF).
std::string Trim(std::string_view text);
// The same without a copy: a view into the text.
std::string_view TrimView(std::string_view text);
bool IsBlank(std::string_view text);

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool Contains(std::string_view text, std::string_view part);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// printf-style formatting into a std::string; the message templates of the
// system are printf formats (%s, %d, %.4d, %.2f).
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads a whole decimal integer (optional sign, surrounding blanks allowed).
// Returns false when the text is not exactly one integer or is out of range.
bool ParseInt(std::string_view text, long long& value);

}  // namespace zanovi
