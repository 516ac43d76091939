/*
 * Maps angle and radius data onto a disc in the axes box and back, and draws the disc's face,
 * grid, rim and numbers. The mappings, ticks, navigation and drawing read the radial range through
 * get_rlim, which lets ensure_rlim settle the autoscaled limits first. That range lives in ylim_,
 * which several axes may share. In pixels, rect_pixels fixes a square, and center and
 * radius_pixels derive from it, so the geometry follows from that one rectangle. Navigation ends
 * in set_rlim and changes radii, not angles.
 */
#include "plot/polar_axes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/ticker.h"

namespace veltrano::plot {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The fixed three decimals are trimmed from the right: "22.500" becomes "22.5". For "90.000" the
// loop stops at the point, which is then dropped, so the zero that belongs to 90 survives.
std::string degrees_label(double d) {
  // Whole degrees print without decimals; others with the fewest that tell them apart.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", d);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // An angle of -360 leaves fmod as negative zero and prints as "-0.000", so the sign has to be
  // removed here.
  if (s == "-0") s = "0";
  return s + "\u00B0";
}
}  // namespace

PolarAxes::PolarAxes(Figure* fig, QRectF position) : Axes(fig, position) {
  for (int d = 0; d < 360; d += 45) theta_grid_.push_back(d);
  grid_.on = true;
  ylim_->margin = 0;
  // The angle numbers stand above the circle like numbers of a top axis: the title clears them.
  xaxis_.side = Side::Top;
}

void PolarAxes::set_thetagrids(std::vector<double> degrees) {
  // The whole list is checked before the move, so a throw leaves the previous grid in place.
  for (double d : degrees)
    if (!std::isfinite(d)) throw PlotError("Ângulos da grade inválidos: use números finitos.");
  theta_grid_ = std::move(degrees);
}

// Labels keep the order and number of theta_grid_, because draw_decorations pairs the two by
// index.
std::vector<std::string> PolarAxes::theta_labels() const {
  std::vector<std::string> out;
  for (double d : theta_grid_) {
    // fmod keeps the sign of the angle: -90 stays -90 and is raised to 270 below, while 405
    // becomes 45.
    double w = std::fmod(d, 360.0);
    if (w < 0) w += 360;
    out.push_back(degrees_label(w));
  }
  return out;
}

// ---------------------------------------------------------------- limits

void PolarAxes::ensure_rlim() const {
  // Limits set by hand are left alone. Autoscaled ones are kept while they are valid and still
  // equal auto_rlim_, the pair written by the last run.
  if (!ylim_->autoscale) return;
  // Valid limits that are not ours were made by the base class's 2D rule: redo them.
  if (ylim_->valid && ylim_->lo == auto_rlim_.first && ylim_->hi == auto_rlim_.second) return;
  double m = 0;
  // Every axes sharing the radius contributes its artists, so the result covers the data of all of
  // them. Absolute values are used since a negative radius is drawn at the same distance on the
  // opposite side.
  for (Axes* ax : ylim_->members)
    for (const auto& a : ax->artists()) {
      const DataBounds b = a->data_bounds();
      if (b.has_y()) m = std::max({m, std::abs(b.y0), std::abs(b.y1)});
    }
  // Without data, or when the largest radius is zero or infinite, the range is 0 to 1, which keeps
  // later divisions by r1 - r0 defined.
  double hi = 1;
  if (m > 0 && std::isfinite(m)) {
    const std::vector<double> t = nice_ticks(0, m, 4);
    hi = t.back();
    // The last tick may fall short of the data. If m is 0.95 and the ticks end 0.6, 0.8, one more
    // step of 0.2 gives a limit of 1.
    if (hi < m) hi += t.size() > 1 ? t[1] - t[0] : m;
  }
  ylim_->lo = 0;
  ylim_->hi = hi;
  ylim_->valid = true;
  auto_rlim_ = {0, hi};
}

std::pair<double, double> PolarAxes::get_rlim() const {
  // Must come before get_ylim, so that valid polar limits are already in place when the base class
  // reads them.
  ensure_rlim();
  return get_ylim();
}

std::vector<double> PolarAxes::rticks() const {
  const auto [lo, hi] = get_rlim();
  // Fixed ticks outside the range are dropped. The min and max allow for limits given in
  // descending order.
  if (yaxis_.fixed_ticks) {
    std::vector<double> out;
    for (double v : *yaxis_.fixed_ticks)
      if (v >= std::min(lo, hi) && v <= std::max(lo, hi)) out.push_back(v);
    return out;
  }
  return nice_ticks(std::min(lo, hi), std::max(lo, hi), 4);
}

// ---------------------------------------------------------------- geometry

QRectF PolarAxes::rect_pixels() const {
  // The square takes the shorter side and stays centred: a 400 by 300 box gives a 300 square, 50
  // pixels in from the left and right.
  const QRectF r = Axes::rect_pixels();
  const double s = std::min(r.width(), r.height());
  return QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
}

QPointF PolarAxes::center() const { return rect_pixels().center(); }
double PolarAxes::radius_pixels() const { return rect_pixels().width() / 2; }

bool PolarAxes::contains_pixel(QPointF px) const {
  const QPointF d = px - center();
  return std::hypot(d.x(), d.y()) <= radius_pixels();
}

QPointF PolarAxes::data_to_pixels(QPointF d) const {
  const auto [r0, r1] = get_rlim();
  double th = d.x(), r = d.y();
  if (r < 0) {
    r = -r;
    th += kPi;
  }
  // Radii below r0 collapse onto the centre instead of reappearing on the far side. With limits 0
  // to 4, the point (0, -2) turns to angle pi and radius 2, so f is 0.5 and it lands halfway out
  // to the left. Radii above r1 are not clamped and fall outside the disc.
  const double f = std::max(0.0, (r - r0) / (r1 - r0));
  const double R = radius_pixels() * f;
  const QPointF c = center();
  return {c.x() + R * std::cos(th), c.y() - R * std::sin(th)};
}

QPointF PolarAxes::pixels_to_data(QPointF px) const {
  const auto [r0, r1] = get_rlim();
  const QPointF c = center();
  const double dx = px.x() - c.x(), dy = c.y() - px.y();
  double th = std::atan2(dy, dx);
  if (th < 0) th += 2 * kPi;
  const double R = radius_pixels();
  return {th, r0 + std::hypot(dx, dy) / (R > 0 ? R : 1) * (r1 - r0)};
}

int PolarAxes::segment_pieces(QPointF a, QPointF b) const {
  const double dth = std::abs(b.x() - a.x());
  // Equal angles lie on one ray, where a straight line is exact. The negated test also sends NaN
  // here.
  if (!(dth > 0) || !std::isfinite(dth)) return 1;
  const auto [r0, r1] = get_rlim();
  const double scale = radius_pixels() / std::abs(r1 - r0);
  const double r = std::max(std::abs(a.y() - r0), std::abs(b.y() - r0)) * scale;
  if (!std::isfinite(r)) return 1;
  // A chord of angle t on a circle of radius r strays r t² / 8 from the arc: a quarter pixel at
  // most. Capped, for a jump across many turns.
  const double n = std::ceil(dth * std::sqrt(2 * r));
  return n >= 2 ? static_cast<int>(std::min(n, 4096.0)) : 1;
}

// ---------------------------------------------------------------- navigation

ViewState PolarAxes::view() const {
  const auto [r0, r1] = get_rlim();
  return {{r0, r1}};
}

void PolarAxes::set_view(const ViewState& v) {
  if (v.values.size() != 2) return;
  // Limits equal to the current ones are not set again, so restoring the view already shown leaves
  // the axis untouched.
  if (get_rlim() != std::pair{v.values[0], v.values[1]}) set_rlim(v.values[0], v.values[1]);
}

void PolarAxes::pan(const ViewState& start, QPointF from, QPointF to) {
  if (start.values.size() != 2) return;
  // Works from the limits at the press, not the current ones, so successive moves of one drag do
  // not accumulate.
  const double r0 = start.values[0], r1 = start.values[1];
  const double R = radius_pixels();
  const QPointF c = center();
  const double d_from = std::hypot(from.x() - c.x(), from.y() - c.y());
  const double d_to = std::hypot(to.x() - c.x(), to.y() - c.y());
  // Close to the centre the division by d_to would make the outer limit explode, hence the two
  // pixel minimum.
  if (R <= 0 || d_from < 2 || d_to < 2) return;
  // The radius grabbed at the press is kept under the pointer.
  const double grabbed = r0 + d_from / R * (r1 - r0);
  // With limits 0 to 10 and R = 100, a press at 50 pixels grabs radius 5; dragging it to 100
  // pixels makes 5 the outer limit. The inner limit stays fixed.
  const double hi = r0 + (grabbed - r0) * R / d_to;
  if (std::isfinite(hi) && hi != r0) set_rlim(r0, hi);
}

void PolarAxes::zoom_to_rect(QRectF box) {
  box = box.normalized();
  if (box.width() < 5 && box.height() < 5) return;
  const double R = radius_pixels();
  if (!(R > 0)) return;
  const QPointF c = center();
  double far = 0;
  for (const QPointF& q : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
    far = std::max(far, std::hypot(q.x() - c.x(), q.y() - c.y()));
  // Capped at the rim, so a box reaching outside the disc cannot widen the range. With R = 100 and
  // limits 0 to 10, a farthest corner at 40 pixels gives 0 to 4.
  far = std::min(far, R);
  if (far < 2) return;
  const auto [r0, r1] = get_rlim();
  const double hi = r0 + far / R * (r1 - r0);
  if (std::isfinite(hi) && hi != r0) set_rlim(r0, hi);
}

// ---------------------------------------------------------------- drawing

QPainterPath PolarAxes::frame_path() const {
  QPainterPath p;
  p.addEllipse(center(), radius_pixels(), radius_pixels());
  return p;
}

// Replaces any clip already set on the painter and does not restore it.
void PolarAxes::clip_to_frame(QPainter& p) const { p.setClipPath(frame_path()); }

void PolarAxes::draw_face(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  if (face_.alpha() > 0) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(face_);
    p.drawPath(frame_path());
    p.restore();
  }
  // The full square is reported even when the face is transparent and nothing was painted.
  ctx.add_extent(rect_pixels());
}

void PolarAxes::draw_grid(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const QPointF c = center();
  const double R = radius_pixels();
  QColor col = with_alpha(parse_color(grid_.color), grid_.alpha);
  p.setPen(make_pen(col, ctx.px(grid_.linewidth), parse_linestyle(grid_.linestyle)));
  p.setBrush(Qt::NoBrush);
  if (grid_.which_axis != "y")
    for (double d : theta_grid_) {
      const double th = d * kPi / 180;
      p.drawLine(c, QPointF(c.x() + R * std::cos(th), c.y() - R * std::sin(th)));
    }
  if (grid_.which_axis != "x") {
    const auto [r0, r1] = get_rlim();
    for (double r : rticks()) {
      const double f = (r - r0) / (r1 - r0);
      // A circle at the centre would be a dot, and one at the outer limit would coincide with the
      // rim that draw_spines draws.
      if (f <= 1e-9 || f >= 1 - 1e-9) continue;
      p.drawEllipse(c, R * f, R * f);
    }
  }
}

void PolarAxes::draw_spines(RenderContext& ctx) const {
  // The rim is a single circle, so the bottom spine's settings stand for all four sides.
  const Spine& s = spines_[static_cast<int>(Side::Bottom)];
  if (!s.visible || s.linewidth <= 0) return;
  QPainter& p = *ctx.painter;
  QPen pen(s.color);
  pen.setWidthF(ctx.px(s.linewidth));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(center(), radius_pixels(), radius_pixels());
}

void PolarAxes::draw_decorations(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const double dpi = ctx.dpi;
  const QPointF c = center();
  const double R = radius_pixels();
  // Angle numbers around the circle.
  if (xaxis_.labels_visible) {
    const QFont f = make_font({"", xaxis_.labelsize}, dpi);
    const double lh = line_height(f, dpi), asc = font_ascent(f, dpi);
    p.setFont(f);
    p.setPen(xaxis_.label_color);
    const auto labels = theta_labels();
    const double pad = ctx.px(xaxis_.tick_pad + 2);
    for (size_t i = 0; i < theta_grid_.size(); ++i) {
      const double th = theta_grid_[i] * kPi / 180;
      const QString txt = QString::fromStdString(labels[i]);
      const double w = text_width(f, txt, dpi);
      const double ux = std::cos(th), uy = -std::sin(th);
      // Centred so that the box just clears the circle in the label's direction.
      const double half = std::abs(ux) * w / 2 + std::abs(uy) * lh / 2;
      const QPointF q(c.x() + (R + pad + half) * ux, c.y() + (R + pad + half) * uy);
      const QRectF box(q.x() - w / 2, q.y() - lh / 2, w, lh);
      p.drawText(QPointF(box.left(), box.top() + asc), txt);
      ctx.add_extent(box);
    }
  }
  // Radius numbers along one angle, inside the disc.
  if (yaxis_.labels_visible) {
    const QFont f = make_font({"", yaxis_.labelsize}, dpi);
    const double lh = line_height(f, dpi), asc = font_ascent(f, dpi);
    p.setFont(f);
    p.setPen(yaxis_.label_color);
    const auto [r0, r1] = get_rlim();
    const std::vector<double> ticks = rticks();
    const TickLabels labels = format_ticks(ticks);
    const double th = rlabel_deg_ * kPi / 180;
    for (size_t i = 0; i < ticks.size() && i < labels.labels.size(); ++i) {
      const double fr = (ticks[i] - r0) / (r1 - r0);
      // The number at the centre is skipped, but unlike in draw_grid the one on the rim is kept,
      // with a little slack for rounding.
      if (fr <= 1e-9 || fr > 1 + 1e-9) continue;
      const QString txt = QString::fromStdString(labels.labels[i]);
      const double w = text_width(f, txt, dpi);
      const QPointF q(c.x() + R * fr * std::cos(th), c.y() - R * fr * std::sin(th));
      const QRectF box(q.x() + ctx.px(1.5), q.y() - lh, w, lh);
      p.drawText(QPointF(box.left(), box.top() + asc), txt);
      ctx.add_extent(box);
    }
  }
}

}  // namespace veltrano::plot
