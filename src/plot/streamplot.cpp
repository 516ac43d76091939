/*
 * Traces evenly spaced streamlines through a gridded vector field and paints them with one arrow
 * head each. The grid is mapped to the unit square, where seeds are tried from the border inwards;
 * each accepted seed is integrated forwards, then backwards, and its points go into a shared
 * occupancy table that stops later lines from crowding it. Finished lines are converted back to
 * data coordinates once, in the Streamplot constructor. Drawing, hit tests and obstacles then only
 * map those stored points to pixels, so a change of view needs no new integration.
 */
#include "plot/streamplot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/line.h"
#include "plot/patches.h"

namespace veltrano::plot {

namespace {

// Field::sample finds its cell by plain multiplication, which holds only for a uniform, increasing
// grid. The mean step is taken from the two ends, and each gap may differ from it by a millionth
// of a step. Fewer than two values, a non-finite value or a decreasing axis all fail.
bool evenly_spaced(const Eigen::ArrayXd& v) {
  if (v.size() < 2 || !v.allFinite()) return false;
  const double step = (v[v.size() - 1] - v[0]) / static_cast<double>(v.size() - 1);
  if (!(step > 0) || !std::isfinite(step)) return false;
  for (Eigen::Index i = 1; i < v.size(); ++i)
    if (std::abs(v[i] - v[i - 1] - step) > 1e-6 * step) return false;
  return true;
}

// The field in coordinates of the unit square over the grid, normalised to unit speed: time is
// arc length there.
struct Field {
  // References only: the arrays passed to integrate_streamlines must outlive the Field. Rows
  // follow y and columns follow x.
  const Eigen::ArrayXXd& u;
  const Eigen::ArrayXXd& v;
  const Eigen::ArrayXXd& c;
  Eigen::Index nx, ny;
  double lx, ly;

  // Bilinear interpolation between the four nodes around (s, t), with positions outside the square
  // taken at its border. A NaN node spoils each cell it touches, even where its weight is 0, so
  // the hole is as large as those cells.
  double sample(const Eigen::ArrayXXd& a, double s, double t) const {
    const double gx = std::clamp(s, 0.0, 1.0) * static_cast<double>(nx - 1);
    const double gy = std::clamp(t, 0.0, 1.0) * static_cast<double>(ny - 1);
    // The last cell also serves the far border: with nx = 5 and s = 1, gx is 4, i is held at 3 and
    // fx becomes 1, so column i + 1 stays in range. This needs nx and ny of at least 2, which
    // evenly_spaced ensures.
    const Eigen::Index i = std::min<Eigen::Index>(nx - 2, static_cast<Eigen::Index>(gx));
    const Eigen::Index j = std::min<Eigen::Index>(ny - 2, static_cast<Eigen::Index>(gy));
    const double fx = gx - static_cast<double>(i), fy = gy - static_cast<double>(j);
    return (a(j, i) * (1 - fx) + a(j, i + 1) * fx) * (1 - fy) +
           (a(j + 1, i) * (1 - fx) + a(j + 1, i + 1) * fx) * fy;
  }
  // Unit direction at (s, t); false where the field vanishes or is not finite.
  bool dir(double s, double t, double sign, double& ds, double& dt) const {
    // Dividing by the extents turns data units into unit-square units; without it the direction
    // would be wrong whenever lx and ly differ.
    const double a = sample(u, s, t) / lx, b = sample(v, s, t) / ly;
    const double m = std::hypot(a, b);
    // Written as a negated comparison so that NaN is rejected too.
    if (!(m > 1e-300) || !std::isfinite(m)) return false;
    ds = sign * a / m;
    dt = sign * b / m;
    return true;
  }
};

// Points of the lines drawn so far, bucketed by the separation distance: a new line stops when it
// comes closer than half the separation to another line (or to an older part of itself), and a
// new line starts only where no line is nearer than (nine tenths of) the separation.
struct Occupancy {
  double sep;
  int n;
  struct Pt {
    double s, t, arc;
    int line;
  };
  // A grid of n by n square buckets, stored row by row along t.
  std::vector<std::vector<Pt>> buckets;
  // Indexed by line id, so a line needs its entry here before near() can meet one of its points.
  // Dead lines keep their points in the buckets and are skipped on reading.
  std::vector<bool> dead;  // lines dropped as too short

  Occupancy(double separation)
      : sep(separation), n(std::max(1, static_cast<int>(std::ceil(1 / separation)))) {
    buckets.resize(static_cast<size_t>(n * n));
  }
  // The clamp puts s or t = 1, and search ranges reaching past the border, into the outermost
  // buckets.
  int bucket(double v) const { return std::clamp(static_cast<int>(v / sep), 0, n - 1); }
  void add(double s, double t, double arc, int line) {
    buckets[static_cast<size_t>(bucket(t) * n + bucket(s))].push_back({s, t, arc, line});
  }
  // Smallest distance from (s, t) to a live point, ignoring line `self` within `own_gap` of arc
  // length from `arc` (and, when skip_start, its points near its start).
  template <class F>
  void near(double s, double t, double radius, F&& visit) const {
    const int i0 = bucket(s - radius), i1 = bucket(s + radius);
    const int j0 = bucket(t - radius), j1 = bucket(t + radius);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i)
        for (const Pt& p : buckets[static_cast<size_t>(j * n + i)]) {
          if (dead[static_cast<size_t>(p.line)]) continue;
          if (std::hypot(p.s - s, p.t - t) < radius && !visit(p)) return;
        }
  }
};

// Projects the point onto the line through a and b and holds the foot between the ends; a segment
// of zero length counts as the point a.
double dist_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// One direction of a line, starting with the seed itself; length is arc length in the unit square.
struct Run {
  std::vector<std::array<double, 2>> pts;
  double length = 0;
  bool closed = false;
};

// Dormand-Prince 5(4) with the local error held below tol; steps stay below a third of the
// separation so that no line is jumped over. sign is +1 forward, -1 backward.
Run integrate(const Field& f, Occupancy& occ, double s0, double t0, double sign, int id,
              double max_len, double tol) {
  static constexpr double a21 = 1.0 / 5;
  static constexpr double a31 = 3.0 / 40, a32 = 9.0 / 40;
  static constexpr double a41 = 44.0 / 45, a42 = -56.0 / 15, a43 = 32.0 / 9;
  static constexpr double a51 = 19372.0 / 6561, a52 = -25360.0 / 2187, a53 = 64448.0 / 6561,
                          a54 = -212.0 / 729;
  static constexpr double a61 = 9017.0 / 3168, a62 = -355.0 / 33, a63 = 46732.0 / 5247,
                          a64 = 49.0 / 176, a65 = -5103.0 / 18656;
  static constexpr double b1 = 35.0 / 384, b3 = 500.0 / 1113, b4 = 125.0 / 192, b5 = -2187.0 / 6784,
                          b6 = 11.0 / 84;
  static constexpr double e1 = 71.0 / 57600, e3 = -71.0 / 16695, e4 = 71.0 / 1920,
                          e5 = -17253.0 / 339200, e6 = 22.0 / 525, e7 = -1.0 / 40;
  // The field has unit speed, so h is very nearly the distance covered. A rejected step goes back
  // to the top of the loop with a smaller h and the same position, and an accepted one may exceed
  // max_len slightly because the limit is tested before stepping.
  Run run;
  const double sep = occ.sep, test = 0.5 * sep;
  const double hmax = 0.3 * sep, hmin = 1e-6 * sep;
  const bool may_close = sign > 0;
  double s = s0, t = t0, h = hmax;
  run.pts.push_back({s, t});
  // Zeroed because each stage multiplies all of the first five slopes, with 0 for those not yet
  // computed; an uninitialised NaN would survive that.
  double k[7][2] = {};
  while (run.length < max_len) {
    if (!f.dir(s, t, sign, k[0][0], k[0][1])) break;
    bool ok = true;
    // Evaluates slope i from the earlier ones. After one failure the remaining stages do nothing,
    // and ok tells the caller.
    const auto stage = [&](int i, double c1, double c2, double c3, double c4, double c5) {
      if (!ok) return;
      const double ss =
          s + h * (c1 * k[0][0] + c2 * k[1][0] + c3 * k[2][0] + c4 * k[3][0] + c5 * k[4][0]);
      const double tt =
          t + h * (c1 * k[0][1] + c2 * k[1][1] + c3 * k[2][1] + c4 * k[3][1] + c5 * k[4][1]);
      ok = f.dir(ss, tt, sign, k[i][0], k[i][1]);
    };
    stage(1, a21, 0, 0, 0, 0);
    stage(2, a31, a32, 0, 0, 0);
    stage(3, a41, a42, a43, 0, 0);
    stage(4, a51, a52, a53, a54, 0);
    stage(5, a61, a62, a63, a64, a65);
    double ns = 0, nt = 0;
    if (ok) {
      ns = s + h * (b1 * k[0][0] + b3 * k[2][0] + b4 * k[3][0] + b5 * k[4][0] + b6 * k[5][0]);
      nt = t + h * (b1 * k[0][1] + b3 * k[2][1] + b4 * k[3][1] + b5 * k[4][1] + b6 * k[5][1]);
      // The seventh slope, taken at the new point, is used only for the error estimate.
      ok = f.dir(ns, nt, sign, k[6][0], k[6][1]);
    }
    if (!ok) {
      // A stage met a zero or a hole of the field: creep up to it with smaller steps.
      if (h <= hmin) break;
      h = std::max(hmin, h * 0.25);
      continue;
    }
    double err = 0;
    for (int d = 0; d < 2; ++d) {
      const double e = h * (e1 * k[0][d] + e3 * k[2][d] + e4 * k[3][d] + e5 * k[4][d] +
                            e6 * k[5][d] + e7 * k[6][d]);
      err += e * e;
    }
    err = std::sqrt(err);
    // The error estimate shrinks with the fifth power of h, hence the exponent 0.2. An error of 32
    // tol gives 0.9 * 0.5 = 0.45, so the step is retried at less than half its size.
    const double grow = err > 0 ? 0.9 * std::pow(tol / err, 0.2) : 5.0;
    // At hmin the step is accepted whatever its error, otherwise the loop could repeat it
    // endlessly.
    if (err > tol && h > hmin) {
      h = std::max(hmin, h * std::max(0.2, grow));
      continue;
    }
    // Leaving the domain: end on its border.
    if (ns < 0 || ns > 1 || nt < 0 || nt > 1) {
      double frac = 1;
      const auto clip = [&](double a, double b) {
        // Fraction of the step at which a coordinate reaches the border: going from 0.95 to 1.05
        // gives 0.05 / 0.1 = 0.5. The smaller fraction of the two directions wins, as that border
        // is met first.
        if (b < 0) frac = std::min(frac, a / (a - b));
        if (b > 1) frac = std::min(frac, (1 - a) / (b - a));
      };
      clip(s, ns);
      clip(t, nt);
      const double cs = std::clamp(s + frac * (ns - s), 0.0, 1.0);
      const double ct = std::clamp(t + frac * (nt - t), 0.0, 1.0);
      run.pts.push_back({cs, ct});
      run.length += frac * std::hypot(ns - s, nt - t);
      break;
    }
    const double step = std::hypot(ns - s, nt - t);
    const double arc = run.length + step;
    // Back at the start after a round: the orbit is closed.
    const bool near_start = may_close && arc > 4 * sep && std::hypot(ns - s0, nt - t0) < 2 * sep;
    if (near_start && dist_to_segment(s0, t0, s, t, ns, nt) < 0.25 * sep) {
      // Ending exactly on the seed leaves no gap in the drawn loop.
      run.pts.push_back({s0, t0});
      run.length += std::hypot(s0 - s, t0 - t);
      run.closed = true;
      break;
    }
    bool blocked = false;
    // Backward arcs are negative, so the difference of two arcs is the distance along the line
    // even across the seed: points at +1 and -1 separations are 2 apart and do not block each
    // other.
    const double signed_arc = sign * arc;
    occ.near(ns, nt, test, [&](const Occupancy::Pt& p) {
      if (p.line == id) {
        if (std::abs(p.arc - signed_arc) < 3 * sep) return true;   // the part just drawn
        // Without this exception an orbit coming round would be stopped by its own first points
        // before it could close.
        if (near_start && std::abs(p.arc) < 3 * sep) return true;  // closing in on the start
      }
      blocked = true;
      return false;
    });
    if (blocked) break;
    s = ns;
    t = nt;
    run.pts.push_back({s, t});
    run.length = arc;
    // Registered at once, so that the line can also be stopped by an older part of itself, as in a
    // tight spiral.
    occ.add(s, t, signed_arc, id);
    // Growth is limited to five times per step and to hmax, which is below the 0.5 sep blocking
    // radius.
    h = std::min(hmax, h * std::min(5.0, grow));
  }
  return run;
}

}  // namespace

// Lines come out in the order of their seeds, each running along the flow. Throws PlotError on a
// bad grid, mismatched array shapes or options out of range; c may be empty, and the values are
// then NaN.
std::vector<Streamline> integrate_streamlines(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                              const Eigen::ArrayXXd& u, const Eigen::ArrayXXd& v,
                                              const Eigen::ArrayXXd& c, const StreamOptions& opts) {
  // Checked first, because the extents lx and ly used as divisors below must be positive.
  if (!evenly_spaced(x) || !evenly_spaced(y))
    throw PlotError(
        "Linhas de corrente: x e y devem ser crescentes, finitos e igualmente "
        "espaçados, com ao menos 2 valores.");
  const auto nx = x.size(), ny = y.size();
  if (u.rows() != ny || u.cols() != nx || v.rows() != ny || v.cols() != nx ||
      (c.size() != 0 && (c.rows() != ny || c.cols() != nx)))
    throw PlotError(
        "Linhas de corrente: u, v e as cores devem ter uma linha por valor de y e uma "
        "coluna por valor de x.");
  // The upper limit on density bounds the work: 30 means 900 separations across and 1800 * 1800
  // seeds.
  if (!(opts.density > 0) || !std::isfinite(opts.density) || opts.density > 30 ||
      !(opts.max_length > 0) || !std::isfinite(opts.max_length) || !(opts.tolerance > 0) ||
      !std::isfinite(opts.min_length))
    throw PlotError("Linhas de corrente: densidade, comprimentos ou tolerância inválidos.");
  const double lx = x[nx - 1] - x[0], ly = y[ny - 1] - y[0];
  const Field f{u, v, c, nx, ny, lx, ly};
  // Lines about a thirtieth of the domain apart at density 1.
  const int cells = std::max(1, static_cast<int>(std::lround(30 * opts.density)));
  Occupancy occ(1.0 / cells);

  // Seeds on a lattice twice as fine as the separation, from the border inwards, so that lines
  // entering the domain are found first.
  const int m = 2 * cells;
  std::vector<int> order;
  order.reserve(static_cast<size_t>(m * m));
  // Walks square rings: first row, last column, last row backwards, first column backwards. The
  // two conditions keep a ring of a single row or column from being walked twice.
  for (int x0 = 0, y0 = 0, x1 = m - 1, y1 = m - 1; x0 <= x1 && y0 <= y1; ++x0, ++y0, --x1, --y1) {
    for (int i = x0; i <= x1; ++i) order.push_back(y0 * m + i);
    for (int j = y0 + 1; j <= y1; ++j) order.push_back(j * m + x1);
    if (y1 > y0)
      for (int i = x1 - 1; i >= x0; --i) order.push_back(y1 * m + i);
    if (x1 > x0)
      for (int j = y1 - 1; j > y0; --j) order.push_back(j * m + x0);
  }

  std::vector<Streamline> out;
  int id = -1;
  for (int seed : order) {
    // Centre of the lattice cell, column from the remainder and row from the integer division. At
    // density 1, m is 60 and seed 61 is column 1, row 1, at 1.5 / 60 = 0.025 both ways.
    const double s0 = (seed % m + 0.5) / m, t0 = (seed / m + 0.5) / m;
    bool free = true;
    // The visitor returns false on the first hit, which also ends the search.
    occ.near(s0, t0, 0.9 * occ.sep, [&](const Occupancy::Pt&) { return free = false; });
    if (!free) continue;
    double ds, dt;
    // Tested before an id is taken, so that ids and entries of dead stay in step.
    if (!f.dir(s0, t0, 1, ds, dt)) continue;
    ++id;
    occ.dead.push_back(false);
    // integrate() registers only the points it steps to, so the seed is added here, at arc 0.
    occ.add(s0, t0, 0, id);
    Run fwd = integrate(f, occ, s0, t0, 1, id, opts.max_length, opts.tolerance);
    Run back;
    // A closed orbit already covers the whole line, so going backwards would draw it again.
    // Otherwise the backward part gets only what is left of the maximum length.
    if (!fwd.closed && fwd.length < opts.max_length)
      back = integrate(f, occ, s0, t0, -1, id, opts.max_length - fwd.length, opts.tolerance);
    if (fwd.length + back.length < opts.min_length) {
      // Gives the space back: seeds tried later may start where this short line ran.
      occ.dead[static_cast<size_t>(id)] = true;
      continue;
    }
    Streamline line;
    line.closed = fwd.closed;
    const auto add = [&](const std::array<double, 2>& q) {
      line.points.emplace_back(x[0] + q[0] * lx, y[0] + q[1] * ly);
      line.values.push_back(c.size() ? f.sample(c, q[0], q[1]) : std::nan(""));
    };
    // The backward part is reversed and stops before index 0, the seed, which fwd also holds. With
    // back = {seed, b1, b2} this adds b2, b1, and the forward points follow from the seed on.
    for (size_t i = back.pts.size(); i-- > 1;) add(back.pts[i]);
    for (const auto& q : fwd.pts) add(q);
    // A single point can get here when min_length is zero or negative; draw() reads two values per
    // line and relies on this test.
    if (line.points.size() >= 2) out.push_back(std::move(line));
  }
  return out;
}

// ---------------------------------------------------------------- the artist

Streamplot::Streamplot(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, const Eigen::ArrayXXd& u,
                       const Eigen::ArrayXXd& v, const Eigen::ArrayXXd& c, const StreamProps& props)
    : colored_(c.size() != 0) {
  color_ = parse_color(props.color);
  if (!(props.linewidth >= 0) || !std::isfinite(props.linewidth) || !(props.arrowsize >= 0) ||
      !std::isfinite(props.arrowsize))
    throw PlotError("Linhas de corrente: espessura ou tamanho das setas inválidos.");
  // This also validates x and y, so their first and last elements can be read below.
  lines_ = integrate_streamlines(x, y, u, v, c, props.options);
  x0_ = x[0];
  x1_ = x[x.size() - 1];
  y0_ = y[0];
  y1_ = y[y.size() - 1];
  mapping_ = make_mapping(props.mapping, props.cmap, props.vmin, props.vmax, c.data(),
                          static_cast<size_t>(c.size()));
  linewidth_ = props.linewidth;
  arrowsize_ = props.arrowsize;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
  picker_ = props.picker;
}

// Without colour values the argument is ignored, which is why callers can pass 0.
QColor Streamplot::color_at(double value) const {
  return with_alpha(colored_ ? mapping_->color(value) : color_, alpha_);
}

namespace {

// Point and unit direction at half the length of a pixel polyline, and where it lies: on the
// segment from point `seg` at fraction `frac` of it.
bool midpoint(const std::vector<QPointF>& px, QPointF& at, QPointF& dir, size_t* seg = nullptr,
              double* frac = nullptr) {
  double total = 0;
  for (size_t i = 1; i < px.size(); ++i)
    total += std::hypot(px[i].x() - px[i - 1].x(), px[i].y() - px[i - 1].y());
  // Also refuses a NaN length, which comes from points that do not map to pixels.
  if (!(total > 0)) return false;
  double acc = 0;
  for (size_t i = 1; i < px.size(); ++i) {
    const QPointF d = px[i] - px[i - 1];
    const double len = std::hypot(d.x(), d.y());
    // With segments of 3 and 5 px the half length is 4, so the second segment is chosen at
    // fraction (4 - 3) / 5 = 0.2. Segments of zero length are passed over because they have no
    // direction.
    if (acc + len >= total / 2 && len > 0) {
      at = px[i - 1] + (total / 2 - acc) / len * d;
      dir = d / len;
      if (seg) *seg = i - 1;
      if (frac) *frac = (total / 2 - acc) / len;
      return true;
    }
    acc += len;
  }
  return false;
}

}  // namespace

// Entry i belongs to lines_[i]: a line without a midpoint gets an empty polygon and a NaN value to
// keep the indices aligned. An arrow size of 0 returns an empty list instead.
std::vector<QPolygonF> Streamplot::arrow_polygons(double dpi, std::vector<double>* values) const {
  std::vector<QPolygonF> out;
  if (values) values->clear();
  if (arrowsize_ <= 0) return out;
  const PointMap m = point_map();
  // In points, so that heads read alike on screen and in prints: wide enough to tell the
  // direction at a glance, growing with thick lines.
  const double hl = arrowsize_ * std::max(7.0, 4.5 * linewidth_) * dpi / 72.0, hw = 0.45 * hl;
  for (const auto& line : lines_) {
    std::vector<QPointF> px;
    px.reserve(line.points.size());
    for (const QPointF& q : line.points) px.push_back(m.map(q.x(), q.y()));
    QPointF at, d;
    size_t seg = 0;
    double frac = 0;
    if (!midpoint(px, at, d, &seg, &frac)) {
      out.emplace_back();
      if (values) values->push_back(std::nan(""));
      continue;
    }
    // The value where the head sits (points crowd where steps are short, as near a charge).
    if (values)
      values->push_back(line.values[seg] + frac * (line.values[seg + 1] - line.values[seg]));
    // Normal to the direction in pixels, so the head keeps its shape whatever the scales of the
    // axes. The tip lies hl / 2 ahead of the midpoint and the base as far behind it.
    const QPointF n(-d.y(), d.x());
    QPolygonF tri;
    tri << at + hl / 2 * d << at - hl / 2 * d + hw * n << at - hl / 2 * d - hw * n;
    out.push_back(std::move(tri));
  }
  return out;
}

void Streamplot::draw(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const PointMap m = point_map();
  QPen pen;
  pen.setWidthF(ctx.px(linewidth_));
  pen.setJoinStyle(Qt::RoundJoin);
  // Runs of one colour meet end to end; round ends close the seams at bends (opaque lines only,
  // where the overlap cannot show).
  pen.setCapStyle(alpha_ >= 1 ? Qt::RoundCap : Qt::FlatCap);
  p.setBrush(Qt::NoBrush);
  std::vector<QPointF> px;
  QRectF ext;
  for (const auto& line : lines_) {
    px.clear();
    for (const QPointF& q : line.points) px.push_back(m.map(q.x(), q.y()));
    if (px.size() < 2) continue;
    ext = ext.united(QPolygonF(QList<QPointF>(px.begin(), px.end())).boundingRect());
    if (!colored_) {
      pen.setColor(color_at(0));
      p.setPen(pen);
      p.drawPolyline(px.data(), static_cast<int>(px.size()));
      continue;
    }
    // Each segment takes the colour of its middle; segments of one colour are drawn together.
    size_t start = 0;
    QRgb run_color = color_at(0.5 * (line.values[0] + line.values[1])).rgba();
    for (size_t i = 1; i < px.size(); ++i) {
      // Colour of the segment that starts at point i. At the last point there is none, and the
      // second half of the condition below draws the pending run.
      const QRgb c = i + 1 < px.size()
                         ? color_at(0.5 * (line.values[i] + line.values[i + 1])).rgba()
                         : run_color;
      if (c != run_color || i + 1 == px.size()) {
        pen.setColor(QColor::fromRgba(run_color));
        p.setPen(pen);
        // Both ends are included, so neighbouring runs share a point. With segment colours A, A, B
        // the calls cover points 0 to 2 and then 2 to 3.
        p.drawPolyline(px.data() + start, static_cast<int>(i - start + 1));
        start = i;
        run_color = c;
      }
    }
  }
  // Heads are painted after all the lines, so no line crosses over them.
  p.setPen(Qt::NoPen);
  std::vector<double> at_head;
  const auto arrows = arrow_polygons(ctx.dpi, &at_head);
  for (size_t i = 0; i < arrows.size() && i < lines_.size(); ++i) {
    if (arrows[i].isEmpty()) continue;
    p.setBrush(color_at(at_head[i]));
    p.drawPolygon(arrows[i]);
    ext = ext.united(arrows[i].boundingRect());
  }
  // Only what shows inside the axes may enlarge the tight bounding box.
  if (clip_on_ && axes()) ext = ext.intersected(axes()->rect_pixels());
  ctx.add_extent(ext);
}

std::optional<QRectF> Streamplot::extent() const {
  const PointMap m = point_map();
  QRectF ext;
  for (const auto& line : lines_)
    for (const QPointF& q : line.points) {
      const QPointF a = m.map(q.x(), q.y());
      // QRectF::united ignores a null rectangle, so each point is given a tiny size to be counted.
      ext = ext.united(QRectF(a, QSizeF(0.01, 0.01)));
    }
  if (clip_on_ && axes()) ext = ext.intersected(axes()->rect_pixels());
  if (ext.isEmpty()) return std::nullopt;
  return ext;
}

// Distance is measured to the centre of the line in pixels.
bool Streamplot::contains(QPointF p, double tol_px) const {
  const PointMap m = point_map();
  for (const auto& line : lines_)
    for (size_t i = 1; i < line.points.size(); ++i) {
      const QPointF a = m.map(line.points[i - 1].x(), line.points[i - 1].y());
      const QPointF b = m.map(line.points[i].x(), line.points[i].y());
      if (distance_to_segment(p, a, b) <= tol_px) return true;
    }
  return false;
}

void Streamplot::add_obstacles(Obstacles& o) const {
  const PointMap m = point_map();
  size_t n = 0;
  for (const auto& line : lines_) n += line.points.size();
  // Thins the points to keep the obstacle list near 4000 segments: 20000 points give a stride of
  // 5, and each chord then spans five steps.
  const size_t stride = std::max<size_t>(1, n / 4000);
  for (const auto& line : lines_)
    for (size_t i = stride; i < line.points.size(); i += stride)
      o.segments.emplace_back(m.map(line.points[i - stride].x(), line.points[i - stride].y()),
                              m.map(line.points[i].x(), line.points[i].y()));
}

// The bounds are those of the grid, not of the lines, so the limits do not depend on where lines
// happened to run.
DataBounds Streamplot::data_bounds() const {
  DataBounds b;
  b.add_x(x0_);
  b.add_x(x1_);
  b.add_y(y0_);
  b.add_y(y1_);
  return b;
}

void Streamplot::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  // A coloured plot is represented by the middle of its colour range.
  const QColor c = colored_ ? color_at(0.5 * (mapping_->vmin() + mapping_->vmax())) : color_at(0);
  draw_line_handle(p, box, dpi, c, linewidth_, LineStyle::Solid, Marker::None, 0);
}

std::shared_ptr<Streamplot> streamplot(Axes& ax, const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                       const Eigen::ArrayXXd& u, const Eigen::ArrayXXd& v,
                                       const Eigen::ArrayXXd& c, const StreamProps& props) {
  // The constructor does all the checking and integration, so a PlotError leaves the axes
  // unchanged.
  auto s = std::make_shared<Streamplot>(x, y, u, v, c, props);
  ax.add_artist(s);
  fit_limits_to(ax, s->data_bounds());
  return s;
}

}  // namespace veltrano::plot
