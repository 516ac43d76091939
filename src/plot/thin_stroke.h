#pragma once

// Thin opaque polylines on raster images, painted from each pixel's distance to the line instead
// of through Qt's stroker: dense curves (thousands of short segments) spend nearly all their time
// building round joins there, while the picture is the same union of round-ended segments.

#include <QPainter>
#include <QPen>
#include <QPointF>
#include <cstddef>

namespace veltrano::plot {

// Widest line (device pixels) this path takes; wider ones cost more per segment than the stroker.
inline constexpr double kThinStrokeMaxWidth = 6.0;

// Paints the polyline with the pen's width, colour and end caps and round joins, antialiased,
// as the stroker would. Returns false, painting nothing, when the painter, pen or points are
// outside what it handles (the caller strokes with Qt then).
bool stroke_thin_polyline(QPainter& p, const QPointF* pts, size_t n, const QPen& pen);

}  // namespace veltrano::plot
