// Lenient reading of request values: types, fallbacks, rounding and range.
#include "common/request_values.h"

#include <gtest/gtest.h>

#include <optional>

namespace zanovi {
namespace {

TEST(RequestValuesTest, IntegerKeyRoundsHalvesToEvenAndRejectsWhatDoesNotFit) {
  struct Case {
    const char* name;
    const char* body;  // the member "n"
    std::optional<int> expected;
  };
  const Case kCases[] = {
      {"whole", R"({"n": 7})", 7},
      {"negative", R"({"n": -3})", -3},
      {"2.5 rounds down to even", R"({"n": 2.5})", 2},
      {"3.5 rounds up to even", R"({"n": 3.5})", 4},
      {"-2.5 to even", R"({"n": -2.5})", -2},
      {"2.49 to nearest", R"({"n": 2.49})", 2},
      {"2.51 to nearest", R"({"n": 2.51})", 3},
      {"largest int32", R"({"n": 2147483647})", 2147483647},
      {"smallest int32", R"({"n": -2147483648})", -2147483647 - 1},
      {"one past int32", R"({"n": 2147483648})", std::nullopt},
      {"one below int32", R"({"n": -2147483649})", std::nullopt},
      {"2^32 + 1 would wrap to 1", R"({"n": 4294967297})", std::nullopt},
      {"largest uint64", R"({"n": 18446744073709551615})", std::nullopt},
      {"fraction rounding past int32", R"({"n": 2147483647.5})", std::nullopt},
      {"fraction rounding to int32 max", R"({"n": 2147483646.5})", 2147483646},
      {"huge float", R"({"n": 1e300})", std::nullopt},
      {"string", R"({"n": "7"})", std::nullopt},
      {"null", R"({"n": null})", std::nullopt},
      {"bool", R"({"n": true})", std::nullopt},
      {"array", R"({"n": [7]})", std::nullopt},
      {"missing", R"({"m": 7})", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IntegerMember(Json::parse(c.body), "n"), c.expected);
  }
}

TEST(RequestValuesTest, FallbackChainsSkipMissingAndWronglyTypedMembers) {
  const Json body = Json::parse(R"({
    "idAsText": "7", "bigId": 4294967297, "roomId": 5,
    "empty": "", "name": "Amina", "nullName": null,
    "rateAsText": "9000", "rate": 8000.5, "flag": false
  })");
  // Keys are tried in order, and the first one that yields an integer wins. The text "7" is the
  // wrong type and 4294967297 does not fit, so 5 is returned.
  EXPECT_EQ(ReadInteger(body, {"idAsText", "bigId", "roomId"}, 0), 5);
  EXPECT_EQ(ReadInteger(body, {"idAsText", "bigId"}, 0), 0);
  EXPECT_EQ(ReadInteger(body, {"absent"}, 1), 1);
  EXPECT_EQ(ReadText(body, {"nullName", "name"}, "x"), "Amina");
  // A string member is taken even when empty; only a missing key or a non-string one moves on to
  // the next key.
  EXPECT_EQ(ReadText(body, {"empty", "name"}, "x"), "") << "an empty string is not missing";
  EXPECT_EQ(ReadText(body, {"flag", "absent"}, "fallback"), "fallback");
  EXPECT_DOUBLE_EQ(ReadNumber(body, {"rateAsText", "rate"}, 0), 8000.5);
  // ReadNumber takes any JSON number as a double, so a value that is too big for an int still
  // reads.
  EXPECT_DOUBLE_EQ(ReadNumber(body, {"bigId"}, 0), 4294967297.0);
  EXPECT_DOUBLE_EQ(ReadNumber(body, {"flag"}, 3), 3);
}

// Leading and trailing blanks are trimmed. The rest must be a whole decimal that fits int32,
// otherwise the result is 0.
TEST(RequestValuesTest, QueryIntegerReadsDecimalInt32OrZero) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case kCases[] = {
      {"12", 12},
      {" 12 ", 12},
      {"-4", -4},
      {"", 0},
      {"abc", 0},
      {"12abc", 0},
      {"1.5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"4294967297", 0},
      {"99999999999999999999", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QueryInteger(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zanovi
