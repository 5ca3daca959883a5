// Which links the desk window keeps and which it hands to the default browser.
// Pure text rules, shared by the web view companion and its tests.
#pragma once

#include <string>

namespace zanovi {

enum class LinkRoute {
  kInside,   // the program's own pages, and about:, data: and blob: documents
  kBrowser,  // another site (scheme, host or port differ), mailto: and tel:
  kBlocked,  // any other scheme (file:, custom handlers): neither shown nor handed on
};

// Where a navigation from the program's page at own_url to target_url goes.
// Scheme and host compare without case; a missing port is the scheme's default.
LinkRoute RouteLink(const std::string& own_url, const std::string& target_url);

}  // namespace zanovi
