// Decorations checked in the pixels they paint: spines, grid, tick marks and tick numbers.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"

using namespace veltrano::plot;

namespace {

// Whether any pixel of the box [x0, x1] x [y0, y1] satisfies pred.
bool any_pixel(const QImage& img, QRectF box, const std::function<bool(QColor)>& pred) {
  const QRect r = box.toAlignedRect().intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (pred(img.pixelColor(x, y))) return true;
  return false;
}
// One channel clearly above the other two (antialiased edges are lighter, not another hue).
bool reddish(QColor c) { return c.red() - std::max(c.green(), c.blue()) > 50; }
bool bluish(QColor c) { return c.blue() - std::max(c.red(), c.green()) > 50; }
bool greenish(QColor c) { return c.green() - std::max(c.red(), c.blue()) > 30; }
bool dark(QColor c) { return c.lightness() < 128; }

}  // namespace

TEST(Decorations, SpinesGridTicksAndHiddenNumbersPaintWhatTheySay) {
  Figure fig(4, 3, 100);
  auto ax = fig.add_axes(QRectF(0.15, 0.2, 0.7, 0.7));
  ax->set_xlim(0.3, 10.3);  // no grid line on the left spine
  ax->set_ylim(0, 10);
  ax->spine(Side::Left).color = QColor("red");
  ax->spine(Side::Right).visible = false;
  ax->grid(true, {.color = "blue", .which_axis = "x"});
  ax->xaxis().tick_color = QColor("green");
  const QRectF r = ax->rect_pixels();
  const double mid = r.center().y();
  QImage img = render_image(fig);
  EXPECT_TRUE(any_pixel(img, {r.left() - 2, mid - 1, 4, 2}, reddish));
  EXPECT_FALSE(any_pixel(img, {r.right() - 2, mid - 20, 4, 40}, dark));  // hidden spine
  // Grid only along x: a vertical blue line at a tick, none along y.
  const double tx = ax->xticks().at(2), ty = ax->yticks().at(2);
  const QPointF c = ax->to_pixels({tx, ty}, Coords::Data);
  EXPECT_TRUE(any_pixel(img, {c.x() - 2, mid + 10, 4, 2}, bluish));
  EXPECT_FALSE(any_pixel(img, {c.x() + 15, c.y() - 2, 2, 4}, bluish));
  // Tick marks below the axes in their own colour, numbers below them.
  const QRectF numbers(r.left() - 10, r.bottom() + 8, r.width() + 20, 14);
  EXPECT_TRUE(any_pixel(img, {c.x() - 2, r.bottom() + 1, 4, 3}, greenish));
  EXPECT_TRUE(any_pixel(img, numbers, dark));
  ax->xaxis().labels_visible = false;
  img = render_image(fig);
  EXPECT_FALSE(any_pixel(img, numbers, dark));
  EXPECT_TRUE(any_pixel(img, {c.x() - 2, r.bottom() + 1, 4, 3}, greenish));  // marks stay
  ax->xaxis().ticks_visible = false;
  img = render_image(fig);
  EXPECT_FALSE(any_pixel(img, {c.x() - 2, r.bottom() + 1, 4, 3}, greenish));
}

TEST(Decorations, LegendFrameOpacityShadowAndVisibilityInThePixels) {
  Figure fig(4, 3, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_facecolor("black");  // a black face shows how much of it the frame lets through
  plot(*ax, Eigen::ArrayXd::LinSpaced(2, 0, 1), Eigen::ArrayXd::LinSpaced(2, 0, 1),
       {.color = "red", .label = "curva"});
  const auto lightness_inside = [&](const LegendProps& props) {
    auto lg = ax->legend(props);
    const QRectF f = lg->frame_rect();
    const QImage img = render_image(fig);
    // Right inside the frame's lower-right corner, clear of the handle and the text.
    return img.pixelColor(QPoint(int(f.right() - 3), int(f.bottom() - 3))).lightness();
  };
  EXPECT_GT(lightness_inside({.loc = "upper left", .framealpha = 1}), 245);
  const int half = lightness_inside({.loc = "upper left", .framealpha = 0.5});
  EXPECT_GT(half, 100);
  EXPECT_LT(half, 160);
  EXPECT_LT(lightness_inside({.loc = "upper left", .frameon = false}), 10);
  // The shadow falls below and right of the frame.
  ax->set_facecolor("white");
  auto lg = ax->legend({.loc = "upper left", .shadow = true});
  const QRectF f = lg->frame_rect();
  const QImage img = render_image(fig);
  const QPoint below(int(f.center().x()), int(f.bottom() + 1.5));
  EXPECT_LT(img.pixelColor(below).lightness(), 200);
  lg->set_visible(false);
  const QImage hidden = render_image(fig);
  EXPECT_GT(hidden.pixelColor(below).lightness(), 245);
  EXPECT_GT(hidden.pixelColor(QPoint(int(f.left()) + 1, int(f.center().y()))).lightness(), 245);
}

TEST(Decorations, TinySpanBesideLargeValuesLabelsEveryTickDifferently) {
  Figure fig(5, 3.5, 100);
  fig.subplots_adjust(0.125, 0.9, 0.11, 0.88);  // the panel height these ticks are for
  auto ax = fig.add_subplot();
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(400, 0, 10);
  plot(*ax, x, 1e6 + 0.001 * x.sin());
  const TickLabels y = ax->ytick_labels();
  ASSERT_GE(y.labels.size(), 3u);
  EXPECT_EQ(y.offset_text, "1e\u22123+1e6");
  EXPECT_EQ(y.labels.back(), "1.00");
  for (size_t i = 1; i < y.labels.size(); ++i) EXPECT_NE(y.labels[i], y.labels[i - 1]);
  // The offset is painted above the y axis, at its left end.
  const QRectF r = ax->rect_pixels();
  QImage img = render_image(fig);
  img.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_tick_offset.png");
  EXPECT_TRUE(any_pixel(img, {r.left(), r.top() - 16, 30, 12}, dark));
}

TEST(Decorations, MinorTicksOffOnLinearOnOnLogarithmicAndShorter) {
  Figure fig(5, 3.5, 100);
  auto ax = fig.add_axes(QRectF(0.15, 0.2, 0.7, 0.7));
  ax->set_xlim(0, 10);
  ax->set_ylim(1, 1e4);
  EXPECT_TRUE(ax->xminorticks().empty());  // the linear look stays as it is
  ax->set_yscale("log");
  ax->set_ylim(1, 1e4);
  EXPECT_EQ(ax->yminorticks().size(), 4u * 8u);  // 2..9 in each of four decades
  ax->xaxis().minor_visible = true;
  const auto minor = ax->xminorticks();
  ASSERT_FALSE(minor.empty());
  const auto major = ax->xticks();
  for (double m : minor)
    for (double M : major) EXPECT_GT(std::abs(m - M), 1e-9);
  const QRectF r = ax->rect_pixels();
  const auto inked = [](QColor c) { return c.lightness() < 220; };  // thin marks are grey
  QImage img = render_image(fig);
  img.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_minor_ticks.png");
  const double mx = ax->to_pixels({minor[1], 1}, Coords::Data).x();
  // A minor mark is shorter than a major one: ink right under the spine, none 4 px lower.
  EXPECT_TRUE(any_pixel(img, {mx - 1, r.bottom() + 1.5, 2, 1}, inked));
  EXPECT_FALSE(any_pixel(img, {mx - 1, r.bottom() + 4, 2, 1}, inked));
  const double Mx = ax->to_pixels({major[1], 1}, Coords::Data).x();
  EXPECT_TRUE(any_pixel(img, {Mx - 1, r.bottom() + 4, 2, 1}, inked));
  const double my = ax->to_pixels({0, 300}, Coords::Data).y();
  EXPECT_TRUE(any_pixel(img, {r.left() - 2.5, my - 1, 1, 2}, inked));
  ax->minorticks_off();
  EXPECT_TRUE(ax->yminorticks().empty());
  img = render_image(fig);
  EXPECT_FALSE(any_pixel(img, {r.left() - 2.5, my - 1, 1, 2}, inked));
}
