// Theoretical drawing: reading the control panel, the panel dispatch and the derivative axis.

#include <QString>
#include <QStringList>
#include <cmath>

#include "core/plot_engine.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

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

bool is_2d_type(const std::string& t) {
  return t == "2D" || t == "Múltiplas Curvas 2D" || t == "Multiplas Curvas 2D";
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

void PlotUI::draw_theoretical() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const Controls& c = s->controls();

  const std::string graph_t = c.text("graph_type", "2D");
  const ParameterSet params = plot_engine->parser.parse_parameters(c.text("params_box", "BOX="));
  const std::string cmap = c.text("cmap_selector", "viridis");
  const int res = static_cast<int>(std::trunc(c.number("resolution_slider", 200)));
  const double lw = c.number("linewidth_slider", 2.0);
  const bool overlay = c.checked("overlay_mode", false);

  // One unreadable range entry resets all four.
  double xmin = -10, xmax = 10, ymin = -10, ymax = 10;
  {
    double r[4];
    const char* names[4] = {"xmin", "xmax", "ymin", "ymax"};
    const char* defs[4] = {"-10", "10", "-10", "10"};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
      ok = parse_double(c.qtext(names[i], QString::fromLatin1(defs[i])), r[i]);
    if (ok) {
      xmin = r[0];
      xmax = r[1];
      ymin = r[2];
      ymax = r[3];
    }
  }

  PanelOptions opt;
  opt.alpha_s = c.number("alpha_slider", 0.9);
  opt.alpha_f = c.number("alpha_floor_slider", 0.85);
  opt.azim = c.number("azim_slider", 250);
  opt.elev = c.number("elev_slider", 30);
  opt.style_3d = c.text("axis_3d_style", "Cubo Completo");

  const QString colors = c.qtext("curve_colors_entry").trimmed();
  if (!colors.isEmpty()) opt.custom_colors = split_trimmed(colors, QLatin1Char(','));

  if (c.checked("show_cross_sections", false) && c.has("cross_section_count"))
    opt.cross_secs = cross_sections_from(c.qtext("cross_positions", QStringLiteral("20, 50, 80")),
                                         c.number("cross_section_count", 3), ymin, ymax);
  opt.show_colorbar = c.checked("show_colorbar", false);
  opt.show_floor = c.checked("show_floor_map", false);
  opt.show_derivative = c.checked("show_derivative_theo", false);
  opt.mosaic_mode = false;

  const std::vector<std::string> exprs =
      split_trimmed(c.qtext("expression_entry", QStringLiteral("sin(x)")), QLatin1Char(';'));

  const bool needs_3d = graph_t == "3D Superfície" || graph_t == "3D Superficie";
  const bool needs_polar = graph_t == "Polar";
  auto ax = _get_or_create_ax(needs_3d, needs_polar, overlay);

  _plot_one_panel(ax.get(), graph_t, exprs, params, xmin, xmax, ymin, ymax, res, lw, cmap, opt);

  if (auto first = figure->first_axes()) {
    _apply_labels(first.get(), s);
    apply_style(first.get(), s);
    _render_annotations(first.get());
  }
}

void PlotUI::_plot_one_panel(plot::Axes* ax, const std::string& graph_t,
                             const std::vector<std::string>& exprs, const ParameterSet& params,
                             double xmin, double xmax, double /*ymin*/, double /*ymax*/, int res,
                             double lw, const std::string& /*cmap*/, const PanelOptions& opt) {
  if (is_2d_type(graph_t)) {
    plot_engine->plot_multiple_2d(*ax, exprs, xmin, xmax, res, params, lw, opt.custom_colors);
    // Every curve on the axes, earlier overlaid ones too, can be picked for dragging.
    for (const auto& line : ax->lines()) line->set_picker(8.0);
    if (opt.show_derivative && !opt.mosaic_mode)
      _draw_derivative(ax, exprs, params, xmin, xmax, res);
    return;
  }
  // The other graph types are drawn by their own renderers; any other text draws nothing.
}

void PlotUI::_draw_derivative(plot::Axes* ax, const std::vector<std::string>& exprs,
                              const ParameterSet& params, double xmin, double xmax, int res) {
  std::shared_ptr<plot::Axes> twin;
  for (const auto& other : figure->axes())
    if (other.get() != ax && other->position() == ax->position()) {
      twin = other;
      break;
    }
  if (!twin) twin = ax->twinx();

  const ArrayXd x = linspace(xmin, xmax, res);
  const Eigen::Index n = x.size();
  twin->clear_lines();
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    const Function1D f = plot_engine->parser.build_1d_function(exprs[i], &params);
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

}  // namespace veltrano
