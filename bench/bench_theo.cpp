// The theoretical graph types through PlotUI in the default window: Ctrl+G with each type's
// default expression at resolution 400 until the canvas has painted the new picture, and a move
// of the azimuth slider on a surface until its redraw.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include "plot/widgets/figure_canvas.h"
#include "support/scripted_dialogs.h"
#include "ui/controls.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "widget_bench_main.h"

namespace {

using namespace veltrano;

const char* const kTypes[] = {"3D Superfície", "Contourf",       "Contour", "Imshow",
                              "Streamplot",    "Campo Vetorial", "Polar"};

// The theoretical environment open with a type, an empty expression entry (its default) and
// resolution 400.
struct TheoWindow {
  ScriptedDialogs dialogs;
  MainMenu win{dialogs};
  explicit TheoWindow(const char* type) {
    win.show();
    win.open_theoretical();
    QApplication::processEvents();
    Controls& c = win.sidebar->controls();
    c.set("graph_type", QString::fromUtf8(type));
    c.set("expression_entry", QString());
    c.set("resolution_slider", 400.0);
  }
  Controls& c() const { return win.sidebar->controls(); }
  PlotUI* ws() const { return win.workspace(); }
  void plot_key() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    QApplication::sendEvent(c().widget("xmin"), &press);
    ws()->canvas->repaint();
  }
};

void BM_TheoPlotKey(benchmark::State& state) {
  const char* type = kTypes[state.range(0)];
  TheoWindow w(type);
  for (auto _ : state) w.plot_key();
  if (!w.dialogs.shown.empty()) state.SkipWithError(w.dialogs.shown.back().text.toUtf8().data());
  state.SetLabel(type);
  state.counters["canvas_px"] = w.ws()->canvas->width() * w.ws()->canvas->height();
}
BENCHMARK(BM_TheoPlotKey)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The azimuth slider moved one step by the user, to the repainted surface.
void BM_AzimuthSliderMove(benchmark::State& state) {
  TheoWindow w("3D Superfície");
  w.plot_key();
  auto* sl = w.c().get<StepSlider>("azim_slider");
  int step = 1;
  for (auto _ : state) {
    if (sl->value() >= sl->maximum() || sl->value() <= sl->minimum()) step = -step;
    sl->setSliderPosition(sl->value() + step);  // emits the move as a drag does
    w.ws()->canvas->repaint();
  }
  if (!w.dialogs.shown.empty()) state.SkipWithError("the draw failed");
}
BENCHMARK(BM_AzimuthSliderMove)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return veltrano::bench::run_widget_benchmarks(argc, argv); }
