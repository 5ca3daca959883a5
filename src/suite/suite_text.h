// Small text utilities that the suite's features share: digits, masks,
// percent-encoding, markup escaping and Kenyan phone numbers.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// The characters 0 to 9 of the text, in order.
std::string DigitsOnly(std::string_view text);

// Trimmed; empty stays empty; more than 8 characters: first 5 + "..." + last 4;
// 1 to 8 characters: "********". Counts bytes, as the stores hold ASCII keys.
std::string MaskSecret(std::string_view text);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string UrlEncode(std::string_view text);

// & < > " ' as entities, the ampersand first.
std::string EscapeMarkup(std::string_view text);

// 07xx / 01xx local numbers, 2547xx and bare 9-digit forms to +254...; other
// digits get a "+"; no digits give empty text.
std::string PhoneToE164(std::string_view text);

}  // namespace zanovi
