#pragma once

// The renderer of the theoretical graph types. Every renderer draws onto an axes it is given and
// never creates, clears or styles axes itself. Failures are UserError (evaluation) or
// plot::PlotError (an unknown colour), both with the text the user reads.

#include <optional>
#include <string>
#include <vector>

#include "core/parser_engine.h"

namespace veltrano {

namespace plot {
class Axes;
}

class PlotEngine {
 public:
  PlotEngine() = default;

  // The expression engine of the workspace.
  ParserEngine parser;

  // Curve colours of plot_multiple_2d, and of the derivative curves, in order.
  static const std::vector<std::string> CURVE_PALETTE;
  static const std::vector<std::string> DERIVATIVE_PALETTE;

  // The parameter set's note (_text_box) in a white box at the lower right of the axes.
  void _draw_textbox(plot::Axes& ax, const ParameterSet& params) const;

  // One solid curve per expression over `res` samples from xmin to xmax, labelled with the
  // expression, then the note box.
  void plot_multiple_2d(plot::Axes& ax, const std::vector<std::string>& exprs, double xmin,
                        double xmax, int res, const ParameterSet& params, double linewidth = 2.0,
                        const std::optional<std::vector<std::string>>& custom_colors = {}) const;

  // Keeps measured data out of the red reserved for fitted curves: a reddish colour gives the
  // fallback, an absent or empty one gives nothing, anything else (also an unknown name) is
  // returned unchanged.
  static std::optional<std::string> _safe_data_color(const std::optional<std::string>& color,
                                                     const std::string& fallback = "#2980b9");
};

// `n` evenly spaced values from lo to hi, both ends included.
ArrayXd linspace(double lo, double hi, int n);

}  // namespace veltrano
