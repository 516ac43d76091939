#pragma once

// The mosaic environment: a grid of panels from the typed command "mosaic(L, C, …)" or from the
// graph tab's mosaic section. Its settings are read once, on the interface thread, into a
// MosaicRequest; the panels are then drawn as long work (side by side on the pool where they
// sample a grid), each through the workspace's panel drawing. A panel that fails shows its own
// error and the others still draw.

#include <QString>
#include <functional>
#include <string>

#include "ui/environment.h"
#include "ui/graph_types.h"
#include "ui/mosaic_expression.h"

class QWidget;

namespace veltrano {

namespace plot {
class Axes;
class Figure;
class FigureCanvas;
}  // namespace plot

class Controls;
class Dialogs;
class ExperimentalEngine;
class WorkProgress;

// Everything a mosaic drawing needs, read from the controls before it starts.
struct MosaicRequest {
  MosaicGrid grid;
  double xmin = -10, xmax = 10, ymin = -10, ymax = 10;
  bool share_x = false, share_y = false;
  bool title_failed = false;  // failed panels keep their title too (grid builder)
  // The shared values of every panel.
  int res = 200;
  double lw = 2.0;
  std::string cmap = "viridis";
  PanelOptions opt;
  int font = 11;
  std::string look_error;  // an unreadable figure control: the mosaic is not drawn
  std::string x_col;  // experimental: the selected X column, for panels naming a data column
};

// What the controller reaches of the workspace.
struct MosaicContext {
  plot::Figure& figure;
  plot::FigureCanvas& canvas;
  Dialogs& dialogs;
  QWidget* owner;
  Environment env;
  const ParserEngine& parser;
  // The loaded data of the experimental environment (nullptr when there is none).
  std::function<const ExperimentalEngine*()> data;
  std::function<void()> forget_annotations;
  // Runs a drawing as held long work; false when it was cancelled (the figure then cleared).
  std::function<bool(const QString&, std::function<void(WorkProgress&)>)> draw_as_work;
  // Draws one expression panel on its axes (on a worker thread; it reads no control).
  std::function<void(plot::Axes&, const PanelSpec&, const MosaicRequest&)> draw_panel;
};

class MosaicController {
 public:
  explicit MosaicController(MosaicContext ctx) : ctx_(std::move(ctx)) {}

  // The typed command; a syntax error shows its box and leaves the figure as it is.
  void draw_command(const Controls& c, const QString& text);
  // The mosaic section of the graph tab; a bad count is a warning and changes nothing.
  void draw_section(const Controls& c);

 private:
  // Draws every panel of the request on a cleared figure, then redraws the canvas once.
  void draw(const MosaicRequest& r);
  MosaicContext ctx_;
};

}  // namespace veltrano
