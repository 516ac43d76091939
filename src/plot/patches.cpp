/*
 * Builds and paints arrows, filled bands, error bars and data-free legend entries. The factories
 * at the end resolve a cycled colour where one is needed, construct the artist and hand it to the
 * axes; the constructors parse property strings once, so the drawing code works with typed
 * members. Drawing and hit testing derive pixel geometry afresh from the stored coordinates, which
 * keeps them in step with the current limits and dpi. Sizes are stored in points and become pixels
 * through dpi / 72. Line and marker samples in legends go through draw_line_handle, while bands
 * and patch proxies paint a rectangle.
 */
#include "plot/patches.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>
#include <limits>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"

namespace veltrano::plot {

namespace {

// One table serves both directions of the conversion, so a new style needs its enumerator, one row
// here and a case in Arrow::geometry.
struct StyleName {
  const char* name;
  ArrowStyle style;
};
constexpr StyleName kArrowStyles[] = {
    {"->", ArrowStyle::Arrow},         {"<-", ArrowStyle::ArrowBack},
    {"<->", ArrowStyle::ArrowBoth},    {"-|>", ArrowStyle::FilledHead},
    {"<|-|>", ArrowStyle::FilledBoth}, {"]-", ArrowStyle::BracketA},
    {"]-[", ArrowStyle::BracketBoth},  {"fancy", ArrowStyle::Fancy},
    {"simple", ArrowStyle::Simple},    {"wedge", ArrowStyle::Wedge},
};

// A zero vector yields (1, 0) instead of a division by zero, so an arrow whose ends coincide still
// has a direction and a normal for its brackets.
QPointF unit(QPointF v) {
  const double l = std::hypot(v.x(), v.y());
  return l > 0 ? v / l : QPointF(1, 0);
}

}  // namespace

// The match is exact: case and spaces count, and text outside the table throws.
ArrowStyle parse_arrowstyle(std::string_view s) {
  for (const auto& e : kArrowStyles)
    if (s == e.name) return e.style;
  throw PlotError("Estilo de seta desconhecido: '" + std::string(s) + "'");
}

std::string arrowstyle_name(ArrowStyle s) {
  for (const auto& e : kArrowStyles)
    if (s == e.style) return e.name;
  // Reached only by a value without a row in the table.
  return "->";
}

// ---------------------------------------------------------------- Arrow

Arrow::Arrow(QPointF tail, QPointF head, const ArrowProps& props) : tail_(tail), head_(head) {
  // Throws on an unknown name, so an Arrow never comes into being with an unparsed style.
  style_ = parse_arrowstyle(props.arrowstyle);
  mutation_ = props.mutation_scale;
  color_ = parse_color(props.color);
  linewidth_ = props.linewidth;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  coords_ = props.coords;
  clip_on_ = props.clip_on;
  picker_ = props.picker;
}

// Single source of the arrow's shape: draw, extent and contains all call it, so what is painted,
// measured and hit agrees. Ends are mapped to pixels first and the heads are built there, which
// keeps their size independent of the data scale.
Arrow::Geometry Arrow::geometry(double dpi) const {
  Geometry g;
  const QPointF T = to_pixels(tail_), H = to_pixels(head_);
  const double len = std::hypot(H.x() - T.x(), H.y() - T.y());
  // A NaN or infinite end leaves both paths empty, which extent reports as no extent.
  if (!std::isfinite(len)) return g;
  // The mutation scale in pixels; every head, bracket and tail width is a fraction of it. With a
  // scale of 10 at 144 dpi, m is 20, so an open head is 8 long and reaches 4 to each side of the
  // shaft.
  const double m = mutation_ * dpi / 72.0;
  const QPointF u = unit(H - T);
  // The shaft direction turned by a quarter: offsets along n give the two sides of heads, brackets
  // and tails.
  const QPointF n(-u.y(), u.x());
  // Drawn as one continuous subpath through the tip, so that the pen joins the two barbs there.
  // `dir` points out of the arrow at that tip, hence -u at the tail.
  auto open_head = [&](QPointF tip, QPointF dir) {
    const double hl = 0.4 * m, hw = 0.2 * m;
    g.stroked.moveTo(tip - hl * dir + hw * n);
    g.stroked.lineTo(tip);
    g.stroked.lineTo(tip - hl * dir - hw * n);
  };
  // The triangle goes into both paths: filled for its area, stroked so that its outline gets the
  // line width too. The returned middle of its base is where the shaft has to stop, otherwise the
  // flat end of a thick shaft would blunt the tip.
  auto filled_head = [&](QPointF tip, QPointF dir) {
    const double hl = 0.4 * m, hw = 0.2 * m;
    QPainterPath tri;
    tri.moveTo(tip);
    tri.lineTo(tip - hl * dir + hw * n);
    tri.lineTo(tip - hl * dir - hw * n);
    tri.closeSubpath();
    g.filled.addPath(tri);
    g.stroked.addPath(tri);
    return tip - hl * dir;
  };
  // `toward` points along the shaft into the arrow, so the short legs of the bracket fold inwards
  // at either end.
  auto bracket = [&](QPointF at, QPointF toward) {
    const double w = 0.5 * m, l = 0.2 * m;
    g.stroked.moveTo(at + w * n + l * toward);
    g.stroked.lineTo(at + w * n);
    g.stroked.lineTo(at - w * n);
    g.stroked.lineTo(at - w * n + l * toward);
  };
  auto shaft = [&](QPointF a, QPointF b) {
    g.stroked.moveTo(a);
    g.stroked.lineTo(b);
  };
  switch (style_) {
    case ArrowStyle::Arrow:
      shaft(T, H);
      // Without a length there is no direction to show, so the open-headed styles leave their
      // heads out.
      if (len > 0) open_head(H, u);
      break;
    case ArrowStyle::ArrowBack:
      shaft(T, H);
      if (len > 0) open_head(T, -u);
      break;
    case ArrowStyle::ArrowBoth:
      shaft(T, H);
      if (len > 0) {
        open_head(H, u);
        open_head(T, -u);
      }
      break;
    case ArrowStyle::FilledHead: {
      // Coinciding ends leave only the degenerate shaft; contains treats such an arrow as a point.
      if (len == 0) {
        shaft(T, H);
        break;
      }
      const QPointF b = filled_head(H, u);
      shaft(T, b);
      break;
    }
    case ArrowStyle::FilledBoth: {
      if (len == 0) {
        shaft(T, H);
        break;
      }
      // Both heads come before the shaft because it runs between the bases they return, not
      // between the ends themselves.
      const QPointF b = filled_head(H, u);
      const QPointF a = filled_head(T, -u);
      shaft(a, b);
      break;
    }
    case ArrowStyle::BracketA:
      shaft(T, H);
      bracket(T, u);
      break;
    case ArrowStyle::BracketBoth:
      shaft(T, H);
      bracket(T, u);
      bracket(H, -u);
      break;
    case ArrowStyle::Simple:
    case ArrowStyle::Fancy:
    // These three are a single closed outline instead of a shaft with a head added. The outline is
    // both filled and stroked, so the line width thickens the whole shape.
    case ArrowStyle::Wedge: {
      QPainterPath poly;
      if (len == 0) {
        // A small dot keeps an arrow of no length visible in these styles.
        poly.addEllipse(T, 0.1 * m, 0.1 * m);
      } else if (style_ == ArrowStyle::Wedge) {
        // A triangle with its base at the tail, 0.3 m wide in all, narrowing to a point at the
        // head.
        const double tw = 0.15 * m;
        poly.moveTo(T + tw * n);
        poly.lineTo(H);
        poly.lineTo(T - tw * n);
        poly.closeSubpath();
      } else {
        const bool simple = style_ == ArrowStyle::Simple;
        // The head is never longer than the arrow, so its base cannot fall behind the tail. With m
        // = 10 a simple head is 5 long, but on an arrow of length 3 it is cut to 3 and the base
        // lands on the tail.
        const double hl = std::min(len, (simple ? 0.5 : 0.4) * m);
        const double hw = (simple ? 0.25 : 0.35) * m;
        const double tw = (simple ? 0.1 : 0.15) * m;
        const QPointF base = H - hl * u;
        // The outline runs up one side to the head and back down the other. A simple tail has two
        // corners and constant width; a fancy tail starts from the single point T and widens
        // towards the head.
        poly.moveTo(simple ? T + tw * n : T);
        poly.lineTo(base + tw * n);
        poly.lineTo(base + hw * n);
        poly.lineTo(H);
        poly.lineTo(base - hw * n);
        poly.lineTo(base - tw * n);
        if (simple) poly.lineTo(T - tw * n);
        poly.closeSubpath();
      }
      g.filled.addPath(poly);
      g.stroked.addPath(poly);
      break;
    }
  }
  return g;
}

// Fills first without a pen, then strokes without a brush. The brush has to be off for the second
// pass, because drawPath would otherwise fill open heads and brackets as if they were closed.
void Arrow::draw(RenderContext& ctx) const {
  if (!visible_) return;
  QPainter& p = *ctx.painter;
  const Geometry g = geometry(ctx.dpi);
  const QColor c = with_alpha(color_, alpha_);
  QPen pen(c);
  pen.setWidthF(ctx.px(linewidth_));
  // Mitred joins keep the tips pointed, and flat caps end the shaft exactly at its end point.
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  if (!g.filled.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(g.filled);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(pen);
  p.drawPath(g.stroked);
  if (auto e = extent()) ctx.add_extent(*e);
}

std::optional<QRectF> Arrow::extent() const {
  if (!visible_) return std::nullopt;
  const double dpi = Artist::dpi();
  const Geometry g = geometry(dpi);
  if (g.stroked.isEmpty() && g.filled.isEmpty()) return std::nullopt;  // an end at NaN
  QRectF r = g.stroked.boundingRect().united(g.filled.boundingRect());
  // Path bounds follow the middle of the stroke, so half the line width is added on each side: 1.5
  // points at 144 dpi are 3 pixels wide and add 1.5.
  const double w = linewidth_ * dpi / 72.0 / 2;
  return r.adjusted(-w, -w, w, w);
}

// Tests the filled area first, then a widened stroke, then the distance to the tail.
bool Arrow::contains(QPointF p, double tol_px) const {
  if (!visible_) return false;
  const double dpi = Artist::dpi();
  const Geometry g = geometry(dpi);
  if (g.filled.contains(p)) return true;
  QPainterPathStroker s;
  s.setWidth(linewidth_ * dpi / 72.0 + 2 * tol_px);
  s.setCapStyle(Qt::RoundCap);
  s.setJoinStyle(Qt::RoundJoin);
  if (s.createStroke(g.stroked).contains(p)) return true;
  // A zero-length arrow is a point.
  const QPointF T = to_pixels(tail_);
  // Dividing by 144 gives half the line width in pixels, the same reach as the stroke above.
  return std::hypot(p.x() - T.x(), p.y() - T.y()) <= tol_px + linewidth_ * dpi / 144.0;
}

// ---------------------------------------------------------------- FillBetween

FillBetween::FillBetween(Eigen::ArrayXd x, Eigen::ArrayXd y1, Eigen::ArrayXd y2,
                         const FillProps& props, const QColor& color)
    : x_(std::move(x)), y1_(std::move(y1)), y2_(std::move(y2)), color_(color) {
  // A single y2 value stands for a horizontal edge and is spread over all x. It has to happen
  // before the size check, and it reads x_ because the parameter x has already been moved from.
  if (y2_.size() == 1 && x_.size() != 1) y2_ = Eigen::ArrayXd::Constant(x_.size(), y2_[0]);
  if (x_.size() != y1_.size() || x_.size() != y2_.size())
    throw PlotError("Os dados da faixa preenchida têm tamanhos diferentes.");
  auto e = parse_color(props.edgecolor);
  // The edge is kept only when it would show; an empty edge_ tells the drawing code to use no pen.
  if (e.alpha() > 0 && props.linewidth > 0) edge_ = e;
  edge_width_ = props.linewidth;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(1);
  label_ = props.label;
  coords_ = props.coords;
}

// Gives one closed polygon in pixels for each unbroken run of points: along y1 forwards, then
// along y2 backwards. With five points and a NaN at index 2, the runs 0-1 and 3-4 give two
// polygons of four corners each.
std::vector<QPolygonF> FillBetween::polygons() const {
  std::vector<QPolygonF> out;
  const PointMap t = point_map();
  Eigen::Index i = 0;
  const Eigen::Index n = x_.size();
  // Both edges mapped once; a NaN splits the band. On a logarithmic direction an edge at zero
  // or below goes down to the smallest positive double, far out of the box, as a band filled
  // from zero must.
  constexpr double kTiny = std::numeric_limits<double>::min();
  // A NaN fails the comparison and passes through unchanged, so it still splits the band on a
  // logarithmic direction.
  const auto clip = [](double v, bool log) { return log && v <= 0 ? kTiny : v; };
  std::vector<QPointF> lo(n), hi(n);
  std::vector<char> ok(n);
  for (Eigen::Index k = 0; k < n; ++k) {
    const double x = clip(x_[k], t.log_x);
    lo[k] = t.map(x, clip(y1_[k], t.log_y));
    hi[k] = t.map(x, clip(y2_[k], t.log_y));
    // Both edges must be finite: a gap in either one interrupts the band at that point.
    ok[k] = std::isfinite(lo[k].x()) && std::isfinite(lo[k].y()) && std::isfinite(hi[k].x()) &&
            std::isfinite(hi[k].y());
  }
  while (i < n) {
    while (i < n && !ok[i]) ++i;
    // The run is the half-open range [i, j), starting at the first usable point.
    Eigen::Index j = i;
    while (j < n && ok[j]) ++j;
    // False only when the data end in unusable points and no run is left.
    if (j - i >= 1) {
      QPolygonF poly;
      poly.reserve(2 * (j - i));
      for (Eigen::Index k = i; k < j; ++k) poly << lo[k];
      for (Eigen::Index k = j - 1; k >= i; --k) poly << hi[k];
      out.push_back(std::move(poly));
    }
    i = j;
  }
  return out;
}

void FillBetween::draw(RenderContext& ctx) const {
  if (!visible_) return;
  QPainter& p = *ctx.painter;
  if (edge_) {
    QPen pen(with_alpha(*edge_, alpha_));
    pen.setWidthF(ctx.px(edge_width_));
    p.setPen(pen);
  } else {
    // The painter may still hold the pen of whatever was drawn before, so having no edge must be
    // set explicitly.
    p.setPen(Qt::NoPen);
  }
  p.setBrush(with_alpha(color_, alpha_));
  // drawPolygon closes each outline, so an edge also runs along the two ends of a run, not just
  // along y1 and y2.
  for (const auto& poly : polygons()) p.drawPolygon(poly);
}

// Only the inside counts, so the tolerance is ignored. With the odd-even rule both lobes count
// where y1 and y2 cross and the polygon intersects itself.
bool FillBetween::contains(QPointF p, double) const {
  if (!visible_) return false;
  for (const auto& poly : polygons())
    if (poly.containsPoint(p, Qt::OddEvenFill)) return true;
  return false;
}

DataBounds FillBetween::data_bounds() const {
  DataBounds b;
  // Positions in other coordinate systems say nothing about the data limits, so they contribute
  // none.
  if (coords_ != Coords::Data) return b;
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    if (!std::isfinite(x_[i])) continue;
    if (!std::isfinite(y1_[i]) && !std::isfinite(y2_[i])) continue;
    b.add_x(x_[i]);
    b.add_y(y1_[i]);
    b.add_y(y2_[i]);
  }
  return b;
}

void FillBetween::add_obstacles(Obstacles& o) const {
  const PointMap t = point_map();
  const Eigen::Index n = x_.size();
  // Thins long bands: 10000 points give a stride of 5, so 2000 positions with two points each.
  // Below 4000 points the stride stays 1.
  const Eigen::Index stride = std::max<Eigen::Index>(1, n / 2000);
  for (Eigen::Index i = 0; i < n; i += stride) {
    o.points.push_back(t.map(x_[i], y1_[i]));
    o.points.push_back(t.map(x_[i], y2_[i]));
  }
}

void FillBetween::draw_legend_handle(QPainter& p, const QRectF& box, double) const {
  p.setPen(edge_ ? QPen(with_alpha(*edge_, alpha_)) : QPen(Qt::NoPen));
  p.setBrush(with_alpha(color_, alpha_));
  // A swatch of 70% of the box height, centred: in a box 10 high it runs from 1.5 to 8.5.
  const double h = box.height() * 0.7;
  p.drawRect(QRectF(box.left(), box.center().y() - h / 2, box.width(), h));
}

// ---------------------------------------------------------------- ErrorBar

ErrorBar::ErrorBar(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd yerr, Eigen::ArrayXd xerr,
                   const ErrorBarProps& props, const QColor& color)
    : x_(std::move(x)),
      y_(std::move(y)),
      yerr_(std::move(yerr)),
      xerr_(std::move(xerr)),
      color_(color) {
  // One yerr value applies to all points. An xerr must come per point, and an empty array of
  // either kind means no bars in that direction.
  if (yerr_.size() == 1 && x_.size() != 1) yerr_ = Eigen::ArrayXd::Constant(x_.size(), yerr_[0]);
  if (x_.size() != y_.size() || (yerr_.size() != 0 && yerr_.size() != x_.size()) ||
      (xerr_.size() != 0 && xerr_.size() != x_.size()))
    throw PlotError("Os dados das barras de erro têm tamanhos diferentes.");
  // Falls back to the resolved color_, since props.color may be empty when the colour comes from
  // the cycle.
  ecolor_ = props.ecolor.empty() ? color_ : parse_color(props.ecolor);
  style_ = parse_linestyle(props.linestyle);
  linewidth_ = props.linewidth;
  elinewidth_ = props.elinewidth;
  capsize_ = props.capsize;
  marker_ = parse_marker(props.marker);
  markersize_ = props.markersize;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
}

// Paints in three passes, bars with caps, then the connecting line, then the markers, so that the
// markers end up on top.
void ErrorBar::draw(RenderContext& ctx) const {
  if (!visible_ || x_.size() == 0) return;
  QPainter& p = *ctx.painter;
  const PointMap t = point_map();
  QPen epen(with_alpha(ecolor_, alpha_));
  epen.setWidthF(ctx.px(elinewidth_));
  epen.setCapStyle(Qt::FlatCap);
  p.setPen(epen);
  p.setBrush(Qt::NoBrush);
  const double cap = ctx.px(capsize_);
  // A bar that reaches zero or below on a logarithmic direction runs out of the box there.
  const QRectF box = axes() ? axes()->rect_pixels().adjusted(-50, -50, 50, 50) : QRectF();
  const auto end = [&](double x, double y) {
    QPointF q = t.map(x, y);
    if ((std::isfinite(q.x()) && std::isfinite(q.y())) || box.isNull()) return q;
    constexpr double tiny = std::numeric_limits<double>::min();
    // On a logarithmic y, a point at 2 with an error of 3 has its lower end at -1. That end is
    // mapped from the smallest positive double instead, then clamped to keep the coordinate within
    // a range the painter can handle.
    q = t.map(t.log_x && !(x > 0) ? tiny : x, t.log_y && !(y > 0) ? tiny : y);
    return QPointF(std::clamp(q.x(), box.left(), box.right()),
                   std::clamp(q.y(), box.top(), box.bottom()));
  };
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) continue;
    // A missing error drops only this bar; the point keeps its marker and its bar in the other
    // direction.
    if (yerr_.size() && std::isfinite(yerr_[i])) {
      const QPointF a = end(x_[i], y_[i] - yerr_[i]), b = end(x_[i], y_[i] + yerr_[i]);
      p.drawLine(a, b);
      if (cap > 0) {
        // The cap size is a half-width: 3 pixels give a cap 6 long, centred on the bar's end.
        p.drawLine(a - QPointF(cap, 0), a + QPointF(cap, 0));
        p.drawLine(b - QPointF(cap, 0), b + QPointF(cap, 0));
      }
    }
    if (xerr_.size() && std::isfinite(xerr_[i])) {
      const QPointF a = end(x_[i] - xerr_[i], y_[i]), b = end(x_[i] + xerr_[i], y_[i]);
      p.drawLine(a, b);
      if (cap > 0) {
        p.drawLine(a - QPointF(0, cap), a + QPointF(0, cap));
        p.drawLine(b - QPointF(0, cap), b + QPointF(0, cap));
      }
    }
  }
  const QColor c = with_alpha(color_, alpha_);
  if (style_ != LineStyle::None) {
    p.setPen(make_pen(c, ctx.px(linewidth_), style_));
    QPolygonF run;
    // Goes one step past the last point so that the final run is drawn by the same branch as a run
    // ended by a gap. The index test comes first and keeps the arrays from being read there.
    for (Eigen::Index i = 0; i <= x_.size(); ++i) {
      if (i == x_.size() || !std::isfinite(x_[i]) || !std::isfinite(y_[i])) {
        // A lone point between gaps makes no line; only its marker shows it.
        if (run.size() > 1) p.drawPolyline(run);
        run.clear();
        continue;
      }
      run << t.map(x_[i], y_[i]);
    }
  }
  if (marker_ != Marker::None) {
    const MarkerShape shape = marker_shape(marker_, ctx.px(markersize_));
    for (Eigen::Index i = 0; i < x_.size(); ++i)
      if (std::isfinite(x_[i]) && std::isfinite(y_[i]))
        draw_marker(p, shape, t.map(x_[i], y_[i]), c, c, ctx.px(1.0));
  }
}

bool ErrorBar::contains(QPointF p, double tol_px) const {
  const PointMap t = point_map();
  // The radius is the tolerance plus half the marker size in pixels: a 6 point marker at 72 dpi
  // adds 3.
  const double r = tol_px + markersize_ * dpi() / 144.0;
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    const QPointF c = t.map(x_[i], y_[i]);
    if (std::hypot(p.x() - c.x(), p.y() - c.y()) <= r) return true;
    if (yerr_.size() && distance_to_segment(p, t.map(x_[i], y_[i] - yerr_[i]),
                                            t.map(x_[i], y_[i] + yerr_[i])) <= tol_px)
      return true;
  }
  return false;
}

// Covers the whole bars, so automatic limits make room for them: y = 5 with an error of 2 adds 3
// and 7. A missing or non-finite error counts as zero, and the sign of an error does not matter.
DataBounds ErrorBar::data_bounds() const {
  DataBounds b;
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) continue;
    const double ey = yerr_.size() && std::isfinite(yerr_[i]) ? std::abs(yerr_[i]) : 0;
    const double ex = xerr_.size() && std::isfinite(xerr_[i]) ? std::abs(xerr_[i]) : 0;
    b.add_x(x_[i] - ex);
    b.add_x(x_[i] + ex);
    b.add_y(y_[i] - ey);
    b.add_y(y_[i] + ey);
  }
  return b;
}

void ErrorBar::add_obstacles(Obstacles& o) const {
  const PointMap t = point_map();
  // The points alone are reported, not the length of their bars.
  for (Eigen::Index i = 0; i < x_.size(); ++i) o.points.push_back(t.map(x_[i], y_[i]));
}

// The sample bar is as high as the box and is painted first, so the line and marker of
// draw_line_handle lie over it. Points are converted with the dpi passed in, as there is no render
// context here.
void ErrorBar::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  QPen epen(with_alpha(ecolor_, alpha_));
  epen.setWidthF(elinewidth_ * dpi / 72.0);
  p.setPen(epen);
  const double cx = box.center().x(), h = box.height() / 2;
  p.drawLine(QPointF(cx, box.center().y() - h), QPointF(cx, box.center().y() + h));
  const double cap = capsize_ * dpi / 72.0;
  if (cap > 0) {
    p.drawLine(QPointF(cx - cap, box.center().y() - h), QPointF(cx + cap, box.center().y() - h));
    p.drawLine(QPointF(cx - cap, box.center().y() + h), QPointF(cx + cap, box.center().y() + h));
  }
  draw_line_handle(p, box, dpi, with_alpha(color_, alpha_), linewidth_, style_, marker_,
                   markersize_);
}

// ---------------------------------------------------------------- proxies and handles

LegendProxy::LegendProxy(std::string label, const ProxyProps& props) {
  label_ = std::move(label);
  color_ = parse_color(props.color);
  style_ = parse_linestyle(props.linestyle);
  linewidth_ = props.linewidth;
  marker_ = parse_marker(props.marker);
  markersize_ = props.markersize;
  patch_ = props.patch;
  set_alpha(props.alpha);
}

// A patch excludes the line and marker: their settings are stored but not used.
void LegendProxy::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  if (patch_) {
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(color_, alpha_));
    const double h = box.height() * 0.7;
    p.drawRect(QRectF(box.left(), box.center().y() - h / 2, box.width(), h));
    return;
  }
  draw_line_handle(p, box, dpi, with_alpha(color_, alpha_), linewidth_, style_, marker_,
                   markersize_);
}

// Draws the line across the full box and one marker at its centre. Sizes are in points; a marker
// face or edge colour that is not given takes the line's colour.
void draw_line_handle(QPainter& p, const QRectF& box, double dpi, const QColor& color,
                      double linewidth, LineStyle style, Marker marker, double markersize,
                      std::optional<QColor> mfc, std::optional<QColor> mec) {
  const double y = box.center().y();
  if (style != LineStyle::None && linewidth > 0) {
    p.setPen(make_pen(color, linewidth * dpi / 72.0, style));
    p.setBrush(Qt::NoBrush);
    QPen pen = p.pen();
    // Replaces the cap chosen by make_pen, so that the sample ends exactly at the box edges.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
  }
  if (marker != Marker::None) {
    draw_marker(p, marker_shape(marker, markersize * dpi / 72.0), QPointF(box.center().x(), y),
                mfc.value_or(color), mec.value_or(color), dpi / 72.0);
  }
}

// ---------------------------------------------------------------- factories

std::shared_ptr<Arrow> arrow(Axes& ax, QPointF tail, QPointF head, const ArrowProps& props) {
  auto a = std::make_shared<Arrow>(tail, head, props);
  // An arrow's colour comes from its properties alone, so it is added without touching the colour
  // cycle.
  ax.add_artist(a);
  return a;
}

std::shared_ptr<FillBetween> fill_between(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y1,
                                          Eigen::ArrayXd y2, const FillProps& props) {
  // The colour is settled before construction because the artist stores a finished QColor; the
  // requested text still goes to add_cycled.
  const QColor c = ax.color_or_cycle(props.color);
  return ax.add_cycled(
      std::make_shared<FillBetween>(std::move(x), std::move(y1), std::move(y2), props, c),
      props.color);
}

std::shared_ptr<ErrorBar> errorbar(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y,
                                   Eigen::ArrayXd yerr, const ErrorBarProps& props,
                                   Eigen::ArrayXd xerr) {
  const QColor c = ax.color_or_cycle(props.color);
  return ax.add_cycled(std::make_shared<ErrorBar>(std::move(x), std::move(y), std::move(yerr),
                                                  std::move(xerr), props, c),
                       props.color);
}

}  // namespace veltrano::plot
