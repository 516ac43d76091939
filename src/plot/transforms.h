#pragma once

// Affine maps between data and figure pixels; one per axis direction.

#include <QPointF>
#include <QRectF>

namespace veltrano::plot {

// px = scale * v + offset, per direction. Pixel y grows downward.
struct Transform {
  double sx = 1, ox = 0, sy = 1, oy = 0;

  QPointF map(QPointF p) const { return {sx * p.x() + ox, sy * p.y() + oy}; }
  QPointF map(double x, double y) const { return {sx * x + ox, sy * y + oy}; }
  QPointF inverted(QPointF px) const { return {(px.x() - ox) / sx, (px.y() - oy) / sy}; }
  bool valid() const { return sx != 0 && sy != 0; }

  // The map that takes the box [x0, x1] x [y0, y1] onto the pixel rectangle r.
  static Transform from_limits(double x0, double x1, double y0, double y1, const QRectF& r) {
    Transform t{};
    // Half spans: limits near the ends of the doubles would overflow x1 - x0.
    t.sx = 0.5 * r.width() / (0.5 * x1 - 0.5 * x0);
    t.ox = r.left() - t.sx * x0;
    t.sy = -0.5 * r.height() / (0.5 * y1 - 0.5 * y0);
    t.oy = r.bottom() - t.sy * y0;
    return t;
  }
};

}  // namespace veltrano::plot
