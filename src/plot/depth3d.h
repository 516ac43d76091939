#pragma once

// The depth-sorted painting of 3D axes. The axes' prepare works out the view of the drawing once
// (View3D); artists whose pieces hide each other (DepthArtist: surfaces, filled contours on a
// plane) join the pass of their z order with their facets, and the pass is painted far to near
// when its first member's turn comes, so crossing artists hide each other facet by facet.

#include <Eigen/Core>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plot/artist.h"

namespace veltrano::plot {

// Projects data points of one view: pixel position and depth (larger is farther).
struct Projector {
  Eigen::Matrix4d m;  // view-projection (data -> clip)
  QRectF rect;        // the axes' box in figure pixels
  bool valid = false;

  // Figure pixels and depth of a data point; false when it is behind the eye.
  bool map(double x, double y, double z, double& px, double& py, double& depth) const {
    const double w = m(3, 0) * x + m(3, 1) * y + m(3, 2) * z + m(3, 3);
    if (!(w > 1e-12)) return false;
    const double u = (m(0, 0) * x + m(0, 1) * y + m(0, 2) * z + m(0, 3)) / w;
    const double v = (m(1, 0) * x + m(1, 1) * y + m(1, 2) * z + m(1, 3)) / w;
    depth = (m(2, 0) * x + m(2, 1) * y + m(2, 2) * z + m(2, 3)) / w;
    px = rect.left() + (u + 1) * 0.5 * rect.width();
    py = rect.bottom() - (v + 1) * 0.5 * rect.height();
    return true;
  }
  QPointF map(double x, double y, double z) const {
    double px, py, d;
    return map(x, y, z, px, py, d) ? QPointF(px, py) : QPointF(NAN, NAN);
  }
};

// The view of 3D axes as one drawing sees it.
struct View3D {
  Projector pr;
  Eigen::Vector3d eye;    // unit vector toward the eye, box coordinates
  Eigen::Vector3d light;  // unit vector toward the light, box coordinates
  // Box units per data unit in x, y and z.
  double box_scale[3] = {0, 0, 0};
  // Where the eye is, in data coordinates; far away along `eye` in an orthographic view.
  Eigen::Vector3d eye_point{0, 0, 0};
  bool eye_far = true;
};

// Facets of one drawing, in figure pixels: convex polygons with a depth (larger is farther).
struct FacetList {
  std::vector<QPointF> pts;     // vertices, shared by neighbouring facets
  std::vector<uint32_t> idx;    // the corners of the facets, as indices into pts
  std::vector<uint32_t> start;  // first corner of each facet in idx
  std::vector<uint32_t> count;  // its number of points
  std::vector<float> depth;
  std::vector<QRgb> color;        // premultiplied
  std::vector<QRgb> edge;         // premultiplied edge colour (0: none)
  std::vector<float> edge_width;  // pixels
  // Per facet, where known, whether it is convex (the faster fill); empty: as the caller says.
  std::vector<uint8_t> convex;
  size_t size() const { return start.size(); }
  // The corners of facet k, in order, into out.
  void corners(size_t k, std::vector<QPointF>& out) const {
    out.resize(count[k]);
    for (uint32_t j = 0; j < count[k]; ++j) out[j] = pts[idx[start[k] + j]];
  }
  // Sets the number of facets of the per-facet arrays (not idx, pts or convex).
  void resize_facets(size_t n) {
    start.resize(n);
    count.resize(n);
    depth.resize(n);
    color.resize(n);
    edge.resize(n);
    edge_width.resize(n);
  }
  // Empties the list and keeps its memory for the next drawing.
  void clear() {
    pts.clear();
    idx.clear();
    start.clear();
    count.clear();
    depth.clear();
    color.clear();
    edge.clear();
    edge_width.clear();
    convex.clear();
  }
};
// Paints the facets far to near (sorted = false keeps their order), clipped to clip (figure
// pixels): through the scanline rasteriser on raster devices, as polygons on vector ones (PDF)
// and wherever edges are stroked. convex = false for polygons that may be concave.
void paint_facets(QPainter& p, const FacetList& f, const QRectF& clip, bool edges, bool smooth,
                  const RenderContext& ctx, bool sorted = true, bool convex = true);

// An artist whose pieces are painted in the depth pass of its z order. draw() paints nothing
// itself (the pass does); it reports what the artist covers.
class DepthArtist : public Artist {
 public:
  // Brings the artist's view-dependent state up to date, then joins the pass (when visible on
  // 3D axes with a valid view).
  void prepare(const PrepareContext& ctx) final;

  // Appends the pieces as prepared for view.
  virtual void add_facets(const View3D& view, FacetList& out) const = 0;
  // Pieces that come out far to near by themselves: a pass of this artist alone is not sorted.
  virtual bool facets_ordered() const { return false; }
  // False when pieces may be concave (and add_facets fills FacetList::convex for them).
  virtual bool facets_convex() const { return true; }
  virtual bool facet_edges() const { return false; }
  virtual bool facets_smooth() const { return true; }
  // Paints a pass that holds this artist alone (f: its facets only).
  virtual void paint_alone(RenderContext& ctx, const FacetList& f, const QRectF& clip) const;
  // The facets an artist keeps for the prepared view, if it does: a pass of it alone paints them
  // without a copy.
  virtual const FacetList* kept_facets() const { return nullptr; }

 protected:
  // The view of this drawing, or null when the artist is not painted in it.
  virtual void prepare_view(const View3D* view) = 0;
};

// The passes of one drawing of 3D axes, one per z order with members; memory is kept between
// drawings.
class DepthPass {
 public:
  void clear();
  void join(const DepthArtist& a, const View3D& view);
  // Paints the pass that a is the first member of (in drawing order); nothing otherwise.
  void paint_for(const Artist& a, RenderContext& ctx, const QRectF& clip) const;

 private:
  struct Layer {
    double zorder = 0;
    std::vector<const DepthArtist*> members;
    FacetList facets;
    const FacetList* kept = nullptr;  // a lone member's own facets, instead of `facets`
    bool edges = false, smooth = false, convex = true;
    const FacetList& list() const { return kept ? *kept : facets; }
  };
  std::vector<Layer> layers_;
  size_t used_ = 0;  // layers of this drawing; the rest keep their memory
};

}  // namespace veltrano::plot
