// Contour levels, lines and bands against fields whose answer is known.

#include <gtest/gtest.h>

#include <cmath>

#include "field_helpers.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/export.h"
#include "plot/figure.h"

using namespace veltrano::plot;
using namespace field_test;

namespace {

double area(const QPolygonF& p) {
  double a = 0;
  for (int i = 0; i < p.size(); ++i) {
    const QPointF &u = p[i], &v = p[(i + 1) % p.size()];
    a += u.x() * v.y() - v.x() * u.y();
  }
  return a / 2;
}

double band_area(const std::vector<QPolygonF>& polys) {
  double a = 0;
  for (const auto& p : polys) a += area(p);
  return a;
}

Grid paraboloid(int n) {
  return make_grid(n, n, -3, 3, -3, 3, [](double x, double y) { return x * x + y * y; });
}

}  // namespace

struct LevelCase {
  const char* name;
  double zmin, zmax;
  int n;
  bool filled;
  std::vector<double> want;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Levels, SimpleDecimalsUpToNPlusOne) {
  const auto& c = GetParam();
  const auto got = contour_levels(c.zmin, c.zmax, c.n, c.filled);
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12) << i;
  EXPECT_LE(static_cast<int>(got.size()), c.n + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Contour, Levels,
    ::testing::Values(
        // Lines keep the levels strictly inside the data (one at an extreme would be a point).
        LevelCase{"lines_unit", -1, 1, 4, false, {-0.5, 0, 0.5}},
        LevelCase{"lines_shifted", 0.13, 0.97, 7, false, {0.2, 0.4, 0.6, 0.8}},
        // Filled: the edges cover the data.
        LevelCase{"filled_unit", -1, 1, 4, true, {-1, -0.5, 0, 0.5, 1}},
        LevelCase{"filled_shifted", 0.13, 0.97, 4, true, {0, 0.25, 0.5, 0.75, 1}},
        LevelCase{"filled_big", 1200, 8100, 5, true, {0, 2000, 4000, 6000, 8000, 10000}},
        LevelCase{"flat_lines", 2, 2, 10, false, {2}},
        LevelCase{"flat_filled", 2, 2, 10, true, {1.9, 2.1}},
        LevelCase{"no_data", NAN, NAN, 10, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Contour, FiftyRequestedLevelsOfTheUnitRange) {
  const auto filled = contour_levels(-1, 1, 50, true);
  ASSERT_EQ(filled.size(), 41u);  // steps of 0.05
  EXPECT_DOUBLE_EQ(filled.front(), -1);
  EXPECT_DOUBLE_EQ(filled.back(), 1);
  EXPECT_EQ(contour_levels(-1, 1, 20, false).size(), 19u);  // 0.1 apart, ends left out
}

TEST(Contour, CirclesOfTheParaboloid) {
  const Grid g = paraboloid(121);
  const std::vector<double> levels = {1, 4};
  const auto lines = trace_isolines({g.x, g.y, g.z}, levels);
  ASSERT_EQ(lines.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(lines[k].size(), 1u) << "one closed line per level";
    const Isoline& l = lines[k][0];
    EXPECT_TRUE(l.closed);
    EXPECT_EQ(l.points.front(), l.points.back());
    const double r = std::sqrt(levels[k]);
    for (const QPointF& p : l.points) EXPECT_NEAR(std::hypot(p.x(), p.y()), r, 2e-3);
    EXPECT_GT(l.points.size(), 40u);
  }
}

TEST(Contour, SaddleOfXYSplitsIntoFourHyperbolaBranches) {
  const Grid g = make_grid(80, 80, -2, 2, -2, 2, [](double x, double y) { return x * y; });
  const auto lines = trace_isolines({g.x, g.y, g.z}, {0.5, -0.5});
  for (int k = 0; k < 2; ++k) {
    const double level = k == 0 ? 0.5 : -0.5;
    ASSERT_EQ(lines[k].size(), 2u) << level;
    for (const auto& l : lines[k]) {
      EXPECT_FALSE(l.closed);
      const double sx = l.points.front().x() > 0 ? 1 : -1;
      for (const QPointF& p : l.points) {
        EXPECT_NEAR(p.x() * p.y(), level, 2e-3);
        EXPECT_EQ(p.x() > 0 ? 1 : -1, sx);  // each branch stays in its quadrant
      }
    }
  }
  // Level 0 through a grid whose nodes miss the axes: the saddle cell in the middle connects
  // the lines by its mean, two lines along the axes result, no crossing inside any cell.
  const auto zero = trace_isolines({g.x, g.y, g.z}, {0.0});
  ASSERT_EQ(zero[0].size(), 2u);
  for (const auto& l : zero[0])
    for (const QPointF& p : l.points) EXPECT_LT(std::min(std::abs(p.x()), std::abs(p.y())), 0.03);
}

TEST(Contour, BandAreasSumToTheDomainAndTheDiscIsRound) {
  const Grid g = paraboloid(151);
  const std::vector<double> edges = {0, 1, 4, 18};
  const auto bands = band_polygons({g.x, g.y, g.z}, edges);
  ASSERT_EQ(bands.size(), 3u);
  double total = 0;
  for (const auto& b : bands) {
    const double a = band_area(b);
    EXPECT_GT(a, 0) << "all polygons turn the same way";
    total += a;
  }
  EXPECT_NEAR(total, 36.0, 1e-9);
  EXPECT_NEAR(band_area(bands[0]), M_PI, 2e-3);
  EXPECT_NEAR(band_area(bands[1]), 3 * M_PI, 5e-3);
}

TEST(Contour, SaddleBandsAreSymmetric) {
  // An even number of points: no node lies on the axes, where x·y would sit exactly on a level.
  const Grid g = make_grid(60, 60, -1, 1, -1, 1, [](double x, double y) { return x * y; });
  const auto bands = band_polygons({g.x, g.y, g.z}, {-1, -0.25, 0, 0.25, 1});
  ASSERT_EQ(bands.size(), 4u);
  double total = 0;
  for (const auto& b : bands) total += band_area(b);
  EXPECT_NEAR(total, 4.0, 1e-9);
  EXPECT_NEAR(band_area(bands[0]), band_area(bands[3]), 1e-9);
  // The central saddle cell: its mean is 0, on the level, so its positive corners join through
  // the middle (3/4 of the cell) and the negative ones are cut off (1/4): the two inner bands
  // differ by half a cell and by nothing else.
  const double cell = (2.0 / 59) * (2.0 / 59);
  EXPECT_NEAR(band_area(bands[2]) - band_area(bands[1]), cell / 2, 1e-9);
}

TEST(Contour, NaNCellsAreHolesEverywhere) {
  Grid g = paraboloid(61);
  // A block of NaN in the middle and an infinite corner.
  for (int r = 25; r < 35; ++r)
    for (int c = 25; c < 35; ++c) g.z(r, c) = NAN;
  g.z(0, 0) = INFINITY;
  const double cell = 0.1;
  // Cells with a bad corner: 11 x 11 around the block, and the corner cell.
  const double holes = (11 * 11 + 1) * cell * cell;
  const auto bands = band_polygons({g.x, g.y, g.z}, {0, 2, 5, 18});
  double total = 0;
  for (const auto& b : bands) total += band_area(b);
  EXPECT_NEAR(total, 36 - holes, 1e-9);
  const auto lines = trace_isolines({g.x, g.y, g.z}, {0.5, 4});
  for (const auto& level : lines)
    for (const auto& l : level)
      for (const QPointF& p : l.points) {
        const bool in_hole = std::abs(p.x()) < 0.5 - 1e-9 && std::abs(p.y()) < 0.5 - 1e-9;
        EXPECT_FALSE(in_hole) << p.x() << "," << p.y();
      }
  // The circle of radius 2 misses the hole and stays closed; radius 0.7 is cut into pieces.
  EXPECT_EQ(lines[1].size(), 1u);
  EXPECT_TRUE(lines[1][0].closed);
  Eigen::ArrayXXd all_nan = Eigen::ArrayXXd::Constant(5, 5, NAN);
  Figure fig;
  auto ax = fig.add_subplot();
  auto cs = contourf(*ax, g.x.head(5), g.y.head(5), all_nan, {.levels = 10});
  EXPECT_TRUE(cs->levels().empty());
  EXPECT_NO_THROW(render_image(fig));
}

TEST(Contour, BadGridsAreRefused) {
  Figure fig;
  auto ax = fig.add_subplot();
  const Grid g = paraboloid(10);
  EXPECT_THROW(contour(*ax, g.x.head(9), g.y, g.z), PlotError);
  Eigen::ArrayXd bumpy = g.x;
  bumpy[3] = bumpy[2];
  EXPECT_THROW(contourf(*ax, bumpy, g.y, g.z), PlotError);
  EXPECT_THROW(contour(*ax, g.x.head(1), g.y.head(1), g.z.topLeftCorner(1, 1)), PlotError);
  EXPECT_TRUE(ax->artists().empty());
  auto cf = contourf(*ax, g.x, g.y, g.z);
  EXPECT_THROW(cf->clabel(), PlotError);  // labels belong to lines
}

TEST(Contour, FilledContoursShowNoBackgroundAtAnyZoomOrResolution) {
  const Grid g = make_grid(120, 90, -10, 10, -10, 10,
                           [](double x, double y) { return std::sin(x) * std::cos(y); });
  Figure fig(5, 4, 100);
  fig.set_facecolor("magenta");
  auto ax = fig.add_subplot();
  ax->set_facecolor("magenta");
  auto cf = contourf(*ax, g.x, g.y, g.z, {.levels = 12});
  const auto no_magenta = [&](const QImage& img, const QRectF& r) {
    int bad = 0;
    for (int y = static_cast<int>(r.top()) + 2; y < static_cast<int>(r.bottom()) - 2; ++y)
      for (int x = static_cast<int>(r.left()) + 2; x < static_cast<int>(r.right()) - 2; ++x) {
        const QColor c = img.pixelColor(x, y);
        bad += c.red() > 200 && c.blue() > 200 && c.green() < 120;
      }
    return bad;
  };
  for (const auto& [x0, x1] : {std::pair{-10.0, 10.0}, std::pair{1.0, 2.0}, std::pair{1.5, 1.52}})
    for (double dpi : {72.0, 100.0, 233.0}) {
      ax->set_xlim(x0, x1);
      ax->set_ylim(x0, x1);
      const QImage img = render_image(fig, {.dpi = dpi});
      const double s = dpi / fig.dpi();
      const QRectF r = ax->rect_pixels();
      EXPECT_EQ(no_magenta(img, QRectF(r.topLeft() * s, r.bottomRight() * s)), 0)
          << x0 << " " << dpi;
    }
}

TEST(Contour, LabelsNeverOverlapAndStayInside) {
  Figure fig(8, 6, 100);
  auto ax = fig.add_subplot();
  const Grid g = make_grid(150, 150, -6, 6, -6, 6,
                           [](double x, double y) { return std::sin(x) * std::cos(y); });
  auto cs = contour(*ax, g.x, g.y, g.z, {.levels = 10});
  cs->clabel({.fontsize = 9});
  const auto labels = cs->label_placements(fig.dpi());
  ASSERT_GT(labels.size(), 15u);
  const QRectF area = ax->rect_pixels();
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_TRUE(area.contains(labels[i].box.boundingRect()));
    EXPECT_GT(labels[i].s1 - labels[i].s0, 0);
    EXPECT_LE(std::abs(labels[i].angle), 90);  // upright
    for (size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(labels[i].box.boundingRect().intersects(labels[j].box.boundingRect()));
  }
  // Each label is the value of its level.
  for (const auto& l : labels) EXPECT_EQ(l.text, cs->format_level(cs->levels()[l.level]));
  // Font size as asked: bigger labels need more room, so fewer fit.
  cs->clabel({.fontsize = 16});
  EXPECT_LT(cs->label_placements(fig.dpi()).size(), labels.size());
  auto fixed = contour(*ax, g.x, g.y, g.z, {.level_values = {-0.5, 0.5}});
  fixed->clabel({.decimals = 3});
  EXPECT_EQ(fixed->format_level(0.5), "0.500");
  EXPECT_EQ(fixed->format_level(-0.5), QString::fromUtf8("\u22120.500"));
}

TEST(Contour, LinesColouredByLevelAndPickable) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_subplot();
  const Grid g = paraboloid(61);
  auto cs = contour(*ax, g.x, g.y, g.z, {.level_values = {1, 4}, .cmap = "plasma", .linewidth = 3});
  EXPECT_EQ(cs->level_color(0), get_colormap("plasma").color(0));
  EXPECT_EQ(cs->level_color(1), get_colormap("plasma").color(1));
  const QImage img = render_image(fig);
  const QPointF on = ax->to_pixels({2, 0}, Coords::Data);
  EXPECT_LT(best_match(img, on, cs->level_color(1)), 10);
  EXPECT_TRUE(cs->contains(on, 2));
  EXPECT_FALSE(cs->contains(ax->to_pixels({1.5, 0}, Coords::Data), 2));
  EXPECT_TRUE(cs->colorbar_boundaries().empty());
  // A colour bar of filled contours shows its bands.
  auto cf = contourf(*ax, g.x, g.y, g.z, {.levels = 6});
  EXPECT_EQ(cf->colorbar_boundaries(), cf->levels());
  EXPECT_TRUE(cf->contains(ax->to_pixels({0.3, 0.3}, Coords::Data), 0));
  auto cb = colorbar(*ax, *cf);
  EXPECT_EQ(cb->get_ylim(), std::make_pair(cf->levels().front(), cf->levels().back()));
}
