// Texts typed in titles, labels, legends and text boxes are laid out as math text when they hold
// paired dollars: any bytes must lay out to finite sizes and draw.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plot/mathtext.h"
#include "plot/render.h"

using namespace veltrano::plot;

// Fontconfig keeps its font cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);  // fonts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const QString s = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  static const QFont font = make_font({"", 10}, 100);
  const RichLine line(s, font, 100);
  if (!std::isfinite(line.width()) || line.width() < 0 || !std::isfinite(line.ascent()) ||
      !std::isfinite(line.descent()))
    __builtin_trap();
  static QImage img(64, 32, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  line.draw(p, QPointF(1, 20));
  return 0;
}
