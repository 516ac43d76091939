// Vector fields (arrows, streamlines) and tables.

#include <gtest/gtest.h>

#include <cmath>

#include "field_helpers.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/quiver.h"
#include "plot/streamplot.h"
#include "plot/table.h"

using namespace veltrano::plot;
using namespace field_test;

namespace {

QPointF tail_of(const QPolygonF& arrow) { return 0.5 * (arrow[0] + arrow[6]); }
double length(QPointF d) { return std::hypot(d.x(), d.y()); }

}  // namespace

TEST(Quiver, CentredUnitArrowsScaledToTheGrid) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_subplot();
  const VectorField f = rotation_field(10);
  const Eigen::ArrayXXd m = (f.m == 0).select(1.0, f.m);
  auto q = quiver(*ax, f.x, f.y, f.u / m, f.v / m, m, {.cmap = "plasma"});
  ax->set_xlim(-10, 10);
  ax->set_ylim(-10, 10);
  double k = 0;
  const auto arrows = q->arrow_polygons(&k);
  ASSERT_EQ(arrows.size(), 100u);
  const Transform t = ax->data_transform();
  const double spacing = std::min(std::abs(t.sx), std::abs(t.sy)) * (f.x[1] - f.x[0]);
  for (int i = 0; i < 100; ++i) {
    const QPolygonF& a = arrows[static_cast<size_t>(i)];
    ASSERT_EQ(a.size(), 7);
    const QPointF at = ax->to_pixels({f.x[i % 10], f.y[i / 10]}, Coords::Data);
    // Pivot in the middle: the point is halfway between tail and tip.
    const QPointF mid = 0.5 * (tail_of(a) + a[3]);
    EXPECT_NEAR(mid.x(), at.x(), 1e-9);
    EXPECT_NEAR(mid.y(), at.y(), 1e-9);
    // Unit vectors: every arrow is as long as the longest, 0.9 of the grid spacing.
    EXPECT_NEAR(length(a[3] - tail_of(a)), 0.9 * spacing, 1e-6);
    // The direction of (u, v) on the screen (y up).
    const QPointF d = a[3] - tail_of(a);
    const double u = f.u(i / 10, i % 10) / m(i / 10, i % 10),
                 v = f.v(i / 10, i % 10) / m(i / 10, i % 10);
    EXPECT_NEAR(d.x() / length(d), u, 1e-9);
    EXPECT_NEAR(-d.y() / length(d), v, 1e-9);
  }
  // Zooming in keeps the arrows on the grid: they grow with it.
  ax->set_xlim(-5, 5);
  ax->set_ylim(-5, 5);
  double k2 = 0;
  q->arrow_polygons(&k2);
  EXPECT_NEAR(k2, 2 * k, 1e-6 * k);
  EXPECT_TRUE(q->contains(ax->to_pixels({f.x[7], f.y[7]}, Coords::Data), 1));
  EXPECT_FALSE(q->contains(
      ax->to_pixels({0.5 * (f.x[7] + f.x[8]), 0.5 * (f.y[7] + f.y[8])}, Coords::Data), 0));
}

TEST(Quiver, ZeroAndBrokenVectorsDrawNothingAndBadInputIsRefused) {
  Figure fig;
  auto ax = fig.add_subplot();
  Eigen::ArrayXd x(4), y(4), u(4), v(4);
  x << 0, 1, 2, 3;
  y << 0, 0, 0, 0;
  u << 1, 0, NAN, INFINITY;
  v << 0, 0, 1, 0;
  auto q = std::make_shared<Quiver>(x, y, u, v, Eigen::ArrayXd(), QuiverProps{.pivot = "tail"});
  ax->add_artist(q);
  const auto arrows = q->arrow_polygons();
  EXPECT_FALSE(arrows[0].isEmpty());
  EXPECT_TRUE(arrows[1].isEmpty());
  EXPECT_TRUE(arrows[2].isEmpty());
  EXPECT_TRUE(arrows[3].isEmpty());
  EXPECT_NEAR(tail_of(arrows[0]).x(), ax->to_pixels({0, 0}, Coords::Data).x(), 1e-9);
  EXPECT_NO_THROW(render_image(fig));
  EXPECT_THROW(Quiver(x, y.head(3), u, v, {}, {}), PlotError);
  EXPECT_THROW(Quiver(x, y, u, v, {}, {.pivot = "centre"}), PlotError);
  EXPECT_THROW(quiver(*ax, x, y, Eigen::ArrayXXd(2, 2), Eigen::ArrayXXd(2, 2)), PlotError);
}

TEST(Streamplot, RotationGivesClosedCirclesTurningClockwise) {
  const VectorField f = rotation_field(80);
  const auto lines = integrate_streamlines(f.x, f.y, f.u, f.v, f.m, {.density = 1.2});
  int closed = 0;
  for (const auto& l : lines) {
    ASSERT_EQ(l.points.size(), l.values.size());
    // Every line is an arc of a circle (the open ones are cut by the border or stop beside
    // another line).
    const double r0 = std::hypot(l.points[0].x(), l.points[0].y());
    for (size_t i = 0; i < l.points.size(); ++i) {
      const QPointF p = l.points[i];
      EXPECT_NEAR(std::hypot(p.x(), p.y()), r0, 2e-3 * std::max(1.0, r0));
      // The colour value along the line is the magnitude, the radius here.
      EXPECT_NEAR(l.values[i], std::hypot(p.x(), p.y()), 0.05);
    }
    // Clockwise: the angle falls along the line.
    const QPointF a = l.points[0], b = l.points[3];
    EXPECT_LT(a.x() * b.y() - a.y() * b.x(), 0);
    if (!l.closed) continue;
    ++closed;
    EXPECT_EQ(l.points.front(), l.points.back());
    EXPECT_LT(r0, 10);  // a whole circle fits inside the domain
  }
  EXPECT_GT(closed, 10);
  // Density spaces the circles: twice the density, about twice as many.
  const auto dense = integrate_streamlines(f.x, f.y, f.u, f.v, {}, {.density = 2.4});
  int dense_closed = 0;
  for (const auto& l : dense) dense_closed += l.closed;
  EXPECT_GT(dense_closed, 1.6 * closed);
  EXPECT_LT(dense_closed, 2.5 * closed);
}

TEST(Streamplot, UniformFlowGivesStraightLinesAtTheSpacing) {
  const int n = 20;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(n, 0, 1), y = x;
  const Eigen::ArrayXXd u = Eigen::ArrayXXd::Ones(n, n), v = Eigen::ArrayXXd::Zero(n, n);
  const auto lines = integrate_streamlines(x, y, u, v, {}, {.density = 1});
  // Lines from the left border to the right one, 1/30 apart.
  EXPECT_GE(lines.size(), 28u);
  EXPECT_LE(lines.size(), 31u);
  for (const auto& l : lines) {
    EXPECT_NEAR(l.points.front().x(), 0, 1e-9);
    EXPECT_NEAR(l.points.back().x(), 1, 1e-9);
    for (const QPointF& p : l.points) EXPECT_NEAR(p.y(), l.points.front().y(), 1e-9);
  }
}

TEST(Streamplot, HolesAndZerosStopLinesWithoutFailing) {
  VectorField f = rotation_field(40);
  for (int r = 15; r < 25; ++r)
    for (int c = 15; c < 25; ++c) f.u(r, c) = NAN;
  f.u(0, 0) = INFINITY;
  const auto lines = integrate_streamlines(f.x, f.y, f.u, f.v, {});
  EXPECT_FALSE(lines.empty());
  // No line enters the cells next to the hole (their interpolated field is NaN).
  const double lo = f.x[14], hi = f.x[25];
  for (const auto& l : lines)
    for (const QPointF& p : l.points)
      EXPECT_FALSE(p.x() > lo + 1e-9 && p.x() < hi - 1e-9 && p.y() > lo + 1e-9 &&
                   p.y() < hi - 1e-9);
  const Eigen::ArrayXXd zero = Eigen::ArrayXXd::Zero(40, 40);
  EXPECT_TRUE(integrate_streamlines(f.x, f.y, zero, zero, {}).empty());
  Eigen::ArrayXd uneven = f.x;
  uneven[3] += 0.1;
  EXPECT_THROW(integrate_streamlines(uneven, f.y, f.u, f.v, {}), PlotError);
  EXPECT_THROW(integrate_streamlines(f.x, f.y, f.u, f.v, {}, {.density = 0}), PlotError);
}

TEST(Streamplot, ArtistDrawsColouredLinesWithArrowsAtHalfLength) {
  Figure fig(5, 5, 100);
  auto ax = fig.add_subplot();
  const VectorField f = rotation_field(40);
  auto s = streamplot(*ax, f.x, f.y, f.u, f.v, f.m, {.cmap = "plasma", .linewidth = 1.5});
  ASSERT_NE(s->color_mapping(), nullptr);
  const auto arrows = s->arrow_polygons(fig.dpi());
  ASSERT_EQ(arrows.size(), s->lines().size());
  const QImage img = render_image(fig);
  int seen = 0;
  for (size_t i = 0; i < arrows.size(); ++i) {
    if (arrows[i].isEmpty()) continue;
    const QPointF c = (arrows[i][0] + arrows[i][1] + arrows[i][2]) / 3;
    const auto& vals = s->lines()[i].values;
    seen += best_match(img, c, s->color_mapping()->color(vals[vals.size() / 2])) < 30;
  }
  EXPECT_GT(seen, static_cast<int>(arrows.size()) * 3 / 4);
  const auto& line = s->lines().front();
  EXPECT_TRUE(s->contains(ax->to_pixels(line.points[line.points.size() / 3], Coords::Data), 2));
  // Uncoloured lines have no mapping and no colour bar.
  auto plain = streamplot(*ax, f.x, f.y, f.u, f.v);
  EXPECT_EQ(plain->color_mapping(), nullptr);
}

TEST(Table, ColumnsFitTheirTextAtTheAskedFontSize) {
  Figure fig(6, 3, 100);
  auto ax = fig.add_subplot();
  auto t = table(*ax, {"A", "B"}, {{"x", "uma célula bem mais larga"}, {"yy"}}, {.fontsize = 11});
  EXPECT_EQ(t->rows(), 3);
  EXPECT_EQ(t->cols(), 2);
  EXPECT_EQ(t->cell(2, 1).text, "");  // short rows are padded
  auto r = t->cell_rects(fig.dpi());
  EXPECT_GT(r[0][1].width(), 3 * r[0][0].width());
  // Centred in the axes, rows of one height, columns touching.
  const QRectF area = ax->rect_pixels();
  const QRectF all = r.front().front().united(r.back().back());
  EXPECT_NEAR(all.center().x(), area.center().x(), 1e-6);
  EXPECT_NEAR(all.center().y(), area.center().y(), 1e-6);
  EXPECT_DOUBLE_EQ(r[0][0].right(), r[0][1].left());
  const double h = r[0][0].height();
  t->scale(1, 1.6);
  EXPECT_NEAR(t->cell_rects(fig.dpi())[1][0].height(), 1.6 * h, 1e-9);
  // Never shrunk: a long text keeps the font size and makes the table wider than the axes.
  auto wide = table(*ax, {}, {{std::string(200, 'M')}}, {.fontsize = 11});
  EXPECT_EQ(wide->fontsize(), 11);
  EXPECT_GT(wide->cell_rects(fig.dpi())[0][0].width(), area.width());
  // Bold cells are measured bold.
  const double plain = t->cell_rects(fig.dpi())[0][0].width();
  t->cell(1, 0).text = "xxxxxxxxxx";
  const double regular = t->cell_rects(fig.dpi())[0][0].width();
  t->cell(1, 0).bold = true;
  EXPECT_GT(t->cell_rects(fig.dpi())[0][0].width(), regular);
  EXPECT_GT(regular, plain);
  // Cells are hit one by one; a cell outside the table is an error.
  r = t->cell_rects(fig.dpi());
  EXPECT_EQ(t->cell_at(r[1][1].center()), std::make_pair(1, 1));
  EXPECT_FALSE(t->cell_at(area.topLeft() + QPointF(1, 1)).has_value());
  EXPECT_TRUE(t->contains(r[2][0].center(), 0));
  EXPECT_THROW(t->cell(3, 0), PlotError);
  EXPECT_THROW(t->set_cell_colors(0, 0, "nocolour"), PlotError);
  EXPECT_THROW(table(*ax, {"a"}, {}, {.fontsize = 0}), PlotError);
  EXPECT_THROW(table(*ax, {"a"}, {}, {.loc = "left"}), PlotError);
}

TEST(Table, UnclippedTableWidensTheTightBoundingBox) {
  Figure fig(4, 3, 100);
  auto ax = fig.add_subplot();
  ax->set_axis_visible(false);
  auto t = table(*ax, {"cabeçalho"}, {{std::string(80, 'W')}}, {.fontsize = 10});
  const QRectF e = *t->extent();
  EXPECT_GT(e.width(), ax->rect_pixels().width());
  const QRectF tight = fig.tight_bbox();
  EXPECT_LE(tight.left(), e.left() + 1e-6);
  EXPECT_GE(tight.right(), e.right() - 1e-6);
  const QImage img = render_image(fig, {.tight = true});
  EXPECT_GT(img.width(), fig.pixel_size().width());
}
