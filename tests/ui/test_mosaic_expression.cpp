// The mosaic command and the grid builder's panel lines as data: grid sizes, panel types,
// expressions, titles and parameters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "ui/mosaic_expression.h"

namespace veltrano {
namespace {

struct Panel {
  std::string type;
  std::vector<std::string> exprs;
  std::string title;
};

std::vector<Panel> panels_of(const MosaicGrid& g) {
  std::vector<Panel> out;
  for (const PanelSpec& p : g.panels) out.push_back({p.graph_t, p.exprs, p.title});
  return out;
}

void expect_panels(const MosaicGrid& g, const std::vector<Panel>& want) {
  const auto got = panels_of(g);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << "panel " << i;
    EXPECT_EQ(got[i].exprs, want[i].exprs) << "panel " << i;
    EXPECT_EQ(got[i].title, want[i].title) << "panel " << i;
  }
}

TEST(MosaicTokens, CommasCutOnlyOutsideParentheses) {
  const std::vector<std::pair<QString, QStringList>> cases = {
      {QStringLiteral("a,b(c,d),e"), {"a", "b(c,d)", "e"}},
      {QStringLiteral(" a , b"), {" a ", " b"}},  // not trimmed
      {QStringLiteral("a,b,"), {"a", "b"}},       // an empty last piece is dropped
      {QStringLiteral("a,,b"), {"a", "", "b"}},
      {QStringLiteral("a),b"), {"a),b"}},       // negative depth does not cut
      {QStringLiteral("[1,2]"), {"[1", "2]"}},  // brackets are not counted
      {QStringLiteral("f(g(x,1),2),y"), {"f(g(x,1),2)", "y"}},
      {QString(), {}},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(split_mosaic_tokens(text), want) << text.toStdString();
}

// ---- the typed command ----------------------------------------------------------------------

struct SyntaxCase {
  const char* text;
  const char* message_start;
};

class MosaicSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(MosaicSyntax, IsRefusedWithItsMessage) {
  ParserEngine parser;
  const auto r = parse_mosaic_command(QString::fromUtf8(GetParam().text), "2D",
                                      parser.parse_parameters(""), parser);
  ASSERT_TRUE(std::holds_alternative<MosaicSyntaxError>(r));
  EXPECT_TRUE(std::get<MosaicSyntaxError>(r).message.startsWith(
      QString::fromUtf8(GetParam().message_start)))
      << std::get<MosaicSyntaxError>(r).message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MosaicSyntax,
    ::testing::Values(
        SyntaxCase{"mosaic 2,2, sin(x)", "Use: mosaic(LINHAS, COLUNAS, painel1, painel2, ...)"},
        SyntaxCase{"mosaic(2,2, x", "Use: mosaic(LINHAS"},
        SyntaxCase{"mosaic(2,2)",
                   "mosaic() requer ao menos: linhas, colunas e 1 painel.\nEx: "
                   "mosaic(2,2, sin(x), cos(x), tan(x), exp(x))"},
        SyntaxCase{"mosaic()", "mosaic() requer ao menos"},
        SyntaxCase{"mosaic(2,b, sin(x))",
                   "Os dois primeiros argumentos devem ser inteiros (linhas, colunas).\nEx: "
                   "mosaic(2,2, sin(x), cos(x))"},
        SyntaxCase{"mosaic(1.5,2, sin(x))", "Os dois primeiros argumentos"},
        SyntaxCase{"mosaic(0,2, sin(x))", "O mosaico precisa de 1 a 12 linhas"},
        SyntaxCase{"mosaic(2,-1, sin(x))", "O mosaico precisa de 1 a 12 linhas"},
        SyntaxCase{"mosaic(13,1, sin(x))", "O mosaico precisa de 1 a 12 linhas"}),
    [](const auto& info) { return test_support::case_name(info.index, info.param.text); });

struct CommandCase {
  const char* text;
  int rows, cols;
  std::vector<Panel> panels;
};

class MosaicCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MosaicCommand, GivesItsPanels) {
  ParserEngine parser;
  const auto r = parse_mosaic_command(QString::fromUtf8(GetParam().text), "2D",
                                      parser.parse_parameters(""), parser);
  ASSERT_TRUE(std::holds_alternative<MosaicGrid>(r))
      << std::get<MosaicSyntaxError>(r).message.toStdString();
  const auto& g = std::get<MosaicGrid>(r);
  EXPECT_EQ(g.rows, GetParam().rows);
  EXPECT_EQ(g.cols, GetParam().cols);
  expect_panels(g, GetParam().panels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MosaicCommand,
    ::testing::Values(
        // Any case for the opening word; blanks around the whole text.
        CommandCase{"  MOSAIC(1,1, sin(x))  ", 1, 1, {{"2D", {"sin(x)"}, "sin(x)"}}},
        // One panel fills the grid.
        CommandCase{"mosaic(2,2, sin(x))",
                    2,
                    2,
                    {{"2D", {"sin(x)"}, "sin(x)"},
                     {"2D", {"sin(x)"}, "sin(x)"},
                     {"2D", {"sin(x)"}, "sin(x)"},
                     {"2D", {"sin(x)"}, "sin(x)"}}},
        // Missing panels repeat the last one; extra ones are dropped.
        CommandCase{"mosaic(1,3, a*x, Polar:1+cos(x)|Rosa)",
                    1,
                    3,
                    {{"2D", {"a*x"}, "a*x"},
                     {"Polar", {"1+cos(x)"}, "Rosa"},
                     {"Polar", {"1+cos(x)"}, "Rosa"}}},
        CommandCase{"mosaic(1,2, sin(x), cos(x), tan(x))",
                    1,
                    2,
                    {{"2D", {"sin(x)"}, "sin(x)"}, {"2D", {"cos(x)"}, "cos(x)"}}},
        // A comma inside a call stays in its panel.
        CommandCase{
            "mosaic(1,1, arctan2(x, 1))", 1, 1, {{"2D", {"arctan2(x, 1)"}, "arctan2(x, 1)"}}},
        // A trailing comma adds nothing; two commas in a row make an empty sine panel.
        CommandCase{
            "mosaic(1,3, cos(x),, tan(x),)",
            1,
            3,
            {{"2D", {"cos(x)"}, "cos(x)"}, {"2D", {"sin(x)"}, ""}, {"2D", {"tan(x)"}, "tan(x)"}}},
        // An empty title field; no title field gives 30 characters of the text, ";" included.
        CommandCase{"mosaic(1,2, sin(x)|, sin(x); cos(x); exp(-x**2/2) + 1e-3*x)",
                    1,
                    2,
                    {{"2D", {"sin(x)"}, ""},
                     {"2D",
                      {"sin(x)", "cos(x)", "exp(-x**2/2) + 1e-3*x"},
                      "sin(x); cos(x); exp(-x**2/2) +"}}},
        // Type prefixes: exact names, accent-free aliases; anything else stays in the text.
        CommandCase{"mosaic(2,3, 3D Superficie:x*y, Paramétrico:cos(x);sin(x)|Círculo, "
                    "polar:1+cos(x), Mapa de Calor : x-y, Polar|P:Q, :sin(x))",
                    2,
                    3,
                    {{"3D Superficie", {"x*y"}, "x*y"},
                     {"Paramétrico", {"cos(x)", "sin(x)"}, "Círculo"},
                     {"2D", {"polar:1+cos(x)"}, "polar:1+cos(x)"},
                     {"Mapa de Calor", {"x-y"}, "x-y"},
                     {"2D", {"Polar"}, "P:Q"},
                     {"2D", {":sin(x)"}, ":sin(x)"}}},
        // Fields beyond the third are ignored.
        CommandCase{"mosaic(1,1, x|T|a=1|extra)", 1, 1, {{"2D", {"x"}, "T"}}}),
    [](const auto& info) { return test_support::case_name(info.index, info.param.text); });

TEST(MosaicCommandParams, APanelsOwnFieldReplacesTheSharedValueAndNote) {
  ParserEngine parser;
  const ParameterSet shared = parser.parse_parameters("a=1\nBOX=Nota");
  const auto r =
      parse_mosaic_command(QStringLiteral("mosaic(1,3, a*x, a*x|Dois|a=2, x|Nota|BOX=Minha)"),
                           "Contour", shared, parser);
  const auto& g = std::get<MosaicGrid>(r);
  EXPECT_EQ(g.panels[0].graph_t, "Contour");  // the default type
  EXPECT_EQ(g.panels[0].params.number("a"), 1.0);
  EXPECT_EQ(g.panels[0].params.text_box(), "Nota");
  EXPECT_EQ(g.panels[1].params.number("a"), 2.0);
  EXPECT_EQ(g.panels[1].params.text_box(), "");  // its own (empty) note
  EXPECT_EQ(g.panels[2].params.number("a"), 1.0);
  EXPECT_EQ(g.panels[2].params.text_box(), "Minha");
  // The shared set itself is untouched.
  EXPECT_EQ(shared.number("a"), 1.0);
}

TEST(MosaicTypes, MixedLayoutNeedsA3DOrPolarPanel) {
  for (const char* name : {"2D", "Múltiplas Curvas 2D", "Multiplas Curvas 2D", "Polar",
                           "Paramétrico", "Parametrico", "Campo Vetorial", "Streamplot", "Contour",
                           "Mapa de Calor", "Contourf", "Imshow", "3D Superfície", "3D Superficie"})
    EXPECT_TRUE(is_known_panel_type(QString::fromUtf8(name))) << name;
  for (const char* name : {"2d", "polar", " Polar", "Mosaico 2×2", "── Mosaico ──────────", ""})
    EXPECT_FALSE(is_known_panel_type(QString::fromUtf8(name))) << name;
  auto with = [](std::vector<std::string> types) {
    std::vector<PanelSpec> ps;
    for (auto& t : types) ps.push_back({t, {"x"}, "", ParameterSet()});
    return mosaic_is_mixed(ps);
  };
  EXPECT_FALSE(with({"2D", "Contourf", "Imshow", "Campo Vetorial", "Streamplot"}));
  EXPECT_TRUE(with({"2D", "Polar"}));
  EXPECT_TRUE(with({"3D Superfície"}));
  EXPECT_TRUE(with({"3D Superficie"}));
}

// ---- the grid builder -----------------------------------------------------------------------

GridBuilderTexts section(const char* panels, const char* titles = "", const char* rows = "2",
                         const char* cols = "2") {
  GridBuilderTexts in;
  in.rows = QString::fromUtf8(rows);
  in.cols = QString::fromUtf8(cols);
  in.panels = QString::fromUtf8(panels);
  in.titles = QString::fromUtf8(titles);
  in.main_expr = QStringLiteral("cos(x); tan(x)");
  in.default_type = "2D";
  return in;
}

MosaicGrid grid_of(const GridBuilderTexts& in) {
  ParserEngine parser;
  auto r = build_grid_panels(in, parser);
  EXPECT_TRUE(std::holds_alternative<MosaicGrid>(r));
  return std::get<MosaicGrid>(r);
}

TEST(MosaicGridBuilder, InitialTheoreticalTextGivesFourTypedPanels) {
  // As the text area reads: with its final line feed.
  const auto g =
      grid_of(section("2D:sin(x)|Seno\n2D:cos(x)|Cosseno\nContourf:sin(x)*cos(y)|Calor 2D\n"
                      "3D Superfície:sin(sqrt(x**2+y**2))|Superfície 3D\n",
                      "\n"));
  expect_panels(g, {{"2D", {"sin(x)"}, "Seno"},
                    {"2D", {"cos(x)"}, "Cosseno"},
                    {"Contourf", {"sin(x)*cos(y)"}, "Calor 2D"},
                    {"3D Superfície", {"sin(sqrt(x**2+y**2))"}, "Superfície 3D"}});
  EXPECT_TRUE(mosaic_is_mixed(g.panels));
}

TEST(MosaicGridBuilder, MissingPanelsDrawTheMainExpressionTitledByTitleLines) {
  const char* four = "a\nb|B\nc\nd\n";
  // No title lines: the empty area is one empty title line, so only the first panel without a
  // title field goes untitled.
  expect_panels(grid_of(section(four, "", "3", "2")), {{"2D", {"a"}, ""},
                                                       {"2D", {"b"}, "B"},
                                                       {"2D", {"c"}, "c"},
                                                       {"2D", {"d"}, "d"},
                                                       {"2D", {"cos(x)"}, "cos(x)"},
                                                       {"2D", {"cos(x)"}, "cos(x)"}});
  // A blank title line keeps the later ones with their panels; a title field wins.
  expect_panels(grid_of(section(four, "T1\n\nT3\nT4\nT5\nT6\n", "3", "2")),
                {{"2D", {"a"}, "T1"},
                 {"2D", {"b"}, "B"},
                 {"2D", {"c"}, "T3"},
                 {"2D", {"d"}, "T4"},
                 {"2D", {"cos(x)"}, "T5"},
                 {"2D", {"cos(x)"}, "T6"}});
}

TEST(MosaicGridBuilder, CommentsTypesAndFields) {
  const auto g =
      grid_of(section("# comentário\n  a\n #b\nCampo Vetorial:y;-x|Rotação\nsin(x)|2D:t\n"
                      "Polar:|Vazio\n:x\n  Streamplot :u;v|S|k=3\n",
                      "X\nY\nZ\nW\nV\nU\nR\nQ", "2", "4"));
  expect_panels(g, {{"2D", {"a"}, "X"},
                    {"2D", {"#b"}, "Y"},  // an indented "#" on a later line is a panel
                    {"Campo Vetorial", {"y", "-x"}, "Rotação"},
                    {"2D", {"sin(x)"}, "2D:t"},  // a colon after the bar is no prefix
                    {"Polar", {"cos(x)"}, "Vazio"},
                    {"2D", {":x"}, "U"},
                    {"Streamplot", {"u", "v"}, "S"},
                    {"2D", {"cos(x)"}, "Q"}});
  EXPECT_EQ(g.panels[6].params.number("k"), 3.0);
}

TEST(MosaicGridBuilder, CountsAndSharedParameters) {
  ParserEngine parser;
  // Counts that are not whole numbers give 2 × 2; counts below 1 are refused.
  auto in = section("x", "", "a", "3");
  auto g = grid_of(in);
  EXPECT_EQ(g.rows, 2);
  EXPECT_EQ(g.cols, 2);
  in.rows = QStringLiteral("0");
  EXPECT_TRUE(std::holds_alternative<QString>(build_grid_panels(in, parser)));
  // An empty parameter area gives an empty set, not even the note.
  EXPECT_TRUE(g.panels[0].params.empty_set());
  in = section("x|T|b=5\ny", "", "1", "2");
  in.shared_params = QStringLiteral("  a=2\nBOX=Comum  ");
  g = grid_of(in);
  EXPECT_EQ(g.panels[0].params.number("a"), 2.0);
  EXPECT_EQ(g.panels[0].params.number("b"), 5.0);
  EXPECT_EQ(g.panels[0].params.text_box(), "");
  EXPECT_EQ(g.panels[1].params.text_box(), "Comum");
  // An empty expression entry: the missing panels draw sin(x).
  in = section("", "", "1", "1");
  in.main_expr = QStringLiteral("  ; cos(x)");
  expect_panels(grid_of(in), {{"2D", {"sin(x)"}, ""}});
}

}  // namespace
}  // namespace veltrano
