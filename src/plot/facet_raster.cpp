#include "plot/facet_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrano::plot {

FacetRaster::FacetRaster(QRect device, int supersample)
    : device_(device), ss_(std::clamp(supersample, 1, 4)) {
  w_ = std::max(0, device_.width()) * ss_;
  h_ = std::max(0, device_.height()) * ss_;
  buf_.assign(static_cast<size_t>(w_) * static_cast<size_t>(h_), 0u);
}

namespace {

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
  double xs[kMax], ys[kMax];
  double ymin = INFINITY, ymax = -INFINITY, xmin = INFINITY, xmax = -INFINITY;
  const double ox = device_.left(), oy = device_.top();
  for (int i = 0; i < n; ++i) {
    xs[i] = (pts[i].x() - ox) * ss_;
    ys[i] = (pts[i].y() - oy) * ss_;
    if (!(std::isfinite(xs[i]) && std::isfinite(ys[i]))) return;
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
  }
  if (xmax < 0 || ymax < 0 || xmin > w_ || ymin > h_) return;
  // Rows whose centre (r + 0.5) lies in [ymin, ymax).
  const int r0 = std::max(0, static_cast<int>(std::ceil(ymin - 0.5)));
  const int r1 = std::min(h_ - 1, static_cast<int>(std::ceil(ymax - 0.5)) - 1);
  if (r0 > r1) return;
  touched_ = true;
  const bool opaque = (color >> 24) == 255;
  for (int r = r0; r <= r1; ++r) {
    const double yc = r + 0.5;
    double xl = INFINITY, xr = -INFINITY;
    for (int i = 0; i < n; ++i) {
      // Each edge is evaluated from its upper end, so two polygons sharing it meet exactly.
      int a = i, b = (i + 1 == n) ? 0 : i + 1;
      if (ys[a] > ys[b] || (ys[a] == ys[b] && xs[a] > xs[b])) std::swap(a, b);
      if (!(yc >= ys[a] && yc < ys[b])) continue;
      const double x = xs[a] + (yc - ys[a]) * (xs[b] - xs[a]) / (ys[b] - ys[a]);
      xl = std::min(xl, x);
      xr = std::max(xr, x);
    }
    if (!(xl < xr)) continue;
    const int c0 = std::max(0, static_cast<int>(std::ceil(xl - 0.5)));
    const int c1 = std::min(w_ - 1, static_cast<int>(std::ceil(xr - 0.5)) - 1);
    if (c0 > c1) continue;
    uint32_t* row = buf_.data() + static_cast<size_t>(r) * static_cast<size_t>(w_);
    if (opaque) {
      std::fill(row + c0, row + c1 + 1, color);
    } else {
      for (int c = c0; c <= c1; ++c) row[c] = blend(row[c], color);
    }
  }
}

QImage FacetRaster::resolve() const {
  const int W = device_.width(), H = device_.height();
  QImage img(std::max(1, W), std::max(1, H), QImage::Format_ARGB32_Premultiplied);
  if (W <= 0 || H <= 0) {
    img.fill(Qt::transparent);
    return img;
  }
  if (ss_ == 1) {
    for (int y = 0; y < H; ++y)
      std::memcpy(img.scanLine(y), buf_.data() + static_cast<size_t>(y) * W, 4 * size_t(W));
    return img;
  }
  const int s = ss_, n = s * s;
  std::vector<uint32_t> acc(4 * static_cast<size_t>(W));
  for (int y = 0; y < H; ++y) {
    std::fill(acc.begin(), acc.end(), 0u);
    for (int k = 0; k < s; ++k) {
      const uint32_t* src = buf_.data() + static_cast<size_t>(y * s + k) * w_;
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
