// Lenient reading of request values (front desk and suite). A member of the wrong JSON
// type counts as missing, alternative key names are tried in order, and an
// empty string is a value (not missing).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace zanovi {

// The member's text when it exists and is a JSON string.
std::optional<std::string> TextMember(const Json& body, std::string_view key);
// The same, or the fallback when the member is missing or not a string.
std::string TextOr(const Json& body, std::string_view key, std::string_view fallback = {});
// The member's value when it exists and is a JSON number.
std::optional<double> NumberMember(const Json& body, std::string_view key);
// The member's value when it exists and is a JSON number that fits a 32-bit
// signed integer after rounding to the nearest integer (ties to even). A
// number beyond that range counts as missing, so an absurd id never wraps
// around onto an existing record.
std::optional<int> IntegerMember(const Json& body, std::string_view key);

// The first present key of `keys`, else `fallback`.
std::string ReadText(const Json& body, std::initializer_list<std::string_view> keys,
                     std::string_view fallback);
double ReadNumber(const Json& body, std::initializer_list<std::string_view> keys, double fallback);
int ReadInteger(const Json& body, std::initializer_list<std::string_view> keys, int fallback);

// Rounds to the nearest integer, halves to the even one; none when the
// result does not fit a 32-bit signed integer (or the value is not finite).
std::optional<int> RoundToInt32(double value);

// A query parameter read as a decimal 32-bit integer; 0 when it does not read.
int QueryInteger(std::string_view text);

}  // namespace zanovi
