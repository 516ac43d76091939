/*
 * Turns a drag on 3D axes into Axes3D::pan calls, each measured from the view and pixel kept at
 * the press. ax_ doubles as the drag flag: press sets it, release and abort clear it.
 */
#include "plot/widgets/rotate_tool.h"

#include "plot/axes3d.h"

namespace veltrano::plot {

bool RotateTool::press(const CanvasEvent& e) {
  if (e.dblclick || !canvas()) return false;
  if (busy_ && busy_()) return false;
  auto ax = std::dynamic_pointer_cast<Axes3D>(e.inaxes);
  if (!ax) return false;
  if (!canvas()->picks_at(e.pixel).empty()) return false;
  ax_ = std::move(ax);
  start_ = ax_->view();
  from_ = e.pixel;
  return true;
}

void RotateTool::motion(const CanvasEvent& e) {
  if (!ax_ || !ax_->figure()) return;
  const ViewState before = ax_->view();
  ax_->pan(start_, from_, e.pixel);
  // The listener hears only real changes, so the extra motion made by release is silent when the
  // pointer has not moved since.
  if (ax_->view() == before) return;
  tell();
  if (canvas()) canvas()->draw_idle();
}

void RotateTool::release(const CanvasEvent& e) {
  motion(e);
  ax_.reset();
}

void RotateTool::abort() {
  if (ax_ && ax_->figure()) {
    ax_->set_view(start_);
    tell();
    if (canvas()) canvas()->draw_idle();
  }
  ax_.reset();
}

std::optional<Qt::CursorShape> RotateTool::cursor() const {
  if (ax_) return Qt::ClosedHandCursor;
  return std::nullopt;
}

void RotateTool::tell() {
  if (listener_ && ax_) listener_(*ax_, ax_->elev(), ax_->azim());
}

}  // namespace veltrano::plot
