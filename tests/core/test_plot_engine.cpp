/*
 * Tests the drawing engine without rendering: curves are drawn into the axes of a fresh figure,
 * then the stored lines, colours and texts are read back. The colour guard, the palettes and
 * linspace are checked directly, with no figure. Parameters parsed by the engine's own parser feed
 * both the curve expressions and the text box on the axes.
 */
#include <gtest/gtest.h>

#include "core/plot_engine.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/text.h"

namespace veltrano {
namespace {

TEST(PlotEngineTest, SafeDataColorReplacesOnlyReddishColours) {
  for (const char* red : {"#e74c3c", "#c0392b", "#d35400", "#ff5722", "crimson", "sienna"})
    EXPECT_EQ(PlotEngine::_safe_data_color(std::string(red)), "#2980b9") << red;
  // A name that is no colour comes back unchanged instead of raising an error.
  for (const char* ok : {"tomato", "maroon", "#e67e22", "#e91e63", "navy", "notacolour"})
    EXPECT_EQ(PlotEngine::_safe_data_color(std::string(ok)), ok) << ok;
  EXPECT_EQ(PlotEngine::_safe_data_color(std::nullopt), std::nullopt);
  EXPECT_EQ(PlotEngine::_safe_data_color(std::string()), std::nullopt);
  EXPECT_EQ(PlotEngine::_safe_data_color(std::string("red"), "black"), "black");
}

TEST(PlotEngineTest, PalettesInOrder) {
  ASSERT_EQ(PlotEngine::CURVE_PALETTE.size(), 20u);
  EXPECT_EQ(PlotEngine::CURVE_PALETTE[17], "#9c27b0");
  EXPECT_EQ(PlotEngine::CURVE_PALETTE[19], "#607d8b");
  ASSERT_EQ(PlotEngine::DERIVATIVE_PALETTE.size(), 6u);
  EXPECT_EQ(PlotEngine::DERIVATIVE_PALETTE[0], "#e74c3c");
}

TEST(PlotEngineTest, MultipleCurvesUseParametersAndLabels) {
  PlotEngine e;
  plot::Figure fig;
  auto ax = fig.add_subplot();
  const ParameterSet p = e.parser.parse_parameters("k=3\nBOX=nota\nlinha 2");
  e.plot_multiple_2d(*ax, {"k*x", "x**2"}, 0, 1, 11, p, 3.0);
  const auto ls = ax->lines();
  ASSERT_EQ(ls.size(), 2u);
  // Eleven points on [0, 1] are 0.1 apart: index 10 is x = 1, so k*x = 3, and index 5 is x = 0.5,
  // so x**2 = 0.25.
  EXPECT_DOUBLE_EQ(ls[0]->ydata()[10], 3.0);
  EXPECT_DOUBLE_EQ(ls[1]->ydata()[5], 0.25);
  EXPECT_DOUBLE_EQ(ls[0]->linewidth(), 3.0);
  EXPECT_EQ(ls[1]->label(), "x**2");
  EXPECT_EQ(plot::to_hex(ls[1]->color()), "#e74c3c");
  ASSERT_EQ(ax->texts().size(), 1u);
  EXPECT_EQ(ax->texts()[0]->text(), p.text_box());
}

TEST(PlotEngineTest, ConstantExpressionFailsInsteadOfDrawingOnePoint) {
  PlotEngine e;
  plot::Figure fig;
  auto ax = fig.add_subplot();
  EXPECT_THROW(e.plot_multiple_2d(*ax, {"5"}, -1, 1, 50, ParameterSet()), std::exception);
}

TEST(PlotEngineTest, LinspaceHitsBothEnds) {
  const ArrayXd x = linspace(-10, 10, 200);
  ASSERT_EQ(x.size(), 200);
  // Compared exactly: a last point reached by adding up rounded steps could miss 10.
  EXPECT_EQ(x[0], -10);
  EXPECT_EQ(x[199], 10);
  EXPECT_EQ(linspace(0, 1, 1).size(), 1);
  EXPECT_EQ(linspace(0, 1, 0).size(), 0);
}

}  // namespace
}  // namespace veltrano
