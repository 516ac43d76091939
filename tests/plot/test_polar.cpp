// Polar axes: the transform (angle 0 to the right, counter-clockwise, negative radii through the
// centre), radial autoscale, angle grid and labels, radial pan, and the picture of a rose.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/polar_axes.h"
#include "plot/text.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct PolarFixture : ::testing::Test {
  Figure fig{8, 6, 100};
  std::shared_ptr<PolarAxes> ax = fig.add_axes<PolarAxes>(QRectF(0.1, 0.1, 0.8, 0.8));
};

void expect_px(QPointF a, QPointF b) {
  EXPECT_NEAR(a.x(), b.x(), 1e-9);
  EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

}  // namespace

TEST_F(PolarFixture, AngleZeroRightCounterClockwiseNegativeRadiiThroughTheCentre) {
  ax->set_rlim(0, 2);
  const QPointF c = ax->center();
  const double R = ax->radius_pixels();
  expect_px(ax->data_to_pixels({0, 2}), c + QPointF(R, 0));
  expect_px(ax->data_to_pixels({kPi / 2, 2}), c + QPointF(0, -R));  // up: counter-clockwise
  expect_px(ax->data_to_pixels({kPi, 1}), c + QPointF(-R / 2, 0));
  expect_px(ax->data_to_pixels({1.0, 0}), c);
  // (theta, -r) is (theta + pi, r).
  for (double th : {0.0, 0.4, 2.0, 5.5})
    expect_px(ax->data_to_pixels({th, -1.5}), ax->data_to_pixels({th + kPi, 1.5}));
  // Pixels read back as angle in [0, 2 pi) and radius.
  const QPointF d = ax->pixels_to_data(ax->data_to_pixels({5.0, 1.25}));
  EXPECT_NEAR(d.x(), 5.0, 1e-9);
  EXPECT_NEAR(d.y(), 1.25, 1e-9);
  // The disc is the plotting area: the corners of its square are outside.
  EXPECT_TRUE(ax->contains_pixel(c + QPointF(R * 0.7, R * 0.7)));
  EXPECT_FALSE(ax->contains_pixel(c + QPointF(R * 0.8, R * 0.8)));
  EXPECT_EQ(fig.axes_at(c + QPointF(R * 0.8, R * 0.8)), nullptr);
}

TEST_F(PolarFixture, RadiusAutoscalesFromZeroToTheLargestMagnitude) {
  EXPECT_EQ(ax->get_rlim(), std::make_pair(0.0, 1.0));
  const ArrayXd th = ArrayXd::LinSpaced(361, 0, 2 * kPi);
  plot(*ax, th, 1 + th.cos());
  EXPECT_EQ(ax->get_rlim(), std::make_pair(0.0, 2.0));
  plot(*ax, th, -2.7 * th.cos());
  const auto [lo, hi] = ax->get_rlim();
  EXPECT_EQ(lo, 0);
  EXPECT_GE(hi, 2.7);
  EXPECT_LE(hi, 3.5);
  // The base class's rule (margins, negative ends) never takes over.
  (void)ax->get_ylim();
  EXPECT_EQ(ax->get_rlim(), std::make_pair(lo, hi));
  ax->set_rlim(0, 10);
  plot(*ax, th, 20 + th);
  EXPECT_EQ(ax->get_rlim(), std::make_pair(0.0, 10.0));
}

TEST_F(PolarFixture, AngleGridEvery45DegreesWithDegreeLabels) {
  EXPECT_EQ(ax->thetagrids(), (std::vector<double>{0, 45, 90, 135, 180, 225, 270, 315}));
  EXPECT_EQ(ax->theta_labels().front(), "0\u00B0");
  EXPECT_EQ(ax->theta_labels()[3], "135\u00B0");
  ax->set_thetagrids({0, 90, 180, 270, 400, 22.5});
  EXPECT_EQ(ax->theta_labels()[4], "40\u00B0");
  EXPECT_EQ(ax->theta_labels()[5], "22.5\u00B0");
  EXPECT_THROW(ax->set_thetagrids({NAN}), PlotError);
  EXPECT_EQ(ax->name(), "polar");
  EXPECT_EQ(ax->theta_direction(), 1);
}

TEST_F(PolarFixture, DraggingMovesTheRadiusScale) {
  ax->set_rlim(0, 2);
  const ViewState start = ax->view();
  const QPointF c = ax->center();
  const double R = ax->radius_pixels();
  // The radius 1 grabbed halfway out and dragged to the rim: the rim now reads 1.
  ax->pan(start, c + QPointF(R / 2, 0), c + QPointF(0, -R));
  EXPECT_NEAR(ax->get_rlim().second, 1.0, 1e-12);
  ax->set_view(start);
  EXPECT_EQ(ax->get_rlim(), std::make_pair(0.0, 2.0));
  // A drag through the centre is ignored rather than blowing up the scale.
  ax->pan(start, c + QPointF(R / 2, 0), c);
  EXPECT_EQ(ax->get_rlim(), std::make_pair(0.0, 2.0));
  // A rectangle zooms the radius: its corner farthest from the centre becomes the rim.
  ax->zoom_to_rect(QRectF(c, c + QPointF(50, 50)));
  EXPECT_NEAR(ax->get_rlim().second, 2.0 * std::hypot(50, 50) / R, 1e-12);
  EXPECT_EQ(ax->get_rlim().first, 0.0);
  // A click (no rectangle) changes nothing.
  ax->set_view(start);
  ax->zoom_to_rect(QRectF(c, c + QPointF(2, 2)));
  EXPECT_EQ(ax->get_rlim(), std::make_pair(0.0, 2.0));
}

TEST_F(PolarFixture, PictureShowsCurvesTextAndLabelsWhereTheTransformSays) {
  const ArrayXd th = ArrayXd::LinSpaced(721, 0, 2 * kPi);
  plot(*ax, th, 0.5 * (1 + th.cos()), {.color = "#2980b9", .linewidth = 3, .label = "cardioide"});
  // A rose with negative radii: r = cos 2x draws four petals, one along each axis; those along
  // 90 and 270 degrees come only from negative radii drawn through the centre.
  plot(*ax, th, (2 * th).cos(), {.color = "#e74c3c", .linewidth = 3, .label = "cos(2x)"});
  ax->set_rlim(0, 1.2);
  auto t = text(*ax, kPi / 4, 1.1, "nota", {.ha = "center", .va = "center"});
  ax->legend();
  const QImage img = render_image(fig);
  QDir().mkpath(VELTRANO_ARTIFACT_DIR);
  img.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_polar_rose.png");
  auto at = [&](double theta, double r) {
    const QPointF q = ax->data_to_pixels({theta, r});
    return img.pixelColor(int(q.x()), int(q.y()));
  };
  auto is_red = [](QColor c) { return c.red() > 180 && c.green() < 130 && c.blue() < 130; };
  EXPECT_EQ(at(kPi / 3, 0.75).name(), QColor("#2980b9").name());
  EXPECT_TRUE(is_red(at(kPi / 2, 1.0)));
  EXPECT_TRUE(is_red(at(3 * kPi / 2, 1.0)));
  EXPECT_TRUE(is_red(at(kPi, 1.0)));
  // Between the petals there is no curve.
  EXPECT_FALSE(is_red(at(kPi / 4 + 0.15, 0.45)));
  EXPECT_TRUE(t->extent()->contains(ax->data_to_pixels({kPi / 4, 1.1})));
  // The tight box holds the angle labels outside the circle.
  const QRectF tight = fig.tight_bbox();
  EXPECT_LT(tight.left(), ax->center().x() - ax->radius_pixels());
}
