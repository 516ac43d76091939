/*
 * Paints the facets of 3D artists and groups artists of equal z order into shared passes, so that
 * their pieces hide each other. In each drawing, prepare() first updates an artist's
 * view-dependent state and then joins it to a layer; later paint_for() paints that layer when
 * given its first member. A lone member goes through paint_alone(), which may use the facets the
 * artist keeps, while shared layers are merged into one list and sorted. Both ways end in
 * paint_facets(), which fills a pixel buffer and draws it as an image, or draws polygons one by
 * one. Layers hold plain pointers to artists, so these must stay alive until clear().
 */
#include "plot/depth3d.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/facet_raster.h"

namespace veltrano::plot {

// ---------------------------------------------------------------- painting facets

void paint_facets(QPainter& p, const FacetList& f, const QRectF& clip, bool edges, bool smooth,
                  const RenderContext& ctx, bool sorted, bool convex) {
  const size_t n = f.size();
  if (n == 0) return;
  std::vector<uint32_t> order;
  if (sorted) sort_far_to_near(f.depth, order);
  // The k-th facet to paint.
  const auto at = [&](size_t i) { return sorted ? order[i] : static_cast<uint32_t>(i); };
  const QTransform T = p.transform();
  // The buffer route places vertices with only the scale and offset of the transform, so a rotated
  // or sheared painter does not count as raster.
  const bool raster =
      p.device() && p.device()->devType() == QInternal::Image && T.type() <= QTransform::TxScale;
  // On vector devices translucent facets overlap along their edges and show the mesh: they go
  // into the file as one image at print resolution (the axes, texts and the rest stay vector).
  bool translucent = false;
  for (QRgb c : f.color) translucent = translucent || qAlpha(c) < 255;
  const bool as_image = !edges && (raster || (convex && translucent));
  if (as_image) {
    constexpr double kImageDpi = 200;
    // With ctx.dpi 100 the vector image gets 2 samples per figure pixel; from 200 dpi up it stays
    // at 1.
    const QTransform M = raster ? T
                                : QTransform::fromScale(std::max(1.0, kImageDpi / ctx.dpi),
                                                        std::max(1.0, kImageDpi / ctx.dpi));
    // Only the part the facets cover: a smaller buffer to clear, fill and stay in cache.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const QPointF& q : f.pts) {
      // With this argument order a NaN coordinate leaves the bound as it was, so unprojectable
      // vertices don't spoil the box; if no vertex is usable, the box stays inverted and nothing
      // is painted.
      x0 = std::min(x0, q.x());
      x1 = std::max(x1, q.x());
      y0 = std::min(y0, q.y());
      y1 = std::max(y1, q.y());
    }
    if (!(x0 <= x1 && y0 <= y1)) return;
    const QRectF cover = QRectF(QPointF(x0, y0), QPointF(x1, y1)).adjusted(-1, -1, 1, 1);
    QRect dev = M.mapRect(clip.intersected(cover)).toAlignedRect();
    if (raster) dev = dev.intersected(QRect(0, 0, p.device()->width(), p.device()->height()));
    if (dev.isEmpty()) return;
    // Supersampling smooths the outline; at print resolutions the pixels are small enough.
    const double scale = std::abs(M.m11());
    const int ss = smooth ? (ctx.dpi * scale > 200 && raster ? 1 : 2) : 1;
    FacetRaster r(dev, ss);
    const double sx = M.m11(), sy = M.m22(), dx = M.dx(), dy = M.dy();
    if (convex) {
      // Every vertex into sample coordinates once (a vertex is a corner of up to four facets).
      thread_local std::vector<float> vx, vy;
      const size_t np = f.pts.size();
      vx.resize(np);
      vy.resize(np);
      for (size_t j = 0; j < np; ++j) {
        vx[j] = r.sample_x(f.pts[j].x() * sx + dx);
        vy[j] = r.sample_y(f.pts[j].y() * sy + dy);
      }
      float xs[16], ys[16];
      for (size_t i = 0; i < n; ++i) {
        const uint32_t k = at(i);
        const int c = std::min(16, static_cast<int>(f.count[k]));
        const uint32_t* ix = f.idx.data() + f.start[k];
        for (int j = 0; j < c; ++j) {
          xs[j] = vx[ix[j]];
          ys[j] = vy[ix[j]];
        }
        r.fill_convex_samples(xs, ys, c, f.color[k]);
      }
    } else {
      std::vector<QPointF> q(16);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t k = at(i);
        const int c = static_cast<int>(f.count[k]);
        if (q.size() < static_cast<size_t>(c)) q.resize(c);
        const uint32_t* ix = f.idx.data() + f.start[k];
        for (int j = 0; j < c; ++j) {
          const QPointF& v = f.pts[ix[j]];
          q[j] = QPointF(v.x() * sx + dx, v.y() * sy + dy);
        }
        // The flags may be absent or shorter than the list; a facet without one takes the general
        // fill, which is slower but right for either shape.
        if (c <= 16 && k < f.convex.size() && f.convex[k])
          r.fill_convex(q.data(), c, f.color[k]);
        else
          r.fill_polygon(q.data(), c, f.color[k]);
      }
    }
    if (r.empty()) return;
    const QImage img = r.resolve();
    const QRect done = r.painted();
    p.save();
    // The buffer is already limited to clip, rounded out to whole pixels.
    p.setClipping(false);
    if (raster) {
      p.resetTransform();
      p.drawImage(done.topLeft(), img);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      // The buffer lies in M's scaled space, so its rectangle is mapped back to figure pixels and
      // the painter's own transform still applies.
      p.drawImage(M.inverted().mapRect(QRectF(done)), img);
    }
    p.restore();
    return;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing, smooth);
  std::vector<QPointF> corners;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = at(i);
    const QRgb c = f.color[k];
    if (qAlpha(c) == 0) continue;
    // Facet colours are premultiplied, but QColor expects plain components.
    QColor fc = QColor::fromRgba(qUnpremultiply(c));
    p.setBrush(fc);
    if (f.edge[k] && f.edge_width[k] > 0) {
      QPen pen(QColor::fromRgba(qUnpremultiply(f.edge[k])));
      pen.setWidthF(f.edge_width[k]);
      pen.setJoinStyle(Qt::RoundJoin);
      p.setPen(pen);
    } else if (qAlpha(c) == 255) {
      // A hairline of the face colour closes the cracks viewers show between polygons.
      QPen pen(fc);
      pen.setWidthF(0.35);
      pen.setJoinStyle(Qt::MiterJoin);
      p.setPen(pen);
    } else {
      // A pen on a translucent facet would overlap its neighbours and darken the seams.
      p.setPen(Qt::NoPen);
    }
    f.corners(k, corners);
    p.drawPolygon(corners.data(), static_cast<int>(corners.size()));
  }
  p.restore();
}

// ---------------------------------------------------------------- depth passes

void DepthArtist::prepare(const PrepareContext& ctx) {
  const View3D* view = visible_ && ctx.depth ? ctx.view3d : nullptr;
  // Called with null too, so the artist learns it is not painted; it must precede join(), which
  // reads the facets prepared here.
  prepare_view(view);
  if (view) ctx.depth->join(*this, *view);
}

void DepthArtist::paint_alone(RenderContext& ctx, const FacetList& f, const QRectF& clip) const {
  paint_facets(*ctx.painter, f, clip, facet_edges(), facets_smooth(), ctx, !facets_ordered(),
               facets_convex());
}

void DepthPass::clear() {
  for (size_t i = 0; i < used_; ++i) {
    layers_[i].members.clear();
    layers_[i].facets.clear();
    // The pointer belongs to an artist and must not outlast the drawing.
    layers_[i].kept = nullptr;
  }
  used_ = 0;
}

void DepthPass::join(const DepthArtist& a, const View3D& view) {
  Layer* layer = nullptr;
  for (size_t i = 0; i < used_ && !layer; ++i)
    if (layers_[i].zorder == a.zorder()) layer = &layers_[i];
  if (!layer) {
    if (used_ == layers_.size()) layers_.emplace_back();
    layer = &layers_[used_++];
    layer->zorder = a.zorder();
    // A reused layer still has the last drawing's flags; these start values are neutral for the OR
    // and AND below.
    layer->edges = layer->smooth = false;
    layer->convex = true;
  }
  FacetList& f = layer->facets;
  if (layer->members.empty() && a.kept_facets()) {
    // Borrowed, not copied: the artist must leave these facets unchanged until the pass is
    // painted.
    layer->kept = a.kept_facets();
  } else {
    // A second member: the first one's kept facets are merged in first.
    if (layer->kept) {
      const DepthArtist& first = *layer->members.front();
      layer->kept = nullptr;
      if (!first.facets_convex()) f.convex.resize(f.size(), 1);
      first.add_facets(view, f);
    }
    // Concave pieces say so per facet; the convex ones beside them are marked convex.
    if (!a.facets_convex() && f.convex.size() < f.size()) f.convex.resize(f.size(), 1);
    a.add_facets(view, f);
    // Keeps flags aligned with facets: after 3 convex and 2 flagged facets there are 5 flags, and
    // 4 more convex ones without flags extend them to 9.
    if (!f.convex.empty()) f.convex.resize(f.size(), 1);
  }
  layer->members.push_back(&a);
  // One member with edges sends the whole pass down the polygon route.
  layer->edges = layer->edges || a.facet_edges();
  layer->smooth = layer->smooth || a.facets_smooth();
  layer->convex = layer->convex && a.facets_convex();
}

void DepthPass::paint_for(const Artist& a, RenderContext& ctx, const QRectF& clip) const {
  for (size_t i = 0; i < used_; ++i) {
    const Layer& layer = layers_[i];
    // Later members of a shared layer match nothing here, so the pass is painted once.
    if (layer.members.front() != &a) continue;
    if (layer.members.size() == 1)
      layer.members.front()->paint_alone(ctx, layer.list(), clip);
    else
      paint_facets(*ctx.painter, layer.facets, clip, layer.edges, layer.smooth, ctx, true,
                   layer.convex);
    return;
  }
}

}  // namespace veltrano::plot
