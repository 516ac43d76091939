/*
 * Turns a graph-type text into a row of a fixed table, and that row's draw function into a call of
 * the plot engine. The job handed to a draw function must hold expressions completed by
 * panel_expressions, because the functions index them by position without checking the count. The
 * ones whose row allows a colour bar answer the engine's artist, the others null. Unknown texts
 * and types fall back to plain axes and the first row.
 */
#include "ui/graph_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/plot_engine.h"
#include "core/user_error.h"
#include "plot/axes3d.h"
#include "plot/contour.h"
#include "plot/image.h"
#include "plot/polar_axes.h"
#include "plot/streamplot.h"
#include "plot/surface.h"

namespace veltrano {

namespace {

int same(int res) { return res; }
// One arrow per ten points of resolution, but at least 20 a side: 300 gives 30, while 150 would
// give 15 and is raised to 20.
int arrows(int res) { return std::max(20, res / 10); }
// Same idea with a denser grid: 200 gives 40, and 100 would give 20 but is raised to 30.
int streams(int res) { return std::max(30, res / 5); }

template <class A>
A& axes_as(const PanelJob& j, const char* what) {
  // The pointer form of the cast yields null on the wrong kind of axes, which becomes a message
  // for the user instead of a std::bad_cast.
  auto* a = dynamic_cast<A*>(&j.ax);
  if (!a) throw UserError(std::string("Este tipo de gráfico precisa de eixos ") + what + ".");
  return *a;
}

std::shared_ptr<plot::Artist> draw_curves(const PanelJob& j) {
  j.engine.plot_multiple_2d(j.ax, j.exprs, j.xmin, j.xmax, j.grid, j.params, j.lw,
                            j.opt.custom_colors);
  return nullptr;
}

// The default x range means a full turn; any other is the angle range itself.
std::shared_ptr<plot::Artist> draw_polar(const PanelJob& j) {
  double start = j.xmin, end = j.xmax;
  // Both ends must match within the tolerance: -10 to 5 is drawn as exactly that range of angles.
  if (std::abs(j.xmin + 10) < 1e-9 && std::abs(j.xmax - 10) < 1e-9) {
    start = 0;
    // The full turn is in the unit named by polar_degrees, and the same flag goes to the engine so
    // that both read the range alike.
    end = j.polar_degrees ? 360 : 2 * std::numbers::pi;
  }
  j.engine.plot_polar(axes_as<plot::PolarAxes>(j, "polares"), j.exprs, start, end, j.grid, j.params,
                      j.lw, j.opt.custom_colors, j.polar_degrees);
  return nullptr;
}

std::shared_ptr<plot::Artist> draw_parametric(const PanelJob& j) {
  // The x range serves as the parameter's range. Two defaults in the table row guarantee that
  // exprs[1] exists, as for the two field types.
  j.engine.plot_parametric(j.ax, j.exprs[0], j.exprs[1], j.xmin, j.xmax, j.grid, j.params);
  return nullptr;
}

std::shared_ptr<plot::Artist> draw_arrows(const PanelJob& j) {
  j.engine.plot_vector_field(j.ax, j.exprs[0], j.exprs[1], j.xmin, j.xmax, j.ymin, j.ymax, j.grid,
                             j.params);
  return nullptr;
}

std::shared_ptr<plot::Artist> draw_streams(const PanelJob& j) {
  return j.engine.plot_streamplot(j.ax, j.exprs[0], j.exprs[1], j.xmin, j.xmax, j.ymin, j.ymax,
                                  j.grid, j.params);
}

std::shared_ptr<plot::Artist> draw_surface(const PanelJob& j) {
  auto& ax = axes_as<plot::Axes3D>(j, "3D");
  auto surf = j.engine.plot_surface_3d_advanced(
      ax, j.exprs[0], j.xmin, j.xmax, j.ymin, j.ymax, j.grid, j.params, j.cmap, j.opt.alpha_s,
      j.opt.alpha_f, j.opt.show_floor, j.opt.cross_secs, j.opt.style_3d);
  j.engine.rotate_3d(ax, j.opt.elev, j.opt.azim);
  return surf;
}

std::shared_ptr<plot::Artist> draw_contour(const PanelJob& j) {
  return j.engine.plot_contour(j.ax, j.exprs[0], j.xmin, j.xmax, j.ymin, j.ymax, j.grid, j.params,
                               j.cmap, j.opt.look.contour_levels, j.opt.look.clip_min,
                               j.opt.look.clip_max);
}

std::shared_ptr<plot::Artist> draw_contourf(const PanelJob& j) {
  return j.engine.plot_contourf(j.ax, j.exprs[0], j.xmin, j.xmax, j.ymin, j.ymax, j.grid, j.params,
                                j.cmap, j.opt.look.contour_levels, j.opt.look.clip_min,
                                j.opt.look.clip_max);
}

// Unlike the contour types, this passes neither levels nor clip limits to the engine.
std::shared_ptr<plot::Artist> draw_image(const PanelJob& j) {
  return j.engine.plot_map_2d(j.ax, j.exprs[0], j.xmin, j.xmax, j.ymin, j.ymax, j.grid, j.params,
                              j.cmap);
}

// Built on the first call and kept until the program ends, so references to rows stay valid. The
// size must follow the number of rows: a spare element would be zero-filled, with null grid and
// draw pointers. Curves2D stays first because renderer_of falls back to row 0.
const std::array<GraphRenderer, 9>& table() {
  // clang-format off
  static const std::array<GraphRenderer, 9> t = {{
      // type, axes, defaults, all expressions, grid, colour bar, curves, renderer
      {GraphType::Curves2D, AxesKind::Plain, {}, true, same, ColorbarRule::None, true, draw_curves},
      {GraphType::Polar, AxesKind::Polar, {"1+cos(x)"}, true, same, ColorbarRule::None, false,
       draw_polar},
      {GraphType::Parametric, AxesKind::Plain, {"cos(x)", "sin(x)"}, false, same,
       ColorbarRule::None, false, draw_parametric},
      {GraphType::VectorField, AxesKind::Plain, {"y", "-x"}, false, arrows, ColorbarRule::None,
       false, draw_arrows},
      {GraphType::Streamplot, AxesKind::Plain, {"y", "-x"}, false, streams, ColorbarRule::Beside,
       false, draw_streams},
      {GraphType::Surface3D, AxesKind::ThreeD, {"sin(sqrt(x**2+y**2))"}, false, same,
       ColorbarRule::HalfHeight, false, draw_surface},
      {GraphType::Contour, AxesKind::Plain, {"sin(x)*cos(y)"}, false, same, ColorbarRule::Beside,
       false, draw_contour},
      {GraphType::Contourf, AxesKind::Plain, {"sin(x)*cos(y)"}, false, same, ColorbarRule::Beside,
       false, draw_contourf},
      {GraphType::Imshow, AxesKind::Plain, {"sin(x)*cos(y)"}, false, same, ColorbarRule::Beside,
       false, draw_image},
  }};
  // clang-format on
  return t;
}

}  // namespace

std::optional<GraphType> graph_type_of(std::string_view text) {
  static const std::pair<std::string_view, GraphType> names[] = {
      {"2D", GraphType::Curves2D},
      {"Múltiplas Curvas 2D", GraphType::Curves2D},
      {"Multiplas Curvas 2D", GraphType::Curves2D},
      {"Polar", GraphType::Polar},
      {"Paramétrico", GraphType::Parametric},
      {"Parametrico", GraphType::Parametric},
      {"Campo Vetorial", GraphType::VectorField},
      {"Streamplot", GraphType::Streamplot},
      {"3D Superfície", GraphType::Surface3D},
      {"3D Superficie", GraphType::Surface3D},
      {"Contour", GraphType::Contour},
      {"Mapa de Calor", GraphType::Contour},
      {"Contourf", GraphType::Contourf},
      {"Imshow", GraphType::Imshow},
  };
  // The match is exact, including case and accents, so "2d" finds nothing; each accepted spelling
  // needs its own entry above.
  for (const auto& [name, type] : names)
    if (name == text) return type;
  return std::nullopt;
}

const GraphRenderer& renderer_of(GraphType type) {
  for (const GraphRenderer& r : table())
    if (r.type == type) return r;
  return table()[0];
}

AxesKind axes_kind_of(std::string_view text) {
  const auto t = graph_type_of(text);
  return t ? renderer_of(*t).axes : AxesKind::Plain;
}

// No accent-free aliases here, unlike the graph types: "Estetica Wigner" gives the full cube.
Style3D style_3d_of(std::string_view text) {
  if (text == "Estética Wigner") return Style3D::Wigner;
  if (text == "Invisível") return Style3D::Invisible;
  return Style3D::FullCube;
}

// For types that work by position the result has exactly as many entries as the defaults: with
// {"y", "-x"}, the input {"u"} gives {"u", "-x"}, and a third expression is dropped.
std::vector<std::string> panel_expressions(const GraphRenderer& r,
                                           const std::vector<std::string>& exprs) {
  // Curves2D has no defaults, so an empty input stays empty there, while Polar gets its one
  // default curve.
  if (r.all_expressions) return exprs.empty() ? r.defaults : exprs;
  std::vector<std::string> out = r.defaults;
  for (std::size_t i = 0; i < out.size() && i < exprs.size(); ++i) out[i] = exprs[i];
  return out;
}

}  // namespace veltrano
