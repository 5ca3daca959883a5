// ParseJsonBody and the lenient request readers, on any bytes as a body.
// Checks: a malformed body only ever throws the JSON library's error, the
// throwing and the quiet parse agree, the readers never disagree with the
// members they read, and the text helpers keep their promises (valid UTF-8
// out, escaping that parses back).
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/request_values.h"
#include "common/text.h"
#include "fuzz_support.h"

namespace {

using zanovi::Json;
using zanovi::fuzzing::Check;

bool IsValidUtf8(const std::string& text) {
  try {
    (void)Json(text).dump();  // strict: throws on ill-formed UTF-8
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

void CheckReaders(const Json& body) {
  for (const auto& [key, member] : body.items()) {
    const auto text = zanovi::TextMember(body, key);
    Check(text.has_value() == member.is_string(), "TextMember type rule: " + key);
    if (text) Check(*text == member.get<std::string>(), "TextMember value");
    Check(zanovi::TextOr(body, key, "\x01" "fallback") ==
              (text ? *text : std::string("\x01" "fallback")),
          "TextOr");
    const auto number = zanovi::NumberMember(body, key);
    Check(number.has_value() == member.is_number(), "NumberMember type rule: " + key);
    const auto integer = zanovi::IntegerMember(body, key);
    if (!member.is_number()) Check(!integer, "IntegerMember of a non-number");
    if (integer && member.is_number_float()) {
      const auto rounded = zanovi::RoundToInt32(member.get<double>());
      Check(rounded && *rounded == *integer, "IntegerMember rounds as RoundToInt32");
      Check(std::fabs(member.get<double>() - *integer) <= 0.5, "IntegerMember is the nearest");
    }
    Check(zanovi::ReadInteger(body, {"\x02missing", key}, -7) == integer.value_or(-7),
          "ReadInteger falls through to the next key");
    const double read = zanovi::ReadNumber(body, {key}, -7.5);
    Check(number ? (read == *number || (std::isnan(read) && std::isnan(*number))) : read == -7.5,
          "ReadNumber");
    Check(zanovi::ReadText(body, {key, "\x02missing"}, "fb") == (text ? *text : "fb"), "ReadText");
    if (member.is_string()) (void)zanovi::QueryInteger(member.get<std::string>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zanovi::fuzzing::PrepareProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  std::optional<Json> strict;
  bool threw = false;
  try {
    strict = zanovi::ParseJsonBody(body);
  } catch (const Json::exception&) {
    // parse_error, or out_of_range for a number beyond double ("1e400"):
    // both reach the error guard's 500 reply.
    threw = true;
  } catch (const std::invalid_argument& error) {
    Check(std::string_view(error.what()) == zanovi::kJsonTooDeepMessage, error.what());
    threw = true;
  }
  const std::optional<Json> quiet = zanovi::TryParseJsonObject(body);
  Check(quiet.has_value() == (!threw && strict.has_value()), "ParseJsonBody and TryParseJsonObject disagree");
  if (zanovi::IsBlank(body)) Check(!strict && !quiet && !threw, "a blank body is no object");
  if (quiet) {
    Check(quiet->is_object(), "a parsed body is an object");
    Check(*quiet == *strict, "both parses read the same object");
    CheckReaders(*quiet);
    // The reply writers never throw on what a request brought in.
    const std::string compact = zanovi::DumpJson(*quiet);
    (void)zanovi::DumpJsonPretty(*quiet);
    Check(zanovi::TryParseJsonObject(compact).has_value(), "a dumped object parses again");
  }

  // Text helpers on the raw bytes.
  const std::string valid = zanovi::ToValidUtf8(body);
  Check(IsValidUtf8(valid), "ToValidUtf8 leaves ill-formed UTF-8");
  Check(zanovi::ToValidUtf8(valid) == valid, "ToValidUtf8 changes valid text");
  if (IsValidUtf8(std::string(body))) Check(valid == body, "ToValidUtf8 changed valid input");
  const Json round = Json::parse("\"" + zanovi::JsonEscape(valid) + "\"", nullptr, false);
  Check(round.is_string() && round.get<std::string>() == valid, "JsonEscape does not parse back");
  const Json reply = Json::parse(zanovi::JsonErrorReply(body), nullptr, false);
  Check(reply.is_object() && reply.size() == 2 && reply["ok"] == false &&
            reply["error"] == valid,
        "JsonErrorReply");
  const std::string trimmed = zanovi::Trim(body);
  Check(trimmed == zanovi::TrimView(body), "Trim and TrimView");
  Check(trimmed.empty() == zanovi::IsBlank(body), "IsBlank");
  long long value = 0;
  if (zanovi::ParseInt(body, value)) Check(std::to_string(value).size() <= 20, "ParseInt range");
  return 0;
}
