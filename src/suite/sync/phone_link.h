// The link a phone on the hotel's network opens to reach this desk, and its
// QR code for scanning.
#pragma once

#include <string>

#include "suite/zanovi_manager.h"

namespace zanovi {

// "http://<LAN address>:<port the server bound>/".
std::string PhoneLinkUrl(const TZanoviManager& manager);

// An SVG image of the QR code of the text (medium error correction), dark
// modules on white with a four-module quiet zone; empty when the text cannot
// be encoded.
std::string QrCodeSvg(const std::string& text);

}  // namespace zanovi
