// PNG export at 300 dpi of the figures whose pictures are large and busy: filled contours,
// a dense wide curve, an image and the 3D surface. Each figure is 10 x 7 in at 100 dpi, so the
// export is 3000 x 2100 px. The argument splits the work: 0 the whole export (painting and
// coding), 1 the painting alone (render_image), 2 the coding alone (encode_png of the picture).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <functional>

#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/image.h"
#include "plot/line.h"
#include "plot/surface.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;
using Eigen::ArrayXXd;

namespace {

// Builds sin(x)·cos(y) on an n × n grid, with x = v[c] along the columns and y = v[r] down the
// rows. The result is square, so the same v can serve as both axes of a contour call.
ArrayXXd sincos(const ArrayXd& v) {
  const Eigen::Index n = v.size();
  ArrayXXd z(n, n);
  for (Eigen::Index r = 0; r < n; ++r)
    for (Eigen::Index c = 0; c < n; ++c) z(r, c) = std::sin(v[c]) * std::cos(v[r]);
  return z;
}

std::unique_ptr<Figure> filled_contours() {
  auto fig = std::make_unique<Figure>(10, 7, 100);
  auto ax = fig->add_subplot();
  const ArrayXd v = ArrayXd::LinSpaced(400, -10, 10);
  auto cf = contourf(*ax, v, v, sincos(v), {.levels = 50});
  colorbar(*ax, *cf);
  return fig;
}

std::unique_ptr<Figure> dense_sine() {
  auto fig = std::make_unique<Figure>(10, 7, 100);
  auto ax = fig->add_subplot();
  const ArrayXd x = ArrayXd::LinSpaced(400, -10, 10);
  // sin(50x) over [-10, 10] sweeps 1000 rad, about 159 periods, on 400 samples. That leaves
  // roughly 2.5 samples per period, so the line swings up and down across the axes almost point by
  // point.
  plot(*ax, x, (50 * x).sin(), {.linewidth = 1.5});
  return fig;
}

std::unique_ptr<Figure> image() {
  auto fig = std::make_unique<Figure>(10, 7, 100);
  auto ax = fig->add_subplot();
  const ArrayXd v = ArrayXd::LinSpaced(400, -10, 10);
  auto img = imshow(*ax, sincos(v), {.extent = std::array<double, 4>{-10, 10, -10, 10}});
  colorbar(*ax, *img);
  return fig;
}

// As bench_plot3d draws it: sin(sqrt(x^2+y^2)) on 400 x 400, every facet, the floor map and a
// colour bar.
std::unique_ptr<Figure> surface() {
  auto fig = std::make_unique<Figure>(10, 7, 100);
  auto ax = fig->add_axes<Axes3D>(QRectF(0.05, 0.06, 0.8, 0.88));
  const int n = 400;
  const ArrayXd v = ArrayXd::LinSpaced(n, -10, 10);
  ArrayXXd X(n, n), Y(n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      X(r, c) = v[c];
      Y(r, c) = v[r];
    }
  const ArrayXXd Z = (X.square() + Y.square()).sqrt().sin();
  auto mapping = std::make_shared<SurfaceMapping>("viridis");
  // The limits are set on the one mapping that both the surface and the floor map receive, so a
  // given height has the same colour in both.
  mapping->set_clim(Z.minCoeff(), Z.maxCoeff());
  auto s = plot_surface(
      *ax, X, Y, Z,
      {.mapping = mapping, .alpha = 0.9, .rstride = 1, .cstride = 1, .antialiased = false});
  // The floor lies a fifth of the data's range below its minimum: with Z from about -1 to 1, off
  // is about -1.4.
  const double off = Z.minCoeff() - 0.2 * (Z.maxCoeff() - Z.minCoeff());
  contourf_on_plane(*ax, X, Y, Z, {.offset = off, .mapping = mapping, .alpha = 0.85});
  // Starts the z axis exactly at the floor map's plane.
  ax->set_zlim(off, Z.maxCoeff());
  colorbar(*ax, *s, {.shrink = 0.5});
  return fig;
}

// Builds the figure once, outside the timed loop, then times the stage chosen by the benchmark's
// argument.
void export_png(benchmark::State& state, const std::function<std::unique_ptr<Figure>()>& make) {
  auto fig = make();
  const ExportOptions opts{.dpi = 300};
  // Rendered before the loop so that the coding case times no painting. It also means that cases 0
  // and 1 time a repeated rendering of the figure, not its first.
  const QImage pre = render_image(*fig, opts);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: {
        const QByteArray png = encode_png(render_image(*fig, opts));
        benchmark::DoNotOptimize(png.data());
        break;
      }
      case 1: {
        const QImage img = render_image(*fig, opts);
        benchmark::DoNotOptimize(img.constBits());
        break;
      }
      // Argument 2 lands here. The same picture is coded each time, and the size of the PNG is
      // reported beside the time.
      default: {
        const QByteArray png = encode_png(pre);
        benchmark::DoNotOptimize(png.data());
        state.counters["bytes"] = static_cast<double>(png.size());
      }
    }
  }
}

void BM_Png300FilledContours400Levels50(benchmark::State& state) {
  export_png(state, filled_contours);
}
// DenseRange(0, 2) registers three runs, with 0, 1 and 2 arriving as state.range(0).
BENCHMARK(BM_Png300FilledContours400Levels50)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Png300DenseSine(benchmark::State& state) { export_png(state, dense_sine); }
BENCHMARK(BM_Png300DenseSine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Png300Image400(benchmark::State& state) { export_png(state, image); }
BENCHMARK(BM_Png300Image400)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Png300Surface400(benchmark::State& state) { export_png(state, surface); }
BENCHMARK(BM_Png300Surface400)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform plugin when constructed. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
