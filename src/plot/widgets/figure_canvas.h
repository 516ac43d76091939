#pragma once

// The interactive canvas: shows a Figure, redraws on demand, and turns Qt's mouse and key events
// into plotting events with pixel and data coordinates, the axes under the pointer and picks.
// Interactions are tools (plot/widgets/canvas_tool.h): a press goes to the enabled tools first,
// newest first, and the one that grabs it gets the whole drag; only presses no tool grabs reach
// the pick events and the subscribers.

#include <QImage>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/figure.h"

namespace veltrano::plot {

enum class EventType {
  ButtonPress,
  ButtonRelease,
  MotionNotify,
  KeyPress,
  KeyRelease,
  Pick,
  Scroll,
  Draw
};

struct CanvasEvent {
  EventType type;
  QPointF pixel;                       // figure pixels from the top-left (= widget pixels)
  std::shared_ptr<Axes> inaxes;        // the axes under the pointer, or null
  std::optional<double> xdata, ydata;  // data coordinates in inaxes
  int button = 0;                      // 1 left, 2 middle, 3 right; 0 for motion and keys
  bool dblclick = false;
  Qt::KeyboardModifiers modifiers;
  std::string key;  // key events: "a", "escape", "ctrl+g", ...
  double step = 0;  // scroll: +1 up, -1 down
  // Pick events: the artist hit and, for lines, the indices of the points within tolerance.
  std::shared_ptr<Artist> artist;
  std::vector<int> ind;
};

using EventHandler = std::function<void(const CanvasEvent&)>;

class NavigationToolbar;
class CanvasTool;

class FigureCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit FigureCanvas(std::shared_ptr<Figure> fig, QWidget* parent = nullptr);
  ~FigureCanvas() override;

  Figure& figure() const { return *figure_; }
  std::shared_ptr<Figure> figure_ptr() const { return figure_; }

  // Renders now and schedules the paint.
  void draw();
  // Asks for one redraw once control returns to the event loop; many requests make one redraw.
  void draw_idle();
  bool draw_pending() const { return idle_pending_; }

  // Subscriptions: handlers of one type run in connection order; the id disconnects.
  int connect(EventType type, EventHandler handler);
  void disconnect(int id);

  // Pointer shape (Qt::ArrowCursor, Qt::SizeAllCursor, Qt::CrossCursor, ...).
  void set_cursor(Qt::CursorShape shape);

  // Whether a widget resize changes the figure's size in inches (default: yes).
  void set_resize_figure(bool on) { resize_figure_ = on; }

  // The event that a pointer at this pixel would carry (axes and data coordinates filled in).
  CanvasEvent make_event(EventType type, QPointF pixel) const;
  // Runs the handlers of ev.type.
  void dispatch(const CanvasEvent& ev);
  // Routes an event as the widget's Qt events do: to the tool holding the grab, else to the
  // tools (presses, hover), the picks and the subscribers.
  void handle(const CanvasEvent& ev);

  // Tools. The canvas does not own them; a tool leaves its canvas when destroyed. Adding a tool
  // again moves it to the front (it is offered presses first).
  void add_tool(CanvasTool* t);
  void remove_tool(CanvasTool* t);
  const std::vector<CanvasTool*>& tools() const { return tools_; }
  // The tool holding the present drag, or null.
  CanvasTool* grabber() const { return grab_; }
  // Ends the present drag through the grabbing tool's abort().
  void abort_grab();
  // A tool's enabled state or cursor changed.
  void tool_changed(CanvasTool* t);

  // The pickable artists at a pixel, each with (for lines) the indices of the points within
  // its tolerance.
  std::vector<std::pair<std::shared_ptr<Artist>, std::vector<int>>> picks_at(QPointF px) const;

  const QImage& buffer() const { return buffer_; }
  NavigationToolbar* toolbar() const { return toolbar_; }
  void set_toolbar(NavigationToolbar* t) { toolbar_ = t; }
  // Schedules a repaint of the picture and the tools' overlays (no redraw of the figure).
  void update_overlay() { update(); }

 signals:
  void drawn();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  void press(QMouseEvent* e, bool dbl);
  void fire_picks(const CanvasEvent& press);
  void update_cursor();
  static int button_number(Qt::MouseButton b);
  static std::string key_name(QKeyEvent* e);

  std::shared_ptr<Figure> figure_;
  QImage buffer_;
  bool idle_pending_ = false;
  bool resize_figure_ = true;
  int next_id_ = 1;
  struct Sub {
    int id;
    EventType type;
    EventHandler fn;
  };
  std::vector<Sub> subs_;
  NavigationToolbar* toolbar_ = nullptr;
  std::vector<CanvasTool*> tools_;
  CanvasTool* grab_ = nullptr;
  int grab_button_ = 0;
  std::optional<Qt::CursorShape> cursor_;  // set_cursor's shape, used when no tool asks
};

}  // namespace veltrano::plot
