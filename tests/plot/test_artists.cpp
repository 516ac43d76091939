// Hit tests of texts, arrows and lines within a tolerance.

#include <gtest/gtest.h>

#include <cmath>

#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

struct Fixture {
  Figure fig{10, 7, 100};
  std::shared_ptr<Axes> ax;
  Fixture() {
    ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));  // 800 x 560 px at (100, 70)
    ax->set_xlim(0, 10);
    ax->set_ylim(0, 10);
  }
  QPointF px(double x, double y) const { return ax->to_pixels({x, y}, Coords::Data); }
};

}  // namespace

TEST(HitTest, TextAndItsBoxInAnyCoordinateSystem) {
  Fixture f;
  auto t = text(*f.ax, 0.5, 0.5, "Caixa de texto",
                {.fontsize = 20,
                 .ha = "center",
                 .va = "center",
                 .bbox = BoxProps{.pad = 0.5},
                 .coords = Coords::AxesFraction});
  const QPointF c = f.ax->to_pixels({0.5, 0.5}, Coords::AxesFraction);
  const Text::Layout L = t->layout(f.fig.dpi());
  // The box is the text grown by half the font size (20 pt = 27.8 px) on each side.
  EXPECT_NEAR(L.box_rect.width() - L.text_rect.width(), 20 * 100 / 72.0, 1e-6);
  EXPECT_TRUE(t->contains(c, 0));
  const double half_w = L.box_rect.width() / 2, half_h = L.box_rect.height() / 2;
  EXPECT_TRUE(t->contains(c + QPointF(half_w - 1, 0), 0));  // inside the padding
  EXPECT_FALSE(t->contains(c + QPointF(half_w + 3, 0), 0));
  EXPECT_TRUE(t->contains(c + QPointF(half_w + 3, 0), 4));  // within tolerance
  EXPECT_FALSE(t->contains(c + QPointF(0, half_h + 10), 4));
  // Rotated a quarter turn, the box stands upright.
  t->set_rotation(90);
  EXPECT_TRUE(t->contains(c + QPointF(0, half_w - 2), 0));
  EXPECT_FALSE(t->contains(c + QPointF(half_w - 2, 0), 0));
  // Same text in data and figure coordinates.
  auto d = text(*f.ax, 5, 5, "x", {.ha = "center", .va = "center"});
  EXPECT_TRUE(d->contains(f.px(5, 5), 0));
  auto g = text(f.fig, 0.1, 0.9, "figura", {.va = "center"});
  EXPECT_TRUE(g->contains(QPointF(102, 70), 0));
  EXPECT_FALSE(g->contains(QPointF(90, 70), 0));
  t->set_visible(false);
  EXPECT_FALSE(t->contains(c, 10));
}

TEST(HitTest, ArrowShaftAndHeadForEveryStyle) {
  Fixture f;
  const char* styles[] = {"->", "<-",  "<->",   "-|>",    "<|-|>",
                          "]-", "]-[", "fancy", "simple", "wedge"};
  for (const char* s : styles) {
    SCOPED_TRACE(s);
    auto a = arrow(*f.ax, {1, 5}, {9, 5}, {.arrowstyle = s, .mutation_scale = 20, .linewidth = 1});
    EXPECT_EQ(arrowstyle_name(a->style()), s);
    const QPointF mid = f.px(5, 5);
    EXPECT_TRUE(a->contains(mid, 0));
    EXPECT_TRUE(a->contains(mid + QPointF(0, 4), 5));
    EXPECT_FALSE(a->contains(mid + QPointF(0, 25), 5));
    EXPECT_FALSE(a->contains(f.px(9.8, 5), 3));  // beyond the head
    EXPECT_TRUE(a->contains(f.px(9, 5) - QPointF(2, 0), 0) || a->contains(f.px(9, 5), 1));
    a->remove();
  }
  // The head of an open arrow: its barbs reach off the shaft.
  auto a = arrow(*f.ax, {1, 5}, {9, 5}, {.arrowstyle = "->", .mutation_scale = 20});
  const double m = 20 * 100 / 72.0;
  EXPECT_TRUE(a->contains(f.px(9, 5) + QPointF(-0.4 * m, -0.2 * m), 2));
  auto filled = arrow(*f.ax, {1, 2}, {9, 2}, {.arrowstyle = "-|>", .mutation_scale = 20});
  EXPECT_TRUE(filled->contains(f.px(9, 2) + QPointF(-0.3 * m, 0.1 * m), 0));  // inside the head
  EXPECT_THROW(arrow(*f.ax, {0, 0}, {1, 1}, {.arrowstyle = "=>"}), PlotError);
  // Zero length (the first click of the arrow tool) still has a spot to hit.
  auto z = arrow(*f.ax, {3, 3}, {3, 3}, {.arrowstyle = "-|>"});
  EXPECT_TRUE(z->contains(f.px(3, 3), 2));
  // Axes-fraction arrows (3D overlay) hit in the same way.
  auto fr = arrow(*f.ax, {0.1, 0.9}, {0.4, 0.9}, {.coords = Coords::AxesFraction});
  EXPECT_TRUE(fr->contains(f.ax->to_pixels({0.25, 0.9}, Coords::AxesFraction), 1));
}

TEST(HitTest, LinesWithinToleranceAndPickedPoints) {
  Fixture f;
  auto l = plot(*f.ax, ArrayXd::LinSpaced(11, 0, 10), ArrayXd::Constant(11, 5),
                {.linewidth = 1, .picker = 8});
  const double tol = *l->picker() * 100 / 72.0;  // 8 pt = 11.1 px
  EXPECT_TRUE(l->contains(f.px(4.5, 5) + QPointF(0, 10), tol));
  EXPECT_FALSE(l->contains(f.px(4.5, 5) + QPointF(0, 14), tol));
  EXPECT_FALSE(l->contains(f.px(12, 5), tol));  // beyond the data (and the axes)
  const auto ind = l->points_near(f.px(4, 5) + QPointF(3, 0), tol);
  EXPECT_EQ(ind, std::vector<int>{4});
  // Markers only: the gaps between points are empty.
  auto m = plot(*f.ax, ArrayXd::LinSpaced(3, 0, 10), ArrayXd::Constant(3, 2),
                {.linestyle = "none", .marker = "o", .markersize = 6});
  EXPECT_TRUE(m->contains(f.px(5, 2) + QPointF(3, 0), 1));
  EXPECT_FALSE(m->contains(f.px(2.5, 2), 1));
  // A gap left by NaN is not hit either.
  ArrayXd y = ArrayXd::Constant(3, 8);
  y[1] = NAN;
  auto g = plot(*f.ax, ArrayXd::LinSpaced(3, 0, 10), y);
  EXPECT_FALSE(g->contains(f.px(2.5, 8), 2));
  EXPECT_TRUE(g->contains(f.px(0, 8), 2));
  // Horizontal lines span the axes.
  auto h = axhline(*f.ax, 3, {.linewidth = 1});
  EXPECT_TRUE(h->contains(f.px(7, 3) + QPointF(0, 2), 2));
  EXPECT_FALSE(h->contains(f.px(7, 3) + QPointF(0, 6), 2));
}
