#pragma once

// Turns 3D axes by dragging with the left button: across the box changes the azimuth, up and
// down the elevation (half a turn per box width or height). It yields the press to the rest of
// the canvas when an annotation waits for clicks (the caller's predicate), on a double-click and
// over a pickable artist (a legend to edit), and it tells the caller every new view so that
// sliders can follow. Escape puts the view back as it was at the press.

#include <functional>
#include <memory>

#include "plot/widgets/canvas_tool.h"
#include "plot/widgets/figure_canvas.h"

namespace veltrano::plot {

class Axes3D;

class RotateTool : public CanvasTool {
 public:
  using Listener = std::function<void(Axes3D& ax, double elev, double azim)>;

  RotateTool() = default;
  // Heard after every change of the view during a drag (and after an abort).
  void set_listener(Listener l) { listener_ = std::move(l); }
  // True while another interaction waits for clicks (placing a text box or an arrow): the
  // rotation then lets the press go.
  void set_busy(std::function<bool()> busy) { busy_ = std::move(busy); }

  bool press(const CanvasEvent& e) override;
  void motion(const CanvasEvent& e) override;
  void release(const CanvasEvent& e) override;
  void abort() override;
  std::optional<Qt::CursorShape> cursor() const override;
  bool dragging() const { return ax_ != nullptr; }

 private:
  void tell();
  std::shared_ptr<Axes3D> ax_;
  ViewState start_;
  QPointF from_;
  Listener listener_;
  std::function<bool()> busy_;
};

}  // namespace veltrano::plot
