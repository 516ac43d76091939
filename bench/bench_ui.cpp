// The interface's two user-facing timings: the plot key to a finished redraw, and the window
// coming up on its home screen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "plot/widgets/figure_canvas.h"
#include "support/scripted_dialogs.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace {

using namespace veltrano;

// The theoretical environment open with "sin(x); cos(x)" at resolution 400.
struct SinCosWindow {
  ScriptedDialogs dialogs;
  MainMenu win{dialogs};
  SinCosWindow() {
    win.show();
    win.open_theoretical();
    QApplication::processEvents();
    Controls& c = win.sidebar->controls();
    c.set("expression_entry", QStringLiteral("sin(x); cos(x)"));
    c.set("resolution_slider", 400.0);
  }
};

// Ctrl+G typed in the expression field with "sin(x); cos(x)" at resolution 400, until the
// canvas has rendered the new picture and painted it.
void BM_PlotKeyToRedraw(benchmark::State& state) {
  SinCosWindow w;
  QWidget* field = w.win.sidebar->controls().widget("expression_entry");
  auto* canvas = w.win.workspace()->canvas;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    QApplication::sendEvent(field, &press);
    canvas->repaint();  // the paint of the new buffer
  }
  if (!w.dialogs.shown.empty()) state.SkipWithError("the draw failed");
  state.counters["canvas_px"] = canvas->width() * canvas->height();
}
BENCHMARK(BM_PlotKeyToRedraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of it: building the figure model alone, and rendering it alone.
void BM_PlotKeyParts(benchmark::State& state) {
  SinCosWindow w;
  PlotUI* ws = w.win.workspace();
  ws->draw();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      ws->figure->clear();
      ws->draw_theoretical();
    } else {
      ws->canvas->draw();
    }
  }
}
BENCHMARK(BM_PlotKeyParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The window built and shown with its home screen painted.
void BM_HomeScreenShown(benchmark::State& state) {
  ScriptedDialogs dialogs;
  for (auto _ : state) {
    auto win = std::make_unique<MainMenu>(dialogs);
    win->show();
    win->repaint();
    QApplication::processEvents();
    state.PauseTiming();
    win.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HomeScreenShown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The part of program start that happens once per process: the application object and style.
  QElapsedTimer t;
  t.start();
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  std::printf("QApplication + Fusion style: %.1f ms\n", t.nsecsElapsed() / 1e6);
  {
    // The first window of the process, fonts and style sheets loaded cold.
    ScriptedDialogs dialogs;
    MainMenu win(dialogs);
    win.show();
    win.repaint();
    QApplication::processEvents();
    std::printf("first home screen shown and painted: %.1f ms after start\n",
                t.nsecsElapsed() / 1e6);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
