// The JSON reply convention shared by every API answer: fixed headers, one
// JSON object per body, failures as {"ok":false,"error":"..."}.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace zanovi {

// A request as the handler sees it, independent of the HTTP library.
struct ApiRequest {
  std::string method;                              // "GET", "POST", compared case-sensitively
  std::string path;                                // without the query; "/" for the root
  std::string query_text;                          // the part after "?"
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::string body;
  std::string remote_address;  // the peer's IP address; empty for in-process calls
  int remote_port = 0;
  int local_port = 0;
};

// What the handler answers. Extra headers beyond the content type are set by
// the server from the kind of reply (JSON, static file, suite reply).
struct ApiReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string cache_control = "no-cache";
  bool headers_only_default = false;  // "Not found" text reply: server defaults
  // Sent as the Content-Disposition header when not empty (file downloads).
  std::string content_disposition;
};

// Fills the reply with a JSON body, its status and the JSON content type.
void SendJson(ApiReply& reply, std::string body, int status);

// A file's bytes with its content type; "Not found" (404, text/html) when missing.
// The font may be cached for a day; everything else carries "no-cache".
void SendStaticFile(ApiReply& reply, const std::string& file_path, const std::string& content_type);

// The first value of a query parameter, trimmed; empty when missing.
std::string QueryParam(const ApiRequest& request, const std::string& name);

}  // namespace zanovi
