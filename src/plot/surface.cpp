/*
 * Turns a grid of heights into coloured, lit quads, and a contour map into flat pieces on a plane
 * z = offset, both painted by depth in 3D axes. The constructors check the input and settle the
 * geometry once: sampled vertices and normals for the surface, band pieces for the contours. For a
 * drawing, prepare_view projects that geometry and refreshes the colours, and add_facets then
 * appends the stored result to a list shared with other artists, so it depends on prepare_view
 * having run for the same view. Here draw only reports the covered area. Extents and hit tests of
 * both classes project afresh with the axes' current projector, since they can be asked for
 * between drawings.
 */
#include "plot/surface.h"

#include <Eigen/Geometry>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "plot/axes3d.h"
#include "plot/colors.h"
#include "plot/contour.h"
#include "plot/facet_raster.h"
#include "plot/line.h"
#include "plot/ticker.h"

namespace veltrano::plot {

namespace {

// Grid lines to draw, from 0 to n - 1, for n of at least 1. Without a stride, the step is rounded
// up so that at most count facets span the side: n = 500 and count = 200 give ceil(499 / 200) = 3,
// so 0, 3, ..., 498 and then 499, which makes 167 facets.
std::vector<int> sampled(int n, int stride, int count) {
  if (stride <= 0)
    stride = std::max(1, static_cast<int>(std::ceil((n - 1) / double(std::max(1, count)))));
  std::vector<int> v;
  for (int i = 0; i < n; i += stride) v.push_back(i);
  // The last step may be shorter than the others; without this line the surface would stop short
  // of the grid's edge.
  if (v.back() != n - 1) v.push_back(n - 1);
  return v;
}

// Hands over the whole grid as the data, not just the sampled vertices, so the strides have no say
// in the values offered for the limits.
ColorMappingPtr mapping_for(ColorMappingPtr given, const std::string& cmap,
                            std::optional<double> vmin, std::optional<double> vmax,
                            const Eigen::ArrayXXd& Z) {
  return make_mapping(std::move(given), cmap.empty() ? "viridis" : cmap, vmin, vmax, Z.data(),
                      static_cast<size_t>(Z.size()));
}

// Even-odd rule: flips on each edge that a ray from p toward larger x crosses. Comparing both ends
// with the same strict > skips level edges, so the division below has no zero denominator.
bool point_in_polygon(QPointF p, const QPointF* v, int n) {
  bool in = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    if ((v[i].y() > p.y()) != (v[j].y() > p.y()) &&
        p.x() < (v[j].x() - v[i].x()) * (p.y() - v[i].y()) / (v[j].y() - v[i].y()) + v[i].x())
      in = !in;
  }
  return in;
}

// Whether a simple polygon turns one way only (collinear corners allowed). A plane projection
// keeps that, so such a piece of a plane is filled by the convex rule with the same pixels.
bool is_convex(const QPolygonF& v) {
  const int n = static_cast<int>(v.size());
  int sign = 0;
  for (int i = 0; i < n; ++i) {
    const QPointF a = v[i], b = v[(i + 1) % n], c = v[(i + 2) % n];
    const double cr = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
    // Turns within rounding of a straight line count as straight.
    const double scale = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y()) +
                         std::abs(c.x() - b.x()) + std::abs(c.y() - b.y());
    // The cross product grows with the square of the size, and so does this threshold, which keeps
    // the verdict independent of the scale of the data. Two perpendicular edges of length 1 along
    // the axes give scale 2 and a threshold of 4e-9.
    if (std::abs(cr) <= 1e-9 * scale * scale) continue;
    const int s = cr > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  // An outline without a single real turn is flat and does not count as convex.
  return sign != 0;
}

// The distance to the edges catches points just outside, and also polygons seen edge-on, which
// have no inside to hit.
bool near_polygon(QPointF p, const QPointF* v, int n, double tol) {
  if (point_in_polygon(p, v, n)) return true;
  for (int i = 0, j = n - 1; i < n; j = i++)
    if (distance_to_segment(p, v[j], v[i]) <= tol) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- Surface

Surface::Surface(Eigen::ArrayXXd X, Eigen::ArrayXXd Y, Eigen::ArrayXXd Z, const SurfaceProps& props)
    : X_(std::move(X)), Y_(std::move(Y)), Z_(std::move(Z)) {
  // The shapes must agree before anything else, because the loops below read X_ and Y_ with
  // indices taken from Z_.
  if (X_.rows() != Z_.rows() || X_.cols() != Z_.cols() || Y_.rows() != Z_.rows() ||
      Y_.cols() != Z_.cols())
    throw PlotError("As grades X, Y e Z da superfície têm formas diferentes.");
  if (Z_.rows() < 2 || Z_.cols() < 2)
    throw PlotError("A superfície precisa de pelo menos 2 × 2 pontos.");
  // A stride of 0 is valid and means that the step comes from rcount or ccount; the counts
  // themselves must be at least 1.
  if (props.rstride < 0 || props.cstride < 0 || props.rcount < 1 || props.ccount < 1)
    throw PlotError("Passos de amostragem da superfície inválidos.");
  graph_ = true;
  // Exact comparison over the full grid, ending at the first mismatch. A NaN coordinate is unequal
  // even to itself, so it also makes the grid count as not rectilinear.
  for (Eigen::Index r = 0; r < Z_.rows() && graph_; ++r)
    for (Eigen::Index c = 0; c < Z_.cols() && graph_; ++c)
      graph_ = X_(r, c) == X_(0, c) && Y_(r, c) == Y_(r, 0);
  rows_ = sampled(static_cast<int>(Z_.rows()), props.rstride, props.rcount);
  cols_ = sampled(static_cast<int>(Z_.cols()), props.cstride, props.ccount);
  // Either solid_ or mapping_ is set: a given colour wins and leaves mapping_ null, which the code
  // below tests before using it.
  if (!props.color.empty()) solid_ = parse_color(props.color);
  if (!solid_) mapping_ = mapping_for(props.mapping, props.cmap, props.vmin, props.vmax, Z_);
  // Full transparency stands for no edges: has_edges() checks this alpha as well as the line
  // width.
  edge_ = props.edgecolor.empty() || props.edgecolor == "none" ? QColor(0, 0, 0, 0)
                                                               : parse_color(props.edgecolor);
  // The finiteness test is needed for NaN, which would pass the comparison with 0.
  if (!std::isfinite(props.linewidth) || props.linewidth < 0)
    throw PlotError("Espessura de aresta inválida.");
  linewidth_ = props.linewidth;
  antialiased_ = props.antialiased;
  shade_ = props.shade;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
  picker_ = props.picker;
  // Limits come from the full grid, so they do not move with the strides. A point counts only when
  // all three coordinates are finite.
  for (Eigen::Index i = 0; i < Z_.size(); ++i) {
    const double x = X_.data()[i], y = Y_.data()[i], z = Z_.data()[i];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
    bounds_.add_x(x);
    bounds_.add_y(y);
    bounds_.add_z(z);
  }
  // The drawn vertices row by row, contiguous, and the facets' normals in data units.
  const size_t nr = rows_.size(), nc = cols_.size();
  // Vertex (i, j) of the drawn grid sits at i * nc + j in these arrays and in everything projected
  // from them; facet (i, j) sits at i * (nc - 1) + j.
  vx_.resize(nr * nc);
  vy_.resize(nr * nc);
  vz_.resize(nr * nc);
  for (size_t i = 0; i < nr; ++i)
    for (size_t j = 0; j < nc; ++j) {
      const int r = rows_[i], c = cols_[j];
      vx_[i * nc + j] = X_(r, c);
      vy_[i * nc + j] = Y_(r, c);
      vz_[i * nc + j] = Z_(r, c);
    }
  normals_.resize(3 * (nr - 1) * (nc - 1));
  for (size_t i = 0; i + 1 < nr; ++i)
    for (size_t j = 0; j + 1 < nc; ++j) {
      // The corners in order around the quad: a and b on row i, c and d on row i + 1, with c
      // opposite a.
      const size_t a = i * nc + j, b = a + 1, c = a + nc + 1, d = a + nc;
      // From the diagonals of the quad.
      const double d1[3] = {vx_[c] - vx_[a], vy_[c] - vy_[a], vz_[c] - vz_[a]};
      const double d2[3] = {vx_[d] - vx_[b], vy_[d] - vy_[b], vz_[d] - vz_[b]};
      float* n = normals_.data() + 3 * (i * (nc - 1) + j);
      // Cross product of the diagonals, so all four corners count even when the quad is not flat.
      // It is not normalised: a level unit square has diagonals (1, 1, 0) and (-1, 1, 0) and gives
      // (0, 0, 2). The length is divided out when lighting.
      n[0] = static_cast<float>(d1[1] * d2[2] - d1[2] * d2[1]);
      n[1] = static_cast<float>(d1[2] * d2[0] - d1[0] * d2[2]);
      n[2] = static_cast<float>(d1[0] * d2[1] - d1[1] * d2[0]);
    }
}

// Null when the artist has no axes or they are not 3D; callers test for it.
const Axes3D* Surface::axes3d() const { return dynamic_cast<const Axes3D*>(axes()); }

// The size test covers the time before the first preparation, the revision any later change of the
// mapping. A surface of one colour has no mapping and uses revision 0.
bool Surface::colors_current() const {
  const unsigned rev = mapping_ ? mapping_->revision() : 0u;
  return colors_.size() == facet_count() && colors_rev_ == rev;
}

void Surface::base_colors(std::vector<QRgb>& out) const {
  const size_t nf = facet_count();
  out.assign(nf, 0u);
  if (solid_) {
    std::fill(out.begin(), out.end(), solid_->rgba());
  } else {
    // The mean height of each facet's corners, mapped in one call.
    const size_t nc = cols_.size();
    std::vector<double> mean(nf);
    for (size_t i = 0; i + 1 < rows_.size(); ++i)
      for (size_t j = 0; j + 1 < nc; ++j) {
        const size_t a = i * nc + j;
        // A missing corner makes the mean NaN, which does no harm because such a facet is skipped
        // by its ok flags when it is painted or hit-tested.
        mean[i * (nc - 1) + j] = 0.25 * (vz_[a] + vz_[a + 1] + vz_[a + nc] + vz_[a + nc + 1]);
      }
    mapping_->map(mean.data(), nf, out.data());
  }
}

// Fills out with one entry per vertex, failed ones included, so indices stay those of the drawn
// grid. Those with a non-finite coordinate keep NaN positions and ok = 0, and only mapped vertices
// widen the extent.
void Surface::project(const Projector& pr, Projected& out) const {
  const size_t n = vx_.size();
  out.px.resize(n);
  out.depth.resize(n);
  out.ok.resize(n);
  double bx0 = INFINITY, bx1 = -INFINITY, by0 = INFINITY, by1 = -INFINITY;
  for (size_t k = 0; k < n; ++k) {
    double x = NAN, y = NAN, d = NAN;
    const bool fin = std::isfinite(vx_[k]) && std::isfinite(vy_[k]) && std::isfinite(vz_[k]);
    out.ok[k] = fin && pr.map(vx_[k], vy_[k], vz_[k], x, y, d);
    out.px[k] = QPointF(x, y);
    out.depth[k] = static_cast<float>(d);
    if (out.ok[k]) {
      bx0 = std::min(bx0, x);
      bx1 = std::max(bx1, x);
      by0 = std::min(by0, y);
      by1 = std::max(by1, y);
    }
  }
  // With no mapped vertex the minimum is still above the maximum, and there is no extent.
  out.extent =
      bx0 <= bx1 ? std::optional(QRectF(QPointF(bx0, by0), QPointF(bx1, by1))) : std::nullopt;
}

// Splits the work by what makes it stale: colours follow the mapping's revision, normal lengths
// the box scales, and positions are redone on each call with a view.
void Surface::prepare_view(const View3D* view) {
  if (!view) {
    // Without an extent, draw reports no covered area.
    seen_.extent.reset();
    return;
  }
  if (!colors_current()) {
    base_colors(colors_);
    colors_rev_ = mapping_ ? mapping_->revision() : 0u;
  }
  // The normals' lengths in box units change only with the box's scales, not with the view.
  const double sx = view->box_scale[0], sy = view->box_scale[1], sz = view->box_scale[2];
  const double qx = sy * sz, qy = sx * sz, qz = sx * sy;
  // Skipped while shading is off; the size test then brings the lengths in at the first
  // preparation after it is turned on.
  if (shade_ && (lens_.size() != facet_count() || lens_q_[0] != qx || lens_q_[1] != qy ||
                 lens_q_[2] != qz)) {
    lens_.resize(facet_count());
    for (size_t m = 0; m < lens_.size(); ++m) {
      const float* n = normals_.data() + 3 * m;
      // Under a stretch of the axes a normal scales by the product of the other two factors, not
      // by its own. Scales 1, 1, 0.5 give factors 0.5, 0.5, 1, so tilted normals lean toward z, as
      // they should on a flattened surface.
      const double bx = n[0] * qx, by = n[1] * qy, bz = n[2] * qz;
      lens_[m] = std::sqrt(bx * bx + by * by + bz * bz);
    }
    lens_q_[0] = qx;
    lens_q_[1] = qy;
    lens_q_[2] = qz;
  }
  project(view->pr, seen_);
}

// Appends this surface's vertices and its visible facets to out, leaving what is already there
// untouched. It reads only what prepare_view stored.
void Surface::add_facets(const View3D& view, FacetList& out) const {
  const size_t nr = rows_.size(), nc = cols_.size();
  const std::vector<QPointF>& px = seen_.px;
  const std::vector<float>& dp = seen_.depth;
  const std::vector<uint8_t>& ok = seen_.ok;
  // Adds nothing until vertices and colours have been prepared; the loops below index both without
  // further checks.
  if (px.size() != nr * nc || colors_.size() != facet_count()) return;
  // Box scales, for normals in the box's proportions.
  const double sx = view.box_scale[0], sy = view.box_scale[1], sz = view.box_scale[2];
  // A normal in data units becomes one in box units scaled by the products of the other scales.
  const Eigen::Vector3d& L = view.light;
  // The factors for the normal are folded into the light once, so each facet needs just a dot
  // product in data units.
  const double lx = L[0] * sy * sz, ly = L[1] * sx * sz, lz = L[2] * sx * sy;
  const double alpha = alpha_;
  const QRgb edge = has_edges() ? premultiplied(edge_.rgb(), edge_.alphaF() * alpha) : 0u;
  // Points to pixels: a width of 1 at 144 dpi is 2 pixels.
  const float ew = static_cast<float>(linewidth_ * dpi() / 72.0);
  // Must be read before the vertices are appended: it shifts this surface's own indices to their
  // place in the shared list.
  const uint32_t base = static_cast<uint32_t>(out.pts.size());
  const size_t nf = out.size() + (nr - 1) * (nc - 1);
  out.pts.insert(out.pts.end(), px.begin(), px.end());
  // Written in place (room for every facet, cut to those drawn at the end): no growth checks.
  size_t m = out.size(), mi = out.idx.size();
  out.idx.resize(mi + 4 * (nr - 1) * (nc - 1));
  out.resize_facets(nf);
  // A graph over a rectilinear grid comes out far to near by rows, then columns: a ray toward the
  // eye crosses rows and columns ever nearer to the eye's own, so rows farther from it (either
  // side) come first, and likewise columns. Other grids are sorted by the pass.
  std::vector<size_t> ri(nr - 1), cj(nc - 1);
  // The plain grid order, kept as it is when the grid is not rectilinear.
  for (size_t i = 0; i + 1 < nr; ++i) ri[i] = i;
  for (size_t j = 0; j + 1 < nc; ++j) cj[j] = j;
  if (graph_) {
    const Eigen::Vector3d& e = view.eye;
    // How far a row or column is from the eye, along the direction it is seen from.
    const auto order = [&](std::vector<size_t>& v, auto coord, int k) {
      std::vector<double> key(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        const double mid = 0.5 * (coord(i) + coord(i + 1));
        // Larger keys are painted first. For a distant eye on the side of growing y, row middles
        // 0, 1, 2 get falling keys, so row 0, the farthest, leads. For a near eye at y = 0.9 the
        // keys are 0.9, 0.1 and 1.1, which gives the order 2, 0, 1.
        key[i] = view.eye_far ? -mid * e[k] : std::abs(mid - view.eye_point[k]);
      }
      // Ties (rows level with the eye, a view along the other axis): the stable order.
      std::stable_sort(v.begin(), v.end(), [&](size_t a, size_t b) { return key[a] > key[b]; });
    };
    const auto row_y = [&](size_t i) { return Y_(rows_[i], 0); };
    const auto col_x = [&](size_t j) { return X_(0, cols_[j]); };
    order(ri, row_y, 1);
    order(cj, col_x, 0);
  }
  // Lengths that do not match the facets, as when shading was turned on after the preparation,
  // leave the colours unlit instead of reading past the array.
  const bool shade = shade_ && lens_.size() == facet_count();
  for (size_t i : ri)
    for (size_t j : cj) {
      const size_t a = i * nc + j, b = a + 1, c = a + nc + 1, d = a + nc;
      // One missing corner drops the whole quad, so a single NaN height inside the grid opens a
      // hole of four facets.
      if (!(ok[a] && ok[b] && ok[c] && ok[d])) continue;
      const QRgb col = colors_[i * (nc - 1) + j];
      // A fully transparent facet is left out together with its edges; contains() follows the same
      // rule.
      if (qAlpha(col) == 0) continue;
      double f = 1;
      if (shade) {
        const float* n = normals_.data() + 3 * (i * (nc - 1) + j);
        const double len = lens_[i * (nc - 1) + j];
        // The absolute value lights both sides alike, so the winding of the quad does not matter.
        // A normal (0, 0, 2) with scales 1, 1, 0.5 and light (0.6, 0, 0.8) gives 1.6 / 2 = 0.8 and
        // f = 0.62 + 0.38 * 0.8 = 0.924. A quad collapsed to zero length keeps f = 1 and avoids
        // the division.
        if (len > 0) f = 0.62 + 0.38 * std::abs(n[0] * lx + n[1] * ly + n[2] * lz) / len;
      }
      // Lit and premultiplied in one step: each channel times light times opacity.
      const double op = qAlpha(col) / 255.0 * alpha;
      // Light scales the colour channels but not the alpha written below. With f = 1 and half
      // opacity, a channel of 200 becomes 100 and the alpha 128.
      const float k = static_cast<float>(f * op);
      const auto ch = [k](int v) { return std::min(255, static_cast<int>(v * k + 0.5f)); };
      const QRgb lit =
          qRgba(ch(qRed(col)), ch(qGreen(col)), ch(qBlue(col)), static_cast<int>(op * 255 + 0.5));
      out.start[m] = static_cast<uint32_t>(mi);
      out.count[m] = 4;
      uint32_t* ix = out.idx.data() + mi;
      ix[0] = base + static_cast<uint32_t>(a);
      ix[1] = base + static_cast<uint32_t>(b);
      ix[2] = base + static_cast<uint32_t>(c);
      ix[3] = base + static_cast<uint32_t>(d);
      mi += 4;
      out.depth[m] = 0.25f * (dp[a] + dp[b] + dp[c] + dp[d]);
      out.color[m] = lit;
      out.edge[m] = edge;
      out.edge_width[m] = ew;
      ++m;
    }
  // Cuts off the room reserved for skipped facets, which would otherwise remain as entries never
  // written here.
  out.idx.resize(mi);
  out.resize_facets(m);
}

void Surface::draw(RenderContext& ctx) const {
  // The pass of its z order paints the facets; here only what they cover.
  if (visible_ && axes() && seen_.extent)
    ctx.add_extent(seen_.extent->intersected(axes()->rect_pixels()));
}

// Projects the sampled vertices with the current projector rather than reading seen_, so the
// answer does not wait for a drawing.
std::optional<QRectF> Surface::extent() const {
  const Axes3D* ax = axes3d();
  if (!ax || !visible_) return std::nullopt;
  const Projector pr = ax->projector();
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (int r : rows_)
    for (int c : cols_) {
      if (!std::isfinite(Z_(r, c))) continue;
      const QPointF q = pr.map(X_(r, c), Y_(r, c), Z_(r, c));
      if (!std::isfinite(q.x())) continue;
      x0 = std::min(x0, q.x());
      x1 = std::max(x1, q.x());
      y0 = std::min(y0, q.y());
      y1 = std::max(y1, q.y());
    }
  if (x0 > x1) return std::nullopt;
  return QRectF(QPointF(x0, y0), QPointF(x1, y1)).intersected(ax->rect_pixels());
}

// True at the first visible facet under or near p; which facet lies in front is irrelevant, so no
// depth order is needed.
bool Surface::contains(QPointF p, double tol_px) const {
  const Axes3D* ax = axes3d();
  if (!ax || !visible_) return false;
  // As the present view shows it (which the last drawing may not have seen yet).
  Projected seen;
  project(ax->projector(), seen);
  std::vector<QRgb> fresh;
  // This method is const and cannot refresh colors_, so out-of-date colours are recomputed into a
  // local copy.
  if (!colors_current()) base_colors(fresh);
  const std::vector<QRgb>& colors = colors_current() ? colors_ : fresh;
  const size_t nr = rows_.size(), nc = cols_.size();
  for (size_t i = 0; i + 1 < nr; ++i)
    for (size_t j = 0; j + 1 < nc; ++j) {
      const size_t a = i * nc + j, b = a + 1, c = a + nc + 1, d = a + nc;
      if (!(seen.ok[a] && seen.ok[b] && seen.ok[c] && seen.ok[d])) continue;
      if (qAlpha(colors[i * (nc - 1) + j]) == 0) continue;
      const QPointF q[4] = {seen.px[a], seen.px[b], seen.px[c], seen.px[d]};
      if (near_polygon(p, q, 4, tol_px)) return true;
    }
  return false;
}

void Surface::draw_legend_handle(QPainter& p, const QRectF& box, double) const {
  // mapping_ is dereferenced only without a solid colour, the case in which the constructor set
  // it. The swatch shows the middle of the colour limits, unlit.
  const QColor c = solid_ ? *solid_ : mapping_->color(0.5 * (mapping_->vmin() + mapping_->vmax()));
  p.fillRect(box, with_alpha(c, alpha_));
}

std::shared_ptr<Surface> plot_surface(Axes3D& ax, Eigen::ArrayXXd X, Eigen::ArrayXXd Y,
                                      Eigen::ArrayXXd Z, const SurfaceProps& props) {
  auto s = std::make_shared<Surface>(std::move(X), std::move(Y), std::move(Z), props);
  ax.add_artist(s);
  return s;
}

// ---------------------------------------------------------------- filled contours on a plane

PlaneContourf::PlaneContourf(const Eigen::ArrayXXd& X, const Eigen::ArrayXXd& Y,
                             const Eigen::ArrayXXd& Z, const PlaneContourProps& props)
    : offset_(props.offset), antialiased_(props.antialiased) {
  if (X.rows() != Z.rows() || X.cols() != Z.cols() || Y.rows() != Z.rows() || Y.cols() != Z.cols())
    throw PlotError("As grades X, Y e Z dos contornos têm formas diferentes.");
  if (Z.rows() < 2 || Z.cols() < 2)
    throw PlotError("Os contornos precisam de pelo menos 2 × 2 pontos.");
  if (!std::isfinite(offset_)) throw PlotError("Plano dos contornos inválido.");
  for (Eigen::Index r = 0; r < Z.rows(); ++r)
    for (Eigen::Index c = 0; c < Z.cols(); ++c)
      if (X(r, c) != X(0, c) || Y(r, c) != Y(r, 0))
        throw PlotError(
            "Os contornos no plano precisam de uma grade retilínea (x por coluna, y por linha).");
  const Eigen::ArrayXd x = X.row(0).transpose(), y = Y.col(0);
  const GridRef g{x, y, Z};
  check_grid(g);
  double zmin = INFINITY, zmax = -INFINITY;
  for (Eigen::Index i = 0; i < Z.size(); ++i)
    if (std::isfinite(Z.data()[i])) {
      zmin = std::min(zmin, Z.data()[i]);
      zmax = std::max(zmax, Z.data()[i]);
    }
  levels_ = props.levels;
  // Written as a negated > so that equal neighbours fail too: 0, 1, 1 is rejected.
  for (size_t i = 0; i < levels_.size(); ++i)
    if (!std::isfinite(levels_[i]) || (i > 0 && !(levels_[i] > levels_[i - 1])))
      throw PlotError("Os níveis dos contornos devem ser crescentes e finitos.");
  if (levels_.empty()) levels_ = contour_levels(zmin, zmax, std::max(1, props.nlevels), true);
  // Keeps at least one band. band_colors() takes levels_.size() - 1 as an unsigned count, which
  // would wrap around on an empty list. A single given level is replaced as well.
  if (levels_.size() < 2) levels_ = {0, 1};
  mapping_ = mapping_for(props.mapping, props.cmap, std::nullopt, std::nullopt, Z);
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(1);
  label_ = props.label;
  const auto bands = band_polygons(g, levels_);
  for (size_t k = 0; k < bands.size(); ++k)
    for (const QPolygonF& poly : bands[k]) {
      // Fewer than three corners enclose no area.
      if (poly.size() < 3) continue;
      // All pieces share one point array: piece i is the count_[i] points from start_[i], and
      // band_[i] picks its colour. The four per-piece arrays must grow together.
      start_.push_back(static_cast<uint32_t>(pts_.size()));
      count_.push_back(static_cast<uint32_t>(poly.size()));
      band_.push_back(static_cast<uint16_t>(k));
      for (const QPointF& q : poly) pts_.push_back(q);
      convex_.push_back(is_convex(poly) ? 1 : 0);
    }
  for (Eigen::Index c = 0; c < x.size(); ++c) bounds_.add_x(x[c]);
  for (Eigen::Index r = 0; r < y.size(); ++r) bounds_.add_y(y[r]);
  // In z only the plane itself counts; the contoured values do not stretch the axis.
  bounds_.add_z(offset_);
}

const Axes3D* PlaneContourf::axes3d() const { return dynamic_cast<const Axes3D*>(axes()); }

// Takes the value midway between the two edges, so a band from 0 to 2 is coloured as 1. The
// colour's own alpha is multiplied by the artist's.
std::vector<QRgb> PlaneContourf::band_colors() const {
  const size_t nb = levels_.size() - 1;
  std::vector<QRgb> out(nb);
  for (size_t k = 0; k < nb; ++k) {
    const QRgb c = mapping_->rgba(0.5 * (levels_[k] + levels_[k + 1]));
    out[k] = premultiplied(c, qAlpha(c) / 255.0 * alpha_);
  }
  return out;
}

// Projects each corner and keeps the result in seen_, which kept_facets() also exposes. Without a
// view, seen_ stays as it was.
void PlaneContourf::prepare_view(const View3D* view) {
  if (!view) return;
  FacetList& f = seen_;
  f.pts.resize(pts_.size());
  corner_depth_.resize(pts_.size());
  for (size_t i = 0; i < pts_.size(); ++i) {
    double x = NAN, y = NAN, d = NAN;
    f.pts[i] = view->pr.map(pts_[i].x(), pts_[i].y(), offset_, x, y, d) ? QPointF(x, y)
                                                                           : QPointF(NAN, NAN);
    corner_depth_[i] = static_cast<float>(d);
  }
  // The pieces are fixed by the constructor, so their layout is copied once and later views renew
  // only corners, depths and colours.
  if (f.start.size() != start_.size()) {
    f.idx.resize(pts_.size());
    for (size_t i = 0; i < pts_.size(); ++i) f.idx[i] = static_cast<uint32_t>(i);
    f.start = start_;
    f.count = count_;
    // Painted alone in their order; among other facets add_facets gives them depths.
    f.depth.assign(start_.size(), 0.f);
    f.edge.assign(start_.size(), 0u);
    f.edge_width.assign(start_.size(), 0.f);
    f.convex = convex_;
  }
  // Looked up on each preparation, so a change in a shared mapping or in the opacity shows without
  // tracking its revision.
  const std::vector<QRgb> band_color = band_colors();
  f.color.resize(start_.size());
  for (size_t i = 0; i < start_.size(); ++i) f.color[i] = band_color[band_[i]];
}

// Copies the prepared pieces to the end of out, shifting point indices by base and index offsets
// by mi, both read before anything is appended.
void PlaneContourf::add_facets(const View3D&, FacetList& out) const {
  const FacetList& f = seen_;
  const uint32_t base = static_cast<uint32_t>(out.pts.size());
  const uint32_t mi = static_cast<uint32_t>(out.idx.size());
  const size_t first = out.size();
  out.pts.insert(out.pts.end(), f.pts.begin(), f.pts.end());
  for (uint32_t k : f.idx) out.idx.push_back(base + k);
  out.resize_facets(first + f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const size_t k = first + i;
    out.start[k] = mi + f.start[i];
    out.count[k] = f.count[i];
    // Pieces of a plane: the mean depth of their corners places them among the other facets.
    float sum = 0;
    // corner_depth_ runs parallel to pts_, so a piece's start indexes both. Corner depths 1, 2 and
    // 3 place the piece at 2.
    for (uint32_t j = 0; j < f.count[i]; ++j) sum += corner_depth_[f.start[i] + j];
    out.depth[k] = f.count[i] ? sum / static_cast<float>(f.count[i]) : 0.f;
    out.color[k] = f.color[i];
    out.edge[k] = 0u;
    out.edge_width[k] = 0.f;
  }
  out.convex.insert(out.convex.end(), f.convex.begin(), f.convex.end());
}

void PlaneContourf::paint_alone(RenderContext& ctx, const FacetList& f, const QRectF& clip) const {
  QPainter& p = *ctx.painter;
  // The facet painter is used only for images whose transform is at most a shift and scale; other
  // devices and rotated painters get the paths below.
  const bool raster = p.device() && p.device()->devType() == QInternal::Image &&
                      p.transform().type() <= QTransform::TxScale;
  if (raster) {
    paint_facets(p, f, clip, false, antialiased_, ctx, false, false);
    return;
  }
  // One path per band (its pieces all turn the same way): no seams inside a band. Alone in its
  // pass, the pieces are the first in f, in order.
  const std::vector<QRgb> band_color = band_colors();
  const size_t nb = band_color.size();
  std::vector<QPainterPath> paths(nb);
  for (size_t i = 0; i < start_.size(); ++i) {
    QPolygonF poly;
    poly.reserve(count_[i]);
    // The corners come from f, already projected, while start_, count_ and band_ still describe
    // them because the pieces lead the list.
    for (uint32_t j = 0; j < count_[i]; ++j) poly << f.pts[start_[i] + j];
    paths[band_[i]].addPolygon(poly);
    paths[band_[i]].closeSubpath();
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing, antialiased_);
  for (size_t k = 0; k < nb; ++k) {
    if (paths[k].isEmpty()) continue;
    // With the winding rule, pieces of equal direction add up; the default odd-even rule would
    // punch a hole wherever two of them overlapped.
    paths[k].setFillRule(Qt::WindingFill);
    // QColor holds plain channels, so the premultiplication from band_colors() has to be undone.
    p.fillPath(paths[k], QColor::fromRgba(qUnpremultiply(band_color[k])));
  }
  p.restore();
}

void PlaneContourf::draw(RenderContext& ctx) const {
  // The pass of its z order paints the pieces; here only what they cover.
  if (auto e = extent()) ctx.add_extent(*e);
}

std::optional<QRectF> PlaneContourf::extent() const {
  const Axes3D* ax = axes3d();
  if (!ax || !visible_ || !bounds_.has_x()) return std::nullopt;
  const Projector pr = ax->projector();
  QPolygonF q;
  // The four points do not form a ring, which is fine because only their bounding box is used: the
  // corners of the flat rectangle bound its projection.
  for (double x : {bounds_.x0, bounds_.x1})
    for (double y : {bounds_.y0, bounds_.y1}) q << pr.map(x, y, offset_);
  return q.boundingRect().intersected(ax->rect_pixels());
}

// Tests every piece in the current projection, whatever its colour or opacity.
bool PlaneContourf::contains(QPointF p, double tol_px) const {
  const Axes3D* ax = axes3d();
  if (!ax || !visible_) return false;
  const Projector pr = ax->projector();
  std::vector<QPointF> q;
  for (size_t k = 0; k < start_.size(); ++k) {
    q.resize(count_[k]);
    for (uint32_t i = 0; i < count_[k]; ++i) {
      const QPointF& d = pts_[start_[k] + i];
      q[i] = pr.map(d.x(), d.y(), offset_);
    }
    if (near_polygon(p, q.data(), static_cast<int>(q.size()), tol_px)) return true;
  }
  return false;
}

DataBounds PlaneContourf::data_bounds() const { return bounds_; }

// Shoelace formula on the unprojected points, so the view has no influence. A rectangle of 2 by 3
// with a corner at the origin sums to s = 12 and adds 6.
double PlaneContourf::band_area(size_t k) const {
  double a = 0;
  for (size_t i = 0; i < start_.size(); ++i) {
    if (band_[i] != k) continue;
    const QPointF* v = pts_.data() + start_[i];
    const int n = count_[i];
    double s = 0;
    for (int j = 0; j < n; ++j) {
      const QPointF& p = v[j];
      const QPointF& q = v[(j + 1) % n];
      s += p.x() * q.y() - q.x() * p.y();
    }
    // The absolute value is taken per piece, so pieces of opposite direction do not cancel each
    // other.
    a += std::abs(s) / 2;
  }
  return a;
}

std::shared_ptr<PlaneContourf> contourf_on_plane(Axes3D& ax, const Eigen::ArrayXXd& X,
                                                 const Eigen::ArrayXXd& Y, const Eigen::ArrayXXd& Z,
                                                 const PlaneContourProps& props) {
  auto c = std::make_shared<PlaneContourf>(X, Y, Z, props);
  ax.add_artist(c);
  return c;
}

}  // namespace veltrano::plot
