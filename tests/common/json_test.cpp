// The JSON vocabulary: message escaping and reading request bodies.
#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace zanovi {
namespace {

TEST(JsonTest, JsonEscapeFollowsItsTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  };
  const Case kCases[] = {
      {"double quote", "say \"hi\"", "say \\\"hi\\\""},
      {"backslash", "C:\\data", "C:\\\\data"},
      {"named controls", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"other controls in upper-case hex", std::string("\x00\x01\x1f\x0b", 4),
       "\\u0000\\u0001\\u001F\\u000B"},
      {"slash unchanged", "a/b", "a/b"},
      {"DEL unchanged", "\x7f", "\x7f"},
      {"UTF-8 passes through", "Caf\xc3\xa9 \xe2\x80\x94", "Caf\xc3\xa9 \xe2\x80\x94"},
      {"bytes that are not UTF-8 pass through", "\xff\x80", "\xff\x80"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonEscape(c.text), c.escaped);
  }
  // The message is escaped and wrapped as the error member of an object whose ok member is false.
  EXPECT_EQ(JsonErrorReply("Room \"101\"\nis busy"),
            R"({"ok":false,"error":"Room \"101\"\nis busy"})");
}

TEST(JsonTest, ParseJsonBodyGivesAnObjectOrNoneAndThrowsOnMalformedJson) {
  struct Case {
    const char* body;
    bool object;
  };
  // Only a JSON object yields a value. Empty or blank text, arrays, strings, null and numbers all
  // give none.
  const Case kCases[] = {
      {"", false},     {" \t\r\n", false}, {"[]", false}, {"\"{}\"", false},
      {"null", false}, {"0", false},       {"{}", true},  {" {\"a\":1} ", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    const auto parsed = ParseJsonBody(c.body);
    EXPECT_EQ(parsed.has_value(), c.object);
    if (parsed) {
      EXPECT_TRUE(parsed->is_object());
    }
  }
  // Syntax errors, trailing text included, throw instead of giving none.
  for (const char* malformed : {"{", "{\"a\":}", "{} trailing", "nul"}) {
    SCOPED_TRACE(malformed);
    EXPECT_ANY_THROW(ParseJsonBody(malformed));
  }
}

}  // namespace
}  // namespace zanovi
