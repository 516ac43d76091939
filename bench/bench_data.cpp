// Data loading and signal operations at the sizes the workbench promises to handle.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/experimental/loader.h"
#include "core/experimental_engine.h"
#include "numeric/savgol.h"

namespace {

namespace fs = std::filesystem;

// 1,000,000 rows of three tab-separated columns written like an instrument export (~31 MB).
const fs::path& text_file() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "veltrano_bench_1M.tsv";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 1'000'000; ++i) {
      std::fprintf(f, "%.6e\t%.6f\t%.5g\n", i * 1e-5, std::sin(i * 1e-3) + 0.01 * u(rng),
                   u(rng) * 1e3);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

long max_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_LoadText1M(benchmark::State& state) {
  const fs::path& p = text_file();
  // Peak memory growth of the process over the first load, against the table it produced.
  static const double growth = [&] {
    veltrano::ExperimentalEngine first;
    const long before = max_rss_kib();
    first.load_file(p);
    const double table_kib = 3.0 * 8 * 1e6 / 1024;
    return (max_rss_kib() - before) / table_kib;
  }();
  veltrano::ExperimentalEngine engine;
  for (auto _ : state) {
    auto names = engine.load_file(p);
    benchmark::DoNotOptimize(names);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
  state.counters["peak_rss_growth_per_table"] = growth;
}
// Registered first so that the memory high-water mark is not raised by other benchmarks.
BENCHMARK(BM_LoadText1M)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same text parsed from memory: the share of the load that is not reading the file.
void BM_ParseText1MInMemory(benchmark::State& state) {
  std::FILE* f = std::fopen(text_file().c_str(), "rb");
  std::string text(fs::file_size(text_file()), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  for (auto _ : state) {
    veltrano::experimental::TextTableParser parser;
    parser.set_expected_bytes(text.size());
    parser.feed_buffer(text.data(), text.data() + text.size());  // no commas: left as it was
    benchmark::DoNotOptimize(parser.finish());
  }
}
BENCHMARK(BM_ParseText1MInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Als100k(benchmark::State& state) {
  const int n = 100'000;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(n, 0, 1);
  const Eigen::ArrayXd y = (20 * x).sin() + 3 * x + (-((x - 0.5) / 0.01).square()).exp();
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltrano::ExperimentalEngine::_als_baseline(x, y, 1e5, 0.01, 15));
  }
}
BENCHMARK(BM_Als100k)->Unit(benchmark::kMillisecond);

void BM_Savgol1M(benchmark::State& state) {
  const int n = 1'000'000;
  const Eigen::ArrayXd y = Eigen::ArrayXd::LinSpaced(n, 0, 100).sin();
  for (auto _ : state) benchmark::DoNotOptimize(veltrano::numeric::savgol_filter(y, 11, 3));
}
BENCHMARK(BM_Savgol1M)->Unit(benchmark::kMillisecond);

void BM_MinimumBaseline100k(benchmark::State& state) {
  const int n = 100'000;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(n, 0, 1);
  const Eigen::ArrayXd y = 100 * (20 * x).sin() + 300 * x;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltrano::ExperimentalEngine::correct_baseline(x, y, "Mínimo Local"));
  }
}
BENCHMARK(BM_MinimumBaseline100k)->Unit(benchmark::kMillisecond);

void BM_CycleAverage1M(benchmark::State& state) {
  const int n = 1'000'000;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(n, 0, n - 1) * 1e-6;
  const Eigen::ArrayXd y = (2 * M_PI * x / 0.0123).sin();
  veltrano::ExperimentalEngine engine;
  for (auto _ : state) benchmark::DoNotOptimize(engine.average_tl_intra(x, y));
}
BENCHMARK(BM_CycleAverage1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
