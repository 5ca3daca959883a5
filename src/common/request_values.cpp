/*
 * Reads typed values out of a parsed JSON body without throwing. Member looks up a key and yields
 * null for a missing key or a body that is not an object. The typed readers then treat a value of
 * the wrong type as missing. The Read* functions try each key in the list in turn and return the
 * first value of the right type, or the fallback. Integers are kept within 32-bit signed range in
 * all three JSON number forms.
 */
#include "common/request_values.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/text.h"

namespace zanovi {

namespace {

// An array or null body yields no member instead of throwing on the lookup.
const Json* Member(const Json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const auto found = body.find(key);
  return found == body.end() ? nullptr : &*found;
}

// Holding the 32-bit bounds as 64-bit values lets them compare with int64 and uint64 values
// without overflow.
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

}  // namespace

// 2.5 gives floor 2, fraction 0.5 and even floor, so 2; 3.5 gives 4. For -2.5, the floor is -3 and
// fmod(-3, 2) = -1, so the result is -2.
std::optional<int> RoundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double floor = std::floor(value);
  const double fraction = value - floor;
  double rounded = floor;
  if (fraction > 0.5) {
    rounded = floor + 1;
  } else if (fraction == 0.5) {
    rounded = std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
  }
  // 3e9 lies beyond the 32-bit range and gives none.
  if (rounded < static_cast<double>(kIntMin) || rounded > static_cast<double>(kIntMax))
    return std::nullopt;
  return static_cast<int>(rounded);
}

std::optional<std::string> TextMember(const Json& body, std::string_view key) {
  const Json* member = Member(body, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<double> NumberMember(const Json& body, std::string_view key) {
  const Json* member = Member(body, key);
  if (member == nullptr || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

std::optional<int> IntegerMember(const Json& body, std::string_view key) {
  const Json* member = Member(body, key);
  if (member == nullptr || !member->is_number()) return std::nullopt;
  // Unsigned numbers cannot be negative, so only the upper bound is checked.
  if (member->is_number_unsigned()) {
    const uint64_t value = member->get<uint64_t>();
    if (value > static_cast<uint64_t>(kIntMax)) return std::nullopt;
    return static_cast<int>(value);
  }
  if (member->is_number_integer()) {
    const int64_t value = member->get<int64_t>();
    if (value < kIntMin || value > kIntMax) return std::nullopt;
    return static_cast<int>(value);
  }
  // Floating-point numbers are rounded, so 7.6 gives 8 and 1e12 gives none.
  return RoundToInt32(member->get<double>());
}

std::string TextOr(const Json& body, std::string_view key, std::string_view fallback) {
  // An empty string is returned as a value, not replaced by the fallback.
  if (auto value = TextMember(body, key)) return std::move(*value);
  return std::string(fallback);
}

std::string ReadText(const Json& body, std::initializer_list<std::string_view> keys,
                     std::string_view fallback) {
  for (const std::string_view key : keys)
    if (auto value = TextMember(body, key)) return std::move(*value);
  return std::string(fallback);
}

double ReadNumber(const Json& body, std::initializer_list<std::string_view> keys, double fallback) {
  for (const std::string_view key : keys)
    if (auto value = NumberMember(body, key)) return *value;
  return fallback;
}

int ReadInteger(const Json& body, std::initializer_list<std::string_view> keys, int fallback) {
  for (const std::string_view key : keys)
    if (auto value = IntegerMember(body, key)) return *value;
  return fallback;
}

// "abc" and "5000000000" both give 0, and " 42 " gives 42 because ParseInt trims.
int QueryInteger(std::string_view text) {
  long long value = 0;
  if (!ParseInt(text, value) || value < kIntMin || value > kIntMax) return 0;
  return static_cast<int>(value);
}

}  // namespace zanovi
