// Damaged sections of a project, as the section fuzzer found them: each must come back as far
// as it can or be refused with a message, and never stop the opening.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plot/axes.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/line.h"
#include "ui/project/figure_edits.h"

namespace veltrano {
namespace {

// Plain axes with two labelled curves and their legend, as a drawing leaves them.
std::unique_ptr<plot::Figure> drawn_figure() {
  auto fig = std::make_unique<plot::Figure>(4, 3, 50);
  auto ax = fig->add_subplot();
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(6, 0, 5);
  plot::LineProps a, b;
  a.label = "a";
  b.label = "b";
  plot::plot(*ax, x, x.square(), a);
  plot::plot(*ax, x, Eigen::ArrayXd::Constant(6, 1.5), b);
  ax->legend();
  return fig;
}

// A legend place this version does not know keeps the drawing's, and the legend's other edits
// still come back (it used to escape the opening as a plotting error).
TEST(FigureEdits, AnUnknownLegendPlaceIsLeftAlone) {
  auto fig = drawn_figure();
  const auto edits = nlohmann::json::parse(R"([{"index": 0, "kind": "rectilinear",
      "legend": {"texts": ["quadrado", "constante"], "loc": "uppe[ left", "fontsize": 13}}])");
  const auto lg = fig->last_axes()->get_legend();
  const int loc = lg->loc();
  ASSERT_NO_THROW(project::reapply_figure_edits(*fig, edits));
  EXPECT_EQ(lg->loc(), loc);
  EXPECT_EQ(lg->texts(), (std::vector<std::string>{"quadrado", "constante"}));
  EXPECT_EQ(lg->fontsize(), 13);
  EXPECT_FALSE(plot::render_image(*fig).isNull());
}

}  // namespace
}  // namespace veltrano
