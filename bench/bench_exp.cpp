// The experimental workspace through PlotUI: importing a large file into the selectors, the
// plot key on processed data with and without a fit search, and the Raman view. The work runs
// on a worker thread, so the timings are wall-clock (the main thread mostly waits).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/experimental_engine.h"
#include "plot/figure.h"
#include "plot/widgets/figure_canvas.h"
#include "support/scripted_dialogs.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "widget_bench_main.h"

namespace {

using namespace veltrano;
namespace fs = std::filesystem;

// n rows of (x, y(x), extra) written once into the temporary folder.
template <class F>
QString data_file(const char* name, int n, int columns, F y) {
  const fs::path p = fs::temp_directory_path() / name;
  if (!fs::exists(p)) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < n; ++i) {
      const double x = 10.0 * i / (n - 1);
      if (columns == 3)
        std::fprintf(f, "%.6e\t%.6f\t%.5g\n", x, y(x) + 0.01 * u(rng), u(rng) * 1e3);
      else
        std::fprintf(f, "%.6e\t%.6f\n", x, y(x) + 0.01 * u(rng));
    }
    std::fclose(f);
  }
  return QString::fromStdString(p.string());
}

double band(double x) { return 3 * std::exp(-(x - 5) * (x - 5) / 1.28) + 0.2 + 0.1 * x; }

double peak(double x) { return 2 * std::exp(-(x - 5.3) * (x - 5.3) / 0.98); }

double four_peaks(double x) {
  auto lor = [x](double a, double x0, double g) {
    return a * g * g / ((x - x0) * (x - x0) + g * g);
  };
  return lor(10, 2, 0.3) + lor(6, 4.5, 0.4) + lor(8, 6, 0.35) + lor(4, 8.2, 0.5);
}

// The experimental environment open.
struct ExpWindow {
  ScriptedDialogs dialogs;
  MainMenu win{dialogs};
  ExpWindow() {
    win.show();
    win.open_experimental();
    QApplication::processEvents();
  }
  PlotUI* ws() const { return win.workspace(); }
  Controls& c() const { return win.sidebar->controls(); }
  // Ctrl+G typed in a field of the panel, then the paint of the new picture.
  void plot_key() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    QApplication::sendEvent(c().widget("xmin"), &press);
    ws()->canvas->repaint();
  }
};

void check(benchmark::State& state, const ExpWindow& w) {
  if (!w.dialogs.shown.empty())
    state.SkipWithError(w.dialogs.shown.back().text.toStdString().c_str());
}

// The import of 1,000,000 × 3 numbers until the selectors are filled.
void BM_ImportText1Mx3(benchmark::State& state) {
  const QString path = data_file("veltrano_bench_exp_1Mx3.tsv", 1'000'000, 3, band);
  ExpWindow w;
  for (auto _ : state) w.ws()->_import_path(path);
  check(state, w);
  if (w.c().qtext("col_y_selector") != QStringLiteral("Canal 2")) state.SkipWithError("no import");
}
BENCHMARK(BM_ImportText1Mx3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Ctrl+G on 100,000 points with peak normalisation, ALS baseline and smoothing, no fit.
void BM_PlotKey100kProcessedNoFit(benchmark::State& state) {
  ExpWindow w;
  w.ws()->_import_path(data_file("veltrano_bench_exp_100k.tsv", 100'000, 2, band));
  w.c().set("norm_type", QStringLiteral("Pico  (÷ Máximo)"));
  w.c().set("apply_baseline", true);
  w.c().set("baseline_method", QStringLiteral("ALS  (Asymmetric Least Squares)"));
  w.c().set("apply_smooth", true);
  for (auto _ : state) w.plot_key();
  check(state, w);
}
BENCHMARK(BM_PlotKey100kProcessedNoFit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Its parts: the computation and the figure model (0), the painting alone (1).
void BM_PlotKey100kParts(benchmark::State& state) {
  ExpWindow w;
  w.ws()->_import_path(data_file("veltrano_bench_exp_100k.tsv", 100'000, 2, band));
  w.c().set("norm_type", QStringLiteral("Pico  (÷ Máximo)"));
  w.c().set("apply_baseline", true);
  w.c().set("baseline_method", QStringLiteral("ALS  (Asymmetric Least Squares)"));
  w.c().set("apply_smooth", true);
  w.ws()->draw();
  for (auto _ : state) {
    if (state.range(0) == 0)
      w.ws()->draw_experimental();
    else
      w.ws()->canvas->draw();
  }
  check(state, w);
}
BENCHMARK(BM_PlotKey100kParts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// Ctrl+G on 2,000 points with "Ajuste Inteligente (IA)".
void BM_PlotKey2000SmartFit(benchmark::State& state) {
  ExpWindow w;
  w.ws()->_import_path(data_file("veltrano_bench_exp_2000.tsv", 2000, 2, peak));
  w.c().set("fit_type", QStringLiteral("Ajuste Inteligente (IA)"));
  for (auto _ : state) w.plot_key();
  check(state, w);
  if (w.ws()->figure->first_axes()->lines().size() != 2) state.SkipWithError("no fit drawn");
}
BENCHMARK(BM_PlotKey2000SmartFit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The Raman button with 4 Lorentzian peaks on 2,000 points, until the figure is painted.
void BM_Raman4Peaks2000(benchmark::State& state) {
  ExpWindow w;
  w.ws()->_import_path(data_file("veltrano_bench_exp_raman.tsv", 2000, 2, four_peaks));
  w.c().set("raman_n_peaks", QStringLiteral("4"));
  for (auto _ : state) {
    w.ws()->deconvolve_raman();
    w.ws()->canvas->repaint();
  }
  check(state, w);
}
BENCHMARK(BM_Raman4Peaks2000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Its parts: the view without painting (0), the paint of its figure alone (1).
void BM_Raman4Peaks2000Parts(benchmark::State& state) {
  ExpWindow w;
  w.ws()->_import_path(data_file("veltrano_bench_exp_raman.tsv", 2000, 2, four_peaks));
  w.c().set("raman_n_peaks", QStringLiteral("4"));
  w.ws()->deconvolve_raman();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      w.ws()->figure->clear();
      w.ws()->deconvolve_raman();
    } else {
      w.ws()->canvas->draw();
    }
  }
  check(state, w);
}
BENCHMARK(BM_Raman4Peaks2000Parts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_widget_benchmarks(argc, argv); }
