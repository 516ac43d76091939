/*
 * Turns font, pen and marker descriptions into the Qt objects that artists paint with, and
 * measures text for layout. The text metrics all go through one cached image per dpi, so a font
 * gives the same numbers wherever it is asked. Markers start as an outline around the origin,
 * which draw_marker fills and strokes directly, or which MarkerStamps rasterises on first use of
 * each quarter-pixel offset and copies from then on.
 */
#include "plot/render.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

namespace veltrano::plot {

namespace {

// A 1x1 image whose logical dpi is the figure's: fonts measured on it match what is painted on
// the canvas buffer, the PNG and the PDF, which all use the figure's dpi as logical dpi.
QPaintDevice* reference_device(double dpi) {
  // Map nodes do not move, so a pointer handed out earlier stays valid when another dpi is added.
  static std::map<int, QImage> devices;
  // Keyed in hundredths of a dpi (100 gives 10000), so values that differ only by rounding noise
  // share one device.
  int key = static_cast<int>(std::lround(dpi * 100));
  auto it = devices.find(key);
  if (it == devices.end()) {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    // QImage keeps its resolution per metre: 100 dpi becomes 100 / 0.0254, rounded to 3937.
    int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    it = devices.emplace(key, std::move(img)).first;
  }
  return &it->second;
}

}  // namespace

QFont make_font(const FontSpec& f, double dpi) {
  QFont font;
  // The requested family first, then the DejaVu face of the same kind (which is installed).
  QStringList families;
  const QString want = QString::fromStdString(f.family);
  const QString lower = want.toLower();
  QString fallback = "DejaVu Sans";
  // Any name containing "mono" gets the fixed-pitch fallback, so text aligned in columns stays
  // aligned when the requested family is absent.
  if (lower == "monospace" || lower == "consolas" || lower.contains("mono") ||
      lower.startsWith("courier"))
    fallback = "DejaVu Sans Mono";
  else if (lower == "serif" || lower.startsWith("times") || lower == "dejavu serif")
    fallback = "DejaVu Serif";
  // Generic names are not families of their own.
  if (!want.isEmpty() && lower != "monospace" && lower != "serif" && lower != "sans-serif" &&
      lower != "sans")
    families << want;
  families << fallback;
  font.setFamilies(families);
  // Points at the device's logical dpi; every device we paint on has the figure's dpi, and the
  // caller's dpi only matters through that.
  (void)dpi;
  // Qt wants a point size above zero, so a zero or negative request becomes 0.5.
  font.setPointSizeF(std::max(0.5, f.size));
  font.setBold(f.bold);
  font.setItalic(f.italic);
  // Hinting would fit glyphs to the pixel grid of one resolution, and text widths would then not
  // scale evenly between outputs.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

double text_width(const QFont& font, const QString& s, double dpi) {
  QFontMetricsF fm(font, reference_device(dpi));
  return fm.horizontalAdvance(s);
}

double line_height(const QFont& font, double dpi) {
  QFontMetricsF fm(font, reference_device(dpi));
  // Leading is not included, so a caller stacking lines has to add its own gap.
  return fm.ascent() + fm.descent();
}

double font_ascent(const QFont& font, double dpi) {
  QFontMetricsF fm(font, reference_device(dpi));
  return fm.ascent();
}

double font_descent(const QFont& font, double dpi) {
  QFontMetricsF fm(font, reference_device(dpi));
  return fm.descent();
}

QPen make_pen(const QColor& c, double width_px, LineStyle style) {
  QPen pen(c);
  pen.setWidthF(std::max(0.0, width_px));
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::SquareCap);
  // Dash lengths in units of the line width, as mainstream plotting libraries scale them.
  switch (style) {
    case LineStyle::Dashed:
      // Qt multiplies the pattern by the pen width: at 2 px this is a 7.4 px dash and a 3.2 px
      // gap. The flat cap matters, since a square one would lengthen each dash by half a width at
      // both ends and eat into the gap.
      pen.setDashPattern({3.7, 1.6});
      pen.setCapStyle(Qt::FlatCap);
      break;
    case LineStyle::Dotted:
      pen.setDashPattern({1.0, 1.65});
      pen.setCapStyle(Qt::FlatCap);
      break;
    case LineStyle::DashDot:
      pen.setDashPattern({6.4, 1.6, 1.0, 1.6});
      pen.setCapStyle(Qt::FlatCap);
      break;
    case LineStyle::None:
      pen.setStyle(Qt::NoPen);
      break;
    case LineStyle::Solid:
      break;
  }
  return pen;
}

// The outline is built in Qt's coordinates, where y grows downwards, so "up" means negative y.
// Marker::None leaves the path empty, which draw_marker and MarkerStamps take as nothing to paint.
MarkerShape marker_shape(Marker m, double size_px) {
  MarkerShape s;
  const double r = size_px / 2;
  switch (m) {
    case Marker::None:
      break;
    case Marker::Circle:
      s.path.addEllipse(QPointF(0, 0), r, r);
      break;
    case Marker::Point:
      s.path.addEllipse(QPointF(0, 0), r * 0.5, r * 0.5);
      break;
    case Marker::Square:
      s.path.addRect(QRectF(-r, -r, 2 * r, 2 * r));
      break;
    case Marker::TriangleUp:
      s.path.moveTo(0, -r);
      s.path.lineTo(r, r);
      s.path.lineTo(-r, r);
      s.path.closeSubpath();
      break;
    case Marker::TriangleDown:
      s.path.moveTo(0, r);
      s.path.lineTo(r, -r);
      s.path.lineTo(-r, -r);
      s.path.closeSubpath();
      break;
    case Marker::TriangleLeft:
      s.path.moveTo(-r, 0);
      s.path.lineTo(r, -r);
      s.path.lineTo(r, r);
      s.path.closeSubpath();
      break;
    case Marker::TriangleRight:
      s.path.moveTo(r, 0);
      s.path.lineTo(-r, -r);
      s.path.lineTo(-r, r);
      s.path.closeSubpath();
      break;
    case Marker::Diamond: {
      const double d = r * 0.9;
      s.path.moveTo(0, -d);
      s.path.lineTo(d, 0);
      s.path.lineTo(0, d);
      s.path.lineTo(-d, 0);
      s.path.closeSubpath();
      break;
    }
    case Marker::Plus:
      // Open strokes enclose no area, so they are marked unfilled and draw_marker paints them with
      // the edge colour alone.
      s.filled = false;
      s.path.moveTo(-r, 0);
      s.path.lineTo(r, 0);
      s.path.moveTo(0, -r);
      s.path.lineTo(0, r);
      break;
    case Marker::Cross: {
      s.filled = false;
      const double d = r * 0.85;
      s.path.moveTo(-d, -d);
      s.path.lineTo(d, d);
      s.path.moveTo(-d, d);
      s.path.lineTo(d, -d);
      break;
    }
    case Marker::Star: {
      const double outer = r * 1.1, inner = outer * 0.382;
      for (int i = 0; i < 10; ++i) {
        // Ten vertices 36 degrees apart, starting at the top; even ones lie on the outer radius
        // and odd ones on the inner.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rr = i % 2 == 0 ? outer : inner;
        QPointF q(rr * std::cos(a), rr * std::sin(a));
        if (i == 0)
          s.path.moveTo(q);
        else
          s.path.lineTo(q);
      }
      s.path.closeSubpath();
      break;
    }
  }
  return s;
}

void draw_marker(QPainter& p, const MarkerShape& shape, QPointF at, const QColor& face,
                 const QColor& edge, double edge_width_px) {
  // A point that does not map (not positive on a logarithmic direction) has no marker.
  if (shape.path.isEmpty() || !std::isfinite(at.x()) || !std::isfinite(at.y())) return;
  p.save();
  p.translate(at);
  QPen pen(edge);
  // An unfilled marker consists of its stroke only, so it gets at least 1 px even when the edge
  // width is 0; a filled one may go without an edge.
  pen.setWidthF(shape.filled ? edge_width_px : std::max(edge_width_px, 1.0));
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(edge_width_px > 0 || !shape.filled ? pen : QPen(Qt::NoPen));
  p.setBrush(shape.filled ? QBrush(face) : Qt::NoBrush);
  p.drawPath(shape.path);
  p.restore();
}

MarkerStamps::MarkerStamps(const MarkerShape& shape, const QColor& face, const QColor& edge,
                           double edge_width_px, QPainter::RenderHints hints)
    : shape_(shape), face_(face), edge_(edge), edge_width_(edge_width_px), hints_(hints) {
  const QRectF b = shape_.path.boundingRect();
  // Farthest side of the outline from the origin, plus the stroke and a pixel for antialiasing. A
  // circle of radius 3 with a 1 px edge gives 3 + 1 + 1 = 5, hence a 12 px square stamp.
  const double reach =
      std::max({std::abs(b.left()), std::abs(b.right()), std::abs(b.top()), std::abs(b.bottom())}) +
      std::max(edge_width_px, 1.0) + 1;
  half_ = static_cast<int>(std::ceil(std::min(reach, 512.0)));
}

void MarkerStamps::draw(QPainter& p, QPointF at) {
  if (shape_.path.isEmpty() || !std::isfinite(at.x()) || !std::isfinite(at.y())) return;
  // Far outside any device: nothing to paint (and no overflow in the integer position).
  if (std::abs(at.x()) > 1e7 || std::abs(at.y()) > 1e7) return;
  // Rounding down, not towards zero, keeps the fraction in [0, 1) for negative positions too.
  const double fx = std::floor(at.x()), fy = std::floor(at.y());
  int px = static_cast<int>(std::lround((at.x() - fx) * kPhases));
  int py = static_cast<int>(std::lround((at.y() - fy) * kPhases));
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  // A fraction can round up to a whole pixel: 10.9 gives phase 4, which becomes phase 0 of pixel
  // 11, while 10.3 gives phase 1 of pixel 10.
  if (px == kPhases) px = 0, ++ix;
  if (py == kPhases) py = 0, ++iy;
  QImage& img = stamps_[py * kPhases + px];
  // Stamps are made on first use. Shape, colours and edge are fixed at construction, so a finished
  // stamp never goes stale.
  if (img.isNull()) {
    img = QImage(2 * half_ + 2, 2 * half_ + 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter sp(&img);
    sp.setRenderHints(hints_);
    draw_marker(sp, shape_, QPointF(half_ + double(px) / kPhases, half_ + double(py) / kPhases),
                face_, edge_, edge_width_);
  }
  // The stamp's centre is at half_ plus the phase, so shifting by half_ puts it at ix + px / 4.
  p.drawImage(QPoint(ix - half_, iy - half_), img);
}

}  // namespace veltrano::plot
