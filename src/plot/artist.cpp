#include "plot/artist.h"

#include <cmath>

#include "plot/axes.h"
#include "plot/figure.h"

namespace veltrano::plot {

void DataBounds::add_x(double v) {
  if (!std::isfinite(v)) return;
  x0 = std::min(x0, v);
  x1 = std::max(x1, v);
}

void DataBounds::add_y(double v) {
  if (!std::isfinite(v)) return;
  y0 = std::min(y0, v);
  y1 = std::max(y1, v);
}

void DataBounds::merge(const DataBounds& o) {
  x0 = std::min(x0, o.x0);
  x1 = std::max(x1, o.x1);
  y0 = std::min(y0, o.y0);
  y1 = std::max(y1, o.y1);
}

Artist::~Artist() = default;

bool Artist::contains(QPointF p, double tol_px) const {
  auto e = extent();
  return e && e->adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p);
}

Figure* Artist::figure() const {
  if (axes_) return axes_->figure();
  return figure_;
}

void Artist::remove() {
  if (axes_) {
    axes_->remove_artist(this);
  } else if (figure_) {
    figure_->remove_artist(this);
  }
}

void Artist::set_alpha(double a) {
  if (!std::isfinite(a)) a = 1;
  alpha_ = std::clamp(a, 0.0, 1.0);
}

QPointF Artist::to_pixels(QPointF p) const { return to_pixels(p, coords_); }

QPointF Artist::to_pixels(QPointF p, Coords c) const {
  if (axes_) return axes_->to_pixels(p, c);
  const Figure* f = figure();
  const QSizeF sz = f ? f->pixel_sizef() : QSizeF(1000, 700);
  const double dpi = f ? f->dpi() : 100;
  switch (c) {
    case Coords::Pixels:
      return p;
    case Coords::Points:
      return p * dpi / 72.0;
    case Coords::FigureFraction:
    case Coords::AxesFraction:
    case Coords::Data:
      // Without axes, data and axes fractions fall back to figure fractions.
      return {p.x() * sz.width(), (1 - p.y()) * sz.height()};
  }
  return p;
}

QPointF Artist::from_pixels(QPointF px) const {
  if (axes_) return axes_->from_pixels(px, coords_);
  const Figure* f = figure();
  const QSizeF sz = f ? f->pixel_sizef() : QSizeF(1000, 700);
  const double dpi = f ? f->dpi() : 100;
  switch (coords_) {
    case Coords::Pixels:
      return px;
    case Coords::Points:
      return px * 72.0 / dpi;
    default:
      return {px.x() / sz.width(), 1 - px.y() / sz.height()};
  }
}

Transform Artist::transform() const {
  if (axes_) return axes_->transform_for(coords_);
  const Figure* f = figure();
  const QSizeF sz = f ? f->pixel_sizef() : QSizeF(1000, 700);
  const double dpi = f ? f->dpi() : 100;
  Transform t;
  switch (coords_) {
    case Coords::Pixels:
      return t;
    case Coords::Points:
      t.sx = t.sy = dpi / 72.0;
      return t;
    default:
      return Transform::from_limits(0, 1, 0, 1, QRectF(QPointF(0, 0), sz));
  }
}

PointMap Artist::point_map() const {
  PointMap m;
  if (axes_ && coords_ == Coords::Data && !axes_->affine()) {
    m.axes = axes_;
  } else {
    m.affine = transform();
  }
  return m;
}

QPointF PointMap::map(double x, double y) const {
  return axes ? axes->data_to_pixels({x, y}) : affine.map(x, y);
}

QColor with_alpha(QColor c, double alpha) {
  c.setAlphaF(std::clamp(c.alphaF() * alpha, 0.0, 1.0));
  return c;
}

}  // namespace veltrano::plot
