// The sections of a project beyond its controls, each fed to the decoder that opening a project
// uses: the imported data and its included table, the annotations, the figure's hand edits, the
// presses that drew the figure, the marked baseline points, the batch samples and the
// thermal-lens files. Each section must give a value or a UserError with a message; any other
// exception, a crash, a hang or an unbounded allocation is a finding. What is decoded is also
// used as the workspace would use it (the table loaded, the points made a baseline, the samples
// added, the tables averaged, the edits put on a small figure that is drawn) and written back,
// which must read back the same.
// Seeds: fuzz/seeds/project (a project with every section, among the others).

#include <QApplication>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch_engine.h"
#include "core/experimental_engine.h"
#include "core/user_error.h"
#include "plot/axes.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/line.h"
#include "plot/polar_axes.h"
#include "ui/project/annotations.h"
#include "ui/project/data_entry.h"
#include "ui/project/embedded_table.h"
#include "ui/project/figure_edits.h"
#include "ui/project/figure_history.h"
#include "ui/project/input_sections.h"
#include "ui/project/thermal_lens_files.h"
#include "ui/project_file.h"

namespace {

using namespace veltrano;
using json = nlohmann::json;

QApplication* app = nullptr;

// Nowhere on disk: relative paths resolve below it and name no file.
const std::filesystem::path kWhere = "/nonexistent-veltrano-fuzz/p.vlp";

[[noreturn]] void finding(const char* section, const char* what) {
  std::fprintf(stderr, "section %s: %s\n", section, what);
  std::abort();
}

bool valid_utf8(std::string_view s) {
  const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A refusal says something readable, never the JSON library's own words.
void check_message(const char* section, const UserError& e) {
  const std::string_view m = e.what();
  if (m.empty() || !valid_utf8(m) || m.find("[json.exception") != std::string_view::npos)
    finding(section, e.what());
}

// VELTRANO_FUZZ_VERBOSE set: each section's outcome on stderr (to see what the seeds reach).
const bool verbose = std::getenv("VELTRANO_FUZZ_VERBOSE") != nullptr;

template <class F>
void guarded(const char* name, F&& f) {
  try {
    f();
    if (verbose) std::fprintf(stderr, "  %s: value\n", name);
  } catch (const UserError& e) {
    check_message(name, e);
    if (verbose) std::fprintf(stderr, "  %s: refused: %s\n", name, e.what());
  } catch (const std::exception& e) {
    finding(name, e.what());
  }
}

bool same_bits(const DataTable& a, const DataTable& b) {
  if (a.names != b.names || a.columns.size() != b.columns.size()) return false;
  for (std::size_t k = 0; k < a.columns.size(); ++k)
    if (a.columns[k].size() != b.columns[k].size() ||
        std::memcmp(a.columns[k].data(), b.columns[k].data(),
                    sizeof(double) * static_cast<std::size_t>(a.columns[k].size())) != 0)
      return false;
  return true;
}

// An included table, written back as saving would, reads back to the same bits.
void round_trip(const char* name, const DataTable& t) {
  const auto again = project::decode_table(project::encode_table(t), "a tabela");
  if (!same_bits(t, again)) finding(name, "the table written back reads back differently");
}

// Plain axes and polar axes with two labelled curves and a legend each, as a drawing leaves them.
std::unique_ptr<plot::Figure> small_figure() {
  auto fig = std::make_unique<plot::Figure>(3, 2, 40);
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(6, 0, 5);
  const auto curves = [&](plot::Axes& ax) {
    plot::LineProps a, b;
    a.label = "a";
    b.label = "b";
    plot::plot(ax, x, x.square(), a);
    plot::plot(ax, x, Eigen::ArrayXd::Constant(6, 1.5), b);
    ax.legend();
  };
  curves(*fig->add_subplot(1, 2, 1));
  curves(*fig->add_subplot<plot::PolarAxes>(1, 2, 2));
  return fig;
}

}  // namespace

// Fontconfig keeps its font cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libFuzzer reads its flags after this call, so defaults can be added here: the length limit
  // and the sections' words (project_sections.dict beside this file).
  static std::vector<char*> args(*argv, *argv + *argc);
  const auto given = [&](std::string_view flag) {
    return std::any_of(args.begin() + 1, args.end(), [&](const char* a) {
      return a && std::string_view(a).starts_with(flag);
    });
  };
  static char max_len[] = "-max_len=1200000";
  static std::string dict =
      "-dict=" + (std::filesystem::path(__FILE__).parent_path() / "project_sections.dict").string();
  const bool add_len = !given("-max_len="), add_dict = !given("-dict=") &&
                                                      std::filesystem::exists(dict.substr(6));
  if (add_len) args.insert(args.begin() + 1, max_len);
  if (add_dict) args.insert(args.begin() + 1, dict.data());
  if (add_len || add_dict) {
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  app = new QApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  json project;
  try {
    project = parse_project(bytes);
  } catch (const UserError& e) {
    check_message("file", e);
    return 0;
  }
  guarded("format", [&] { (void)newer_format_notice(project); });
  const auto find = [&](const char* key) -> const json* {
    const auto it = project.find(key);
    return it == project.end() ? nullptr : &*it;
  };

  if (const json* j = find(section::kData))
    guarded(section::kData, [&] {
      auto e = project::read_data_entry(*j, kWhere, "os dados importados");
      if (!e.table) return;
      round_trip(section::kData, *e.table);
      ExperimentalEngine engine;
      const auto names = engine.load_data(std::move(*e.table));
      if (!names.empty()) (void)engine.get_data_xy(names.front(), names.back());
    });

  if (const json* j = find(section::kAnnotations))
    guarded(section::kAnnotations, [&] {
      const auto a = project::decode_annotations(*j);
      // Texts come back cut to what saving accepts, so the same records can be saved again.
      const auto again = project::decode_annotations(project::encode_annotations(a.boxes, a.arrows));
      if (again.boxes.size() != a.boxes.size() || again.arrows.size() != a.arrows.size())
        finding(section::kAnnotations, "saved again, the annotations read back differently");
    });

  if (const json* j = find(section::kFigureEdits))
    guarded(section::kFigureEdits, [&] {
      auto fig = small_figure();
      project::reapply_figure_edits(*fig, *j);
      (void)project::capture_figure_edits(*fig);
      plot::ExportOptions o;
      o.dpi = 20;
      (void)plot::render_image(*fig, o);
    });

  if (const json* j = find(section::kFigureHistory))
    guarded(section::kFigureHistory, [&] {
      const auto presses = project::decode_history(*j, project);
      for (const auto& p : presses)
        if (p.action == "manual_baseline" && p.inputs.is_array())
          guarded("press inputs", [&] { (void)project::baseline_points_of(json(p.inputs)); });
      // Written back against the project's own controls, the presses read back the same.
      nlohmann::ordered_json now = nlohmann::ordered_json::object();
      for (const auto& [key, value] : project.items()) now[key] = nlohmann::ordered_json(value);
      const auto again =
          project::decode_history(json(project::encode_history(presses, now)), project);
      if (again.size() != presses.size()) finding(section::kFigureHistory, "a press was lost");
      for (std::size_t k = 0; k < again.size(); ++k)
        if (again[k].action != presses[k].action || again[k].controls != presses[k].controls)
          finding(section::kFigureHistory, "saved again, a press reads back differently");
    });

  if (const json* j = find(section::kBaselinePoints))
    guarded(section::kBaselinePoints, [&] {
      const auto pts = project::baseline_points_of(*j);
      if (pts.empty()) return;
      const Eigen::ArrayXd b =
          ExperimentalEngine::compute_manual_baseline(Eigen::ArrayXd::LinSpaced(64, -10, 10), pts);
      if (b.size() != 64) finding(section::kBaselinePoints, "a baseline of another length");
    });

  if (const json* j = find(section::kBatchSamples))
    guarded(section::kBatchSamples, [&] {
      auto samples = project::batch_samples_of(*j);
      ExperimentalEngine exp;
      BatchEngine batch(exp);
      for (auto& s : samples) batch.add_sample(std::move(s.label), s.x, s.y, std::move(s.color));
      if (batch.n() != samples.size()) finding(section::kBatchSamples, "a sample was lost");
    });

  if (const json* j = find(section::kThermalLensFiles))
    guarded(section::kThermalLensFiles, [&] {
      auto back = project::read_thermal_lens_files(*j, kWhere);
      for (const auto& n : back.notes)
        if (n.empty() || !valid_utf8(n)) finding(section::kThermalLensFiles, n.c_str());
      // Only the included tables: a path alone would be read from the disk.
      std::vector<TlFile> included;
      std::vector<const DataTable*> tables;
      for (auto& f : back.files)
        if (f.table) included.push_back(std::move(f));
      for (const auto& f : included) {
        round_trip(section::kThermalLensFiles, *f.table);
        tables.push_back(&*f.table);
      }
      try {
        (void)project::write_thermal_lens_files(included, kWhere, true);
      } catch (const UserError& e) {
        finding(section::kThermalLensFiles, e.what());  // opened, but could not be saved again
      }
      if (tables.empty()) return;
      ExperimentalEngine engine;
      guarded("thermal-lens mean", [&] { (void)engine.average_tl_tables(tables, 0, 1); });
    });
  return 0;
}
