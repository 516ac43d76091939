// Redraw, long-line and export timings of the plotting layer.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <random>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

// What the canvas does on draw(): paint the figure into a buffer of its size.
void paint(const Figure& fig, QImage& buf) {
  // Starting each pass from opaque white keeps smoothed or translucent pixels from building up
  // over the previous pass.
  buf.fill(Qt::white);
  // The painter is local, so its destructor ends painting before the caller reads the pixels.
  QPainter p(&buf);
  fig.render(p);
}

// The pixels are uninitialised until paint() fills them.
QImage buffer_for(const Figure& fig) {
  QImage img(fig.pixel_size(), QImage::Format_ARGB32_Premultiplied);
  // Qt sizes point-based fonts by the resolution of the image, so it has to match the figure: 100
  // dpi gives 100 / 0.0254 = 3937 dots per metre.
  const int dpm = static_cast<int>(std::lround(fig.dpi() / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  return img;
}

void BM_RedrawTwoCurvesAndLegend(benchmark::State& state) {
  Figure fig(10, 7, 100);
  auto ax = fig.add_subplot();
  ArrayXd x = ArrayXd::LinSpaced(200, -10, 10);
  plot(*ax, x, x.sin(), {.color = "#2980b9", .linewidth = 2, .label = "sin(x)"});
  plot(*ax, x, x.cos(), {.color = "#e74c3c", .linewidth = 2, .label = "cos(x)"});
  ax->set_title("Curvas");
  ax->set_xlabel("x");
  ax->set_ylabel("y");
  ax->legend({.loc = "best"});
  QImage buf = buffer_for(fig);
  // The figure and the buffer are built once, so an iteration covers only the fill and the render.
  for (auto _ : state) {
    paint(fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_RedrawTwoCurvesAndLegend)->Unit(benchmark::kMillisecond);

void BM_MillionPointNoisyLine(benchmark::State& state) {
  const Eigen::Index n = 1000000;
  ArrayXd x = ArrayXd::LinSpaced(n, 0, 100);
  ArrayXd y(n);
  // A fixed seed gives the same noise, and so the same line, in every run.
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 0.2);
  for (Eigen::Index i = 0; i < n; ++i) y[i] = std::sin(x[i]) + noise(rng);
  Figure fig(10, 7, 100);
  auto ax = fig.add_subplot();
  plot(*ax, x, y, {.linewidth = 1});
  // The figure is 10 in at 100 dpi, about 1000 px wide, so at least 1000 samples share each pixel
  // column.
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    paint(fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_MillionPointNoisyLine)->Unit(benchmark::kMillisecond);

// sin(50x) over [-10, 10] at 400 points: every segment crosses the whole box, as a dense
// theoretical curve does; default line width (1.5 pt, about 2 px).
void BM_DenseSineWideLine(benchmark::State& state) {
  Figure fig(10, 7, 100);
  auto ax = fig.add_subplot();
  // The step is 20 / 399, about 0.05, so 50x advances about 2.5 rad per sample, or roughly two and
  // a half samples per period.
  ArrayXd x = ArrayXd::LinSpaced(400, -10, 10);
  // The argument is a percentage of the default width because benchmark arguments are integers:
  // 100 gives 1.5 pt, 25 gives 0.375 pt, about half a pixel.
  plot(*ax, x, (50 * x).sin(), {.linewidth = 1.5 * state.range(0) / 100.0});
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    paint(fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_DenseSineWideLine)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond);

// A measured-looking series: 100,000 noisy points at 2 px, with and without opacity.
void BM_NoisySeries100kWideLine(benchmark::State& state) {
  const Eigen::Index n = 100000;
  ArrayXd x = ArrayXd::LinSpaced(n, 0, 100);
  ArrayXd y(n);
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0, 0.3);
  for (Eigen::Index i = 0; i < n; ++i) y[i] = std::sin(x[i] / 5) + noise(rng);
  Figure fig(10, 7, 100);
  auto ax = fig.add_subplot();
  // 1.44 pt at 100 dpi is 1.44 * 100 / 72 = 2 px. The argument is the opacity in percent, so 50
  // becomes 0.5.
  plot(*ax, x, y, {.linewidth = 1.44, .alpha = state.range(0) / 100.0});
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    paint(fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_NoisySeries100kWideLine)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

// The same series as a thin line (0.36 pt, half a pixel): what the wide one is measured against.
void BM_NoisySeries100kThinLine(benchmark::State& state) {
  const Eigen::Index n = 100000;
  ArrayXd x = ArrayXd::LinSpaced(n, 0, 100);
  ArrayXd y(n);
  // Seed, noise and sine must stay equal to those of BM_NoisySeries100kWideLine, or the two
  // timings would differ by more than the line width.
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0, 0.3);
  for (Eigen::Index i = 0; i < n; ++i) y[i] = std::sin(x[i] / 5) + noise(rng);
  Figure fig(10, 7, 100);
  auto ax = fig.add_subplot();
  plot(*ax, x, y, {.linewidth = 0.36});
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    paint(fig, buf);
    benchmark::DoNotOptimize(buf.constBits());
  }
}
BENCHMARK(BM_NoisySeries100kThinLine)->Unit(benchmark::kMillisecond);

void BM_Png300DpiTightFourCurves(benchmark::State& state) {
  Figure fig(10, 7, 100);
  auto ax = fig.add_subplot();
  ArrayXd x = ArrayXd::LinSpaced(500, 0, 10);
  // k * x is evaluated first, on doubles, so k / 3 is never an integer division: k = 1 gives sin(x
  // / 3), not a flat line.
  for (int k = 1; k <= 4; ++k)
    plot(*ax, x, (k * x / 3).sin() / k, {.linewidth = 2, .label = "curva " + std::to_string(k)});
  ax->set_xlabel("tempo (s)");
  ax->set_ylabel("sinal");
  ax->legend();
  // The directory and the image in it are removed when this function returns.
  QTemporaryDir dir;
  const QString path = dir.filePath("bench.png");
  // Every iteration writes the same path, so the time covers the whole export, file output
  // included. At 300 dpi the 0.1 in padding is 30 px.
  for (auto _ : state) save_png(fig, path, {.dpi = 300, .tight = true, .pad_inches = 0.1});
}
BENCHMARK(BM_Png300DpiTightFourCurves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when the application object is constructed, so this must come first. A
  // value already set by the user is kept; an unset or empty one becomes offscreen, which needs no
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt takes its own options out of argc and argv here, before the benchmark library reads the
  // rest. The object lives until main returns, so it outlasts every benchmark that draws text.
  QGuiApplication app(argc, argv);  // fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
