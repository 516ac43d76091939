// The experimental environment: import, the drawing of the selected columns through the
// processing chain of the analysis tab with the chosen fit, its result box (with standard
// errors on request) and residual panel, the search's ranking, and the analysis actions: the
// total area and the Raman view with its peak table on what the figure shows, and the manual
// baseline on the raw selected columns, sorted by x.
//
// The controls are read on the interface thread first; the computation (columns, crop,
// normalisation, baseline, smoothing, fit, derivative, running integral) then runs as long work,
// and only a finished computation touches the figure, so a cancelled one leaves it as it was.

#include "ui/experimental/experimental_controller.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/experimental/loader.h"
#include "core/experimental/models.h"
#include "core/experimental/signal.h"
#include "core/experimental_engine.h"
#include "core/plot_engine.h"
#include "core/table_export.h"
#include "io/save_file.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/table.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/baseline_tool.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/experimental/ranking_dialog.h"
#include "ui/experimental/result_text.h"
#include "ui/long_work.h"

namespace veltrano {

namespace {

// These texts double as identifiers: compute() and draw() compare the fit_type control's text with
// them for exact equality, so a changed entry there without the same change here no longer takes
// the Shen branch or shows the search's progress text.
constexpr const char* kShenFull = "Lente Térmica (Shen Completo)";
constexpr const char* kSmart = "Ajuste Inteligente (IA)";
constexpr const char* kAuto = "Automático (Melhor Ajuste)";

// The result of one computation, filled by compute() inside the long work and read by draw() once
// run() has succeeded. Empty arrays mean that the part was not asked for or not obtained. At most
// one of shen and shen_error is set.
struct ExpData {
  ArrayXd x, y;  // processed series
  FitResult fit;
  std::optional<ThermalLensResult> shen;
  std::optional<std::string> shen_error;
  ArrayXd fit_x, fit_y;
  // Stays NaN unless residuals_of() ran with uncertainties or residuals asked for; the result box
  // texts receive it as it is.
  double chi2nu = std::numeric_limits<double>::quiet_NaN();
  ArrayXd residuals;  // y − f(x) at the data, when asked for
  ArrayXd dydx, running;
};

// A geometry entry: `def` when empty (or, where `lenient`, when it is no number); a text that
// is no number otherwise fails the draw.
std::optional<double> geometry_value(const QString& text, std::optional<double> def, bool lenient,
                                     const char* what) {
  // A blank entry, spaces included, gives the default in both modes. With "abc" typed, the lenient
  // m falls back to 1.0, while the strict M throws the UserError below.
  const QString t = text.trimmed();
  if (t.isEmpty()) return def;
  double v;
  if (parse_double(t, v)) return v;
  if (lenient) return def;
  throw UserError(std::string("Valor inválido para ") + what + ": '" + t.toStdString() + "'");
}

// A selection kept or typed as "Canal k" names the k-th column of a table named by its header.
std::string column_of(const ExperimentalEngine& eng, const std::string& name) {
  // Without a loaded table, or when column_named() finds nothing, the name goes through unchanged,
  // so the lookup in get_data_xy() meets the text the user chose.
  const std::string c = eng.df() ? experimental::column_named(*eng.df(), name) : std::string();
  return c.empty() ? name : c;
}

// "Canal k": a column without a name of its own.
bool is_channel(const std::string& name) {
  // The length test matters because all_of is true for an empty range: "Canal " alone would pass
  // without it. "Canal 12" is a channel, "Canal 2b" is not.
  return name.size() > 6 && name.rfind("Canal ", 0) == 0 &&
         std::all_of(name.begin() + 6, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The selected columns through the processing chain: crop, normalisation, baseline, smoothing.
std::pair<ArrayXd, ArrayXd> processed(const ExperimentalEngine& eng, const ExpRequest& r) {
  // The order of the steps is part of the result: each one works on what the step before it left,
  // so moving one changes the numbers that the fit and the area are computed from.
  auto [x, y] = eng.get_data_xy(column_of(eng, r.x_col), column_of(eng, r.y_col));
  if (r.crop) {
    // Both limits are inclusive, and a NaN x fails the comparison and is dropped. The kept points
    // are packed to the front in place; n never passes i, so no value is overwritten before it is
    // read. With x = 1, 2, 3, 4 and limits 2 and 3, n ends at 2 and x starts with 2, 3.
    const auto [lo, hi] = *r.crop;
    Eigen::Index n = 0;
    for (Eigen::Index i = 0; i < x.size(); ++i)
      if (x[i] >= lo && x[i] <= hi) {
        x[n] = x[i];
        y[n] = y[i];
        ++n;
      }
    // conservativeResize keeps the first n values, where a plain resize would not preserve them
    // when the size changes.
    x.conservativeResize(n);
    y.conservativeResize(n);
  }
  // Normalisation comes after the crop, so it is given the kept points and nothing outside the
  // limits.
  y = experimental::normalize(x, y, r.norm);
  // An empty lambda means that the text typed for it was no number (see read_request()); the
  // correction is then skipped rather than run with a value the user did not choose.
  if (r.baseline && r.lambda) {
    // A failed correction leaves the data as they are.
    try {
      // When this throws, the assignment has not happened, so y still holds the normalised series
      // and the chain goes on to the smoothing.
      y = ExperimentalEngine::correct_baseline(x, y, r.baseline_method, *r.lambda);
    } catch (const std::exception&) {
    }
  }
  if (r.smooth) y = ExperimentalEngine::smooth_data(y, r.window);
  // x and y are structured bindings, which a return does not move by itself; the explicit moves
  // avoid copying both arrays.
  return {std::move(x), std::move(y)};
}

// χ²/ν and, when asked for, the residuals of a fitted function at the data.
void residuals_of(const ModelFunction& f, const std::vector<double>& p, const ArrayXd& x,
                  const ArrayXd& y, const ExpRequest& r, ExpData& o) {
  // Either option needs the function evaluated at the data, the χ²/ν for the result box and the
  // differences for the residual panel; with both off the evaluation is saved.
  if (!r.uncertainties && !r.residuals) return;
  // Evaluated at the data's own x, not on the 2000-point grid of the drawn curve, so that each
  // value pairs with a measured y.
  const ArrayXd at = f(x, p);
  o.chi2nu = reduced_chi2(y, at, static_cast<int>(p.size()));
  // If the function answers another number of values than there are data, the residuals stay empty
  // and draw() sets up no residual panel for them.
  if (r.residuals && at.size() == y.size()) o.residuals = y - at;
}

// Runs as long work, so it takes its settings from the request and writes to o alone, touching
// neither controls nor figure. A Shen failure is caught and stored, and draw() still shows the
// data; an exception from elsewhere in here ends the draw.
void compute(const ExperimentalEngine& eng, const ExpRequest& r, ExpData& o, WorkProgress& p) {
  auto [x, y] = processed(eng, r);
  const std::string& ft = r.fit_type;
  if (ft == kShenFull) {
    const double m = *geometry_value(r.geo_m, 1.0, true, "m");
    // M and the beam radius are optional but strict: blank stays empty and is passed on as such,
    // while a text that is no number throws. These reads stand before the try block, so that error
    // stops the draw instead of being reported as a failed Shen fit.
    const std::optional<double> M = geometry_value(r.geo_M, std::nullopt, false, "M");
    const double V = *geometry_value(r.geo_V, 1.5, true, "V");
    const std::optional<double> beam =
        geometry_value(r.beam, std::nullopt, false, "o raio do feixe");
    try {
      o.shen = eng.fit_shen_full(x, y, m, M, V, beam);
      // The curve is drawn from 2000 evenly spaced points between the first and the last x, so its
      // smoothness does not depend on how dense the data are.
      o.fit_x = linspace(x[0], x[x.size() - 1], 2000);
      o.fit_y = o.shen->func(o.fit_x, o.shen->params);
      residuals_of(o.shen->func, o.shen->params, x, y, r, o);
    } catch (const std::exception& e) {
      // The fit itself may have succeeded and a later step thrown. draw() tests shen before
      // shen_error, so a half-finished result left here would be drawn and the error never shown.
      o.shen.reset();
      o.shen_error = e.what();
    }
  } else if (fit_choice(ft).kind != FitChoiceKind::None && !is_fit_heading(ft)) {
    // Headings of the fit list and the choice of no fit do not reach this call. The callback
    // passes the count of tried models to the progress and hands the answer of step() back to the
    // fit.
    o.fit = eng.apply_fit(
        x, y, ft, [&p](int done, int total) { return p.step(done, total); }, r.criterion);
    // Without parameters there is no curve to evaluate: fit_x and fit_y stay empty and draw()
    // shows the data without a fit or a result box.
    if (o.fit.params) {
      o.fit_x = linspace(x[0], x[x.size() - 1], 2000);
      o.fit_y = o.fit.func(o.fit_x, *o.fit.params);
      residuals_of(o.fit.func, *o.fit.params, x, y, r, o);
    }
  }
  // Derivative and running integral are taken from the processed series, not from the fitted
  // curve.
  if (r.derivative) o.dydx = ExperimentalEngine::calculate_derivative(x, y).second;
  if (r.integral) o.running = experimental::running_integral(x, y);
  // The moves come last because the fit, the derivative and the integral above all read x and y.
  o.x = std::move(x);
  o.y = std::move(y);
}

// Fixed-point text, as in fixed(0.98768, 4) = "0.9877". snprintf cuts a result longer than 63
// characters and still ends it properly.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Returns an empty optional for an unknown name, which callers must keep apart from a known name
// with an empty code: "Sem linha (pontos)" maps to "" and means no line, while an unknown style
// falls back to a solid one.
std::optional<std::string> lookup(const std::vector<std::pair<std::string, std::string>>& map,
                                  const std::string& key) {
  for (const auto& [name, code] : map)
    if (name == key) return code;
  return std::nullopt;
}

// The settings of one drawing, read once on the interface thread.
ExpRequest read_request(const Controls& c) {
  // Everything the computation needs is copied into the request here, so a control changed while
  // the work runs cannot mix two settings in one result.
  ExpRequest r;
  r.x_col = c.text("col_x_selector");
  r.y_col = c.text("col_y_selector");
  if (c.checked("apply_limits_exp", false)) {
    // The crop needs both limits. If either text is blank or no number, r.crop stays empty and the
    // whole series is used; lo and hi are read only after both parses succeeded.
    double lo, hi;
    if (parse_double(c.qtext("xmin"), lo) && parse_double(c.qtext("xmax"), hi)) r.crop = {lo, hi};
  }
  r.norm = c.text("norm_type", "Nenhuma");
  r.baseline = c.checked("apply_baseline", false);
  r.baseline_method = c.text("baseline_method", "Linear  (ponto a ponto)");
  {
    // Three cases: a blank entry takes the default 1e5, a number takes its value, and any other
    // text leaves r.lambda empty, which makes processed() skip the baseline.
    const QString lam = c.qtext("baseline_lambda").trimmed();
    double v = 1e5;
    if (lam.isEmpty() || parse_double(lam, v)) r.lambda = v;
  }
  r.smooth = c.checked("apply_smooth", false);
  // A fractional window is cut towards zero, so 11.7 counts as 11.
  r.window = std::trunc(c.number("smooth_window", 11));
  r.fit_type = c.text("fit_type", "Nenhum");
  // The geometry stays as typed text and is parsed in compute() under the Shen fit, so a bad entry
  // left in these fields does not disturb other fits.
  r.geo_m = c.qtext("batch_geo_m");
  r.geo_M = c.qtext("batch_geo_M");
  r.geo_V = c.qtext("batch_geo_V");
  r.beam = c.qtext("batch_beam_radius");
  r.derivative = c.checked("show_derivative", false);
  r.integral = c.checked("show_integral", false);
  r.overlay = c.checked("overlay_mode", false);
  r.linewidth = c.number("linewidth_slider", 2.0);
  r.line_style = c.text("exp_line_style");
  r.marker = c.text("exp_marker");
  r.color = c.qtext("exp_color_entry").trimmed().toStdString();
  r.marker_size = c.number("exp_marker_size", 6);
  r.label = c.text("legend_label");
  r.criterion = c.text("fit_criterion", "R²") == "AICc" ? FitCriterion::AICc : FitCriterion::R2;
  r.uncertainties = c.checked("show_uncertainties", true);
  r.residuals = c.checked("show_residuals", false);

  return r;
}

}  // namespace

// The left texts are what the style control holds and must match it character by character, inner
// spaces included, because lookup() compares for equality. An empty code is a valid answer and
// means no line.
const std::vector<std::pair<std::string, std::string>> ExperimentalController::LINE_STYLES_MAP = {
    {"Contínua   ────", "-"},
    {"Tracejada  ─ ─ ─", "--"},
    {"Pontilhada ·····", ":"},
    {"Traço-Ponto ─·─·", "-."},
    {"Sem linha (pontos)", ""}};

// Matched in the same way as the line styles. The empty code of "Nenhum" means no marker; together
// with the empty line style, draw() puts a circle in its place.
const std::vector<std::pair<std::string, std::string>> ExperimentalController::MARKERS_MAP = {
    {"Nenhum", ""},       {"Círculo  ●", "o"}, {"Quadrado ■", "s"}, {"Triângulo ▲", "^"},
    {"Triângulo ▼", "v"}, {"Diamante ◆", "D"}, {"Cruz     +", "+"}, {"X        ✕", "x"},
    {"Estrela  ★", "*"},  {"Ponto    •", "."}};

// The engine exists from the start, even before a load. The test for a loaded table is data_.file,
// which is empty until import_path() or use_table() sets it.
ExperimentalController::ExperimentalController(ExperimentalContext ctx)
    : ctx_(std::move(ctx)), data_{std::make_unique<ExperimentalEngine>(), std::nullopt} {}

ExperimentalController::~ExperimentalController() = default;

bool ExperimentalController::import_file() {
  if (ctx_.ws.work.busy()) return false;
  const auto path = ctx_.ws.dialogs.open_file(
      ctx_.ws.owner, QStringLiteral("Abrir arquivo de dados"),
      {{QStringLiteral("Dados"), QStringLiteral("*.txt *.csv *.dat *.xlsx *.xls *.ods")},
       {QStringLiteral("Todos"), QStringLiteral("*.*")}});
  if (!path) return false;
  return import_path(*path);
}

// Answers true only when the table was replaced. Missing controls, work already running and a
// cancelled load answer false silently; a failed load answers false after an error dialog.
bool ExperimentalController::import_path(const QString& path) {
  Controls* cp = ctx_.ws.controls();
  if (!cp || ctx_.ws.work.busy()) return false;
  // Loaded into an engine of its own and taken over only when complete, so that neither a
  // failure nor a cancelled load changes the table in use.
  struct Loaded {
    ExperimentalEngine engine;
    std::vector<std::string> names;
  };
  // Shared with the work's own closure, so the half-loaded table lives as long as either side
  // still needs it.
  auto out = std::make_shared<Loaded>();
  const std::filesystem::path file(QFile::encodeName(path).toStdString());
  try {
    if (!ctx_.ws.work.run(QStringLiteral("Carregando arquivo…"), [out, file](WorkProgress& p) {
          // Workbooks report the share read, shown as a count of hundredths.
          out->names = out->engine.load_file(
              file, [&p](double done) { return p.step(static_cast<int>(done * 100), 100); });
        }))
      return false;
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro ao abrir arquivo"),
                          QString::fromUtf8(e.what()));
    return false;
  }
  *data_.engine = std::move(out->engine);
  // The file is recorded after the engine has been taken over, since the other methods read a set
  // data_.file as "a table is loaded".
  data_.file = file;
  // The corrected series belongs to the previous table. Its axes may still be on the figure, since
  // importing does not clear it, and the area or the deconvolution would otherwise go on using the
  // old data.
  corrected_ = {};
  show_columns(out->names, QFileInfo(path).fileName());
  return true;
}

// Takes a table already in memory, without a dialog or long work. An exception from load_data()
// goes to the caller before the file and the corrected series are touched.
void ExperimentalController::use_table(DataTable table, const std::filesystem::path& file) {
  const auto names = data_.engine->load_data(std::move(table));
  data_.file = file;
  corrected_ = {};
  show_columns(names, QString::fromStdString(file.filename().string()));
}

void ExperimentalController::show_columns(const std::vector<std::string>& columns,
                                          const QString& file_name) {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  Controls& c = *cp;
  QStringList names;
  for (const auto& n : columns) names << QString::fromStdString(n);
  // The blocker silences each box while it is emptied and refilled, so passing selections set off
  // no reactions. It ends with each turn of the loop; the set() calls below run unblocked.
  for (const char* sel : {"col_x_selector", "col_y_selector"})
    if (auto* box = c.get<QComboBox>(sel)) {
      const QSignalBlocker quiet(box);
      box->clear();
      box->addItems(names);
    }
  // The first column becomes x and the second y. A table with a single column uses it for both,
  // and one with none leaves the selectors empty.
  if (!names.isEmpty()) {
    c.set("col_x_selector", names[0]);
    c.set("col_y_selector", names.size() > 1 ? names[1] : names[0]);
  }
  c.set("file_label", file_name);
}

// Answers false only for a cancelled computation, which leaves the figure as it was. A missing
// file or column answers true after a warning, and a failed computation throws. Unlike
// deconvolve_raman(), it does not call canvas.draw() itself.
bool ExperimentalController::draw() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return true;
  const Controls& c = *cp;
  const ExpRequest r = read_request(c);
  const bool overlay = r.overlay;
  // The dispatcher's clearing, done once the data are ready (a cancelled computation keeps the
  // figure).
  auto clear = [&] {
    // With overlay on, the old drawing stays even on the warning and error paths, because each of
    // them goes through this same function.
    if (!overlay) ctx_.ws.figure.clear();
  };
  if (!data_.file) {
    clear();
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Carregue um arquivo de dados primeiro."));
    return true;
  }
  if (r.x_col.empty() || r.y_col.empty() || r.x_col == "--") {
    clear();
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Selecione as colunas X e Y."));
    return true;
  }
  // The two searches differ from a single fit here only in the progress text; compute() hands them
  // to apply_fit() like any other model.
  const bool search = r.fit_type == kSmart || r.fit_type == kAuto;
  const QString text = search                    ? QStringLiteral("Ajustando modelos…")
                       : r.fit_type == kShenFull ? QStringLiteral("Ajustando Lente Térmica…")
                       : r.fit_type == "Nenhum"  ? QStringLiteral("Processando dados…")
                                                 : QStringLiteral("Ajustando modelo…");
  auto out = std::make_shared<ExpData>();
  try {
    // The request is captured by value and the result is shared, but the engine is a plain pointer
    // into data_. It must not be replaced while the work runs, which is why import_path() refuses
    // when work is busy.
    if (!ctx_.ws.work.run(text, [out, r, eng = data_.engine.get()](WorkProgress& p) {
          compute(*eng, r, *out, p);
        }))
      return false;
  } catch (...) {
    // A failure empties the figure, unless overlaying, so that an old curve is not taken for the
    // result of the new settings. The exception then goes on to the caller.
    clear();
    throw;
  }
  clear();
  const ExpData& d = *out;
  // The figure shows these data from now on, not a corrected series.
  corrected_ = {};
  // A fit without a ranking leaves the last search in place, so show_ranking() can still open it
  // after a plain fit has been drawn.
  if (!d.fit.ranking.empty()) ranking_ = {d.fit.ranking, r.fit_type, r.criterion};

  // The axes: overlaid on the last ones (the data panel of a residual pair drawn before), or
  // new; with residuals, a narrow panel sharing x under the data.
  std::shared_ptr<plot::Axes> ax, res;
  plot::Figure& fig = ctx_.ws.figure;
  // Locking a weak pointer shows that the axes still exist, not that they are on this figure,
  // since something else may hold them. Hence the search through the figure's list.
  const auto on_figure = [&fig](const std::shared_ptr<plot::Axes>& a) {
    return a && std::find(fig.axes().begin(), fig.axes().end(), a) != fig.axes().end();
  };
  if (overlay && !fig.axes().empty()) {
    // After a residual pair the last axes are the lower panel. Data drawn there would land among
    // the residuals, so ax is moved up to the data panel and new residuals go into the existing
    // lower one. On a figure without such a pair, res stays null and no residuals are drawn.
    ax = fig.last_axes();
    const auto top = data_ax_.lock(), bottom = res_ax_.lock();
    if (bottom == ax && on_figure(top)) {
      ax = top;
      res = bottom;
    }
  } else if (d.residuals.size() > 0) {
    plot::SubplotsOptions grid;
    grid.sharex = true;
    // The data panel gets three quarters of the panel height and the residuals one quarter.
    grid.height_ratios = {3.0, 1.0};
    grid.hspace = 0.08;
    const auto panels = fig.subplots(2, 1, grid);
    ax = panels[0];
    res = panels[1];
  } else {
    ax = fig.add_subplot(1, 1, 1);
  }
  // The pair is remembered for the next overlay; a drawing without a residual panel empties both
  // pointers, so that a later one does not look for a pair.
  data_ax_ = res ? ax : std::shared_ptr<plot::Axes>();
  res_ax_ = res;

  // The data curve.
  double lw = r.linewidth;
  // Any thermal lens choice, not just the full Shen fit, thickens the data line by 1.2: a slider
  // at 2.0 draws 3.2.
  if (QString::fromStdString(r.fit_type).contains(QStringLiteral("Lente Térmica"))) lw += 1.2;
  const std::string pattern = lookup(LINE_STYLES_MAP, r.line_style).value_or("-");
  std::string marker = lookup(MARKERS_MAP, r.marker).value_or("");
  // With neither line nor marker chosen the data would be invisible, so circles are used.
  if (pattern.empty() && marker.empty()) marker.assign(1, 'o');
  const std::string& color = r.color;
  plot::plot(*ax, d.x, d.y,
             {.color = color.empty() ? std::string() : *PlotEngine::_safe_data_color(color),
              .linewidth = lw,
              .linestyle = pattern,
              .marker = marker,
              .markersize = r.marker_size,
              .zorder = 3,
              .label = r.label,
              .picker = 8.0});

  // The fit and its result box.
  if (d.shen) {
    plot::plot(*ax, d.fit_x, d.fit_y,
               {.color = "#e74c3c",
                .linewidth = 2.0,
                .zorder = 6,
                .label = "Shen (R²=" + fixed(d.shen->r2, 4) + ")"});
    plot::text(*ax, 0.02, 0.98,
               r.uncertainties ? shen_box_text(*d.shen, d.chi2nu) : d.shen->equation,
               result_box(8.5, "#2980b9", 0.9, 0.5));
  } else if (d.shen_error) {
    // The data curve is already drawn, and after the dialog the method goes on with the
    // derivative, the integral and the labels; only the fitted curve and its box are missing.
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro no ajuste Shen"),
                          QString::fromUtf8(d.shen_error->c_str()));
  } else if (d.fit.params) {
    plot::plot(*ax, d.fit_x, d.fit_y,
               {.color = "#e74c3c",
                .linewidth = 2.0,
                .linestyle = "--",
                .zorder = 6,
                .label = "Fit: " + d.fit.model});
    plot::text(*ax, 0.02, 0.98,
               r.uncertainties
                   ? fit_box_text(d.fit, d.chi2nu)
                   : ExperimentalEngine::format_result(d.fit.model, *d.fit.params, d.fit.r2),
               result_box(9, "gray", 0.88, 0.5));
  }
  // Both tests are needed: when overlaying on an earlier pair, res is set even if this drawing
  // asked for no residuals.
  if (res && d.residuals.size() > 0) {
    plot::plot(*res, d.x, d.residuals,
               {.color = "#2c3e50",
                .linestyle = "",
                .marker = "o",
                .markersize = 3,
                .alpha = 0.7,
                .zorder = 3});
    plot::axhline(*res, 0.0, {.color = "#e74c3c", .linewidth = 1.0, .linestyle = "--"});
  }

  if (r.derivative)
    plot::plot(*ax, d.x, d.dydx,
               {.color = "purple", .linewidth = 1.5, .linestyle = ":", .label = "d/dx"});
  if (r.integral)
    plot::plot(*ax, d.x, d.running,
               {.color = "green", .linewidth = 1.5, .linestyle = "-.", .label = "∫y dx"});

  // The order matters: the entries of the style tab are written first, the header names fill in
  // where an entry is blank, and only then is the finished x caption moved under the residuals.
  ctx_.ws.apply_labels(ax.get());
  // Columns named by the file's header name their axes unless the style tab names them.
  const std::string xc = column_of(*data_.engine, r.x_col), yc = column_of(*data_.engine, r.y_col);
  // Names such as "Canal 3" say nothing about the quantity, so they do not become captions.
  if (c.text("xlabel_entry").empty() && !is_channel(xc)) ax->xlabel().text = xc;
  if (c.text("ylabel_entry").empty() && !is_channel(yc)) ax->ylabel().text = yc;
  if (res) {
    // The x caption goes under the residuals, the bottom of the pair.
    const double size = ax->xlabel().fontsize;
    // An empty caption is not copied, so an overlay without one keeps what already stands under
    // the residuals. The text is then cleared above, or it would also appear between the two
    // panels.
    if (!ax->xlabel().text.empty()) res->set_xlabel(ax->xlabel().text, size);
    ax->xlabel().text.clear();
    res->set_ylabel("Resíduos", size);
  }
  ctx_.ws.apply_style(ax.get());
  if (res) {
    ctx_.ws.apply_style(res.get());
    // A fixed axis window is the data's; the residuals keep their own scale.
    res->set_autoscaley(true);
  }
  ctx_.render_annotations(ax.get());
  return true;
}

namespace {

// fmt must hold exactly one conversion, for a double. printf_text("%.6e", 1234.5) gives
// "1.234500e+03"; longer results are cut at 63 characters.
std::string printf_text(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Every pair of blanks becomes one, left to right (four blanks give two).
std::string halve_blank_pairs(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // Skips the second blank of a pair, while a third starts a new one: "a   b" with three blanks
    // keeps two.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  return out;
}

// A whole number as typed ("3", " +3 ", "-1"); anything else fails with a message.
double whole_number(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  // The base is fixed at 10 and the whole text must be a number, so "2.5" and a blank entry fail.
  // The range is not checked here: "-1" and "0" are passed on.
  const long long v = t.toLongLong(&ok, 10);
  if (!ok)
    throw UserError("Número de picos inválido: '" + t.toStdString() +
                    "' (digite um número inteiro).");
  return static_cast<double>(v);
}

}  // namespace

// True while the axes that hold the corrected series are on the figure. Clearing the figure
// therefore ends it without further bookkeeping, whereas draw() resets corrected_ itself because
// an overlay keeps the axes.
bool ExperimentalController::shows_corrected() const {
  const auto ax = corrected_.ax.lock();
  const auto& all = ctx_.ws.figure.axes();
  return ax && std::find(all.begin(), all.end(), ax) != all.end();
}

std::optional<std::pair<ArrayXd, ArrayXd>> ExperimentalController::corrected_shown() const {
  if (!shows_corrected()) return std::nullopt;
  // Hands out a copy, so the long work reads its own arrays and not the controller's members.
  return std::pair{corrected_.x, corrected_.y};
}

// The area of the corrected series if the figure shows one, otherwise of the selected columns
// processed with the settings as they stand now, which may differ from those of the last drawing.
// Without a loaded file it returns silently.
void ExperimentalController::show_integral() {
  Controls* cp = ctx_.ws.controls();
  if (!cp || ctx_.ws.work.busy() || !data_.file) return;
  const ExpRequest r = read_request(*cp);
  auto area = std::make_shared<double>(0.0);
  try {
    if (!ctx_.ws.work.run(
            QStringLiteral("Calculando a área…"),
            [area, r, shown = corrected_shown(), eng = data_.engine.get()](WorkProgress&) {
              const auto [x, y] = shown ? *shown : processed(*eng, r);
              *area = ExperimentalEngine::calculate_integral(x, y);
            }))
      return;
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    return;
  }
  ctx_.ws.dialogs.info(
      ctx_.ws.owner, QStringLiteral("Integral"),
      QStringLiteral("∫ y dx  =  ") + QString::fromStdString(printf_text("%.6e", *area)));
}

// Fits the peaks as long work and rebuilds the figure only after that succeeded, so a cancelled or
// failed run leaves both the picture and the peaks kept for export as they were.
void ExperimentalController::deconvolve_raman() {
  Controls* cp = ctx_.ws.controls();
  if (!cp || ctx_.ws.work.busy()) return;
  if (!data_.file) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Carregue um arquivo de dados primeiro."));
    return;
  }
  const Controls& c = *cp;
  const ExpRequest req = read_request(c);
  const QString n_text = c.qtext("raman_n_peaks", QStringLiteral("2"));
  const std::string shape = c.text("raman_peak_type", "Lorentziano");
  struct Out {
    ArrayXd x, y;
    RamanResult r;
  };
  auto out = std::make_shared<Out>();
  // Must be taken before fig.clear() below, which removes the axes this test relies on. It also
  // decides afterwards whether the new axes count as showing the corrected series.
  const auto shown = corrected_shown();
  try {
    // Parsed inside the try block, so a bad peak count is reported in the same error dialog as a
    // failed fit.
    const double n_peaks = whole_number(n_text);
    if (!ctx_.ws.work.run(
            QStringLiteral("Deconvoluindo picos…"),
            [out, req, shown, n_peaks, shape, eng = data_.engine.get()](WorkProgress&) {
              std::tie(out->x, out->y) = shown ? *shown : processed(*eng, req);
              out->r = eng->raman_deconvolution(out->x, out->y, n_peaks, shape);
            }))
      return;
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro na Deconvolução"),
                          QString::fromUtf8(e.what()));
    return;
  }
  const Out& o = *out;
  // Kept for export_peaks(), which writes the last deconvolution even after the figure shows
  // something else.
  raman_ = o.r;
  const bool errors = req.uncertainties;
  plot::Figure& fig = ctx_.ws.figure;
  fig.clear();
  std::shared_ptr<plot::Axes> ax, table_ax;
  if (errors && !o.r.peaks.empty()) {
    // The peak table under the spectrum, its panel tall enough for its rows.
    const double dpi = fig.dpi();
    // Height the table needs, in pixels: one line per peak plus one more, then two fixed
    // allowances, converted from points by dpi / 72. Three peaks at 72 dpi need 70.4 + 19.6 + 12 =
    // 102 pixels.
    const double need = (static_cast<double>(o.r.peaks.size()) + 1) * 11 * 1.6 * dpi / 72.0 +
                        14 * 1.4 * dpi / 72.0 + 12 * dpi / 72.0;
    const auto& sp = fig.subplot_params();
    // Height left for the two panels without the gap. The gap is 0.35 of their mean height, so the
    // total is 2.35 mean heights and the panels take the total / 1.175: 705 pixels leave 600. The
    // divisor must change along with hspace below.
    const double cells = (sp.top - sp.bottom) * fig.pixel_sizef().height() / 1.175;
    double ratio = 2.2;
    // Solves ratio / (2.2 + ratio) * cells = need. With need = 200 and cells = 600 the ratio is
    // 440 / 400 = 1.1, a third of the height, or 200 pixels. The clamp keeps the table between 0.5
    // and the size of the spectrum; when the need fills all the height, the guard avoids a zero or
    // negative divisor and the panels stay equal.
    if (cells > need) ratio = std::clamp(need * 2.2 / (cells - need), 0.5, 2.2);
    plot::SubplotsOptions grid;
    grid.height_ratios = {2.2, ratio};
    grid.hspace = 0.35;
    const auto panels = fig.subplots(2, 1, grid);
    ax = panels[0];
    table_ax = panels[1];
  } else {
    ax = fig.add_subplot(1, 1, 1);
  }
  // A deconvolution of the corrected series shows it still.
  if (shown) corrected_.ax = ax;

  plot::plot(*ax, o.x, o.y,
             {.color = "#2c3e50",
              .linestyle = "",
              .marker = "o",
              .markersize = 3,
              .alpha = 0.6,
              .zorder = 5,
              .label = "Dados"});
  plot::plot(*ax, o.x, o.r.total,
             {.color = "#e74c3c",
              .linewidth = 2.5,
              .zorder = 6,
              .label = "Ajuste total  (R²=" + printf_text("%.4f", o.r.r2) + ")"});

  static const char* const kPalette[] = {"#3498db", "#27ae60", "#e67e22", "#8e44ad",
                                         "#16a085", "#d35400", "#2980b9", "#c0392b"};
  const ArrayXd zero = ArrayXd::Zero(o.x.size());
  for (std::size_t k = 0; k < o.r.components.size(); ++k) {
    // The palette repeats after its eight colours, so the ninth peak takes the first one again.
    // The 8 must follow the length of the list.
    const std::string color = kPalette[k % 8];
    plot::fill_between(*ax, o.x, zero, o.r.components[k], {.color = color, .alpha = 0.25});
    plot::plot(*ax, o.x, o.r.components[k],
               {.color = color,
                .linewidth = 1.5,
                .linestyle = "--",
                .label = "Pico " + std::to_string(k + 1) + "  (" + shape + ")"});
  }

  std::string box;
  // With errors on, the box carries the χ²/ν, counted with all fitted parameters; otherwise it
  // lists R² and the engine's peak texts, narrowed by halving their blank pairs.
  if (errors) {
    box = raman_box_text(o.r, reduced_chi2(o.y, o.r.total, static_cast<int>(o.r.params.size())));
  } else {
    box = "R² = " + printf_text("%.5f", o.r.r2);
    for (const auto& t : o.r.peak_texts) box += "\n" + halve_blank_pairs(t);
  }
  plot::text(*ax, 0.02, 0.98, box, result_box(8, "gray", 0.88, 0.4));

  ctx_.ws.apply_labels(ax.get());
  ctx_.ws.apply_style(ax.get());
  // The table panel exists only when errors are shown and peaks were found. It is filled after the
  // labels and the style, which are applied to the spectrum alone.
  if (table_ax) {
    const PeakTableText t = raman_peak_table_text(o.r);
    PlotEngine{}.plot_table(*table_ax, t.headers, t.rows, std::string("Picos da Deconvolução"));
  }
  ctx_.ws.canvas.draw();
}

void ExperimentalController::show_ranking() {
  if (ctx_.ws.work.busy()) return;
  if (ranking_.entries.empty()) {
    ctx_.ws.dialogs.warning(
        ctx_.ws.owner, QStringLiteral("Aviso"),
        QStringLiteral("Nenhuma busca de modelos foi feita ainda.\nEscolha \"Automático (Melhor "
                       "Ajuste)\" ou \"Ajuste Inteligente (IA)\" e gere o gráfico."));
    return;
  }
  // A prefix test: any text beginning with "brasileiro" selects the Brazilian format. The format
  // is read once, before the dialog opens, and is used for each export made from it.
  const Controls* c = ctx_.ws.controls();
  const CsvFormat format = c && c->text("csv_format").rfind("brasileiro", 0) == 0
                               ? CsvFormat::Brazilian
                               : CsvFormat::International;
  RankingDialog dlg(ranking_.entries, QString::fromStdString(ranking_.search), ranking_.criterion,
                    ctx_.ws.owner);
  // Capturing dlg by reference is sound because exec() below returns only after the dialog has
  // closed, and the connection ends with it. The dialog is also the parent of the messages, so
  // they appear above it.
  QObject::connect(&dlg, &RankingDialog::export_requested, &dlg, [this, &dlg, format] {
    const auto path = ctx_.ws.dialogs.save_file(&dlg, QStringLiteral("Exportar ranking (CSV)"),
                                                {{QStringLiteral("CSV"), QStringLiteral("*.csv")},
                                                 {QStringLiteral("Todos"), QStringLiteral("*.*")}},
                                                QStringLiteral(".csv"));
    if (!path) return;
    try {
      io::save_file(*path, ranking_to_csv(ranking_.entries, format));
    } catch (const std::exception& e) {
      ctx_.ws.dialogs.error(
          &dlg, QStringLiteral("Erro ao exportar ranking"),
          QStringLiteral("Não foi possível gravar o ranking em:\n%1\n\nMotivo: %2.")
              .arg(*path, QString::fromStdString(error_text(e))));
      return;
    }
    ctx_.ws.dialogs.info(&dlg, QStringLiteral("Ranking exportado"), *path);
  });
  ctx_.ws.dialogs.exec(dlg);
}

void ExperimentalController::export_peaks(bool latex) {
  if (ctx_.ws.work.busy()) return;
  // An earlier deconvolution that found no peaks counts like none at all.
  if (!raman_ || raman_->peaks.empty()) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Deconvolva os picos antes de exportar a tabela."));
    return;
  }
  const Controls* c = ctx_.ws.controls();
  const CsvFormat format = c && c->text("csv_format").rfind("brasileiro", 0) == 0
                               ? CsvFormat::Brazilian
                               : CsvFormat::International;
  const QString kind = latex ? QStringLiteral("LaTeX") : QStringLiteral("CSV");
  const auto path = ctx_.ws.dialogs.save_file(
      ctx_.ws.owner, QStringLiteral("Exportar picos (") + kind + QStringLiteral(")"),
      {{kind, latex ? QStringLiteral("*.tex") : QStringLiteral("*.csv")},
       {QStringLiteral("Todos"), QStringLiteral("*.*")}},
      latex ? QStringLiteral(".tex") : QStringLiteral(".csv"));
  if (!path) return;
  const ExportTable t = raman_peak_table(*raman_);
  try {
    io::save_file(*path,
                  latex ? table_to_latex(t, "Picos da deconvolução") : table_to_csv(t, format));
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro ao exportar picos"),
                          QStringLiteral("Não foi possível gravar a tabela em:\n%1\n\nMotivo: %2.")
                              .arg(*path, QString::fromStdString(error_text(e))));
    return;
  }
  ctx_.ws.dialogs.info(ctx_.ws.owner, QStringLiteral("Tabela exportada"), *path);
}

namespace {

QString points_text(std::size_t n) {
  const char* plural = n == 1 ? "" : "s";
  // arg() replaces both occurrences of %2, so the noun and the participle agree: 1 gives "1 ponto
  // marcado", 3 gives "3 pontos marcados".
  return QStringLiteral("%1 ponto%2 marcado%2").arg(n).arg(QString::fromLatin1(plural));
}

}  // namespace

void ExperimentalController::start_manual_baseline(bool explain) {
  if (ctx_.ws.work.busy()) return;
  if (ctx_.ws.figure.axes().empty()) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Gere o gráfico antes de marcar o baseline."));
    return;
  }
  // Detaching first removes the tool and key handler of a marking still in progress, so starting
  // twice does not register them twice. baseline_stop_marking() leaves the flag alone, so it stays
  // true.
  baseline_.marking = true;
  baseline_stop_marking();
  // The tool is created once and reused; stopping only takes it off the canvas.
  if (!baseline_tool_)
    baseline_tool_ =
        std::make_unique<BaselineTool>([this](const plot::CanvasEvent& e) { baseline_click(e); });
  ctx_.ws.canvas.add_tool(baseline_tool_.get());
  baseline_.key_cid =
      ctx_.ws.canvas.connect(plot::EventType::KeyPress, [this](const plot::CanvasEvent& e) {
        // Enter ends the marking but keeps the points and their markers, so they can still be
        // applied.
        if (baseline_.marking && e.key == "enter") {
          baseline_stop_marking();
          baseline_.marking = false;
        }
      });
  auto first = ctx_.ws.figure.first_axes();
  plot::Caption& t = first->title();
  t.text += "  [clique para marcar baseline — Enter para sair]";
  t.fontsize = 9;
  t.color = QColor("red");
  ctx_.ws.canvas.draw_idle();
  if (explain)
    ctx_.ws.dialogs.info(ctx_.ws.owner, QStringLiteral("Modo Baseline Manual"),
                       QStringLiteral("Clique sobre os pontos do background no gráfico.\n"
                                      "Clique em '✅ Aplicar' quando terminar."));
}

// May be called with nothing attached, since each part is tested first. Resetting the id keeps a
// second call from disconnecting it again. The marking flag is left to the callers.
void ExperimentalController::baseline_stop_marking() {
  if (baseline_tool_) ctx_.ws.canvas.remove_tool(baseline_tool_.get());
  if (baseline_.key_cid) ctx_.ws.canvas.disconnect(*baseline_.key_cid);
  baseline_.key_cid.reset();
}

void ExperimentalController::baseline_click(const plot::CanvasEvent& e) {
  // Takes left clicks inside axes that have data coordinates; other clicks add nothing.
  if (!baseline_.marking || !e.inaxes || e.button != 1 || !e.xdata || !e.ydata) return;
  mark_baseline_point(*e.inaxes, *e.xdata, *e.ydata);
  ctx_.ws.canvas.draw_idle();
}

void ExperimentalController::mark_baseline_point(plot::Axes& ax, double x, double y) {
  // Shared by clicks and restored points. The point list feeds the correction, while the artists
  // exist so that clear_manual_baseline() can take the markers off again.
  baseline_.points.emplace_back(x, y);
  ArrayXd px(1), py(1);
  px[0] = x;
  py[0] = y;
  baseline_.artists.push_back(plot::plot(ax, px, py,
                                         {.color = "red",
                                          .linestyle = "",
                                          .marker = "v",
                                          .markersize = 9,
                                          .zorder = 200,
                                          .clip_on = false}));
  if (Controls* cp = ctx_.ws.controls())
    cp->set("manual_baseline_label", points_text(baseline_.points.size()));
}

// The points come by value because the first step empties baseline_.points; a reference to that
// same list would be empty before the loop.
void ExperimentalController::restore_baseline_points(std::vector<std::pair<double, double>> points) {
  clear_manual_baseline();
  auto ax = ctx_.ws.figure.first_axes();
  for (const auto& [x, y] : points) {
    // Without axes the points are kept but get no marker, and the label has to be set after the
    // loop, because that route does not update it.
    if (ax)
      mark_baseline_point(*ax, x, y);
    else
      baseline_.points.emplace_back(x, y);
  }
  if (Controls* cp = ctx_.ws.controls())
    cp->set("manual_baseline_label", points_text(baseline_.points.size()));
  ctx_.ws.canvas.draw();
}

void ExperimentalController::apply_manual_baseline() {
  Controls* cp = ctx_.ws.controls();
  if (!cp || ctx_.ws.work.busy()) return;
  if (baseline_.points.size() < 2) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Marque ao menos 2 pontos no gráfico."));
    return;
  }
  if (!data_.file) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Nenhum arquivo carregado."));
    return;
  }
  const std::string xc = cp->text("col_x_selector");
  const std::string yc = cp->text("col_y_selector");
  struct Out {
    ArrayXd x, y, base;
  };
  auto out = std::make_shared<Out>();
  try {
    // The work gets its own copy of the points and fills a separate result. If it is cancelled or
    // fails, the marked points stay and can be applied again.
    if (!ctx_.ws.work.run(
            QStringLiteral("Corrigindo o baseline…"),
            [out, xc, yc, pts = baseline_.points, eng = data_.engine.get()](WorkProgress&) {
              std::tie(out->x, out->y) = eng->get_data_xy(xc, yc);
              out->base = ExperimentalEngine::compute_manual_baseline(out->x, pts);
            }))
      return;
    baseline_.marking = false;
    baseline_stop_marking();
    ctx_.ws.figure.clear();
    auto ax = ctx_.ws.figure.add_subplot(1, 1, 1);
    const Out& o = *out;
    plot::plot(*ax, o.x, o.y,
               {.color = "gray", .linewidth = 1.2, .alpha = 0.5, .label = "Original"});
    plot::plot(*ax, o.x, o.base,
               {.color = "#e74c3c", .linewidth = 1.5, .linestyle = "--", .label = "Baseline"});
    plot::plot(*ax, o.x, o.y - o.base,
               {.color = "#2980b9", .linewidth = 2.0, .label = "Corrigido"});
    plot::axhline(*ax, 0.0, {.color = "black", .linewidth = 0.7, .linestyle = ":"});
    // From here on show_integral() and deconvolve_raman() use the corrected series, until these
    // axes leave the figure or draw() resets it.
    corrected_ = {ax, o.x, o.y - o.base};
    ctx_.ws.apply_labels(ax.get());
    // Set after apply_labels(), so this title stands in place of one written there.
    ax->set_title("Correção de Baseline Manual", 12, 8);
    ctx_.ws.apply_style(ax.get());
    ctx_.ws.canvas.draw();
    // The points go last, once the correction is drawn; this also sets the counter back to zero.
    clear_manual_baseline();
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro no Baseline Manual"),
                          QString::fromUtf8(e.what()));
  }
}

void ExperimentalController::clear_manual_baseline() {
  if (ctx_.ws.work.busy()) return;
  baseline_.points.clear();
  baseline_.marking = false;
  baseline_stop_marking();
  // Each marker is taken off its axes before the list lets go of it; clearing the list alone would
  // drop the handles without removing the markers from the picture.
  for (const auto& a : baseline_.artists) a->remove();
  baseline_.artists.clear();
  ctx_.ws.canvas.draw_idle();
  if (Controls* cp = ctx_.ws.controls())
    cp->set("manual_baseline_label", QStringLiteral("0 pontos marcados"));
}

}  // namespace veltrano
