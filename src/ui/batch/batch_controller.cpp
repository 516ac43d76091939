// The batch page: adding samples, fitting them all (with a progress window), the overlay with
// its parameter table, the calibration line, the stacked spectra and the table's exports. The
// samples and their data are the batch's own.

#include "ui/batch/batch_controller.h"

#include <QFileInfo>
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
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/experimental/result_text.h"
#include "ui/long_work.h"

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

// A text with a fraction such as "2.0" gives nothing rather than being cut to 2.
std::optional<int> read_int(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

// Comma-separated pieces, each trimmed, empty ones dropped.
}  // namespace

// The sample being worked on is the one after the finished ones: 0 of 40 shows "1 de 40" and 6 of
// 40 shows "7 de 40". The limit keeps the last report, 40 of 40, from showing "41 de 40".
QString batch_progress_text(int done, int total) {
  return QStringLiteral("Ajustando amostra %1 de %2…").arg(std::min(done + 1, total)).arg(total);
}

namespace {

// Order and repeats are kept, since the calibration's categories are matched to the samples by
// position.
std::vector<std::string> pieces(const QString& text) {
  std::vector<std::string> out;
  for (const QString& p : text.split(QLatin1Char(',')))
    if (!p.trimmed().isEmpty()) out.push_back(p.trimmed().toStdString());
  return out;
}

// No keys at all (nothing typed) is kept apart from a list of keys, so the engine can tell "not
// chosen" from a choice. The scale holds just the keys that were given a readable factor.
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
  // Both ways of writing a factor become one, so a single search for the colon serves "θ:10" and
  // "tc=1e3". That text ends as θ → 10 and tc → 1000.
  scale.replace(QLatin1Char('='), QLatin1Char(':'));
  for (const QString& piece : scale.split(QLatin1Char(','))) {
    const auto colon = piece.indexOf(QLatin1Char(':'));
    // A piece without a factor, or with one that cannot be read, is passed over silently; the
    // other pieces still count. Commas separate the pieces here, so factors are written with a
    // decimal point.
    if (colon < 0) continue;
    const auto factor = read_double(piece.mid(colon + 1));
    if (!factor) continue;
    // A key typed twice keeps its last factor.
    t.scale[piece.left(colon).trimmed().toStdString()] = *factor;
  }
  return t;
}

// The calibration's x values from the tick texts' leading numbers, one per sample.
std::vector<double> label_values(const std::vector<std::string>& labels, std::size_t samples) {
  // The values are paired with the samples by position, so the counts are compared before any
  // label is read.
  if (labels.size() != samples)
    throw UserError("Para usar os valores dos rótulos, dê um rótulo por amostra (" +
                    std::to_string(samples) + " amostras, " + std::to_string(labels.size()) +
                    " rótulos).");
  std::vector<double> xs;
  for (const std::string& l : labels) {
    const auto v = leading_number(l);
    // One label without a leading number ends the whole reading; skipping it would shift the later
    // values onto the wrong samples.
    if (!v) throw UserError("O rótulo '" + l + "' não começa com um número.");
    xs.push_back(*v);
  }
  return xs;
}

// Typed x values: "0.1, 0.2, 0.5", or with decimal commas "0,1; 0,2; 0,5".
std::vector<double> typed_values(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) throw UserError("Digite os valores de X, um por amostra (ex.: 0.1, 0.2, 0.5).");
  // A single semicolon anywhere changes the meaning of the commas. With one, "0,1; 0,2" gives 0.1
  // and 0.2; without one, a comma separates values, so "0.1, 0.2" gives the same two.
  const bool semicolons = t.contains(QLatin1Char(';'));
  std::vector<double> xs;
  for (QString piece : t.split(semicolons ? QLatin1Char(';') : QLatin1Char(','))) {
    piece = piece.trimmed();
    if (piece.isEmpty()) continue;
    if (semicolons) piece.replace(QLatin1Char(','), QLatin1Char('.'));
    double v = 0;
    // parse_double takes "inf" and "nan" as numbers, so the finite check has to stand beside it.
    if (!parse_double(piece, v) || !std::isfinite(v))
      throw UserError("Valor de X inválido: '" + piece.toStdString() + "'.");
    xs.push_back(v);
  }
  return xs;
}

// Only the start of the entry's text is compared, so the words after "brasileiro" can change
// freely. Any other text, and a panel without this control, means the international form.
CsvFormat csv_format(const Controls& c) {
  return c.text("csv_format").rfind("brasileiro", 0) == 0 ? CsvFormat::Brazilian
                                                          : CsvFormat::International;
}

// The line against values: slope and intercept with their errors, R², the detection limit.
std::string calibration_text(const CalibrationRecord& k) {
  char r2[32];
  std::snprintf(r2, sizeof r2, "%.4f", k.r2);
  std::string out = k.equation;
  out += "\nInclinação = " + value_error_text(k.slope, k.slope_se);
  out += "\nIntercepto = " + value_error_text(k.intercept, k.intercept_se);
  out += std::string("\nR² = ") + r2;
  // The detection limit is formatted first but used only when finite; otherwise the word
  // "indefinido" stands in its place, so no "inf" or "nan" reaches the box on the plot.
  char lod[32];
  std::snprintf(lod, sizeof lod, "%.4g", k.lod);
  out += "\nLD (3,3·σ/inclinação) = " +
         (std::isfinite(k.lod) ? std::string(lod) : std::string("indefinido"));
  if (k.weighted) out += "\nPesos: 1/erro²";
  return out;
}

}  // namespace

void BatchController::update_label() {
  if (Controls* cp = ctx_.ws.controls())
    cp->set("batch_files_label",
            QString::number(engine_.n()) + QStringLiteral(" amostra(s) no lote"));
}

// Adds the chosen files one by one, each in its own try: a file that fails is reported by name and
// the rest are still read. The closing message counts the ones that went in, and is left out when
// there were none.
void BatchController::add_sample() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  const auto paths = ctx_.ws.dialogs.open_files(
      ctx_.ws.owner, QStringLiteral("Adicionar amostra(s) ao lote"), kDataFilters);
  if (!paths || paths->isEmpty()) return;
  auto cx = read_int(c.qtext("batch_col_x", QStringLiteral("0")));
  auto cy = read_int(c.qtext("batch_col_y", QStringLiteral("1")));
  // The two columns stand or fall together: with "2" for x and an unreadable y, both go back to 0
  // and 1, not to 2 and 1.
  if (!cx || !cy) {
    cx = 0;
    cy = 1;
  }
  int added = 0;
  for (const QString& p : *paths) {
    try {
      engine_.add_from_file(p.toStdString(), std::nullopt, *cx, *cy);
      ++added;
    } catch (const std::exception& e) {
      ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                              QStringLiteral("Falha em ") + QFileInfo(p).fileName() +
                                  QStringLiteral(":\n") + QString::fromUtf8(e.what()));
    }
  }
  update_label();
  if (added > 0)
    ctx_.ws.dialogs.info(ctx_.ws.owner, QStringLiteral("Lote"),
                         QString::number(added) + QStringLiteral(" amostra(s) adicionada(s)."));
}

// The figure is left as it is; just the samples and their count on the page change.
void BatchController::clear() {
  engine_.clear();
  update_label();
}

// Works without a panel too: the fit type is then the smart one and the other fields keep their
// defaults. Text that cannot be read as a number leaves its optional field empty instead of
// raising an error.
BatchFitRequest BatchController::read_fit_request(const Controls* c) {
  BatchFitRequest r;
  std::string& fit = r.fit_type;
  fit = c && c->has("fit_type") ? c->text("fit_type") : "Ajuste Inteligente (IA)";
  // The list of fits also holds headings and a "no fit" choice, which name nothing that could be
  // run on a sample; both are replaced by the smart fit.
  if (fit_choice(fit).kind == FitChoiceKind::None || is_fit_heading(fit))
    fit = "Ajuste Inteligente (IA)";
  if (c) {
    const QString radius = c->qtext("batch_beam_radius").trimmed();
    if (!radius.isEmpty()) r.beam = read_double(radius);
    r.average = c->checked("batch_avg_cycles", false);
    r.n_cycles = read_int(c->qtext("batch_n_cycles"));
    if (fit == "Lente Térmica (Shen Completo)") {
      // The geometry travels as text, and 17 significant digits are enough for a double to come
      // back unchanged when that text is read again.
      const auto exact = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
      };
      // m and V are read here and fall back to 1.0 and 1.5, while M is passed on just as typed,
      // blank included, so its reading is left to the fit.
      r.geometry = std::map<std::string, std::string>{
          {"m", exact(read_double(c->qtext("batch_geo_m")).value_or(1.0))},
          {"M", c->qtext("batch_geo_M").trimmed().toStdString()},
          {"V", exact(read_double(c->qtext("batch_geo_V")).value_or(1.5))}};
    }
  }
  return r;
}

// The settings are read once before the work starts, so changes on the page during the run do not
// reach it. Exceptions are not caught here: fit_table and calibration both wrap the call and show
// the error.
std::string BatchController::fit() {
  const BatchFitRequest r = read_fit_request(ctx_.ws.controls());
  // The fit runs as long work; a cancel stops it between samples and waits for the ones in
  // flight, so the batch keeps what was fitted.
  LongWork::Options o;
  o.wait_on_cancel = true;
  o.label = [](int done, int total) { return batch_progress_text(done, total); };
  const int total = static_cast<int>(engine_.n());
  // The work holds the request and the engine by reference, so it must have ended before this
  // function returns. The answer of each progress step is handed back to fit_all.
  ctx_.ws.work.run(
      batch_progress_text(0, total),
      [&](WorkProgress& p) {
        engine_.fit_all(r.fit_type, r.beam, r.average, r.n_cycles, r.geometry,
                        [&p](int done, int all) { return p.step(done, all); });
      },
      o);
  return r.fit_type;
}

// Fits the whole batch again on every call, then draws the overlay above the parameter table. A
// failed fit returns before the annotations are forgotten or the figure is cleared, so the former
// picture stays.
void BatchController::fit_table() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  if (engine_.n() == 0) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"), kEmptyBatch);
    return;
  }
  try {
    fit();
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro no ajuste em lote"),
                          QString::fromUtf8(e.what()));
    return;
  }
  const TableChoice choice = table_choice(c);
  const ParamTable table = engine_.build_param_table(choice.keys, true, {}, choice.scale, 4);

  // One averaged sample is enough for the averaged title.
  bool averaged = false;
  for (const SampleResult& r : engine_.samples()) averaged = averaged || r.averaged;
  // Builds both panels from an empty figure, so it can be run a second time with another ratio
  // without leaving anything of the first. It answers the table, whose cells are measured
  // afterwards.
  const auto draw_panels = [&](double table_ratio) {
    ctx_.ws.figure.clear();
    plot::SubplotsOptions grid;
    grid.height_ratios = {2.2, table_ratio};
    grid.hspace = 0.35;
    const auto panels = ctx_.ws.figure.subplots(2, 1, grid);
    plot::Axes* top = panels[0].get();
    ctx_.plotting.plot_batch_overlay(*top, engine_.samples());
    ctx_.ws.apply_labels(top);
    ctx_.ws.apply_style(top);
    if (c.checked("batch_square", false)) top->set_box_aspect(1.0);
    // The automatic title comes after apply_labels and only when the title entry is empty, so a
    // typed title is not overwritten.
    if (c.text("title_entry").empty())
      top->set_title(averaged ? "Lente Térmica — Média das quedas + Ajuste Shen"
                              : "Ajuste em lote por amostra",
                     12, 8);
    return ctx_.plotting.plot_table(*panels[1], table.headers, table.rows,
                                    std::string("Parâmetros de Ajuste por Amostra"));
  };
  // The table's figure has no room for the text boxes and arrows: they are forgotten.
  ctx_.forget_annotations();
  // The first drawing is also the measurement: the cells' rectangles are known only once the table
  // exists.
  const auto t = draw_panels(1.0);
  // A table taller than its panel would cover the overlay and its own title: the panel then
  // grows to hold it (the overlay keeps at least two fifths of the height).
  const auto rects = t->cell_rects(ctx_.ws.figure.dpi());
  if (!rects.empty() && !rects.front().empty()) {
    // Pixels from the top of the first row to the bottom of the last, plus 37.6 points of extra
    // room turned into pixels by dpi/72; at 100 dpi that is about 52 pixels.
    const double need = rects.back().front().bottom() - rects.front().front().top() +
                        (14 * 1.4 + 12 + 6) * ctx_.ws.figure.dpi() / 72.0;
    const auto& sp = ctx_.ws.figure.subplot_params();
    // The height the two panels share without the gap between them. The gap is 0.35 of a mean
    // panel height, so the grid is 2.35 such heights of which 2 are panels: 600 pixels leave about
    // 511. The 2.35 must follow grid.hspace if that changes.
    const double cells = (sp.top - sp.bottom) * ctx_.ws.figure.pixel_sizef().height() * 2.0 / 2.35;
    const double share = std::min(0.6, need / cells);
    // The first drawing gave the table 1/(2.2+1) = 0.3125 of the panels' height, so a redraw is
    // needed only above that. The ratio solves ratio/(2.2+ratio) = share: a share of 0.5 gives
    // 2.2, and the limit of 0.6 gives 3.3, since 3.3/5.5 = 0.6.
    if (cells > 0 && share > 1.0 / 3.2) draw_panels(2.2 * share / (1.0 - share));
  }
  ctx_.ws.canvas.draw();
}

// Collects the values, their errors and the x axis, and clears the figure only once the
// calibration has succeeded, so every early return leaves the former picture standing.
void BatchController::calibration() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  if (engine_.n() < 2) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("São necessárias ≥2 amostras no lote."));
    return;
  }
  bool any_result = false;
  // A single fitted sample is enough to skip the fit below, so results already there are used as
  // they are and samples added since then are not fitted here.
  for (const SampleResult& r : engine_.samples()) any_result = any_result || r.popt;
  if (!any_result) {
    try {
      fit();
    } catch (const std::exception& e) {
      ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro no ajuste em lote"),
                            QString::fromUtf8(e.what()));
      return;
    }
  }
  const std::string key = c.has("batch_calib_key")
                              ? c.qtext("batch_calib_key").trimmed().toStdString()
                              : std::string("θ");
  double factor = read_double(c.qtext("batch_calib_scale")).value_or(1.0);
  // A factor of zero would bring every value to 0, so it counts as 1, like an unreadable one.
  if (factor == 0.0) factor = 1.0;
  std::vector<std::string> cats = pieces(c.qtext("batch_calib_cats"));
  const auto [values, labels] = engine_.parameter_series(key, factor);
  // Typed categories take the place of the samples' labels as a whole; the two lists are not
  // mixed.
  if (cats.empty()) cats = labels;
  bool found = false;
  // NaN marks a sample without the parameter. The calibration goes on as long as one sample has a
  // value.
  for (double v : values) found = found || !std::isnan(v);
  if (!found) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro"),
                          QString::fromStdString("Nenhuma amostra possui o parâmetro '" + key +
                                                 "'.\nVerifique o nome (ex.: θ, tc, D, FWHM)."));
    return;
  }
  // Each point carries its standard error when the fits give one.
  const ExportTable numbers =
      export_table(engine_, std::vector<std::string>{key}, {{key, factor}}, false);
  std::vector<double> errors;
  bool any_error = false;
  for (const auto& row : numbers.rows) {
    // One key was asked for, so a row's only cell is the first. A missing value counts as a
    // missing error.
    const double e = row.cells.empty() || !row.cells[0].value
                         ? std::numeric_limits<double>::quiet_NaN()
                         : row.cells[0].error;
    any_error = any_error || std::isfinite(e);
    // A missing error is stored as 0 to keep the list in step with the values. When no sample has
    // a finite error, the list is not passed on at all.
    errors.push_back(std::isfinite(e) ? e : 0.0);
  }
  // The x axis: the samples' order, the labels' leading numbers or the typed values.
  const std::string axis = c.text("batch_calib_xaxis", "ordem");
  CalibrationRecord calib;
  std::vector<double> xs;
  // One try covers the reading of the x values and the line itself, so a bad label, a bad typed
  // number and a failed calibration end in the same message.
  try {
    if (axis == "valores dos rótulos")
      xs = label_values(cats, engine_.n());
    else if (axis == "valores digitados")
      xs = typed_values(c.qtext("batch_calib_xvalues"));
    // An empty xs is what stands for the samples' order: the categories are passed only then, and
    // the same test later picks the title and the text box.
    calib = engine_.calibration(values, xs.empty() ? std::optional(cats) : std::nullopt,
                                any_error ? std::optional(errors) : std::nullopt, xs);
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro na calibração"),
                          QString::fromUtf8(e.what()));
    return;
  }
  ctx_.ws.figure.clear();
  auto ax = ctx_.ws.figure.add_subplot();
  const std::string ylabel = c.text("ylabel_entry").empty() ? key : c.text("ylabel_entry");
  const bool against = !xs.empty();
  ctx_.plotting.plot_calibration(*ax, calib, {}, "#2c3e50", !against, ylabel);
  const std::string title = c.text("title_entry");
  if (against) {
    PlotEngine::calibration_box(*ax, calibration_text(calib));
    const std::string xlabel = c.text("xlabel_entry");
    if (!xlabel.empty()) ax->set_xlabel(xlabel);
    ax->set_title(title.empty() ? "Calibração: " + key + " vs. " + (xlabel.empty() ? "X" : xlabel)
                                : title);
  } else {
    ax->set_title(title.empty() ? "Calibração: " + key + " vs. Amostra" : title);
  }
  ctx_.ws.apply_style(ax.get());
  ctx_.ws.canvas.draw();
}

void BatchController::spectra() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  if (engine_.n() == 0) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"), kEmptyBatch);
    return;
  }
  // number() can answer an infinity or NaN typed into an entry, so the offset is checked again
  // before it is used for stacking.
  const double offset = c.number("batch_offset", 0.6);
  const bool normalize = c.checked("batch_normalize", true);
  const auto stacked = engine_.stack_spectra(std::isfinite(offset) ? offset : 0.6, normalize);
  ctx_.ws.figure.clear();
  auto ax = ctx_.ws.figure.add_subplot();
  ctx_.plotting.plot_spectra_stack(*ax, stacked, 1.2);
  ctx_.ws.apply_labels(ax.get());
  ctx_.ws.apply_style(ax.get());
  ctx_.ws.canvas.draw();
}

void BatchController::export_table_file(bool latex) {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  if (engine_.n() == 0) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"), kEmptyBatch);
    return;
  }
  bool fitted = false;
  // One fitted sample is enough to export; unlike the calibration, this does not start a fit by
  // itself.
  for (const SampleResult& r : engine_.samples()) fitted = fitted || r.popt;
  if (!fitted) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Ajuste o lote antes de exportar a tabela."));
    return;
  }
  const QString kind = latex ? QStringLiteral("LaTeX") : QStringLiteral("CSV");
  const auto path = ctx_.ws.dialogs.save_file(
      ctx_.ws.owner, QStringLiteral("Exportar tabela (") + kind + QStringLiteral(")"),
      {{kind, latex ? QStringLiteral("*.tex") : QStringLiteral("*.csv")},
       {QStringLiteral("Todos"), QStringLiteral("*.*")}},
      latex ? QStringLiteral(".tex") : QStringLiteral(".csv"));
  if (!path) return;
  // The keys and factors are read from the page now, so the file follows what is typed at the
  // export, even if the table on the figure was drawn with other settings.
  const TableChoice choice = table_choice(*cp);
  const ExportTable t = export_table(engine_, choice.keys, choice.scale, true);
  try {
    // The table's text is made inside the try as well, so a failure there is reported like a
    // failed write, and the success message is reached only after both.
    io::save_file(*path, latex ? table_to_latex(t, "Parâmetros de Ajuste por Amostra")
                               : table_to_csv(t, csv_format(*cp)));
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro ao exportar tabela"),
                          QStringLiteral("Não foi possível gravar a tabela em:\n%1\n\nMotivo: %2.")
                              .arg(*path, QString::fromStdString(error_text(e))));
    return;
  }
  ctx_.ws.dialogs.info(ctx_.ws.owner, QStringLiteral("Tabela exportada"), *path);
}

}  // namespace veltrano
