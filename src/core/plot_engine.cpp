/*
 * Draws expression curves and the parameter note onto axes supplied by the caller.
 * plot_multiple_2d samples x once, has the parser evaluate each expression over those samples,
 * plots the results in order and adds the note last. An expression that fails stops the drawing
 * with an exception, leaving the earlier curves on the axes.
 */
#include "core/plot_engine.h"

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/line.h"
#include "plot/text.h"

namespace veltrano {

const std::vector<std::string> PlotEngine::CURVE_PALETTE = {
    "#2980b9", "#e74c3c", "#27ae60", "#e67e22", "#8e44ad", "#16a085", "#d35400",
    "#2c3e50", "#c0392b", "#1abc9c", "#f39c12", "#7f8c8d", "#3498db", "#e91e63",
    "#009688", "#ff5722", "#795548", "#9c27b0", "#4caf50", "#607d8b"};

const std::vector<std::string> PlotEngine::DERIVATIVE_PALETTE = {"#e74c3c", "#8e44ad", "#27ae60",
                                                                 "#e67e22", "#16a085", "#2980b9"};

ArrayXd linspace(double lo, double hi, int n) {
  // Zero or negative n gives an empty array, and n = 1 gives just lo.
  if (n <= 0) return ArrayXd();
  if (n == 1) return ArrayXd::Constant(1, lo);
  ArrayXd x = ArrayXd::LinSpaced(n, lo, hi);
  // Rounding could leave the last sample slightly off hi, so it is set exactly.
  x[n - 1] = hi;
  return x;
}

void PlotEngine::_draw_textbox(plot::Axes& ax, const ParameterSet& params) const {
  const std::string note = params.text_box();
  if (note.empty()) return;
  plot::TextProps p;
  p.fontsize = 12;
  p.ha = "right";
  p.va = "bottom";
  p.zorder = 10;
  p.coords = plot::Coords::AxesFraction;
  plot::BoxProps box;
  box.facecolor = "white";
  box.edgecolor = "gray";
  box.alpha = 0.8;
  // The padding is a multiple of the font size: 6 / 12 = 0.5.
  box.pad = 6.0 / p.fontsize;  // 6 points
  p.bbox = box;
  plot::text(ax, 0.98, 0.02, note, p);
}

void PlotEngine::plot_multiple_2d(
    plot::Axes& ax, const std::vector<std::string>& exprs, double xmin, double xmax, int res,
    const ParameterSet& params, double linewidth,
    const std::optional<std::vector<std::string>>& custom_colors) const {
  // An absent or empty custom list falls back to the built-in palette, which also keeps the modulo
  // below from dividing by zero.
  const std::vector<std::string>& palette =
      custom_colors && !custom_colors->empty() ? *custom_colors : CURVE_PALETTE;
  const ArrayXd x = linspace(xmin, xmax, res);
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    // Colours repeat when they run out: with the 20 built-in ones, i = 20 takes entry 0 again.
    const std::string& color = palette[i % palette.size()];
    const Function1D f = parser.build_1d_function(exprs[i], &params);
    const ArrayXXd y2 = parser.safe_evaluate_1d(f, x).real_part();
    // A constant expression such as "3" yields a single value, which cannot be paired with res
    // samples, so it is refused with a hint.
    if (y2.size() != x.size())
      throw UserError("x e y devem ter o mesmo número de pontos, mas têm " +
                      std::to_string(x.size()) + " e " + std::to_string(y2.size()) +
                      " (a expressão '" + exprs[i] + "' não depende de x?)");
    const ArrayXd y = Eigen::Map<const ArrayXd>(y2.data(), y2.size());
    plot::LineProps lp;
    lp.color = color;
    lp.linewidth = linewidth;
    lp.label = exprs[i];
    plot::plot(ax, x, y, lp);
  }
  _draw_textbox(ax, params);
}

std::optional<std::string> PlotEngine::_safe_data_color(const std::optional<std::string>& color,
                                                        const std::string& fallback) {
  if (!color || color->empty()) return std::nullopt;
  const auto c = plot::try_parse_color(*color);
  if (!c) return color;
  // "#e74c3c" is about 0.91, 0.30, 0.24 and gives the fallback; the orange "#e67e22" has green
  // near 0.49 and is kept.
  if (c->redF() > 0.6 && c->greenF() < 0.35 && c->blueF() < 0.35) return fallback;
  return color;
}

}  // namespace veltrano
