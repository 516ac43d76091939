// The theoretical environment: reading the control panel into a request, the panel dispatch
// through the renderer table, the derivative axis, the integral, the conversion to a map and
// the 3D view sliders.

#include "ui/theoretical/theoretical_controller.h"

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/plot_engine.h"
#include "core/user_error.h"
#include "numeric/integrate.h"
#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/long_work.h"
#include "ui/mosaic_expression.h"

namespace veltrano {

namespace {

std::vector<std::string> split_trimmed(const QString& text, QChar sep) {
  std::vector<std::string> out;
  for (const QString& piece : text.split(sep)) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) out.push_back(t.toStdString());
  }
  return out;
}

}  // namespace

std::optional<std::vector<CrossSection>> cross_sections_from(const QString& positions, double count,
                                                             double ymin, double ymax) {
  if (!std::isfinite(count)) return std::nullopt;
  const QStringList items = positions.split(QLatin1Char(','));
  const double n = std::min(std::trunc(count), static_cast<double>(items.size()));
  const double span = ymax - ymin;
  std::vector<CrossSection> cuts;
  // The list ends at the first item that isn't a number or has no whole-number part (inf, nan).
  for (int i = 0; i < n; ++i) {
    double p;
    if (!parse_double(items[i].trimmed(), p) || !std::isfinite(p)) break;
    // Every digit of the whole-number part, however large; + 0.0 turns -0 into 0.
    const QString whole = QString::number(std::trunc(p) + 0.0, 'f', 0);
    cuts.emplace_back(ymin + span * p / 100.0, 2.0, "Corte " + whole.toStdString() + "%");
  }
  if (cuts.empty()) return std::nullopt;
  return cuts;
}

TheoRequest TheoreticalController::read_request(const Controls& c) const {
  TheoRequest r;
  r.graph_t = c.text("graph_type", "2D");
  r.params = ctx_.plotting.parser.parse_parameters(c.text("params_box", "BOX="));
  r.cmap = c.text("cmap_selector", "viridis");
  r.res = static_cast<int>(std::trunc(c.number("resolution_slider", 200)));
  r.lw = c.number("linewidth_slider", 2.0);
  r.overlay = c.checked("overlay_mode", false);

  // One unreadable range entry resets all four.
  {
    double v[4];
    const char* names[4] = {"xmin", "xmax", "ymin", "ymax"};
    const char* defs[4] = {"-10", "10", "-10", "10"};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
      ok = parse_double(c.qtext(names[i], QString::fromLatin1(defs[i])), v[i]);
    if (ok) {
      r.xmin = v[0];
      r.xmax = v[1];
      r.ymin = v[2];
      r.ymax = v[3];
    }
  }

  PanelOptions& opt = r.opt;
  opt.alpha_s = c.number("alpha_slider", 0.9);
  opt.alpha_f = c.number("alpha_floor_slider", 0.85);
  opt.azim = c.number("azim_slider", 250);
  opt.elev = c.number("elev_slider", 30);
  opt.style_3d = style_3d_of(c.text("axis_3d_style", "Cubo Completo"));

  const QString colors = c.qtext("curve_colors_entry").trimmed();
  if (!colors.isEmpty()) opt.custom_colors = split_trimmed(colors, QLatin1Char(','));

  if (c.checked("show_cross_sections", false) && c.has("cross_section_count"))
    opt.cross_secs = cross_sections_from(c.qtext("cross_positions", QStringLiteral("20, 50, 80")),
                                         c.number("cross_section_count", 3), r.ymin, r.ymax);
  opt.show_colorbar = c.checked("show_colorbar", false);
  opt.show_floor = c.checked("show_floor_map", false);
  opt.show_derivative = c.checked("show_derivative_theo", false);
  opt.mosaic_mode = false;

  r.exprs = split_trimmed(c.qtext("expression_entry", QStringLiteral("sin(x)")), QLatin1Char(';'));

  opt.polar_degrees = c.checked("polar_degrees", false);
  return r;
}

bool TheoreticalController::draw() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return true;
  const TheoRequest r = read_request(*cp);
  const std::string& graph_t = r.graph_t;
  const PanelOptions& opt = r.opt;

  const AxesKind kind = axes_kind_of(graph_t);
  auto ax = ctx_.axes_for(kind == AxesKind::ThreeD, kind == AxesKind::Polar, r.overlay);

  const auto draw_panel = [&] {
    plot_one_panel(ax.get(), graph_t, r.exprs, r.params, r.xmin, r.xmax, r.ymin, r.ymax, r.res,
                   r.lw, r.cmap, opt);
  };
  // Panels over a grid of points can take long: they are drawn as long work, the canvas held
  // meanwhile; curves are drawn at once.
  if (panel_type_samples_grid(graph_t)) {
    if (!ctx_.draw_as_work(QStringLiteral("Desenhando…"), [&](WorkProgress&) { draw_panel(); }))
      return false;
  } else {
    draw_panel();
  }

  if (auto first = ctx_.ws.figure.first_axes()) {
    ctx_.ws.apply_labels(first.get());
    ctx_.ws.apply_style(first.get());
    ctx_.render_annotations(first.get());
  }
  return true;
}

void TheoreticalController::plot_one_panel(plot::Axes* ax, const std::string& graph_t,
                                           const std::vector<std::string>& exprs,
                                           const ParameterSet& params, double xmin, double xmax,
                                           double ymin, double ymax, int res, double lw,
                                           const std::string& cmap, const PanelOptions& opt) {
  const auto type = graph_type_of(graph_t);
  if (!type) {
    // No renderer for this text (the separator of the box, a typed name): the axes says so
    // rather than standing blank.
    plot::TextProps p;
    p.coords = plot::Coords::AxesFraction;
    p.ha = "center";
    p.va = "center";
    p.fontsize = 12;
    p.color = "gray";
    plot::text(*ax, 0.5, 0.5,
               "Nenhum gráfico para o tipo '" + graph_t + "': escolha um tipo da lista.", p);
    return;
  }
  const GraphRenderer& r = renderer_of(*type);
  const bool degrees = opt.polar_degrees;
  const PanelJob job{ctx_.plotting, *ax,    panel_expressions(r, exprs),
                     params,        xmin,   xmax,
                     ymin,          ymax,   res,
                     r.grid(res),   lw,     cmap,
                     opt,           degrees};
  const std::shared_ptr<plot::Artist> mapped = r.draw(job);

  if (r.curves) {
    // Every curve on the axes, earlier overlaid ones too, can be picked for dragging.
    for (const auto& line : ax->lines()) line->set_picker(8.0);
    if (opt.show_derivative && !opt.mosaic_mode)
      draw_derivative(ax, exprs, params, xmin, xmax, res);
  }
  if (!mapped || !opt.show_colorbar || opt.mosaic_mode || r.colorbar == ColorbarRule::None) return;
  if (r.colorbar == ColorbarRule::Beside) {
    plot::colorbar(*ax, *mapped);
    return;
  }
  try {
    plot::ColorbarProps cb;
    cb.shrink = 0.5;
    plot::colorbar(*ax, *mapped, cb);
  } catch (const std::exception&) {
    // The surface stays without its bar.
  }
}

void TheoreticalController::draw_derivative(plot::Axes* ax, const std::vector<std::string>& exprs,
                                            const ParameterSet& params, double xmin, double xmax,
                                            int res) {
  std::shared_ptr<plot::Axes> twin;
  for (const auto& other : ctx_.ws.figure.axes())
    if (other.get() != ax && other->position() == ax->position()) {
      twin = other;
      break;
    }
  if (!twin) twin = ax->twinx();

  const ArrayXd x = linspace(xmin, xmax, res);
  const Eigen::Index n = x.size();
  twin->clear_lines();
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    const Function1D f = ctx_.plotting.parser.build_1d_function(exprs[i], &params);
    const ArrayXXd y2 = f(Value(x)).real_part();
    if (y2.size() != n || n < 2)
      throw UserError("Derivada: a expressão '" + exprs[i] + "' não dá um valor por amostra");
    const ArrayXd y = Eigen::Map<const ArrayXd>(y2.data(), n);
    ArrayXd d(n);
    d[0] = (y[1] - y[0]) / (x[1] - x[0]);
    d[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    for (Eigen::Index k = 1; k + 1 < n; ++k) d[k] = (y[k + 1] - y[k - 1]) / (x[k + 1] - x[k - 1]);
    plot::LineProps lp;
    lp.linestyle = ":";
    lp.linewidth = 1.5;
    lp.alpha = 0.75;
    lp.color = PlotEngine::DERIVATIVE_PALETTE[i % PlotEngine::DERIVATIVE_PALETTE.size()];
    plot::plot(*twin, x, d, lp);
  }
  twin->set_ylabel("d/dx", 10);
}

namespace {

// The shortest text that reads back as the same double, always with a decimal point or an
// exponent: -10.0, 0.5, 1e-05, 1e+16.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string sci(buf, r.ptr);  // [-]d[.ddd]e±XX
  const auto epos = sci.find('e');
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string mant = sci.substr(0, epos);
  const bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char ch : mant)
    if (ch != '.') digits += ch;
  std::string out;
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out.assign("0.").append(static_cast<size_t>(-exp - 1), '0').append(digits);
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out = digits + std::string(static_cast<size_t>(exp + 1) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(exp + 1)) + "." +
            digits.substr(static_cast<size_t>(exp + 1));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out.append(1, '.').append(digits, 1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  }
  if (neg) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

void TheoreticalController::show_integral() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  try {
    const QString entry = c.qtext("expression_entry");
    const std::string expr = entry.section(QLatin1Char(';'), 0, 0).trimmed().toStdString();
    if (expr.empty()) throw UserError("Digite uma expressão de x para integrar.");
    double a, b;
    if (!parse_double(c.qtext("xmin"), a) || !parse_double(c.qtext("xmax"), b))
      throw UserError("Os limites x mín e x máx precisam ser números.");
    const ParameterSet params = ctx_.plotting.parser.parse_parameters(c.text("params_box"));
    const ArrayXd x = linspace(a, b, 2000);
    const Function1D f = ctx_.plotting.parser.build_1d_function(expr, &params);
    const ArrayXXd y2 = f(Value(x)).real_part();
    if (y2.size() != x.size())
      throw UserError("A expressão '" + expr + "' dá um só número em vez de um valor por ponto " +
                      "(ela depende de x?)");
    const double area = numeric::simpson(x, Eigen::Map<const ArrayXd>(y2.data(), y2.size()));
    char value[64];
    std::snprintf(value, sizeof value, "%.6e", area);
    std::string v = value;
    if (std::isnan(area))
      v = "nan";
    else if (std::isinf(area))
      v = area > 0 ? "inf" : "-inf";
    ctx_.ws.dialogs.info(ctx_.ws.owner, QStringLiteral("Integral Teórica"),
                         QStringLiteral("∫ f(x) dx  =  ") + QString::fromStdString(v) +
                             QStringLiteral("\n[") + QString::fromStdString(float_text(a)) +
                             QStringLiteral(",  ") + QString::fromStdString(float_text(b)) +
                             QStringLiteral("]"));
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro"),
                          QString::fromStdString(error_text(e)));
  }
}

void TheoreticalController::convert_to_2d_map() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  if (cp->get<QComboBox>("graph_type")) cp->set("graph_type", "Contourf");
  ctx_.redraw();
}

void TheoreticalController::on_view_slider() {
  Controls* cp = ctx_.ws.controls();
  if (!cp || ctx_.ws.work.busy()) return;
  const double elev = cp->number("elev_slider", 30);
  const double azim = cp->number("azim_slider", 250);
  bool any = false;
  view_syncing_ = true;
  for (const auto& ax : ctx_.ws.figure.axes())
    if (auto* a3 = dynamic_cast<plot::Axes3D*>(ax.get())) {
      ctx_.plotting.rotate_3d(*a3, elev, azim);
      any = true;
    }
  view_syncing_ = false;
  if (any) ctx_.ws.canvas.draw();
}

void TheoreticalController::on_view_dragged(plot::Axes3D& ax, double elev, double azim) {
  if (view_syncing_) return;
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  Controls& c = *cp;
  // The axes report angles within half a turn; the sliders take the turn nearest to where they
  // stand, so that a drag moves them smoothly.
  auto near_slider = [&c](const char* name, double v) {
    if (auto* sl = c.get<StepSlider>(name)) v += 360 * std::round((sl->value_f() - v) / 360);
    return v;
  };
  // The elevation slider ends at the poles: the drag stops there, so that the sliders (and a
  // saved project) always hold the view on screen.
  const double e = std::clamp(near_slider("elev_slider", elev), -90.0, 90.0);
  double a = near_slider("azim_slider", azim);
  if (auto* sl = c.get<StepSlider>("azim_slider")) {
    while (a > sl->to()) a -= 360;
    while (a < sl->from()) a += 360;
  }
  if (std::remainder(e - elev, 360) != 0) {
    view_syncing_ = true;
    ax.view_init(e, azim);
    view_syncing_ = false;
  }
  c.set("elev_slider", e);
  c.set("azim_slider", a);
}

}  // namespace veltrano
