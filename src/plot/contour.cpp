#include "plot/contour.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/thin_stroke.h"
#include "plot/ticker.h"

namespace veltrano::plot {

// ---------------------------------------------------------------- levels

std::vector<double> contour_levels(double zmin, double zmax, int n, bool filled) {
  if (!std::isfinite(zmin) || !std::isfinite(zmax)) return {};
  if (zmin > zmax) std::swap(zmin, zmax);
  if (zmin == zmax) {
    if (!filled) return {zmin};
    const auto [lo, hi] = nonsingular(zmin, zmax);
    return {lo, hi};
  }
  n = std::clamp(n, 1, 10000);
  // Half spans keep the step finite for ranges near the ends of the doubles.
  const double raw = (0.5 * zmax - 0.5 * zmin) * 2 / n;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  static const double steps[] = {1, 2, 2.5, 5};
  for (int decade = 0; decade < 4; ++decade, mag *= 10) {
    for (double s : steps) {
      const double step = s * mag;
      if (step < raw * (1 - 1e-9)) continue;
      double k0, k1;
      if (filled) {
        k0 = std::floor(zmin / step + 1e-9);
        k1 = std::ceil(zmax / step - 1e-9);
      } else {
        k0 = std::ceil(zmin / step - 1e-9);
        k1 = std::floor(zmax / step + 1e-9);
      }
      if (k1 - k0 + 1 > n + 1) continue;
      std::vector<double> out;
      for (double k = k0; k <= k1; k += 1) {
        double v = k * step;
        if (std::abs(v) < step * 1e-10) v = 0;
        if (!std::isfinite(v)) continue;
        // Lines exactly at the extremes would be single points.
        if (!filled && (v <= zmin || v >= zmax)) continue;
        out.push_back(v);
      }
      if (filled && out.size() < 2) out = {zmin, zmax};
      return out;
    }
  }
  return filled ? std::vector<double>{zmin, zmax} : std::vector<double>{};
}

// ---------------------------------------------------------------- grid

void check_grid(const GridRef& g) {
  const auto nx = g.x.size(), ny = g.y.size();
  if (g.z.cols() != nx || g.z.rows() != ny)
    throw PlotError(
        "Grade inconsistente: z deve ter uma linha por valor de y e uma coluna por "
        "valor de x.");
  if (nx < 2 || ny < 2) throw PlotError("Grade pequena demais: são necessários 2 × 2 pontos.");
  const auto monotonic = [](const Eigen::ArrayXd& v) {
    if (!v.allFinite()) return false;
    const bool up = v[1] > v[0];
    for (Eigen::Index i = 1; i < v.size(); ++i)
      if (up ? !(v[i] > v[i - 1]) : !(v[i] < v[i - 1])) return false;
    return true;
  };
  if (!monotonic(g.x) || !monotonic(g.y))
    throw PlotError("Grade inválida: x e y devem ser finitos e estritamente monótonos.");
}

namespace {

// One cell: corners counter-clockwise in index space, (i, j), (i+1, j), (i+1, j+1), (i, j+1).
// Edge k runs from corner k to corner k+1.
struct Cell {
  std::array<double, 4> z;
  std::array<QPointF, 4> p;
  double centre() const { return 0.25 * (z[0] + z[1] + z[2] + z[3]); }
};

// The chords of one level in a cell, as pairs of edges; returns how many (0, 1 or 2).
int chords(const Cell& c, double level, std::array<std::array<int, 2>, 2>& out) {
  int bits = 0;
  for (int k = 0; k < 4; ++k)
    if (c.z[k] >= level) bits |= 1 << k;
  if (bits == 0 || bits == 15) return 0;
  const auto above = [bits](int k) { return (bits >> (k & 3) & 1) != 0; };
  if (bits == 5 || bits == 10) {
    // Saddle: the mean decides whether the high corners meet through the middle; the corners of
    // the other kind are cut off one by one.
    const bool cut_above = !(c.centre() >= level);
    int n = 0;
    for (int k = 0; k < 4; ++k)
      if (above(k) == cut_above) out[n++] = {(k + 3) % 4, k};
    return n;
  }
  int e[2], n = 0;
  for (int k = 0; k < 4; ++k)
    if (above(k) != above(k + 1)) e[n++] = k;
  out[0] = {e[0], e[1]};
  return 1;
}

Cell cell_at(const GridRef& g, Eigen::Index i, Eigen::Index j) {
  Cell c;
  c.z = {g.z(j, i), g.z(j, i + 1), g.z(j + 1, i + 1), g.z(j + 1, i)};
  c.p = {QPointF(g.x[i], g.y[j]), QPointF(g.x[i + 1], g.y[j]), QPointF(g.x[i + 1], g.y[j + 1]),
         QPointF(g.x[i], g.y[j + 1])};
  return c;
}

bool finite_cell(const Cell& c) {
  return std::isfinite(c.z[0]) && std::isfinite(c.z[1]) && std::isfinite(c.z[2]) &&
         std::isfinite(c.z[3]);
}

}  // namespace

// ---------------------------------------------------------------- lines

std::vector<std::vector<Isoline>> trace_isolines(const GridRef& g,
                                                 const std::vector<double>& levels) {
  check_grid(g);
  const Eigen::Index nx = g.x.size(), ny = g.y.size();
  const Eigen::Index nh = (nx - 1) * ny;  // horizontal edges first, then vertical ones
  const Eigen::Index ne = nh + nx * (ny - 1);
  // Edge numbers are 32-bit: half the memory to walk through (a grid that needs more would not
  // fit in memory as doubles anyway).
  if (ne >= (Eigen::Index{1} << 30)) throw PlotError("Grade grande demais para curvas de nível.");
  std::vector<size_t> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return levels[a] < levels[b]; });
  std::vector<double> sorted;
  for (size_t i : order) sorted.push_back(levels[i]);

  // One pass over the cells collects every level's chords as pairs of edge numbers.
  std::vector<std::vector<std::array<int32_t, 2>>> chords_of(levels.size());
  for (auto& c : chords_of) c.reserve(static_cast<size_t>(4 * (nx + ny)));
  for (Eigen::Index j = 0; j + 1 < ny; ++j) {
    for (Eigen::Index i = 0; i + 1 < nx; ++i) {
      const Cell c = cell_at(g, i, j);
      if (!finite_cell(c)) continue;
      const double lo = std::min({c.z[0], c.z[1], c.z[2], c.z[3]});
      const double hi = std::max({c.z[0], c.z[1], c.z[2], c.z[3]});
      auto it = std::upper_bound(sorted.begin(), sorted.end(), lo);
      const auto id = [](Eigen::Index e) { return static_cast<int32_t>(e); };
      const int32_t edge_id[4] = {id(j * (nx - 1) + i), id(nh + j * nx + i + 1),
                                  id((j + 1) * (nx - 1) + i), id(nh + j * nx + i)};
      for (; it != sorted.end() && *it <= hi; ++it) {
        std::array<std::array<int, 2>, 2> ch;
        const int k = chords(c, *it, ch);
        auto& dst = chords_of[static_cast<size_t>(it - sorted.begin())];
        for (int q = 0; q < k; ++q) dst.push_back({edge_id[ch[q][0]], edge_id[ch[q][1]]});
      }
    }
  }

  const auto point_on = [&](int32_t e, double level) {
    Eigen::Index i0, j0, i1, j1;
    if (e < nh) {
      j0 = j1 = e / (nx - 1);
      i0 = e % (nx - 1);
      i1 = i0 + 1;
    } else {
      const int32_t v = e - nh;
      j0 = v / nx;
      i0 = i1 = v % nx;
      j1 = j0 + 1;
    }
    const double za = g.z(j0, i0), zb = g.z(j1, i1);
    const double t = (level - za) / (zb - za);
    const QPointF a(g.x[i0], g.y[j0]), b(g.x[i1], g.y[j1]);
    return a + t * (b - a);
  };

  std::vector<std::vector<Isoline>> out(levels.size());
  std::vector<int32_t> nb(static_cast<size_t>(2 * ne), -1);
  std::vector<int32_t> touched;
  for (size_t li = 0; li < sorted.size(); ++li) {
    const double level = sorted[li];
    touched.clear();
    for (const auto& ch : chords_of[li]) {
      for (int s = 0; s < 2; ++s) {
        const int32_t a = ch[s], b = ch[1 - s];
        int32_t* slot = &nb[static_cast<size_t>(2 * a)];
        if (slot[0] < 0 && slot[1] < 0) touched.push_back(a);
        (slot[0] < 0 ? slot[0] : slot[1]) = b;
      }
    }
    const auto take = [&](int32_t e) {
      int32_t* s = &nb[static_cast<size_t>(2 * e)];
      const int32_t n = s[0] >= 0 ? s[0] : s[1];
      if (n < 0) return n;
      (s[0] == n ? s[0] : s[1]) = -1;
      int32_t* t = &nb[static_cast<size_t>(2 * n)];
      (t[0] == e ? t[0] : t[1]) = -1;
      return n;
    };
    auto& lines = out[order[li]];
    const auto walk = [&](int32_t start) {
      Isoline line;
      line.points.push_back(point_on(start, level));
      int32_t cur = start;
      for (int32_t n; (n = take(cur)) >= 0; cur = n) line.points.push_back(point_on(n, level));
      line.closed = cur == start && line.points.size() > 2;
      if (line.points.size() >= 2) lines.push_back(std::move(line));
    };
    // Open lines start at an end (the grid's border or a hole); what is left are closed loops.
    for (int32_t e : touched) {
      const int32_t* s = &nb[static_cast<size_t>(2 * e)];
      if ((s[0] >= 0) != (s[1] >= 0)) walk(e);
    }
    for (int32_t e : touched) {
      const int32_t* s = &nb[static_cast<size_t>(2 * e)];
      if (s[0] >= 0 || s[1] >= 0) walk(e);
    }
  }
  return out;
}

// ---------------------------------------------------------------- bands

namespace {

// Bands are traced one row of cells (a strip) at a time: walking the strip's border
// counter-clockwise, every stretch between two crossings belongs to one band; at a crossing the
// walk follows that level's line through the strip to where it meets the border again. Each walk
// closes one polygon of one band. Strips are cut at cells with a NaN corner.
class StripTracer {
 public:
  StripTracer(const GridRef& g, const std::vector<double>& edges,
              std::vector<std::vector<QPolygonF>>& out)
      : g_(g), edges_(edges), out_(out), nb_(edges.size() - 1) {}

  // Cells i0..i1-1 of row j, all finite.
  void strip(Eigen::Index j, Eigen::Index i0, Eigen::Index i1) {
    j_ = j;
    i0_ = i0;
    i1_ = i1;
    pts_.clear();
    bottom_.assign(static_cast<size_t>(i1 - i0), {});
    top_idx_.assign(static_cast<size_t>(i1 - i0), {});
    // Bottom line, left to right.
    for (Eigen::Index i = i0; i < i1; ++i) {
      add_corner(i, j, i == i0);
      bottom_[static_cast<size_t>(i - i0)] = add_crossings(i, j, i + 1, j);
    }
    // Right side, upwards.
    add_corner(i1, j, true);
    right_ = add_crossings(i1, j, i1, j + 1);
    // Top line, right to left.
    for (Eigen::Index i = i1; i > i0; --i) {
      add_corner(i, j + 1, i == i1);
      top_idx_[static_cast<size_t>(i - 1 - i0)] = add_crossings(i, j + 1, i - 1, j + 1);
    }
    // Left side, downwards.
    add_corner(i0, j + 1, true);
    left_ = add_crossings(i0, j + 1, i0, j);
    walk();
  }

 private:
  struct Pt {
    QPointF pos;
    double val;
    int level = -1;  // index into edges_, -1 for a corner
    bool vertex = true;
    Eigen::Index cell = 0;  // crossings: the cell the point's edge belongs to
    int side = 0;           // crossings: local edge of that cell (0 bottom, 1 right, 2 top, 3 left)
  };
  // Crossings of one grid edge: where they start in pts_ and which levels they are.
  struct Run {
    size_t start = 0;
    int first = 0, count = 0;
    bool ascending = true;
  };

  double z(Eigen::Index i, Eigen::Index j) const { return g_.z(j, i); }
  QPointF p(Eigen::Index i, Eigen::Index j) const { return {g_.x[i], g_.y[j]}; }

  // Only the strip's four corners are vertices; the others lie on a straight edge.
  void add_corner(Eigen::Index i, Eigen::Index j, bool vertex) {
    pts_.push_back({p(i, j), z(i, j), -1, vertex, 0, 0});
  }

  // Crossings of the levels on the edge from (ia, ja) to (ib, jb), in walking order.
  Run add_crossings(Eigen::Index ia, Eigen::Index ja, Eigen::Index ib, Eigen::Index jb) {
    Run r;
    r.start = pts_.size();
    const double za = z(ia, ja), zb = z(ib, jb);
    const double lo = std::min(za, zb), hi = std::max(za, zb);
    // Levels L with lo < L <= hi cross the edge.
    const auto first = std::upper_bound(edges_.begin(), edges_.end(), lo);
    const auto last = std::upper_bound(edges_.begin(), edges_.end(), hi);
    r.first = static_cast<int>(first - edges_.begin());
    r.count = static_cast<int>(last - first);
    r.ascending = za < zb;
    // Which cell and side the edge is, for following lines from it.
    Eigen::Index cell;
    int side;
    if (ja == jb) {
      cell = std::min(ia, ib);
      side = ja == j_ ? 0 : 2;
    } else {
      cell = ia == i0_ ? i0_ : ia - 1;
      side = ia == i0_ ? 3 : 1;
    }
    for (int q = 0; q < r.count; ++q) {
      const int li = r.ascending ? r.first + q : r.first + r.count - 1 - q;
      const double L = edges_[static_cast<size_t>(li)];
      pts_.push_back({edge_point(ia, ja, ib, jb, L), L, li, true, cell, side});
    }
    return r;
  }

  // The crossing computed from the edge's lower-left end, whichever way it is walked, so that
  // both strips (or cells) beside an edge get the very same point.
  QPointF edge_point(Eigen::Index ia, Eigen::Index ja, Eigen::Index ib, Eigen::Index jb,
                     double L) const {
    if (ia > ib || ja > jb) {
      std::swap(ia, ib);
      std::swap(ja, jb);
    }
    const double za = z(ia, ja), zb = z(ib, jb);
    const double t = (L - za) / (zb - za);
    return p(ia, ja) + t * (p(ib, jb) - p(ia, ja));
  }

  size_t index_in(const Run& r, int level) const {
    const int q = r.ascending ? level - r.first : r.first + r.count - 1 - level;
    return r.start + static_cast<size_t>(q);
  }

  // Bands are half-open [e_b, e_b+1); the caller moved the top edge just past the top value.
  int band_of(double v) const {
    if (!(v >= edges_.front()) || !(v < edges_.back())) return -1;
    const auto it = std::upper_bound(edges_.begin(), edges_.end(), v);
    return static_cast<int>(it - edges_.begin()) - 1;
  }

  // Follows the line of `level` from the crossing on `side` of `cell` through the strip; appends
  // the crossings inside the strip to poly and returns the border crossing where it leaves.
  size_t follow(Eigen::Index cell, int side, int level, QPolygonF& poly) const {
    const double L = edges_[static_cast<size_t>(level)];
    for (Eigen::Index guard = 0; guard <= i1_ - i0_ + 1; ++guard) {
      Cell c = cell_at(g_, cell, j_);
      std::array<std::array<int, 2>, 2> ch;
      const int n = chords(c, L, ch);
      int other = -1;
      for (int q = 0; q < n; ++q) {
        if (ch[q][0] == side) other = ch[q][1];
        if (ch[q][1] == side) other = ch[q][0];
      }
      if (other < 0) break;
      const size_t k = static_cast<size_t>(cell - i0_);
      if (other == 0) return index_in(bottom_[k], level);
      if (other == 2) return index_in(top_idx_[k], level);
      if (other == 1 && cell + 1 == i1_) return index_in(right_, level);
      if (other == 3 && cell == i0_) return index_in(left_, level);
      // Through an inner edge into the neighbour.
      if (other == 1) {
        poly << edge_point(cell + 1, j_, cell + 1, j_ + 1, L);
        ++cell;
        side = 3;
      } else {
        poly << edge_point(cell, j_, cell, j_ + 1, L);
        --cell;
        side = 1;
      }
    }
    return std::numeric_limits<size_t>::max();
  }

  void walk() {
    const size_t n = pts_.size();
    // The band of each stretch from its ends (never from a midpoint, which rounds onto a level):
    // beside a crossing of level L it is the band above L where the other end is at or above L.
    std::vector<int> band(n);
    for (size_t a = 0; a < n; ++a) {
      const Pt &u = pts_[a], &v = pts_[(a + 1) % n];
      int b;
      if (u.level < 0 && v.level < 0) {
        b = band_of(u.val);
      } else if (u.level >= 0 && v.level >= 0) {
        b = std::min(u.level, v.level);
      } else {
        const Pt& c = u.level >= 0 ? u : v;
        const Pt& k = u.level >= 0 ? v : u;
        b = k.val >= edges_[static_cast<size_t>(c.level)] ? c.level : c.level - 1;
      }
      band[a] = b >= 0 && static_cast<size_t>(b) < nb_ ? b : -1;
    }
    std::vector<bool> seen(n, false);
    for (size_t start = 0; start < n; ++start) {
      if (seen[start] || band[start] < 0) continue;
      const int b = band[start];
      QPolygonF poly;
      const auto push = [&](const QPointF& q) {
        if (poly.isEmpty() || poly.back() != q) poly << q;
      };
      size_t cur = start;
      for (size_t guard = 0; guard <= n; ++guard) {
        seen[cur] = true;
        if (pts_[cur].vertex) push(pts_[cur].pos);
        const size_t nxt = (cur + 1) % n;
        if (pts_[nxt].level >= 0) {
          push(pts_[nxt].pos);
          const Pt& x = pts_[nxt];
          const size_t q = follow(x.cell, x.side, x.level, poly);
          if (q >= n) break;
          push(pts_[q].pos);
          cur = q;
        } else {
          cur = nxt;
        }
        if (cur == start || seen[cur] || band[cur] != b) break;
      }
      if (poly.size() > 1 && poly.front() == poly.back()) poly.removeLast();
      if (poly.size() >= 3) out_[static_cast<size_t>(b)].push_back(std::move(poly));
    }
  }

  const GridRef& g_;
  const std::vector<double>& edges_;
  std::vector<std::vector<QPolygonF>>& out_;
  size_t nb_;
  Eigen::Index j_ = 0, i0_ = 0, i1_ = 0;
  std::vector<Pt> pts_;
  std::vector<Run> bottom_, top_idx_;
  Run right_, left_;
};

}  // namespace

std::vector<std::vector<QPolygonF>> band_polygons(const GridRef& g,
                                                  const std::vector<double>& edges_in) {
  check_grid(g);
  std::vector<double> edges;
  for (double e : edges_in)
    if (std::isfinite(e)) edges.push_back(e);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  if (edges.size() < 2) return {};
  // The last band holds its top value too: its edge moves just past it.
  edges.back() = std::nextafter(edges.back(), std::numeric_limits<double>::infinity());
  std::vector<std::vector<QPolygonF>> out(edges.size() - 1);
  StripTracer tracer(g, edges, out);
  const Eigen::Index nx = g.x.size(), ny = g.y.size();
  for (Eigen::Index j = 0; j + 1 < ny; ++j) {
    Eigen::Index i = 0;
    while (i + 1 < nx) {
      while (i + 1 < nx && !finite_cell(cell_at(g, i, j))) ++i;
      Eigen::Index k = i;
      while (k + 1 < nx && finite_cell(cell_at(g, k, j))) ++k;
      if (k > i) tracer.strip(j, i, k);
      i = k;
    }
  }
  return out;
}

// ---------------------------------------------------------------- the artist

ContourSet::ContourSet(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXXd zgrid, bool filled,
                       const ContourProps& props)
    : x_(std::move(x)), y_(std::move(y)), filled_(filled), z_(std::move(zgrid)) {
  const GridRef g{x_, y_, z_};
  const Eigen::ArrayXXd& z = z_;
  check_grid(g);
  style_ = parse_linestyle(props.linestyle);
  if (!props.colors.empty()) single_color_ = parse_color(props.colors);
  linewidth_ = props.linewidth;
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
  for (Eigen::Index k = 0; k < z.size(); ++k)
    if (std::isfinite(z.data()[k])) {
      zmin = std::min(zmin, z.data()[k]);
      zmax = std::max(zmax, z.data()[k]);
    }
  if (!props.level_values.empty()) {
    for (double v : props.level_values)
      if (std::isfinite(v)) levels_.push_back(v);
    std::sort(levels_.begin(), levels_.end());
    levels_.erase(std::unique(levels_.begin(), levels_.end()), levels_.end());
  } else {
    levels_ = contour_levels(zmin, zmax, props.levels, filled);
  }
  if (!filled_) lines_ = trace_isolines(g, levels_);
  // Lines are coloured by their level, bands by their middle, over the span of the levels.
  mapping_ = make_mapping(props.mapping, props.cmap, props.vmin, props.vmax, levels_.data(),
                          levels_.size());
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(filled ? 1 : 2);
  label_ = props.label;
  picker_ = props.picker;
}

QColor ContourSet::level_color(size_t i) const {
  if (single_color_) return *single_color_;
  if (filled_) {
    if (i + 1 >= levels_.size()) return mapping_->color(std::nan(""));
    return mapping_->color(0.5 * (levels_[i] + levels_[i + 1]));
  }
  return i < levels_.size() ? mapping_->color(levels_[i]) : QColor();
}

std::vector<double> ContourSet::colorbar_boundaries() const {
  return filled_ ? levels_ : std::vector<double>{};
}

std::vector<double> ContourSet::colorbar_lines() const {
  return filled_ ? std::vector<double>{} : levels_;
}

ContourSet::PixelLines ContourSet::pixel_lines() const {
  PixelLines out(lines_.size());
  const PointMap m = point_map();
  constexpr double tol = 0.1;
  for (size_t li = 0; li < lines_.size(); ++li) {
    for (const auto& line : lines_[li]) {
      std::vector<QPointF> px;
      px.reserve(line.points.size());
      // Keeps a point only where the line leaves the straight run from the last kept point (in
      // the direction of the point after it) by more than tol.
      QPointF anchor, dir;
      bool have_dir = false;
      QPointF prev;
      for (size_t i = 0; i < line.points.size(); ++i) {
        const QPointF q = m.map(line.points[i].x(), line.points[i].y());
        if (px.empty()) {
          px.push_back(q);
          anchor = q;
          prev = q;
          continue;
        }
        if (!have_dir) {
          const QPointF d = q - anchor;
          const double len = std::hypot(d.x(), d.y());
          if (len < tol) continue;
          dir = d / len;
          have_dir = true;
          prev = q;
          continue;
        }
        const QPointF d = q - anchor;
        const double off = std::abs(d.x() * dir.y() - d.y() * dir.x());
        const double along = d.x() * dir.x() + d.y() * dir.y();
        if (off > tol || along < 0) {
          px.push_back(prev);
          anchor = prev;
          const QPointF e = q - anchor;
          const double len = std::hypot(e.x(), e.y());
          have_dir = len >= tol;
          if (have_dir) dir = e / len;
        }
        prev = q;
      }
      if (px.back() != prev) px.push_back(prev);
      out[li].push_back(std::move(px));
    }
  }
  return out;
}

void ContourSet::clabel(const ContourLabelProps& props) {
  if (filled_) throw PlotError("Rótulos de contorno só se aplicam a linhas de contorno.");
  if (!props.color.empty()) parse_color(props.color);
  if (!(props.fontsize > 0) || !std::isfinite(props.fontsize))
    throw PlotError("Tamanho de fonte inválido para os rótulos de contorno.");
  labels_ = props;
  level_texts_.clear();
  const TickLabels auto_texts = format_ticks(levels_);
  for (size_t i = 0; i < levels_.size(); ++i) {
    if (props.decimals) {
      const int d = std::clamp(*props.decimals, 0, 15);
      QString s = QString::number(levels_[i], 'f', d);
      if (s.startsWith('-')) s.replace(0, 1, QChar(0x2212));
      level_texts_.push_back(s);
    } else if (auto_texts.offset_text.empty()) {
      level_texts_.push_back(QString::fromStdString(auto_texts.labels[i]));
    } else {
      QString s = QString::number(levels_[i], 'g', 4);
      if (s.startsWith('-')) s.replace(0, 1, QChar(0x2212));
      level_texts_.push_back(s);
    }
  }
}

QString ContourSet::format_level(double v) const {
  for (size_t i = 0; i < levels_.size(); ++i)
    if (levels_[i] == v && i < level_texts_.size()) return level_texts_[i];
  return QString::number(v, 'g', 4);
}

namespace {

// Arc lengths along a polyline (s[0] = 0).
std::vector<double> arc_lengths(const std::vector<QPointF>& pts) {
  std::vector<double> s(pts.size(), 0);
  for (size_t i = 1; i < pts.size(); ++i) {
    const QPointF d = pts[i] - pts[i - 1];
    s[i] = s[i - 1] + std::hypot(d.x(), d.y());
  }
  return s;
}

QPointF point_at(const std::vector<QPointF>& pts, const std::vector<double>& s, double at) {
  auto it = std::lower_bound(s.begin(), s.end(), at);
  if (it == s.begin()) return pts.front();
  if (it == s.end()) return pts.back();
  const size_t i = static_cast<size_t>(it - s.begin());
  const double seg = s[i] - s[i - 1];
  const double t = seg > 0 ? (at - s[i - 1]) / seg : 0;
  return pts[i - 1] + t * (pts[i] - pts[i - 1]);
}

// The pieces of a polyline outside the cut intervals (sorted, not overlapping).
std::vector<QPolygonF> cut_line(const std::vector<QPointF>& pts, const std::vector<double>& s,
                                std::vector<std::pair<double, double>> cuts) {
  std::sort(cuts.begin(), cuts.end());
  std::vector<QPolygonF> out;
  double from = 0;
  const double total = s.back();
  const auto piece = [&](double a, double b) {
    if (b - a <= 0) return;
    QPolygonF poly;
    poly << point_at(pts, s, a);
    for (size_t i = 0; i < pts.size(); ++i)
      if (s[i] > a && s[i] < b) poly << pts[i];
    poly << point_at(pts, s, b);
    out.push_back(std::move(poly));
  };
  for (const auto& c : cuts) {
    piece(from, c.first);
    from = std::max(from, c.second);
  }
  piece(from, total);
  return out;
}

}  // namespace

std::vector<ContourSet::LabelPlacement> ContourSet::label_placements(double dpi) const {
  if (!labels_ || filled_) return {};
  return place_labels(pixel_lines(), dpi);
}

std::vector<ContourSet::LabelPlacement> ContourSet::place_labels(const PixelLines& all,
                                                                 double dpi) const {
  std::vector<LabelPlacement> out;
  if (!labels_ || filled_) return out;
  const QFont font = make_font({"", labels_->fontsize}, dpi);
  const double lh = line_height(font, dpi);
  const QRectF area = axes() ? axes()->rect_pixels() : QRectF();
  const double gap = std::max(0.0, labels_->inline_spacing);
  std::vector<std::pair<double, double>> cand;  // (straightness, arc length of the centre)
  std::vector<QRectF> taken;                    // bounding boxes of the labels placed so far
  for (size_t li = 0; li < lines_.size(); ++li) {
    const QString text = li < level_texts_.size() ? level_texts_[li] : format_level(levels_[li]);
    const double tw = text_width(font, text, dpi);
    const double need = tw + 2 * gap;
    const auto& px_lines = all[li];
    for (size_t k = 0; k < px_lines.size(); ++k) {
      const auto& pts = px_lines[k];
      if (pts.size() < 2) continue;
      const auto s = arc_lengths(pts);
      const double total = s.back();
      if (!(total > 2.5 * need)) continue;  // too short to give up a piece
      // The straightest stretches (chord / arc close to 1) first; the first whose box fits in
      // the axes and touches no other label takes it.
      const int samples = std::clamp(static_cast<int>(total / (0.5 * need)), 2, 40);
      cand.clear();
      for (int q = 0; q < samples; ++q) {
        const double at = need / 2 + (total - need) * (q + 0.5) / samples;
        const QPointF d = point_at(pts, s, at + need / 2) - point_at(pts, s, at - need / 2);
        const double score = std::hypot(d.x(), d.y()) / need;
        if (score >= 0.8) cand.push_back({score, at});
      }
      std::sort(cand.begin(), cand.end(),
                [](const auto& x, const auto& y) { return x.first > y.first; });
      for (const auto& [score, at] : cand) {
        const QPointF c = point_at(pts, s, at);
        if (!area.isEmpty() && !area.contains(c)) continue;
        const QPointF d = point_at(pts, s, at + need / 2) - point_at(pts, s, at - need / 2);
        double ang = std::atan2(d.y(), d.x()) * 180 / M_PI;
        if (ang > 90) ang -= 180;  // keep the text upright
        if (ang < -90) ang += 180;
        QTransform tr;
        tr.translate(c.x(), c.y());
        tr.rotate(ang);
        const QPolygonF box = tr.map(QPolygonF(QRectF(-tw / 2 - 1, -lh / 2, tw + 2, lh)));
        const QRectF bound = box.boundingRect();
        if (!area.isEmpty() && !area.contains(bound)) continue;
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const QRectF& o) { return o.intersects(bound); }))
          continue;
        taken.push_back(bound);
        out.push_back({li, k, text, c, ang, box, at - need / 2, at + need / 2});
        break;
      }
    }
  }
  return out;
}

void ContourSet::build_bands() const {
  if (bands_built_) return;
  bands_built_ = true;
  if (!filled_) return;
  bands_ = band_polygons({x_, y_, z_}, levels_);
  band_paths_.resize(bands_.size());
  for (size_t b = 0; b < bands_.size(); ++b) {
    band_paths_[b].setFillRule(Qt::WindingFill);
    for (const auto& poly : bands_[b]) band_paths_[b].addPolygon(poly);
    band_paths_[b].closeSubpath();
  }
}

const std::vector<std::vector<QPolygonF>>& ContourSet::bands() const {
  build_bands();
  return bands_;
}

int ContourSet::band_of(double v) const {
  const size_t nb = band_count();
  if (nb == 0 || !(v >= levels_.front()) || !(v <= levels_.back())) return -1;
  const auto it = std::upper_bound(levels_.begin(), levels_.end(), v);
  return static_cast<int>(std::min(nb - 1, static_cast<size_t>(it - levels_.begin()) - 1));
}

namespace {

// Where each sample of one direction falls in the grid: the cell and the fraction across it
// (cell -1 outside). Samples at device positions (k + 0.25) and (k + 0.75) of pixel k.
void locate(const Eigen::ArrayXd& g, int first_px, int npx, double scale, double offset,
            std::vector<int>& cell, std::vector<float>& frac) {
  cell.assign(static_cast<size_t>(2 * npx), -1);
  frac.assign(static_cast<size_t>(2 * npx), 0);
  const bool up = g[g.size() - 1] > g[0];
  const Eigen::Index n = g.size();
  for (int k = 0; k < 2 * npx; ++k) {
    const double dev = first_px + 0.25 + 0.5 * k;
    const double v = (dev - offset) / scale;
    if (up ? (v < g[0] || v > g[n - 1]) : (v > g[0] || v < g[n - 1])) continue;
    // The cell whose ends hold v (binary search over the monotonic coordinates).
    Eigen::Index lo = 0, hi = n - 1;
    while (hi - lo > 1) {
      const Eigen::Index mid = (lo + hi) / 2;
      if (up ? g[mid] <= v : g[mid] >= v)
        lo = mid;
      else
        hi = mid;
    }
    cell[static_cast<size_t>(k)] = static_cast<int>(lo);
    frac[static_cast<size_t>(k)] = static_cast<float>((v - g[lo]) / (g[lo + 1] - g[lo]));
  }
}

}  // namespace

bool ContourSet::draw_raster(QPainter& p) const {
  const PointMap m = point_map();
  if (!m.is_affine() || !p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster)
    return false;
  const QTransform dev = p.deviceTransform();
  if (dev.type() > QTransform::TxScale) return false;
  const size_t nb = band_count();
  if (nb == 0) return true;
  // data -> device, per direction.
  const double sx = dev.m11() * m.affine.sx, ox = dev.m11() * m.affine.ox + dev.dx();
  const double sy = dev.m22() * m.affine.sy, oy = dev.m22() * m.affine.oy + dev.dy();
  QRectF area = QRectF(QPointF(sx * x_[0] + ox, sy * y_[0] + oy),
                       QPointF(sx * x_[x_.size() - 1] + ox, sy * y_[y_.size() - 1] + oy))
                    .normalized();
  if (p.hasClipping()) area = area.intersected(dev.mapRect(p.clipBoundingRect()));
  if (p.device()) area = area.intersected(QRectF(0, 0, p.device()->width(), p.device()->height()));
  const int X0 = static_cast<int>(std::floor(area.left())),
            Y0 = static_cast<int>(std::floor(area.top()));
  const int W = static_cast<int>(std::ceil(area.right())) - X0;
  const int H = static_cast<int>(std::ceil(area.bottom())) - Y0;
  if (W <= 0 || H <= 0) return true;
  std::vector<int> ci, cj;
  std::vector<float> fi, fj;
  locate(x_, X0, W, sx, ox, ci, fi);
  locate(y_, Y0, H, sy, oy, cj, fj);
  std::vector<QRgb> colors(nb);
  for (size_t b = 0; b < nb; ++b)
    colors[b] = qPremultiply(with_alpha(level_color(b), alpha_).rgba());
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  const Eigen::Index ny = z_.rows(), nx = z_.cols();
  const double* zd = z_.data();
  // Levels at equal steps (the automatic ones) find their band by division.
  const double l0 = levels_.front(), step = (levels_.back() - l0) / static_cast<double>(nb);
  bool uniform = step > 0;
  for (size_t k = 0; uniform && k < levels_.size(); ++k)
    uniform = std::abs(levels_[k] - (l0 + step * static_cast<double>(k))) <= 1e-9 * step;
  const double inv_step = uniform ? 1 / step : 0, top = levels_.back();
  const int last = static_cast<int>(nb) - 1;
  const auto band = [&](double v) -> int {
    if (!uniform) return band_of(v);
    if (!(v >= l0) || !(v <= top)) return -1;
    int b = std::min(last, static_cast<int>((v - l0) * inv_step));
    // The division may land one off next to a level: settle it against the levels themselves.
    if (b > 0 && v < levels_[static_cast<size_t>(b)]) --b;
    if (b + 1 < static_cast<int>(nb) && v >= levels_[static_cast<size_t>(b) + 1]) ++b;
    return b;
  };
  // A cell whose four corners lie in one band lies wholly in it (the interpolant stays between
  // its corner values): most samples need no interpolation.
  std::vector<int> whole(static_cast<size_t>((nx - 1) * (ny - 1)), -1);
  {
    std::vector<int> corner(static_cast<size_t>(nx * ny));
    for (Eigen::Index k = 0; k < nx * ny; ++k) corner[static_cast<size_t>(k)] = band(zd[k]);
    for (Eigen::Index i = 0; i + 1 < nx; ++i)
      for (Eigen::Index j = 0; j + 1 < ny; ++j) {
        const int b0 = corner[static_cast<size_t>(i * ny + j)];
        if (b0 >= 0 && corner[static_cast<size_t>(i * ny + j + 1)] == b0 &&
            corner[static_cast<size_t>((i + 1) * ny + j)] == b0 &&
            corner[static_cast<size_t>((i + 1) * ny + j + 1)] == b0)
          whole[static_cast<size_t>(i * (ny - 1) + j)] = b0;
      }
  }
  const auto sample = [&](int i, int j, float fx, float fy) -> int {
    const int w = whole[static_cast<size_t>(i * (ny - 1) + j)];
    if (w >= 0) return w;
    const double* col0 = zd + static_cast<Eigen::Index>(i) * ny + j;
    const double* col1 = col0 + ny;
    const double z0 = col0[0], z1 = col1[0], z2 = col1[1], z3 = col0[1];
    const double zc = 0.25 * (z0 + z1 + z2 + z3);
    if (!std::isfinite(zc)) return -1;
    // Linear on the triangle (of the four around the centre) that holds the sample.
    double v;
    if (fy <= fx && fy <= 1 - fx)
      v = z0 + (z1 - z0) * fx + (2 * zc - z0 - z1) * fy;
    else if (fy >= fx && fy >= 1 - fx)
      v = z3 + (z2 - z3) * fx + (2 * zc - z2 - z3) * (1 - fy);
    else if (fx < 0.5)
      v = z0 + (z3 - z0) * fy + (2 * zc - z0 - z3) * fx;
    else
      v = z1 + (z2 - z1) * fy + (2 * zc - z1 - z2) * (1 - fx);
    return band(v);
  };
  for (int r = 0; r < H; ++r) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(r));
    const int ja = cj[static_cast<size_t>(2 * r)], jb = cj[static_cast<size_t>(2 * r + 1)];
    for (int c = 0; c < W; ++c) {
      const int ia = ci[static_cast<size_t>(2 * c)], ib = ci[static_cast<size_t>(2 * c + 1)];
      // All four samples in one whole cell: one colour.
      if (ia >= 0 && ia == ib && ja >= 0 && ja == jb) {
        const int w = whole[static_cast<size_t>(ia * (ny - 1) + ja)];
        if (w >= 0) {
          line[c] = colors[static_cast<size_t>(w)];
          continue;
        }
      }
      int acc[4] = {0, 0, 0, 0};
      for (int a = 0; a < 2; ++a) {
        const int j = a ? jb : ja;
        if (j < 0) continue;
        for (int b = 0; b < 2; ++b) {
          const int i = b ? ib : ia;
          if (i < 0) continue;
          const int bd =
              sample(i, j, fi[static_cast<size_t>(2 * c + b)], fj[static_cast<size_t>(2 * r + a)]);
          if (bd < 0) continue;
          const QRgb q = colors[static_cast<size_t>(bd)];
          acc[0] += qRed(q);
          acc[1] += qGreen(q);
          acc[2] += qBlue(q);
          acc[3] += qAlpha(q);
        }
      }
      line[c] = qRgba(acc[0] / 4, acc[1] / 4, acc[2] / 4, acc[3] / 4);
    }
  }
  p.save();
  p.resetTransform();
  p.drawImage(QPointF(X0, Y0), img);
  p.restore();
  return true;
}

void ContourSet::draw_vector(QPainter& p) const {
  build_bands();
  p.setPen(Qt::NoPen);
  const PointMap m = point_map();
  p.save();
  if (m.is_affine()) {
    const Transform& t = m.affine;
    p.setTransform(QTransform(t.sx, 0, 0, t.sy, t.ox, t.oy), true);
  }
  const auto mapped = [&](const QPainterPath& path) {
    if (m.is_affine()) return path;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const auto& poly : path.toSubpathPolygons()) {
      QPolygonF q;
      for (const QPointF& v : poly) q << m.map(v.x(), v.y());
      out.addPolygon(q);
    }
    return out;
  };
  for (size_t b = 0; b < band_paths_.size(); ++b) {
    if (band_paths_[b].isEmpty()) continue;
    const QColor col = with_alpha(level_color(b), alpha_);
    // Opaque bands reach under the next band, so that antialiased edges never let the
    // background through between two neighbours (at any zoom of the page).
    if (alpha_ >= 1 && b + 1 < band_paths_.size() && !band_paths_[b + 1].isEmpty()) {
      QPainterPath both = band_paths_[b];
      both.addPath(band_paths_[b + 1]);
      p.fillPath(mapped(both), col);
    } else {
      p.fillPath(mapped(band_paths_[b]), col);
    }
  }
  p.restore();
}

void ContourSet::draw(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  if (filled_) {
    if (!draw_raster(p)) draw_vector(p);
    if (auto e = extent()) ctx.add_extent(*e);
    return;
  }
  const PixelLines all = pixel_lines();
  const auto placements = labels_ ? place_labels(all, ctx.dpi) : std::vector<LabelPlacement>{};
  const double w = ctx.px(linewidth_);
  // Opaque solid lines go as separate segments with square ends (which seal the joins): the
  // stroker's joins cost several times more and look the same at these widths.
  const bool segments = alpha_ >= 1 && style_ == LineStyle::Solid;
  std::vector<QLineF> segs;
  const auto stroke = [&](const QPointF* q, int n) {
    // Thin lines on a raster: painted from the distance to the line, joins round as a whole
    // stroke's, at a fraction of the cost of either.
    if (segments && n >= 2 && stroke_thin_polyline(p, q, static_cast<size_t>(n), p.pen())) return;
    if (!segments) {
      p.drawPolyline(q, n);
      return;
    }
    segs.clear();
    for (int i = 1; i < n; ++i) segs.emplace_back(q[i - 1], q[i]);
    p.drawLines(segs.data(), static_cast<int>(segs.size()));
  };
  for (size_t li = 0; li < lines_.size(); ++li) {
    QPen pen = make_pen(with_alpha(level_color(li), alpha_), w, style_);
    pen.setCapStyle(segments ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto& px = all[li];
    for (size_t k = 0; k < px.size(); ++k) {
      std::vector<std::pair<double, double>> cuts;
      for (const auto& lp : placements)
        if (lp.level == li && lp.line == k) cuts.emplace_back(lp.s0, lp.s1);
      if (cuts.empty()) {
        stroke(px[k].data(), static_cast<int>(px[k].size()));
      } else {
        for (const auto& piece : cut_line(px[k], arc_lengths(px[k]), cuts))
          stroke(piece.constData(), static_cast<int>(piece.size()));
      }
    }
  }
  if (!placements.empty()) {
    const QFont font = make_font({"", labels_->fontsize}, ctx.dpi);
    const double asc = font_ascent(font, ctx.dpi), lh = line_height(font, ctx.dpi);
    p.setFont(font);
    for (const auto& lp : placements) {
      const QColor c = labels_->color.empty() ? level_color(lp.level) : parse_color(labels_->color);
      p.setPen(with_alpha(c, alpha_));
      p.save();
      p.translate(lp.center);
      p.rotate(lp.angle);
      const double tw = text_width(font, lp.text, ctx.dpi);
      p.drawText(QPointF(-tw / 2, -lh / 2 + asc), lp.text);
      p.restore();
      ctx.add_extent(lp.box.boundingRect());
    }
  }
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& level : all)
    for (const auto& px : level)
      for (const QPointF& q : px) {
        x0 = std::min(x0, q.x());
        x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y());
        y1 = std::max(y1, q.y());
      }
  if (!(x0 <= x1)) return;
  const double pad = w / 2;
  QRectF r(QPointF(x0 - pad, y0 - pad), QPointF(x1 + pad, y1 + pad));
  if (clip_on_ && axes()) r = r.intersected(axes()->rect_pixels());
  ctx.add_extent(r);
}

std::optional<QRectF> ContourSet::extent() const {
  QRectF r;
  if (filled_) {
    const PointMap m = point_map();
    r = QRectF(m.map(x_[0], y_[0]), m.map(x_[x_.size() - 1], y_[y_.size() - 1])).normalized();
  } else {
    for (const auto& level : pixel_lines())
      for (const auto& px : level) {
        if (px.empty()) continue;
        r = r.united(QPolygonF(QList<QPointF>(px.begin(), px.end())).boundingRect());
      }
    const double pad = 0.5 * linewidth_ * dpi() / 72.0;
    r = r.adjusted(-pad, -pad, pad, pad);
  }
  if (clip_on_ && axes()) r = r.intersected(axes()->rect_pixels());
  if (r.isEmpty()) return std::nullopt;
  return r;
}

bool ContourSet::contains(QPointF p, double tol_px) const {
  if (filled_) {
    const QPointF d = from_pixels(p);
    // On a band where the grid has a value there.
    const auto within = [](const Eigen::ArrayXd& g, double v) {
      return (v - g[0]) * (v - g[g.size() - 1]) <= 0;
    };
    (void)tol_px;
    if (!within(x_, d.x()) || !within(y_, d.y())) return false;
    build_bands();
    for (const auto& path : band_paths_)
      if (path.boundingRect().contains(d) && path.contains(d)) return true;
    return false;
  }
  for (const auto& level : pixel_lines())
    for (const auto& px : level)
      for (size_t i = 1; i < px.size(); ++i)
        if (distance_to_segment(p, px[i - 1], px[i]) <= tol_px) return true;
  return false;
}

void ContourSet::add_obstacles(Obstacles& o) const {
  if (filled_) {
    Artist::add_obstacles(o);
    return;
  }
  // The lines as segments, sampled: the placement needs their shape, not every point.
  const PixelLines all = pixel_lines();
  size_t n = 0;
  for (const auto& level : all)
    for (const auto& px : level) n += px.size();
  const size_t stride = std::max<size_t>(1, n / 4000);
  for (const auto& level : all)
    for (const auto& px : level)
      for (size_t i = stride; i < px.size(); i += stride)
        o.segments.emplace_back(px[i - stride], px[i]);
}

DataBounds ContourSet::data_bounds() const {
  DataBounds b;
  b.add_x(x_[0]);
  b.add_x(x_[x_.size() - 1]);
  b.add_y(y_[0]);
  b.add_y(y_[y_.size() - 1]);
  return b;
}

void ContourSet::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  const size_t n = filled_ ? band_count() : levels_.size();
  if (n == 0) return;
  const QColor c = with_alpha(level_color(n / 2), alpha_);
  if (filled_) {
    p.fillRect(box, c);
  } else {
    draw_line_handle(p, box, dpi, c, linewidth_, style_, Marker::None, 0);
  }
}

std::shared_ptr<ContourSet> contour(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXXd z,
                                    const ContourProps& props) {
  auto cs = std::make_shared<ContourSet>(std::move(x), std::move(y), std::move(z), false, props);
  ax.add_artist(cs);
  fit_limits_to(ax, cs->data_bounds());
  return cs;
}

std::shared_ptr<ContourSet> contourf(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y,
                                     Eigen::ArrayXXd z, const ContourProps& props) {
  auto cs = std::make_shared<ContourSet>(std::move(x), std::move(y), std::move(z), true, props);
  ax.add_artist(cs);
  fit_limits_to(ax, cs->data_bounds());
  return cs;
}

}  // namespace veltrano::plot
