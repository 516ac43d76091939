// The canvas and toolbar driven by real Qt events on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/line.h"
#include "plot/widgets/canvas_tool.h"
#include "plot/widgets/figure_canvas.h"
#include "plot/widgets/navigation_toolbar.h"
#include "support/draw_count.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

// A shown 600 x 400 canvas over a figure of the same size, so a widget pixel is a figure pixel and
// expected values can be worked out by hand: 480 px over ten units give 48 px per unit in x, 320
// px give 32 px per unit in y. The fixture must stay where it was built, since the handlers from
// record() keep its address.
struct CanvasFixture {
  std::shared_ptr<Figure> fig = std::make_shared<Figure>(6, 4, 100);
  std::shared_ptr<Axes> ax;
  std::unique_ptr<FigureCanvas> canvas;
  // Copies of the recorded events in order of arrival; tests clear it between steps so that
  // indices start again at 0.
  std::vector<CanvasEvent> events;
  CanvasFixture() {
    ax = fig->add_axes(QRectF(0.1, 0.1, 0.8, 0.8));  // 480 x 320 px at (60, 40)
    ax->set_xlim(0, 10);
    ax->set_ylim(0, 10);
    canvas = std::make_unique<FigureCanvas>(fig);
    // Holds the figure at 6 x 4 inches. Without this the figure would follow the widget's size,
    // and the pixel sums would depend on the window.
    canvas->set_resize_figure(false);
    canvas->resize(600, 400);
    canvas->show();
    (void)QTest::qWaitForWindowExposed(canvas.get());
  }
  // Works with the current limits, so the same data point gives another pixel after a zoom or pan.
  // Rounding costs up to half a pixel, about 0.01 in x (0.5 / 48) and 0.016 in y (0.5 / 32), hence
  // the tolerance of 0.05 in many checks.
  QPoint px(double x, double y) const { return ax->to_pixels({x, y}, Coords::Data).toPoint(); }
  void record(EventType t) {
    canvas->connect(t, [this](const CanvasEvent& e) { events.push_back(e); });
  }
};

}  // namespace

TEST(Canvas, MouseAndKeyEventsCarryCoordinatesAxesAndButtons) {
  CanvasFixture f;
  for (EventType t : {EventType::ButtonPress, EventType::ButtonRelease, EventType::MotionNotify,
                      EventType::KeyPress})
    f.record(t);
  const QPoint at = f.px(2.5, 7.5);
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, at);
  ASSERT_EQ(f.events.size(), 2u);
  // This reference is good only until events is cleared for the next step.
  const CanvasEvent& p = f.events[0];
  EXPECT_EQ(p.type, EventType::ButtonPress);
  EXPECT_EQ(p.button, 1);
  EXPECT_FALSE(p.dblclick);
  EXPECT_EQ(p.pixel, QPointF(at));
  EXPECT_EQ(p.inaxes, f.ax);
  ASSERT_TRUE(p.xdata && p.ydata);
  EXPECT_NEAR(*p.xdata, 2.5, 0.05);
  EXPECT_NEAR(*p.ydata, 7.5, 0.05);
  EXPECT_EQ(f.events[1].type, EventType::ButtonRelease);

  f.events.clear();
  QTest::mousePress(f.canvas.get(), Qt::RightButton, {}, at);
  QTest::mousePress(f.canvas.get(), Qt::MiddleButton, {}, at);
  ASSERT_EQ(f.events.size(), 2u);
  // Buttons are numbered 1 left, 2 middle, 3 right, which is not the order of Qt's own flag
  // values.
  EXPECT_EQ(f.events[0].button, 3);
  EXPECT_EQ(f.events[1].button, 2);

  f.events.clear();
  QTest::mouseDClick(f.canvas.get(), Qt::LeftButton, {}, at);
  // A simulated double click also sends ordinary presses, so the test looks for one press marked
  // as double instead of counting events.
  bool saw_dbl = false;
  for (const auto& e : f.events)
    if (e.type == EventType::ButtonPress && e.dblclick && e.button == 1) saw_dbl = true;
  EXPECT_TRUE(saw_dbl);

  // Outside every axes: no axes and no data coordinates.
  f.events.clear();
  // (5, 5) lies left of and above the axes, whose corner is at (60, 40).
  QTest::mouseMove(f.canvas.get(), QPoint(5, 5));
  QTest::mouseMove(f.canvas.get(), f.px(5, 5));
  ASSERT_GE(f.events.size(), 2u);
  // Counted from the back, so that an extra move event delivered earlier does not shift the index.
  const CanvasEvent& out = f.events[f.events.size() - 2];
  EXPECT_EQ(out.type, EventType::MotionNotify);
  EXPECT_EQ(out.inaxes, nullptr);
  EXPECT_FALSE(out.xdata.has_value());
  EXPECT_NEAR(*f.events.back().xdata, 5, 0.05);

  f.events.clear();
  QTest::keyClick(f.canvas.get(), Qt::Key_G, Qt::ControlModifier);
  QTest::keyClick(f.canvas.get(), Qt::Key_Escape);
  std::vector<std::string> keys;
  for (const auto& e : f.events)
    if (e.key != "control") keys.push_back(e.key);  // the modifier arrives as a key of its own
  EXPECT_EQ(keys, (std::vector<std::string>{"ctrl+g", "escape"}));
}

TEST(Canvas, SubscriptionsRunInOrderAndDisconnect) {
  CanvasFixture f;
  std::vector<int> calls;
  const int a =
      f.canvas->connect(EventType::ButtonPress, [&](const CanvasEvent&) { calls.push_back(1); });
  // Declared before the handler that captures it by reference: the id is known only once connect()
  // has returned, and the handler reads it later, when the press arrives.
  int b = 0;
  b = f.canvas->connect(EventType::ButtonPress, [&](const CanvasEvent&) {
    calls.push_back(2);
    f.canvas->disconnect(b);  // a handler may leave while running
  });
  f.canvas->connect(EventType::ButtonPress, [&](const CanvasEvent&) { calls.push_back(3); });
  EXPECT_NE(a, b);
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(1, 1));
  // The second handler removed itself during this very press, yet the third still ran: leaving
  // must not make the dispatch skip a neighbour.
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  f.canvas->disconnect(a);
  calls.clear();
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(1, 1));
  EXPECT_EQ(calls, (std::vector<int>{3}));
}

TEST(Canvas, DrawIdleCoalescesAndCursorChanges) {
  CanvasFixture f;
  // Lets the draws left over from showing the window finish, so that the count below starts from
  // rest.
  QApplication::processEvents();
  const int before = veltrano::test_support::draw_count(*f.canvas);
  // Ten requests only mark a draw as pending; the count stays put until the event loop runs, and
  // then rises by one.
  for (int i = 0; i < 10; ++i) f.canvas->draw_idle();
  EXPECT_TRUE(f.canvas->draw_pending());
  EXPECT_EQ(veltrano::test_support::draw_count(*f.canvas), before);
  QApplication::processEvents();
  EXPECT_EQ(veltrano::test_support::draw_count(*f.canvas), before + 1);
  EXPECT_FALSE(f.canvas->draw_pending());
  // Unlike draw_idle(), this renders at once, without a turn of the event loop.
  f.canvas->draw();
  EXPECT_EQ(veltrano::test_support::draw_count(*f.canvas), before + 2);
  EXPECT_EQ(f.canvas->buffer().size(), f.fig->pixel_size());
  // What the widget shows is the buffer: keep a picture of it.
  plot(*f.ax, ArrayXd::LinSpaced(50, 0, 10), ArrayXd::LinSpaced(50, 0, 10).sin() * 4 + 5,
       {.label = "sin"});
  f.ax->legend();
  // The line and legend were added after the last draw, so the buffer has to be rendered again
  // before the widget is grabbed.
  f.canvas->draw();
  const QImage shown = f.canvas->grab().toImage();
  EXPECT_EQ(shown.size(), QSize(600, 400));
  shown.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_canvas.png");
  f.canvas->set_cursor(Qt::SizeAllCursor);
  EXPECT_EQ(f.canvas->cursor().shape(), Qt::SizeAllCursor);
  f.canvas->set_cursor(Qt::ArrowCursor);
  EXPECT_EQ(f.canvas->cursor().shape(), Qt::ArrowCursor);
}

TEST(Canvas, PickEventsWithinToleranceBeforeThePress) {
  CanvasFixture f;
  // The points sit at x = 0, 1, ... 10, so the index of a picked point equals its x value.
  auto line = plot(*f.ax, ArrayXd::LinSpaced(11, 0, 10), ArrayXd::Constant(11, 5),
                   {.linewidth = 1, .label = "curva", .picker = 8});
  auto other =
      plot(*f.ax, ArrayXd::LinSpaced(11, 0, 10), ArrayXd::Constant(11, 2));  // not pickable
  // A tolerance of 0 still makes the legend pickable, unlike leaving the picker out, as the second
  // line does.
  auto lg = f.ax->legend({.loc = "upper left", .picker = 0});
  std::vector<std::string> order;
  std::vector<CanvasEvent> picks;
  f.canvas->connect(EventType::Pick, [&](const CanvasEvent& e) {
    picks.push_back(e);
    order.push_back("pick");
  });
  f.canvas->connect(EventType::ButtonPress, [&](const CanvasEvent&) { order.push_back("press"); });
  // 8 pt = 11 px at 100 dpi: 9 px off the line picks, 20 px does not.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(4, 5) + QPoint(0, 9));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].artist, line);
  // The press is at x = 4, right below the fifth point, which has index 4.
  EXPECT_EQ(picks[0].ind, std::vector<int>{4});
  EXPECT_EQ(picks[0].button, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"pick", "press"}));
  picks.clear();
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(4, 5) + QPoint(0, 20));
  EXPECT_TRUE(picks.empty());
  // Three units from the first line, 96 px, so that line cannot answer in place of the unpickable
  // one.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(4, 2));  // on the unpickable line
  EXPECT_TRUE(picks.empty());
  // The legend is picked with a right click, and double clicks say so.
  QTest::mousePress(f.canvas.get(), Qt::RightButton, {}, lg->frame_rect().center().toPoint());
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].artist, lg);
  EXPECT_EQ(picks[0].button, 3);
  picks.clear();
  QTest::mouseDClick(f.canvas.get(), Qt::LeftButton, {}, lg->frame_rect().center().toPoint());
  ASSERT_FALSE(picks.empty());
  // The last pick is the one to check, because the plain presses of a double click may pick the
  // legend before it.
  EXPECT_TRUE(picks.back().dblclick);
}

TEST(Toolbar, ZoomPanHistoryAndSave) {
  CanvasFixture f;
  NavigationToolbar tb(f.canvas.get());
  tb.zoom();
  EXPECT_EQ(tb.mode(), NavigationToolbar::Mode::Zoom);
  EXPECT_EQ(f.canvas->cursor().shape(), Qt::CrossCursor);
  // The box runs from its top left corner (2, 6) to its bottom right (4, 2), so the new limits
  // come out sorted: x from 2 to 4, y from 2 to 6.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 6));
  QTest::mouseMove(f.canvas.get(), f.px(3, 4));
  QTest::mouseMove(f.canvas.get(), f.px(4, 2));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(4, 2));
  auto [x0, x1] = f.ax->get_xlim();
  auto [y0, y1] = f.ax->get_ylim();
  EXPECT_NEAR(x0, 2, 0.05);
  EXPECT_NEAR(x1, 4, 0.05);
  EXPECT_NEAR(y0, 2, 0.05);
  EXPECT_NEAR(y1, 6, 0.05);
  // The zoom added a second view to the history; back and forward step between the two without
  // dropping either.
  tb.back();
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));
  tb.forward();
  EXPECT_NEAR(f.ax->get_xlim().first, 2, 0.05);

  // Choosing pan while zoom is on switches straight over; choosing the active mode again, as
  // further down, turns it off.
  tb.pan();
  EXPECT_EQ(tb.mode(), NavigationToolbar::Mode::Pan);
  const auto before = f.ax->get_xlim();
  // Data units per pixel at the zoomed limits: a span of 2 over 480 px is about 0.0042, so a drag
  // of 48 px moves the view by 0.2, from 2 to 1.8. The content follows the pointer to the right,
  // which is why the limits go down.
  const double per_px = (before.second - before.first) / f.ax->rect_pixels().width();
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(3, 4));
  QTest::mouseMove(f.canvas.get(), f.px(3, 4) + QPoint(48, 0));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(3, 4) + QPoint(48, 0));
  EXPECT_NEAR(f.ax->get_xlim().first, before.first - 48 * per_px, 1e-6);
  // Goes to the first view of the history, past both the zoom and the pan.
  tb.home();
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));
  EXPECT_EQ(f.ax->get_ylim(), std::make_pair(0.0, 10.0));
  tb.pan();
  EXPECT_EQ(tb.mode(), NavigationToolbar::Mode::None);

  QTemporaryDir dir;
  const QString path = dir.filePath("vista.png");
  int asked = 0;
  // Stands in for the file dialog: it returns the path to write to, or nullopt when the user gives
  // up.
  tb.set_save_handler([&]() -> std::optional<QString> {
    ++asked;
    return path;
  });
  tb.action_save()->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(QFile::exists(path));
  QString error;
  tb.set_error_handler([&](const QString& m) { error = m; });
  // The folders x/y do not exist in the fresh temporary directory, so writing fails and the
  // message has to reach the error handler.
  tb.set_save_handler([&]() -> std::optional<QString> { return dir.filePath("x/y/z.png"); });
  tb.save_figure();
  EXPECT_FALSE(error.isEmpty());
  tb.set_save_handler([]() -> std::optional<QString> { return std::nullopt; });  // cancelled
  tb.save_figure();
}

// Here the figure follows the widget, the default that the fixture switches off. The resolution
// stays at 100 dpi, so 800 x 500 px become 8 x 5 inches.
TEST(Canvas, ResizingTheWidgetResizesTheFigure) {
  auto fig = std::make_shared<Figure>(6, 4, 100);
  plot(*fig->add_subplot(), ArrayXd::LinSpaced(3, 0, 1), ArrayXd::LinSpaced(3, 0, 1));
  FigureCanvas canvas(fig);
  canvas.resize(800, 500);
  canvas.show();
  (void)QTest::qWaitForWindowExposed(&canvas);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(fig->width_inches(), 8.0);
  EXPECT_DOUBLE_EQ(fig->height_inches(), 5.0);
  EXPECT_EQ(canvas.buffer().size(), QSize(800, 500));
  // A default subplot takes 0.775 of the figure's width, here 620 px; the fraction is kept while
  // the pixels grow.
  EXPECT_NEAR(fig->axes()[0]->rect_pixels().width(), 0.775 * 800, 1e-9);
}

TEST(Toolbar, ANewDrawingStartsAFreshHistoryAndTinyBoxesDoNotZoom) {
  CanvasFixture f;
  NavigationToolbar tb(f.canvas.get());
  tb.zoom();
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2));
  // Two pixels each way are within the jitter of a hand on a click.
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2) + QPoint(2, 2));
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));  // a click is not a zoom
  // Only one direction dragged: only that direction zooms.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 5));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(6, 5));
  // The pointer stayed at y = 5, so the box has no height; zooming y to it would leave an empty
  // range.
  EXPECT_NEAR(f.ax->get_xlim().first, 2, 0.05);
  EXPECT_EQ(f.ax->get_ylim(), std::make_pair(0.0, 10.0));
  tb.back();
  tb.back();  // past the start: stays
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));

  // The figure is drawn anew: home goes to the new drawing's view, not the old one.
  f.fig->clear();
  // f.ax still holds the old axes, and f.px() would convert with them, so the pixels below come
  // from ax2 itself.
  auto ax2 = f.fig->add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  ax2->set_xlim(100, 200);
  ax2->set_ylim(0, 1);
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {},
                    ax2->to_pixels({120, 0.2}, Coords::Data).toPoint());
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {},
                      ax2->to_pixels({150, 0.8}, Coords::Data).toPoint());
  // One pixel is now 100 / 480, about 0.2 units, which needs the wider tolerance.
  EXPECT_NEAR(ax2->get_xlim().first, 120, 0.5);
  tb.home();
  // The zoom on the new axes must have stored their limits as the first view; with the old
  // history, home would have had nothing to restore on ax2.
  EXPECT_EQ(ax2->get_xlim(), std::make_pair(100.0, 200.0));
}

// There is no value to compare: the test passes when the calls on the orphaned toolbar, and then
// its destructor, run through without touching freed memory.
TEST(Toolbar, OutlivesItsCanvasSafely) {
  CanvasFixture f;
  auto tb = std::make_unique<NavigationToolbar>(f.canvas.get());
  f.canvas.reset();  // the canvas goes first, as when a workspace is torn down
  tb->home();
  tb->back();
  tb->forward();
  tb->action_save()->trigger();
  tb->update();
  tb.reset();  // the destructor must not reach the freed canvas
  SUCCEED();
}

TEST(Toolbar, ZoomKeepsInvertedAxesAndPanSurvivesExtremeLimits) {
  CanvasFixture f;
  NavigationToolbar tb(f.canvas.get());
  f.ax->set_xlim(10, 0);  // inverted x, as for wavenumbers
  tb.zoom();
  // With x running from 10 down to 0, the value 6 lies 4 units from the left edge and 3 lies 7, so
  // the drag still goes left to right on screen. The left edge becomes the first limit, giving 6
  // to 3 and keeping the direction.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(6, 2));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(3, 7));
  const auto [x0, x1] = f.ax->get_xlim();
  EXPECT_NEAR(x0, 6, 0.05);
  EXPECT_NEAR(x1, 3, 0.05);
  EXPECT_NEAR(f.ax->get_ylim().first, 2, 0.05);

  // Limits that span all the doubles: a pan must not throw out of the event handler.
  const double big = std::numeric_limits<double>::max();
  // The span of these limits, twice the largest double, overflows to infinity, so a shift computed
  // from it may be infinite or NaN.
  f.ax->set_xlim(-big, big);
  f.ax->set_ylim(-big, big);
  tb.pan();
  // Plain pixels, starting at the centre of the axes, spare the test a conversion through these
  // limits.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, QPoint(300, 200));
  QTest::mouseMove(f.canvas.get(), QPoint(340, 230));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, QPoint(340, 230));
  const auto [p0, p1] = f.ax->get_xlim();
  // Whether the view moved is left open; the limits must only stay finite and in order.
  EXPECT_TRUE(std::isfinite(p0) && std::isfinite(p1) && p0 < p1);
}

namespace {

// A tool that records what reaches it.
struct RecordingTool : CanvasTool {
  std::string name;
  // Bit n stands for button n, so 1 << 1 is the left button and 1 << 3 the right one.
  unsigned mask = 1u << 1;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  // The answer of press(): true claims the whole drag, false hands the press to the next tool.
  bool grabs = true;
  // Not owned. Tools of one test share it, so the order of entries shows who was asked first; it
  // has to outlive them, because a tool destroyed during a drag may still log.
  std::vector<std::string>* log;
  RecordingTool(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  unsigned buttons() const override { return mask; }
  Qt::KeyboardModifiers modifiers() const override { return mods; }
  bool press(const CanvasEvent&) override {
    log->push_back(name + ":press");
    return grabs;
  }
  void motion(const CanvasEvent&) override { log->push_back(name + ":motion"); }
  void release(const CanvasEvent&) override { log->push_back(name + ":release"); }
  void abort() override { log->push_back(name + ":abort"); }
  std::optional<Qt::CursorShape> cursor() const override { return Qt::PointingHandCursor; }
};

// A full left drag with two moves, so a tool that grabs logs press, two motions and release. The
// modifiers go only with the press and the release. Both points are converted by the caller
// beforehand, so a view that moves on the way does not bend the path.
void drag(FigureCanvas* c, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
  QTest::mousePress(c, Qt::LeftButton, mods, from);
  QTest::mouseMove(c, (from + to) / 2);
  QTest::mouseMove(c, to);
  QTest::mouseRelease(c, Qt::LeftButton, mods, to);
}

}  // namespace

TEST(CanvasTools, TwoToolsNeverActOnOneDrag) {
  CanvasFixture f;
  std::vector<std::string> log;
  // Counts presses that reach plain subscribers, which should happen only when no tool takes them.
  int subscriber_presses = 0;
  f.canvas->connect(EventType::ButtonPress, [&](const CanvasEvent&) { ++subscriber_presses; });
  RecordingTool older("older", &log), newer("newer", &log);
  f.canvas->add_tool(&older);
  f.canvas->add_tool(&newer);
  EXPECT_EQ(f.canvas->cursor().shape(), Qt::PointingHandCursor);

  // Both take the left button: the newest grabs, the other sees nothing of the drag.
  drag(f.canvas.get(), f.px(2, 2), f.px(5, 5));
  EXPECT_EQ(log, (std::vector<std::string>{"newer:press", "newer:motion", "newer:motion",
                                           "newer:release"}));
  EXPECT_EQ(subscriber_presses, 0);
  EXPECT_EQ(f.canvas->grabber(), nullptr);

  // A tool that declines passes the press on; a disabled one is not asked.
  log.clear();
  newer.grabs = false;
  drag(f.canvas.get(), f.px(2, 2), f.px(5, 5));
  // newer is asked first and leaves a trace of its press, but the motions and the release go to
  // the tool that accepted.
  EXPECT_EQ(log, (std::vector<std::string>{"newer:press", "older:press", "older:motion",
                                           "older:motion", "older:release"}));
  log.clear();
  newer.set_enabled(false);
  older.set_enabled(false);
  drag(f.canvas.get(), f.px(2, 2), f.px(5, 5));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(subscriber_presses, 1);  // no tool took it: the subscribers get it

  // Buttons and modifiers: a ctrl tool gets only ctrl presses, a right-button tool only those.
  log.clear();
  older.set_enabled(true);
  older.mods = Qt::ControlModifier;
  newer.set_enabled(true);
  newer.grabs = true;
  newer.mask = 1u << 3;
  // This drag fits neither tool: older wants ctrl and newer the right button. The log below
  // therefore holds only the second drag.
  drag(f.canvas.get(), f.px(2, 2), f.px(5, 5));
  drag(f.canvas.get(), f.px(2, 2), f.px(5, 5), Qt::ControlModifier);
  EXPECT_EQ(log, (std::vector<std::string>{"older:press", "older:motion", "older:motion",
                                           "older:release"}));
  log.clear();
  QTest::mousePress(f.canvas.get(), Qt::RightButton, {}, f.px(2, 2));
  // Another button during the drag is nobody's, and only the grabbing button ends it.
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, Qt::ControlModifier, f.px(3, 3));
  // This button and modifier would suit older, but newer holds the grab, so neither the press nor
  // the release is logged.
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, Qt::ControlModifier, f.px(3, 3));
  EXPECT_EQ(f.canvas->grabber(), &newer);
  QTest::mouseRelease(f.canvas.get(), Qt::RightButton, {}, f.px(2, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"newer:press", "newer:release"}));
}

TEST(CanvasTools, EscapeDisablingOrRemovingAbortsTheDrag) {
  CanvasFixture f;
  std::vector<std::string> log;
  {
    // Lives in an inner scope so that it can be destroyed in the middle of a drag, while the
    // canvas and the log go on.
    RecordingTool t("t", &log);
    f.canvas->add_tool(&t);
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2));
    QTest::keyClick(f.canvas.get(), Qt::Key_Escape);
    // The button is still down after escape, so a real user would go on moving and then let go; an
    // aborted tool must see neither.
    QTest::mouseMove(f.canvas.get(), f.px(4, 4));
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(4, 4));
    EXPECT_EQ(log, (std::vector<std::string>{"t:press", "t:abort"}));
    log.clear();
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2));
    // The abort is expected inside this call, before another event arrives.
    t.set_enabled(false);
    EXPECT_EQ(log, (std::vector<std::string>{"t:press", "t:abort"}));
    EXPECT_EQ(f.canvas->grabber(), nullptr);
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2));
    t.set_enabled(true);
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2));
  }  // destroyed while grabbing: it leaves the canvas
  EXPECT_EQ(f.canvas->grabber(), nullptr);
  EXPECT_TRUE(f.canvas->tools().empty());
  // The button outlives the tool, so its release must find no stale pointer to it.
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 2));

  // The toolbar's pan goes back to where it started on escape, and keeps no history entry.
  NavigationToolbar tb(f.canvas.get());
  tb.pan();
  EXPECT_EQ(f.canvas->cursor().shape(), Qt::OpenHandCursor);
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(3, 4));
  EXPECT_EQ(f.canvas->cursor().shape(), Qt::ClosedHandCursor);
  QTest::mouseMove(f.canvas.get(), f.px(5, 4));
  // The pan applies during the move, not on release: two units to the right take the lower limit
  // from 0 to -2. This shows that escape has something to undo.
  EXPECT_NEAR(f.ax->get_xlim().first, -2, 0.05);
  QTest::keyClick(f.canvas.get(), Qt::Key_Escape);
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(5, 4));
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));
  // One view means only the starting one is stored; an entry for the aborted pan would make back
  // appear to do nothing.
  EXPECT_EQ(tb.view_count(), 1u);
}

TEST(CanvasTools, ToolAddedOverTheToolbarTakesTheDragFromPan) {
  CanvasFixture f;
  NavigationToolbar tb(f.canvas.get());
  tb.pan();
  std::vector<std::string> log;
  RecordingTool annotate("annotate", &log);
  // Added after the toolbar's own tools, so it is asked before them.
  f.canvas->add_tool(&annotate);  // e.g. a text-box tool waiting for a click
  drag(f.canvas.get(), f.px(3, 4), f.px(6, 7));
  EXPECT_EQ(f.ax->get_xlim(), std::make_pair(0.0, 10.0));
  EXPECT_EQ(log.front(), "annotate:press");
  annotate.set_enabled(false);
  // The first drag left the limits alone, so three units to the right now take the lower limit
  // from 0 to -3.
  drag(f.canvas.get(), f.px(3, 4), f.px(6, 4));
  EXPECT_NEAR(f.ax->get_xlim().first, -3, 0.05);
}

TEST(Toolbar, ZoomAndPanActOnEveryAxesUnderThePointerTwinsIncluded) {
  CanvasFixture f;
  auto twin = f.ax->twinx();
  // Ten times the range of the main y axis, so each axes has to convert the same pixels with its
  // own limits.
  twin->set_ylim(0, 100);
  NavigationToolbar tb(f.canvas.get());
  tb.zoom();
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, f.px(2, 6));
  QTest::mouseMove(f.canvas.get(), f.px(4, 2));
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, f.px(4, 2));
  EXPECT_NEAR(f.ax->get_xlim().first, 2, 0.05);
  EXPECT_NEAR(f.ax->get_xlim().second, 4, 0.05);
  EXPECT_NEAR(f.ax->get_ylim().first, 2, 0.05);
  EXPECT_NEAR(f.ax->get_ylim().second, 6, 0.05);
  // The box covers 0.2 to 0.6 of the height, which is 2 to 6 on the main axis and 20 to 60 on the
  // twin.
  EXPECT_NEAR(twin->get_ylim().first, 20, 0.5);
  EXPECT_NEAR(twin->get_ylim().second, 60, 0.5);
  tb.back();
  EXPECT_EQ(f.ax->get_ylim(), std::make_pair(0.0, 10.0));
  EXPECT_EQ(twin->get_ylim(), std::make_pair(0.0, 100.0));

  // A pan moves both y axes by the same fraction and the shared x axis once.
  tb.pan();
  // Both points are fixed before the press, since px() would give other pixels once the pan has
  // moved the limits.
  const QPoint at = f.px(5, 5);
  const QPoint to = at + QPoint(48, -32);  // a tenth of the box each way
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, at);
  QTest::mouseMove(f.canvas.get(), to);
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, to);
  // A tenth of ten units is 1. Shifting the shared x axis once for each twin would give -2
  // instead.
  EXPECT_NEAR(f.ax->get_xlim().first, -1, 1e-9);
  EXPECT_NEAR(f.ax->get_ylim().first, -1, 1e-9);
  EXPECT_NEAR(twin->get_ylim().first, -10, 1e-8);
  tb.home();
  EXPECT_EQ(twin->get_ylim(), std::make_pair(0.0, 100.0));
}

// The tools ask each axes what it allows: a 3D view zooms a rectangle too (the band shows and the
// view narrows), a colour bar neither pans nor zooms (pan mode lets the press go).
TEST(Toolbar, PanAndZoomAskTheAxesWhatTheyAllow) {
  CanvasFixture f;
  // Makes room on the right for the 3D axes, so that each drag below falls on one of them alone.
  f.ax->set_position(QRectF(0.1, 0.1, 0.35, 0.8));
  auto ax3 = f.fig->add_axes<Axes3D>(QRectF(0.55, 0.1, 0.35, 0.8));
  auto bar = colorbar(*f.ax, std::make_shared<ColorMapping>("viridis"));
  EXPECT_TRUE(f.ax->can_zoom() && f.ax->can_pan());
  EXPECT_TRUE(ax3->can_pan());
  EXPECT_TRUE(ax3->can_zoom());
  EXPECT_FALSE(bar->can_pan() || bar->can_zoom());
  f.canvas->draw();
  NavigationToolbar tb(f.canvas.get());
  tb.zoom();
  // The band as the zoom tool paints it, in the middle of a drag from the centre of an axes.
  const auto band_during_drag = [&](const Axes& ax) {
    const QPoint at = ax.rect_pixels().center().toPoint();
    QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, at);
    QTest::mouseMove(f.canvas.get(), at + QPoint(30, 20));
    QImage img(f.canvas->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      // Painted before the release, which ends the drag and applies the zoom. The image starts
      // pure white and receives only this overlay, so a single pixel of another colour proves that
      // the band was drawn.
      tb.zoom_tool()->paint_overlay(p);
    }
    QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, at + QPoint(30, 20));
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != qRgb(255, 255, 255)) return true;
    return false;
  };
  EXPECT_TRUE(band_during_drag(*f.ax));
  // Taken before the drag because the helper also releases the button, so its zoom changes the
  // view as a side effect.
  const ViewState view3 = ax3->view();
  EXPECT_TRUE(band_during_drag(*ax3));
  EXPECT_FALSE(ax3->view() == view3);
  tb.pan();
  const QPoint on_bar = bar->rect_pixels().center().toPoint();
  QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, on_bar);
  // No grab means the pan tool declined the press, leaving it free for other tools and
  // subscribers.
  EXPECT_EQ(f.canvas->grabber(), nullptr);
  QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, on_bar);
}
