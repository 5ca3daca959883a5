#include "api/reply.h"

#include "common/text.h"

namespace zanovi {

void SendJson(ApiReply& reply, std::string body, int status) {
  reply.status = status;
  reply.content_type = "application/json; charset=utf-8";
  reply.cache_control = "no-cache";
  reply.body = std::move(body);
}

std::string QueryParam(const ApiRequest& request, const std::string& name) {
  // A parameter given more than once reads as its first value.
  auto found = request.params.lower_bound(name);
  if (found == request.params.end() || found->first != name) return {};
  return Trim(found->second);
}

}  // namespace zanovi
