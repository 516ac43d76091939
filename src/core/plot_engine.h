#pragma once

// The renderer of the theoretical graph types. Every renderer draws onto an axes it is given and
// never creates, clears or styles axes itself. Failures are UserError (evaluation) or
// plot::PlotError (an unknown colour), both with the text the user reads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/batch_engine.h"
#include "core/parser_engine.h"

namespace veltrano {

namespace plot {
class Axes;
class Table;
}  // namespace plot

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

  // ---- Batch figures (article look: data thick and never red, fits thin, red, on top).
  static const std::string _FIT_RED;
  // Colours of samples without their own, by position i as entry i mod 10.
  static const std::vector<std::string> _BATCH_PALETTE;

  // Every sample and its fit; stores the colour each sample was drawn with in the sample.
  plot::Axes& plot_batch_overlay(plot::Axes& ax, std::deque<SampleResult>& samples,
                                 bool show_fit = true, double lw = 2.6,
                                 const std::string& marker = "", std::optional<int> markevery = {},
                                 double fit_lw = 1.7) const;
  plot::Axes& plot_calibration(plot::Axes& ax, const CalibrationRecord& calib,
                               const std::optional<std::string>& color = {},
                               const std::string& point_color = "#2c3e50",
                               bool show_equation = true, const std::string& ylabel = "Parâmetro",
                               const std::string& marker = "s", double markersize = 8) const;
  // Turns the panel into a typeset table: header band, alternating rows, names in bold.
  std::shared_ptr<plot::Table> plot_table(
      plot::Axes& ax, const std::vector<std::string>& headers,
      const std::vector<std::vector<std::string>>& rows,
      const std::optional<std::string>& title = {}, const std::string& header_color = "#1a2a3a",
      const std::string& header_text = "white",
      const std::vector<std::string>& row_colors = {"#ffffff", "#eef3f7"}, double fontsize = 11,
      const std::string& title_color = "#1a2a3a") const;
  plot::Axes& plot_spectra_stack(plot::Axes& ax, const std::vector<StackedSpectrum>& stacked,
                                 double lw = 1.3, bool show_offset_label = true) const;

  // Keeps measured data out of the red reserved for fitted curves: a reddish colour gives the
  // fallback, an absent or empty one gives nothing, anything else (also an unknown name) is
  // returned unchanged.
  static std::optional<std::string> _safe_data_color(const std::optional<std::string>& color,
                                                     const std::string& fallback = "#2980b9");
};

// `n` evenly spaced values from lo to hi, both ends included.
ArrayXd linspace(double lo, double hi, int n);

}  // namespace veltrano
