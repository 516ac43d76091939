// The analysis actions of the experimental workspace: the total area, the Raman deconvolution
// view and the manual baseline. They work on the raw selected columns, sorted by x.

#include <QLabel>
#include <QString>
#include <cstdio>

#include "core/experimental_engine.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/baseline_tool.h"
#include "ui/dialogs.h"
#include "ui/long_work.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

// Computes and draws the analyses of the experimental workspace from the two columns selected on
// the control panel. The total area, the Raman view and the baseline correction share one path:
// read the controls, run the numbers as long work on the engine, then show the result in a dialog
// or on a cleared figure. Manual baseline works in stages through shared members: starting puts a
// marking tool on the canvas, clicks collect points and their drawn marks, applying subtracts the
// curve through the points, and clearing resets it all. Text helpers format numbers and check
// typed input.
std::string printf_text(const char* fmt, double v) {
  char buf[64];
  // The format must take exactly one double. Text beyond 63 characters is cut, not written past
  // the buffer. "%.4f" with 0.98766 gives "0.9877".
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Every pair of blanks becomes one, left to right (four blanks give two).
std::string halve_blank_pairs(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // Skips the second blank of a pair just copied. Three blanks give two: the first pair becomes
    // one and the third is copied alone.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  return out;
}

// A whole number as typed ("3", " +3 ", "-1"); anything else fails with a message.
double whole_number(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  // Empty text, "2.5" and "3 picos" all fail here. Only the form is checked, not the range, so "0"
  // and "-1" pass on to the caller.
  const long long v = t.toLongLong(&ok, 10);
  if (!ok)
    throw UserError("Número de picos inválido: '" + t.toStdString() +
                    "' (digite um número inteiro).");
  return static_cast<double>(v);
}

}  // namespace

void PlotUI::show_integral() {
  SidebarUI* s = sidebar();
  if (!s || busy() || !_exp_file) return;
  const std::string xc = s->controls().text("col_x_selector");
  const std::string yc = s->controls().text("col_y_selector");
  // The job holds its own share of the result, so the pointer stays valid for as long as the
  // closure exists. The column names are read here and copied in, which keeps the job away from
  // the widgets.
  auto area = std::make_shared<double>(0.0);
  try {
    if (!work_->run(QStringLiteral("Calculando a área…"),
                    [area, xc, yc, eng = exp_engine.get()](WorkProgress&) {
                      const auto [x, y] = eng->get_data_xy(xc, yc);
                      *area = ExperimentalEngine::calculate_integral(x, y);
                    }))
      return;
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    return;
  }
  dialogs().info(
      this, QStringLiteral("Integral"),
      QStringLiteral("∫ y dx  =  ") + QString::fromStdString(printf_text("%.6e", *area)));
}

void PlotUI::deconvolve_raman() {
  SidebarUI* s = sidebar();
  if (!s || busy()) return;
  if (!_exp_file) {
    dialogs().warning(this, QStringLiteral("Aviso"),
                      QStringLiteral("Carregue um arquivo de dados primeiro."));
    return;
  }
  const Controls& c = s->controls();
  const std::string xc = c.text("col_x_selector");
  const std::string yc = c.text("col_y_selector");
  const QString n_text = c.qtext("raman_n_peaks", QStringLiteral("2"));
  const std::string shape = c.text("raman_peak_type", "Lorentziano");
  struct Out {
    ArrayXd x, y;
    RamanResult r;
  };
  auto out = std::make_shared<Out>();
  try {
    // Parsed inside the try, so a mistyped peak count ends in the same error box as a failed fit,
    // before any work starts.
    const double n_peaks = whole_number(n_text);
    if (!work_->run(QStringLiteral("Deconvoluindo picos…"),
                    [out, xc, yc, n_peaks, shape, eng = exp_engine.get()](WorkProgress&) {
                      // The arrays are kept with the fit result because the drawing below must use
                      // the very points that were fitted.
                      std::tie(out->x, out->y) = eng->get_data_xy(xc, yc);
                      out->r = eng->raman_deconvolution(out->x, out->y, n_peaks, shape);
                    }))
      return;
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro na Deconvolução"), QString::fromUtf8(e.what()));
    return;
  }
  const Out& o = *out;
  // The figure is cleared only once the fit has succeeded, so a cancelled or failed run leaves the
  // earlier drawing in place.
  figure->clear();
  auto ax = figure->add_subplot(1, 1, 1);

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
    // The colours repeat after eight peaks: the ninth, k = 8, takes the first colour again. Fill
    // and outline of one peak share their colour.
    const std::string color = kPalette[k % 8];
    plot::fill_between(*ax, o.x, zero, o.r.components[k], {.color = color, .alpha = 0.25});
    plot::plot(*ax, o.x, o.r.components[k],
               {.color = color,
                .linewidth = 1.5,
                .linestyle = "--",
                .label = "Pico " + std::to_string(k + 1) + "  (" + shape + ")"});
  }

  std::string box = "R² = " + printf_text("%.5f", o.r.r2);
  for (const auto& t : o.r.peak_texts) box += "\n" + halve_blank_pairs(t);
  plot::TextProps bp;
  bp.fontsize = 8;
  bp.family = "monospace";
  bp.ha = "left";
  bp.va = "top";
  // Placed in fractions of the axes, so the box stays in the upper left corner whatever the data
  // ranges are.
  bp.coords = plot::Coords::AxesFraction;
  plot::BoxProps bb;
  bb.pad = 0.4;
  bb.facecolor = "white";
  bb.edgecolor = "gray";
  bb.alpha = 0.88;
  bp.bbox = bb;
  plot::text(*ax, 0.02, 0.98, box, bp);

  _apply_labels(ax.get(), s);
  apply_style(ax.get(), s);
  canvas->draw();
}

namespace {

// One argument fills both %2 marks, so noun and participle agree: 1 gives "1 ponto marcado", 3
// gives "3 pontos marcados".
QString points_text(std::size_t n) {
  const char* plural = n == 1 ? "" : "s";
  return QStringLiteral("%1 ponto%2 marcado%2").arg(n).arg(QString::fromLatin1(plural));
}

}  // namespace

// Needs axes to click on, so an empty figure is refused. Points marked earlier are kept, and new
// clicks add to them.
void PlotUI::start_manual_baseline() {
  if (busy()) return;
  if (figure->axes().empty()) {
    dialogs().warning(this, QStringLiteral("Aviso"),
                      QStringLiteral("Gere o gráfico antes de marcar o baseline."));
    return;
  }
  _baseline_mode = true;
  // Takes off the tool and key handler of an earlier start, so that starting twice doesn't leave
  // two handlers connected. It doesn't touch _baseline_mode, which therefore stays true.
  _baseline_stop_marking();
  if (!_baseline_tool) _baseline_tool = std::make_unique<BaselineTool>(this);
  canvas->add_tool(_baseline_tool.get());
  _baseline_cid = canvas->connect(plot::EventType::KeyPress, [this](const plot::CanvasEvent& e) {
    if (_baseline_mode && e.key == "enter") {
      // Enter only ends the marking. The points and their marks stay, ready to be applied.
      _baseline_stop_marking();
      _baseline_mode = false;
    }
  });
  auto first = figure->first_axes();
  plot::Caption& t = first->title();
  t.text += "  [clique para marcar baseline — Enter para sair]";
  t.fontsize = 9;
  t.color = QColor("red");
  canvas->draw_idle();
  dialogs().info(this, QStringLiteral("Modo Baseline Manual"),
                 QStringLiteral("Clique sobre os pontos do background no gráfico.\n"
                                "Clique em '✅ Aplicar' quando terminar."));
}

// Can be called at any time, also when nothing is being marked. The tool object is kept for the
// next start, and the reset id keeps a second call from disconnecting the same handler again.
void PlotUI::_baseline_stop_marking() {
  if (_baseline_tool) canvas->remove_tool(_baseline_tool.get());
  if (_baseline_cid) canvas->disconnect(*_baseline_cid);
  _baseline_cid.reset();
}

void PlotUI::_baseline_click(const plot::CanvasEvent& e) {
  // Only button 1 inside axes with data coordinates counts; other clicks add no point.
  if (!_baseline_mode || !e.inaxes || e.button != 1 || !e.xdata || !e.ydata) return;
  _baseline_pts.emplace_back(*e.xdata, *e.ydata);
  ArrayXd px(1), py(1);
  px[0] = *e.xdata;
  py[0] = *e.ydata;
  // The artist is remembered so that clearing can take the mark off again. The high zorder keeps
  // it above the curves, and without clipping a mark on the axes' edge is drawn whole.
  _baseline_artists.push_back(plot::plot(*e.inaxes, px, py,
                                         {.color = "red",
                                          .linestyle = "",
                                          .marker = "v",
                                          .markersize = 9,
                                          .zorder = 200,
                                          .clip_on = false}));
  canvas->draw_idle();
  if (SidebarUI* s = sidebar())
    s->controls().set("manual_baseline_label", points_text(_baseline_pts.size()));
}

void PlotUI::apply_manual_baseline() {
  SidebarUI* s = sidebar();
  if (!s || busy()) return;
  if (_baseline_pts.size() < 2) {
    dialogs().warning(this, QStringLiteral("Aviso"),
                      QStringLiteral("Marque ao menos 2 pontos no gráfico."));
    return;
  }
  if (!_exp_file) {
    dialogs().warning(this, QStringLiteral("Aviso"), QStringLiteral("Nenhum arquivo carregado."));
    return;
  }
  const std::string xc = s->controls().text("col_x_selector");
  const std::string yc = s->controls().text("col_y_selector");
  struct Out {
    ArrayXd x, y, base;
  };
  auto out = std::make_shared<Out>();
  try {
    // The job gets its own copy of the points and so doesn't depend on the member while it runs.
    if (!work_->run(QStringLiteral("Corrigindo o baseline…"),
                    [out, xc, yc, pts = _baseline_pts, eng = exp_engine.get()](WorkProgress&) {
                      std::tie(out->x, out->y) = eng->get_data_xy(xc, yc);
                      out->base = ExperimentalEngine::compute_manual_baseline(out->x, pts);
                    }))
      return;
    // Marking ends only after the baseline has been computed. A cancelled or failed computation
    // keeps the points and the mode, so the user can add points and apply again.
    _baseline_mode = false;
    _baseline_stop_marking();
    figure->clear();
    auto ax = figure->add_subplot(1, 1, 1);
    const Out& o = *out;
    plot::plot(*ax, o.x, o.y,
               {.color = "gray", .linewidth = 1.2, .alpha = 0.5, .label = "Original"});
    plot::plot(*ax, o.x, o.base,
               {.color = "#e74c3c", .linewidth = 1.5, .linestyle = "--", .label = "Baseline"});
    plot::plot(*ax, o.x, o.y - o.base,
               {.color = "#2980b9", .linewidth = 2.0, .label = "Corrigido"});
    plot::axhline(*ax, 0.0, {.color = "black", .linewidth = 0.7, .linestyle = ":"});
    _apply_labels(ax.get(), s);
    // Set after _apply_labels so that this title replaces the one from the control panel.
    ax->set_title("Correção de Baseline Manual", 12, 8);
    apply_style(ax.get(), s);
    canvas->draw();
    // Comes last because the job needed the points; the next correction then starts from an empty
    // list.
    clear_manual_baseline();
  } catch (const std::exception& e) {
    dialogs().error(this, QStringLiteral("Erro no Baseline Manual"), QString::fromUtf8(e.what()));
  }
}

void PlotUI::clear_manual_baseline() {
  if (busy()) return;
  _baseline_pts.clear();
  _baseline_mode = false;
  _baseline_stop_marking();
  // Each mark must be removed from its axes first; emptying the list alone would only drop the
  // references held here.
  for (const auto& a : _baseline_artists) a->remove();
  _baseline_artists.clear();
  canvas->draw_idle();
  if (SidebarUI* s = sidebar())
    s->controls().set("manual_baseline_label", QStringLiteral("0 pontos marcados"));
}

}  // namespace veltrano
