#include "plot/contour_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "plot/ticker.h"
#include "plot/types.h"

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

}  // namespace veltrano::plot
