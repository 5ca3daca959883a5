/*
 * Text helpers that the suite's features share; each reads a string_view and returns a new string,
 * leaving the input as it was. PhoneToE164 builds on DigitsOnly, and the other helpers lean on the
 * common trim, replace and prefix functions.
 */
#include "suite/suite_text.h"

#include "common/text.h"

namespace zanovi {

std::string DigitsOnly(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

std::string MaskSecret(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return {};
  // A 12-character key such as "abcdefghijkl" becomes "abcde...ijkl", while 1 to 8 characters show
  // none of the key.
  if (trimmed.size() > 8) return trimmed.substr(0, 5) + "..." + trimmed.substr(trimmed.size() - 4);
  return "********";
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble, then low nibble, so a space (0x20) becomes "%20".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string EscapeMarkup(std::string_view text) {
  std::string out(text);
  // The ampersand goes first so the entities added below are not escaped again: "<" ends as
  // "&lt;", not "&amp;lt;".
  out = ReplaceAll(std::move(out), "&", "&amp;");
  out = ReplaceAll(std::move(out), "<", "&lt;");
  out = ReplaceAll(std::move(out), ">", "&gt;");
  out = ReplaceAll(std::move(out), "\"", "&quot;");
  out = ReplaceAll(std::move(out), "'", "&apos;");
  return out;
}

std::string PhoneToE164(std::string_view text) {
  const std::string d = DigitsOnly(text);
  // A leading 0 is replaced by country code 254, so "0712 345 678" gives "+254712345678";
  // "254712345678" and "712345678" reach the same result below.
  if (d.size() == 10 && d[0] == '0') return "+254" + d.substr(1);
  if (d.size() == 12 && StartsWith(d, "254")) return "+" + d;
  if (d.size() == 9 && (d[0] == '7' || d[0] == '1')) return "+254" + d;
  if (d.empty()) return {};
  return "+" + d;
}

}  // namespace zanovi
