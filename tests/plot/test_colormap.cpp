// Colour maps compiled into the layer, the shared mapping, colour bars and images.

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>
#include <cmath>

#include "field_helpers.h"
#include "plot/colorbar.h"
#include "plot/colormap.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/image.h"
#include "plot/line.h"
#include "plot/text.h"

using namespace veltrano::plot;
using namespace field_test;

// Checks colour handling from the raw colour tables up to rendered pixels. The first tests look up
// a map by name and compare its samples with the CSV or with known end colours. Later ones lay
// value limits over such a map, then use that mapping through images and colour bars, where a
// change to it has to reach the bar. Picture tests render the figure and then turn data
// coordinates into pixel positions, so the axes limits must stay as they were for that render.
// Tests that need a figure build their own.
TEST(Colormap, CompiledTableMatchesTheRepositoryCsv) {
  QFile f(QString(VELTRANO_TEST_DATA_DIR) + "/../../src/plot/data/colormaps.csv");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text))
      << "missing: " << f.fileName().toStdString();
  QTextStream in(&f);
  int rows = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    // Only '#' lines and the column header are skipped. A blank line would split into one field
    // and stop the test at the size check.
    if (line.startsWith('#') || line.startsWith("name,")) continue;
    const QStringList p = line.split(',');
    ASSERT_EQ(p.size(), 5) << line.toStdString();
    const Colormap& m = get_colormap(p[0].toStdString());
    const QRgb c = m.sample(p[1].toInt());
    // Channels are fractions in the CSV and bytes in the table, and halves round up: 0.5 * 255 =
    // 127.5 becomes 128.
    EXPECT_EQ(qRed(c), std::lround(p[2].toDouble() * 255)) << line.toStdString();
    EXPECT_EQ(qGreen(c), std::lround(p[3].toDouble() * 255)) << line.toStdString();
    EXPECT_EQ(qBlue(c), std::lround(p[4].toDouble() * 255)) << line.toStdString();
    ++rows;
  }
  // An empty or shortened file would pass every check inside the loop, so the total of 5120 rows
  // is checked as well.
  EXPECT_EQ(rows, 20 * 256);
}

TEST(Colormap, TheTwentyMapsOfTheStyleTabInItsOrder) {
  const std::vector<std::string> want = {
      "viridis", "plasma",  "inferno", "magma",   "cividis",  "hot",      "coolwarm",
      "RdBu",    "seismic", "YlOrRd",  "Blues",   "Greens",   "Spectral", "twilight",
      "hsv",     "jet",     "turbo",   "rainbow", "gnuplot2", "cubehelix"};
  EXPECT_EQ(colormap_names(), want);
  for (const auto& n : want) {
    EXPECT_TRUE(is_colormap(n + "_r")) << n;
    const Colormap& m = get_colormap(n);
    const Colormap& r = get_colormap(n + "_r");
    // Only the two ends are compared, which is enough to tell a reversed map from a plain copy.
    EXPECT_EQ(m.rgb(0), r.rgb(1)) << n;
    EXPECT_EQ(m.rgb(1), r.rgb(0)) << n;
  }
}

// twilight is cyclic: light at both ends and dark in the middle (the whole table, not its
// first half, which stopped at the dark middle).
TEST(Colormap, TwilightRunsTheWholeCycle) {
  const Colormap& m = get_colormap("twilight");
  // The sum of the channels runs from 0 to 765, so above 600 means an average over 200 per
  // channel, and below 250 an average under 84.
  const auto lightness = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
  EXPECT_GT(lightness(m.sample(0)), 600);
  EXPECT_GT(lightness(m.sample(255)), 600);
  EXPECT_LT(lightness(m.sample(128)), 250);
  EXPECT_LE(std::abs(qRed(m.sample(0)) - qRed(m.sample(255))), 3);
}

TEST(Colormap, EndColoursAndBins) {
  EXPECT_EQ(get_colormap("viridis").color(0).name().toStdString(), "#440154");
  // With 256 bins, t = 1 lands on 256, one past the last sample, so it has to come back to 255.
  EXPECT_EQ(get_colormap("viridis").color(1).name().toStdString(), "#fde725");
  EXPECT_EQ(get_colormap("hot").color(0).name().toStdString(), "#0b0000");
  EXPECT_EQ(get_colormap("hot").color(1).name().toStdString(), "#ffffff");
  EXPECT_EQ(get_colormap("coolwarm_r").color(0), get_colormap("coolwarm").color(1));
  // 256 bins: t just below 1/256 is the first sample, just above the second; out of range clamps.
  const Colormap& m = get_colormap("jet");
  EXPECT_EQ(m.rgb(0.999 / 256), m.sample(0));
  EXPECT_EQ(m.rgb(1.001 / 256), m.sample(1));
  EXPECT_EQ(m.rgb(-5), m.sample(0));
  EXPECT_EQ(m.rgb(7), m.sample(255));
  // At this level NaN still yields an opaque table entry; making it transparent is the job of
  // ColorMapping.
  EXPECT_EQ(m.rgb(std::nan("")), m.sample(0));
}

TEST(Colormap, UnknownNamesAreRefusedWithTheName) {
  try {
    get_colormap("viridiss");
    // Reached only when nothing was thrown. An exception of another type is not caught below and
    // fails the test too.
    FAIL();
  } catch (const PlotError& e) {
    EXPECT_NE(std::string(e.what()).find("Mapa de cores desconhecido: 'viridiss'"),
              std::string::npos);
  }
  ColorMapping m("plasma");
  EXPECT_THROW(m.set_cmap("Viridis"), PlotError);  // names are case-sensitive
  EXPECT_EQ(m.cmap().name(), "plasma");            // and a refusal changes nothing
}

TEST(ColorMapping, LimitsUnderOverAndNaN) {
  ColorMapping m("viridis");
  // NaN and both infinities must be ignored when the limits are found, leaving 2, 4 and 6 and so
  // the range 2 to 6.
  const std::vector<double> data = {NAN, 2, -INFINITY, 4, 6, INFINITY};
  m.autoscale(data);
  EXPECT_EQ(m.vmin(), 2);
  EXPECT_EQ(m.vmax(), 6);
  EXPECT_EQ(m.color(2), get_colormap("viridis").color(0));
  EXPECT_EQ(m.color(6), get_colormap("viridis").color(1));
  EXPECT_EQ(m.color(1), m.color(2));   // under: the first colour by default
  EXPECT_EQ(m.color(9), m.color(6));   // over: the last
  EXPECT_EQ(m.color(NAN).alpha(), 0);  // NaN: transparent
  m.set_under_color(QColor("black"));
  m.set_over_color(QColor("white"));
  m.set_nan_color(QColor("red"));
  EXPECT_EQ(m.color(1), QColor("black"));
  EXPECT_EQ(m.color(9), QColor("white"));
  EXPECT_EQ(m.color(NAN), QColor("red"));
  // 4 lies inside the limits, so none of the special colours applies; an opacity of 0.5 gives
  // 127.5, rounded to 128.
  EXPECT_EQ(m.color(4, 0.5).alpha(), 128);
  // Autoscale keeps limits once set; fixed limits must be finite; equal limits map to the start.
  m.autoscale(std::vector<double>{100, 200});
  EXPECT_EQ(m.vmax(), 6);
  EXPECT_THROW(m.set_clim(0, NAN), PlotError);
  // Plain scaling would compute (3 - 3) / (3 - 3), which is NaN, so equal limits need a case of
  // their own.
  m.set_clim(3, 3);
  EXPECT_EQ(m.color(3), get_colormap("viridis").color(0));
  ColorMapping empty;
  // With no finite value there is nothing to scale to, and the limits must end up as the usable
  // range 0 to 1.
  empty.autoscale(std::vector<double>{NAN, NAN});
  EXPECT_EQ(empty.vmin(), 0);
  EXPECT_EQ(empty.vmax(), 1);
}

namespace {

// Each value equals its x coordinate, so the data run from 0 to 1 and autoscaled limits are known
// in advance.
Grid ramp(int nx, int ny) {
  return make_grid(nx, ny, 0, 1, 0, 1, [](double x, double) { return x; });
}

}  // namespace

TEST(Colorbar, RealAxesBesideTheParentThatGivesUpItsRoom) {
  Figure fig(8, 5, 100);
  auto ax = fig.add_subplot();
  auto twin = ax->twinx();
  // Taken before the bar exists, because adding it shrinks the parent; the checks below measure
  // against this original rectangle.
  const QRectF before = ax->position();
  const Grid g = ramp(10, 10);
  auto img = imshow(*ax, g.z, {.extent = std::array<double, 4>{0, 1, 0, 1}});
  auto cb = colorbar(*ax, *img, {.shrink = 0.5, .label = "intensidade"});
  EXPECT_EQ(fig.last_axes(), cb);  // what "the last axes" now means
  EXPECT_LT(ax->position().width(), before.width());
  EXPECT_EQ(twin->position(), ax->position());  // the twin follows its axes
  EXPECT_NEAR(cb->position().height(), before.height() * 0.5, 1e-9);
  EXPECT_GT(cb->position().left(), ax->position().right());
  EXPECT_LE(cb->position().right(), before.right() + 1e-9);
  // Its own ticks follow the mapping, even after the mapping changes.
  EXPECT_EQ(cb->get_ylim(), std::make_pair(0.0, 1.0));
  img->color_mapping()->set_clim(-2, 5);
  // The render sits between the change of limits and the next reading of the bar's range, so the
  // bar may catch up as late as drawing time.
  QImage out = render_image(fig);
  EXPECT_EQ(cb->get_ylim(), std::make_pair(-2.0, 5.0));
  EXPECT_EQ(cb->yaxis().side, Side::Right);
  EXPECT_EQ(cb->ylabel().text, "intensidade");
  // Texts go on it as on any axes.
  auto t = text(*cb, 0.5, 0.5, "nota", {.coords = Coords::AxesFraction});
  EXPECT_EQ(t->axes(), cb.get());
}

TEST(Colorbar, RefusesArtistsWithoutMappingAndBadSizes) {
  Figure fig;
  auto ax = fig.add_subplot();
  auto line = plot(*ax, Eigen::ArrayXd::LinSpaced(3, 0, 1), Eigen::ArrayXd::LinSpaced(3, 0, 1));
  EXPECT_THROW(colorbar(*ax, *line), PlotError);
  auto img = imshow(*ax, ramp(4, 4).z);
  EXPECT_THROW(colorbar(*ax, *img, {.shrink = 0}), PlotError);
  // 0.6 + 0.5 = 1.1 asks for more than the whole width of the parent, leaving it no room.
  EXPECT_THROW(colorbar(*ax, *img, {.fraction = 0.6, .pad = 0.5}), PlotError);
  EXPECT_EQ(fig.axes().size(), 1u);  // nothing was added by a refusal
}

TEST(Image, StretchedFirstRowAtTheBottomNaNTransparent) {
  Figure fig(6, 4, 100);
  fig.set_facecolor("white");
  auto ax = fig.add_subplot();
  ax->set_facecolor("magenta");
  // Two rows by three columns over the extent 0 to 30 by 0 to 2 make cells 10 wide and 1 high. The
  // NaN in row 1, column 1 therefore covers x 10 to 20 and y 1 to 2.
  Eigen::ArrayXXd z(2, 3);
  z << 0, 1, 2,  //
      3, NAN, 5;
  auto img = imshow(*ax, z, {.cmap = "hot", .extent = std::array<double, 4>{0, 30, 0, 2}});
  EXPECT_EQ(ax->get_xlim(), std::make_pair(0.0, 30.0));  // the image fills the axes: no margin
  const QImage out = render_image(fig);
  // The position comes from the current axes limits but the colour from the picture already drawn,
  // so this helper is valid only until the limits change. The mirrored check further down reads
  // its own render instead.
  const auto px = [&](double x, double y) {
    return pixel(out, ax->to_pixels({x, y}, Coords::Data));
  };
  const ColorMapping& m = *img->color_mapping();
  EXPECT_EQ(px(5, 0.5), m.color(0));          // row 0 at the bottom
  EXPECT_EQ(px(25, 1.5), m.color(5));         // row 1 on top
  EXPECT_EQ(px(15, 1.5), QColor("magenta"));  // NaN shows the face
  // x = 12 falls in column 1 and y = 0.4 in row 0, where the value is 1. The next check uses x =
  // 31, past the right edge at 30, and expects NaN.
  EXPECT_EQ(img->value_at(12, 0.4), 1);
  EXPECT_TRUE(std::isnan(img->value_at(31, 1)));
  EXPECT_TRUE(img->contains(ax->to_pixels({15, 1}, Coords::Data), 0));
  // Axes running backwards mirror the picture.
  ax->set_xlim(30, 0);
  const QImage flipped = render_image(fig);
  // The same data point keeps its colour although it now lies near the right edge of the axes.
  EXPECT_EQ(pixel(flipped, ax->to_pixels({5, 0.5}, Coords::Data)), m.color(0));
  EXPECT_THROW(imshow(*ax, Eigen::ArrayXXd(0, 3)), PlotError);
  EXPECT_THROW(imshow(*ax, Eigen::ArrayXXd(1, 70000)), PlotError);  // no picture that wide
  EXPECT_THROW(img->set_interpolation("cubic"), PlotError);
  EXPECT_THROW(img->set_extent({0, 0, 0, 1}), PlotError);
}

TEST(Image, SmoothSamplingBlendsNeighboursNearestDoesNot) {
  Figure fig(4, 4, 100);
  auto ax = fig.add_subplot();
  Eigen::ArrayXXd z(1, 2);
  z << 0, 1;
  auto img = imshow(*ax, z, {.cmap = "Greens", .extent = std::array<double, 4>{0, 2, 0, 1}});
  // Renders anew on each call, so a change of interpolation shows up. The cell centres are at x =
  // 0.5 and 1.5, so 0.8 is still inside the first cell but 0.3 of the way to the second centre.
  const auto at_quarter = [&] {
    return pixel(render_image(fig), ax->to_pixels({0.8, 0.5}, Coords::Data));
  };
  const QColor nearest = at_quarter();
  EXPECT_EQ(nearest, img->color_mapping()->color(0));
  img->set_interpolation("bilinear");
  const QColor smooth = at_quarter();
  EXPECT_NE(smooth, nearest);
  // A minimum distance rules out a difference that is only rounding.
  EXPECT_GT(color_distance(smooth, img->color_mapping()->color(0)), 5);
}
