/*
 * Feeds text to the parsers for colours, line styles and markers and compares the result with
 * fixed answers. Valid colours go through is_color and parse_color and come back as lower-case
 * hex; bad ones must be refused by both, so the two cannot drift apart. The tests share no state.
 */
#include <gtest/gtest.h>

#include "plot/colors.h"
#include "plot/types.h"

using namespace veltrano::plot;

TEST(Colors, ParsesNamesCodesAndHex) {
  struct Case {
    const char* text;
    const char* hex;
  };
  // Covers ignored case and outer spaces, short hex with doubled digits (#abc is #aabbcc), and
  // greys given as fractions: 0.5 * 255 rounds to 128, hex 80.
  const Case cases[] = {
      {"red", "#ff0000"},      {"Green", "#008000"},   {"whitesmoke", "#f5f5f5"},
      {"darkcyan", "#008b8b"}, {"gray", "#808080"},    {"grey", "#808080"},
      {"crimson", "#dc143c"},  {"b", "#0000ff"},       {"g", "#008000"},
      {"r", "#ff0000"},        {"c", "#00bfbf"},       {"m", "#bf00bf"},
      {"y", "#bfbf00"},        {"k", "#000000"},       {"w", "#ffffff"},
      {"#2980b9", "#2980b9"},  {"#E74C3C", "#e74c3c"}, {"#555", "#555555"},
      {"#abc", "#aabbcc"},     {" navy ", "#000080"},  {"0.5", "#808080"},
      {"tab:blue", "#1f77b4"}, {"C1", "#ff7f0e"},      {"tab:grey", "#7f7f7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(is_color(c.text));
    EXPECT_EQ(to_hex(parse_color(c.text)), c.hex);
  }
  EXPECT_EQ(parse_color("none").alpha(), 0);
}

TEST(Colors, UnknownColoursAreErrorsWithAMessage) {
  // Mostly near misses: wrong hex lengths, a grey above 1, a marker letter.
  for (const char* bad : {"", "blu", "#12", "#12345", "#ggg", "1.5", "D", "rgb(1,2,3)", "red;",
                          "tab:greyish", "C12", "\n", "0x1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_color(bad));
    EXPECT_THROW(parse_color(bad), PlotError);
  }
  try {
    parse_color("azulado");
    FAIL();
  } catch (const PlotError& e) {
    EXPECT_STREQ(e.what(), "Cor desconhecida: 'azulado'");
  }
}

TEST(Colors, StyleAndMarkerNames) {
  EXPECT_EQ(parse_linestyle("-"), LineStyle::Solid);
  EXPECT_EQ(parse_linestyle("--"), LineStyle::Dashed);
  EXPECT_EQ(parse_linestyle(":"), LineStyle::Dotted);
  EXPECT_EQ(parse_linestyle("-."), LineStyle::DashDot);
  EXPECT_EQ(parse_linestyle("none"), LineStyle::None);
  EXPECT_THROW(parse_linestyle("~"), PlotError);
  for (const char* m : {"o", "s", "^", "v", "D", "+", "x", "*", "."})
    EXPECT_EQ(marker_name(parse_marker(m)), m);
  EXPECT_EQ(parse_marker(""), Marker::None);
  EXPECT_THROW(parse_marker("p"), PlotError);
}
