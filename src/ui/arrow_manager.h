#pragma once

// Arrows drawn on the figure with two clicks (origin, then tip), dragged with the left button
// and edited on a double-click or a right click. On plain and polar axes the ends are data
// coordinates; on 3D axes they are points of the floor plane, projected through the present view
// at every drawing, so an arrow stays on its points while the view turns.

#include <QDialog>
#include <QObject>
#include <QPointF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/widgets/canvas_tool.h"
#include "ui/annotation_support.h"

class QComboBox;
class QLineEdit;

namespace veltrano {

namespace plot {
class Artist;
class Axes;
class Figure;
class FigureCanvas;
}  // namespace plot

class Dialogs;
class StepSlider;

struct ArrowData {
  double x1 = 0.0, y1 = 0.0;  // origin, data coordinates of its axes (floor plane on 3D)
  double x2 = 0.0, y2 = 0.0;  // tip
  std::string color = "darkred";
  double linewidth = 2.0;
  std::string arrowstyle = "-|>";
  double mutation = 20;  // head size
  std::string label;     // drawn beside the arrow; empty: none
  int label_size = 12;
  std::shared_ptr<plot::Artist> artist;
  std::shared_ptr<plot::Artist> text_artist;
  std::weak_ptr<plot::Axes> ax;
  AxesSlot slot;  // the axes found again after a redraw
  std::string axes_kind;  // the kind of axes its ends belong to (empty until drawn)
};

// The fractions of the axes box at which the floor point (x, y) of 3D axes is seen: through the
// present view-projection matrix (beyond 0..1 where the view puts it outside the box), else
// linearly within the x and y limits, clamped to 0..1.
QPointF _axes_frac_3d(const plot::Axes& ax, double x, double y);
bool _is_3d(const plot::Axes* ax);

class ArrowManager : public plot::CanvasTool {
 public:
  ArrowManager(plot::FigureCanvas* canvas, plot::Figure* figure, Dialogs& dialogs);
  ~ArrowManager() override;

  plot::FigureCanvas* const canvas;
  plot::Figure* const figure;
  // In creation order; the last one is on top.
  std::vector<std::shared_ptr<ArrowData>> arrows;
  // 0 idle, 1 waiting for the origin, 2 waiting for the tip.
  int state = 0;
  std::shared_ptr<ArrowData> current_arrow;

  // The next two left clicks on an axes place an arrow; pan and zoom of the toolbar are switched
  // off meanwhile.
  void start_drawing();
  // Gives up a waiting arrow (Esc): an unfinished one is taken out. False when none waited.
  bool cancel_drawing();
  bool waiting() const { return state != 0; }
  // Draws every arrow again, each on the axes it stood on when that one is still there (same
  // place, same kind), else on ax. Does not redraw the canvas.
  void render_all(plot::Axes* ax);
  // Forgets every arrow (a waiting one included).
  void clear();
  void remove_arrow(const ArrowData* a);

  void _render_one(ArrowData& a, plot::Axes& ax);
  void _remove_artists(ArrowData& a);
  // After the ends changed: moved in place on plain axes, drawn anew on 3D axes.
  void _refresh(ArrowData& a);
  std::shared_ptr<ArrowData> _arrow_under(QPointF px) const;
  Dialogs& dialogs() const { return dialogs_; }

  unsigned buttons() const override { return (1u << 1) | (1u << 3); }
  bool press(const plot::CanvasEvent& e) override;
  void motion(const plot::CanvasEvent& e) override;
  void release(const plot::CanvasEvent& e) override;
  void abort() override;
  void hover(const plot::CanvasEvent& e) override;
  std::optional<Qt::CursorShape> cursor() const override;
  void paint_overlay(QPainter& p) const override { overlay_.paint(p); }

 private:
  void set_state(int s);
  void follow(const plot::CanvasEvent& e);  // the tip of the waiting arrow follows the pointer
  void drag_to(QPointF px);

  Dialogs& dialogs_;
  QObject guard_;  // ends the toolbar connections with the manager
  std::shared_ptr<ArrowData> _drag_arr;
  std::shared_ptr<ArrowData> edit_;  // opens at the release
  // The drag in pixels: the ends at the press and the press itself, so that the arrow keeps its
  // length and direction on screen on every kind of axes.
  QPointF drag_from_, end1_px_, end2_px_;
  double orig_[4] = {0, 0, 0, 0};
  DragOverlay overlay_;  // the moving arrow over the picture without it
};

class ArrowEditor : public QDialog {
  Q_OBJECT
 public:
  ArrowEditor(std::shared_ptr<ArrowData> arrow, ArrowManager& manager);
  void run();

  void _pick_color();
  void _apply();
  void _delete();

 private:
  std::shared_ptr<ArrowData> arrow_;
  ArrowManager& manager_;
  QLineEdit* label_ = nullptr;
  StepSlider *width_ = nullptr, *head_ = nullptr;
  QComboBox* style_ = nullptr;
};

}  // namespace veltrano
