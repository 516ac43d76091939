// The batch page's figures: fitting 40 thermal-lens samples and drawing the overlay with its
// table, the table figure alone, and 40 stacked spectra. Each figure is built and painted into
// a canvas-sized buffer, as a redraw does.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>
#include <string>

#include "core/batch_engine.h"
#include "core/plot_engine.h"
#include "plot/axes.h"
#include "plot/figure.h"

using veltrano::ArrayXd;
using veltrano::BatchEngine;
using veltrano::ExperimentalEngine;
using veltrano::PlotEngine;

namespace {

// Synthetic transients or spectra go into a BatchEngine, PlotEngine turns them into a figure, and
// paint renders that figure into a QImage sized by buffer_for. The benchmarks create engines,
// figure and buffer before the timed loop and reuse them, so each pass clears the figure before
// rebuilding it. The samples stay in the engine between passes, and the two table benchmarks call
// fit_all before they build a table. The Qt application object in main has to exist before the
// benchmarks run, because drawing text needs its fonts.
void add_tl_samples(BatchEngine& b, int count, int points) {
  std::mt19937 rng(4321);
  std::normal_distribution<double> noise(0.0, 5e-4);
  for (int k = 0; k < count; ++k) {
    // The series runs from θ 0.05 and tc 1 ms at k = 0 to θ 0.245 and tc 2.95 ms at k = 39.
    const double theta = 0.05 + 0.005 * k, tc = 1e-3 * (1.0 + 0.05 * k), ip = 1.0 + 0.01 * k;
    ArrayXd x = ArrayXd::LinSpaced(points, 1e-4, 0.05);
    ArrayXd y(points);
    for (int i = 0; i < points; ++i) {
      const double f = 1.0 - theta / (1.0 + 2.0 * tc / x[i]);
      y[i] = ip * f * f + 0.02 + noise(rng);
    }
    b.add_sample(std::string("amostra_").append(std::to_string(k + 1)), x, y);
  }
}

// The buffer is reused between passes, so it is filled first; otherwise the previous picture would
// remain under the new one. The painter ends when it goes out of scope.
void paint(const veltrano::plot::Figure& fig, QImage& buf) {
  buf.fill(Qt::white);
  QPainter p(&buf);
  fig.render(p);
}

QImage buffer_for(const veltrano::plot::Figure& fig) {
  return QImage(fig.pixel_size(), QImage::Format_ARGB32_Premultiplied);
}

// The figure of "Ajustar Lote + Tabela": overlay above, table below.
void table_figure(veltrano::plot::Figure& fig, const PlotEngine& pe, BatchEngine& b) {
  fig.clear();
  veltrano::plot::SubplotsOptions grid;
  // The overlay takes 2.2 of 3.2 parts of the panel height, about 69 %, and the table the rest.
  grid.height_ratios = {2.2, 1.0};
  grid.hspace = 0.35;
  const auto panels = fig.subplots(2, 1, grid);
  pe.plot_batch_overlay(*panels[0], b.samples());
  const auto t = b.build_param_table(std::vector<std::string>{"θ", "tc"});
  pe.plot_table(*panels[1], t.headers, t.rows, std::string("Parâmetros de Ajuste por Amostra"));
}

// Argument: threads for the fits (1: one core; 0: all cores).
void BM_Batch40FitAndTableFigure(benchmark::State& state) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  add_tl_samples(b, 40, 1000);
  PlotEngine pe;
  veltrano::plot::Figure fig(10, 7, 100);
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    b.fit_all("Lente Térmica + Offset", 35e-6, false, {}, {}, {}, static_cast<int>(state.range(0)));
    table_figure(fig, pe, b);
    paint(fig, buf);
  }
  int fitted = 0;
  for (const auto& s : b.samples()) fitted += s.popt.has_value();
  state.counters["fitted"] = fitted;
}
// Wall-clock time is used because the CPU time of the main thread would leave out work done on
// other threads.
BENCHMARK(BM_Batch40FitAndTableFigure)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TableFigure40Rows(benchmark::State& state) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  add_tl_samples(b, 40, 1000);
  b.fit_all("Lente Térmica + Offset", 35e-6);
  PlotEngine pe;
  veltrano::plot::Figure fig(10, 7, 100);
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    fig.clear();
    auto ax = fig.add_subplot();
    const auto t = b.build_param_table();
    pe.plot_table(*ax, t.headers, t.rows, std::string("Parâmetros de Ajuste por Amostra"));
    // With 0 only the figure model is built, so the difference between the two runs is the cost of
    // painting.
    if (state.range(0) == 1) paint(fig, buf);
  }
}
BENCHMARK(BM_TableFigure40Rows)->ArgName("painted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void add_spectra(BatchEngine& b) {
  const ArrayXd x = ArrayXd::LinSpaced(2000, 100.0, 3000.0);
  for (int k = 0; k < 40; ++k) {
    // The first band moves up by 30 per sample and the second down by 10: they start at 800 and
    // 1600, coincide at 1400 for k = 20 and end at 1970 and 1210.
    const ArrayXd y = 1.0 / (1.0 + ((x - 800.0 - 30.0 * k) / 25.0).square()) +
                      0.5 / (1.0 + ((x - 1600.0 + 10.0 * k) / 40.0).square());
    b.add_sample(std::string("amostra_").append(std::to_string(k + 1)), x, y);
  }
}

// Argument 1: the figure painted as a redraw does; 0: the figure model alone.
void BM_SpectraStack40x2000(benchmark::State& state) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  add_spectra(b);
  PlotEngine pe;
  veltrano::plot::Figure fig(10, 7, 100);
  QImage buf = buffer_for(fig);
  for (auto _ : state) {
    fig.clear();
    auto ax = fig.add_subplot();
    // The stacking is inside the loop, so its cost counts in both variants.
    pe.plot_spectra_stack(*ax, b.stack_spectra(0.6, true), 1.2);
    if (state.range(0) == 1) paint(fig, buf);
  }
}
BENCHMARK(BM_SpectraStack40x2000)
    ->ArgName("painted")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is constructed, so it is set before that. A
  // platform chosen by the user is kept; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
