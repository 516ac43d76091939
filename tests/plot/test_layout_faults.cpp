// Default layout of small figures: tick numbers and axis labels stay inside the picture, the
// 10 x 7 in default keeps its margins, and margins a caller sets are taken as given.

#include <gtest/gtest.h>

#include <Eigen/Core>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/line.h"
#include "plot/text.h"

using namespace veltrano::plot;

namespace {

void decorate(Axes& ax) {
  Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(50, 0, 1000);
  plot(ax, x, -1000.5 + x * 2.0);
  ax.set_xlabel("tempo $t_{0}$ (s)");
  ax.set_ylabel("tensão $V_{g}$ (mV)");
  ax.set_title("Curva");
}

}  // namespace

TEST(DefaultLayout, SmallFiguresKeepLabelsInside) {
  struct Size {
    double w, h;
  };
  for (const Size s : {Size{6, 4}, Size{5, 3.5}, Size{4, 3}, Size{3, 2}, Size{12, 3}}) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    Figure fig(s.w, s.h, 100);
    decorate(*fig.add_subplot(1, 1, 1));
    const QRectF box = fig.tight_bbox();
    const QRectF page(QPointF(0, 0), fig.pixel_sizef());
    EXPECT_GE(box.left(), page.left());
    EXPECT_GE(box.top(), page.top());
    EXPECT_LE(box.right(), page.right());
    EXPECT_LE(box.bottom(), page.bottom());
    if (s.w == 6)
      render_image(fig).save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_layout_6x4.png");
  }
}

TEST(DefaultLayout, MosaicOfSmallFigureKeepsLabelsInside) {
  Figure fig(6, 4, 100);
  for (auto& ax : fig.subplots(2, 2)) decorate(*ax);
  const QRectF box = fig.tight_bbox();
  EXPECT_TRUE(QRectF(QPointF(0, 0), fig.pixel_sizef()).contains(box)) << box.x() << " " << box.y();
}

TEST(DefaultLayout, DefaultAndLargeFiguresKeepTheirFractions) {
  for (const auto& [w, h] : {std::pair{10.0, 7.0}, std::pair{16.0, 9.0}}) {
    Figure fig(w, h, 100);
    const auto ax = fig.add_subplot(1, 1, 1);
    const QRectF p = ax->position();
    EXPECT_DOUBLE_EQ(p.left(), 0.125);
    EXPECT_DOUBLE_EQ(p.left() + p.width(), 0.9);
    EXPECT_DOUBLE_EQ(p.top(), 0.11);  // bottom edge, in figure fractions from below
    EXPECT_DOUBLE_EQ(p.top() + p.height(), 0.88);
  }
}

TEST(DefaultLayout, MarginsSetByTheCallerAreKept) {
  Figure fig(4, 3, 100);
  const auto ax = fig.add_subplot(1, 1, 1);
  fig.subplots_adjust(0.05, std::nullopt, 0.02);
  const QRectF p = ax->position();
  EXPECT_DOUBLE_EQ(p.left(), 0.05);
  EXPECT_NEAR(p.top(), 0.02, 1e-12);
  // The margins not given still make room in the small figure.
  EXPECT_GT(1 - (p.top() + p.height()), 0.12);
}

// A result box at the upper left, placed "best": it leaves the data where it would hide them
// and stays where it hides nothing; a "best" legend then keeps clear of the box.
TEST(BestPlacedBox, LeavesTheDataAndKeepsAFreeCorner) {
  struct Case {
    const char* name;
    double y0, slope;  // data y = y0 + slope * x on [0, 1]
    bool moves;
  };
  for (const Case& k : {Case{"falling: the upper left holds data", 1, -1, true},
                        Case{"rising: the upper left is free", 0, 1, false}}) {
    SCOPED_TRACE(k.name);
    Figure fig(6, 4, 100);
    const auto ax = fig.add_subplot(1, 1, 1);
    Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(200, 0, 1);
    plot(*ax, x, k.y0 + k.slope * x, {.marker = "o", .label = "Dados"});
    TextProps tp;
    tp.ha = "left";
    tp.va = "top";
    tp.coords = Coords::AxesFraction;
    tp.bbox = BoxProps{};
    const auto fixed = text(*ax, 0.02, 0.98, "R² = 0.99999\na = 1.000\nb = 2.000", tp);
    fixed->set_visible(false);
    tp.best_place = true;
    const auto box = text(*ax, 0.02, 0.98, "R² = 0.99999\na = 1.000\nb = 2.000", tp);
    ax->legend();
    fig.tight_bbox();  // prepares and places
    const QRectF given = fixed->layout(fig.dpi()).box_rect.translated(
        fixed->layout(fig.dpi()).anchor);
    const QRectF placed = *box->extent();
    const Obstacles obs = obstacles_under(*ax, box.get());
    if (k.moves) {
      EXPECT_GT(covered_obstacles(given, obs), 0);
      EXPECT_EQ(covered_obstacles(placed, obs), 0);
    } else {
      EXPECT_EQ(placed, given);
    }
    EXPECT_TRUE(ax->rect_pixels().contains(placed));
    EXPECT_FALSE(ax->get_legend()->frame_rect().intersects(placed));
  }
}
