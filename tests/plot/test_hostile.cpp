/*
 * Feeds the plotting calls empty, NaN, infinite and extreme input and accepts one of two outcomes:
 * a finished picture with finite limits, or a PlotError that leaves the earlier state as it was.
 * Each test builds its own figures, so no state passes between them. The helpers at the top make
 * the input arrays, render at a low resolution, and check that limits, ticks and tick labels are
 * usable.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {
// The map only views the vector's storage; returning an ArrayXd copies the values out before the
// parameter is destroyed.
ArrayXd arr(std::vector<double> v) {
  return Eigen::Map<ArrayXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Renders a small picture; what matters is that it finishes and the limits stay usable.
void render_small(const Figure& fig) {
  // At 20 dpi a figure of 2 by 2 inches is just 40 by 40 pixels, which keeps the many renderings
  // cheap.
  const QImage img = render_image(fig, {.dpi = 20});
  EXPECT_FALSE(img.isNull());
}
void expect_finite_limits(const Axes& ax) {
  const auto [x0, x1] = ax.get_xlim();
  const auto [y0, y1] = ax.get_ylim();
  // Compares with != and not with <, so inverted limits pass as well.
  EXPECT_TRUE(std::isfinite(x0) && std::isfinite(x1) && x0 != x1) << x0 << " " << x1;
  EXPECT_TRUE(std::isfinite(y0) && std::isfinite(y1) && y0 != y1) << y0 << " " << y1;
  // The limits map onto the plotting box, ticks included.
  const QRectF r = ax.rect_pixels().adjusted(-0.5, -0.5, 0.5, 0.5);
  EXPECT_TRUE(r.contains(ax.to_pixels({x0, y0}, Coords::Data)));
  EXPECT_TRUE(r.contains(ax.to_pixels({x1, y1}, Coords::Data)));
  for (double t : ax.yticks())
    EXPECT_TRUE(r.contains(ax.to_pixels({x0, t}, Coords::Data))) << t << " in " << y0 << " " << y1;
  for (const auto& l : ax.ytick_labels().labels)
    EXPECT_EQ(l.find_first_of("nif"), std::string::npos) << l;
}
}  // namespace

TEST(Hostile, DataThatDrawsNothingOrReachesTheEndsOfTheDoubles) {
  const double big = std::numeric_limits<double>::max();
  // In order: no points, only NaN, infinite x with finite y, a span of 2e308 that overflows a
  // double, a constant at the largest double, the whole range of doubles, and one point repeated,
  // which has no span at all.
  const std::vector<std::pair<ArrayXd, ArrayXd>> cases = {
      {ArrayXd(), ArrayXd()},
      {arr({kNaN, kNaN}), arr({kNaN, kNaN})},
      {arr({kInf, -kInf}), arr({1, 2})},
      {arr({0, 1}), arr({-1e308, 1e308})},
      {arr({0, 1}), arr({big, big})},
      {arr({-big, big}), arr({-big, big})},
      {arr({5, 5, 5}), arr({3, 3, 3})},
  };
  for (const auto& [x, y] : cases) {
    // A fresh figure for each case, so that the automatic limits depend on this pair alone.
    Figure fig(2, 2, 50);
    auto ax = fig.add_subplot();
    plot(*ax, x, y, {.marker = "o"});
    // Sizing the errors and the baseline from x keeps the lengths equal, also for the empty case,
    // so no length error hides what is being tested.
    errorbar(*ax, x, y, ArrayXd::Ones(x.size()));
    fill_between(*ax, x, y, ArrayXd::Zero(x.size()));
    expect_finite_limits(*ax);
    render_small(fig);
  }
}

// The refused plot calls share one axes, so the last check can show that none of them left an
// artist behind.
TEST(Hostile, RefusedInputsAreClearErrors) {
  Figure fig(2, 2, 50);
  auto ax = fig.add_subplot();
  EXPECT_THROW(plot(*ax, arr({1, 2, 3}), arr({1, 2})), PlotError);
  EXPECT_THROW(fill_between(*ax, arr({1, 2, 3}), arr({1, 2}), arr({1, 2, 3})), PlotError);
  EXPECT_THROW(errorbar(*ax, arr({1, 2}), arr({1, 2}), arr({1, 2, 3})), PlotError);
  EXPECT_THROW(ax->set_margins(kNaN, 0), PlotError);
  EXPECT_THROW(ax->set_margins(0, -0.5), PlotError);
  EXPECT_THROW(plot(*ax, arr({1}), arr({1}), {.color = "azulado"}), PlotError);
  EXPECT_THROW(ax->set_xlim(kNaN, 1), PlotError);
  EXPECT_THROW(ax->set_ylim(0, kInf), PlotError);
  EXPECT_THROW(fig.set_dpi(0), PlotError);
  EXPECT_THROW(fig.set_dpi(-5), PlotError);
  EXPECT_THROW(fig.set_size_inches(0, 3), PlotError);
  EXPECT_THROW(Figure(0, 0, 100), PlotError);
  EXPECT_THROW(fig.set_dpi(1e300), PlotError);  // pixel counts would leave the range of int
  EXPECT_THROW(fig.set_size_inches(1e300, 1), PlotError);
  // This would be 1e8 by 7e7 pixels: each side fits in an int, but their product, 7e15, does not.
  EXPECT_THROW(Figure(10, 7, 1e7), PlotError);
  EXPECT_EQ(fig.dpi(), 50);  // a refused change changes nothing
  // Huge export dpi: refused with a message, not an allocation crash; likewise no pixel at all.
  EXPECT_THROW(render_image(fig, {.dpi = 1e7}), PlotError);
  EXPECT_THROW(render_image(fig, {.dpi = -3}), PlotError);
  EXPECT_THROW(render_image(fig, {.tight = true, .pad_inches = kNaN}), PlotError);
  // Written as try and catch because the message is checked too. The figure measures 0.01 pixel a
  // side, and ADD_FAILURE is reached only if nothing is thrown.
  try {
    (void)render_image(Figure(1e-4, 1e-4, 100), {});
    ADD_FAILURE();
  } catch (const PlotError& e) {
    EXPECT_NE(std::string(e.what()).find("nenhum pixel"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(ax->artists().empty());
}

TEST(Hostile, LimitsInvertedEqualAndExtreme) {
  Figure fig(2, 2, 50);
  auto ax = fig.add_subplot();
  plot(*ax, arr({0, 1}), arr({0, 1}));
  ax->set_xlim(10, 0);  // inverted stays inverted
  EXPECT_EQ(ax->get_xlim(), std::make_pair(10.0, 0.0));
  EXPECT_FALSE(ax->xticks().empty());
  render_small(fig);
  // Equal limits would leave no span to divide by, so they must be widened to both sides of the
  // value.
  ax->set_ylim(2, 2);
  const auto [y0, y1] = ax->get_ylim();
  EXPECT_LT(y0, 2);
  EXPECT_GT(y1, 2);
  const double big = std::numeric_limits<double>::max();
  // At the largest double there is no room to widen upwards without reaching infinity, yet the
  // limits must still come out finite and distinct.
  ax->set_ylim(big, big);
  expect_finite_limits(*ax);
  // Here the plain difference of the limits overflows to infinity.
  ax->set_ylim(-big, big);
  expect_finite_limits(*ax);
  EXPECT_FALSE(ax->yticks().empty());
  render_small(fig);
  ax->set_xlim(1e-300, 1e300);
  EXPECT_FALSE(ax->xticks().empty());
  ax->set_ylim(0, 3e-320);  // no pixel scale reaches that far: widened as zero
  expect_finite_limits(*ax);
  EXPECT_FALSE(ax->yticks().empty());
  render_small(fig);
}

TEST(Hostile, TextsOfOnlyNewlinesAndEmptyTexts) {
  Figure fig(2, 2, 50);
  auto ax = fig.add_subplot();
  for (const char* s : {"\n\n\n", "", " ", "\n"}) {
    auto t = text(*ax, 0.5, 0.5, s, {.bbox = BoxProps{}, .coords = Coords::AxesFraction});
    (void)t->extent();
    // The text sits in the middle of a figure of 100 by 100 pixels, so a point at (-100, -100)
    // must miss it even when the text has no visible characters.
    EXPECT_FALSE(t->contains({-100, -100}, 1));
  }
  ax->set_title("\n\n");
  ax->legend({ax->texts()[0]}, {"\n"}, {});
  render_small(fig);
  (void)fig.tight_bbox();
}

TEST(Hostile, ArtistsFarOutsideTheViewDrawAndATightCropOfThemIsRefused) {
  Figure fig(4, 3, 100);
  auto ax = fig.add_subplot();
  const ArrayXd x = ArrayXd::LinSpaced(500, -1e300, 1e300);
  plot(*ax, x, x, {.linestyle = "--", .marker = "o"});
  errorbar(*ax, x, x, ArrayXd::Constant(500, 1e299), {.capsize = 3});
  fill_between(*ax, x, x, -x);
  axhline(*ax, 1e299);
  arrow(*ax, {-1e300, 0}, {1e300, 0}, {.arrowstyle = "fancy"});
  // The view is 0.002 wide while the data spans 2e300, so nearly all of each artist lies far
  // outside it.
  ax->set_xlim(-1e-3, 1e-3);
  ax->set_ylim(-1e-3, 1e-3);
  EXPECT_EQ(render_image(fig).size(), QSize(400, 300));
  // An unclipped text far away: the cropped picture would be astronomically large.
  text(*ax, 1e300, 1e300, "longe", {.bbox = BoxProps{}});
  // A tight crop has to take in the far text, so it is refused; the plain PDF below keeps the
  // figure's own size and must still be written.
  EXPECT_THROW(render_image(fig, {.tight = true}), PlotError);
  QTemporaryDir dir;
  EXPECT_THROW(save_pdf(fig, dir.filePath("longe.pdf"), {.tight = true}), PlotError);
  save_pdf(fig, dir.filePath("vista.pdf"));
  EXPECT_TRUE(QFile::exists(dir.filePath("vista.pdf")));
}

TEST(Hostile, ARefusedStyleLeavesTheOldOneAndTheAxesStillDraw) {
  Figure fig(2, 2, 50);
  auto ax = fig.add_subplot();
  ax->grid(true, {.color = "red"});
  EXPECT_THROW(ax->grid(true, {.color = "azulado"}), PlotError);
  EXPECT_THROW(ax->grid(true, {.linestyle = "~"}), PlotError);
  EXPECT_THROW(ax->grid(true, {.which_axis = "z"}), PlotError);
  // The colour comes from the first, accepted call, while "both" was never set here and so is the
  // default.
  EXPECT_EQ(ax->grid_props().color, "red");
  EXPECT_EQ(ax->grid_props().which_axis, "both");
  EXPECT_NO_THROW(render_small(fig));

  auto t = text(*ax, 0.5, 0.5, "caixa", {.bbox = BoxProps{.pad = 0.3}});
  // The pad is valid and only the colour is bad, so this catches a setter that stores some fields
  // before it has checked them all.
  EXPECT_THROW(t->set_bbox(BoxProps{.pad = 2, .facecolor = "azulado"}), PlotError);
  ASSERT_TRUE(t->bbox());
  EXPECT_EQ(t->bbox()->pad, 0.3);
}

TEST(Hostile, ATextOrArrowAtNaNDoesNotSpoilTheTightBox) {
  Figure fig(3, 2, 100);
  auto ax = fig.add_subplot();
  plot(*ax, arr({0, 1}), arr({0, 1}));
  const QRectF clean = fig.tight_bbox();
  text(*ax, kNaN, 0.5, "ajuste falhou", {.bbox = BoxProps{}});
  // One NaN among the four coordinates is enough for the arrow to be left out of the tight box.
  arrow(*ax, {kNaN, 0}, {1, 1}, {.arrowstyle = "-|>"});
  EXPECT_EQ(fig.tight_bbox(), clean);
  EXPECT_NO_THROW((void)render_image(fig, {.tight = true}));
}

// NaN compares false with everything, so sorting by a plain < on zorder would have no consistent
// order. Indices 0, 3, up to 39 get NaN, which makes 14 lines that must come first, followed by
// the other 26, both groups in the order they were added.
TEST(Hostile, NaNZOrderDrawsFirstAndKeepsTheOrderOfTheRest) {
  Figure fig(2, 2, 50);
  auto ax = fig.add_subplot();
  std::vector<Artist*> want_tail;
  std::vector<std::shared_ptr<Line>> nan_lines;
  for (int i = 0; i < 40; ++i) {
    auto l = plot(*ax, arr({0, 1}), arr({0, 1}), {.zorder = i % 3 == 0 ? kNaN : 2.0});
    if (i % 3 == 0)
      nan_lines.push_back(l);
    else
      want_tail.push_back(l.get());
  }
  const auto order = ax->draw_order();
  ASSERT_EQ(order.size(), 40u);
  for (size_t i = 0; i < nan_lines.size(); ++i) EXPECT_EQ(order[i], nan_lines[i].get());
  EXPECT_EQ(std::vector<Artist*>(order.begin() + nan_lines.size(), order.end()), want_tail);
  render_small(fig);
}
