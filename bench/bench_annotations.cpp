// Dragging on the canvas: a text box, an arrow and a picked-up curve moved over a figure with two
// 10,000-point curves, from the mouse move to the repainted canvas.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <memory>

#include "plot/figure.h"
#include "plot/line.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "support/draw_count.h"
#include "support/scripted_dialogs.h"
#include "ui/arrow_manager.h"
#include "ui/curve_drag.h"
#include "ui/dialogs.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "ui/text_manager.h"
#include "widget_bench_main.h"

namespace {

using namespace veltrano;

// The theoretical environment with two 10,000-point curves drawn as the 2D drawing draws them
// (pickable, styled), one text box and one arrow on them.
struct DenseWindow {
  ScriptedDialogs dialogs;
  MainMenu win{dialogs};
  PlotUI* ws = nullptr;
  std::shared_ptr<plot::Axes> ax;

  DenseWindow() {
    win.show();
    win.open_theoretical();
    QApplication::processEvents();
    ws = win.workspace();
    ws->figure->clear();
    ax = ws->figure->add_subplot(1, 1, 1);
    const int n = 10000;
    Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(n, -10, 10);
    Eigen::ArrayXd y1 = x.sin() + 0.05 * (37 * x).sin();
    Eigen::ArrayXd y2 = (0.7 * x).cos() * 0.8;
    plot::plot(*ax, x, y1, {.linewidth = 2.0, .label = "a", .picker = 8.0});
    plot::plot(*ax, x, y2, {.linewidth = 2.0, .label = "b", .picker = 8.0});
    ws->_apply_labels(ax.get(), win.sidebar.data());
    ws->apply_style(ax.get(), win.sidebar.data());
    auto box = ws->text_manager->add_box(ax.get());
    box->x = 0.3;
    box->y = 0.8;
    auto arrow = std::make_shared<ArrowData>();
    arrow->x1 = -6;
    arrow->y1 = -1.5;
    arrow->x2 = -2;
    arrow->y2 = -0.5;
    ws->arrow_manager->arrows.push_back(arrow);
    ws->_render_annotations(ax.get());
    ws->canvas->draw();
    QApplication::processEvents();
  }

  plot::CanvasEvent at(plot::EventType t, double x, double y, int button = 1,
                       bool dbl = false) const {
    auto e = ws->canvas->make_event(t, ax->to_pixels(QPointF(x, y), plot::Coords::Data));
    e.button = button;
    e.dblclick = dbl;
    return e;
  }
};

// Arg: 0 a text box, 1 an arrow, 2 a curve held after a double-click. Each iteration is one
// mouse move, the idle redraw it asks for and the paint of the canvas.
void BM_DragRepaint(benchmark::State& state) {
  DenseWindow w;
  plot::FigureCanvas* canvas = w.ws->canvas;
  using plot::EventType;
  const int what = static_cast<int>(state.range(0));
  if (what == 0) {
    const auto& box = w.ws->text_manager->boxes.front();
    const QPointF c = box->artist->to_pixels(box->artist->position());
    auto e = canvas->make_event(EventType::ButtonPress, c);
    e.button = 1;
    canvas->handle(e);
  } else if (what == 1) {
    canvas->handle(w.at(EventType::ButtonPress, -4, -1.0));
  } else {
    const double y = std::cos(0.7 * 5.0) * 0.8;
    canvas->handle(w.at(EventType::ButtonPress, 5.0, y, 1, true));
    canvas->handle(w.at(EventType::ButtonRelease, 5.0, y));
  }
  if (canvas->grabber() == nullptr && !w.ws->curve_drag->active())
    state.SkipWithError("nothing was picked up");
  int i = 0;
  const int start = test_support::draw_count(*canvas);
  for (auto _ : state) {
    const double t = (i++ % 40) / 40.0;
    auto e = w.at(EventType::MotionNotify, -8 + 14 * t, -1.2 + 2 * t, what == 2 ? 0 : 1);
    canvas->handle(e);
    QApplication::processEvents();  // the idle redraw
    canvas->repaint();
  }
  state.counters["redraws"] = benchmark::Counter(test_support::draw_count(*canvas) - start,
                                                 benchmark::Counter::kAvgIterations);
  state.counters["canvas_px"] = canvas->width() * canvas->height();
}
BENCHMARK(BM_DragRepaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_widget_benchmarks(argc, argv); }
