/*
 * Draws the figure into an image buffer, paints that buffer with the tools' overlays on top, and
 * turns Qt input into CanvasEvents. The Qt handlers build an event with make_event and pass it to
 * handle, which picks between the grabbing tool, the other tools and the subscribers. Tools and
 * handlers may change the tool or subscription lists while they run, so the loops that call them
 * walk copies and look each entry up again first. The grab is cleared before a tool's release or
 * abort runs.
 */
#include "plot/widgets/figure_canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "plot/line.h"
#include "plot/widgets/canvas_tool.h"
#include "plot/widgets/navigation_toolbar.h"

namespace veltrano::plot {

// A null figure is replaced by a new one, so figure_ can be dereferenced everywhere else.
FigureCanvas::FigureCanvas(std::shared_ptr<Figure> fig, QWidget* parent)
    : QWidget(parent), figure_(fig ? std::move(fig) : std::make_shared<Figure>()) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports motion only while a button is down, and hover would get nothing.
  setMouseTracking(true);
  // Qt then skips erasing the background; paintEvent must cover the whole widget, which its
  // fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(50, 50);
  resize(figure_->pixel_size());
}

FigureCanvas::~FigureCanvas() {
  abort_grab();
  // Tools may outlive the canvas; clearing the pointer keeps their destructors from calling
  // remove_tool on a dead object.
  for (CanvasTool* t : tools_) t->canvas_ = nullptr;
}

void FigureCanvas::add_tool(CanvasTool* t) {
  if (!t) return;
  // Leaving the other canvas first also aborts a drag the tool holds there.
  if (t->canvas_ && t->canvas_ != this) t->canvas_->remove_tool(t);
  tools_.erase(std::remove(tools_.begin(), tools_.end(), t), tools_.end());
  tools_.insert(tools_.begin(), t);
  t->canvas_ = this;
  update_cursor();
}

void FigureCanvas::remove_tool(CanvasTool* t) {
  if (!t || t->canvas_ != this) return;
  // Done while canvas_ is still set, so the tool's abort() can reach its canvas.
  if (grab_ == t) abort_grab();
  tools_.erase(std::remove(tools_.begin(), tools_.end(), t), tools_.end());
  t->canvas_ = nullptr;
  update_cursor();
  update();
}

void FigureCanvas::abort_grab() {
  CanvasTool* t = grab_;
  if (!t) return;
  // Cleared before abort() runs, so a tool that disables or removes itself in there does not start
  // a second abort.
  grab_ = nullptr;
  grab_button_ = 0;
  t->abort();
  update_cursor();
  update();
}

void FigureCanvas::tool_changed(CanvasTool* t) {
  if (t == grab_ && !t->enabled()) abort_grab();
  update_cursor();
  update();
}

// The first preference found wins: the grabbing tool, then enabled tools newest first, then
// set_cursor's shape, then the arrow.
void FigureCanvas::update_cursor() {
  std::optional<Qt::CursorShape> shape;
  if (grab_) shape = grab_->cursor();
  for (CanvasTool* t : tools_) {
    if (shape) break;
    if (t->enabled()) shape = t->cursor();
  }
  setCursor(QCursor(shape.value_or(cursor_.value_or(Qt::ArrowCursor))));
}

void FigureCanvas::draw() {
  // Cleared first: a queued idle draw becomes a no-op, and a draw_idle() made by a Draw handler
  // below queues a fresh one.
  idle_pending_ = false;
  const QSize size = figure_->pixel_size();
  const double dpr = devicePixelRatioF();
  // The buffer is in device pixels: a 640 x 480 figure at ratio 1.5 gets 960 x 720. At least 1 x 1
  // keeps the image from being null.
  QImage img(QSize(std::max(1, int(std::lround(size.width() * dpr))),
                   std::max(1, int(std::lround(size.height() * dpr)))),
             QImage::Format_ARGB32_Premultiplied);
  // Logical dpi = the figure's, so point sizes match the exports.
  const int dpm = static_cast<int>(std::lround(figure_->dpi() / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.scale(dpr, dpr);
    figure_->render(p);
  }
  // Set only after rendering, because the painter was already scaled by hand; setting it earlier
  // would scale twice.
  img.setDevicePixelRatio(dpr);
  buffer_ = std::move(img);
  update();
  CanvasEvent ev = make_event(EventType::Draw, QPointF());
  dispatch(ev);
  emit drawn();
}

void FigureCanvas::draw_idle() {
  if (idle_pending_) return;
  idle_pending_ = true;
  // With this as context, Qt drops the call if the canvas is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (idle_pending_) draw();
  });
}

int FigureCanvas::connect(EventType type, EventHandler handler) {
  const int id = next_id_++;
  subs_.push_back({id, type, std::move(handler)});
  return id;
}

// Ids are not reused, and an unknown one is ignored.
void FigureCanvas::disconnect(int id) {
  subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [id](const Sub& s) { return s.id == id; }),
              subs_.end());
}

void FigureCanvas::set_cursor(Qt::CursorShape shape) {
  cursor_ = shape;
  update_cursor();
}

CanvasEvent FigureCanvas::make_event(EventType type, QPointF pixel) const {
  CanvasEvent ev;
  ev.type = type;
  ev.pixel = pixel;
  ev.inaxes = figure_->axes_at(pixel);
  if (ev.inaxes) {
    const QPointF d = ev.inaxes->from_pixels(pixel, Coords::Data);
    // Both coordinates are set or neither is, so a handler that finds xdata inside an axes can
    // rely on ydata.
    if (std::isfinite(d.x()) && std::isfinite(d.y())) {
      ev.xdata = d.x();
      ev.ydata = d.y();
    }
  }
  return ev;
}

void FigureCanvas::dispatch(const CanvasEvent& ev) {
  // Handlers may connect or disconnect while we run: work on a snapshot, skip the departed.
  std::vector<int> ids;
  // Handlers connected during this run are not in the list and first see the next event.
  for (const auto& s : subs_)
    if (s.type == ev.type) ids.push_back(s.id);
  for (int id : ids) {
    auto it = std::find_if(subs_.begin(), subs_.end(), [id](const Sub& s) { return s.id == id; });
    if (it == subs_.end()) continue;
    EventHandler fn = it->fn;  // the handler may disconnect itself
    fn(ev);
  }
}

std::vector<std::pair<std::shared_ptr<Artist>, std::vector<int>>> FigureCanvas::picks_at(
    QPointF px) const {
  const double dpi = figure_->dpi();
  std::vector<std::pair<std::shared_ptr<Artist>, std::vector<int>>> hits;
  auto test = [&](const std::shared_ptr<Artist>& a) {
    if (!a || !a->visible() || !a->pickable()) return;
    // The tolerance is converted from points to pixels: 5 at 144 dpi becomes 10.
    const double tol = *a->picker() * dpi / 72.0;
    if (!a->contains(px, tol)) return;
    std::vector<int> ind;
    // Artists that are not lines keep an empty index list.
    if (auto* line = dynamic_cast<Line*>(a.get())) ind = line->points_near(px, tol);
    hits.emplace_back(a, std::move(ind));
  };
  for (const auto& ax : figure_->axes()) {
    for (const auto& a : ax->artists()) test(a);
    test(ax->get_legend());
  }
  for (const auto& a : figure_->artists()) test(a);
  return hits;
}

void FigureCanvas::fire_picks(const CanvasEvent& press) {
  bool any = false;
  // Skips hit testing every artist when nobody listens for picks.
  for (const auto& s : subs_) any = any || s.type == EventType::Pick;
  if (!any) return;
  // A handler may clear the figure: the hits keep their artists alive.
  for (auto& [artist, ind] : picks_at(press.pixel)) {
    CanvasEvent ev = press;
    ev.type = EventType::Pick;
    ev.artist = artist;
    ev.ind = ind;
    dispatch(ev);
  }
}

void FigureCanvas::handle(const CanvasEvent& ev) {
  switch (ev.type) {
    case EventType::ButtonPress: {
      if (grab_) return;  // another button during a drag belongs to nobody
      // A snapshot: a tool may add or remove tools while it runs.
      const std::vector<CanvasTool*> tools = tools_;
      for (CanvasTool* t : tools) {
        // An earlier tool's press may have removed or destroyed this one, so the pointer is only
        // compared until it is found in the list.
        if (std::find(tools_.begin(), tools_.end(), t) == tools_.end()) continue;
        if (!t->accepts(ev) || !t->press(ev)) continue;
        // A tool that left the canvas during its own press gets no grab, but the press still
        // counts as taken.
        if (std::find(tools_.begin(), tools_.end(), t) == tools_.end()) return;
        grab_ = t;
        grab_button_ = ev.button;
        update_cursor();
        return;
      }
      fire_picks(ev);
      dispatch(ev);
      return;
    }
    case EventType::MotionNotify:
      if (grab_) {
        grab_->motion(ev);
        return;
      }
      for (CanvasTool* t : std::vector<CanvasTool*>(tools_))
        if (std::find(tools_.begin(), tools_.end(), t) != tools_.end() && t->enabled())
          t->hover(ev);
      dispatch(ev);
      return;
    case EventType::ButtonRelease:
      if (grab_) {
        // Releases of other buttons during a drag are swallowed.
        if (ev.button != grab_button_) return;
        CanvasTool* t = grab_;
        // The grab ends before release() runs, so a tool that disables itself there is not aborted
        // as well.
        grab_ = nullptr;
        grab_button_ = 0;
        t->release(ev);
        update_cursor();
        return;
      }
      dispatch(ev);
      return;
    case EventType::KeyPress:
      // Other keys reach the subscribers even during a drag.
      if (grab_ && !grab_->abort_key().empty() && ev.key == grab_->abort_key()) {
        abort_grab();
        return;
      }
      dispatch(ev);
      return;
    default:
      dispatch(ev);
  }
}

int FigureCanvas::button_number(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return 1;
    case Qt::MiddleButton:
      return 2;
    case Qt::RightButton:
      return 3;
    default:
      // accepts() refuses 0, so such presses go straight to picks and subscribers.
      return 0;
  }
}

void FigureCanvas::press(QMouseEvent* e, bool dbl) {
  // Keyboard focus lets the abort key reach this widget during the drag.
  setFocus();
  CanvasEvent ev = make_event(EventType::ButtonPress, e->position());
  ev.button = button_number(e->button());
  ev.dblclick = dbl;
  ev.modifiers = e->modifiers();
  handle(ev);
}

void FigureCanvas::mousePressEvent(QMouseEvent* e) { press(e, false); }
// Qt delivers the second press of a double click here instead of to mousePressEvent, so tools can
// grab it too.
void FigureCanvas::mouseDoubleClickEvent(QMouseEvent* e) { press(e, true); }

void FigureCanvas::mouseReleaseEvent(QMouseEvent* e) {
  CanvasEvent ev = make_event(EventType::ButtonRelease, e->position());
  ev.button = button_number(e->button());
  ev.modifiers = e->modifiers();
  handle(ev);
}

void FigureCanvas::mouseMoveEvent(QMouseEvent* e) {
  CanvasEvent ev = make_event(EventType::MotionNotify, e->position());
  ev.modifiers = e->modifiers();
  // For moves Qt's button() is empty, so the held buttons are read; left wins over middle, middle
  // over right.
  if (e->buttons() & Qt::LeftButton)
    ev.button = 1;
  else if (e->buttons() & Qt::MiddleButton)
    ev.button = 2;
  else if (e->buttons() & Qt::RightButton)
    ev.button = 3;
  handle(ev);
}

std::string FigureCanvas::key_name(QKeyEvent* e) {
  std::string base;
  const int k = e->key();
  switch (k) {
    case Qt::Key_Escape:
      base = "escape";
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      base = "enter";
      break;
    case Qt::Key_Backspace:
      base = "backspace";
      break;
    case Qt::Key_Delete:
      base = "delete";
      break;
    case Qt::Key_Tab:
      base = "tab";
      break;
    case Qt::Key_Left:
      base = "left";
      break;
    case Qt::Key_Right:
      base = "right";
      break;
    case Qt::Key_Up:
      base = "up";
      break;
    case Qt::Key_Down:
      base = "down";
      break;
    case Qt::Key_Control:
      // Bare modifiers return early, giving "control" and not "ctrl+control".
      return "control";
    case Qt::Key_Shift:
      return "shift";
    case Qt::Key_Alt:
      return "alt";
    default:
      if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        base = "f" + std::to_string(k - Qt::Key_F1 + 1);
      } else if (k >= Qt::Key_A && k <= Qt::Key_Z) {
        char c = static_cast<char>('a' + (k - Qt::Key_A));
        // Shift+G gives "G", but Ctrl+Shift+G gives "ctrl+g". Letters come from the key code
        // because text() can hold a control character under Ctrl.
        if ((e->modifiers() & Qt::ShiftModifier) && !(e->modifiers() & Qt::ControlModifier))
          c = static_cast<char>(c - 'a' + 'A');
        base = std::string(1, c);
      } else {
        base = e->text().toStdString();
      }
  }
  std::string prefix;
  if (e->modifiers() & Qt::ControlModifier) prefix += "ctrl+";
  if (e->modifiers() & Qt::AltModifier) prefix += "alt+";
  return prefix + base;
}

void FigureCanvas::keyPressEvent(QKeyEvent* e) {
  // Key events carry no position, so the pointer's current one is used.
  CanvasEvent ev = make_event(EventType::KeyPress, mapFromGlobal(QCursor::pos()));
  ev.key = key_name(e);
  ev.modifiers = e->modifiers();
  handle(ev);
  // The base class ignores the event, which lets Qt offer it to the parent widget.
  QWidget::keyPressEvent(e);
}

void FigureCanvas::keyReleaseEvent(QKeyEvent* e) {
  CanvasEvent ev = make_event(EventType::KeyRelease, mapFromGlobal(QCursor::pos()));
  ev.key = key_name(e);
  ev.modifiers = e->modifiers();
  handle(ev);
  QWidget::keyReleaseEvent(e);
}

void FigureCanvas::wheelEvent(QWheelEvent* e) {
  CanvasEvent ev = make_event(EventType::Scroll, e->position());
  // A standard wheel notch is 120 units, so 240 gives 2 and a fine step of -60 gives -0.5.
  ev.step = e->angleDelta().y() / 120.0;
  ev.modifiers = e->modifiers();
  handle(ev);
}

void FigureCanvas::paintEvent(QPaintEvent*) {
  // A paint can arrive before the first queued draw.
  if (buffer_.isNull()) draw();
  QPainter p(this);
  p.fillRect(rect(), figure_->facecolor());
  p.drawImage(QPointF(0, 0), buffer_);
  // Reverse order puts the newest tool's overlay on top; save and restore keep one tool's painter
  // settings from the next.
  for (auto it = tools_.rbegin(); it != tools_.rend(); ++it) {
    p.save();
    (*it)->paint_overlay(p);
    p.restore();
  }
}

void FigureCanvas::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (resize_figure_ && width() > 0 && height() > 0) {
    const double dpi = figure_->dpi();
    const QSize cur = figure_->pixel_size();
    // Follows the widget at constant dpi: 800 pixels at 100 dpi become 8 inches. Equal sizes, as
    // after the constructor's resize, leave the figure's inches untouched.
    if (cur != size()) figure_->set_size_inches(width() / dpi, height() / dpi);
  }
  draw_idle();
}

}  // namespace veltrano::plot
