#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plot/widgets/canvas_tool.h"
#include "plot/widgets/figure_canvas.h"

namespace veltrano {

// Marking takes the left presses inside an axes before every other tool of the canvas, so a
// marking click never also pans, zooms, picks a curve or places an arrow.
class BaselineTool : public plot::CanvasTool {
 public:
  explicit BaselineTool(std::function<void(const plot::CanvasEvent&)> click)
      : click_(std::move(click)) {}
  bool press(const plot::CanvasEvent& e) override {
    if (!e.inaxes || !e.xdata || !e.ydata) return false;
    click_(e);
    return true;
  }
  std::string abort_key() const override { return {}; }
  std::optional<Qt::CursorShape> cursor() const override { return Qt::CrossCursor; }

 private:
  std::function<void(const plot::CanvasEvent&)> click_;
};

}  // namespace veltrano
