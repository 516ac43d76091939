#include "support/draw_count.h"

#include <QObject>

#include "plot/widgets/figure_canvas.h"

namespace veltrano::test_support {

namespace {

// A child of the canvas, so it lives exactly as long as the canvas it counts.
class DrawCounter : public QObject {
 public:
  explicit DrawCounter(plot::FigureCanvas& canvas) : QObject(&canvas) {
    setObjectName(QString::fromLatin1(kName));
    connect(&canvas, &plot::FigureCanvas::drawn, this, [this] { ++count; });
  }
  static constexpr const char* kName = "veltrano_test_draw_counter";
  int count = 0;
};

}  // namespace

int draw_count(plot::FigureCanvas& canvas) {
  auto* found = canvas.findChild<QObject*>(QString::fromLatin1(DrawCounter::kName),
                                           Qt::FindDirectChildrenOnly);
  if (!found) found = new DrawCounter(canvas);
  return static_cast<DrawCounter*>(found)->count;
}

}  // namespace veltrano::test_support
