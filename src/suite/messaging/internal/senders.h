// Pieces the messaging handlers share.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "suite/zanovi_manager.h"

namespace zanovi::messaging {

// The member's text, trimmed of blanks and control characters; empty when
// absent or not text.
std::string TrimmedText(const Json& object, std::string_view key);

// A header line's value with its control characters (CR and LF above all)
// left out, so a stored credential can never add header lines of its own.
std::string HeaderValue(std::string_view value);

// Sends the message to the recipients text through MSpace Bulk SMS and
// writes the SMS log. The request's mspaceApiKey, mspaceUsername,
// mspaceSenderId and mspaceMethod, when given, stand in for the stored ones.
std::string SendByMspace(TZanoviManager& manager, const Json& request, const Json& integrations,
                         const std::string& recipients, const std::string& message, int& status);

}  // namespace zanovi::messaging
