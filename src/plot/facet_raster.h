#pragma once

// A small scanline rasteriser for the many flat-coloured facets of surfaces and floor maps.
// QPainter pays a fixed cost per polygon that makes a 400 x 400 surface take a third of a second;
// here a facet costs a few dozen nanoseconds. Polygons are convex, given in device pixels, and
// painted in the order they come (the caller sorts far to near); a pixel belongs to a polygon when
// its centre does, with half-open spans, so neighbours that share an edge neither overlap (no
// double blending at opacity < 1) nor leave a crack. Edges are smoothed by supersampling.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRgb>
#include <cstdint>
#include <vector>

namespace veltrano::plot {

class FacetRaster {
 public:
  // device: the part of the device painted (device pixels); supersample: 1 (sharp) or 2..4.
  // The samples live in one buffer per thread: one rasteriser at a time on a thread.
  FacetRaster(QRect device, int supersample);
  FacetRaster(const FacetRaster&) = delete;
  FacetRaster& operator=(const FacetRaster&) = delete;

  // Paints a convex polygon (n >= 3 points, device pixels) in a premultiplied colour.
  void fill_convex(const QPointF* pts, int n, QRgb premultiplied);
  // The same from corners already in sample coordinates (see sample_x/sample_y): callers whose
  // facets share vertices convert each vertex once instead of once per facet.
  void fill_convex_samples(const float* xs, const float* ys, int n, QRgb premultiplied);
  float sample_x(double x) const { return static_cast<float>((x - device_.left()) * ss_); }
  float sample_y(double y) const { return static_cast<float>((y - device_.top()) * ss_); }
  // Paints any simple polygon (concave too; inside by the even-odd rule), same pixel rule.
  void fill_polygon(const QPointF* pts, int n, QRgb premultiplied);
  void fill_triangle(QPointF a, QPointF b, QPointF c, QRgb premultiplied) {
    const QPointF t[3] = {a, b, c};
    fill_convex(t, 3, premultiplied);
  }
  bool empty() const { return !touched_; }
  // The painted part at device resolution (premultiplied ARGB), to be drawn at painted().topLeft().
  QImage resolve() const;
  QRect painted() const;
  QRect device() const { return device_; }

 private:
  QRect device_;
  int ss_;
  int w_, h_;      // buffer size (device size times ss)
  uint32_t* buf_;  // the thread's scratch buffer
  bool touched_ = false;
  void span(int r, int c0, int c1, uint32_t color);
  template <int N>
  void convex(const float* xs, const float* ys, int n, QRgb color);
  int bx0_, by0_, bx1_, by1_;  // painted samples
};

// Premultiplied colour of an RGB colour at an opacity.
inline QRgb premultiplied(QRgb rgb, double alpha) {
  const int a = alpha >= 1 ? 255 : alpha <= 0 ? 0 : static_cast<int>(alpha * 255 + 0.5);
  return qRgba(qRed(rgb) * a / 255, qGreen(rgb) * a / 255, qBlue(rgb) * a / 255, a);
}

// Sorts the indices 0..n-1 by key, largest first (the far-to-near order of depths), stably.
void sort_far_to_near(const std::vector<float>& depth, std::vector<uint32_t>& order);

}  // namespace veltrano::plot
