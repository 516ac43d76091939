/*
 * Draws contour lines or filled bands of a grid of values. The constructor settles the levels,
 * traces the isolines in data coordinates and obtains the colour mapping; pixel positions are
 * worked out anew when drawing, hit testing or measuring. Lines are simplified in pixels, cut
 * where labels sit and stroked, with the label text on top. Bands are painted by sampling the grid
 * per pixel on a raster device, or as polygons elsewhere; those polygons are built on first need
 * and kept.
 */
#include "plot/contour.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "plot/axes.h"
#include "plot/band_raster.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/thin_stroke.h"
#include "plot/ticker.h"

namespace veltrano::plot {

// ---------------------------------------------------------------- the artist

ContourSet::ContourSet(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXXd zgrid, bool filled,
                       const ContourProps& props)
    : x_(std::move(x)), y_(std::move(y)), filled_(filled), z_(std::move(zgrid)) {
  // The grid reference is made from the members, because the parameters were moved into them.
  // check_grid() comes before anything reads the grid.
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
  // Given levels are stripped of non-finite values, sorted and made unique, since band lookup uses
  // a binary search and each pair of neighbours bounds one band.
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

// The index i means a band for filled sets and a level for lines. With levels 0, 1, 2, band 1
// takes the colour of 1.5. There is one band fewer than levels, so the last level has no band and
// yields the NaN colour. A single colour overrides all of this.
QColor ContourSet::level_color(size_t i) const {
  if (single_color_) return *single_color_;
  if (filled_) {
    if (i + 1 >= levels_.size()) return mapping_->color(std::nan(""));
    return mapping_->color(0.5 * (levels_[i] + levels_[i + 1]));
  }
  return i < levels_.size() ? mapping_->color(levels_[i]) : QColor();
}

// A non-empty result is what makes a colour bar draw flat bands, so line sets return nothing here
// and report their levels through colorbar_lines().
std::vector<double> ContourSet::colorbar_boundaries() const {
  return filled_ ? levels_ : std::vector<double>{};
}

std::vector<double> ContourSet::colorbar_lines() const {
  return filled_ ? std::vector<double>{} : levels_;
}

// Maps the traced lines to pixels and drops points that change nothing visible at a tolerance of a
// tenth of a pixel. The result keeps one entry per level and per line, in the order of lines_,
// because label placements refer to lines by these indices.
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
          // Points this close to the anchor give no dependable direction, so they are passed over
          // until one is far enough away. A line that stays within the tolerance shrinks to a
          // single point.
          if (len < tol) continue;
          dir = d / len;
          have_dir = true;
          prev = q;
          continue;
        }
        const QPointF d = q - anchor;
        // As dir has unit length, the cross product is the distance from the run in pixels and the
        // dot product the progress along it. From (0, 0) heading along x, the point (5, 0.3) is
        // off by 0.3 and ends the run; a negative progress means that the line turned back.
        const double off = std::abs(d.x() * dir.y() - d.y() * dir.x());
        const double along = d.x() * dir.x() + d.y() * dir.y();
        if (off > tol || along < 0) {
          px.push_back(prev);
          // The last point that still fitted becomes the new anchor, and the run restarts from
          // there towards q.
          anchor = prev;
          const QPointF e = q - anchor;
          const double len = std::hypot(e.x(), e.y());
          have_dir = len >= tol;
          if (have_dir) dir = e / len;
        }
        prev = q;
      }
      // The end of the last run is not kept by the loop, so it is added here unless it coincides
      // with the point already stored.
      if (px.back() != prev) px.push_back(prev);
      out[li].push_back(std::move(px));
    }
  }
  return out;
}

// Fixes the options and the text of each level; positions are found at each drawing. The checks
// come before labels_ is assigned, so a call that throws leaves earlier labels as they were. The
// colour is parsed here just for its error.
void ContourSet::clabel(const ContourLabelProps& props) {
  if (filled_) throw PlotError("Rótulos de contorno só se aplicam a linhas de contorno.");
  if (!props.color.empty()) parse_color(props.color);
  if (!(props.fontsize > 0) || !std::isfinite(props.fontsize))
    throw PlotError("Tamanho de fonte inválido para os rótulos de contorno.");
  labels_ = props;
  level_texts_.clear();
  // When the tick formatter moves part of the number into a separate offset text, its labels can't
  // be read on their own, so such levels are written with four significant digits instead.
  const TickLabels auto_texts = format_ticks(levels_);
  for (size_t i = 0; i < levels_.size(); ++i) {
    if (props.decimals) {
      const int d = std::clamp(*props.decimals, 0, 15);
      QString s = QString::number(levels_[i], 'f', d);
      // Replaces the hyphen by the true minus sign, U+2212.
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

// Exact comparison works for values taken from levels_ itself. Others get four significant digits,
// such as 3.142 for 3.14159.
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

// Finds the point at arc length at by interpolating in its segment. With lengths 0, 10, 30 and at
// = 15, the segment is the second one and t is 0.25. Positions beyond either end give that end
// point.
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
  // A line of length 100 with a cut from 20 to 30 gives the pieces 0 to 20 and 30 to 100. The
  // polyline needs at least one point, because the total is read from the back of s.
  std::sort(cuts.begin(), cuts.end());
  std::vector<QPolygonF> out;
  double from = 0;
  const double total = s.back();
  const auto piece = [&](double a, double b) {
    // A cut that begins at the very start or stops at the very end leaves nothing there, so no
    // piece is made.
    if (b - a <= 0) return;
    QPolygonF poly;
    poly << point_at(pts, s, a);
    // Both comparisons are strict, since the end points of the piece are added separately and a
    // vertex lying on one would be doubled.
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

// Gives each line at most one label. The lines passed in must be the ones later drawn, because the
// returned line index and cut positions refer to these simplified polylines. Lines are served in
// level order, so an earlier label can take the room of a later one.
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
      // With text 30 pixels wide and a gap of 5, need is 40 and the line must be longer than 100
      // pixels.
      if (!(total > 2.5 * need)) continue;  // too short to give up a piece
      // The straightest stretches (chord / arc close to 1) first; the first whose box fits in
      // the axes and touches no other label takes it.
      const int samples = std::clamp(static_cast<int>(total / (0.5 * need)), 2, 40);
      cand.clear();
      for (int q = 0; q < samples; ++q) {
        // Centres stay half a label away from both ends so that the whole stretch lies on the
        // line. For a length of 400 and a need of 40 there are 20 samples, the first centred at
        // 29.
        const double at = need / 2 + (total - need) * (q + 0.5) / samples;
        const QPointF d = point_at(pts, s, at + need / 2) - point_at(pts, s, at - need / 2);
        // The distance between the ends of the stretch over its arc length is 1 on a straight run
        // and drops as it bends. Below 0.8 the text would stray too far from the line.
        const double score = std::hypot(d.x(), d.y()) / need;
        if (score >= 0.8) cand.push_back({score, at});
      }
      std::sort(cand.begin(), cand.end(),
                [](const auto& x, const auto& y) { return x.first > y.first; });
      for (const auto& [score, at] : cand) {
        const QPointF c = point_at(pts, s, at);
        // The centre alone is tested first, which avoids building the rotated box for candidates
        // clearly outside.
        if (!area.isEmpty() && !area.contains(c)) continue;
        const QPointF d = point_at(pts, s, at + need / 2) - point_at(pts, s, at - need / 2);
        // Pixel y grows downwards and so does the painter's positive rotation, so the angle needs
        // no change of sign. A direction of 150 degrees becomes -30, which reads from left to
        // right.
        double ang = std::atan2(d.y(), d.x()) * 180 / M_PI;
        if (ang > 90) ang -= 180;  // keep the text upright
        if (ang < -90) ang += 180;
        QTransform tr;
        tr.translate(c.x(), c.y());
        tr.rotate(ang);
        const QPolygonF box = tr.map(QPolygonF(QRectF(-tw / 2 - 1, -lh / 2, tw + 2, lh)));
        const QRectF bound = box.boundingRect();
        if (!area.isEmpty() && !area.contains(bound)) continue;
        // Upright bounding boxes are compared, not the rotated ones, so slanted labels keep
        // somewhat more distance than strictly needed.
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

// Runs once, for callers that need real polygons: vector output, hit tests and bands(). The paths
// are in data coordinates, so panning or zooming doesn't make them stale.
void ContourSet::build_bands() const {
  if (bands_built_) return;
  bands_built_ = true;
  if (!filled_) return;
  bands_ = band_polygons({x_, y_, z_}, levels_);
  band_paths_.resize(bands_.size());
  for (size_t b = 0; b < bands_.size(); ++b) {
    // Qt's default odd-even rule would punch a hole where two polygons of a band overlap; winding
    // keeps them filled when they turn the same way.
    band_paths_[b].setFillRule(Qt::WindingFill);
    for (const auto& poly : bands_[b]) band_paths_[b].addPolygon(poly);
    band_paths_[b].closeSubpath();
  }
}

const std::vector<std::vector<QPolygonF>>& ContourSet::bands() const {
  build_bands();
  return bands_;
}

// A value on an inner level belongs to the band above it, and the top level to the last band: with
// levels 0, 1, 2, the value 1 gives band 1 and so does 2. The negated tests make NaN return -1, as
// do values outside the levels.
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
    // Two samples per pixel: from first pixel 10, k = 3 lies at 11.75, the second sample of pixel
    // 11.
    const double dev = first_px + 0.25 + 0.5 * k;
    const double v = (dev - offset) / scale;
    if (up ? (v < g[0] || v > g[n - 1]) : (v > g[0] || v < g[n - 1])) continue;
    // The cell whose ends hold v (binary search over the monotonic coordinates).
    Eigen::Index lo = 0, hi = n - 1;
    // g[lo] and g[hi] enclose v throughout, in whichever direction the coordinates run. The search
    // ends on neighbouring nodes, so a value on the last node gets the last cell with fraction 1
    // and lo + 1 stays in range.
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

// Paints the bands as an image, taking four samples per device pixel. A false result means that
// nothing was painted and draw_vector() must do the work; true also covers the cases with nothing
// to show. It needs a raster engine and an affine map, as locate() inverts one scale and offset
// per direction.
bool ContourSet::draw_raster(QPainter& p) const {
  const PointMap m = point_map();
  if (!m.is_affine() || !p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster)
    return false;
  const QTransform dev = p.deviceTransform();
  // Rotation or shear would tie x and y together, while the rows and columns here are located
  // independently.
  if (dev.type() > QTransform::TxScale) return false;
  const size_t nb = band_count();
  if (nb == 0) return true;
  // data -> device, per direction.
  const double sx = dev.m11() * m.affine.sx, ox = dev.m11() * m.affine.ox + dev.dx();
  const double sy = dev.m22() * m.affine.sy, oy = dev.m22() * m.affine.oy + dev.dy();
  QRectF area = QRectF(QPointF(sx * x_[0] + ox, sy * y_[0] + oy),
                       QPointF(sx * x_[x_.size() - 1] + ox, sy * y_[y_.size() - 1] + oy))
                    .normalized();
  // The image is limited to what the clip and the device can show, so a deep zoom doesn't allocate
  // pixels far outside the view.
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
  // colors[b + 1] for band b; colors[0]: no band (a hole, or outside the levels).
  std::vector<QRgb> colors(nb + 1, 0);
  // Colours are premultiplied to match the image format and so that averaging with the transparent
  // entry 0 fades an edge without tinting it.
  for (size_t b = 0; b < nb; ++b)
    colors[b + 1] = qPremultiply(with_alpha(level_color(b), alpha_).rgba());
  QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
  const int ny = static_cast<int>(z_.rows()), nx = static_cast<int>(z_.cols());
  const double* zd = z_.data();
  // Per cell, the band holding all four corners, if one does.
  std::vector<int> whole(static_cast<size_t>((nx - 1) * (ny - 1)), -1);
  BandSampler sampler(zd, ny, nx, levels_, whole);
  {
    // When all four corners of a cell lie in one band, values interpolated between them do too, so
    // the cell needs no test per sample. Eigen stores the grid by columns, which puts node (row j,
    // column i) at i * ny + j; cells use the same order with ny - 1 rows. This table must be
    // complete before the first row is sampled.
    std::vector<int> corner(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    for (size_t k = 0; k < corner.size(); ++k) corner[k] = sampler.band(zd[k]);
    for (int i = 0; i + 1 < nx; ++i)
      for (int j = 0; j + 1 < ny; ++j) {
        const int b0 = corner[static_cast<size_t>(i * ny + j)];
        if (b0 >= 0 && corner[static_cast<size_t>(i * ny + j + 1)] == b0 &&
            corner[static_cast<size_t>((i + 1) * ny + j)] == b0 &&
            corner[static_cast<size_t>((i + 1) * ny + j + 1)] == b0)
          whole[static_cast<size_t>(i * (ny - 1) + j)] = b0;
      }
  }
  // The complements of the x fractions are the same for every row, so they are computed once.
  std::vector<float> omfi(fi.size());
  for (size_t k = 0; k < fi.size(); ++k) omfi[k] = 1 - fi[k];
  // The bands of the two sample rows of a pixel row, then their average per pixel.
  std::vector<int> upper(static_cast<size_t>(2 * W)), lower(static_cast<size_t>(2 * W));
  for (int r = 0; r < H; ++r) {
    // Pixel row r uses sample rows 2r and 2r + 1, matching the quarter positions set by locate().
    for (int a = 0; a < 2; ++a) {
      const size_t s = static_cast<size_t>(2 * r + a);
      sampler.row(cj[s], fj[s], ci.data(), fi.data(), omfi.data(), 2 * W,
                  (a ? lower : upper).data());
    }
    average_samples(upper.data(), lower.data(), colors.data(), W,
                    reinterpret_cast<QRgb*>(img.scanLine(r)));
  }
  p.save();
  // The image is already in device pixels; under the painter's own transform it would be scaled
  // and shifted a second time.
  p.resetTransform();
  p.drawImage(QPointF(X0, Y0), img);
  p.restore();
  return true;
}

// Fills the band polygons through the painter, which keeps them as shapes on vector devices. Bands
// go from low to high, and this order matters because each one covers the part of its predecessor
// that reaches under it.
void ContourSet::draw_vector(QPainter& p) const {
  build_bands();
  p.setPen(Qt::NoPen);
  const PointMap m = point_map();
  p.save();
  if (m.is_affine()) {
    const Transform& t = m.affine;
    // The data transform is combined with the painter's current one, so a page scale set earlier
    // still applies.
    p.setTransform(QTransform(t.sx, 0, 0, t.sy, t.ox, t.oy), true);
  }
  const auto mapped = [&](const QPainterPath& path) {
    // A non-affine map can't be given to the painter as a matrix, so each vertex is mapped on its
    // own; the edges between them stay straight.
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

// Filled sets finish early. For lines, the pixel polylines are computed once and used for both
// placement and stroking, so that the cuts match the lines.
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
        // The arc lengths are measured on the same simplified line that the placement used, so s0
        // and s1 fall exactly beside the text.
        for (const auto& piece : cut_line(px[k], arc_lengths(px[k]), cuts))
          stroke(piece.constData(), static_cast<int>(piece.size()));
      }
    }
  }
  // Text is drawn after all the lines, so no line of this set runs over a label.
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
      // The text is centred on the origin of the turned painter. drawText() expects the baseline,
      // hence the ascent: with a height of 16 and an ascent of 12 the baseline lies 4 below the
      // centre.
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
  // With no points the bounds are still infinite and inverted, and no extent is reported.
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
    // The corners are normalized because pixel y runs against data y, and axes or grids may be
    // descending.
    r = QRectF(m.map(x_[0], y_[0]), m.map(x_[x_.size() - 1], y_[y_.size() - 1])).normalized();
  } else {
    for (const auto& level : pixel_lines())
      for (const auto& px : level) {
        if (px.empty()) continue;
        r = r.united(QPolygonF(QList<QPointF>(px.begin(), px.end())).boundingRect());
      }
    // Half the line width, converted from points: 1.5 points at 96 dpi are 2 pixels, so the pad is
    // 1.
    const double pad = 0.5 * linewidth_ * dpi() / 72.0;
    r = r.adjusted(-pad, -pad, pad, pad);
  }
  if (clip_on_ && axes()) r = r.intersected(axes()->rect_pixels());
  if (r.isEmpty()) return std::nullopt;
  return r;
}

// Filled sets are tested in data coordinates, where the band paths live, and ignore the tolerance;
// lines are tested by their distance in pixels.
bool ContourSet::contains(QPointF p, double tol_px) const {
  if (filled_) {
    const QPointF d = from_pixels(p);
    // On a band where the grid has a value there.
    const auto within = [](const Eigen::ArrayXd& g, double v) {
      // The product is zero or negative exactly when v lies between the two ends, whichever is
      // larger, and a NaN fails the test.
      return (v - g[0]) * (v - g[g.size() - 1]) <= 0;
    };
    (void)tol_px;
    if (!within(x_, d.x()) || !within(y_, d.y())) return false;
    build_bands();
    // The bounding box is tried first, as the exact test has to walk the whole path.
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
  // Thins dense sets to about 4000 segments: 12000 points give a stride of 3, which joins points 0
  // and 3, then 3 and 6.
  const size_t stride = std::max<size_t>(1, n / 4000);
  for (const auto& level : all)
    for (const auto& px : level)
      for (size_t i = stride; i < px.size(); i += stride)
        o.segments.emplace_back(px[i - stride], px[i]);
}

// The end coordinates are enough, since the grid runs monotonically in both directions.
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
  // The middle entry stands for the whole set: index 2 of five levels, or band 2 of four.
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
  // Fitting the axes follows the grid, not the lines, so the limits are the same whichever levels
  // are drawn. Directions with limits set by hand are left alone.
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
