#include "plot/line.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/patches.h"
#include "plot/thin_stroke.h"

namespace veltrano::plot {

double distance_to_segment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double len2 = QPointF::dotProduct(ab, ab);
  double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF d = p - (a + t * ab);
  return std::hypot(d.x(), d.y());
}

namespace {

// Drops the vertices of a run that lie within `tol` pixels of the chord that replaces them
// (Douglas–Peucker, by an explicit stack). Qt's dasher works per segment, so a dense dashed run
// strokes several times faster with the same look: the path moves by less than `tol` and its
// length, which sets the dash phase, changes by far less.
void simplify_run(std::vector<QPointF>& run, double tol) {
  const size_t m = run.size();
  if (m < 3) return;
  std::vector<char> keep(m, 0);
  keep[0] = keep[m - 1] = 1;
  std::vector<std::pair<size_t, size_t>> todo{{0, m - 1}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = distance_to_segment(run[i], run[a], run[b]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > tol) {
      keep[at] = 1;
      todo.emplace_back(a, at);
      todo.emplace_back(at, b);
    }
  }
  size_t k = 0;
  for (size_t i = 0; i < m; ++i)
    if (keep[i]) run[k++] = run[i];
  run.resize(k);
}

// Visits the finite runs of a polyline given in pixels and draws each; long sorted runs are
// reduced per pixel column to first, min, max and last, which paints the same picture.
// `pieces`: the pen is solid and opaque and the device a raster, so the run may go out in
// pieces. Qt strokes a long polyline as one path whose every scanline crosses many edges (a
// dense curve at 2 px took 0.25 s); short pieces are several times faster, long segments are
// fastest alone through its line rasteriser, and a reduced run, which zigzags up and down every
// column, is fastest as segments with square caps, which cover its joins.
// `simplify`: a patterned pen on a raster; dense runs lose the vertices that change nothing.
void stroke_runs(QPainter& p, const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, const Transform& t,
                 bool decimate, bool pieces, const QRectF& clip, bool simplify = false) {
  const Eigen::Index n = x.size();
  std::vector<QPointF> run;
  run.reserve(decimate ? 4096 : static_cast<size_t>(n));
  std::vector<QLineF> segs;
  const QPen pen = p.pen();
  QPen round = pen;
  round.setCapStyle(Qt::RoundCap);
  QPen square = pen;
  square.setCapStyle(Qt::SquareCap);
  QPen flat = pen;
  flat.setCapStyle(Qt::FlatCap);
  auto flush = [&] {
    const size_t m = run.size();
    if (m == 1) p.drawPoint(run[0]);
    if (m < 2) {
      run.clear();
      return;
    }
    if (!pieces) {
      if (simplify && m > 64) simplify_run(run, 0.1);
      p.drawPolyline(run.data(), static_cast<int>(run.size()));
    } else if (decimate) {
      p.setPen(square);
      segs.clear();
      segs.reserve(m);
      for (size_t i = 0; i + 1 < m; ++i) segs.emplace_back(run[i], run[i + 1]);
      p.drawLines(segs.data(), static_cast<int>(segs.size()));
    } else if (stroke_thin_polyline(p, run.data(), m, pen)) {
      // Thin: painted from the distance to the line, without the stroker's joins.
    } else {
      // Long segments go alone through Qt's line rasteriser, which is fast at any width, with
      // flat caps and a disc on each inner end: exactly the round join. Short ones go as short
      // round-capped polylines, so that their antialiased edges are not laid over each other.
      const double long_len = std::max(8.0, 4 * pen.widthF());
      auto is_long = [&](size_t i) {
        const QPointF d = run[i + 1] - run[i];
        return d.x() * d.x() + d.y() * d.y() > long_len * long_len;
      };
      constexpr size_t kPiece = 16;
      segs.clear();
      std::vector<QPointF> joins;
      p.setPen(round);
      for (size_t i = 0; i + 1 < m;) {
        if (is_long(i)) {
          segs.emplace_back(run[i], run[i + 1]);
          if (i > 0) joins.push_back(run[i]);
          if (i + 2 < m) joins.push_back(run[i + 1]);
          ++i;
          continue;
        }
        size_t j = i + 1;
        while (j + 1 < m && j - i < kPiece && !is_long(j)) ++j;
        p.drawPolyline(run.data() + i, static_cast<int>(j - i + 1));
        i = j;
      }
      if (pen.capStyle() == Qt::RoundCap) {
        joins.push_back(run.front());
        joins.push_back(run.back());
      }
      p.setPen(flat);
      p.drawLines(segs.data(), static_cast<int>(segs.size()));
      const double r = pen.widthF() / 2;
      p.setPen(Qt::NoPen);
      p.setBrush(pen.color());
      for (const QPointF& q : joins) p.drawEllipse(q, r, r);
      p.setBrush(Qt::NoBrush);
      if (pen.capStyle() == Qt::SquareCap) {
        // The two ends keep the pen's own cap: a tiny segment there paints it.
        p.setPen(pen);
        auto end_cap = [&](QPointF e, QPointF toward) {
          const QPointF d = toward - e;
          const double l = std::hypot(d.x(), d.y());
          if (l > 0) p.drawLine(QLineF(e, e + d * (1e-3 / l)));
        };
        end_cap(run.front(), run[1]);
        end_cap(run.back(), run[m - 2]);
      }
    }
    p.setPen(pen);
    run.clear();
  };
  if (!decimate) {
    // Zoomed far in, most segments lie wholly beside the box at huge coordinates, which Qt
    // rasterises slowly: a solid run is cut there (dashed runs keep their dash phase).
    const bool cut = clip.isValid() && pen.style() == Qt::SolidLine;
    const double m = pen.widthF() + 4;
    const double L = clip.left() - m, R = clip.right() + m, T = clip.top() - m,
                 B = clip.bottom() + m;
    for (Eigen::Index i = 0; i < n; ++i) {
      if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
        flush();
        continue;
      }
      const QPointF q(t.sx * x[i] + t.ox, t.sy * y[i] + t.oy);
      if (cut && !run.empty()) {
        const QPointF& a = run.back();
        if ((a.x() < L && q.x() < L) || (a.x() > R && q.x() > R) || (a.y() < T && q.y() < T) ||
            (a.y() > B && q.y() > B)) {
          if (run.size() > 1) flush();
          run.clear();
        }
      }
      run.push_back(q);
    }
    if (cut && run.size() == 1 && !clip.contains(run[0])) run.clear();
    flush();
    return;
  }
  // Column buckets over the visible stretch only (x is sorted and free of NaN here): one point
  // before and after it keep the lines that enter and leave the box.
  const double* X = x.data();
  const double* Y = y.data();
  Eigen::Index i0 = 0, i1 = n;
  if (clip.isValid() && t.sx > 0) {
    const double xlo = (clip.left() - 2 - t.ox) / t.sx, xhi = (clip.right() + 2 - t.ox) / t.sx;
    i0 = std::lower_bound(X, X + n, xlo) - X;
    i1 = std::upper_bound(X, X + n, xhi) - X;
    i0 = std::max<Eigen::Index>(0, i0 - 1);
    i1 = std::min<Eigen::Index>(n, i1 + 1);
  }
  bool open = false;
  long long col = 0;
  Eigen::Index ifirst = 0, ilast = 0, imn = 0, imx = 0;
  double ymn = 0, ymx = 0;
  auto at = [&](Eigen::Index k) { return QPointF(t.sx * X[k] + t.ox, t.sy * Y[k] + t.oy); };
  // A column crossed by many points is covered across its whole width by their strokes; its
  // reduced path stands at a single x, so the hull of the column is filled as well.
  std::vector<QRectF> bars;
  Eigen::Index count = 0;
  auto emit_bucket = [&] {
    if (count >= 16) {
      const QPointF a = at(ifirst), b = at(ilast);
      const double ya = t.sy * ymn + t.oy, yb = t.sy * ymx + t.oy;
      bars.emplace_back(QPointF(a.x(), std::min(ya, yb)), QPointF(b.x(), std::max(ya, yb)));
    }
    // In the order the points come, without repeats.
    Eigen::Index idx[4] = {ifirst, std::min(imn, imx), std::max(imn, imx), ilast};
    Eigen::Index prev = -1;
    for (Eigen::Index k : idx) {
      if (k == prev) continue;
      run.push_back(at(k));
      prev = k;
    }
  };
  for (Eigen::Index i = i0; i < i1; ++i) {
    const double yi = Y[i];
    if (!std::isfinite(yi)) {
      if (open) emit_bucket();
      open = false;
      flush();
      continue;
    }
    // Truncation of a shifted value is floor() for every pixel we can meet, and much cheaper.
    const long long c = static_cast<long long>(t.sx * X[i] + t.ox + 1e9);
    if (open && c == col) {
      ilast = i;
      ++count;
      if (yi < ymn) {
        ymn = yi;
        imn = i;
      } else if (yi > ymx) {
        ymx = yi;
        imx = i;
      }
      continue;
    }
    if (open) emit_bucket();
    open = true;
    col = c;
    ifirst = ilast = imn = imx = i;
    ymn = ymx = yi;
    count = 1;
  }
  if (open) emit_bucket();
  flush();
  if (!bars.empty()) {
    const QPen pen = p.pen();
    p.setPen(Qt::NoPen);
    p.setBrush(pen.color());
    p.drawRects(bars.data(), static_cast<int>(bars.size()));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
  }
}

}  // namespace

Line::Line(Eigen::ArrayXd x, Eigen::ArrayXd y, const LineProps& props, const QColor& color)
    : x_(std::move(x)), y_(std::move(y)), color_(color) {
  if (x_.size() != y_.size()) throw PlotError("Os dados x e y da curva têm tamanhos diferentes.");
  linewidth_ = props.linewidth;
  style_ = parse_linestyle(props.linestyle);
  marker_ = parse_marker(props.marker);
  markersize_ = props.markersize;
  if (!props.markerfacecolor.empty()) mfc_ = parse_color(props.markerfacecolor);
  if (!props.markeredgecolor.empty()) mec_ = parse_color(props.markeredgecolor);
  mew_ = props.markeredgewidth;
  markevery_ = std::max(1, props.markevery);
  markevery_idx_ = props.markevery_indices;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
  picker_ = props.picker;
  coords_ = props.coords;
  clip_on_ = props.clip_on;
  check_x();
}

void Line::check_x() {
  x_sorted_ = true;
  for (Eigen::Index i = 1; i < x_.size(); ++i) {
    if (!(x_[i] >= x_[i - 1])) {
      x_sorted_ = false;
      break;
    }
  }
}

void Line::set_ydata(Eigen::ArrayXd y) {
  if (y.size() != x_.size()) throw PlotError("Os dados x e y da curva têm tamanhos diferentes.");
  y_ = std::move(y);
  bounds_.reset();
}

void Line::set_data(Eigen::ArrayXd x, Eigen::ArrayXd y) {
  if (x.size() != y.size()) throw PlotError("Os dados x e y da curva têm tamanhos diferentes.");
  x_ = std::move(x);
  y_ = std::move(y);
  bounds_.reset();
  check_x();
}

void Line::set_color(std::string_view c) { color_ = parse_color(c); }
void Line::set_linestyle(std::string_view s) { style_ = parse_linestyle(s); }
void Line::set_marker(std::string_view m) { marker_ = parse_marker(m); }

std::vector<QPointF> Line::pixel_points() const {
  const PointMap t = point_map();
  std::vector<QPointF> pts(static_cast<size_t>(x_.size()));
  for (Eigen::Index i = 0; i < x_.size(); ++i) pts[i] = t.map(x_[i], y_[i]);
  return pts;
}

void Line::draw(RenderContext& ctx) const {
  if (!visible_ || x_.size() == 0) return;
  QPainter& p = *ctx.painter;
  // Non-affine axes: map every point once, then stroke the pixels as they are.
  const PointMap pm = point_map();
  Transform t = pm.affine;
  Eigen::ArrayXd mx, my;
  const Eigen::ArrayXd* X = &x_;
  const Eigen::ArrayXd* Y = &y_;
  if (!pm.is_separable()) {
    mx.resize(x_.size());
    my.resize(x_.size());
    for (Eigen::Index i = 0; i < x_.size(); ++i) {
      const QPointF q = pm.map(x_[i], y_[i]);
      mx[i] = q.x();
      my[i] = q.y();
    }
    X = &mx;
    Y = &my;
    t = Transform();
  } else {
    // Logarithmic directions: the logarithms, once per draw, then the affine part as usual.
    if (pm.log_x) {
      mx = x_.unaryExpr(&PointMap::log_or_nan);
      X = &mx;
    }
    if (pm.log_y) {
      my = y_.unaryExpr(&PointMap::log_or_nan);
      Y = &my;
    }
  }
  // Lines that follow the projection between their points (arcs on polar axes): the stroke
  // goes through points cut in between; markers stay on the data points.
  Eigen::ArrayXd sx, sy;
  const Eigen::ArrayXd* SX = X;
  const Eigen::ArrayXd* SY = Y;
  if (!pm.is_separable() && axes() && x_.size() > 1) {
    std::vector<int> pieces(static_cast<size_t>(x_.size() - 1));
    Eigen::Index total = 1;
    for (Eigen::Index i = 0; i + 1 < x_.size(); ++i) {
      const QPointF a(x_[i], y_[i]), b(x_[i + 1], y_[i + 1]);
      const bool fin = std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) &&
                       std::isfinite(b.y());
      pieces[i] = fin ? axes()->segment_pieces(a, b) : 1;
      total += pieces[i];
    }
    if (total > x_.size()) {
      sx.resize(total);
      sy.resize(total);
      Eigen::Index k = 0;
      for (Eigen::Index i = 0; i + 1 < x_.size(); ++i) {
        sx[k] = mx[i];
        sy[k] = my[i];
        ++k;
        for (int j = 1; j < pieces[i]; ++j) {
          const double f = static_cast<double>(j) / pieces[i];
          const QPointF q =
              pm.map(x_[i] + f * (x_[i + 1] - x_[i]), y_[i] + f * (y_[i + 1] - y_[i]));
          sx[k] = q.x();
          sy[k] = q.y();
          ++k;
        }
      }
      sx[k] = mx[x_.size() - 1];
      sy[k] = my[x_.size() - 1];
      SX = &sx;
      SY = &sy;
    }
  }
  const QColor c = with_alpha(color_, alpha_);
  if (style_ != LineStyle::None && linewidth_ > 0) {
    const double width_px = axes() ? axes()->rect_pixels().width() : 1000;
    // Sorted x stays sorted through a logarithm while it stays positive.
    const bool decimate = pm.is_separable() && x_sorted_ && (!pm.log_x || x_[0] > 0) &&
                          style_ == LineStyle::Solid &&
                          static_cast<double>(x_.size()) > 4 * width_px + 16;
    const QRectF clip = clip_on_ && axes() ? axes()->rect_pixels() : QRectF();
    const bool raster = p.device() && p.device()->devType() == QInternal::Image;
    const bool solid = style_ == LineStyle::Solid;
    p.setBrush(Qt::NoBrush);
    if (raster && solid && c.alpha() < 255 && c.alpha() > 0) {
      // Pieces would overlap and darken where they meet: paint opaque on a layer, then lay the
      // layer down at the line's opacity (vector output keeps one translucent path instead).
      const QRect device(0, 0, p.device()->width(), p.device()->height());
      const QRect dev =
          clip.isValid() ? p.transform().mapRect(clip).toAlignedRect().intersected(device) : device;
      if (!dev.isEmpty()) {
        QImage layer(dev.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
          QPainter lp(&layer);
          lp.setRenderHints(p.renderHints());
          lp.setTransform(p.transform() * QTransform::fromTranslate(-dev.x(), -dev.y()));
          QColor opaque = c;
          opaque.setAlpha(255);
          lp.setPen(make_pen(opaque, ctx.px(linewidth_), style_));
          stroke_runs(lp, *SX, *SY, t, decimate, true, clip);
        }
        p.save();
        p.resetTransform();
        p.setClipping(false);
        p.setOpacity(p.opacity() * c.alphaF());
        p.drawImage(dev.topLeft(), layer);
        p.restore();
      }
    } else {
      p.setPen(make_pen(c, ctx.px(linewidth_), style_));
      stroke_runs(p, *SX, *SY, t, decimate, raster && solid && c.alpha() == 255, clip,
                  raster && !solid);
    }
  }
  if (marker_ != Marker::None) {
    const MarkerShape shape = marker_shape(marker_, ctx.px(markersize_));
    const QColor face = with_alpha(mfc_.value_or(color_), alpha_);
    const QColor edge = with_alpha(mec_.value_or(color_), alpha_);
    const double ew = ctx.px(mew_);
    // Raster output without rotation or scale copies one painted marker to every point (small
    // markers only: a stamp holds the marker's whole square).
    const bool stamp = p.device() && p.device()->devType() == QInternal::Image &&
                       p.transform().type() <= QTransform::TxTranslate &&
                       ctx.px(markersize_) <= 128 && ew <= 32;
    const QTransform device = p.transform();
    std::optional<MarkerStamps> stamps;
    if (stamp) {
      stamps.emplace(shape, face, edge, ew, p.renderHints());
      p.save();
      p.resetTransform();
    }
    auto one = [&](Eigen::Index i) {
      if (i < 0 || i >= x_.size() || !std::isfinite(x_[i]) || !std::isfinite(y_[i])) return;
      const QPointF at = t.map((*X)[i], (*Y)[i]);
      if (stamps)
        stamps->draw(p, device.map(at));
      else
        draw_marker(p, shape, at, face, edge, ew);
    };
    if (!markevery_idx_.empty()) {
      for (int i : markevery_idx_) one(i);
    } else {
      for (Eigen::Index i = 0; i < x_.size(); i += markevery_) one(i);
    }
    if (stamp) p.restore();
  }
}

std::optional<QRectF> Line::extent() const {
  if (!visible_ || x_.size() == 0) return std::nullopt;
  const PointMap t = point_map();
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) continue;
    const QPointF q = t.map(x_[i], y_[i]);
    x0 = std::min(x0, q.x());
    x1 = std::max(x1, q.x());
    y0 = std::min(y0, q.y());
    y1 = std::max(y1, q.y());
  }
  if (x0 > x1) return std::nullopt;
  QRectF r(QPointF(x0, y0), QPointF(x1, y1));
  if (clip_on_ && axes()) r = r.intersected(axes()->rect_pixels());
  return r;
}

std::vector<int> Line::points_near(QPointF p, double tol_px) const {
  std::vector<int> out;
  const auto pts = pixel_points();
  const size_t n = pts.size();
  auto finite = [&](size_t i) { return std::isfinite(pts[i].x()) && std::isfinite(pts[i].y()); };
  for (size_t i = 0; i < n; ++i) {
    if (!finite(i)) continue;
    if (std::hypot(pts[i].x() - p.x(), pts[i].y() - p.y()) <= tol_px) out.push_back(int(i));
  }
  if (!out.empty() || style_ == LineStyle::None) return out;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!finite(i) || !finite(i + 1)) continue;
    if (distance_to_segment(p, pts[i], pts[i + 1]) <= tol_px) out.push_back(int(i));
  }
  return out;
}

bool Line::contains(QPointF p, double tol_px) const {
  if (!visible_ || x_.size() == 0) return false;
  if (clip_on_ && axes() &&
      !axes()->rect_pixels().adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p))
    return false;
  const double dpi = Artist::dpi();
  double tol = tol_px + (style_ != LineStyle::None ? linewidth_ * dpi / 72.0 / 2 : 0);
  if (marker_ != Marker::None) tol = std::max(tol, tol_px + markersize_ * dpi / 72.0 / 2);
  return !points_near(p, tol).empty();
}

DataBounds Line::data_bounds() const {
  if (coords_ != Coords::Data) return {};
  if (bounds_) return *bounds_;
  DataBounds b;
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    // A point counts only when both coordinates are finite.
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) continue;
    b.add_x(x_[i]);
    b.add_y(y_[i]);
  }
  bounds_ = b;
  return b;
}

void Line::add_obstacles(Obstacles& o) const {
  const PointMap t = point_map();
  const Eigen::Index n = x_.size();
  // Sampled: the placement needs the shape, not every point of a long series.
  const Eigen::Index stride = std::max<Eigen::Index>(1, n / 4000);
  QPointF prev;
  bool have = false;
  for (Eigen::Index i = 0; i < n; i += stride) {
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) {
      have = false;
      continue;
    }
    const QPointF q = t.map(x_[i], y_[i]);
    o.points.push_back(q);
    if (have && style_ != LineStyle::None) o.segments.emplace_back(prev, q);
    prev = q;
    have = true;
  }
}

void Line::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  draw_legend_handle(p, box, dpi, alpha_);
}

void Line::draw_legend_handle(QPainter& p, const QRectF& box, double dpi, double alpha) const {
  draw_line_handle(p, box, dpi, with_alpha(color_, alpha), linewidth_, style_, marker_,
                   markersize_, mfc_ ? std::optional(with_alpha(*mfc_, alpha)) : std::nullopt,
                   mec_ ? std::optional(with_alpha(*mec_, alpha)) : std::nullopt);
}

std::shared_ptr<Line> Line::with_data(Eigen::ArrayXd x, Eigen::ArrayXd y) const {
  LineProps props;
  props.linewidth = linewidth_;
  props.markersize = markersize_;
  props.markeredgewidth = mew_;
  props.markevery = markevery_;
  props.markevery_indices = markevery_idx_;
  props.alpha = alpha_;
  props.zorder = zorder_;
  props.label = label_;
  props.picker = picker_;
  props.coords = coords_;
  props.clip_on = clip_on_;
  auto l = std::make_shared<Line>(std::move(x), std::move(y), props, color_);
  l->style_ = style_;
  l->marker_ = marker_;
  l->mfc_ = mfc_;
  l->mec_ = mec_;
  l->visible_ = visible_;
  l->attach(axes(), axes() ? nullptr : figure());
  return l;
}

// ---------------------------------------------------------------- HLine

HLine::HLine(double y, double xmin, double xmax, const LineProps& props, const QColor& color)
    : y_(y), xmin_(xmin), xmax_(xmax), color_(color) {
  linewidth_ = props.linewidth;
  style_ = parse_linestyle(props.linestyle);
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
  picker_ = props.picker;
  coords_ = Coords::Data;
}

QLineF HLine::pixel_line() const {
  if (!axes()) return {};
  const QRectF r = axes()->rect_pixels();
  const QPointF py = axes()->to_pixels(QPointF(0, y_), Coords::Data);
  return QLineF(r.left() + xmin_ * r.width(), py.y(), r.left() + xmax_ * r.width(), py.y());
}

void HLine::draw(RenderContext& ctx) const {
  if (!visible_ || !axes() || !std::isfinite(y_)) return;
  QPainter& p = *ctx.painter;
  p.setPen(make_pen(with_alpha(color_, alpha_), ctx.px(linewidth_), style_));
  p.drawLine(pixel_line());
}

bool HLine::contains(QPointF p, double tol_px) const {
  if (!visible_ || !axes() || !std::isfinite(y_)) return false;
  const QLineF l = pixel_line();
  return distance_to_segment(p, l.p1(), l.p2()) <= tol_px + linewidth_ * dpi() / 144;
}

DataBounds HLine::data_bounds() const {
  DataBounds b;
  b.add_y(y_);
  return b;
}

void HLine::add_obstacles(Obstacles& o) const {
  if (!axes()) return;
  const QRectF r = axes()->rect_pixels();
  const QPointF py = axes()->to_pixels(QPointF(0, y_), Coords::Data);
  o.segments.emplace_back(QPointF(r.left(), py.y()), QPointF(r.right(), py.y()));
}

void HLine::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  draw_line_handle(p, box, dpi, with_alpha(color_, alpha_), linewidth_, style_, Marker::None, 0);
}

// ---------------------------------------------------------------- factories

std::shared_ptr<Line> plot(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y, const LineProps& props) {
  const QColor c = ax.color_or_cycle(props.color);
  return ax.add_cycled(std::make_shared<Line>(std::move(x), std::move(y), props, c), props.color);
}

std::shared_ptr<HLine> axhline(Axes& ax, double y, const LineProps& props, double xmin,
                               double xmax) {
  const QColor c = ax.color_or_cycle(props.color);
  return ax.add_cycled(std::make_shared<HLine>(y, xmin, xmax, props, c), props.color);
}

}  // namespace veltrano::plot
