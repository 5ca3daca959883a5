#include "api/reply.h"

#include "common/text.h"

namespace zanovi {

std::string JsonEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 32) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string JsonErrorReply(std::string_view message) {
  return "{\"ok\":false,\"error\":\"" + JsonEscape(message) + "\"}";
}

void SendJson(ApiReply& reply, std::string body, int status) {
  reply.status = status;
  reply.content_type = "application/json; charset=utf-8";
  reply.cache_control = "no-cache";
  reply.body = std::move(body);
}

std::string DumpJson(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Json> ParseJsonBody(std::string_view body) {
  if (IsBlank(body)) return std::nullopt;
  Json parsed = Json::parse(body.begin(), body.end());  // throws parse_error when malformed
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

std::string QueryParam(const ApiRequest& request, const std::string& name) {
  // A parameter given more than once reads as its first value.
  auto found = request.params.lower_bound(name);
  if (found == request.params.end() || found->first != name) return {};
  return Trim(found->second);
}

}  // namespace zanovi
