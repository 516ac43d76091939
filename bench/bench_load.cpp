// Files as labs write them: a comma-separated table of 1,000,000 rows, and the same table as
// an .xlsx workbook written by LibreOffice. Each benchmark reports the peak memory growth of
// its first load against the table it produced.
//
// The workbook is VELTRANO_BENCH_XLSX, or else made once (about 15 s) with LibreOffice from the
// CSV file: soffice --headless --convert-to xlsx. Without either, that benchmark is skipped.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/experimental_engine.h"

namespace {

namespace fs = std::filesystem;

// 1,000,000 rows of three comma-separated columns under a header, as Python's csv module or
// an oscilloscope writes them (~30 MB).
const fs::path& csv_file() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "veltrano_bench_1M.csv";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-1, 1);
    std::fprintf(f, "t,u,v\n");
    for (int i = 0; i < 1'000'000; ++i) {
      std::fprintf(f, "%.6e,%.6f,%.5g\n", i * 1e-5, std::sin(i * 1e-3) + 0.01 * u(rng),
                   u(rng) * 1e3);
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

fs::path xlsx_file() {
  if (const char* env = std::getenv("VELTRANO_BENCH_XLSX")) return env;
  const fs::path p = fs::temp_directory_path() / "veltrano_bench_1M.xlsx";
  if (!fs::exists(p)) {
    const std::string cmd = "soffice --headless --convert-to xlsx --outdir " +
                            fs::temp_directory_path().string() + " " + csv_file().string() +
                            " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
  }
  return fs::exists(p) ? p : fs::path();
}

long max_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void load_bench(benchmark::State& state, const fs::path& p) {
  veltrano::ExperimentalEngine first;
  const long before = max_rss_kib();
  first.load_file(p);
  const double table_kib =
      static_cast<double>(first.df()->columns.size() * first.df()->columns[0].size()) * 8 / 1024;
  const double growth = static_cast<double>(max_rss_kib() - before) / table_kib;
  veltrano::ExperimentalEngine engine;
  for (auto _ : state) {
    auto names = engine.load_file(p);
    benchmark::DoNotOptimize(names);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
  state.counters["rows"] = static_cast<double>(first.df()->columns[0].size());
  state.counters["peak_rss_growth_per_table"] = growth;
}

// The workbook first, while the memory high-water mark is still low.
void BM_LoadXlsx1M(benchmark::State& state) {
  const fs::path p = xlsx_file();
  if (p.empty()) {
    state.SkipWithError("no workbook: set VELTRANO_BENCH_XLSX or install LibreOffice");
    return;
  }
  load_bench(state, p);
}
BENCHMARK(BM_LoadXlsx1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadCsv1M(benchmark::State& state) { load_bench(state, csv_file()); }
BENCHMARK(BM_LoadCsv1M)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
