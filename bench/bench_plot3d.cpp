// 3D figure timings: a 400 x 400 surface at full resolution with its floor map, first draw,
// redraw after a change of azimuth (the drag and slider case) and PNG export at 300 dpi.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/surface.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;
using Eigen::ArrayXXd;

namespace {

QImage buffer_for(const Figure& fig) {
  QImage img(fig.pixel_size(), QImage::Format_ARGB32_Premultiplied);
  const int dpm = static_cast<int>(std::lround(fig.dpi() / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  return img;
}

void paint(const Figure& fig, QImage& buf) {
  buf.fill(Qt::white);
  QPainter p(&buf);
  fig.render(p);
}

// The theoretical surface figure: sin(sqrt(x^2+y^2)) on 400 x 400, every facet drawn, the floor
// map below it sharing the surface's normalisation, and a colour bar at half height.
std::unique_ptr<Figure> surface_figure() {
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
  mapping->set_clim(Z.minCoeff(), Z.maxCoeff());
  // As the default 3D style draws it: every facet, no edge smoothing, no edges.
  auto s = plot_surface(
      *ax, X, Y, Z,
      {.mapping = mapping, .alpha = 0.9, .rstride = 1, .cstride = 1, .antialiased = false});
  const double off = Z.minCoeff() - 0.2 * (Z.maxCoeff() - Z.minCoeff());
  contourf_on_plane(*ax, X, Y, Z, {.offset = off, .mapping = mapping, .alpha = 0.85});
  ax->set_zlim(off, Z.maxCoeff());
  colorbar(*ax, *s, {.shrink = 0.5});
  return fig;
}

void BM_Surface400FirstDraw(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fig = surface_figure();
    QImage buf = buffer_for(*fig);
    state.ResumeTiming();
    paint(*fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_Surface400FirstDraw)->Unit(benchmark::kMillisecond);

void BM_Surface400AzimuthChange(benchmark::State& state) {
  auto fig = surface_figure();
  auto ax = std::dynamic_pointer_cast<Axes3D>(fig->first_axes());
  QImage buf = buffer_for(*fig);
  paint(*fig, buf);
  double az = -60;
  for (auto _ : state) {
    az += 3;
    ax->view_init(30, az);
    paint(*fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_Surface400AzimuthChange)->Unit(benchmark::kMillisecond);

void BM_Surface400Png300dpi(benchmark::State& state) {
  auto fig = surface_figure();
  for (auto _ : state) {
    const QImage img = render_image(*fig, {.dpi = 300});
    const QByteArray png = encode_png(img);
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_Surface400Png300dpi)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
