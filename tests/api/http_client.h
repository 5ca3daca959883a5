// JSON calls to a running test server over real HTTP.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "api/reply.h"

namespace zanovi::testing {

// The parts of an HTTP reply that the tests compare. A header missing from the reply comes back as
// an empty string, and json() parses the body again on every call.
struct HttpAnswer {
  int status = 0;
  std::string body;
  std::string content_type;
  std::string connection;
  std::string cache_control;
  Json json() const { return Json::parse(body); }
};

inline HttpAnswer ToAnswer(const httplib::Result& result) {
  HttpAnswer answer;
  // A transport failure records a non-fatal test failure and returns status 0. Callers then see a
  // status mismatch instead of reading a result that is not there.
  if (!result) {
    ADD_FAILURE() << "request failed: " << httplib::to_string(result.error());
    return answer;
  }
  answer.status = result->status;
  answer.body = result->body;
  answer.content_type = result->get_header_value("Content-Type");
  answer.connection = result->get_header_value("Connection");
  answer.cache_control = result->get_header_value("Cache-Control");
  return answer;
}

inline HttpAnswer PostBody(httplib::Client& client, const std::string& path,
                           const std::string& body) {
  return ToAnswer(client.Post(path.c_str(), body, "application/json"));
}

inline HttpAnswer HttpGet(httplib::Client& client, const std::string& path) {
  return ToAnswer(client.Get(path.c_str()));
}

// Posts a JSON body and expects 200; returns the parsed reply.
inline Json PostJsonOk(httplib::Client& client, const std::string& path, const Json& body) {
  const HttpAnswer answer = PostBody(client, path, body.dump());
  EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
  // The failure has already been recorded. An empty object is returned so the caller's field
  // lookups do not parse an error body.
  return answer.status == 200 ? answer.json() : Json::object();
}

inline Json GetJsonOk(httplib::Client& client, const std::string& path) {
  const HttpAnswer answer = HttpGet(client, path);
  EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
  return answer.status == 200 ? answer.json() : Json::object();
}

}  // namespace zanovi::testing
