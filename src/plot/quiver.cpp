/*
 * Draws a field of vectors as filled arrows whose lengths are scaled to the spacing of their
 * points on the screen. The constructor checks the arrays and stores what does not depend on the
 * view: the smallest gaps in x and y and the largest magnitude. arrow_polygons combines these with
 * the current transform to build the pixel outlines, and drawing, extent, hit testing and
 * obstacles all go through it, so they agree on the shapes. Outlines are computed afresh on each
 * call. The quiver function flattens gridded input into the point lists the class takes.
 */
#include "plot/quiver.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/line.h"

namespace veltrano::plot {

namespace {

Pivot parse_pivot(std::string_view s) {
  if (s == "tail") return Pivot::Tail;
  if (s == "middle" || s == "mid") return Pivot::Middle;
  if (s == "tip") return Pivot::Tip;
  throw PlotError("Pivô de seta desconhecido: '" + std::string(s) +
                  "' (use \"tail\", \"middle\" ou \"tip\").");
}

// Smallest positive gap between the distinct finite values of v.
double min_gap(const Eigen::ArrayXd& v) {
  std::vector<double> s;
  for (double a : v)
    if (std::isfinite(a)) s.push_back(a);
  std::sort(s.begin(), s.end());
  double g = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const double d = s[i] - s[i - 1];
    if (d > 1e-12 * std::max(std::abs(s[i]), std::abs(s[i - 1])) && (g == 0 || d < g)) g = d;
  }
  return g;
}

}  // namespace

Quiver::Quiver(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd u, Eigen::ArrayXd v,
               Eigen::ArrayXd c, const QuiverProps& props)
    : x_(std::move(x)), y_(std::move(y)), u_(std::move(u)), v_(std::move(v)), c_(std::move(c)) {
  // The parameters have been moved from by now, so the checks look at the members. An empty c_ is
  // allowed and means one colour for all arrows.
  const auto n = x_.size();
  if (y_.size() != n || u_.size() != n || v_.size() != n || (c_.size() != 0 && c_.size() != n))
    throw PlotError(
        "Campo vetorial inconsistente: posições, componentes e cores devem ter o "
        "mesmo tamanho.");
  pivot_ = parse_pivot(props.pivot);
  color_ = parse_color(props.color);
  // Written as negated comparisons so that NaN is rejected too.
  if (!(props.length_fraction > 0) || !std::isfinite(props.length_fraction) || !(props.width > 0) ||
      !std::isfinite(props.width))
    throw PlotError("Campo vetorial: comprimento ou largura das setas inválidos.");
  fraction_ = props.length_fraction;
  width_ = std::min(props.width, 1.0);
  mapping_ = make_mapping(props.mapping, props.cmap, props.vmin, props.vmax, c_.data(),
                          static_cast<size_t>(c_.size()));
  min_dx_ = min_gap(x_);
  min_dy_ = min_gap(y_);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double m = std::hypot(u_[i], v_[i]);
    // Infinite or NaN vectors are left out, since a single one would spoil the scale of every
    // other arrow.
    if (std::isfinite(m)) umax_ = std::max(umax_, m);
  }
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
  picker_ = props.picker;
}

double Quiver::spacing_px() const {
  // The grid spacing on the screen; a single row or column (or a single point) uses the other
  // direction, or a twentieth of the axes.
  const Transform t = transform();
  double sx = min_dx_ > 0 ? std::abs(t.sx * min_dx_) : 0;
  double sy = min_dy_ > 0 ? std::abs(t.sy * min_dy_) : 0;
  // The tighter direction decides, so that arrows fit both ways: gaps of 40 and 25 pixels give 25.
  // When one gap is zero, the max below picks the other.
  if (sx > 0 && sy > 0) return std::min(sx, sy);
  if (sx > 0 || sy > 0) return std::max(sx, sy);
  const QRectF r = axes() ? axes()->rect_pixels() : QRectF(0, 0, 500, 500);
  return std::min(r.width(), r.height()) / 20;
}

std::vector<QPolygonF> Quiver::arrow_polygons(double* pixels_per_unit) const {
  // One entry per point, left empty where no arrow can be drawn, so that an index here still
  // matches u_, v_ and c_.
  std::vector<QPolygonF> out(static_cast<size_t>(x_.size()));
  const double lmax = fraction_ * spacing_px();
  // The longest vector gets lmax pixels and the others follow in proportion. With a spacing of 40,
  // a fraction of 0.9 and a largest magnitude of 3, lmax is 36 and k is 12, so a vector of
  // magnitude 1 is 12 pixels long.
  const double k = umax_ > 0 ? lmax / umax_ : 0;
  // Set before the early return, so the caller receives the scale even when no arrows result.
  if (pixels_per_unit) *pixels_per_unit = k;
  if (k <= 0 || !std::isfinite(k)) return out;
  // Full shaft width; dense arrows in a small panel keep a shaft that reads as a line, not a
  // faint hairline (at most a quarter of their length, so they stay arrows).
  const double shaft = std::max(width_ * lmax, std::min(0.8 * dpi() / 72.0, 0.25 * lmax));
  const double head_len = 3 * shaft, head_w = 3 * shaft;
  const PointMap m = point_map();
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    const double len = std::hypot(u_[i], v_[i]) * k;
    // Skips zero vectors, which have no direction and would divide by zero below, as well as NaN
    // and infinite ones.
    if (!(len > 0) || !std::isfinite(len)) continue;
    const QPointF at = m.map(x_[i], y_[i]);
    if (!std::isfinite(at.x()) || !std::isfinite(at.y())) continue;
    // Direction on the screen: y up in the data is y down in pixels.
    const double ux = u_[i] * k / len, uy = -v_[i] * k / len;
    const double nx = -uy, ny = ux;
    double offset = 0;  // distance from the point back to the tail
    if (pivot_ == Pivot::Middle) offset = len / 2;
    if (pivot_ == Pivot::Tip) offset = len;
    // Short arrows keep the head's shape and shrink as a whole.
    const double s = std::min(1.0, len / head_len);
    const double hl = head_len * s, hw = head_w * s / 2, sw = shaft * s / 2;
    const QPointF tail = at - offset * QPointF(ux, uy);
    const QPointF tip = tail + len * QPointF(ux, uy);
    const QPointF neck = tip - hl * QPointF(ux, uy);
    const QPointF n(nx, ny);
    QPolygonF poly;
    // Seven corners, from one side of the tail around the tip to the other side. add_obstacles
    // relies on this order: 0 and 6 are the tail corners and 3 is the tip.
    poly << tail + sw * n << neck + sw * n << neck + hw * n << tip << neck - hw * n << neck - sw * n
         << tail - sw * n;
    out[static_cast<size_t>(i)] = std::move(poly);
  }
  return out;
}

QColor Quiver::arrow_color(Eigen::Index i) const {
  if (c_.size() == 0) return color_;
  return mapping_->color(c_[i]);
}

void Quiver::draw(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  p.setPen(Qt::NoPen);
  const auto polys = arrow_polygons();
  QRectF ext;
  for (size_t i = 0; i < polys.size(); ++i) {
    if (polys[i].isEmpty()) continue;
    p.setBrush(with_alpha(arrow_color(static_cast<Eigen::Index>(i)), alpha_));
    p.drawPolygon(polys[i]);
    ext = ext.united(polys[i].boundingRect());
  }
  // Arrows near the border can stick out of the axes; with clipping on, the part outside must not
  // enlarge the reported extent.
  if (clip_on_ && axes()) ext = ext.intersected(axes()->rect_pixels());
  ctx.add_extent(ext);
}

std::optional<QRectF> Quiver::extent() const {
  QRectF ext;
  for (const auto& poly : arrow_polygons())
    if (!poly.isEmpty()) ext = ext.united(poly.boundingRect());
  if (clip_on_ && axes()) ext = ext.intersected(axes()->rect_pixels());
  // Covers both a field without drawable arrows and one lying wholly outside the clipping axes.
  if (ext.isEmpty()) return std::nullopt;
  return ext;
}

bool Quiver::contains(QPointF p, double tol_px) const {
  for (const auto& poly : arrow_polygons()) {
    if (poly.isEmpty()) continue;
    // A cheap rejection by the widened bounding box, before the exact tests on the outline.
    if (!poly.boundingRect().adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p)) continue;
    if (poly.containsPoint(p, Qt::OddEvenFill)) return true;
    // The tolerance applies to the edges, which lets thin arrows be hit from just outside. The
    // modulo joins the last corner to the first, as the polygon is stored open.
    for (int i = 0; i < poly.size(); ++i)
      if (distance_to_segment(p, poly[i], poly[(i + 1) % poly.size()]) <= tol_px) return true;
  }
  return false;
}

void Quiver::add_obstacles(Obstacles& o) const {
  // Each arrow as the segment from its tail to its tip.
  for (const auto& poly : arrow_polygons())
    if (poly.size() == 7) o.segments.emplace_back(0.5 * (poly[0] + poly[6]), poly[3]);
}

DataBounds Quiver::data_bounds() const {
  DataBounds b;
  // Only the anchor points count, not the arrow tips: arrow lengths are in pixels and depend on
  // the transform, so they have no fixed size in data units.
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    b.add_x(x_[i]);
    b.add_y(y_[i]);
  }
  return b;
}

void Quiver::draw_legend_handle(QPainter& p, const QRectF& box, double) const {
  // A colour-mapped field has no single colour, so the sample takes the one at the middle of the
  // mapped range.
  const QColor c = with_alpha(
      c_.size() ? mapping_->color(0.5 * (mapping_->vmin() + mapping_->vmax())) : color_, alpha_);
  // For a box 12 pixels high h is 3, giving a head 6 long and 6 high on a shaft 2 thick.
  const double h = box.height() * 0.25;
  QPolygonF poly;
  const double y = box.center().y();
  poly << QPointF(box.left(), y - h / 3) << QPointF(box.right() - h * 2, y - h / 3)
       << QPointF(box.right() - h * 2, y - h) << QPointF(box.right(), y)
       << QPointF(box.right() - h * 2, y + h) << QPointF(box.right() - h * 2, y + h / 3)
       << QPointF(box.left(), y + h / 3);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(poly);
}

std::shared_ptr<Quiver> quiver(Axes& ax, const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                               const Eigen::ArrayXXd& u, const Eigen::ArrayXXd& v,
                               const Eigen::ArrayXXd& c, const QuiverProps& props) {
  const auto nr = y.size(), nc = x.size();
  if (u.rows() != nr || u.cols() != nc || v.rows() != nr || v.cols() != nc ||
      (c.size() != 0 && (c.rows() != nr || c.cols() != nc)))
    throw PlotError(
        "Campo vetorial inconsistente: u, v e as cores devem ter uma linha por valor "
        "de y e uma coluna por valor de x.");
  // pc stays empty when no colours are given, which keeps the constructor's single colour case.
  Eigen::ArrayXd px(nr * nc), py(nr * nc), pu(nr * nc), pv(nr * nc), pc(c.size() ? nr * nc : 0);
  for (Eigen::Index r = 0; r < nr; ++r)
    for (Eigen::Index k = 0; k < nc; ++k) {
      // Rows are laid end to end: with 3 columns, row 1, column 0 becomes point 3. x varies along
      // the columns and y along the rows.
      const auto i = r * nc + k;
      px[i] = x[k];
      py[i] = y[r];
      pu[i] = u(r, k);
      pv[i] = v(r, k);
      if (c.size()) pc[i] = c(r, k);
    }
  auto q = std::make_shared<Quiver>(std::move(px), std::move(py), std::move(pu), std::move(pv),
                                    std::move(pc), props);
  // The axes and the caller hold the same object, so later changes through the returned pointer
  // affect the artist on the axes.
  ax.add_artist(q);
  return q;
}

}  // namespace veltrano::plot
