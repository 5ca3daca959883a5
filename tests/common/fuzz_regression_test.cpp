// Inputs the fuzz targets (tests/fuzz) found, kept as tests of the JSON
// vocabulary.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/json.h"

namespace zanovi {
namespace {

std::string Nested(int depth, const std::string& inner = "1") {
  return R"({"a":)" + std::string(depth - 1, '[') + inner + std::string(depth - 1, ']') + "}";
}

TEST(JsonFuzzRegressionTest, NestingIsLimited) {
  EXPECT_TRUE(ParseJsonBody(Nested(kMaxJsonNesting)).has_value());
  EXPECT_TRUE(TryParseJsonObject(Nested(kMaxJsonNesting)).has_value());

  for (const int depth : {kMaxJsonNesting + 1, 1000000}) {
    SCOPED_TRACE(depth);
    EXPECT_FALSE(TryParseJsonObject(Nested(depth)).has_value());
    try {
      ParseJsonBody(Nested(depth));
      ADD_FAILURE() << "a body nested too deep was read";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Request body is nested too deeply.");
    }
  }
}

TEST(JsonFuzzRegressionTest, BracketsInsideTextDoNotCountAsNesting) {
  const std::string text = "\"" + std::string(2000, '[') + "\\\"{{\"";
  const auto body = ParseJsonBody(Nested(3, text));
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(TryParseJsonObject(Nested(3, text)).has_value());
}

// A number beyond double is the JSON library's error, which the error guard
// answers like any malformed body.
TEST(JsonFuzzRegressionTest, NumberBeyondDoubleThrowsTheLibrarysError) {
  EXPECT_THROW(ParseJsonBody(R"({"rateKES":1e400})"), Json::exception);
  EXPECT_FALSE(TryParseJsonObject(R"({"rateKES":1e400})").has_value());
}

}  // namespace
}  // namespace zanovi
