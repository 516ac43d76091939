#pragma once

// Home, back, forward, pan, zoom to rectangle and save, over a FigureCanvas. Pan and zoom are
// canvas tools that ask each axes kind to pan or zoom itself (Axes::pan, Axes::zoom_to_rect),
// and the history keeps each axes' own view (Axes::view).

#include <QPointer>
#include <QToolBar>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "plot/widgets/canvas_tool.h"
#include "plot/widgets/figure_canvas.h"

class QAction;

namespace veltrano::plot {

class NavigationToolbar : public QToolBar {
  Q_OBJECT

 public:
  enum class Mode { None, Pan, Zoom };

  NavigationToolbar(FigureCanvas* canvas, QWidget* parent = nullptr);
  ~NavigationToolbar() override;

  void home();
  void back();
  void forward();
  void pan();   // toggles pan mode
  void zoom();  // toggles zoom-to-rectangle mode
  // Asks the save handler for a path and writes the figure there (PNG, or PDF by extension).
  void save_figure();
  Mode mode() const { return mode_; }

  // The save seam: returns the chosen path, or nothing when cancelled. Default: a file dialog.
  using SaveHandler = std::function<std::optional<QString>()>;
  void set_save_handler(SaveHandler h) { save_handler_ = std::move(h); }
  // Errors while saving are reported here (default: a message box).
  using ErrorHandler = std::function<void(const QString&)>;
  void set_error_handler(ErrorHandler h) { error_handler_ = std::move(h); }

  // Records the present limits of every axes as a view (done at the first press of pan/zoom).
  void push_current();
  size_t view_count() const { return views_.size(); }
  // Forget the view history (after the figure has been redrawn from scratch).
  void update();

  QAction* action_home() const { return a_home_; }
  QAction* action_back() const { return a_back_; }
  QAction* action_forward() const { return a_forward_; }
  QAction* action_pan() const { return a_pan_; }
  QAction* action_zoom() const { return a_zoom_; }
  QAction* action_save() const { return a_save_; }
  CanvasTool* pan_tool() const;
  CanvasTool* zoom_tool() const;

 private:
  class PanTool;
  class ZoomTool;
  using View = std::vector<std::pair<std::weak_ptr<Axes>, ViewState>>;
  View capture() const;
  void apply(const View& v);
  // Before a drag: the history starts from what is on screen now.
  void start_drag();
  void set_mode(Mode m);

  // Weak: the canvas may be destroyed before the toolbar.
  QPointer<FigureCanvas> canvas_;
  Mode mode_ = Mode::None;
  std::vector<View> views_;
  int pos_ = -1;
  std::unique_ptr<PanTool> pan_tool_;
  std::unique_ptr<ZoomTool> zoom_tool_;
  SaveHandler save_handler_;
  ErrorHandler error_handler_;
  QAction *a_home_, *a_back_, *a_forward_, *a_pan_, *a_zoom_, *a_save_;
};

}  // namespace veltrano::plot
