/*
 * Decides which presses a tool is offered, and tells its canvas when the tool is switched on or
 * off or destroyed.
 */
#include "plot/widgets/canvas_tool.h"

#include "plot/widgets/figure_canvas.h"

namespace veltrano::plot {

CanvasTool::~CanvasTool() {
  if (canvas_) canvas_->remove_tool(this);
}

void CanvasTool::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (canvas_) canvas_->tool_changed(this);
}

bool CanvasTool::accepts(const CanvasEvent& press) const {
  // Button 0 stands for unmapped buttons; the upper bound keeps the shift below within 32 bits.
  if (!enabled_ || press.button < 1 || press.button > 31) return false;
  if (!(buttons() & (1u << press.button))) return false;
  // Keypad and group switches are no part of a chord.
  const Qt::KeyboardModifiers mask =
      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  return (press.modifiers & mask) == (modifiers() & mask);
}

}  // namespace veltrano::plot
