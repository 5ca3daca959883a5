#include "app/desktop/link_policy.h"

#include <cctype>

namespace zanovi {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Scheme (lower case) of a URL; empty when the text has none.
std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  // A colon at position 0 means there is no scheme text, so ":x" has no scheme.
  if (colon == std::string::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // Any character before the first colon other than a letter, digit, '+', '-' or '.' means there
    // is no scheme, so "a/b:c" gives an empty result.
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return "";
  }
  return Lower(url.substr(0, colon));
}

// "scheme://host:port" of an http(s) URL with the port always written out;
// empty when the URL has no authority.
std::string OriginOf(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  const size_t start = url.find("://");
  if (scheme.empty() || start == std::string::npos) return "";
  std::string authority = url.substr(start + 3);
  const size_t end = authority.find_first_of("/?#");
  if (end != std::string::npos) authority.resize(end);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  std::string port;
  const size_t bracket = authority.find(']');
  // The search for the port colon starts at ']', so the colons inside a bracketed IPv6 literal are
  // kept in the host: "[::1]:8080" gives host "[::1]" and port "8080".
  const size_t colon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
  if (colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return scheme + "://" + Lower(host) + ":" + port;
}

}  // namespace

LinkRoute RouteLink(const std::string& own_url, const std::string& target_url) {
  const std::string scheme = SchemeOf(target_url);
  if (scheme == "about" || scheme == "data" || scheme == "blob") return LinkRoute::kInside;
  if (scheme == "mailto" || scheme == "tel") return LinkRoute::kBrowser;
  if (scheme != "http" && scheme != "https") return LinkRoute::kBlocked;
  const std::string target = OriginOf(target_url);
  // An http(s) URL without "://", such as "http:foo", has no authority and is blocked.
  if (target.empty()) return LinkRoute::kBlocked;
  // When own_url has no origin, it matches no target, so every http(s) link goes to the browser.
  return target == OriginOf(own_url) ? LinkRoute::kInside : LinkRoute::kBrowser;
}

}  // namespace zanovi
