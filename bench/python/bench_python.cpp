// SPDX-License-Identifier: GPL-3.0-or-later
// Raman spectra of 2,000 points with three Lorentzians: one deconvolution by the engine and the
// same call through the Python module, and batches of many spectra through veltrano-lote, on
// this process's cores (pin with taskset) and on a 15-worker Dask cluster. The number of
// spectra of the batches: VELTRANO_BENCH_SPECTRA (default 10000); the files are written once
// to the temporary folder.

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/experimental_engine.h"
#include "numeric/cancel.h"

namespace py = pybind11;
namespace fs = std::filesystem;
using veltrano::ArrayXd;

namespace {

constexpr int kPoints = 2000;

struct Spectrum {
  ArrayXd x, y;
};

Spectrum spectrum(std::mt19937_64& rng) {
  std::normal_distribution<double> noise(0.0, 0.01);
  std::uniform_real_distribution<double> shift(-8.0, 8.0), scale(0.7, 1.3);
  const double s = shift(rng), a = scale(rng);
  Spectrum out{ArrayXd::LinSpaced(kPoints, 100.0, 1800.0), ArrayXd(kPoints)};
  const double peaks[3][3] = {{1.0, 520, 12}, {0.6, 980, 20}, {0.35, 1350, 30}};
  for (int i = 0; i < kPoints; ++i) {
    double v = 0;
    for (const auto& p : peaks) {
      const double d = out.x[i] - p[1] - s, g = p[2];
      v += a * p[0] * g * g / (d * d + g * g);
    }
    out.y[i] = v + noise(rng);
  }
  return out;
}

int spectra_count() {
  const char* n = std::getenv("VELTRANO_BENCH_SPECTRA");
  return n ? std::max(1, std::atoi(n)) : 10000;
}

// The batch's files, written once (same seed: the same files every time).
std::vector<std::string> spectrum_files() {
  const int n = spectra_count();
  const fs::path dir = fs::temp_directory_path() / ("veltrano_bench_raman_" + std::to_string(n));
  std::vector<std::string> files;
  std::mt19937_64 rng(31);
  const bool ready = fs::exists(dir / "ready");
  fs::create_directories(dir);
  for (int k = 0; k < n; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "raman_%05d.txt", k);
    files.push_back((dir / name).string());
    const Spectrum s = spectrum(rng);
    if (ready) continue;
    std::FILE* f = std::fopen(files.back().c_str(), "w");
    std::fprintf(f, "# deslocamento intensidade\n");
    for (int i = 0; i < kPoints; ++i) std::fprintf(f, "%.10g %.10g\n", s.x[i], s.y[i]);
    std::fclose(f);
  }
  std::ofstream(dir / "ready") << n;
  return files;
}

void BM_RamanEngine(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const Spectrum s = spectrum(rng);
  const veltrano::ExperimentalEngine exp;
  for (auto _ : state)
    benchmark::DoNotOptimize(exp.raman_deconvolution(s.x, s.y, 3, "Lorentziano"));
}
BENCHMARK(BM_RamanEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the module calls it: under a cancel token of its own, on input copied into fresh arrays.
void BM_RamanEngineAsTheModule(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const Spectrum s = spectrum(rng);
  const veltrano::ExperimentalEngine exp;
  for (auto _ : state) {
    veltrano::numeric::CancelToken token;
    const veltrano::numeric::CancelScope scope(&token);
    const ArrayXd x = s.x, y = s.y;
    benchmark::DoNotOptimize(exp.raman_deconvolution(x, y, 3, "Lorentziano"));
  }
}
BENCHMARK(BM_RamanEngineAsTheModule)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RamanThroughPython(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const Spectrum s = spectrum(rng);
  py::module_ np = py::module_::import("numpy");
  py::object f = py::module_::import("veltrano").attr("raman_deconvolution");
  py::array_t<double> x(kPoints, s.x.data()), y(kPoints, s.y.data());
  py::str shape("Lorentziano");
  for (auto _ : state) benchmark::DoNotOptimize(f(x, y, 3, shape));
}
BENCHMARK(BM_RamanThroughPython)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a call through the module costs beyond the engine's work: two 2,000-point arrays in, a
// cheap engine call (an integral), the result out. An upper bound of the overhead of any call.
void BM_CallOverheadPython(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const Spectrum s = spectrum(rng);
  py::object f = py::module_::import("veltrano").attr("integral");
  py::array_t<double> x(kPoints, s.x.data()), y(kPoints, s.y.data());
  for (auto _ : state) benchmark::DoNotOptimize(f(x, y));
}
BENCHMARK(BM_CallOverheadPython)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IntegralEngine(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const Spectrum s = spectrum(rng);
  for (auto _ : state)
    benchmark::DoNotOptimize(veltrano::ExperimentalEngine::calculate_integral(s.x, s.y));
}
BENCHMARK(BM_IntegralEngine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void run_lote(benchmark::State& state, const std::string& options) {
  const std::vector<std::string> files = spectrum_files();
  const fs::path list = fs::temp_directory_path() / "veltrano_bench_raman_args";
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f << '\n';
  }
  const std::string csv = (fs::temp_directory_path() / "veltrano_bench_raman.csv").string();
  const std::string cmd = VELTRANO_LOTE " --silencioso --raman 3 --lista " + list.string() + " " +
                          options + " --csv " + csv;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("veltrano-lote failed");
  }
  // Every spectrum is in the table (one header line).
  std::ifstream table(csv);
  std::size_t lines = 0;
  for (std::string line; std::getline(table, line);) ++lines;
  if (lines != files.size() + 1) state.SkipWithError("the table lacks spectra");
  state.counters["spectra"] = static_cast<double>(files.size());
}

// On the cores this process may use (taskset -c N: one), one sample after another.
void BM_LoteOneCore(benchmark::State& state) { run_lote(state, "--fios 1"); }
BENCHMARK(BM_LoteOneCore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A 15-worker LocalCluster started by the program, its start included.
void BM_LoteCluster15(benchmark::State& state) { run_lote(state, "--trabalhadores 15"); }
BENCHMARK(BM_LoteCluster15)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same batch on a LocalCluster of 15 (14, …, 1) workers already running (as a lab's cluster
// is): the batch call alone, table included. 14: one core left to the caller and its scheduler;
// the others down to 1 show how the cluster itself scales.
void BM_ClusterBatchRunning(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const std::vector<std::string> files = spectrum_files();
  py::module_::import("multiprocessing").attr("set_executable")(VELTRANO_PYTHON_EXE);
  py::module_ d = py::module_::import("distributed");
  py::module_ v = py::module_::import("veltrano");
  py::dict kw;
  kw["n_workers"] = workers;
  kw["threads_per_worker"] = 1;
  kw["processes"] = true;
  kw["host"] = "127.0.0.1";
  kw["dashboard_address"] = py::none();
  // Set up as veltrano.batch sets up its own cluster.
  py::object env = py::module_::import("veltrano.cluster").attr("worker_environment")();
  py::dict setting;
  setting["distributed.nanny.pre-spawn-environ"] = env;
  py::object scope = py::module_::import("dask").attr("config").attr("set")(setting);
  scope.attr("__enter__")();
  py::object cluster = d.attr("LocalCluster")(**kw);
  scope.attr("__exit__")(py::none(), py::none(), py::none());
  py::object client = d.attr("Client")(cluster);
  client.attr("wait_for_workers")(workers);
  py::object raman = v.attr("RamanFit")(3, "Lorentziano");
  const auto run = [&] {
    py::object out = v.attr("batch")(files, raman, client, py::arg("keep_data") = false);
    benchmark::DoNotOptimize(out.attr("batch").attr("to_csv")());
  };
  for (auto _ : state) run();
  // The same batch once more on the now warm cluster (its processes have run a batch before, as
  // a lab's have): seconds, as a counter.
  const auto t0 = std::chrono::steady_clock::now();
  run();
  state.counters["again_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  client.attr("close")();
  cluster.attr("close")();
  state.counters["spectra"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ClusterBatchRunning)
    ->Arg(15)
    ->Arg(14)
    ->Arg(12)
    ->Arg(8)
    ->Arg(4)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  py::scoped_interpreter python;
  py::module_::import("sys").attr("path").attr("insert")(0, VELTRANO_PYTHON_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
