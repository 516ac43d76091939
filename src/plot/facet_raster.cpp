#include "plot/facet_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrano::plot {

namespace {

// One buffer per thread, kept between drawings: a fresh one costs page faults every frame.
std::vector<uint32_t>& scratch() {
  thread_local std::vector<uint32_t> b;
  return b;
}

}  // namespace

FacetRaster::FacetRaster(QRect device, int supersample)
    : device_(device), ss_(std::clamp(supersample, 1, 4)) {
  w_ = std::max(0, device_.width()) * ss_;
  h_ = std::max(0, device_.height()) * ss_;
  std::vector<uint32_t>& b = scratch();
  const size_t n = static_cast<size_t>(w_) * static_cast<size_t>(h_);
  if (b.size() < n) b.resize(n);
  buf_ = b.data();
  std::memset(buf_, 0, n * 4);
  bx0_ = w_;
  by0_ = h_;
  bx1_ = by1_ = -1;
}

namespace {

// ceil() for the values met here (|v| < 2^30): a call to the C library per edge and row would
// cost more than the fill.
inline int iceil(float v) {
  const int i = static_cast<int>(v);
  return i + (static_cast<float>(i) < v ? 1 : 0);
}

inline uint32_t blend(uint32_t dst, uint32_t src) {
  const uint32_t a = src >> 24;
  if (a == 255) return src;
  const uint32_t ia = 255 - a;
  // Two channels at a time: (x * ia + 128) / 255 approximated as in Qt's raster engine.
  uint32_t rb = (dst & 0x00ff00ffu) * ia;
  rb = (rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8;
  uint32_t ag = ((dst >> 8) & 0x00ff00ffu) * ia;
  ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u);
  return src + ((rb & 0x00ff00ffu) | (ag & 0xff00ff00u));
}

}  // namespace

void FacetRaster::fill_convex(const QPointF* pts, int n, QRgb color) {
  if (n < 3 || (color >> 24) == 0 || w_ == 0 || h_ == 0) return;
  constexpr int kMax = 16;
  if (n > kMax) n = kMax;
  float xs[kMax], ys[kMax];
  for (int i = 0; i < n; ++i) {
    xs[i] = sample_x(pts[i].x());
    ys[i] = sample_y(pts[i].y());
  }
  fill_convex_samples(xs, ys, n, color);
}

void FacetRaster::fill_convex_samples(const float* xs, const float* ys, int n, QRgb color) {
  if (n < 3 || (color >> 24) == 0 || w_ == 0 || h_ == 0) return;
  // The quads of surfaces get loops of known length (unrolled); the same arithmetic either way.
  if (n == 4)
    convex<4>(xs, ys, 4, color);
  else
    convex<0>(xs, ys, std::min(n, 16), color);
}

template <int N>
void FacetRaster::convex(const float* xs, const float* ys, int n_, QRgb color) {
  constexpr int kMax = 16;
  const int n = N > 0 ? N : n_;
  float ymin = INFINITY, ymax = -INFINITY, xmin = INFINITY, xmax = -INFINITY;
  for (int i = 0; i < n; ++i) {
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
  }
  // NaN fails every comparison below.
  if (!(xmax >= 0 && ymax >= 0 && xmin <= w_ && ymin <= h_)) return;
  if (!(xmax - xmin < 1e7f && ymax - ymin < 1e7f)) return;
  // Rows whose centre (r + 0.5) lies in [ymin, ymax).
  const int r0 = std::max(0, iceil(ymin - 0.5f));
  const int r1 = std::min(h_ - 1, iceil(ymax - 0.5f) - 1);
  if (r0 > r1) return;
  // Most facets of a fine surface cover no pixel centre at all: out before any edge is set up.
  if (std::max(0, iceil(xmin - 0.5f)) > std::min(w_ - 1, iceil(xmax - 0.5f) - 1)) return;
  // Edges that span rows: each taken from its upper end, so that two polygons sharing it
  // compute the same crossings and meet exactly.
  float ey0[kMax], ey1[kMax], ex0[kMax], es[kMax];
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1 == n) ? 0 : i + 1;
    const bool down = ys[i] <= ys[j];
    const float ya = down ? ys[i] : ys[j], yb = down ? ys[j] : ys[i];
    const float xa = down ? xs[i] : xs[j], xb = down ? xs[j] : xs[i];
    ey0[i] = ya;
    ey1[i] = yb;  // a level edge spans no row centre: [ya, yb) is empty
    ex0[i] = xa;
    es[i] = yb > ya ? (xb - xa) / (yb - ya) : 0.f;
  }
  const int ne = n;
  const bool opaque = (color >> 24) == 255;
  bool any = false;
  int cmin = w_, cmax = -1;
  for (int r = r0; r <= r1; ++r) {
    const float yc = r + 0.5f;
    float xl = INFINITY, xr = -INFINITY;
    for (int e = 0; e < ne; ++e) {
      // Without branches: the row centre meets most edges unpredictably.
      const bool in = yc >= ey0[e] && yc < ey1[e];
      const float x = ex0[e] + (yc - ey0[e]) * es[e];
      xl = std::min(xl, in ? x : INFINITY);
      xr = std::max(xr, in ? x : -INFINITY);
    }
    if (!(xl < xr)) continue;
    const int c0 = std::max(0, iceil(xl - 0.5f));
    const int c1 = std::min(w_ - 1, iceil(xr - 0.5f) - 1);
    if (c0 > c1) continue;
    any = true;
    cmin = std::min(cmin, c0);
    cmax = std::max(cmax, c1);
    uint32_t* row = buf_ + static_cast<size_t>(r) * static_cast<size_t>(w_);
    if (opaque) {
      std::fill(row + c0, row + c1 + 1, color);
    } else {
      for (int c = c0; c <= c1; ++c) row[c] = blend(row[c], color);
    }
  }
  if (!any) return;
  touched_ = true;
  bx0_ = std::min(bx0_, cmin);
  bx1_ = std::max(bx1_, cmax);
  by0_ = std::min(by0_, r0);
  by1_ = std::max(by1_, r1);
}

void FacetRaster::span(int r, int c0, int c1, uint32_t color) {
  uint32_t* row = buf_ + static_cast<size_t>(r) * static_cast<size_t>(w_);
  if ((color >> 24) == 255) {
    std::fill(row + c0, row + c1 + 1, color);
  } else {
    for (int c = c0; c <= c1; ++c) row[c] = blend(row[c], color);
  }
  touched_ = true;
  bx0_ = std::min(bx0_, c0);
  bx1_ = std::max(bx1_, c1);
  by0_ = std::min(by0_, r);
  by1_ = std::max(by1_, r);
}

void FacetRaster::fill_polygon(const QPointF* pts, int n, QRgb color) {
  if (n < 3 || (color >> 24) == 0 || w_ == 0 || h_ == 0) return;
  struct Edge {
    float y0, y1, x0, slope;
  };
  thread_local std::vector<Edge> edges;
  thread_local std::vector<float> xs;
  edges.clear();
  const double ox = device_.left(), oy = device_.top();
  float ymin = INFINITY, ymax = -INFINITY;
  auto at = [&](int i) {
    return std::pair{static_cast<float>((pts[i].x() - ox) * ss_),
                     static_cast<float>((pts[i].y() - oy) * ss_)};
  };
  for (int i = 0; i < n; ++i) {
    auto [xa, ya] = at(i);
    auto [xb, yb] = at(i + 1 == n ? 0 : i + 1);
    if (!(std::isfinite(xa) && std::isfinite(ya) && std::isfinite(xb) && std::isfinite(yb))) return;
    if (ya == yb) continue;
    // From the upper end, as in fill_convex, so shared edges meet exactly.
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    edges.push_back({ya, yb, xa, (xb - xa) / (yb - ya)});
    ymin = std::min(ymin, ya);
    ymax = std::max(ymax, yb);
  }
  if (edges.empty() || !(ymax >= 0 && ymin <= h_)) return;
  const int r0 = std::max(0, iceil(std::max(ymin, -1.f) - 0.5f));
  const int r1 = std::min(h_ - 1, iceil(std::min(ymax, h_ + 1.f) - 0.5f) - 1);
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  size_t next = 0;
  thread_local std::vector<const Edge*> active;
  active.clear();
  for (int r = r0; r <= r1; ++r) {
    const float yc = r + 0.5f;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
    xs.clear();
    size_t keep = 0;
    for (const Edge* e : active) {
      if (e->y1 <= yc) continue;  // ended above this row
      active[keep++] = e;
      if (yc >= e->y0) xs.push_back(e->x0 + (yc - e->y0) * e->slope);
    }
    active.resize(keep);
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      const int c0 = std::max(0, iceil(std::max(xs[i], -1.f) - 0.5f));
      const int c1 = std::min(w_ - 1, iceil(std::min(xs[i + 1], w_ + 1.f) - 0.5f) - 1);
      if (c0 <= c1) span(r, c0, c1, color);
    }
  }
}

QRect FacetRaster::painted() const {
  if (!touched_) return {};
  // In device pixels, whole pixels covering the painted samples.
  const int x0 = bx0_ / ss_, y0 = by0_ / ss_, x1 = bx1_ / ss_, y1 = by1_ / ss_;
  return QRect(device_.left() + x0, device_.top() + y0, x1 - x0 + 1, y1 - y0 + 1);
}

QImage FacetRaster::resolve() const {
  const QRect pr = painted();
  if (pr.isEmpty()) {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
  }
  const int W = pr.width(), H = pr.height();
  const int ox = pr.left() - device_.left(), oy = pr.top() - device_.top();
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  if (ss_ == 1) {
    for (int y = 0; y < H; ++y)
      std::memcpy(img.scanLine(y), buf_ + static_cast<size_t>(y + oy) * w_ + ox, 4 * size_t(W));
    return img;
  }
  if (ss_ == 2) {
    // Four samples summed two channels at a time (each sum fits in 10 bits).
    for (int y = 0; y < H; ++y) {
      const uint32_t* a = buf_ + static_cast<size_t>(2 * (y + oy)) * w_ + 2 * ox;
      const uint32_t* b = a + w_;
      auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
      for (int x = 0; x < W; ++x) {
        const uint32_t p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], s = b[2 * x + 1];
        const uint32_t rb = (p & 0x00ff00ffu) + (q & 0x00ff00ffu) + (r & 0x00ff00ffu) +
                            (s & 0x00ff00ffu) + 0x00020002u;
        const uint32_t ag = ((p >> 8) & 0x00ff00ffu) + ((q >> 8) & 0x00ff00ffu) +
                            ((r >> 8) & 0x00ff00ffu) + ((s >> 8) & 0x00ff00ffu) + 0x00020002u;
        out[x] = ((rb >> 2) & 0x00ff00ffu) | (((ag >> 2) & 0x00ff00ffu) << 8);
      }
    }
    return img;
  }
  const int s = ss_, n = s * s;
  std::vector<uint32_t> acc(4 * static_cast<size_t>(W));
  for (int y = 0; y < H; ++y) {
    std::fill(acc.begin(), acc.end(), 0u);
    for (int k = 0; k < s; ++k) {
      const uint32_t* src = buf_ + static_cast<size_t>((y + oy) * s + k) * w_ + ox * s;
      for (int x = 0; x < W; ++x) {
        uint32_t* a = acc.data() + 4 * x;
        for (int j = 0; j < s; ++j) {
          const uint32_t v = src[x * s + j];
          a[0] += v & 0xff;
          a[1] += (v >> 8) & 0xff;
          a[2] += (v >> 16) & 0xff;
          a[3] += v >> 24;
        }
      }
    }
    auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (int x = 0; x < W; ++x) {
      const uint32_t* a = acc.data() + 4 * x;
      out[x] = ((a[0] + n / 2) / n) | (((a[1] + n / 2) / n) << 8) | (((a[2] + n / 2) / n) << 16) |
               (((a[3] + n / 2) / n) << 24);
    }
  }
  return img;
}

void sort_far_to_near(const std::vector<float>& depth, std::vector<uint32_t>& order) {
  const size_t n = depth.size();
  // Keys whose unsigned order is the descending order of the floats (NaN last).
  std::vector<uint32_t> key(n), k2(n), o2(n);
  order.resize(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t u;
    const float d = std::isnan(depth[i]) ? -INFINITY : depth[i];
    std::memcpy(&u, &d, 4);
    u = (u & 0x80000000u) ? ~u : (u | 0x80000000u);  // ascending
    key[i] = ~u;                                     // descending
    order[i] = static_cast<uint32_t>(i);
  }
  // Least significant digit first, 11 bits a pass.
  for (int shift = 0; shift < 32; shift += 11) {
    size_t count[2049] = {0};
    for (size_t i = 0; i < n; ++i) ++count[((key[i] >> shift) & 2047u) + 1];
    for (int b = 0; b < 2048; ++b) count[b + 1] += count[b];
    for (size_t i = 0; i < n; ++i) {
      const size_t d = count[(key[i] >> shift) & 2047u]++;
      k2[d] = key[i];
      o2[d] = order[i];
    }
    key.swap(k2);
    order.swap(o2);
  }
}

}  // namespace veltrano::plot
