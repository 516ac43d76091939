// First draws of the colour-mapped artists: building the artist and painting the whole figure
// (1000 x 700 px, one thread), as a new graph does.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/figure.h"
#include "plot/image.h"
#include "plot/quiver.h"
#include "plot/streamplot.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;
using Eigen::ArrayXXd;

namespace {

// Sampled fields on a square grid from -10 to 10 are drawn as contours, images, streamlines and
// arrows. Each benchmark prepares its field once, then hands first_draw a callback that adds the
// artists to an empty axes. first_draw makes a new Figure on every pass, so nothing held by an
// earlier figure is reused, and only the pixel buffer carries over. main creates the Qt
// application before the benchmarks run, since text needs its fonts.
struct Field {
  ArrayXd x, y;
  ArrayXXd z;
};

Field sincos(int n) {
  Field f{ArrayXd::LinSpaced(n, -10, 10), ArrayXd::LinSpaced(n, -10, 10), ArrayXXd(n, n)};
  // Rows follow y and columns follow x.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) f.z(r, c) = std::sin(f.x[c]) * std::cos(f.y[r]);
  return f;
}

QImage buffer() {
  QImage img(1000, 700, QImage::Format_ARGB32_Premultiplied);
  // Qt stores resolution in dots per metre: 100 dpi is 100/0.0254 ≈ 3937, matching the 100 given
  // to Figure in first_draw.
  const int dpm = static_cast<int>(std::lround(100 / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  return img;
}

void paint(const Figure& fig, QImage& buf) {
  buf.fill(Qt::white);
  QPainter p(&buf);
  fig.render(p);
}

template <class Build>
void first_draw(benchmark::State& state, Build build) {
  QImage buf = buffer();
  for (auto _ : state) {
    // Constructing and destroying the figure are part of the measured time, as is the build
    // callback.
    Figure fig(10, 7, 100);
    auto ax = fig.add_subplot();
    build(fig, *ax);
    paint(fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}

void BM_FilledContours400x400Levels50WithColorbar(benchmark::State& state) {
  const Field f = sincos(400);
  first_draw(state, [&](Figure&, Axes& ax) {
    auto cf = contourf(ax, f.x, f.y, f.z, {.levels = 50});
    colorbar(ax, *cf);
  });
}
BENCHMARK(BM_FilledContours400x400Levels50WithColorbar)->Unit(benchmark::kMillisecond);

void BM_ContourLines400x400Levels20Labelled(benchmark::State& state) {
  const Field f = sincos(400);
  first_draw(state, [&](Figure&, Axes& ax) {
    auto cs = contour(ax, f.x, f.y, f.z, {.levels = 20});
    cs->clabel({.fontsize = 9});
  });
}
BENCHMARK(BM_ContourLines400x400Levels20Labelled)->Unit(benchmark::kMillisecond);

void BM_Image400x400WithColorbar(benchmark::State& state) {
  const Field f = sincos(400);
  first_draw(state, [&](Figure&, Axes& ax) {
    // No coordinate arrays are passed here, so the extent places the pixels on the same -10 to 10
    // range.
    auto img = imshow(ax, f.z, {.extent = std::array<double, 4>{-10, 10, -10, 10}});
    colorbar(ax, *img);
  });
}
BENCHMARK(BM_Image400x400WithColorbar)->Unit(benchmark::kMillisecond);

// Fills u and v, resizing them first, with a clockwise rotation, and z with its speed: at (10, 0)
// the vector is (0, -10) and z is 10.
Field rotation(int n, ArrayXXd& u, ArrayXXd& v) {
  Field f{ArrayXd::LinSpaced(n, -10, 10), ArrayXd::LinSpaced(n, -10, 10), ArrayXXd(n, n)};
  u.resize(n, n);
  v.resize(n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      u(r, c) = f.y[r];
      v(r, c) = -f.x[c];
      f.z(r, c) = std::hypot(f.x[c], f.y[r]);
    }
  return f;
}

void BM_Streamlines80x80Density12Coloured(benchmark::State& state) {
  ArrayXXd u, v;
  const Field f = rotation(80, u, v);
  first_draw(state, [&](Figure&, Axes& ax) {
    streamplot(ax, f.x, f.y, u, v, f.z,
               {.options = {.density = 1.2}, .cmap = "plasma", .linewidth = 1.5});
  });
}
BENCHMARK(BM_Streamlines80x80Density12Coloured)->Unit(benchmark::kMillisecond);

void BM_Arrows40x40Coloured(benchmark::State& state) {
  ArrayXXd u, v;
  const Field f = rotation(40, u, v);
  // A zero speed is replaced by 1 so that the division below gives a zero arrow instead of NaN.
  // With 40 points the grid misses the origin (nearest ±0.256); an odd count would hit it.
  const ArrayXXd m = (f.z == 0).select(1.0, f.z);
  // Arrows become unit length, leaving the speed to be shown by colour through m.
  const ArrayXXd uu = u / m, vv = v / m;
  first_draw(state, [&](Figure&, Axes& ax) {
    quiver(ax, f.x, f.y, uu, vv, m, {.cmap = "plasma", .alpha = 0.85});
  });
}
BENCHMARK(BM_Arrows40x40Coloured)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to precede the application object, which picks its platform on construction.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
