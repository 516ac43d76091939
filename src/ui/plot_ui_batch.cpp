// The batch views: adding samples, fitting them all (with a progress window), the overlay with
// its parameter table, the calibration line, the stacked spectra and the table's exports.

#include <QFileInfo>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "core/batch_engine.h"
#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "core/plot_engine.h"
#include "core/table_export.h"
#include "io/save_file.h"
#include "plot/axes.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/table.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/dialogs.h"
#include "ui/long_work.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

const std::vector<FileFilter> kDataFilters = {
    {QStringLiteral("Dados"), QStringLiteral("*.txt *.csv *.dat *.xlsx *.xls *.ods")},
    {QStringLiteral("Todos"), QStringLiteral("*.*")}};

const QString kEmptyBatch = QStringLiteral("Adicione amostras ao lote primeiro.");

std::optional<double> read_double(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> read_int(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

// Comma-separated pieces, each trimmed, empty ones dropped.
}  // namespace

QString batch_progress_text(int done, int total) {
  return QStringLiteral("Ajustando amostra %1 de %2…").arg(std::min(done + 1, total)).arg(total);
}

namespace {

std::vector<std::string> pieces(const QString& text) {
  std::vector<std::string> out;
  for (const QString& p : text.split(QLatin1Char(',')))
    if (!p.trimmed().isEmpty()) out.push_back(p.trimmed().toStdString());
  return out;
}

struct TableChoice {
  std::optional<std::vector<std::string>> keys;
  std::map<std::string, double> scale;
};

// The table's keys and display factors as typed on the page ("θ, tc"; "θ:10, tc=1e3").
TableChoice table_choice(const Controls& c) {
  TableChoice t;
  const std::vector<std::string> keys = pieces(c.qtext("batch_param_keys"));
  if (!keys.empty()) t.keys = keys;
  QString scale = c.qtext("batch_param_scale").trimmed();
  scale.replace(QLatin1Char('='), QLatin1Char(':'));
  for (const QString& piece : scale.split(QLatin1Char(','))) {
    const auto colon = piece.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const auto factor = read_double(piece.mid(colon + 1));
    if (!factor) continue;
    t.scale[piece.left(colon).trimmed().toStdString()] = *factor;
  }
  return t;
}

}  // namespace

void PlotUI::_connect_analysis_pages() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const std::pair<const char*, void (PlotUI::*)()> commands[] = {
      {"tl_add_file_btn", &PlotUI::tl_add_file},
      {"tl_average_btn", &PlotUI::tl_plot_average},
      {"tl_clear_btn", &PlotUI::tl_clear_files},
      {"tl_intra_btn", &PlotUI::tl_plot_intra},
      {"batch_add_btn", &PlotUI::batch_add_sample},
      {"batch_clear_btn", &PlotUI::batch_clear},
      {"batch_fit_btn", &PlotUI::batch_fit_table},
      {"batch_calib_btn", &PlotUI::batch_calibration},
      {"batch_spectra_btn", &PlotUI::batch_spectra},
      {"batch_export_csv_btn", &PlotUI::batch_export_csv},
      {"batch_export_latex_btn", &PlotUI::batch_export_latex},
  };
  for (const auto& [name, op] : commands) {
    auto* b = s->controls().get<QPushButton>(name);
    if (!b) continue;
    connect(b, &QPushButton::clicked, this, [this, op = op] {
      if (!busy()) (this->*op)();
    });
  }
}

void PlotUI::_batch_update_label() {
  if (SidebarUI* s = sidebar())
    s->controls().set("batch_files_label",
                      QString::number(batch_engine->n()) + QStringLiteral(" amostra(s) no lote"));
}

void PlotUI::batch_add_sample() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const Controls& c = s->controls();
  const auto paths =
      dialogs().open_files(this, QStringLiteral("Adicionar amostra(s) ao lote"), kDataFilters);
  if (!paths || paths->isEmpty()) return;
  auto cx = read_int(c.qtext("batch_col_x", QStringLiteral("0")));
  auto cy = read_int(c.qtext("batch_col_y", QStringLiteral("1")));
  if (!cx || !cy) {
    cx = 0;
    cy = 1;
  }
  int added = 0;
  for (const QString& p : *paths) {
    try {
      batch_engine->add_from_file(p.toStdString(), std::nullopt, *cx, *cy);
      ++added;
    } catch (const std::exception& e) {
      dialogs().warning(this, QStringLiteral("Aviso"),
                        QStringLiteral("Falha em ") + QFileInfo(p).fileName() +
                            QStringLiteral(":\n") + QString::fromUtf8(e.what()));
    }
  }
  _batch_update_label();
  if (added > 0)
    dialogs().info(this, QStringLiteral("Lote"),
                   QString::number(added) + QStringLiteral(" amostra(s) adicionada(s)."));
}

void PlotUI::batch_clear() {
  batch_engine->clear();
  _batch_update_label();
}

std::string PlotUI::_batch_fit() {
  SidebarUI* s = sidebar();
  const Controls* c = s ? &s->controls() : nullptr;
  std::string fit = c && c->has("fit_type") ? c->text("fit_type") : "Ajuste Inteligente (IA)";
  if (fit_choice(fit).kind == FitChoiceKind::None || is_fit_heading(fit))
    fit = "Ajuste Inteligente (IA)";
  std::optional<double> beam;
  std::optional<int> n_cycles;
  bool average = false;
  std::optional<std::map<std::string, std::string>> geometry;
  if (c) {
    const QString radius = c->qtext("batch_beam_radius").trimmed();
    if (!radius.isEmpty()) beam = read_double(radius);
    average = c->checked("batch_avg_cycles", false);
    n_cycles = read_int(c->qtext("batch_n_cycles"));
    if (fit == "Lente Térmica (Shen Completo)") {
      const auto exact = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
      };
      geometry = std::map<std::string, std::string>{
          {"m", exact(read_double(c->qtext("batch_geo_m")).value_or(1.0))},
          {"M", c->qtext("batch_geo_M").trimmed().toStdString()},
          {"V", exact(read_double(c->qtext("batch_geo_V")).value_or(1.5))}};
    }
  }
  // The fit runs as long work; a cancel stops it between samples and waits for the ones in
  // flight, so the batch keeps what was fitted.
  LongWork::Options o;
  o.wait_on_cancel = true;
  o.label = [](int done, int total) { return batch_progress_text(done, total); };
  const int total = static_cast<int>(batch_engine->n());
  work_->run(
      batch_progress_text(0, total),
      [&](WorkProgress& p) {
        batch_engine->fit_all(fit, beam, average, n_cycles, geometry,
                              [&p](int done, int all) { return p.step(done, all); });
      },
      o);
  return fit;
}

void PlotUI::batch_fit_table() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const Controls& c = s->controls();
  if (batch_engine->n() == 0) {
    dialogs().warning(this, QStringLiteral("Aviso"), kEmptyBatch);
    return;
  }
  try {
    _batch_fit();
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro no ajuste em lote"), QString::fromUtf8(e.what()));
    return;
  }
  const TableChoice choice = table_choice(c);
  const ParamTable table = batch_engine->build_param_table(choice.keys, true, {}, choice.scale, 4);

  bool averaged = false;
  for (const SampleResult& r : batch_engine->samples()) averaged = averaged || r.averaged;
  const auto draw_panels = [&](double table_ratio) {
    figure->clear();
    plot::SubplotsOptions grid;
    grid.height_ratios = {2.2, table_ratio};
    grid.hspace = 0.35;
    const auto panels = figure->subplots(2, 1, grid);
    plot::Axes* top = panels[0].get();
    plot_engine->plot_batch_overlay(*top, batch_engine->samples());
    _apply_labels(top, s);
    apply_style(top, s);
    if (c.checked("batch_square", false)) top->set_box_aspect(1.0);
    if (c.text("title_entry").empty())
      top->set_title(averaged ? "Lente Térmica — Média das quedas + Ajuste Shen"
                              : "Ajuste em lote por amostra",
                     12, 8);
    return plot_engine->plot_table(*panels[1], table.headers, table.rows,
                                   std::string("Parâmetros de Ajuste por Amostra"));
  };
  // The table's figure has no room for the text boxes and arrows: they are forgotten.
  _forget_annotations();
  const auto t = draw_panels(1.0);
  // A table taller than its panel would cover the overlay and its own title: the panel then
  // grows to hold it (the overlay keeps at least two fifths of the height).
  const auto rects = t->cell_rects(figure->dpi());
  if (!rects.empty() && !rects.front().empty()) {
    const double need = rects.back().front().bottom() - rects.front().front().top() +
                        (14 * 1.4 + 12 + 6) * figure->dpi() / 72.0;
    const auto& sp = figure->subplot_params();
    const double cells = (sp.top - sp.bottom) * figure->pixel_sizef().height() * 2.0 / 2.35;
    const double share = std::min(0.6, need / cells);
    if (cells > 0 && share > 1.0 / 3.2) draw_panels(2.2 * share / (1.0 - share));
  }
  canvas->draw();
}

void PlotUI::batch_calibration() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const Controls& c = s->controls();
  if (batch_engine->n() < 2) {
    dialogs().warning(this, QStringLiteral("Aviso"),
                      QStringLiteral("São necessárias ≥2 amostras no lote."));
    return;
  }
  bool any_result = false;
  for (const SampleResult& r : batch_engine->samples()) any_result = any_result || r.popt;
  if (!any_result) {
    try {
      _batch_fit();
    } catch (const std::exception& e) {
      dialogs().error(this, QStringLiteral("Erro no ajuste em lote"), QString::fromUtf8(e.what()));
      return;
    }
  }
  const std::string key = c.has("batch_calib_key")
                              ? c.qtext("batch_calib_key").trimmed().toStdString()
                              : std::string("θ");
  double factor = read_double(c.qtext("batch_calib_scale")).value_or(1.0);
  if (factor == 0.0) factor = 1.0;
  std::vector<std::string> cats = pieces(c.qtext("batch_calib_cats"));
  const auto [values, labels] = batch_engine->parameter_series(key, factor);
  if (cats.empty()) cats = labels;
  bool found = false;
  for (double v : values) found = found || !std::isnan(v);
  if (!found) {
    dialogs().error(this, QStringLiteral("Erro"),
                    QString::fromStdString("Nenhuma amostra possui o parâmetro '" + key +
                                           "'.\nVerifique o nome (ex.: θ, tc, D, FWHM)."));
    return;
  }
  // Each point carries its standard error when the fits give one.
  const ExportTable numbers =
      export_table(*batch_engine, std::vector<std::string>{key}, {{key, factor}}, false);
  std::vector<double> errors;
  bool any_error = false;
  for (const auto& row : numbers.rows) {
    const double e = row.cells.empty() || !row.cells[0].value
                         ? std::numeric_limits<double>::quiet_NaN()
                         : row.cells[0].error;
    any_error = any_error || std::isfinite(e);
    errors.push_back(std::isfinite(e) ? e : 0.0);
  }
  CalibrationRecord calib;
  try {
    calib =
        batch_engine->calibration(values, cats, any_error ? std::optional(errors) : std::nullopt);
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro na calibração"), QString::fromUtf8(e.what()));
    return;
  }
  figure->clear();
  auto ax = figure->add_subplot();
  const std::string ylabel = c.text("ylabel_entry").empty() ? key : c.text("ylabel_entry");
  plot_engine->plot_calibration(*ax, calib, {}, "#2c3e50", true, ylabel);
  const std::string title = c.text("title_entry");
  ax->set_title(title.empty() ? "Calibração: " + key + " vs. Amostra" : title);
  apply_style(ax.get(), s);
  canvas->draw();
}

void PlotUI::batch_spectra() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const Controls& c = s->controls();
  if (batch_engine->n() == 0) {
    dialogs().warning(this, QStringLiteral("Aviso"), kEmptyBatch);
    return;
  }
  const double offset = c.number("batch_offset", 0.6);
  const bool normalize = c.checked("batch_normalize", true);
  const auto stacked = batch_engine->stack_spectra(std::isfinite(offset) ? offset : 0.6, normalize);
  figure->clear();
  auto ax = figure->add_subplot();
  plot_engine->plot_spectra_stack(*ax, stacked, 1.2);
  _apply_labels(ax.get(), s);
  apply_style(ax.get(), s);
  canvas->draw();
}

void PlotUI::batch_export_csv() { _batch_export(false); }
void PlotUI::batch_export_latex() { _batch_export(true); }

void PlotUI::_batch_export(bool latex) {
  SidebarUI* s = sidebar();
  if (!s) return;
  if (batch_engine->n() == 0) {
    dialogs().warning(this, QStringLiteral("Aviso"), kEmptyBatch);
    return;
  }
  bool fitted = false;
  for (const SampleResult& r : batch_engine->samples()) fitted = fitted || r.popt;
  if (!fitted) {
    dialogs().warning(this, QStringLiteral("Aviso"),
                      QStringLiteral("Ajuste o lote antes de exportar a tabela."));
    return;
  }
  const QString kind = latex ? QStringLiteral("LaTeX") : QStringLiteral("CSV");
  const auto path =
      dialogs().save_file(this, QStringLiteral("Exportar tabela (") + kind + QStringLiteral(")"),
                          {{kind, latex ? QStringLiteral("*.tex") : QStringLiteral("*.csv")},
                           {QStringLiteral("Todos"), QStringLiteral("*.*")}},
                          latex ? QStringLiteral(".tex") : QStringLiteral(".csv"));
  if (!path) return;
  const TableChoice choice = table_choice(s->controls());
  const ExportTable t = export_table(*batch_engine, choice.keys, choice.scale, true);
  try {
    io::save_file(*path,
                  latex ? table_to_latex(t, "Parâmetros de Ajuste por Amostra") : table_to_csv(t));
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro ao exportar tabela"),
                    QStringLiteral("Não foi possível gravar a tabela em:\n%1\n\nMotivo: %2.")
                        .arg(*path, QString::fromStdString(error_text(e))));
    return;
  }
  dialogs().info(this, QStringLiteral("Tabela exportada"), *path);
}

}  // namespace veltrano
