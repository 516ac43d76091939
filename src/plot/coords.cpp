/*
 * Converts points between data, axes, figure, pixel and point coordinates. Affine systems go
 * through one Transform built on demand from the current figure and axes; data on axes is handed
 * to the axes themselves, which also cover logarithmic and non-separable projections.
 */
#include "plot/coords.h"

#include <cmath>
#include <limits>

#include "plot/axes.h"
#include "plot/figure.h"

namespace veltrano::plot {

double PointMap::log_or_nan(double v) {
  return v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
}

// When axes is set, the affine part and both log flags are ignored.
QPointF PointMap::map(double x, double y) const {
  if (axes) return axes->data_to_pixels({x, y});
  return affine.map(log_x ? log_or_nan(x) : x, log_y ? log_or_nan(y) : y);
}

// An explicit figure wins over the one the axes belong to.
QSizeF CoordFrame::figure_pixels() const {
  const Figure* f = figure ? figure : (axes ? axes->figure() : nullptr);
  return f ? f->pixel_sizef() : QSizeF(kDetachedWidthPx, kDetachedHeightPx);
}

double CoordFrame::dpi() const {
  const Figure* f = figure ? figure : (axes ? axes->figure() : nullptr);
  return f ? f->dpi() : kDetachedDpi;
}

Transform CoordFrame::affine(Coords c) const {
  switch (c) {
    case Coords::Data:
      if (axes) return axes->data_transform();
      break;
    case Coords::AxesFraction:
      if (axes) return Transform::from_limits(0, 1, 0, 1, axes->rect_pixels());
      break;
    case Coords::FigureFraction:
      break;
    case Coords::Pixels:
      return Transform();
    case Coords::Points: {
      Transform t;
      // At 100 dpi, 36 points give 36 * 100 / 72 = 50 pixels.
      t.sx = t.sy = dpi() / 72.0;
      return t;
    }
  }
  // Data and AxesFraction break out to here when there are no axes.
  return Transform::from_limits(0, 1, 0, 1, QRectF(QPointF(0, 0), figure_pixels()));
}

QPointF CoordFrame::to_pixels(QPointF p, Coords c) const {
  if (c == Coords::Data && axes) return axes->data_to_pixels(p);
  return affine(c).map(p);
}

// Must branch exactly as to_pixels does, or round trips on non-affine axes would not return the
// starting point.
QPointF CoordFrame::from_pixels(QPointF px, Coords c) const {
  if (c == Coords::Data && axes) return axes->pixels_to_data(px);
  return affine(c).inverted(px);
}

PointMap CoordFrame::point_map(Coords c) const {
  if (axes && c == Coords::Data && !axes->affine()) return axes->data_point_map();
  PointMap m;
  m.affine = affine(c);
  return m;
}

}  // namespace veltrano::plot
