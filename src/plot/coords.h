#pragma once

// The one converter between the coordinate systems and figure pixels. Artists, axes and tools
// all go through it, so a detached artist (no figure) and a new kind of axes behave alike.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "plot/transforms.h"
#include "plot/types.h"

namespace veltrano::plot {

class Axes;
class Figure;

// What an artist outside any figure is measured against: the default figure, 10 x 7 in at 100 dpi.
inline constexpr double kDetachedDpi = 100;
inline constexpr double kDetachedWidthPx = 1000;
inline constexpr double kDetachedHeightPx = 700;

// Maps an artist's points to pixels: an affine transform, after the log10 of the logarithmic
// directions (values that are not positive there map to NaN), or, for data on axes whose
// projection is not separable (polar, 3D), the axes' own mapping point by point.
struct PointMap {
  Transform affine;
  bool log_x = false, log_y = false;
  const Axes* axes = nullptr;  // set only for projections that are not separable
  QPointF map(double x, double y) const;
  bool is_affine() const { return axes == nullptr && !log_x && !log_y; }
  // Per direction: x and y map on their own (affine, or affine after a logarithm).
  bool is_separable() const { return axes == nullptr; }
  // What the affine part takes for a value of x or y.
  static double log_or_nan(double v);
};

// The figure and axes a point is placed in; either may be missing. Without axes, data and axes
// fractions fall back to figure fractions.
struct CoordFrame {
  const Figure* figure = nullptr;
  const Axes* axes = nullptr;

  QSizeF figure_pixels() const;
  double dpi() const;
  // The affine map of a system (for data on non-affine axes: the axes' data_transform()).
  Transform affine(Coords c) const;
  QPointF to_pixels(QPointF p, Coords c) const;
  QPointF from_pixels(QPointF px, Coords c) const;
  PointMap point_map(Coords c) const;
};

}  // namespace veltrano::plot
