// Batch fitting: 20 thermal-lens samples of 1000 points each, as a mixture
// series would give.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/batch_engine.h"

using veltrano::ArrayXd;
using veltrano::BatchEngine;
using veltrano::ExperimentalEngine;

namespace {

// I(t) = I_p·(1 − θ/(1 + 2·tc/t))² + C, optionally with detector noise of the given spread.
void add_tl_samples(BatchEngine& b, int count, int points, double sigma) {
  // The fixed seed repeats the same noise on every run, so timings and the fitted counts compare
  // like with like.
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int k = 0; k < count; ++k) {
    // Each sample gets its own parameters: k = 0 has θ 0.05, tc 1 ms and amplitude 1.0, k = 19 has
    // θ 0.24, tc 2.9 ms and amplitude 1.38.
    const double theta = 0.05 + 0.01 * k, tc = 1e-3 * (1.0 + 0.1 * k), ip = 1.0 + 0.02 * k;
    ArrayXd x = ArrayXd::LinSpaced(points, 1e-4, 0.05);
    ArrayXd y(points);
    for (int i = 0; i < points; ++i) {
      // For k = 0, f is 1 − 0.05/21 ≈ 0.998 at t = 1e-4 and 1 − 0.05/1.04 ≈ 0.952 at t = 0.05.
      const double f = 1.0 - theta / (1.0 + 2.0 * tc / x[i]);
      y[i] = ip * f * f + 0.02 + sigma * noise(rng);
    }
    b.add_sample("amostra_" + std::to_string(k + 1), x, y);
  }
}

void BM_FitAllThermalLensOffset(benchmark::State& state) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // The noise argument is an integer scaled here: 5 gives a spread of 5e-4.
  add_tl_samples(b, 20, static_cast<int>(state.range(0)),
                 1e-4 * static_cast<double>(state.range(1)));
  for (auto _ : state) {
    const auto& samples = b.fit_all("Lente Térmica + Offset", 35e-6);
    benchmark::DoNotOptimize(samples.front().popt);
  }
  // Counted after the timed loop, so the counters describe the last pass; a sample without an R²
  // counts as 0 and is not good.
  int fitted = 0, good = 0;
  for (const auto& s : b.samples()) {
    fitted += s.popt.has_value();
    good += s.r2.value_or(0.0) > 0.99;
  }
  state.counters["fitted"] = fitted;
  state.counters["r2_gt_0.99"] = good;
}
// Second argument: noise spread in units of 1e-4 (0: clean transients).
BENCHMARK(BM_FitAllThermalLensOffset)
    ->ArgNames({"points", "noise_1e-4"})
    ->Args({1000, 0})
    ->Args({1000, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParamTable(benchmark::State& state) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  add_tl_samples(b, 20, 1000, 0.0);
  // Fitted once before the loop, so the timing covers building the table alone.
  b.fit_all("Lente Térmica + Offset", 35e-6);
  for (auto _ : state) {
    auto t = b.build_param_table(std::vector<std::string>{"θ", "tc"}, true,
                                 std::vector<std::string>{"D"}, {{"θ", 10.0}});
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_ParamTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
