#pragma once

// Surfaces z(x, y) over a grid and filled contours laid on a plane z = c, for 3D axes.
// Facets are coloured through a colour mapping by the mean height of their corners (the mapping
// may be shared with a floor map and a colour bar), lit softly from above the viewer's left
// shoulder, and painted far to near together with every other surface of the same z order.

#include <Eigen/Core>
#include <QColor>
#include <QRgb>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"
#include "plot/colormap.h"

namespace veltrano::plot {

class Axes3D;
struct Projector;

// The shared colour mapping (map + normalisation) under the names the 3D callers use.
using SurfaceMapping = ColorMapping;
using SurfaceMappingPtr = ColorMappingPtr;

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

struct SurfaceProps {
  std::string cmap = "viridis";          // the map, unless a colour or a mapping is given
  std::string color{};                   // one colour for the whole surface instead of a map
  SurfaceMappingPtr mapping{};           // a shared mapping (surface, floor map and colour bar)
  std::optional<double> vmin{}, vmax{};  // limits of a new mapping (default: the data's)
  double alpha = 1;
  int rstride = 0, cstride = 0;    // every k-th row / column; 0: from rcount / ccount
  int rcount = 200, ccount = 200;  // at most this many facets a side by default
  double linewidth = 0;            // facet edges, points
  std::string edgecolor = "black";
  bool antialiased = true;         // smooth facet edges
  bool shade = true;               // soft lighting of the facets
  std::optional<double> zorder{};  // default 2
  std::string label{};
  std::optional<double> picker{};
};

class Surface : public Artist, public ColorMapped {
 public:
  // X, Y and Z have one row per y value and one column per x value (the same shape, at least
  // 2 x 2; PlotError otherwise). Non-finite heights leave holes.
  Surface(Eigen::ArrayXXd X, Eigen::ArrayXXd Y, Eigen::ArrayXXd Z, const SurfaceProps& props);

  std::string kind() const override { return "surface3d"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;

  const Eigen::ArrayXXd& xdata() const { return X_; }
  const Eigen::ArrayXXd& ydata() const { return Y_; }
  const Eigen::ArrayXXd& zdata() const { return Z_; }
  // Null for a surface of one colour.
  ColorMappingPtr color_mapping() const override { return mapping_; }
  // Rows and columns of the grid that are drawn (strides applied, the last always included).
  const std::vector<int>& drawn_rows() const { return rows_; }
  const std::vector<int>& drawn_cols() const { return cols_; }
  size_t facet_count() const { return (rows_.size() - 1) * (cols_.size() - 1); }
  bool has_edges() const { return linewidth_ > 0 && edge_.alpha() > 0; }
  bool antialiased() const { return antialiased_; }
  void set_shade(bool on) { shade_ = on; }
  bool shade() const { return shade_; }

  // Whether the grid is rectilinear (x by column, y by row): its facets then come out of
  // collect_facets already far to near.
  bool grid_ordered() const { return graph_; }
  // Appends this surface's facets as seen through pr.
  void collect_facets(const Axes3D& ax, const Projector& pr, FacetList& out) const;

 private:
  const Axes3D* axes3d() const;
  void base_colors() const;
  void prepare() const;
  Eigen::ArrayXXd X_, Y_, Z_;
  std::vector<int> rows_, cols_;
  SurfaceMappingPtr mapping_;
  std::optional<QColor> solid_;
  QColor edge_;
  double linewidth_;
  bool antialiased_, shade_;
  bool graph_ = false;
  // Colour of each drawn facet before lighting, kept until the mapping changes.
  mutable std::vector<QRgb> colors_;
  mutable unsigned colors_rev_ = ~0u;
  // The drawn vertices row by row and the facets' normals (data units), made once.
  mutable std::vector<double> vx_, vy_, vz_;
  mutable std::vector<float> normals_;
  // Lengths of the normals in box units, for the box scales lens_q_.
  mutable std::vector<double> lens_;
  mutable double lens_q_[3] = {0, 0, 0};
  mutable std::optional<QRectF> last_extent_;
  mutable std::optional<DataBounds> bounds_;
  // Projected vertices of the last drawing (memory kept between drawings).
  mutable std::vector<QPointF> px_;
  mutable std::vector<float> dp_;
  mutable std::vector<uint8_t> ok_;
};

std::shared_ptr<Surface> plot_surface(Axes3D& ax, Eigen::ArrayXXd X, Eigen::ArrayXXd Y,
                                      Eigen::ArrayXXd Z, const SurfaceProps& props = {});

struct PlaneContourProps {
  double offset = 0;             // the plane z = offset
  std::vector<double> levels{};  // band edges (ascending); empty: from nlevels
  int nlevels = 7;               // up to nlevels + 1 edges at simple decimal numbers
  std::string cmap = "viridis";
  SurfaceMappingPtr mapping{};  // a shared mapping (the surface's, for the same colours)
  double alpha = 1;
  bool antialiased = true;
  std::optional<double> zorder{};  // default 1
  std::string label{};
};

// Filled contours of Z(X, Y) drawn on the plane z = offset: the regions between levels, each in
// the colour of its middle value, built by the filled-contour builder of the 2D layer. X and Y
// must form a rectilinear grid (x by column, y by row, both monotonic).
class PlaneContourf : public Artist, public ColorMapped {
 public:
  PlaneContourf(const Eigen::ArrayXXd& X, const Eigen::ArrayXXd& Y, const Eigen::ArrayXXd& Z,
                const PlaneContourProps& props);
  std::string kind() const override { return "contourf3d"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;

  double offset() const { return offset_; }
  const std::vector<double>& levels() const { return levels_; }
  ColorMappingPtr color_mapping() const override { return mapping_; }
  std::vector<double> colorbar_boundaries() const override { return levels_; }
  // The pieces in the plane (data x, y), each with the index of its band.
  size_t piece_count() const { return start_.size(); }
  // Total area of the pieces of band k (data units).
  double band_area(size_t k) const;

 private:
  const Axes3D* axes3d() const;
  std::vector<QPointF> pts_;
  std::vector<uint32_t> start_;
  std::vector<uint32_t> count_;
  std::vector<uint16_t> band_;
  std::vector<uint8_t> convex_;  // whether each piece is convex (true also after projection)
  std::vector<double> levels_;
  double offset_;
  SurfaceMappingPtr mapping_;
  bool antialiased_;
  DataBounds bounds_;
  mutable FacetList facets_;  // the pieces as last drawn
};

std::shared_ptr<PlaneContourf> contourf_on_plane(Axes3D& ax, const Eigen::ArrayXXd& X,
                                                 const Eigen::ArrayXXd& Y, const Eigen::ArrayXXd& Z,
                                                 const PlaneContourProps& props = {});

}  // namespace veltrano::plot
