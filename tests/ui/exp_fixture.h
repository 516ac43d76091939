#pragma once

// The experimental environment open, with helpers that write data files and import them
// through the file dialog.

#include <QFile>
#include <QTextStream>
#include <cmath>
#include <functional>

#include "core/experimental_engine.h"
#include "plot/colors.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/long_work.h"
#include "ui_fixture.h"

namespace veltrano::testing {

// A Gaussian band over a small offset with a deterministic ripple.
inline double gauss(double x) {
  return 3.0 * std::exp(-(x - 5) * (x - 5) / (2 * 0.8 * 0.8)) + 0.2 + 0.01 * std::sin(37 * x);
}

class ExpTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    open("experimental");
    dir = scratch();
  }
  void TearDown() override {
    LongWork::timing() = LongWork::Timing{};
    UiTest::TearDown();
  }

  // Writes "x<TAB>y" rows of f over n samples of [a, b].
  QString write_series(const QString& name, int n, double a, double b,
                       const std::function<double(double)>& f) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    out.setRealNumberPrecision(17);
    out << "# x\ty\n";
    for (int i = 0; i < n; ++i) {
      const double x = a + (b - a) * i / (n - 1);
      out << x << '\t' << f(x) << '\n';
    }
    return path;
  }
  QString write_bytes(const QString& name, const QByteArray& bytes) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }
  // Imports through the button and its file dialog.
  void import(const QString& path) {
    dialogs.file_answers.push_back(path);
    c().get<QPushButton>("load_data_btn")->click();
    settle();
  }

  std::shared_ptr<plot::Axes> ax() const { return fig().last_axes(); }
  static std::string hex(const plot::Line& l) { return plot::to_hex(l.color()); }

  QString dir;
};

}  // namespace veltrano::testing
