/*
 * Shared behaviour of drawn objects: collecting data bounds, finding the owner, and converting
 * coordinates through a CoordFrame built from that owner at each call, so a moved artist needs no
 * update.
 */
#include "plot/artist.h"

#include <cmath>

#include "plot/axes.h"
#include "plot/figure.h"

namespace veltrano::plot {

void DataBounds::add_x(double v) {
  if (!std::isfinite(v)) return;
  x0 = std::min(x0, v);
  x1 = std::max(x1, v);
  // Zero and negative values widen the range but stay out of the minimum that logarithmic limits
  // start from.
  if (v > 0) x_minpos = std::min(x_minpos, v);
}

void DataBounds::add_y(double v) {
  if (!std::isfinite(v)) return;
  y0 = std::min(y0, v);
  y1 = std::max(y1, v);
  if (v > 0) y_minpos = std::min(y_minpos, v);
}

void DataBounds::add_z(double v) {
  if (!std::isfinite(v)) return;
  z0 = std::min(z0, v);
  z1 = std::max(z1, v);
  if (v > 0) z_minpos = std::min(z_minpos, v);
}

void DataBounds::merge(const DataBounds& o) {
  // Empty bounds hold +inf and -inf, so merging them changes nothing.
  x0 = std::min(x0, o.x0);
  x1 = std::max(x1, o.x1);
  y0 = std::min(y0, o.y0);
  y1 = std::max(y1, o.y1);
  z0 = std::min(z0, o.z0);
  z1 = std::max(z1, o.z1);
  x_minpos = std::min(x_minpos, o.x_minpos);
  y_minpos = std::min(y_minpos, o.y_minpos);
  z_minpos = std::min(z_minpos, o.z_minpos);
}

Artist::~Artist() = default;

bool Artist::contains(QPointF p, double tol_px) const {
  auto e = extent();
  return e && e->adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p);
}

Figure* Artist::figure() const {
  // Artists inside axes have no figure pointer of their own and reach it through the axes.
  if (axes_) return axes_->figure();
  return figure_;
}

void Artist::remove() {
  if (axes_) {
    // The owner drops its shared pointer here, which may be the last one, so members must not be
    // touched afterwards.
    axes_->remove_artist(this);
  } else if (figure_) {
    figure_->remove_artist(this);
  }
}

void Artist::set_alpha(double a) {
  // std::clamp would let NaN through.
  if (!std::isfinite(a)) a = 1;
  alpha_ = std::clamp(a, 0.0, 1.0);
}

CoordFrame Artist::frame() const { return {figure(), axes_}; }

QPointF Artist::to_pixels(QPointF p) const { return to_pixels(p, coords_); }
QPointF Artist::to_pixels(QPointF p, Coords c) const { return frame().to_pixels(p, c); }
QPointF Artist::from_pixels(QPointF px) const { return frame().from_pixels(px, coords_); }
Transform Artist::transform() const { return frame().affine(coords_); }
PointMap Artist::point_map() const { return frame().point_map(coords_); }

void Artist::add_obstacles(Obstacles& o) const {
  if (auto e = extent()) o.boxes.push_back(*e);
}

QColor with_alpha(QColor c, double alpha) {
  c.setAlphaF(std::clamp(c.alphaF() * alpha, 0.0, 1.0));
  return c;
}

}  // namespace veltrano::plot
