// The thermal-lens page: its own list of files, the mean of those files with its band and fit,
// and the mean cycle of the imported file. The page's files are read into tables of their own
// and never enter the imported dataset.

#include "ui/thermal_lens/thermal_lens_controller.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "core/plot_engine.h"
#include "plot/axes.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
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

// The format must hold exactly one floating-point conversion. snprintf cuts the text at 127
// characters, so a very wide number is shortened and the buffer isn't overrun.
std::string cfmt(const char* f, double v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Throws for anything but a whole number, "1.5" and an empty entry included, so plot_average()
// calls it inside its own try. Negative numbers pass through to the engine.
int column_position(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  const int v = t.toInt(&ok);
  if (!ok)
    throw UserError("Posição de coluna inválida: '" + t.toStdString() +
                    "' não é um número inteiro.");
  return v;
}

// Divides by n, not n - 1: the values 1 and 3 give 1. The early return avoids taking the mean of
// nothing.
double population_std(const ArrayXd& v) {
  if (v.size() == 0) return 0;
  return std::sqrt((v - v.mean()).square().mean());
}

// A missing key and a value of another type both come back as NaN, so a caller can print it or
// test for it instead of handling an exception.
double derived_number(const Derived& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end()) return std::nan("");
  if (const auto* v = std::get_if<double>(&it->second)) return *v;
  return std::nan("");
}

// The result box of the thermal-lens fit: model, R², each parameter with its standard error,
// the fitted ends of the transient and the equation.
std::string tl_result_text(const std::string& model, const ThermalLensResult& r) {
  std::string out = "Modelo: " + model + "\nR² = " + cfmt("%.6f", r.r2) + "\n";
  // The rule is appended piece by piece because "─" takes several bytes in UTF-8 and can't be
  // repeated as a single char.
  for (int i = 0; i < 30; ++i) out += "─";
  const auto it = PARAM_LABELS.find(model);
  const std::vector<std::string> labels =
      it != PARAM_LABELS.end() ? it->second : std::vector<std::string>{"I_p", "θ", "tc", "C"};
  // Stops at the shorter of parameters and labels. An error is added only where one exists for
  // that index, and an infinite or NaN error is shown as "indefinido".
  for (std::size_t i = 0; i < r.params.size() && i < labels.size(); ++i) {
    out += "\n  " + labels[i] + " = " + cfmt("%.5e", r.params[i]);
    if (i < r.std_errors.values.size()) {
      const double e = r.std_errors.values[i];
      out += std::isfinite(e) ? "  ± " + cfmt("%.1e", e) : std::string("  ± indefinido");
    }
  }
  out += "\n";
  for (int i = 0; i < 30; ++i) out += "─";
  out += "\n  I(0)      = " + cfmt("%.4e", derived_number(r.derived, "I_0"));
  out += "\n  I(∞)      = " + cfmt("%.4e", derived_number(r.derived, "I_inf"));
  out += "\n  I(∞)/I(0) = " + cfmt("%.4f", derived_number(r.derived, "Irel"));
  out += "\n" + r.equation;
  if (!r.std_errors.note.empty()) out += "\n" + r.std_errors.note;
  return out;
}

// Above the curves, with the page's edge widths.
plot::TextProps page_box(double size, const std::string& edge, double alpha, double pad,
                         double edge_width) {
  plot::TextProps tp = result_box(size, edge, alpha, pad);
  tp.zorder = 10;
  tp.bbox->linewidth = edge_width;
  return tp;
}

// The mean of the page's files: a file that came with its table is averaged from it, any
// other is read now (one that can't be read is left out, as the engine leaves it).
FileAverage mean_of_files(const ExperimentalEngine& engine, const std::vector<TlFile>& files,
                          int cx, int cy) {
  std::vector<DataTable> read;
  read.reserve(files.size());  // so that the pointers below stay valid
  std::vector<const DataTable*> tables;
  // The pointers refer to tables inside `files` and `read`, so both must live until the engine has
  // averaged them. Files without a table are read again at each call, so a change on disk shows in
  // the next mean.
  for (const auto& f : files) {
    if (f.table) {
      tables.push_back(&*f.table);
      continue;
    }
    try {
      read.push_back(load_table(f.path));
      tables.push_back(&read.back());
    } catch (const std::exception&) {
    }
  }
  return engine.average_tl_tables(tables, cx, cy);
}

}  // namespace

TlRequest ThermalLensController::read_request(const Controls& c) {
  TlRequest r;
  // The column positions stay text here and are converted in plot_average(), where a bad one ends
  // in a dialog. The cycle count is text too, since an entry that isn't a whole number stands for
  // no count given.
  r.col_x = c.qtext("tl_col_x", QStringLiteral("0"));
  r.col_y = c.qtext("tl_col_y", QStringLiteral("1"));
  r.fit_type = c.text("fit_type", "Nenhum");
  r.show_std = c.checked("tl_show_std", true);
  r.x_col = c.text("col_x_selector");
  r.y_col = c.text("col_y_selector");
  r.intra_normalize = c.checked("tl_intra_normalize", true);
  r.n_cycles = c.qtext("tl_n_cycles");
  return r;
}

void ThermalLensController::add_file() {
  const auto path = ctx_.ws.dialogs.open_file(
      ctx_.ws.owner, QStringLiteral("Adicionar arquivo de Lente Térmica"), kDataFilters);
  if (!path) return;
  files_.push_back({std::filesystem::path(path->toStdString()), std::nullopt});
  show_count();
}

void ThermalLensController::restore_files(std::vector<TlFile> files) {
  files_ = std::move(files);
  show_count();
}

void ThermalLensController::show_count() {
  const std::size_t n = files_.size();
  if (Controls* cp = ctx_.ws.controls())
    cp->set("tl_files_label",
            QString::number(n) + (n == 1 ? QStringLiteral(" arquivo carregado")
                                         : QStringLiteral(" arquivos carregados")));
}

// Empties the list and resets the label only; a mean already drawn stays on the figure.
void ThermalLensController::clear_files() {
  files_.clear();
  if (Controls* cp = ctx_.ws.controls()) cp->set("tl_files_label", "0 arquivos carregados");
}

// Runs in three stages: average the files, fit the mean as long work, then clear the figure and
// draw. Each return before the drawing stage leaves the previous figure intact. A thermal-lens fit
// that fails still gets its mean drawn, with the error written on the axes.
void ThermalLensController::plot_average() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const TlRequest r = read_request(*cp);
  if (files_.empty()) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Adicione ao menos 1 arquivo TL."));
    return;
  }
  FileAverage avg;
  try {
    const int cx = column_position(r.col_x);
    const int cy = column_position(r.col_y);
    avg = mean_of_files(ctx_.fitting, files_, cx, cy);
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro na Média TL"),
                          QString::fromUtf8(e.what()));
    return;
  }
  const std::string& fit = r.fit_type;
  // Picks the path of the fit. "Nenhum" and the two automatic choices still fit the thermal lens
  // with offset, a list heading fits nothing, and other names go to apply_fit() as a general
  // model.
  std::optional<std::string> tl_model;
  if (fit == "Lente Térmica (Shen)")
    tl_model = fit;
  else if (fit == "Nenhum" || fit == "Lente Térmica + Offset" || fit == "Ajuste Inteligente (IA)" ||
           fit == "Automático (Melhor Ajuste)")
    tl_model = "Lente Térmica + Offset";
  const bool separator = is_fit_heading(fit);
  const bool show_std = r.show_std;

  // The fit (75 starts for the thermal lens) runs as long work before the figure is touched,
  // so a cancel leaves the figure as it was.
  struct Fitted {
    std::optional<ThermalLensResult> tl;
    std::optional<std::string> tl_error;
    std::optional<FitResult> general;
  };
  // The work holds its inputs by value and shares ownership of `out`, so it refers to nothing on
  // this stack frame; the engine is the one thing taken by pointer and must outlive it.
  auto out = std::make_shared<Fitted>();
  if (tl_model || !separator) {
    const QString text =
        tl_model ? QStringLiteral("Ajustando Lente Térmica…") : QStringLiteral("Ajustando modelo…");
    try {
      if (!ctx_.ws.work.run(text, [out, avg, tl_model, fit, eng = &ctx_.fitting](WorkProgress&) {
            if (tl_model) {
              try {
                out->tl = eng->fit_thermal_lens_robust(avg.x_ref, avg.y_mean, *tl_model);
              } catch (const std::exception& e) {
                // The error is kept as text because the drawing below turns it into a message on
                // the axes. A finished thermal-lens fit leaves either `tl` or `tl_error` set,
                // which is why `*out->tl` can be read once the error is ruled out.
                out->tl_error = e.what();
              }
              return;
            }
            try {
              out->general = eng->apply_fit(avg.x_ref, avg.y_mean, fit);
            } catch (const std::exception&) {
              // A general fit that fails draws nothing and says nothing.
            }
          }))
        return;
    } catch (const std::exception& e) {
      ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro na Média TL"),
                            QString::fromUtf8(e.what()));
      return;
    }
  }

  const std::string n = std::to_string(avg.n);
  ctx_.ws.figure.clear();
  auto ax = ctx_.ws.figure.add_subplot();
  // One measurement has no spread to show, so the band needs at least two. The zorder values stack
  // the layers: this band 2, mean 4, fit band 5, fit 6, text box 10.
  if (show_std && avg.n > 1) {
    plot::FillProps fp;
    fp.color = "#3498db";
    fp.alpha = 0.2;
    fp.zorder = 2;
    fp.label = "Incerteza ±σ  (n=" + n + ")";
    plot::fill_between(*ax, avg.x_ref, avg.y_mean - avg.y_std, avg.y_mean + avg.y_std, fp);
  }
  plot::LineProps mp;
  mp.marker = "o";
  mp.markersize = 4.0;
  mp.linewidth = 3.2;
  mp.color = "#2980b9";
  mp.zorder = 4;
  mp.label = "Média  (n=" + n + ")";
  plot::plot(*ax, avg.x_ref, avg.y_mean, mp);

  const Eigen::Index N = avg.x_ref.size();
  // The fit is drawn over 3000 points from the first to the last abscissa, so that it looks smooth
  // between sparse samples; an empty mean must not reach x_ref[0] and x_ref[N - 1].
  const ArrayXd tf = N > 0 ? linspace(avg.x_ref[0], avg.x_ref[N - 1], 3000) : ArrayXd();

  if (tl_model) {
    try {
      if (out->tl_error) throw std::runtime_error(*out->tl_error);
      const ThermalLensResult& r = *out->tl;
      const ArrayXd yf = r.func(tf, r.params);
      plot::LineProps fl;
      fl.linewidth = 1.8;
      fl.color = PlotEngine::FIT_RED;
      fl.zorder = 6;
      fl.label = "Ajuste LT  (R²=" + cfmt("%.5f", r.r2) + ")";
      plot::plot(*ax, tf, yf, fl);
      // The half width is a fixed margin, 0.5% of the curve's size plus 0.5% of the mean's spread:
      // at a fitted 2 with a spread of 0.4 it is 0.01 + 0.002 = 0.012. It uses none of the
      // parameters' standard errors, so it isn't a confidence band.
      const ArrayXd half = 0.005 * yf.abs() + 0.005 * population_std(avg.y_mean);
      plot::FillProps band;
      band.color = PlotEngine::FIT_RED;
      band.alpha = 0.12;
      band.zorder = 5;
      plot::fill_between(*ax, tf, yf - half, yf + half, band);
      for (const auto& [key, color, text] :
           {std::tuple{"I_0", "#27ae60", "I(0)  = "}, std::tuple{"I_inf", "#e67e22", "I(∞) = "}}) {
        const double v = derived_number(r.derived, key);
        plot::LineProps hl;
        hl.linestyle = ":";
        hl.linewidth = 1.2;
        hl.color = color;
        hl.alpha = 0.8;
        hl.label = std::string(text) + cfmt("%.4e", v);
        if (std::isfinite(v)) plot::axhline(*ax, v, hl);
      }
      plot::TextProps tp = page_box(8.5, "#2980b9", 0.92, 0.55, 1.2);
      tp.linespacing = 1.45;
      plot::text(*ax, 0.012, 0.985, tl_result_text(*tl_model, r), tp);
    } catch (const std::exception& e) {
      // Reached by a failed fit or by an error while drawing it; what is already on the axes, the
      // mean included, stays.
      plot::TextProps tp;
      tp.color = "red";
      tp.fontsize = 9;
      tp.ha = "center";
      tp.va = "center";
      tp.coords = plot::Coords::AxesFraction;
      plot::text(*ax, 0.5, 0.5, std::string("Ajuste falhou:\n") + e.what(), tp);
    }
  } else if (!separator) {
    // No result means the general fit failed, and the mean stands alone. The curve needs both
    // parameters and a function, so a result lacking either draws nothing too.
    if (out->general) {
      const FitResult& r = *out->general;
      if (r.params && r.func) {
        plot::LineProps fl;
        fl.linestyle = "--";
        fl.linewidth = 2.5;
        fl.color = PlotEngine::FIT_RED;
        fl.zorder = 6;
        fl.label = "Fit: " + r.model + "  R²=" + cfmt("%.4f", r.r2);
        plot::plot(*ax, tf, r.func(tf, *r.params), fl);
        plot::text(*ax, 0.012, 0.985, ExperimentalEngine::format_result(r.model, *r.params, r.r2),
                   page_box(9, "gray", 0.9, 0.5, 1.0));
      }
    }
  }
  ctx_.ws.apply_labels(ax.get());
  // Set after apply_labels(), so this title takes the place of one applied there; plot_intra()
  // does the reverse and lets a typed title win.
  ax->set_title("Lente Térmica — Média de " + n + " medição(ões)", 12, 10);
  ctx_.ws.apply_style(ax.get());
  ctx_.ws.canvas.draw();
}

// Averages the cycles inside the one imported file, so it uses the columns chosen for the dataset
// and not the page's list of files. The averaging finishes, or ends in a dialog, before the figure
// is cleared.
void ThermalLensController::plot_intra() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  const TlRequest r = read_request(c);
  const ExperimentalEngine* data = ctx_.imported();
  if (!data) {
    ctx_.ws.dialogs.warning(ctx_.ws.owner, QStringLiteral("Aviso"),
                            QStringLiteral("Carregue um arquivo de dados primeiro (aba Gráfico)."));
    return;
  }
  CycleAverage avg;
  const bool normalize = r.intra_normalize;
  try {
    const std::string &xc = r.x_col, &yc = r.y_col;
    if (xc.empty() || yc.empty()) throw UserError("Selecione as colunas X e Y na aba Gráfico.");
    const auto [x, y] = data->get_data_xy(xc, yc);
    std::optional<int> n_cycles;
    bool ok = false;
    const int k = r.n_cycles.trimmed().toInt(&ok);
    // An entry of "5" passes 5 to the engine; an empty or non-numeric one passes no count and
    // raises no error.
    if (ok) n_cycles = k;
    avg = data->average_tl_intra(x, y, n_cycles, normalize);
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro na Média TL Intra-Arquivo"),
                          QString::fromUtf8(e.what()));
    return;
  }
  const std::string n = std::to_string(avg.n_valid);
  ctx_.ws.figure.clear();
  auto ax = ctx_.ws.figure.add_subplot();
  if (r.show_std && avg.n_valid > 1) {
    plot::FillProps fp;
    fp.color = "#e67e22";
    fp.alpha = 0.25;
    fp.label = "±σ  (n=" + n + " ciclos)";
    plot::fill_between(*ax, avg.t_cycle, avg.y_mean - avg.y_std, avg.y_mean + avg.y_std, fp);
  }
  plot::LineProps mp;
  mp.linewidth = 2.2;
  mp.color = "#d35400";
  mp.label = "Média  (n=" + n + " ciclos)";
  plot::plot(*ax, avg.t_cycle, avg.y_mean, mp);

  // The view's own captions, each replaced by the style tab's text when one was typed there.
  ax->set_xlabel("Tempo (relativo ao início do ciclo)");
  ax->set_ylabel(normalize ? "Intensidade normalizada" : "Intensidade");
  ax->set_title("Média Intra-Arquivo  |  Período detectado: " + cfmt("%.4g", avg.period) +
                " s  |  " + n + " ciclos");
  // These are copies, needed because apply_labels() may overwrite the captions. Each is put back
  // only where its own entry is empty, so a typed title can stand beside the view's own axis
  // labels.
  const plot::Caption title = ax->title(), xl = ax->xlabel(), yl = ax->ylabel();
  ctx_.ws.apply_labels(ax.get());
  if (c.text("title_entry").empty()) ax->title() = title;
  if (c.text("xlabel_entry").empty()) ax->xlabel() = xl;
  if (c.text("ylabel_entry").empty()) ax->ylabel() = yl;
  ctx_.ws.apply_style(ax.get());
  ctx_.ws.canvas.draw();

  ctx_.ws.dialogs.info(
      ctx_.ws.owner, QStringLiteral("Média TL Intra"),
      QString::fromStdString("Período detectado: " + cfmt("%.4g", avg.period) +
                             " s\nCiclos usados:     " + n +
                             "\nNormalizado:       " + (normalize ? "Sim" : "Não")));
}

}  // namespace veltrano
