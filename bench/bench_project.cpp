// Saving and opening a project whose data are included: 1,000,000 rows of two columns
// (x and a noisy signal), the way "Incluir dados no projeto" writes them.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>
#include <cmath>
#include <filesystem>

#include "io/save_file.h"
#include "ui/project/data_entry.h"
#include "ui/project_file.h"

namespace {

using veltrano::DataTable;

DataTable million_rows() {
  DataTable t;
  t.names = {"tempo (s)", "sinal (V)"};
  const Eigen::Index n = 1'000'000;
  Eigen::ArrayXd x(n), y(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    x[i] = 1e-6 * static_cast<double>(i);
    y[i] = std::sin(40.0 * x[i]) + 1e-3 * std::cos(7.0 * static_cast<double>(i));
  }
  t.columns = {x, y};
  return t;
}

QString project_path() {
  const QString dir = QDir::tempPath() + QStringLiteral("/veltrano_bench_project");
  QDir().mkpath(dir);
  return dir + QStringLiteral("/com_dados.vlp");
}

// What a save does past the panel: the data entry, the text, the limits, the atomic write.
void save(const DataTable& t, const QString& path) {
  nlohmann::ordered_json p;
  p["mode"] = "experimental";
  p["format_version"] = veltrano::kProjectFormatVersion;
  p["data"] = veltrano::project::write_data_entry("/dados/medida.csv", path.toStdString(), &t);
  veltrano::check_member_sizes(p);
  const std::string text = veltrano::format_project(p);
  veltrano::check_project_size(p, text.size());
  veltrano::io::save_file(path, text);
}

void BM_SaveProjectWithMillionRows(benchmark::State& state) {
  const DataTable t = million_rows();
  const QString path = project_path();
  for (auto _ : state) save(t, path);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path.toStdString()));
}
BENCHMARK(BM_SaveProjectWithMillionRows)->Unit(benchmark::kMillisecond);

void BM_OpenProjectWithMillionRows(benchmark::State& state) {
  const QString path = project_path();
  save(million_rows(), path);
  for (auto _ : state) {
    const auto project = veltrano::parse_project(veltrano::read_project_file(path));
    auto entry = veltrano::project::read_data_entry(project["data"], path.toStdString(),
                                                    "os dados importados");
    benchmark::DoNotOptimize(entry.table->columns[1][999'999]);
  }
}
BENCHMARK(BM_OpenProjectWithMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
