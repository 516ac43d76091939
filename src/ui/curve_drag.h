#pragma once

// Vertical shifting of a drawn curve: a left double-click on a pickable curve picks it up, the
// curve then follows the pointer up and down (no button held) until a single left click puts it
// down. Only the drawing moves; the next drawing shows the computed curve again.

#include <Eigen/Core>
#include <memory>
#include <optional>

#include "plot/widgets/canvas_tool.h"
#include "ui/annotation_support.h"

namespace veltrano {

namespace plot {
class FigureCanvas;
class Line;
}  // namespace plot

class CurveDragManager : public plot::CanvasTool {
 public:
  explicit CurveDragManager(plot::FigureCanvas* canvas);
  ~CurveDragManager() override;

  plot::FigureCanvas* const canvas;
  bool active() const { return _active; }
  std::shared_ptr<plot::Line> line() const { return _line; }
  // Puts a held curve down where it is (also when its figure is drawn again).
  void put_down();

  // Picking up: a left double-click on a pickable curve.
  bool press(const plot::CanvasEvent& e) override;
  void motion(const plot::CanvasEvent& e) override { follow(e); }
  void release(const plot::CanvasEvent& e) override;
  std::optional<Qt::CursorShape> cursor() const override;
  void paint_overlay(QPainter& p) const override { overlay_.paint(p); }

 private:
  class Holder;
  // The pointer's height in the held curve's own axes (a twin may lie on top).
  std::optional<double> pointer_y(const plot::CanvasEvent& e) const;
  void follow(const plot::CanvasEvent& e);

  std::unique_ptr<Holder> holder_;  // takes the putting-down click before the other tools
  std::shared_ptr<plot::Line> _line;
  Eigen::ArrayXd _y_orig;
  double _drag_start = 0;
  bool _active = false;
  DragOverlay overlay_;  // the held curve over the picture without it
};

}  // namespace veltrano
