// A 3 × 4 mosaic of 2D curves, filled contours and one surface at resolution 200: Ctrl+G in
// the expression field to the finished redraw, with the panels drawn side by side or one after
// another, and the parts (figure model, rendering).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <thread>

#include "numeric/parallel.h"
#include "plot/figure.h"
#include "plot/widgets/figure_canvas.h"
#include "support/scripted_dialogs.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "widget_bench_main.h"

namespace {

using namespace veltrano;

const char* const kMosaic =
    "mosaic(3,4, sin(x)|Seno, cos(x); sin(2*x)|Dois, Contourf:sin(x)*cos(y)|Mapa, "
    "exp(-x**2/8)|Gauss, Contourf:sin(sqrt(x**2+y**2))|Anéis, x**3/100 - x|Cúbica, "
    "3D Superfície:sin(sqrt(x**2+y**2))|Superfície, Contourf:x*y/10|Sela, tanh(x)|Tanh, "
    "Contourf:cos(x)+cos(y)|Ondas, sin(x)/x|Sinc, Contourf:exp(-(x**2+y**2)/20)|Pico)";

struct MosaicWindow {
  ScriptedDialogs dialogs;
  MainMenu win{dialogs};
  MosaicWindow() {
    win.show();
    win.open_theoretical();
    QApplication::processEvents();
    Controls& c = win.sidebar->controls();
    c.set("expression_entry", QString::fromUtf8(kMosaic));
    c.set("resolution_slider", 200.0);
  }
};

// Arg: 0 panels side by side on the pool, 1 one panel after another.
void BM_MosaicKeyToRedraw(benchmark::State& state) {
  MosaicWindow w;
  PlotUI* ws = w.win.workspace();
  const int helpers = state.range(0) == 1 ? numeric::set_max_helpers(0) : -1;
  QWidget* field = w.win.sidebar->controls().widget("expression_entry");
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    QApplication::sendEvent(field, &press);
    ws->canvas->repaint();
  }
  if (helpers >= 0) numeric::set_max_helpers(helpers);
  if (!w.dialogs.shown.empty() || ws->figure->axes().size() != 12)
    state.SkipWithError("the mosaic did not draw");
  state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_MosaicKeyToRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Arg 0: the command alone (figure model, panels side by side, and its one canvas render);
// 1: the canvas render alone.
void BM_MosaicParts(benchmark::State& state) {
  MosaicWindow w;
  PlotUI* ws = w.win.workspace();
  const QString cmd = QString::fromUtf8(kMosaic);
  ws->_draw_mosaic_from_expr(cmd);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      ws->_draw_mosaic_from_expr(cmd);
    } else {
      ws->canvas->draw();
    }
  }
}
BENCHMARK(BM_MosaicParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_widget_benchmarks(argc, argv); }
