// Project file (save, quick save, open) and figure export (PNG at 300 dpi, vector PDF).

#include "core/user_error.h"
#include "io/save_file.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/arrow_manager.h"
#include "ui/dialogs.h"
#include "ui/plot_ui.h"
#include "ui/project/annotations.h"
#include "ui/project_file.h"
#include "ui/sidebar_ui.h"
#include "ui/text_manager.h"

namespace veltrano {

namespace {

const std::vector<FileFilter> kProjectFilter = {
    {QStringLiteral("Projeto VELTRANO"), QStringLiteral("*.vlp")}};

}  // namespace

void PlotUI::save_project() {
  const auto path = dialogs().save_file(this, QStringLiteral("Salvar Projeto"), kProjectFilter,
                                        QStringLiteral(".vlp"));
  if (!path) return;
  last_saved_file = std::filesystem::path(path->toStdString());
  _write_project(*last_saved_file);
}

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
    project[section::kFigureDrawn] = !figure->axes().empty();
    project[section::kAnnotations] =
        project::encode_annotations(text_manager->boxes, arrow_manager->arrows);
    check_member_sizes(project);
    const std::string text = format_project(project);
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
  if (drawn != project.end() && drawn->is_boolean() && drawn->get<bool>()) {
    draw();
    // After the drawing, which forgets the annotations of a mosaic; on the axes they stood on.
    text_manager->boxes = std::move(annotations.boxes);
    arrow_manager->arrows = std::move(annotations.arrows);
    if (!figure->axes().empty() &&
        (!text_manager->boxes.empty() || !arrow_manager->arrows.empty())) {
      _render_annotations(figure->last_axes().get());
      canvas->draw();
    }
  }
  if (!notes.isEmpty())
    dialogs().info(this, QStringLiteral("Projeto aberto com avisos"),
                   notes.join(QStringLiteral("\n\n")));
}

namespace {

// One export: the save dialog, the writer, then the box with the path (or the error).
void export_figure(PlotUI* ws, const QString& kind, const QString& pattern, double dpi,
                   void (*writer)(const plot::Figure&, const QString&,
                                  const plot::ExportOptions&)) {
  const auto path = ws->dialogs().save_file(
      ws, QStringLiteral("Exportar ") + kind,
      {{kind, pattern}, {QStringLiteral("Todos"), QStringLiteral("*.*")}}, pattern.mid(1));
  if (!path) return;
  try {
    plot::ExportOptions o;
    o.dpi = dpi;
    o.tight = true;
    o.pad_inches = 0.1;
    writer(*ws->figure, *path, o);
  } catch (const std::exception& e) {
    ws->dialogs().error(ws, QStringLiteral("Erro ao exportar ") + kind,
                        QString::fromStdString(error_text(e)));
    return;
  }
  ws->dialogs().info(ws, kind + QStringLiteral(" exportado"), *path);
}

}  // namespace

void PlotUI::save_png() {
  export_figure(this, QStringLiteral("PNG"), QStringLiteral("*.png"), 300, &plot::save_png);
}

// Vector; raster parts (if any) at the figure's own resolution.
void PlotUI::save_pdf() {
  export_figure(this, QStringLiteral("PDF"), QStringLiteral("*.pdf"), figure->dpi(),
                &plot::save_pdf);
}

}  // namespace veltrano
