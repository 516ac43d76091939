#include "plot/thin_stroke.h"

#include <QImage>
#include <QPainterPath>
#include <algorithm>
#include <optional>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cmath>
#include <vector>

namespace veltrano::plot {

namespace {

// Coverage of a pixel whose centre lies `d` from the middle of a band `2r` wide: the box filter
// across the band, which sums to the band's width over a column as the exact area does.
inline float across(float d, float r) {
  return std::clamp(std::min(r, d + 0.5f) + std::min(r, 0.5f - d), 0.0f, 1.0f);
}

// The sharpest turn between two segments this path paints (30°).
constexpr double kMaxTurnCos = 0.8660254037844386;

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// floor and ceil without a library call.
inline int down(float v) {
  const int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i));
}
inline int up(float v) { return -down(-v); }

// The instruction alone: the argument is never negative, so no error path is needed.
inline float root(float v) {
#if defined(__SSE2__)
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
#else
  return std::sqrt(v);
#endif
}

// The clip as a rectangle of device pixels (those whose centres it holds, as the raster engine
// rounds a rectangular clip), or nothing when it is another shape.
std::optional<QRect> device_clip(const QPainter& p, const QTransform& tr) {
  const QRect device(0, 0, p.device()->width(), p.device()->height());
  if (!p.hasClipping()) return device;
  const QPainterPath path = p.clipPath();
  const QRectF b = path.boundingRect();
  QPainterPath rect;
  rect.addRect(b);
  if (path.elementCount() != 5 || path != rect) return std::nullopt;
  const QRectF d = tr.mapRect(b);
  const QRect r(
      QPoint(static_cast<int>(std::lround(d.left())), static_cast<int>(std::lround(d.top()))),
      QPoint(static_cast<int>(std::lround(d.right())) - 1,
             static_cast<int>(std::lround(d.bottom())) - 1));
  return r.intersected(device);
}

}  // namespace

bool stroke_thin_polyline(QPainter& p, const QPointF* pts, size_t n, const QPen& pen) {
  if (n < 2 || !p.device() || p.device()->devType() != QInternal::Image) return false;
  if (!p.testRenderHint(QPainter::Antialiasing) || p.opacity() < 1 ||
      p.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern ||
      pen.color().alpha() != 255 || pen.isCosmetic() || pen.joinStyle() != Qt::RoundJoin)
    return false;
  const QTransform tr = p.transform();
  if (tr.type() > QTransform::TxScale || !(tr.m11() > 0) || std::abs(tr.m22() - tr.m11()) > 1e-9)
    return false;
  const double w = pen.widthF() * tr.m11();
  // Up to one pixel the raster engine draws its own hairline, not a band of this width.
  if (!(w > 1) || w > kThinStrokeMaxWidth) return false;
  const float r = static_cast<float>(w / 2);
  const Qt::PenCapStyle cap = pen.capStyle();
  const float ext = cap == Qt::SquareCap ? r : 0.0f;
  const bool capped = cap != Qt::RoundCap;

  // Device points and their box, grown by the widest reach of a cap.
  thread_local std::vector<QPointF> dev;
  dev.resize(n);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const QPointF q = tr.map(pts[i]);
    if (!std::isfinite(q.x()) || !std::isfinite(q.y())) return false;
    dev[i] = q;
    x0 = std::min(x0, q.x());
    x1 = std::max(x1, q.x());
    y0 = std::min(y0, q.y());
    y1 = std::max(y1, q.y());
  }
  if (x0 == x1 && y0 == y1) return false;  // a dot: Qt's own cap shape
  // Where two segments meet at a sharp angle a pixel holds two edges, and the nearer one alone
  // gives too little ink (noisy data loses a tenth): such lines keep the stroker.
  {
    QPointF prev;
    bool have = false;
    for (size_t i = 1; i < n; ++i) {
      const QPointF d = dev[i] - dev[i - 1];
      const double l2 = d.x() * d.x() + d.y() * d.y();
      if (l2 <= 0) continue;
      if (have) {
        const double dot = prev.x() * d.x() + prev.y() * d.y();
        const double p2 = prev.x() * prev.x() + prev.y() * prev.y();
        if (dot < kMaxTurnCos * std::sqrt(p2 * l2)) return false;
      }
      prev = d;
      have = true;
    }
  }
  const double reach = 1.5 * w + 1;
  QRectF box(QPointF(x0 - reach, y0 - reach), QPointF(x1 + reach, y1 + reach));
  const std::optional<QRect> clip = device_clip(p, tr);
  auto* target = static_cast<QImage*>(p.device());
  const bool direct = clip && (target->format() == QImage::Format_ARGB32_Premultiplied ||
                               target->format() == QImage::Format_RGB32);
  box = box.intersected(QRectF(0, 0, p.device()->width(), p.device()->height()));
  if (clip)
    box = box.intersected(QRectF(*clip));
  else if (p.hasClipping())
    box = box.intersected(tr.mapRect(p.clipBoundingRect()).adjusted(-1, -1, 1, 1));
  if (box.isEmpty()) return true;
  const int X0 = static_cast<int>(std::floor(box.left())),
            Y0 = static_cast<int>(std::floor(box.top()));
  const int W = std::min(static_cast<int>(std::ceil(box.right())), p.device()->width()) - X0;
  const int H = std::min(static_cast<int>(std::ceil(box.bottom())), p.device()->height()) - Y0;
  if (W <= 0 || H <= 0) return true;
  if (static_cast<double>(W) * H > 16e6) return false;

  // Per pixel the squared distance to the nearest segment (round joins are the union of
  // round-ended segments); capped ends enter as the distance that gives their coverage.
  thread_local std::vector<float> dist;
  thread_local std::vector<int> span_lo, span_hi;  // columns touched in each row
  dist.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
  span_lo.assign(static_cast<size_t>(H), W);
  span_hi.assign(static_cast<size_t>(H), -1);
  const float edge = r + 0.5f, edge2 = edge * edge;  // no coverage from here on
  // Every touched pixel lies within this of a point of its segment (square-cap corners too).
  const float reach_row = r + 1.0f;
  // The row's distances from column ca to cb, set far from the line where first touched.
  const auto touch = [&](int row, int ca, int cb) {
    float* line = dist.data() + static_cast<size_t>(row) * static_cast<size_t>(W);
    int& lo = span_lo[static_cast<size_t>(row)];
    int& hi = span_hi[static_cast<size_t>(row)];
    if (hi < lo) {
      std::fill(line + ca, line + cb + 1, edge2);
      lo = ca;
      hi = cb;
    } else {
      if (ca < lo) {
        std::fill(line + ca, line + lo, edge2);
        lo = ca;
      }
      if (cb > hi) {
        std::fill(line + hi + 1, line + cb + 1, edge2);
        hi = cb;
      }
    }
    return line;
  };
  for (size_t s = 0; s + 1 < n; ++s) {
    const float ax = static_cast<float>(dev[s].x() - X0), ay = static_cast<float>(dev[s].y() - Y0);
    const float bx = static_cast<float>(dev[s + 1].x() - X0),
                by = static_cast<float>(dev[s + 1].y() - Y0);
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    const bool c0 = capped && s == 0, c1 = capped && s + 2 == n;
    // A repeated point inside the run adds nothing past its neighbours' round ends.
    if (len2 <= 0 && !c0 && !c1) continue;
    const float len = root(len2);
    const float inv_len2 = len2 > 0 ? 1 / len2 : 0;
    const float ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
    const float e0 = c0 ? ext : 0, e1 = c1 ? ext : 0;
    const bool ends = c0 || c1;
    // The segment stretched by its caps.
    const float sax = ax - ux * e0, say = ay - uy * e0, sbx = bx + ux * e1, sby = by + uy * e1;
    const float sdy = sby - say, sdx = sbx - sax;
    // Interior segments touch only pixel centres closer than `edge`; capped ends reach further.
    const float reach = ends ? reach_row : edge;
    const int ra = std::max(0, up(std::min(say, sby) - reach - 0.5f));
    const int rb = std::min(H - 1, down(std::max(say, sby) + reach - 0.5f));
#if defined(__SSE2__)
    // A short segment (the common case of a dense curve) fits a block four or eight columns
    // wide: one or two vectors per row, with no per-row clipping of its reach.
    if (!ends) {
      const int ca = std::max(0, up(std::min(ax, bx) - edge - 0.5f));
      const int cb = down(std::max(ax, bx) + edge - 0.5f);
      if (cb - ca < 8 && ca + 7 < W) {
        const __m128 vdx = _mm_set1_ps(dx), vdy = _mm_set1_ps(dy), vinv = _mm_set1_ps(inv_len2);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const int blocks = cb - ca < 4 ? 1 : 2;
        __m128 vx[2], pxd[2];
        for (int b = 0; b < 2; ++b) {
          vx[b] = _mm_add_ps(_mm_set1_ps(static_cast<float>(ca + 4 * b) + 0.5f - ax),
                             _mm_setr_ps(0, 1, 2, 3));
          pxd[b] = _mm_mul_ps(vx[b], vdx);
        }
        for (int row = ra; row <= rb; ++row) {
          const float vy = static_cast<float>(row) + 0.5f - ay;
          float* out = touch(row, ca, ca + 4 * blocks - 1) + ca;
          const __m128 pyd = _mm_set1_ps(vy * dy), vvy = _mm_set1_ps(vy);
          for (int b = 0; b < blocks; ++b) {
            __m128 t = _mm_mul_ps(_mm_add_ps(pxd[b], pyd), vinv);
            t = _mm_min_ps(one, _mm_max_ps(zero, t));
            const __m128 wx = _mm_sub_ps(vx[b], _mm_mul_ps(t, vdx));
            const __m128 wy = _mm_sub_ps(vvy, _mm_mul_ps(t, vdy));
            const __m128 d2 = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy));
            _mm_storeu_ps(out + 4 * b, _mm_min_ps(d2, _mm_loadu_ps(out + 4 * b)));
          }
        }
        continue;
      }
    }
#endif
    for (int row = ra; row <= rb; ++row) {
      const float yc = static_cast<float>(row) + 0.5f;
      float xa, xb;
      if (std::abs(sdy) > 1e-6f) {
        float t0 = (yc - reach - say) / sdy, t1 = (yc + reach - say) / sdy;
        if (t0 > t1) std::swap(t0, t1);
        t0 = clamp01(t0);
        t1 = clamp01(t1);
        xa = std::min(sax + t0 * sdx, sax + t1 * sdx);
        xb = std::max(sax + t0 * sdx, sax + t1 * sdx);
      } else {
        xa = std::min(sax, sbx);
        xb = std::max(sax, sbx);
      }
      const int ca = std::max(0, up(xa - reach - 0.5f));
      const int cb = std::min(W - 1, down(xb + reach - 0.5f));
      if (ca > cb) continue;
      float* line = touch(row, ca, cb);
      const float vy = yc - ay;
      if (!ends) {
        // Branch-free, so that it runs on vectors.
        const float x0c = static_cast<float>(ca) + 0.5f - ax, pv = vy * dy;
        const int count = cb - ca + 1;
        float* out = line + ca;
        int k = 0;
#if defined(__SSE2__)
        const __m128 vdx = _mm_set1_ps(dx), vdy = _mm_set1_ps(dy), vinv = _mm_set1_ps(inv_len2);
        const __m128 vpv = _mm_set1_ps(pv), vvy = _mm_set1_ps(vy), zero = _mm_setzero_ps(),
                     one = _mm_set1_ps(1.0f);
        __m128 vx4 = _mm_add_ps(_mm_set1_ps(x0c), _mm_setr_ps(0, 1, 2, 3));
        const __m128 four = _mm_set1_ps(4.0f);
        for (; k + 4 <= count; k += 4) {
          __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(vx4, vdx), vpv), vinv);
          t = _mm_min_ps(one, _mm_max_ps(zero, t));
          const __m128 wx = _mm_sub_ps(vx4, _mm_mul_ps(t, vdx));
          const __m128 wy = _mm_sub_ps(vvy, _mm_mul_ps(t, vdy));
          const __m128 d2 = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy));
          _mm_storeu_ps(out + k, _mm_min_ps(d2, _mm_loadu_ps(out + k)));
          vx4 = _mm_add_ps(vx4, four);
        }
#endif
        for (; k < count; ++k) {
          const float vx = x0c + static_cast<float>(k);
          float t = (vx * dx + pv) * inv_len2;
          t = t < 0.0f ? 0.0f : t;
          t = t > 1.0f ? 1.0f : t;
          const float wx = vx - t * dx, wy = vy - t * dy;
          const float d2 = wx * wx + wy * wy;
          out[k] = d2 < out[k] ? d2 : out[k];
        }
        continue;
      }
      for (int col = ca; col <= cb; ++col) {
        const float vx = static_cast<float>(col) + 0.5f - ax;
        float c;
        if (len2 <= 0) {
          // A capped end of zero length: nothing to orient a cap by, so the round end.
          c = across(root(vx * vx + vy * vy), r);
        } else {
          const float along = vx * ux + vy * uy;  // from a towards b
          if (along < 0 && !c0) {
            c = across(root(vx * vx + vy * vy), r);
          } else if (along > len && !c1) {
            const float wx = vx - dx, wy = vy - dy;
            c = across(root(wx * wx + wy * wy), r);
          } else {
            c = across(std::abs(vx * uy - vy * ux), r);
            if (c0) c *= clamp01(e0 + 0.5f + along);
            if (c1) c *= clamp01(e1 + 0.5f + len - along);
          }
        }
        if (c <= 0) continue;
        // The distance at which a round end would give this coverage.
        const float d = edge - c;
        line[col] = std::min(line[col], d * d);
      }
    }
  }
  // Coverage of a pixel from its distance.
  const auto coverage = [&](float d2) -> int {
    if (d2 >= edge2) return 0;
    return static_cast<int>(across(root(d2), r) * 255 + 0.5f);
  };
  const QRgb rgb = pen.color().rgba();
  const int cr = qRed(rgb), cg = qGreen(rgb), cbl = qBlue(rgb);
  if (direct) {
    // Straight into the image, as the raster engine blends a solid colour under coverage.
    for (int row = 0; row < H; ++row) {
      const int lo = span_lo[static_cast<size_t>(row)], hi = span_hi[static_cast<size_t>(row)];
      if (hi < lo) continue;
      auto* out = reinterpret_cast<QRgb*>(target->scanLine(Y0 + row)) + X0;
      const float* in = dist.data() + static_cast<size_t>(row) * static_cast<size_t>(W);
      for (int col = lo; col <= hi; ++col) {
        const int a = coverage(in[col]);
        if (a <= 0) continue;
        const QRgb d = out[col];
        const int ia = 255 - a;
        auto mix = [&](int c, int dc) { return (c * a + dc * ia + 127) / 255; };
        out[col] =
            qRgba(mix(cr, qRed(d)), mix(cg, qGreen(d)), mix(cbl, qBlue(d)), mix(255, qAlpha(d)));
      }
    }
    return true;
  }
  // Otherwise as a premultiplied layer laid down through the painter, which keeps its clip.
  QImage layer(W, H, QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) return false;
  layer.fill(0);
  for (int row = 0; row < H; ++row) {
    const int lo = span_lo[static_cast<size_t>(row)], hi = span_hi[static_cast<size_t>(row)];
    auto* out = reinterpret_cast<QRgb*>(layer.scanLine(row));
    const float* in = dist.data() + static_cast<size_t>(row) * static_cast<size_t>(W);
    for (int col = lo; col <= hi; ++col) {
      const int a = coverage(in[col]);
      if (a <= 0) continue;
      auto mul = [&](int c) { return (c * a + 127) / 255; };
      out[col] = qRgba(mul(cr), mul(cg), mul(cbl), a);
    }
  }
  p.save();
  p.resetTransform();
  p.drawImage(QPoint(X0, Y0), layer);
  p.restore();
  return true;
}

}  // namespace veltrano::plot
