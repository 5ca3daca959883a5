/*
 * Checks the receipt formatter's building blocks one at a time: HTML escaping, the style block,
 * the crest, the round stamp, the barcode and the number and UTF-8 helpers. A final test checks
 * that numbers keep a full stop under a comma-decimal locale. The stamp tests render a stamp
 * through StampFor and read back each glyph's rotation angle and text with ArcGlyphs. They then
 * compare those values with spacings worked out by hand.
 */
#include <clocale>
#include <locale>

#include "receipt/internal/markup.h"
#include "receipt_fixture.h"

namespace zanovi::receipt_tests {
namespace {

using F = TReceiptFormatter;

// Only &, <, > and " change. The apostrophe, newlines and non-ASCII bytes pass through, and an
// existing entity is escaped again rather than recognised.
TEST(EscapeHtmlTest, ReplacesTheFourMarkupCharactersOnly) {
  EXPECT_EQ(F::EscapeHtml("Tom & \"Jerry\" <b>it's</b>"),
            "Tom &amp; &quot;Jerry&quot; &lt;b&gt;it's&lt;/b&gt;");
  EXPECT_EQ(F::EscapeHtml("&amp;"), "&amp;amp;");
  EXPECT_EQ(F::EscapeHtml("Zoë\nline two"), "Zoë\nline two");
  EXPECT_EQ(F::EscapeHtml(""), "");
}

// The brand colour goes into exactly three rules; every other colour in the style block is fixed.
TEST(DocumentStyleTest, BrandColourAppearsInTheThreeAccentsOnly) {
  const std::string css = F::DocumentStyle("#123abc");
  EXPECT_TRUE(css.starts_with("<style>.jr-paper{"));
  EXPECT_TRUE(css.ends_with("}</style>"));
  EXPECT_EQ(CountOf(css, "#123abc"), 3u);
  EXPECT_NE(css.find("border-bottom:3px solid #123abc;"), std::string::npos);
  EXPECT_NE(css.find("background:#123abc;"), std::string::npos);
  EXPECT_NE(css.find("border:1.5px solid #123abc;"), std::string::npos);
  // The section titles keep the house teal whatever the brand colour.
  EXPECT_NE(css.find("color:#0f766e;margin:14px 0 8px"), std::string::npos);
  EXPECT_EQ(css.find('\n'), std::string::npos);
  // A hostile colour is escaped, not dropped, so no tag can open inside the style block.
  EXPECT_EQ(F::DocumentStyle("red\"><script>").find("<script>"), std::string::npos);
}

TEST(CrestTest, DrawsThePictogramUnlessALogoIsSet) {
  TPropertySettings s = FixedSettings();
  // The brand colour and the logo are trimmed before use, so padding around the colour disappears
  // and a logo of spaces counts as no logo.
  s.brand_color = "  #aa0011 ";
  s.logo_data_uri = "   ";
  const std::string svg = F::CrestHtml(s, 58);
  // The requested size sets the width and height, while the drawing keeps its own 72 by 72
  // viewBox.
  EXPECT_TRUE(svg.starts_with("<svg width=\"58\" height=\"58\" viewBox=\"0 0 72 72\""));
  EXPECT_NE(svg.find("<stop offset=\"0%\" stop-color=\"#aa0011\"/>"), std::string::npos);
  EXPECT_EQ(svg.find("<img"), std::string::npos);

  // An empty brand colour falls back to the house teal.
  s.brand_color = "";
  EXPECT_NE(F::CrestHtml(s, 56).find("stop-color=\"#0f766e\""), std::string::npos);

  // A set logo replaces the whole pictogram with a single img element at the requested size.
  s.logo_data_uri = "data:image/png;base64,iVBORw0KGgo=";
  EXPECT_EQ(
      F::CrestHtml(s, 56),
      "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"Property Crest\" "
      "style=\"width:56px;height:56px;object-fit:contain;border-radius:10px;display:block\">");

  // A stored value that is not a data URI cannot leave the attribute.
  s.logo_data_uri = "x\" onerror=\"alert(1)";
  EXPECT_NE(F::CrestHtml(s, 56).find("src=\"x&quot; onerror=&quot;alert(1)\""), std::string::npos);
}

// Angles and glyphs of one arc of a stamp, in document order.
struct Glyph {
  std::string angle;
  std::string text;
};

// Finds the text elements at x 75 and the given y, each rotated about 75 75, the centre of the
// stamp. A y of 26.2 selects the upper arc and 130.8 the lower one. The glyph capture stops at
// '<', so escaped characters come back as their entities.
std::vector<Glyph> ArcGlyphs(const std::string& svg, const std::string& y) {
  std::vector<Glyph> glyphs;
  const std::regex re("<text x=\"75\" y=\"" + y +
                      "\" text-anchor=\"middle\" transform=\"rotate\\(([^ ]+) 75 75\\)\">([^<]*)"
                      "</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), re), end; it != end; ++it)
    glyphs.push_back({(*it)[1].str(), (*it)[2].str()});
  return glyphs;
}

// Builds a stamp from the fixed settings with only the property name changed; the date and the
// centre word default to what most cases need.
std::string StampFor(const std::string& name, const std::string& date = "2025-03-14",
                     const std::string& word = "settled") {
  TPropertySettings s = FixedSettings();
  s.property_name = name;
  return F::StampSvg(s, date, word);
}

TEST(StampTest, UpperArcSpacingFollowsTheNameLength) {
  struct Case {
    const char* name;
    std::string property_name;
    size_t glyphs;
    const char* first;
    const char* second;
    const char* last;
  };
  const Case kCases[] = {
      {"one character", "z", 1, "0.00", nullptr, "0.00"},
      // Up to 28 characters the 7.2 degree cap holds.
      {"28 characters", std::string(28, 'A'), 28, "-97.20", "-90.00", "97.20"},
      // 34 characters spread over 196 degrees, 196/33 apart.
      {"34 characters", std::string(34, 'B'), 34, "-98.00", "-92.06", "98.00"},
      {"40 characters cut to 34", std::string(34, 'C') + "DEFGHI", 34, "-98.00", "-92.06", "98.00"},
  };
  // Glyphs sit at most 7.2 degrees apart and span at most 196 degrees, centred on 0. For 28
  // characters, 27 gaps × 7.2 = 194.4, giving -97.20 to 97.20. For 34 characters, the gap is
  // 196/33 ≈ 5.94, from -98.00 then -92.06. Longer names are cut to 34 characters.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Glyph> upper = ArcGlyphs(StampFor(c.property_name), "26.2");
    ASSERT_EQ(upper.size(), c.glyphs);
    EXPECT_EQ(upper.front().angle, c.first);
    if (c.second != nullptr) {
      EXPECT_EQ(upper[1].angle, c.second);
    }
    EXPECT_EQ(upper.back().angle, c.last);
    // Only the name's own letters are drawn, so the cut tail never reaches the arc.
    for (const Glyph& g : upper)
      EXPECT_TRUE(g.text == "Z" || g.text == "A" || g.text == "B" || g.text == "C");
  }
}

TEST(StampTest, UpperArcCountsWholeCharactersAndKeepsSlotsOfSpaces) {
  // Ten characters, the space keeps its slot: 7.2 degrees apart from -32.40.
  const std::vector<Glyph> upper = ArcGlyphs(StampFor("  café ñandú "), "26.2");
  // Ten slots give nine glyphs, because the space sets the spacing but draws no text. ñ sits in
  // slot 5: -32.40 + 5 × 7.2 = 3.60.
  ASSERT_EQ(upper.size(), 9u);
  EXPECT_EQ(upper[0].angle, "-32.40");
  EXPECT_EQ(upper[3].text, "é");
  EXPECT_EQ(upper[4].angle, "3.60");
  EXPECT_EQ(upper[4].text, "ñ");
  EXPECT_EQ(upper[8].text, "ú");
  EXPECT_EQ(upper[8].angle, "32.40");

  // Forty two-byte characters are cut to 34 characters, not 34 bytes.
  std::string long_name;
  for (int i = 0; i < 40; ++i) long_name += "é";
  const std::vector<Glyph> cut = ArcGlyphs(StampFor(long_name), "26.2");
  ASSERT_EQ(cut.size(), 34u);
  for (const Glyph& g : cut) EXPECT_EQ(g.text, "é");

  // A name made only of spaces trims to nothing and draws no glyph.
  EXPECT_TRUE(ArcGlyphs(StampFor("   "), "26.2").empty());
  const std::vector<Glyph> hostile = ArcGlyphs(StampFor("<&\""), "26.2");
  // Each escaped character still takes one slot and is written as its entity.
  ASSERT_EQ(hostile.size(), 3u);
  EXPECT_EQ(hostile[0].text, "&lt;");
  EXPECT_EQ(hostile[1].text, "&amp;");
  EXPECT_EQ(hostile[2].text, "&quot;");
}

TEST(StampTest, LowerArcCarriesFrontDeskAndTheDate) {
  struct Case {
    const char* name;
    const char* date;
    size_t glyphs;
    const char* first;
    const char* bullet_angle;
    const char* last_glyph;
  };
  const Case kCases[] = {
      {"date", "2025-03-14", 20, "59.40", "0.00", "4"},
      {"date and time", " 2025-03-14 09:05:07", 20, "59.40", "0.00", "4"},
      {"no date", "", 10, "32.40", "-27.00", "&#8226;"},
  };
  // With a date, the 20 glyphs end on its last digit and the bullet lands at 0.00, the middle of
  // the arc. A leading space and a time after the date change nothing. Without a date the arc is
  // shorter: it starts at 32.40 and ends on the bullet at -27.00.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Glyph> lower = ArcGlyphs(StampFor("Lodge", c.date), "130.8");
    ASSERT_EQ(lower.size(), c.glyphs);
    EXPECT_EQ(lower.front().angle, c.first);
    EXPECT_EQ(lower.front().text, "F");
    EXPECT_EQ(lower.back().text, c.last_glyph);
    for (const Glyph& g : lower) {
      if (g.text == "&#8226;") {
        EXPECT_EQ(g.angle, c.bullet_angle);
      }
    }
  }
}

TEST(StampTest, CentreWordAndColours) {
  struct Case {
    const char* word;
    const char* shown;
  };
  // A blank word falls back to SETTLED. Words are uppercased before escaping, which is why the
  // entities stay in lower case.
  const Case kCases[] = {{"", "SETTLED"},
                         {"  ", "SETTLED"},
                         {"open folio", "OPEN FOLIO"},
                         {"check-in", "CHECK-IN"},
                         {"<b>", "&lt;B&gt;"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    const std::string svg = StampFor("Lodge", "2025-03-14", c.word);
    EXPECT_NE(
        svg.find(std::string("font-size=\"9.8\" font-weight=\"900\">") + c.shown + "</text></svg>"),
        std::string::npos);
  }
  TPropertySettings s = FixedSettings();
  // A blank brand colour falls back to the house teal.
  s.brand_color = " ";
  const std::string svg = F::StampSvg(s, "2025-03-14", "SETTLED");
  // The stamp is drawn on a 150 by 150 grid and shown at 134 pixels.
  EXPECT_TRUE(svg.starts_with("<svg width=\"134\" height=\"134\" viewBox=\"0 0 150 150\""));
  EXPECT_EQ(CountOf(svg, "\"#0f766e\""), 6u);  // three rings, glyph group, two centre lines
  EXPECT_NE(svg.find(">ZANOVI STAY</text>"), std::string::npos);
}

TEST(BarcodeTest, WidthFollowsTheBytes) {
  EXPECT_EQ(F::BarcodeSvg(""),
            "<svg width=\"16\" height=\"44\" viewBox=\"0 0 16 44\" style=\"display:block\" "
            "xmlns=\"http://www.w3.org/2000/svg\"><text x=\"8\" y=\"41\" text-anchor=\"middle\" "
            "font-family=\"monospace\" font-size=\"8.5\" fill=\"#334155\"></text></svg>");
  // An empty code gives a box 16 wide with empty centred text, and one byte widens it by 9 to 25.
  // "A" draws a bar 3 wide at x 8 and one 1 wide at x 13. Its label moves to x 12, half of 25
  // rounded down.
  const std::string a = F::BarcodeSvg("A");
  EXPECT_TRUE(a.starts_with("<svg width=\"25\" height=\"44\" viewBox=\"0 0 25 44\""));
  EXPECT_EQ(AllMatches(a, "<rect x=\"(\\d+)\""), (std::vector<std::string>{"8", "13"}));
  EXPECT_EQ(AllMatches(a, "width=\"(\\d+)\" height=\"28\""), (std::vector<std::string>{"3", "1"}));
  EXPECT_NE(a.find("<text x=\"12\""), std::string::npos);

  // Two bars per byte: a two-byte character gives four bars.
  EXPECT_EQ(CountOf(F::BarcodeSvg("é"), "<rect "), 4u);
  EXPECT_NE(F::BarcodeSvg("<FL&1>").find(">&lt;FL&amp;1&gt;</text>"), std::string::npos);
}

TEST(MarkupHelpersTest, NumbersAndCharacters) {
  using namespace receipt_internal;
  // A tiny negative value rounds to 0.00 with no minus sign, and large values get no thousands
  // separator.
  EXPECT_EQ(FixedNumber(-0.001, 2), "0.00");
  EXPECT_EQ(FixedNumber(-250, 2), "-250.00");
  EXPECT_EQ(FixedNumber(1234567.891, 2), "1234567.89");
  EXPECT_EQ(PercentText(16), "16.0%");
  // Utf8Prefix counts characters, not bytes: 16 keeps the date and the minutes, and two é are four
  // bytes.
  EXPECT_EQ(Utf8Prefix("2025-03-14 09:05:07", 16), "2025-03-14 09:05");
  EXPECT_EQ(Utf8Prefix("ééé", 2), "éé");
  // A stray byte counts as one character and is never merged with its neighbours.
  EXPECT_EQ(Utf8Characters("a\xC3"
                           "b€")
                .size(),
            4u);
}

// Numbers in SVG attributes and rates keep a full stop under a comma-decimal
// locale. Runs only where such a locale is installed.
TEST(LocaleTest, NumbersKeepAFullStopUnderACommaLocale) {
  // The C locale's name is copied, since the string setlocale returns can be overwritten by the
  // next call. A default-constructed std::locale is a copy of the global one.
  const std::string saved_c = std::setlocale(LC_ALL, nullptr);
  const std::locale saved_cpp;
  const char* kCandidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  bool switched = false;
  for (const char* name : kCandidates) {
    try {
      // std::locale throws runtime_error for a name that is not installed. Making a named locale
      // global also sets the C locale, which snprintf reads.
      std::locale::global(std::locale(name));
      switched = true;
      break;
    } catch (const std::runtime_error&) {
    }
  }
  if (!switched) GTEST_SKIP() << "no comma-decimal locale installed";
  char probe[16];
  // The probe confirms that C-level formatting now really writes a comma; otherwise the checks
  // below would prove nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const bool comma_locale = std::string(probe) == "1,5";

  // Both documents are built while the comma locale is global.
  const std::string stamp = StampFor(std::string(28, 'A'));
  const std::string folio = F::FolioHtml(FixedBooking(), FixedSettings());

  // The locales are restored before the assertion, so a failure cannot leave later tests running
  // under the comma locale.
  std::locale::global(saved_cpp);
  std::setlocale(LC_ALL, saved_c.c_str());
  ASSERT_TRUE(comma_locale);

  // The rotation, both rates and the amount must all keep a full stop as the decimal mark, and the
  // amount keeps its comma grouping.
  EXPECT_NE(stamp.find("rotate(-97.20 75 75)"), std::string::npos);
  EXPECT_NE(folio.find("<strong>VAT (16.0% Incl.):</strong>"), std::string::npos);
  EXPECT_NE(folio.find("<strong>Tourism / Catering Levy (2.0%):</strong>"), std::string::npos);
  EXPECT_NE(folio.find("KES 12,500.00"), std::string::npos);
}

}  // namespace
}  // namespace zanovi::receipt_tests
