#pragma once

// The theoretical environment: the drawing of the typed expressions through the graph-type
// table (panels over a grid as held long work, curves at once), the derivative axis, the
// integral of the first expression, the conversion to a filled map and the 3D view sliders.
// Settings are read once, on the interface thread, into a TheoRequest.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/parser_engine.h"
#include "ui/graph_types.h"
#include "ui/workspace_context.h"

namespace veltrano {

namespace plot {
class Axes;
class Axes3D;
}  // namespace plot

class PlotEngine;
class WorkProgress;

// The cuts asked for by the advanced tab: the first `count` positions (percent of the y span),
// up to the first one that isn't a number; nothing when no cut remains.
std::optional<std::vector<CrossSection>> cross_sections_from(const QString& positions, double count,
                                                             double ymin, double ymax);

// The figure controls of the style and advanced tabs (log axes, colour scale, contour levels,
// clip, equal aspect, colour-bar label, curve line style and marker), for drawings and mosaics.
// Absent or empty entries leave the type's own choice; an unreadable one is left out too and
// `error` says which (the drawing refuses to start then).
FigureLook read_figure_look(const Controls& c, std::string& error);
// Puts the axes-wide controls on an axes already drawn: log directions (rectilinear axes) and
// the equal aspect, which follows its present limits.
void apply_axes_look(plot::Axes& ax, const FigureLook& look);

// Everything a theoretical drawing needs, read from the controls beforehand.
struct TheoRequest {
  std::string graph_t = "2D";
  ParameterSet params;
  std::vector<std::string> exprs;
  double xmin = -10, xmax = 10, ymin = -10, ymax = 10;  // one unreadable entry resets all four
  int res = 200;
  double lw = 2.0;
  std::string cmap = "viridis";
  bool overlay = false;
  PanelOptions opt;
};

struct TheoreticalContext {
  WorkspaceContext ws;
  PlotEngine& plotting;
  // The axes to draw on: the first one when overlaying a drawing of its kind, else a new one.
  std::function<std::shared_ptr<plot::Axes>(bool needs_3d, bool needs_polar, bool overlay)>
      axes_for;
  // Runs a drawing as held long work; false when it was cancelled (the figure then cleared).
  std::function<bool(const QString&, std::function<void(WorkProgress&)>)> draw_as_work;
  std::function<void(plot::Axes*)> render_annotations;
  // The workspace's whole drawing (the dispatcher), after the conversion to a map.
  std::function<void()> redraw;
};

class TheoreticalController {
 public:
  explicit TheoreticalController(TheoreticalContext ctx) : ctx_(std::move(ctx)) {}

  TheoRequest read_request(const Controls& c) const;

  // False when the user cancelled it (the figure is then cleared).
  bool draw();
  // One panel of a graph type on its axes; reads no control, so that mosaic panels can be
  // drawn on worker threads.
  void plot_one_panel(plot::Axes* ax, const std::string& graph_t,
                      const std::vector<std::string>& exprs, const ParameterSet& params,
                      double xmin, double xmax, double ymin, double ymax, int res, double lw,
                      const std::string& cmap, const PanelOptions& opt = {});

  void show_integral();
  void convert_to_2d_map();
  // The view and opacity sliders change every 3D axes without evaluating anew, as they move;
  // a drag of the view moves the view sliders.
  void on_view_slider();
  void on_view_dragged(plot::Axes3D& ax, double elev, double azim);

 private:
  // The controls that act on what the panel drew (artists from index `first` on).
  void apply_panel_look(plot::Axes& ax, std::size_t first, bool curves, const FigureLook& look);
  void draw_derivative(plot::Axes* ax, const std::vector<std::string>& exprs,
                       const ParameterSet& params, double xmin, double xmax, int res);
  TheoreticalContext ctx_;
  bool view_syncing_ = false;  // a view change made here, not by the user's drag
};

}  // namespace veltrano
