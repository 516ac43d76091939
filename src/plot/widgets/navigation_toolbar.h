#pragma once

// Home, back, forward, pan, zoom to rectangle and save, over a FigureCanvas.

#include <QPointer>
#include <QToolBar>
#include <functional>
#include <map>
#include <optional>
#include <vector>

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

 private:
  struct Lim {
    double x0, x1, y0, y1;
  };
  using View = std::vector<std::pair<std::weak_ptr<Axes>, Lim>>;
  View capture() const;
  void apply(const View& v);
  void on_press(const CanvasEvent& e);
  void on_motion(const CanvasEvent& e);
  void on_release(const CanvasEvent& e);
  void set_mode(Mode m);

  // Weak: the canvas may be destroyed before the toolbar.
  QPointer<FigureCanvas> canvas_;
  Mode mode_ = Mode::None;
  std::vector<View> views_;
  int pos_ = -1;
  unsigned figure_revision_ = 0;
  // Drag state.
  std::shared_ptr<Axes> drag_axes_;
  QPointF drag_start_;
  Lim drag_lim_{};
  std::optional<QRectF> rubber_;
  int ids_[3] = {0, 0, 0};
  SaveHandler save_handler_;
  ErrorHandler error_handler_;
  QAction *a_home_, *a_back_, *a_forward_, *a_pan_, *a_zoom_, *a_save_;

  friend class FigureCanvas;
  std::optional<QRectF> rubber_band() const { return rubber_; }
};

}  // namespace veltrano::plot
