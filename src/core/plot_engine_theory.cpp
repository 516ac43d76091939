// Renderers of the theoretical graph types other than 2D curves: maps and contours, polar and
// parametric curves, vector fields and streamlines (surfaces in plot_engine_surface.cpp).

#include <cmath>
#include <numbers>

#include "core/plot_engine.h"
#include "core/plot_engine_grid.h"
#include "core/user_error.h"
#include "plot/axes.h"
#include "plot/contour.h"
#include "plot/image.h"
#include "plot/line.h"
#include "plot/polar_axes.h"
#include "plot/quiver.h"
#include "plot/streamplot.h"

namespace veltrano {

// plot_polar falls back to these colours when it gets no custom list or an empty one. Curves take
// them in order and wrap around, so with ten entries the eleventh curve is drawn in the first
// colour again.
const std::vector<std::string> PlotEngine::POLAR_PALETTE = {
    "#2980b9", "#e74c3c", "#27ae60", "#e67e22", "#8e44ad",
    "#16a085", "#d35400", "#2c3e50", "#c0392b", "#1abc9c"};

namespace {

// Flattens in Eigen's storage order, so a single row and a single column give the same sequence.
// The returned array owns its own copy and does not depend on the lifetime of a.
ArrayXd as_vector(const ArrayXXd& a) { return Eigen::Map<const ArrayXd>(a.data(), a.size()); }

// One real value per sample of x, or the message a user can act on.
ArrayXd curve_values(const ParserEngine& parser, const std::string& expr, const ArrayXd& x,
                     const ParameterSet& params) {
  const Function1D f = parser.build_1d_function(expr, &params);
  const ArrayXXd y = parser.safe_evaluate_1d(f, x).real_part();
  // Only the count is compared, not the shape, so samples laid out as a row or as a column both
  // pass. A lone number against 200 samples is refused here, before the plot calls receive arrays
  // of different lengths; with a single sample it passes.
  if (y.size() != x.size())
    throw UserError("A expressão '" + expr + "' dá um só número em vez de um valor por ponto " +
                    "(ela depende de x?)");
  return as_vector(y);
}

}  // namespace

// Rows follow y and columns follow x: Z(i, j) is the expression at (x[j], y[i]). Callers that add
// a second quantity on the same grid, such as evaluate_field, reuse X and Y to keep that layout.
Grid2D evaluate_grid(const ParserEngine& parser, const std::string& expr, double xmin, double xmax,
                     double ymin, double ymax, int n, const ParameterSet& params) {
  Grid2D g;
  g.x = linspace(xmin, xmax, n);
  g.y = linspace(ymin, ymax, n);
  // The x samples are laid flat as one row and stacked n times, while the y column is repeated
  // sideways. For n = 3 and x from 0 to 2, each row of X reads 0, 1, 2.
  g.X = g.x.transpose().replicate(n, 1);
  g.Y = g.y.replicate(1, n);
  const Function2D f = parser.build_2d_function(expr, &params);
  g.Z = grid_values(parser, f, expr, g.X, g.Y);
  return g;
}

ArrayXXd grid_values(const ParserEngine& parser, const Function2D& f, const std::string& expr,
                     const ArrayXXd& X, const ArrayXXd& Y) {
  ArrayXXd z = parser.safe_evaluate_2d(f, X, Y).real_part();
  // Both dimensions must agree with the grid, not just the number of values, because the plots
  // pair each row with a y and each column with an x.
  if (z.rows() != X.rows() || z.cols() != X.cols())
    throw UserError("A expressão '" + expr + "' dá um só número em vez de uma grade de valores " +
                    "(ela depende de x e y?)");
  return z;
}

// Returns the smallest and largest finite samples, skipping NaN and infinities. A returned pair
// satisfies lo <= hi, and a constant grid gives lo equal to hi. Some callers discard the pair and
// use the function only for its exception.
std::pair<double, double> finite_range(const ArrayXXd& z, const std::string& expr) {
  double lo = INFINITY, hi = -INFINITY;
  for (Eigen::Index i = 0; i < z.size(); ++i) {
    const double v = z.data()[i];
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Without a finite sample, or with an empty grid, lo is still +infinity and hi still -infinity,
  // so the comparison fails. One finite sample of 5 gives lo = hi = 5 and passes.
  if (!(lo <= hi))
    throw UserError("A expressão '" + expr + "' não tem nenhum valor finito na região " +
                    "desenhada (todos são NaN ou infinitos): mude a expressão ou os intervalos.");
  return {lo, hi};
}

std::shared_ptr<plot::Image> PlotEngine::plot_map_2d(plot::Axes& ax, const std::string& expr,
                                                     double xmin, double xmax, double ymin,
                                                     double ymax, int res,
                                                     const ParameterSet& params,
                                                     const std::string& cmap) const {
  Grid2D g = evaluate_grid(parser, expr, xmin, xmax, ymin, ymax, res, params);
  // The limits have to be read before g.Z is moved into imshow below. Taking them from finite
  // samples keeps an infinite value at a pole from becoming a colour limit.
  const auto [lo, hi] = finite_range(g.Z, expr);
  plot::ImageProps p;
  p.cmap = cmap;
  p.vmin = lo;
  p.vmax = hi;
  // Z holds no coordinates of its own, so the extent carries the bounds of the region, in the
  // order x then y.
  p.extent = std::array<double, 4>{xmin, xmax, ymin, ymax};
  auto img = plot::imshow(ax, std::move(g.Z), p);
  _draw_textbox(ax, params);
  return img;
}

namespace {

// Lines labelled in place (20 requested levels unless given) or filled bands (50), over the grid
// of expr.
std::shared_ptr<plot::ContourSet> contour_set(const ParserEngine& parser, plot::Axes& ax,
                                              const std::string& expr, double xmin, double xmax,
                                              double ymin, double ymax, int res,
                                              const ParameterSet& params, const std::string& cmap,
                                              bool filled, int levels, std::optional<double> lo,
                                              std::optional<double> hi) {
  Grid2D g = evaluate_grid(parser, expr, xmin, xmax, ymin, ymax, res, params);
  // Called only for its exception. It must run before the clipping, which would turn an infinite
  // sample into a finite bound and hide that the expression had no finite value.
  finite_range(g.Z, expr);
  // Bounds given the wrong way round are exchanged, so 5 and -5 clip to the range -5 to 5. With
  // just one bound given there is nothing to order.
  if (lo && hi && *lo > *hi) std::swap(lo, hi);
  // Values outside the bounds are set to the nearest bound, not removed: with bounds -1 and 1, a
  // sample of -3 becomes -1 and +infinity becomes 1. NaN compares false both times and stays NaN.
  if (lo) g.Z = (g.Z < *lo).select(*lo, g.Z);
  if (hi) g.Z = (g.Z > *hi).select(*hi, g.Z);
  plot::ContourProps p;
  // Zero or a negative count means not given, and the default then depends on whether bands or
  // lines are drawn.
  p.levels = levels > 0 ? levels : filled ? 50 : 20;
  p.cmap = cmap;
  if (filled) return plot::contourf(ax, std::move(g.x), std::move(g.y), std::move(g.Z), p);
  auto cs = plot::contour(ax, std::move(g.x), std::move(g.y), std::move(g.Z), p);
  plot::ContourLabelProps lp;
  lp.fontsize = 9;
  cs->clabel(lp);
  return cs;
}

}  // namespace

std::shared_ptr<plot::ContourSet> PlotEngine::plot_contour(
    plot::Axes& ax, const std::string& expr, double xmin, double xmax, double ymin, double ymax,
    int res, const ParameterSet& params, const std::string& cmap, int levels,
    std::optional<double> clip_min, std::optional<double> clip_max) const {
  auto cs = contour_set(parser, ax, expr, xmin, xmax, ymin, ymax, res, params, cmap, false, levels,
                        clip_min, clip_max);
  _draw_textbox(ax, params);
  return cs;
}

std::shared_ptr<plot::ContourSet> PlotEngine::plot_contourf(
    plot::Axes& ax, const std::string& expr, double xmin, double xmax, double ymin, double ymax,
    int res, const ParameterSet& params, const std::string& cmap, int levels,
    std::optional<double> clip_min, std::optional<double> clip_max) const {
  auto cs = contour_set(parser, ax, expr, xmin, xmax, ymin, ymax, res, params, cmap, true, levels,
                        clip_min, clip_max);
  _draw_textbox(ax, params);
  return cs;
}

// Splits the text at semicolons, trims each piece and drops the blank ones, then hands the list to
// the overload below. "1+cos(x); ;sin(x)" gives two curves, and a wholly blank text gives an empty
// list, for which that overload draws its default curve.
void PlotEngine::plot_polar(plot::PolarAxes& ax, const std::string& exprs, double start, double end,
                            int res, const ParameterSet& params, double linewidth,
                            const std::optional<std::vector<std::string>>& custom_colors,
                            bool degrees) const {
  std::vector<std::string> list;
  std::size_t from = 0;
  // from may equal the size once, after a trailing semicolon; substr then returns an empty piece,
  // which is dropped. The last piece sets from to size + 1, which ends the loop.
  while (from <= exprs.size()) {
    const std::size_t to = std::min(exprs.find(';', from), exprs.size());
    std::string piece = exprs.substr(from, to - from);
    const auto b = piece.find_first_not_of(" \t\r\n");
    const auto e = piece.find_last_not_of(" \t\r\n");
    if (b != std::string::npos) list.push_back(piece.substr(b, e - b + 1));
    from = to + 1;
  }
  plot_polar(ax, list, start, end, res, params, linewidth, custom_colors, degrees);
}

void PlotEngine::plot_polar(plot::PolarAxes& ax, const std::vector<std::string>& exprs_in,
                            double start, double end, int res, const ParameterSet& params,
                            double linewidth,
                            const std::optional<std::vector<std::string>>& custom_colors,
                            bool degrees) const {
  const std::vector<std::string> exprs =
      exprs_in.empty() ? std::vector<std::string>{"1+cos(x)"} : exprs_in;
  const std::vector<std::string>& palette =
      custom_colors && !custom_colors->empty() ? *custom_colors : POLAR_PALETTE;
  // Only the limits are converted: the expressions still receive the angle in radians, so 0 to 360
  // is sampled from 0 to 2π. The grid lines, in contrast, are given in degrees.
  if (degrees) {
    start *= std::numbers::pi / 180;
    end *= std::numbers::pi / 180;
    ax.set_thetagrids({0, 45, 90, 135, 180, 225, 270, 315});
  }
  const ArrayXd theta = linspace(start, end, res);
  // The tolerance absorbs rounding in the conversion from degrees. The difference is signed, so a
  // sweep from 2π down to 0 does not count as a full turn.
  const bool full_turn = std::abs((end - start) - 2 * std::numbers::pi) < 1e-6;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    ArrayXd r = curve_values(parser, exprs[i], theta, params);
    ArrayXd t = theta;
    // Closes the curve by repeating its first point at the end. conservativeResize keeps the
    // existing samples, which a plain resize would not guarantee, and both arrays must grow
    // together to stay paired. t is a copy for each curve, so theta remains unextended for the
    // next one.
    if (full_turn && t.size() > 0) {
      t.conservativeResize(t.size() + 1);
      r.conservativeResize(r.size() + 1);
      t[t.size() - 1] = t[0];
      r[r.size() - 1] = r[0];
    }
    plot::LineProps lp;
    lp.color = palette[i % palette.size()];
    lp.linewidth = linewidth;
    lp.label = exprs[i];
    plot::plot(ax, std::move(t), std::move(r), lp);
  }
  _draw_textbox(ax, params);
}

// Both expressions are evaluated on the same samples, so equal indices make one point of the
// curve. With more than one sample, curve_values refuses a coordinate that comes back as a single
// number.
void PlotEngine::plot_parametric(plot::Axes& ax, const std::string& expr_x,
                                 const std::string& expr_y, double t0, double t1, int res,
                                 const ParameterSet& params) const {
  const ArrayXd t = linspace(t0, t1, res);
  ArrayXd x = curve_values(parser, expr_x, t, params);
  ArrayXd y = curve_values(parser, expr_y, t, params);
  plot::LineProps lp;
  lp.linewidth = 2;
  plot::plot(ax, std::move(x), std::move(y), lp);
  _draw_textbox(ax, params);
}

namespace {

// A vector field on one grid: g.Z holds the first component, V the second and M the magnitude, all
// of the same shape.
struct Field {
  Grid2D g;
  ArrayXXd V, M;
};

Field evaluate_field(const ParserEngine& parser, const std::string& eu, const std::string& ev,
                     double xmin, double xmax, double ymin, double ymax, int n,
                     const ParameterSet& params) {
  Field f;
  f.g = evaluate_grid(parser, eu, xmin, xmax, ymin, ymax, n, params);
  f.V = grid_values(parser, parser.build_2d_function(ev, &params), ev, f.g.X, f.g.Y);
  // Each component needs at least one finite sample of its own, and the message names the
  // expression that has none. Isolated NaN or infinite samples are left in the field and carry
  // over into M.
  finite_range(f.g.Z, eu);
  finite_range(f.V, ev);
  f.M = (f.g.Z.square() + f.V.square()).sqrt();
  return f;
}

}  // namespace

// Draws the direction and the strength separately: the components are divided by the magnitude,
// and the magnitude is passed along for the colour map. A vector (3, 4) becomes an arrow (0.6,
// 0.8) with the value 5.
void PlotEngine::plot_vector_field(plot::Axes& ax, const std::string& expr_u,
                                   const std::string& expr_v, double xmin, double xmax, double ymin,
                                   double ymax, int n, const ParameterSet& params) const {
  Field f = evaluate_field(parser, expr_u, expr_v, xmin, xmax, ymin, ymax, n, params);
  // Where the field vanishes, the divisor becomes 1, so the components stay 0 instead of turning
  // into NaN through 0/0.
  ArrayXXd M = (f.M == 0).select(1.0, f.M);
  plot::QuiverProps p;
  p.cmap = "plasma";
  p.pivot = "middle";
  p.alpha = 0.85;
  plot::quiver(ax, f.g.x, f.g.y, f.g.Z / M, f.V / M, M, p);
  _draw_textbox(ax, params);
}

std::shared_ptr<plot::Streamplot> PlotEngine::plot_streamplot(
    plot::Axes& ax, const std::string& expr_u, const std::string& expr_v, double xmin, double xmax,
    double ymin, double ymax, int n, const ParameterSet& params) const {
  Field f = evaluate_field(parser, expr_u, expr_v, xmin, xmax, ymin, ymax, n, params);
  plot::StreamProps p;
  p.cmap = "plasma";
  p.linewidth = 1.5;
  p.options.density = 1.2;
  // Unlike the arrows of plot_vector_field, the components go in unnormalized, with the magnitude
  // as a separate array.
  auto s = plot::streamplot(ax, f.g.x, f.g.y, f.g.Z, f.V, f.M, p);
  _draw_textbox(ax, params);
  return s;
}

}  // namespace veltrano
