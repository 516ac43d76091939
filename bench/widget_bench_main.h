#pragma once
// The main of the benchmarks that need widgets: offscreen unless a platform is chosen, and the
// program's own start (Fusion style, numbers with a decimal point).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <clocale>

namespace veltrano::bench {

inline int run_widget_benchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setStyle(QStringLiteral("Fusion"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace veltrano::bench
