// Project file (save, quick save, open) and figure export (PNG at 300 dpi, vector PDF).

#include <cmath>
#include <QFileInfo>

#include "core/batch_engine.h"
#include "core/experimental_engine.h"
#include "core/user_error.h"
#include "io/save_file.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/arrow_manager.h"
#include "ui/dialogs.h"
#include "ui/export_size.h"
#include "ui/plot_ui.h"

#include "ui/batch/batch_controller.h"
#include "ui/experimental/experimental_controller.h"
#include "ui/project/annotations.h"
#include "ui/project/data_entry.h"
#include "ui/project/embedded_table.h"
#include "ui/project/figure_edits.h"
#include "ui/project/figure_history.h"
#include "ui/project/input_sections.h"
#include "ui/project/thermal_lens_files.h"
#include "ui/thermal_lens/thermal_lens_controller.h"
#include "ui/project_file.h"
#include "ui/sidebar_ui.h"
#include "ui/text_manager.h"

namespace veltrano {

namespace {

const std::vector<FileFilter> kProjectFilter = {
    {QStringLiteral("Projeto VELTRANO"), QStringLiteral("*.vlp")}};

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// The environment's inputs beyond the controls: the imported file (its table too when the
// data are included), the hand-marked baseline points, the thermal-lens files, the batch.
void collect_inputs(PlotUI& ws, const Controls& c, const std::filesystem::path& path,
                    ojson& project) {
  if (ws.env != Environment::Experimental) return;
  const bool include = c.checked("include_data", false);
  const auto& d = ws.experimental().dataset();
  if (d.file) {
    const auto& df = d.engine->df();
    project[section::kData] = project::write_data_entry(*d.file, path, include && df ? &*df : nullptr,
                                                        "os dados importados");
  }
  if (const auto& pts = ws.experimental().baseline().points; !pts.empty()) {
    ojson a = ojson::array();
    for (const auto& [x, y] : pts) a.push_back({x, y});
    project[section::kBaselinePoints] = std::move(a);
  }
  if (const auto& files = ws.thermal_lens().files(); !files.empty())
    project[section::kThermalLensFiles] = project::write_thermal_lens_files(files, path, include);
  // A sample keeps its points, not its file: they are what the batch holds.
  if (ws.batch().engine().n() > 0) {
    ojson a = ojson::array();
    for (const auto& smp : ws.batch().engine().samples()) {
      DataTable t;
      t.names = {"x", "y"};
      t.columns = {smp.x, smp.y};
      ojson e = {{"label", smp.label}, {"table", project::encode_table(t)}};
      if (smp.color) e["color"] = *smp.color;
      a.push_back(std::move(e));
    }
    project[section::kBatchSamples] = std::move(a);
  }
}

QString file_name(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

using project::baseline_points_of;

// The environment's inputs of an opened project; what could not come back is added to notes.
// True when the imported data are back (or the environment has none).
bool restore_inputs(PlotUI& ws, const json& project, QStringList& notes) {
  if (ws.env != Environment::Experimental) return true;
  const std::filesystem::path where = ws.last_saved_file.value_or(std::filesystem::path());
  const auto say = [&](const std::exception& e) { notes << QString::fromStdString(error_text(e)); };
  bool data_back = false;
  if (const auto it = project.find(section::kData); it != project.end()) {
    try {
      auto entry = project::read_data_entry(*it, where, "os dados importados");
      if (entry.table) {
        // The included table, even where the file is still there: it is what was saved.
        ws.experimental().use_table(std::move(*entry.table),
                                    entry.file.empty() ? where : entry.file);
        data_back = true;
      } else if (std::error_code ec;
                 !entry.file.empty() && std::filesystem::is_regular_file(entry.file, ec)) {
        ws.experimental().import_path(file_name(entry.file));
        data_back = ws.experimental().dataset().file.has_value();
      } else if (!entry.file.empty()) {
        notes << (std::filesystem::exists(entry.file, ec)
                      ? QStringLiteral("O arquivo de dados não é um arquivo comum: %1")
                      : QStringLiteral("O arquivo de dados não foi encontrado: %1"))
                         .arg(file_name(entry.file)) +
                     QStringLiteral("\nO restante do projeto foi restaurado.");
      }
    } catch (const std::exception& e) {
      say(e);
    }
  }
  // A project of this environment without samples had an empty batch.
  const auto mode = project.find("mode");
  if (project.find(section::kBatchSamples) == project.end() && mode != project.end() &&
      *mode == "experimental" && ws.batch().engine().n() > 0) {
    ws.batch().engine().clear();
    ws.batch().update_label();
  }
  if (const auto it = project.find(section::kBatchSamples); it != project.end()) {
    ws.batch().engine().clear();
    try {
      for (auto& smp : project::batch_samples_of(*it))
        ws.batch().engine().add_sample(std::move(smp.label), smp.x, smp.y, std::move(smp.color));
    } catch (const std::exception& e) {
      say(e);
    }
    ws.batch().update_label();
  }
  // Files with their tables come back with them; a file by path alone if it is still there.
  if (const auto it = project.find(section::kThermalLensFiles); it != project.end()) {
    auto back = project::read_thermal_lens_files(*it, where);
    for (const auto& n : back.notes) notes << QString::fromStdString(n);
    ws.thermal_lens().restore_files(std::move(back.files));
  } else if (mode != project.end() && *mode == "experimental" && !ws.thermal_lens().files().empty()) {
    ws.thermal_lens().restore_files({});
  }
  return data_back;
}


// The presses of the figure, unless one of them holds a control too long for a file.
std::optional<ojson> history_section(const std::vector<project::FigurePress>& presses,
                                     const ojson& project) {
  try {
    for (const auto& p : presses) check_member_sizes(p.controls);
  } catch (const UserError&) {
    return std::nullopt;
  }
  return project::encode_history(presses, project);
}

bool fits_size(const ojson& project, std::size_t bytes) {
  try {
    check_project_size(project, bytes);
  } catch (const UserError&) {
    return false;
  }
  return true;
}

// The presses an opened project makes: its history, or the one action of the earlier files
// (with the project's own controls, null).
std::vector<project::FigurePress> presses_of(const json& project, QStringList& notes) {
  if (const auto it = project.find(section::kFigureHistory); it != project.end()) {
    try {
      auto presses = project::decode_history(*it, project);
      if (!presses.empty()) return presses;
    } catch (const std::exception& e) {
      notes << QString::fromStdString(error_text(e));
    }
  }
  const auto action = project.find(section::kFigureAction);
  std::string by = action != project.end() && action->is_string() ? action->get<std::string>() : "";
  if (by.empty()) by = "draw";
  return {project::FigurePress{by, nullptr, nullptr}};
}

// The thermal-lens and batch pages draw their own files and samples.
bool draws_the_pages(const std::string& action) {
  return action.starts_with("tl_") || action.starts_with("batch_");
}

// Each press again with its own controls, then the project's. The rest draws the imported
// data, so without them only the pages' presses are made.
void press_all_again(PlotUI& ws, const json& project, bool data_back, QStringList& notes) {
  Controls& c = ws.sidebar()->controls();
  const auto presses = presses_of(project, notes);
  for (const auto& p : presses) {
    if (!data_back && !draws_the_pages(p.action)) continue;
    if (!p.controls.is_null()) {
      const json controls(p.controls);
      apply_project(controls, c);
      apply_project_after_data(controls, c);
    }
    ws.press_again(p, notes);
  }
  if (presses.back().controls.is_null()) return;
  apply_project(project, c);
  apply_project_after_data(project, c);
  // A view turned after the last press is in the sliders alone.
  const json& last = presses.back().controls;
  for (const char* key : {"elev", "azim", "alpha", "alpha_floor"})
    if (last.value(key, json()) != project.value(key, json())) {
      ws._on_view_slider();
      return;
    }
}

}  // namespace

// The chosen path is remembered, so that quick_save can write there again without a dialog.
void PlotUI::save_project() {
  const auto path = dialogs().save_file(this, QStringLiteral("Salvar Projeto"), kProjectFilter,
                                        QStringLiteral(".vlp"));
  if (!path) return;
  last_saved_file = std::filesystem::path(path->toStdString());
  _write_project(*last_saved_file);
}

// Falls back to the dialog until a project has been saved or opened in this session.
void PlotUI::quick_save() {
  if (last_saved_file) {
    _write_project(*last_saved_file);
    return;
  }
  save_project();
}

bool PlotUI::_write_project(const std::filesystem::path& path) {
  SidebarUI* s = sidebar();
  if (!s) return false;
  const QString qpath = QString::fromStdString(path.string());
  try {
    auto project = collect_project(s->controls(), mode);
    project[section::kMosaicOpen] = s->_mosaic_expanded;
    const bool drawn = !figure->axes().empty();
    project[section::kFigureDrawn] = drawn;
    const auto& presses = figure_history->presses();
    std::optional<ojson> history;
    if (drawn && !presses.empty()) {
      // The earlier format's one action (the plot button's is empty), for the versions that
      // read only it.
      if (presses.back().action != "draw") project[section::kFigureAction] = presses.back().action;
      history = history_section(presses, project);
    }
    if (drawn) project[section::kFigureEdits] = project::capture_figure_edits(*figure);
    project[section::kAnnotations] =
        project::encode_annotations(text_manager->boxes, arrow_manager->arrows);
    if (env == Environment::Experimental && experimental().baseline().marking)
      project[section::kBaselineMarking] = true;
    collect_inputs(*this, s->controls(), path, project);
    check_member_sizes(project);
    if (history) project[section::kFigureHistory] = std::move(*history);
    std::string text = format_project(project);
    if (history && !fits_size(project, text.size())) {
      // Without its presses the project still saves; the figure then comes back from the last.
      project.erase(section::kFigureHistory);
      text = format_project(project);
    }
    check_project_size(project, text.size());
    io::save_file(qpath, text);
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro ao salvar projeto"),
                    QStringLiteral("Não foi possível gravar o projeto em:\n%1\n\nMotivo: %2.")
                        .arg(qpath, QString::fromStdString(error_text(e))));
    return false;
  }
  return true;
}

void PlotUI::load_project() {
  const auto path = dialogs().open_file(this, QStringLiteral("Abrir Projeto"), kProjectFilter);
  if (!path) return;
  nlohmann::json project;
  try {
    project = parse_project(read_project_file(*path));
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro"), QString::fromStdString(error_text(e)));
    return;
  }
  last_saved_file = std::filesystem::path(path->toStdString());
  SidebarUI* s = sidebar();
  if (!s) return;
  if (project_version(project) < 2) {
    // The first format: its controls, nothing drawn.
    apply_project(project, s->controls());
    return;
  }
  // What could not come back is said once, after everything else is restored.
  QStringList notes;
  if (const auto notice = newer_format_notice(project)) notes << QString::fromStdString(*notice);
  _clear_canvas();
  apply_project(project, s->controls());
  const bool data_back = restore_inputs(*this, project, notes);
  apply_project_after_data(project, s->controls());
  if (const auto it = project.find(section::kMosaicOpen);
      it != project.end() && it->is_boolean() && it->get<bool>() != s->_mosaic_expanded)
    s->_toggle_mosaic();
  project::Annotations annotations;
  if (const auto it = project.find(section::kAnnotations); it != project.end()) {
    try {
      annotations = project::decode_annotations(*it);
    } catch (const std::exception& e) {
      notes << QString::fromStdString(error_text(e));
    }
  }
  const auto drawn = project.find(section::kFigureDrawn);
  std::optional<json> baseline_points;
  if (const auto it = project.find(section::kBaselinePoints);
      it != project.end() && env == Environment::Experimental)
    baseline_points = *it;
  if (drawn != project.end() && drawn->is_boolean() && drawn->get<bool>()) {
    press_all_again(*this, project, data_back, notes);
    // After the drawing, which forgets the annotations of a mosaic; on the axes they stood on.
    text_manager->boxes = std::move(annotations.boxes);
    arrow_manager->arrows = std::move(annotations.arrows);
    if (!figure->axes().empty()) {
      if (!text_manager->boxes.empty() || !arrow_manager->arrows.empty())
        _render_annotations(figure->last_axes().get());
      if (const auto edits = project.find(section::kFigureEdits); edits != project.end()) {
        // An edit the figure cannot take costs only the edits.
        try {
          project::reapply_figure_edits(*figure, *edits);
        } catch (const std::exception&) {
          notes << QStringLiteral(
              "As edições feitas à mão na figura (legendas, curvas deslocadas, zoom) não puderam "
              "ser restauradas.");
        }
      }
      canvas->draw();
    }
  }
  if (baseline_points) {
    try {
      experimental().restore_baseline_points(baseline_points_of(*baseline_points));
    } catch (const std::exception& e) {
      notes << QString::fromStdString(error_text(e));
    }
  }
  // Marking goes on where it stood, without its first explanation again.
  if (const auto it = project.find(section::kBaselineMarking);
      it != project.end() && it->is_boolean() && it->get<bool>() &&
      env == Environment::Experimental && !figure->axes().empty())
    experimental().start_manual_baseline(false);
  if (!notes.isEmpty())
    dialogs().info(this, QStringLiteral("Projeto aberto com avisos"),
                   notes.join(QStringLiteral("\n\n")));
}

namespace {

// One export: the save dialog, the writer, then the box with the path (or the error).
void export_figure(PlotUI* ws, const QString& kind, const QString& pattern, double dpi,
                   void (*writer)(const plot::Figure&, const QString&,
                                  const plot::ExportOptions&)) {
  // The size and resolution of the style tab, checked before a file is asked for.
  ExportSize size;
  try {
    if (SidebarUI* s = ws->sidebar()) size = read_export_size(s->controls());
    if (size.dpi) dpi = *size.dpi;
    if (kind == QStringLiteral("PNG"))
      check_export_pixels(size.width_in.value_or(ws->figure->width_inches()),
                          size.height_in.value_or(ws->figure->height_inches()), dpi);
  } catch (const std::exception& e) {
    ws->dialogs().error(ws, QStringLiteral("Erro ao exportar ") + kind,
                        QString::fromStdString(error_text(e)));
    return;
  }
  const auto path = ws->dialogs().save_file(
      ws, QStringLiteral("Exportar ") + kind,
      {{kind, pattern}, {QStringLiteral("Todos"), QStringLiteral("*.*")}}, pattern.mid(1));
  if (!path) return;
  try {
    plot::ExportOptions o;
    o.dpi = dpi;
    o.tight = true;
    o.pad_inches = 0.1;
    plot::Figure& fig = *ws->figure;
    if (size.width_in) {
      // A chosen size is the picture's exact size: the figure is laid out at it, uncropped, and
      // given back its own afterwards.
      const double w = fig.width_inches(), h = fig.height_inches();
      o.tight = false;
      fig.set_size_inches(*size.width_in, *size.height_in);
      try {
        writer(fig, *path, o);
      } catch (...) {
        fig.set_size_inches(w, h);
        throw;
      }
      fig.set_size_inches(w, h);
    } else {
      writer(fig, *path, o);
    }
  } catch (const std::exception& e) {
    ws->dialogs().error(ws, QStringLiteral("Erro ao exportar ") + kind,
                        QString::fromStdString(error_text(e)));
    return;
  }
  ws->dialogs().info(ws, kind + QStringLiteral(" exportado"), *path);
}

}  // namespace

void PlotUI::save_png() {
  // A fixed 300 dpi makes the pixel size independent of the screen resolution of the figure.
  export_figure(this, QStringLiteral("PNG"), QStringLiteral("*.png"), 300, &plot::save_png);
}

// Vector; raster parts (if any) at the figure's own resolution.
void PlotUI::save_pdf() {
  export_figure(this, QStringLiteral("PDF"), QStringLiteral("*.pdf"), figure->dpi(),
                &plot::save_pdf);
}

}  // namespace veltrano
