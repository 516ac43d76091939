#pragma once

// The theoretical graph types: the texts of the graph-type box (and their accent-free aliases)
// map once to a value, and each value has one row of the renderer table: the kind of axes it
// draws on, the default expressions, the grid it evaluates on and its colour-bar rule. The
// theoretical figure and the mosaic panels both go through this table.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cross_section.h"
#include "core/plot_engine_style.h"

namespace veltrano {

namespace plot {
class Axes;
class Artist;
}  // namespace plot
class PlotEngine;
class ParameterSet;

// The optional tail of a panel's arguments, with their defaults.
// The figure controls of the style and advanced tabs that every panel takes.
struct FigureLook {
  bool log_x = false, log_y = false;  // rectilinear axes only
  bool equal_aspect = false;
  std::string color_scale = "linear";  // "linear", "log" or "symlog"
  int contour_levels = 0;              // 0: the type's own number
  std::optional<double> clip_min, clip_max;
  std::string colorbar_label;
  std::string linestyle, marker;  // theoretical curves; empty: as the type draws them
};

struct PanelOptions {
  double alpha_s = 0.9;
  double alpha_f = 0.85;
  double azim = 250;
  double elev = 30;
  Style3D style_3d = Style3D::FullCube;
  std::optional<std::vector<std::string>> custom_colors;
  std::optional<std::vector<CrossSection>> cross_secs;
  bool show_colorbar = false;
  bool show_floor = false;
  bool show_derivative = false;
  bool mosaic_mode = false;
  bool polar_degrees = false;  // polar angles typed in degrees
  // Figure controls; the defaults leave the drawing as the type makes it.
  FigureLook look;
};

// One panel's work as a renderer sees it: the expressions already completed with the defaults
// and the grid size already chosen.
struct PanelJob {
  const PlotEngine& engine;
  plot::Axes& ax;
  std::vector<std::string> exprs;
  const ParameterSet& params;
  double xmin, xmax, ymin, ymax;
  int res;
  int grid;
  double lw;
  const std::string& cmap;
  const PanelOptions& opt;
  bool polar_degrees;
};

enum class GraphType {
  Curves2D,
  Polar,
  Parametric,
  VectorField,
  Streamplot,
  Surface3D,
  Contour,
  Contourf,
  Imshow,
};

enum class AxesKind { Plain, Polar, ThreeD };

enum class ColorbarRule {
  None,        // never a colour bar
  Beside,      // beside the axes at the default size
  HalfHeight,  // beside the axes, shrunk to half its height; a failure to add it is ignored
};

struct GraphRenderer {
  GraphType type;
  AxesKind axes;
  // The expressions the type uses by position, with the default of each position when the
  // entry has fewer; `all_expressions` types take every expression and use the defaults only
  // when there is none.
  std::vector<std::string> defaults;
  bool all_expressions;
  // Points per side of the grid (or samples per curve) for a resolution.
  int (*grid)(int res);
  ColorbarRule colorbar;
  // Curves that can be dragged and get the derivative axis.
  bool curves;
  // Draws on job.ax (of the kind above); answers the artist a colour bar shows, if any.
  std::shared_ptr<plot::Artist> (*draw)(const PanelJob& job);
};

// The type of a graph-type text ("3D Superfície", "3D Superficie", "Mapa de Calor", …); nothing
// for any other text (the mosaic entries and the separator included).
std::optional<GraphType> graph_type_of(std::string_view text);
const GraphRenderer& renderer_of(GraphType type);
// The axes kind a text needs (plain for texts that are no graph type).
AxesKind axes_kind_of(std::string_view text);
// The style of a 3D-style text ("Cubo Completo", "Estética Wigner", "Invisível"); the full cube
// for any other text.
Style3D style_3d_of(std::string_view text);

// The expressions a renderer uses: the given ones in the used positions, the defaults in the
// positions the entry leaves empty.
std::vector<std::string> panel_expressions(const GraphRenderer& r,
                                           const std::vector<std::string>& exprs);

}  // namespace veltrano
