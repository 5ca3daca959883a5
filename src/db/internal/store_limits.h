// Bounds the front desk puts on what a user may type where the rules set no
// upper limit, so that no date or sum can overflow and no row is corrupted.
#pragma once

#include <cmath>

#include "db/value_rules.h"

namespace zanovi::internal {

inline constexpr const char* kAmountTooLarge =
    "Amount is too large: the most one posting can carry is KES 100,000,000,000.00.";
inline constexpr const char* kNightsTooLarge = "Number of nights is too large.";

// True for NaN, the infinities and amounts beyond kMaxAmountKES (KES).
inline bool AmountOutOfRange(double amount) {
  return !std::isfinite(amount) || amount > kMaxAmountKES;
}

}  // namespace zanovi::internal
