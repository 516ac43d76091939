/*
 * Shifts a curve by rewriting its y data from a copy taken at the pick-up, plus the distance the
 * pointer has moved since. The manager's press finds the curve and starts the hold; the Holder
 * tool is enabled only during it, passing pointer moves to follow and ending it through put_down.
 * Both tools share the manager's state, and _active tells whether a curve is held.
 */
#include "ui/curve_drag.h"

#include <cmath>

#include "plot/figure.h"
#include "plot/line.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/annotation_support.h"

namespace veltrano {

// While a curve is held: the motions without a button move it, and a single left click, offered
// before every other tool, puts it down.
class CurveDragManager::Holder : public plot::CanvasTool {
 public:
  explicit Holder(CurveDragManager& m) : m_(m) { set_enabled(false); }
  bool press(const plot::CanvasEvent& e) override {
    // A double-click is passed on, so that CurveDragManager::press can pick up a curve with it.
    if (e.dblclick) return false;
    m_.put_down();
    return true;
  }
  void hover(const plot::CanvasEvent& e) override { m_.follow(e); }
  std::string abort_key() const override { return {}; }
  std::optional<Qt::CursorShape> cursor() const override { return Qt::SizeAllCursor; }

 private:
  CurveDragManager& m_;
};

CurveDragManager::CurveDragManager(plot::FigureCanvas* canvas_)
    : canvas(canvas_), holder_(std::make_unique<Holder>(*this)) {
  canvas->add_tool(this);
  canvas->add_tool(holder_.get());
}

CurveDragManager::~CurveDragManager() = default;

std::optional<double> CurveDragManager::pointer_y(const plot::CanvasEvent& e) const {
  if (!e.inaxes || !_line || !_line->axes()) return std::nullopt;
  const double y = _line->axes()->from_pixels(e.pixel, plot::Coords::Data).y();
  // A non-finite height would spread to every y value of the curve, so the move is skipped.
  if (!std::isfinite(y)) return std::nullopt;
  return y;
}

bool CurveDragManager::press(const plot::CanvasEvent& e) {
  if (!e.dblclick || e.button != 1 || navigation_takes(canvas, e)) return false;
  // The topmost pickable curve within its tolerance.
  std::shared_ptr<plot::Line> hit;
  // No break here: the last matching line in the list wins. Lines without points are passed over.
  for (auto& [artist, ind] : canvas->picks_at(e.pixel))
    if (auto l = std::dynamic_pointer_cast<plot::Line>(artist); l && l->ydata().size() > 0) hit = l;
  if (!hit || !hit->axes()) return false;
  // Another curve held before stays where it is.
  _line = hit;
  // _line must be set before this call, since pointer_y converts the pixel through that curve's
  // axes.
  const auto y = pointer_y(e);
  if (!y) {
    _line.reset();
    return false;
  }
  _y_orig = hit->ydata();
  _drag_start = *y;
  _active = true;
  overlay_.begin(canvas, {hit}, hit->axes()->rect_pixels());
  holder_->set_enabled(true);
  canvas->add_tool(holder_.get());
  canvas->tool_changed(this);
  return true;
}

// Empty on purpose of the gesture: the curve stays held after the button of the double-click comes
// up.
void CurveDragManager::release(const plot::CanvasEvent&) {}

void CurveDragManager::follow(const plot::CanvasEvent& e) {
  if (!_active) return;
  if (!_line || !_line->axes() || !_line->axes()->figure()) {
    // Drawn again meanwhile: the curve is gone.
    put_down();
    return;
  }
  const auto y = pointer_y(e);
  if (!y) return;
  // Always counted from the original data, so rounding does not add up over many moves. Picked up
  // at 2 with the pointer now at 3.5, each point stands 1.5 above its start.
  _line->set_ydata(_y_orig + (*y - _drag_start));
  overlay_.moved();
}

// Does nothing when no curve is held, so it can be called at any time. The shifted y data stay in
// the line; only the copy is dropped.
void CurveDragManager::put_down() {
  if (!_active) return;
  _active = false;
  overlay_.end();
  _line.reset();
  _y_orig.resize(0);
  holder_->set_enabled(false);
  canvas->tool_changed(this);
}

std::optional<Qt::CursorShape> CurveDragManager::cursor() const {
  if (_active) return Qt::SizeAllCursor;
  return std::nullopt;
}

}  // namespace veltrano
