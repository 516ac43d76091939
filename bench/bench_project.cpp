// Saving and opening a project whose data are included: 1,000,000 rows of two columns
// (x and a noisy signal), the way "Incluir dados no projeto" writes them. First the file alone
// (the project's text, the atomic write, the read and the decoding), then through the
// experimental workspace: the whole save, and the whole opening until the figure of the
// million points is drawn again (wall-clock: the drawing's computation runs on a worker).

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>
#include <cmath>
#include <filesystem>

#include <QApplication>

#include "io/save_file.h"
#include "plot/widgets/figure_canvas.h"
#include "support/scripted_dialogs.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "widget_bench_main.h"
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

// A project of the experimental environment with the million rows included, drawn when saved.
QString drawn_project() {
  const QString path = QDir::tempPath() + QStringLiteral("/veltrano_bench_project/desenhado.vlp");
  const DataTable t = million_rows();
  nlohmann::ordered_json p;
  p["mode"] = "experimental";
  p["format_version"] = veltrano::kProjectFormatVersion;
  p["include_data"] = 1;
  p["col_x_selector"] = t.names[0];
  p["col_y_selector"] = t.names[1];
  p["figure_drawn"] = true;
  p["data"] = veltrano::project::write_data_entry("/dados/medida.csv", path.toStdString(), &t);
  veltrano::io::save_file(path, veltrano::format_project(p));
  return path;
}

struct ExpWindow {
  veltrano::ScriptedDialogs dialogs;
  veltrano::MainMenu win{dialogs};
  ExpWindow() {
    win.show();
    win.open_experimental();
    QApplication::processEvents();
  }
  veltrano::PlotUI* ws() const { return win.workspace(); }
  void open(const QString& path) {
    dialogs.file_answers.push_back(path);
    ws()->load_project();
    ws()->canvas->repaint();
  }
};

void BM_WorkspaceOpenMillionRows(benchmark::State& state) {
  const QString path = drawn_project();
  ExpWindow w;
  for (auto _ : state) w.open(path);
  if (!w.dialogs.shown.empty() && w.dialogs.shown.back().kind != veltrano::ScriptedDialogs::Kind::OpenFile)
    state.SkipWithError(w.dialogs.shown.back().text.toStdString().c_str());
}
BENCHMARK(BM_WorkspaceOpenMillionRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorkspaceSaveMillionRows(benchmark::State& state) {
  ExpWindow w;
  w.open(drawn_project());
  const std::filesystem::path out = (QDir::tempPath() + QStringLiteral("/veltrano_bench_project/salvo.vlp")).toStdString();
  for (auto _ : state)
    if (!w.ws()->_write_project(out)) state.SkipWithError("save failed");
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}
BENCHMARK(BM_WorkspaceSaveMillionRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_widget_benchmarks(argc, argv); }
