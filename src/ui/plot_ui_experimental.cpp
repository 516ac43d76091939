// Experimental data: importing a file into the engine and drawing the selected columns through
// the processing chain of the analysis tab, with the chosen fit and its result box.
//
// The controls are read on the interface thread first; the computation (columns, crop,
// normalisation, baseline, smoothing, fit, derivative, running integral) then runs as long work,
// and only a finished computation touches the figure, so a cancelled one leaves it as it was.

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "core/experimental/loader.h"
#include "core/experimental/models.h"
#include "core/experimental/signal.h"
#include "core/experimental_engine.h"
#include "core/plot_engine.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/text.h"
#include "ui/dialogs.h"
#include "ui/long_work.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

constexpr const char* kShenFull = "Lente Térmica (Shen Completo)";
constexpr const char* kSmart = "Ajuste Inteligente (IA)";
constexpr const char* kAuto = "Automático (Melhor Ajuste)";

// Everything the computation needs, read from the controls beforehand.
struct ExpRequest {
  std::string x_col, y_col;
  std::optional<std::pair<double, double>> crop;
  std::string norm;
  bool baseline = false;
  std::string baseline_method;
  std::optional<double> lambda;  // none: the text is no number, the correction is skipped
  bool smooth = false;
  double window = 11;
  std::string fit_type;
  // Full Shen geometry (texts as typed, read on the worker so that a bad one fails the draw).
  QString geo_m, geo_M, geo_V, beam;
  bool derivative = false, integral = false;
};

struct ExpData {
  ArrayXd x, y;  // processed series
  FitResult fit;
  std::optional<ThermalLensResult> shen;
  std::optional<std::string> shen_error;
  ArrayXd fit_x, fit_y;
  ArrayXd dydx, running;
};

// A geometry entry: `def` when empty (or, where `lenient`, when it is no number); a text that
// is no number otherwise fails the draw.
std::optional<double> geometry_value(const QString& text, std::optional<double> def, bool lenient,
                                     const char* what) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return def;
  double v;
  if (parse_double(t, v)) return v;
  if (lenient) return def;
  throw UserError(std::string("Valor inválido para ") + what + ": '" + t.toStdString() + "'");
}

// A selection kept or typed as "Canal k" names the k-th column of a table named by its header.
std::string column_of(const ExperimentalEngine& eng, const std::string& name) {
  const std::string c = eng.df() ? experimental::column_named(*eng.df(), name) : std::string();
  return c.empty() ? name : c;
}

// "Canal k": a column without a name of its own.
bool is_channel(const std::string& name) {
  return name.size() > 6 && name.rfind("Canal ", 0) == 0 &&
         std::all_of(name.begin() + 6, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

void compute(const ExperimentalEngine& eng, const ExpRequest& r, ExpData& o, WorkProgress& p) {
  auto [x, y] = eng.get_data_xy(column_of(eng, r.x_col), column_of(eng, r.y_col));
  if (r.crop) {
    const auto [lo, hi] = *r.crop;
    Eigen::Index n = 0;
    for (Eigen::Index i = 0; i < x.size(); ++i)
      if (x[i] >= lo && x[i] <= hi) {
        x[n] = x[i];
        y[n] = y[i];
        ++n;
      }
    x.conservativeResize(n);
    y.conservativeResize(n);
  }
  y = experimental::normalize(x, y, r.norm);
  if (r.baseline && r.lambda) {
    // A failed correction leaves the data as they are.
    try {
      y = ExperimentalEngine::correct_baseline(x, y, r.baseline_method, *r.lambda);
    } catch (const std::exception&) {
    }
  }
  if (r.smooth) y = ExperimentalEngine::smooth_data(y, r.window);

  const std::string& ft = r.fit_type;
  if (ft == kShenFull) {
    const double m = *geometry_value(r.geo_m, 1.0, true, "m");
    const std::optional<double> M = geometry_value(r.geo_M, std::nullopt, false, "M");
    const double V = *geometry_value(r.geo_V, 1.5, true, "V");
    const std::optional<double> beam =
        geometry_value(r.beam, std::nullopt, false, "o raio do feixe");
    try {
      o.shen = eng.fit_shen_full(x, y, m, M, V, beam);
      o.fit_x = linspace(x[0], x[x.size() - 1], 2000);
      o.fit_y = o.shen->func(o.fit_x, o.shen->params);
    } catch (const std::exception& e) {
      o.shen.reset();
      o.shen_error = e.what();
    }
  } else if (fit_choice(ft).kind != FitChoiceKind::None && !is_fit_heading(ft)) {
    o.fit = eng.apply_fit(x, y, ft, [&p](int done, int total) { return p.step(done, total); });
    if (o.fit.params) {
      o.fit_x = linspace(x[0], x[x.size() - 1], 2000);
      o.fit_y = o.fit.func(o.fit_x, *o.fit.params);
    }
  }
  if (r.derivative) o.dydx = ExperimentalEngine::calculate_derivative(x, y).second;
  if (r.integral) o.running = experimental::running_integral(x, y);
  o.x = std::move(x);
  o.y = std::move(y);
}

plot::TextProps result_box(double fontsize, double alpha, const std::string& edge, double pad) {
  plot::TextProps tp;
  tp.fontsize = fontsize;
  tp.family = "monospace";
  tp.ha = "left";
  tp.va = "top";
  tp.coords = plot::Coords::AxesFraction;
  plot::BoxProps box;
  box.rounded = true;
  box.pad = pad;
  box.facecolor = "white";
  box.edgecolor = edge;
  box.alpha = alpha;
  tp.bbox = box;
  return tp;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::optional<std::string> lookup(const std::vector<std::pair<std::string, std::string>>& map,
                                  const std::string& key) {
  for (const auto& [name, code] : map)
    if (name == key) return code;
  return std::nullopt;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>> PlotUI::LINE_STYLES_MAP = {
    {"Contínua   ────", "-"},
    {"Tracejada  ─ ─ ─", "--"},
    {"Pontilhada ·····", ":"},
    {"Traço-Ponto ─·─·", "-."},
    {"Sem linha (pontos)", ""}};

const std::vector<std::pair<std::string, std::string>> PlotUI::MARKERS_MAP = {
    {"Nenhum", ""},       {"Círculo  ●", "o"}, {"Quadrado ■", "s"}, {"Triângulo ▲", "^"},
    {"Triângulo ▼", "v"}, {"Diamante ◆", "D"}, {"Cruz     +", "+"}, {"X        ✕", "x"},
    {"Estrela  ★", "*"},  {"Ponto    •", "."}};

void PlotUI::import_file() {
  if (busy()) return;
  const auto path = dialogs().open_file(
      this, QStringLiteral("Abrir arquivo de dados"),
      {{QStringLiteral("Dados"), QStringLiteral("*.txt *.csv *.dat *.xlsx *.xls")},
       {QStringLiteral("Todos"), QStringLiteral("*.*")}});
  if (!path) return;
  _import_path(*path);
}

void PlotUI::_import_path(const QString& path) {
  SidebarUI* s = sidebar();
  if (!s || busy()) return;
  // Loaded into an engine of its own and taken over only when complete, so that neither a
  // failure nor a cancelled load changes the table in use.
  struct Loaded {
    ExperimentalEngine engine;
    std::vector<std::string> names;
  };
  auto out = std::make_shared<Loaded>();
  const std::filesystem::path file(QFile::encodeName(path).toStdString());
  try {
    if (!work_->run(QStringLiteral("Carregando arquivo…"), [out, file](WorkProgress& p) {
          // Workbooks report the share read, shown as a count of hundredths.
          out->names = out->engine.load_file(
              file, [&p](double done) { return p.step(static_cast<int>(done * 100), 100); });
        }))
      return;
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro ao abrir arquivo"), QString::fromUtf8(e.what()));
    return;
  }
  *exp_engine = std::move(out->engine);
  _exp_file = file;
  Controls& c = s->controls();
  QStringList names;
  for (const auto& n : out->names) names << QString::fromStdString(n);
  for (const char* sel : {"col_x_selector", "col_y_selector"})
    if (auto* box = c.get<QComboBox>(sel)) {
      const QSignalBlocker quiet(box);
      box->clear();
      box->addItems(names);
    }
  if (!names.isEmpty()) {
    c.set("col_x_selector", names[0]);
    c.set("col_y_selector", names.size() > 1 ? names[1] : names[0]);
  }
  c.set("file_label", QFileInfo(path).fileName());
}

bool PlotUI::draw_experimental() {
  SidebarUI* s = sidebar();
  if (!s) return true;
  const Controls& c = s->controls();
  const bool overlay = c.checked("overlay_mode", false);
  // The dispatcher's clearing, done once the data are ready (a cancelled computation keeps the
  // figure).
  auto clear = [&] {
    if (!overlay) figure->clear();
  };
  if (!_exp_file) {
    clear();
    dialogs().warning(this, QStringLiteral("Aviso"),
                      QStringLiteral("Carregue um arquivo de dados primeiro."));
    return true;
  }
  ExpRequest r;
  r.x_col = c.text("col_x_selector");
  r.y_col = c.text("col_y_selector");
  if (r.x_col.empty() || r.y_col.empty() || r.x_col == "--") {
    clear();
    dialogs().warning(this, QStringLiteral("Aviso"), QStringLiteral("Selecione as colunas X e Y."));
    return true;
  }
  if (c.checked("apply_limits_exp", false)) {
    double lo, hi;
    if (parse_double(c.qtext("xmin"), lo) && parse_double(c.qtext("xmax"), hi)) r.crop = {lo, hi};
  }
  r.norm = c.text("norm_type", "Nenhuma");
  r.baseline = c.checked("apply_baseline", false);
  r.baseline_method = c.text("baseline_method", "Linear  (ponto a ponto)");
  {
    const QString lam = c.qtext("baseline_lambda").trimmed();
    double v = 1e5;
    if (lam.isEmpty() || parse_double(lam, v)) r.lambda = v;
  }
  r.smooth = c.checked("apply_smooth", false);
  r.window = std::trunc(c.number("smooth_window", 11));
  r.fit_type = c.text("fit_type", "Nenhum");
  r.geo_m = c.qtext("batch_geo_m");
  r.geo_M = c.qtext("batch_geo_M");
  r.geo_V = c.qtext("batch_geo_V");
  r.beam = c.qtext("batch_beam_radius");
  r.derivative = c.checked("show_derivative", false);
  r.integral = c.checked("show_integral", false);

  const bool search = r.fit_type == kSmart || r.fit_type == kAuto;
  const QString text = search                    ? QStringLiteral("Ajustando modelos…")
                       : r.fit_type == kShenFull ? QStringLiteral("Ajustando Lente Térmica…")
                       : r.fit_type == "Nenhum"  ? QStringLiteral("Processando dados…")
                                                 : QStringLiteral("Ajustando modelo…");
  auto out = std::make_shared<ExpData>();
  try {
    if (!work_->run(
            text, [out, r, eng = exp_engine.get()](WorkProgress& p) { compute(*eng, r, *out, p); }))
      return false;
  } catch (...) {
    clear();
    throw;
  }
  clear();
  const ExpData& d = *out;

  std::shared_ptr<plot::Axes> ax =
      overlay && !figure->axes().empty() ? figure->last_axes() : figure->add_subplot(1, 1, 1);

  // The data curve.
  double lw = c.number("linewidth_slider", 2.0);
  if (QString::fromStdString(r.fit_type).contains(QStringLiteral("Lente Térmica"))) lw += 1.2;
  const std::string pattern = lookup(LINE_STYLES_MAP, c.text("exp_line_style")).value_or("-");
  std::string marker = lookup(MARKERS_MAP, c.text("exp_marker")).value_or("");
  if (pattern.empty() && marker.empty()) marker.assign(1, 'o');
  const std::string color = c.qtext("exp_color_entry").trimmed().toStdString();
  plot::plot(*ax, d.x, d.y,
             {.color = color.empty() ? std::string() : *PlotEngine::_safe_data_color(color),
              .linewidth = lw,
              .linestyle = pattern,
              .marker = marker,
              .markersize = c.number("exp_marker_size", 6),
              .zorder = 3,
              .label = c.text("legend_label"),
              .picker = 8.0});

  // The fit and its result box.
  if (d.shen) {
    plot::plot(*ax, d.fit_x, d.fit_y,
               {.color = "#e74c3c",
                .linewidth = 2.0,
                .zorder = 6,
                .label = "Shen (R²=" + fixed(d.shen->r2, 4) + ")"});
    plot::text(*ax, 0.02, 0.98, d.shen->equation, result_box(8.5, 0.9, "#2980b9", 0.5));
  } else if (d.shen_error) {
    dialogs().error(this, QStringLiteral("Erro no ajuste Shen"),
                    QString::fromUtf8(d.shen_error->c_str()));
  } else if (d.fit.params) {
    plot::plot(*ax, d.fit_x, d.fit_y,
               {.color = "#e74c3c",
                .linewidth = 2.0,
                .linestyle = "--",
                .zorder = 6,
                .label = "Fit: " + d.fit.model});
    plot::text(*ax, 0.02, 0.98,
               ExperimentalEngine::format_result(d.fit.model, *d.fit.params, d.fit.r2),
               result_box(9, 0.88, "gray", 0.5));
  }

  if (r.derivative)
    plot::plot(*ax, d.x, d.dydx,
               {.color = "purple", .linewidth = 1.5, .linestyle = ":", .label = "d/dx"});
  if (r.integral)
    plot::plot(*ax, d.x, d.running,
               {.color = "green", .linewidth = 1.5, .linestyle = "-.", .label = "∫y dx"});

  _apply_labels(ax.get(), s);
  // Columns named by the file's header name their axes unless the style tab names them.
  const std::string xc = column_of(*exp_engine, r.x_col), yc = column_of(*exp_engine, r.y_col);
  if (c.text("xlabel_entry").empty() && !is_channel(xc)) ax->xlabel().text = xc;
  if (c.text("ylabel_entry").empty() && !is_channel(yc)) ax->ylabel().text = yc;
  apply_style(ax.get(), s);
  _render_annotations(ax.get());
  return true;
}

}  // namespace veltrano
