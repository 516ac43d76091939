// Project file (save, quick save, open) and figure export (PNG at 300 dpi, vector PDF).

#include "core/user_error.h"
#include "io/save_file.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "ui/dialogs.h"
#include "ui/export_size.h"
#include "ui/plot_ui.h"
#include "ui/project_file.h"
#include "ui/sidebar_ui.h"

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
    const auto project = collect_project(s->controls(), mode);
    check_member_sizes(project);
    io::save_file(qpath, format_project(project));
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
  if (SidebarUI* s = sidebar()) apply_project(project, s->controls());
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
  export_figure(this, QStringLiteral("PNG"), QStringLiteral("*.png"), 300, &plot::save_png);
}

// Vector; raster parts (if any) at the figure's own resolution.
void PlotUI::save_pdf() {
  export_figure(this, QStringLiteral("PDF"), QStringLiteral("*.pdf"), figure->dpi(),
                &plot::save_pdf);
}

}  // namespace veltrano
