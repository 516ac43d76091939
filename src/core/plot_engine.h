#pragma once

// The renderer of the theoretical graph types. Every renderer draws onto an axes it is given and
// never creates, clears or styles axes itself. Failures are UserError (evaluation) or
// plot::PlotError (an unknown colour), both with the text the user reads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/batch_engine.h"
#include "core/cross_section.h"
#include "core/parser_engine.h"
#include "core/plot_engine_style.h"

namespace veltrano {

namespace plot {
class Axes;
class Axes3D;
class PolarAxes;
class Table;
class Surface;
class Image;
class ContourSet;
class Streamplot;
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

  // ---- Theoretical graph types. Grids have `res` values of x per row and of y per column, rows
  // from ymin upward; non-finite values of Z leave holes, and a grid without a finite value is
  // refused with a message.
  static const std::vector<std::string> POLAR_PALETTE;
  static const std::vector<std::string> CUT_PALETTE;

  // A surface in one of the 3D styles, with an optional floor map and cuts along constant y; the
  // surface (for a colour bar).
  std::shared_ptr<plot::Surface> plot_surface_3d_advanced(
      plot::Axes3D& ax, const std::string& expr, double xmin, double xmax, double ymin, double ymax,
      int res, const ParameterSet& params, const std::string& cmap = "viridis",
      double alpha_surface = 0.9, double alpha_floor = 0.85, bool floor_projection = false,
      const std::optional<std::vector<CrossSection>>& cross_secs = {},
      Style3D style_3d = Style3D::FullCube) const;
  void rotate_3d(plot::Axes3D& ax, double elev, double azim) const;

  std::shared_ptr<plot::Image> plot_map_2d(plot::Axes& ax, const std::string& expr, double xmin,
                                           double xmax, double ymin, double ymax, int res,
                                           const ParameterSet& params,
                                           const std::string& cmap) const;
  // Contours take `levels` requested levels (0: 20 lines, 50 bands); values outside a given
  // clip range are held at its ends, so the levels span the range.
  std::shared_ptr<plot::ContourSet> plot_contour(plot::Axes& ax, const std::string& expr,
                                                 double xmin, double xmax, double ymin, double ymax,
                                                 int res, const ParameterSet& params,
                                                 const std::string& cmap, int levels = 0,
                                                 std::optional<double> clip_min = {},
                                                 std::optional<double> clip_max = {}) const;
  std::shared_ptr<plot::ContourSet> plot_contourf(plot::Axes& ax, const std::string& expr,
                                                  double xmin, double xmax, double ymin,
                                                  double ymax, int res, const ParameterSet& params,
                                                  const std::string& cmap, int levels = 0,
                                                  std::optional<double> clip_min = {},
                                                  std::optional<double> clip_max = {}) const;

  // Curves r(theta) (theta in radians bound to x); a full turn closes on itself. With `degrees`
  // the range is read in degrees and the angle grid is every 45 degrees.
  void plot_polar(plot::PolarAxes& ax, const std::vector<std::string>& exprs, double start,
                  double end, int res, const ParameterSet& params, double linewidth = 2.0,
                  const std::optional<std::vector<std::string>>& custom_colors = {},
                  bool degrees = false) const;
  // Splits one text at ";" first.
  void plot_polar(plot::PolarAxes& ax, const std::string& exprs, double start, double end, int res,
                  const ParameterSet& params, double linewidth = 2.0,
                  const std::optional<std::vector<std::string>>& custom_colors = {},
                  bool degrees = false) const;
  void plot_parametric(plot::Axes& ax, const std::string& expr_x, const std::string& expr_y,
                       double t0, double t1, int res, const ParameterSet& params) const;

  // Unit arrows coloured by the magnitude, and streamlines coloured by it, on an n x n grid.
  void plot_vector_field(plot::Axes& ax, const std::string& expr_u, const std::string& expr_v,
                         double xmin, double xmax, double ymin, double ymax, int n,
                         const ParameterSet& params) const;
  // The streamlines are returned for their colour bar.
  std::shared_ptr<plot::Streamplot> plot_streamplot(plot::Axes& ax, const std::string& expr_u,
                                                    const std::string& expr_v, double xmin,
                                                    double xmax, double ymin, double ymax, int n,
                                                    const ParameterSet& params) const;

  // ---- Batch figures (article look: data thick and never red, fits thin, red, on top).
  static const std::string FIT_RED;
  // Colours of samples without their own, by position i as entry i mod 10.
  static const std::vector<std::string> BATCH_PALETTE;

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
  // The calibration's text box (equation, R², …) in the upper left of the axes.
  static void calibration_box(plot::Axes& ax, const std::string& text);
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
