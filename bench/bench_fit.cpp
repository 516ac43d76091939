// Fitting costs on typical series: the shape-driven search, the best-of-all search, the full
// thermal-lens grid and a four-peak deconvolution.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/experimental/models.h"
#include "core/experimental/raman.h"

namespace {

using veltrano::ArrayXd;
using veltrano::ExperimentalEngine;

ArrayXd add_noise(ArrayXd y, double sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0.0, sigma);
  for (double& v : y) v += n(gen);
  return y;
}

// Numbers to the last bit, to compare builds.
std::string hex(std::string out, double r2, const std::vector<double>& params) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %a", r2);
  out += buf;
  for (double v : params) {
    std::snprintf(buf, sizeof buf, " %a", v);
    out += buf;
  }
  return out;
}

// The winning model with its R² and parameters.
std::string winner(const veltrano::FitResult& r) {
  return hex(r.model, r.r2, r.params.value_or(std::vector<double>{}));
}

// The input of a benchmark in the temporary folder, for bench_fit_peers.py to fit the same
// numbers: "x y" rows at full precision.
void write_input(const char* name, const ArrayXd& x, const ArrayXd& y) {
  std::ofstream out(std::filesystem::temp_directory_path() / name);
  char buf[64];
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", x[i], y[i]);
    out << buf;
  }
}

// A Gaussian peak of 2000 samples with 1 % noise.
struct NoisyGaussian {
  ArrayXd x = ArrayXd::LinSpaced(2000, -5, 5);
  ArrayXd y = add_noise(veltrano::m_gaussian(x, 2.0, 0.3, 0.7), 0.02, 11);
};

// The named Gaussian fit alone (start, fit, R², standard errors): the peer is curve_fit.
void BM_GaussianFit2000(benchmark::State& state) {
  const NoisyGaussian d;
  write_input("veltrano_bench_fit_gauss2000.tsv", d.x, d.y);
  const ExperimentalEngine e;
  veltrano::FitResult r;
  for (auto _ : state) {
    r = e.apply_fit(d.x, d.y, "Gaussiano");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(hex(winner(r), 0.0, r.std_errors.values));
}
BENCHMARK(BM_GaussianFit2000)->Unit(benchmark::kMillisecond);

void BM_SmartFitGaussian(benchmark::State& state) {
  const NoisyGaussian d;
  const ExperimentalEngine e;
  veltrano::FitResult r;
  for (auto _ : state) {
    r = e.apply_fit(d.x, d.y, "Ajuste Inteligente (IA)");
    benchmark::DoNotOptimize(r);
    if (r.model != "Gaussiano") state.SkipWithError("unexpected model");
  }
  state.SetLabel(hex(winner(r), 0.0, r.std_errors.values));
}
BENCHMARK(BM_SmartFitGaussian)->Unit(benchmark::kMillisecond);

void BM_BestOfAllGaussian(benchmark::State& state) {
  const NoisyGaussian d;
  const ExperimentalEngine e;
  veltrano::FitResult r;
  for (auto _ : state) {
    r = e.apply_fit(d.x, d.y, "Automático (Melhor Ajuste)");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(winner(r));
}
BENCHMARK(BM_BestOfAllGaussian)->Unit(benchmark::kMillisecond);

// The best-of-all search over 100,000 samples of a noisy Gaussian: its models are fitted on as
// many cores as the process may use (taskset -c N pins it to one).
void BM_BestOfAll100k(benchmark::State& state) {
  const ArrayXd x = ArrayXd::LinSpaced(100'000, -5, 5);
  const ArrayXd y = add_noise(veltrano::m_gaussian(x, 2.0, 0.3, 0.7), 0.02, 11);
  const ExperimentalEngine e;
  veltrano::FitResult r;
  for (auto _ : state) {
    r = e.apply_fit(x, y, "Automático (Melhor Ajuste)");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(winner(r));
}
BENCHMARK(BM_BestOfAll100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each model of the search alone on the 100,000-point series (the slowest bounds the parallel
// search).
void BM_EachModel100k(benchmark::State& state) {
  const ArrayXd x = ArrayXd::LinSpaced(100'000, -5, 5);
  const ArrayXd y = add_noise(veltrano::m_gaussian(x, 2.0, 0.3, 0.7), 0.02, 11);
  const ExperimentalEngine e;
  const std::string name = veltrano::_all_models()[static_cast<std::size_t>(state.range(0))].first;
  veltrano::FitResult r;
  for (auto _ : state) {
    r = e.apply_fit(x, y, name);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(r.params ? winner(r) : name + " (no fit)");
}
BENCHMARK(BM_EachModel100k)->DenseRange(0, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

// A thermal-lens transient of 1000 samples noisy enough (R² about 0.99) that no start
// reaches the early stop: all 75 starts run.
void BM_ThermalLensFullGrid(benchmark::State& state) {
  const ArrayXd t = ArrayXd::LinSpaced(1000, 1e-4, 0.1);
  const ArrayXd y = add_noise(veltrano::m_thermal_lens_offset(t, 1.0, 0.15, 3e-3, 0.05), 4e-3, 5);
  const ExperimentalEngine e;
  veltrano::ThermalLensResult r;
  for (auto _ : state) {
    r = e.fit_thermal_lens_robust(t, y);
    benchmark::DoNotOptimize(r);
    if (r.r2 > 0.9985) state.SkipWithError("early stop: not the full grid");
  }
  state.SetLabel(hex(hex("", r.r2, r.params), 0.0, r.std_errors.values));
}
BENCHMARK(BM_ThermalLensFullGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RamanFourLorentzians(benchmark::State& state) {
  const ArrayXd x = ArrayXd::LinSpaced(2000, 100, 1700);
  const ArrayXd y = add_noise(
      veltrano::m_lorentzian(x, 120, 400, 15) + veltrano::m_lorentzian(x, 80, 700, 20) +
          veltrano::m_lorentzian(x, 150, 1000, 12) + veltrano::m_lorentzian(x, 60, 1350, 25),
      1.0, 3);
  write_input("veltrano_bench_fit_raman2000.tsv", x, y);
  {
    // The start, for the peer to begin where we do.
    std::ofstream out(std::filesystem::temp_directory_path() / "veltrano_bench_fit_raman2000.p0");
    char buf[32];
    for (double v : veltrano::raman_start(x, y, 4, false).p0) {
      std::snprintf(buf, sizeof buf, "%.17g\n", v);
      out << buf;
    }
  }
  const ExperimentalEngine e;
  veltrano::RamanResult r;
  for (auto _ : state) {
    r = e.raman_deconvolution(x, y, 4, "Lorentziano");
    benchmark::DoNotOptimize(r);
    if (r.r2 < 0.99) state.SkipWithError("poor deconvolution");
  }
  state.SetLabel(hex(hex("", r.r2, r.params), 0.0, r.std_errors.values));
}
BENCHMARK(BM_RamanFourLorentzians)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
