// The JSON vocabulary shared by every layer: the value type, serialisation
// that never throws on stored text, message escaping for the JSON error
// reply, and reading request bodies.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zanovi {

// Ordered, so that key order written by the program is the order sent.
using Json = nlohmann::ordered_json;

// JSON string content for a message: quotes, backslashes and control bytes
// escaped; slash and bytes of 128 and above unchanged.
std::string JsonEscape(std::string_view text);

// The text with every ill-formed UTF-8 sequence (truncated, overlong,
// surrogate, beyond U+10FFFF, stray continuation, FE/FF) replaced by U+FFFD,
// one replacement per maximal ill-formed subpart. Valid text is unchanged.
std::string ToValidUtf8(std::string_view text);

// {"ok":false,"error":"<escaped message>"}; the message is made valid UTF-8
// first, so the reply is UTF-8 whatever an error's text quoted.
std::string JsonErrorReply(std::string_view message);

// Serialises a JSON value compactly; text that is not valid UTF-8 is
// replaced, never thrown on.
std::string DumpJson(const Json& value);

// Pretty-printed with two-space indentation (the suite's stores); same
// replacement rule as DumpJson.
std::string DumpJsonPretty(const Json& value);

// Arrays and objects of a request body may nest this deep, no deeper.
inline constexpr int kMaxJsonNesting = 512;
inline constexpr char kJsonTooDeepMessage[] = "Request body is nested too deeply.";

// None for an empty or blank body or valid JSON that is not an object;
// malformed JSON, and JSON nested deeper than kMaxJsonNesting, throws (the
// error guard turns it into a 500 reply).
std::optional<Json> ParseJsonBody(std::string_view body);

// Like ParseJsonBody but never throws: a body that does not parse, or nests
// too deep, is none.
std::optional<Json> TryParseJsonObject(std::string_view body);

}  // namespace zanovi
