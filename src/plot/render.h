#pragma once

// Drawing runs in two phases. prepare() works out, for the present view and layout, what a
// picture needs and keeps it (projections, facets, colour images); draw() then only paints from
// it and from the artist's own state, and may run on several devices (screen, PNG, PDF) after
// one prepare. PrepareContext is what prepare() receives; RenderContext what draw() receives:
// the painter and the scale of the figure. All geometry is worked out in figure pixels at the
// figure's dpi; exports at another dpi scale the painter.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plot/types.h"

namespace veltrano::plot {

class Artist;
class DepthPass;
struct View3D;

struct PrepareContext {
  double dpi = 100;  // the figure's dpi
  // Set by 3D axes for their artists: the view of this drawing, and the depth-sorted passes that
  // facet artists join (plot/depth3d.h).
  const View3D* view3d = nullptr;
  DepthPass* depth = nullptr;
};

struct RenderContext {
  QPainter* painter = nullptr;
  double dpi = 100;    // the figure's dpi: points -> pixels
  QRectF device_rect;  // the part of the figure (pixels) that is being painted
  // Union of everything painted, in figure pixels (for the tight bounding box).
  std::optional<QRectF> extent{};
  // Artists their axes leave out because the figure paints them last (a legend under which a
  // later axes, such as a twin, would draw).
  std::vector<const Artist*> deferred{};

  double px(double points) const { return points * dpi / 72.0; }
  void add_extent(const QRectF& r) {
    if (r.isNull() || !r.isValid()) return;
    // A text or arrow placed at NaN (a value that failed upstream) must not spoil the whole box.
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
        !std::isfinite(r.height()))
      return;
    extent = extent ? extent->united(r) : r;
  }
};

// Font description shared by texts, tick labels, titles and legends.
struct FontSpec {
  std::string family;  // empty: the default family ("DejaVu Sans")
  double size = 10;    // points
  bool bold = false;
  bool italic = false;
};

// A QFont for the given size at the figure's dpi; the requested family falls back to DejaVu Sans.
QFont make_font(const FontSpec& f, double dpi);
// Metrics measured on a reference device of the figure's dpi, so that layout, hit tests and every
// output agree.
double text_width(const QFont& font, const QString& s, double dpi);
double line_height(const QFont& font, double dpi);
double font_ascent(const QFont& font, double dpi);
double font_descent(const QFont& font, double dpi);

// A pen for a line style; dash patterns scale with the width as in common plotting libraries.
QPen make_pen(const QColor& c, double width_px, LineStyle style);

// Marker outline centred on the origin, size in pixels (the marker's nominal diameter).
struct MarkerShape {
  QPainterPath path{};
  bool filled = true;  // + and x are strokes only
};
MarkerShape marker_shape(Marker m, double size_px);
void draw_marker(QPainter& p, const MarkerShape& shape, QPointF at, const QColor& face,
                 const QColor& edge, double edge_width_px);

// One marker painted once per quarter-pixel offset and then copied to every point: on raster
// output this is many times faster than filling and stroking the shape at each point, and
// differs from it by at most an eighth of a pixel in position. Positions are device pixels.
class MarkerStamps {
 public:
  MarkerStamps(const MarkerShape& shape, const QColor& face, const QColor& edge,
               double edge_width_px, QPainter::RenderHints hints);
  // Paints the marker centred on `device_px` with a painter whose transform is the identity.
  void draw(QPainter& p, QPointF device_px);

 private:
  static constexpr int kPhases = 4;
  MarkerShape shape_;
  QColor face_, edge_;
  double edge_width_;
  QPainter::RenderHints hints_;
  int half_ = 0;  // stamp images are (2 half + 2) pixels square, centred at half
  QImage stamps_[kPhases * kPhases];
};

}  // namespace veltrano::plot
