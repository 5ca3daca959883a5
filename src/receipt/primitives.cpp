// The building blocks every document shares: escaping, the style sheet, the
// crest, the rubber stamp, the barcode strip and the page frame.
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/text.h"
#include "receipt/internal/markup.h"
#include "receipt/receipt_formatter.h"

namespace zanovi {

namespace receipt_internal {

// Fixed-point text through std::to_chars with the requested number of decimals. For example,
// -0.004 with 2 decimals prints "-0.00", which holds only '-', '0' and '.', so the sign is dropped
// and "0.00" is returned; -0.006 prints "-0.01" and keeps its sign.
std::string FixedNumber(double value, int decimals) {
  // NaN and the infinities print as zero with the requested decimals, for example "0.00".
  if (!std::isfinite(value)) value = 0;
  // to_chars never consults a locale, unlike printf, whose decimal separator
  // follows LC_NUMERIC.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // to_chars writes no terminating zero, so the text ends at result.ptr.
  std::string text(buffer, result.ptr);
  // The emptiness test guards text[0]. Any digit other than zero lies outside "-0." and keeps the
  // minus.
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

std::string PercentText(double rate) { return FixedNumber(rate, 1) + "%"; }

namespace {

// Length of the UTF-8 sequence starting at text[pos], or 0 when the bytes there
// do not form a valid one.
size_t SequenceLength(std::string_view text, size_t pos) {
  // Cast to unsigned char so that bytes from 0x80 up compare as 128 to 255, not as negative char
  // values.
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = 0;
  if (lead < 0x80) return 1;
  // UTF-8 lead bytes: C2 to DF start two-byte sequences, E0 to EF three-byte ones and F0 to F4
  // four-byte ones. C0 and C1 (only overlong forms), F5 to FF and the continuation bytes 80 to BF
  // cannot start a sequence.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  // A sequence cut off by the end of the text is invalid; this check also keeps the reads below
  // inside the text.
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    // Every following byte must have the form 10xxxxxx.
    if ((next & 0xC0) != 0x80) return 0;
  }
  // Reached only with a length of 2 to 4, so pos + 1 lies inside the text.
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
  if (lead == 0xE0 && second < 0xA0) return 0;
  // ED followed by A0 to BF would encode U+D800 to U+DFFF.
  if (lead == 0xED && second > 0x9F) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second > 0x8F) return 0;
  return length;
}

}  // namespace

// The views point into `text`, so the caller's string must outlive the vector. For example, "é!"
// (C3 A9 21) gives the two pieces "é" and "!". A lone C3 at the end gives a one-byte piece, so
// each byte lands in exactly one piece.
std::vector<std::string_view> Utf8Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = SequenceLength(text, pos);
    // Steps one byte past an invalid start so the loop always advances; that byte becomes its own
    // piece.
    if (length == 0) length = 1;
    characters.push_back(text.substr(pos, length));
    pos += length;
  }
  return characters;
}

// Counts characters as Utf8Characters does, so an invalid byte uses up one of `count`. A count of
// 0 gives an empty string; a count past the end gives the whole text.
std::string Utf8Prefix(std::string_view text, size_t count) {
  std::string prefix;
  for (std::string_view character : Utf8Characters(text)) {
    if (count == 0) break;
    prefix.append(character);
    --count;
  }
  return prefix;
}

std::string BrandColor(const TPropertySettings& settings) {
  std::string color = Trim(settings.brand_color);
  // The result goes into CSS and SVG attributes; DocumentStyle, CrestHtml and StampSvg escape it
  // there.
  return color.empty() ? "#0f766e" : color;
}

std::string Money(double amount) {
  return TReceiptFormatter::EscapeHtml(THotelPmsDB::FormatKES(amount));
}

// Leaves four elements open: the paper, the header, the brand block and the div around the title.
// The caller adds its sub-lines, then closes the title div and the brand block, adds its document
// box, closes the header and finally the paper.
std::string FrameTop(const TPropertySettings& settings, int crest_size) {
  std::string out = TReceiptFormatter::DocumentStyle(BrandColor(settings));
  out += "<div class=\"jr-paper\">";
  out += "  <div class=\"jr-hdr\">";
  out += "    <div class=\"jr-brand\">";
  // The crest comes before the title, so it sits at the left of the brand flex row.
  out += TReceiptFormatter::CrestHtml(settings, crest_size);
  out += "<div>";
  out += "      <h2 class=\"jr-title\">";
  out += TReceiptFormatter::EscapeHtml(settings.property_name);
  out += "</h2>";
  return out;
}

std::string SignatureCell(std::string_view title) {
  // The visible signature line is the top border that the "jr-sign-line" rule draws above the
  // title.
  std::string out = "    <div><div class=\"jr-sign-line\">";
  out += title;
  out += "</div></div>";
  return out;
}

std::string EscapedOrDash(std::string_view text) {
  // Only an empty text gets the dash; a text of spaces is escaped and shows blank.
  return text.empty() ? std::string("—") : TReceiptFormatter::EscapeHtml(text);
}

std::string StatusWords(std::string_view status) {
  // Example: "checked_out" becomes "checked out". The result is not escaped.
  return ReplaceAll(std::string(status), "_", " ");
}

}  // namespace receipt_internal

using namespace receipt_internal;

// Works byte by byte. Every byte of a multi-byte UTF-8 character is 0x80 or above, so it passes
// unchanged. Single quotes are kept, so the output fits text and double-quoted attributes, which
// is how every attribute in these documents is written.
std::string TReceiptFormatter::EscapeHtml(std::string_view text) {
  std::string out;
  // Reserves room for a few entities up front; the string still grows as needed.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string TReceiptFormatter::DocumentStyle(std::string_view brand_color) {
  // The colour is escaped once and placed in three rules: the header's bottom border, the badge
  // background and the totals box border.
  const std::string brand = EscapeHtml(brand_color);
  std::string css = "<style>";
  css +=
      ".jr-paper{background:#ffffff;color:#0f172a;max-width:860px;margin:0 auto;padding:34px 40px;"
      "border:1px solid #cbd5e1;border-radius:10px;box-shadow:0 10px 26px rgba(15,23,42,0.08);"
      "font-family:Inter,system-ui,-apple-system,sans-serif;font-size:13px;line-height:1.45;"
      "box-sizing:border-box}";
  css +=
      ".jr-hdr{display:flex;justify-content:space-between;align-items:flex-start;gap:18px;"
      "border-bottom:3px solid " +
      brand + ";padding-bottom:16px;margin-bottom:18px}";
  css += ".jr-brand{display:flex;gap:14px;align-items:center}";
  css += ".jr-title{margin:0;font-size:20px;font-weight:900;color:#0f172a}";
  css += ".jr-sub{margin:2px 0;color:#475569;font-size:12px}";
  css += ".jr-docbox{text-align:right}";
  css += ".jr-badge{display:inline-block;background:" + brand +
         ";color:#ffffff;padding:5px 12px;border-radius:999px;font-weight:800;font-size:11px;"
         "letter-spacing:0.6px}";
  css +=
      ".jr-grid{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:10px 14px;"
      "background:#f8fafc;border:1px solid #e2e8f0;border-radius:8px;padding:12px 16px;"
      "margin-bottom:16px}";
  css += ".jr-kv{font-size:12.5px}";
  css += ".jr-kv strong{color:#0f172a}";
  // Section titles keep a fixed colour and do not follow the brand colour.
  css +=
      ".jr-sec-title{font-size:12px;font-weight:800;text-transform:uppercase;letter-spacing:0.5px;"
      "color:#0f766e;margin:14px 0 8px}";
  css += ".jr-table-wrap{width:100%;overflow-x:auto;margin-bottom:16px}";
  css += ".jr-tbl{width:100%;border-collapse:collapse;font-size:12.5px}";
  css +=
      ".jr-tbl th{background:#f1f5f9;color:#1e293b;text-align:left;padding:9px 10px;"
      "border-bottom:2px solid #cbd5e1;font-size:11px;text-transform:uppercase;"
      "letter-spacing:0.4px}";
  css += ".jr-tbl td{padding:8px 10px;border-bottom:1px solid #e2e8f0;color:#0f172a}";
  css += ".jr-num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}";
  css += ".jr-tot{background:#f0fdfa;border:1.5px solid " + brand +
         ";border-radius:8px;padding:13px 16px;margin-bottom:16px;display:flex;"
         "justify-content:space-between;align-items:center;gap:16px}";
  css +=
      ".jr-policy{background:#f8fafc;border:1px solid #cbd5e1;border-radius:8px;padding:12px 16px;"
      "margin-bottom:16px;font-size:12px;color:#334155}";
  css +=
      ".jr-foot{display:flex;justify-content:space-between;align-items:flex-end;gap:20px;"
      "margin-top:20px;padding-top:14px;border-top:1px dashed #cbd5e1}";
  css +=
      ".jr-signs{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:18px;"
      "margin-top:24px;text-align:center;font-size:11.5px;color:#334155}";
  css +=
      ".jr-sign-line{border-top:1px solid #64748b;padding-top:6px;margin-top:32px;font-weight:700}";
  css += "</style>";
  return css;
}

std::string TReceiptFormatter::CrestHtml(const TPropertySettings& settings, int size_px) {
  // Escaped here because BrandColor returns the setting unescaped.
  const std::string brand = EscapeHtml(BrandColor(settings));
  const std::string size = std::to_string(size_px);
  // A stored logo takes precedence over the drawn crest; a blank one falls through to the SVG.
  if (!IsBlank(settings.logo_data_uri)) {
    // Escaped like every stored value; a well-formed data URI has nothing to escape.
    return "<img src=\"" + EscapeHtml(settings.logo_data_uri) +
           "\" alt=\"Property Crest\" style=\"width:" + size + "px;height:" + size +
           "px;object-fit:contain;border-radius:10px;display:block\">";
  }
  // The drawing uses a 72 by 72 viewBox scaled to size_px square, so any size keeps its
  // proportions.
  std::string svg = "<svg width=\"" + size + "\" height=\"" + size +
                    "\" viewBox=\"0 0 72 72\" style=\"display:block\" "
                    "xmlns=\"http://www.w3.org/2000/svg\">";
  svg += "<defs><linearGradient id=\"stayCrest\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">";
  // The gradient runs from the brand colour at the top left to a fixed colour at the bottom right.
  svg += "<stop offset=\"0%\" stop-color=\"" + brand + "\"/>";
  svg += "<stop offset=\"100%\" stop-color=\"#115e59\"/>";
  svg += "</linearGradient></defs>";
  svg += "<rect x=\"6\" y=\"6\" width=\"60\" height=\"60\" rx=\"15\" fill=\"url(#stayCrest)\"/>";
  svg += "<circle cx=\"36\" cy=\"18\" r=\"4\" fill=\"#fde68a\"/>";
  svg +=
      "<path d=\"M16 30 L36 18 L56 30\" fill=\"none\" stroke=\"#f0fdfa\" stroke-width=\"3.6\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
  svg += "<rect x=\"18\" y=\"34\" width=\"5\" height=\"22\" rx=\"2\" fill=\"#f0fdfa\"/>";
  svg += "<rect x=\"49\" y=\"40\" width=\"5\" height=\"16\" rx=\"2\" fill=\"#f0fdfa\"/>";
  svg += "<rect x=\"18\" y=\"47\" width=\"36\" height=\"6\" rx=\"2\" fill=\"#f0fdfa\"/>";
  svg += "<rect x=\"25\" y=\"40\" width=\"11\" height=\"5.5\" rx=\"2\" fill=\"#fde68a\"/>";
  svg += "<rect x=\"38\" y=\"41\" width=\"10\" height=\"4.5\" rx=\"2\" fill=\"#ccfbf1\"/>";
  svg += "</svg>";
  return svg;
}

namespace {

// The angular step between neighbouring glyphs of an arc: the arc's sweep over
// the gaps between `count` characters, worked out in single precision and
// capped so that short texts keep a natural letter spacing. Degrees.
double ArcStep(size_t count, float sweep, double cap) {
  // With zero or one character there are no gaps, so each glyph sits at angle 0.
  if (count <= 1) return 0;
  // Upper arc example: 34 characters give 196 / 33 ≈ 5.94°, under the 7.2° cap. Up to 28
  // characters the cap applies, since 196 / 27 ≈ 7.26.
  const float step = sweep / static_cast<float>(count - 1);
  return static_cast<double>(step) > cap ? cap : static_cast<double>(step);
}

// Places one glyph at (75, y), centred and turned by `angle` degrees about the stamp's centre (75,
// 75). The glyph is inserted as given, so callers escape it first.
std::string ArcGlyph(const char* y, double angle, std::string_view glyph) {
  std::string out = "<text x=\"75\" y=\"";
  out += y;
  out += "\" text-anchor=\"middle\" transform=\"rotate(";
  out += FixedNumber(angle, 2);
  out += " 75 75)\">";
  out += glyph;
  out += "</text>";
  return out;
}

}  // namespace

// Works in two passes: the arc glyphs are collected first, then the rings, the glyph group and the
// two centre lines are written around them.
std::string TReceiptFormatter::StampSvg(const TPropertySettings& settings,
                                        std::string_view date_text, std::string_view stamp_word) {
  const std::string color = EscapeHtml(BrandColor(settings));
  std::string word = UpperAscii(Trim(stamp_word));
  if (word.empty()) word = "SETTLED";

  // Upper-cased before the cut to 34 characters, then trimmed again so that a cut ending in a
  // space leaves no trailing gap.
  const std::string upper_text = Trim(Utf8Prefix(UpperAscii(Trim(settings.property_name)), 34));
  // "FRONT DESK * " is 13 characters and the date adds at most 10, so the lower text has 13 to 23.
  const std::string lower_text = "FRONT DESK * " + Utf8Prefix(Trim(date_text), 10);

  std::string glyphs;
  // Upper arc: centred on the top of the stamp, running clockwise.
  const std::vector<std::string_view> upper = Utf8Characters(upper_text);
  const double upper_step = ArcStep(upper.size(), 196.0f, 7.2);
  // The guard covers an empty name, where size() - 1 would wrap around. The spread is the angle
  // from the first glyph to the last.
  const double upper_spread =
      static_cast<double>(upper.empty() ? 0 : upper.size() - 1) * upper_step;
  for (size_t i = 0; i < upper.size(); ++i) {
    const std::string escaped = EscapeHtml(upper[i]);
    if (escaped == " ") continue;
    // Angles run from -spread/2 to +spread/2, centred on the top; 3 characters at step 7.2 give
    // -7.2, 0 and 7.2. A space keeps its slot but draws nothing. y 26.2 puts the glyph 48.8 units
    // above the centre.
    glyphs += ArcGlyph("26.2", static_cast<double>(i) * upper_step - upper_spread / 2, escaped);
  }
  // Lower arc: runs counter-clockwise so that it reads left to right.
  const std::vector<std::string_view> lower = Utf8Characters(lower_text);
  // With 13 to 23 characters the uncapped step is at least 136 / 22 ≈ 6.18, so the lower step
  // always comes out at the 5.4 cap.
  const double lower_step = ArcStep(lower.size(), 136.0f, 5.4);
  // `lower` always holds "FRONT DESK * ", so size() - 1 cannot wrap.
  const double lower_spread = static_cast<double>(lower.size() - 1) * lower_step;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (lower[i] == " ") continue;
    const std::string glyph = lower[i] == "*" ? std::string("&#8226;") : EscapeHtml(lower[i]);
    // Angles fall from +spread/2 to -spread/2. At y 130.8, below the centre, this puts the first
    // glyph on the left, so the text reads left to right. The '*' is drawn as a bullet entity.
    glyphs += ArcGlyph("130.8", lower_spread / 2 - static_cast<double>(i) * lower_step, glyph);
  }

  const std::string font = "font-family=\"Inter,Arial,sans-serif\"";
  // The stamp is drawn on a 150-unit viewBox, shown at 134 px and tilted 8 degrees
  // counter-clockwise.
  std::string svg =
      "<svg width=\"134\" height=\"134\" viewBox=\"0 0 150 150\" "
      "xmlns=\"http://www.w3.org/2000/svg\" "
      "style=\"display:block;transform:rotate(-8deg);opacity:0.92\">";
  svg += "<circle cx=\"75\" cy=\"75\" r=\"68\" fill=\"none\" stroke=\"" + color +
         "\" stroke-width=\"3.2\"/>";
  svg += "<circle cx=\"75\" cy=\"75\" r=\"63\" fill=\"none\" stroke=\"" + color +
         "\" stroke-width=\"1\" stroke-dasharray=\"3,2\"/>";
  svg += "<circle cx=\"75\" cy=\"75\" r=\"42\" fill=\"none\" stroke=\"" + color +
         "\" stroke-width=\"1.6\"/>";
  svg += "<g fill=\"" + color + "\" " + font + " font-size=\"8.6\" font-weight=\"800\">";
  svg += glyphs;
  svg += "</g>";
  svg += "<text x=\"75\" y=\"72\" text-anchor=\"middle\" fill=\"" + color + "\" " + font +
         " font-size=\"10.2\" font-weight=\"900\">ZANOVI STAY</text>";
  svg += "<text x=\"75\" y=\"85\" text-anchor=\"middle\" fill=\"" + color + "\" " + font +
         " font-size=\"9.8\" font-weight=\"900\">" + EscapeHtml(word) + "</text>";
  svg += "</svg>";
  return svg;
}

std::string TReceiptFormatter::BarcodeSvg(std::string_view text) {
  // Two bars per byte; widths in whole pixels, so every coordinate is an integer.
  int64_t x = 8;
  std::string bars;
  // Each bar is placed at the current x, which then advances by the bar's width plus the gap after
  // it.
  auto add_bar = [&bars, &x](int width, int gap) {
    bars += "<rect x=\"" + std::to_string(x) + "\" y=\"4\" width=\"" + std::to_string(width) +
            "\" height=\"28\" fill=\"#0f172a\"/>";
    x += width + gap;
  };
  for (char c : text) {
    const unsigned v = static_cast<unsigned char>(c);
    // Example for 'A' (65): 65 % 3 = 2 gives a bar 3 wide, and x goes from 8 to 13. Bit 4 of 65 is
    // clear, so the next bar is 1 wide and x goes from 13 to 17. The SVG is then 17 + 8 = 25 wide.
    add_bar(static_cast<int>(v % 3) + 1, 2);
    add_bar((v & 4) != 0 ? 2 : 1, 3);
  }
  // A right margin of 8 matches the start at 8. An empty text gives a width of 16 and no bars.
  const int64_t width = x + 8;
  const std::string w = std::to_string(width);
  std::string svg = "<svg width=\"" + w + "\" height=\"44\" viewBox=\"0 0 " + w +
                    " 44\" style=\"display:block\" xmlns=\"http://www.w3.org/2000/svg\">";
  svg += bars;
  // The caption is centred with integer halving; the raw bytes drive the bars and only the caption
  // is escaped.
  svg += "<text x=\"" + std::to_string(width / 2) +
         "\" y=\"41\" text-anchor=\"middle\" font-family=\"monospace\" font-size=\"8.5\" "
         "fill=\"#334155\">" +
         EscapeHtml(text) + "</text>";
  svg += "</svg>";
  return svg;
}

}  // namespace zanovi
