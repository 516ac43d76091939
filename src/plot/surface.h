#pragma once

// Surfaces z(x, y) over a grid and filled contours laid on a plane z = c, for 3D axes.
// Facets are coloured through a colour mapping by the mean height of their corners (the mapping
// may be shared with a floor map and a colour bar), lit softly from above the viewer's left
// shoulder, and painted far to near together with every other depth artist of the same z order.

#include <Eigen/Core>
#include <QColor>
#include <QRgb>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/colormap.h"
#include "plot/depth3d.h"

namespace veltrano::plot {

class Axes3D;

// The shared colour mapping (map + normalisation) under the names the 3D callers use.
using SurfaceMapping = ColorMapping;
using SurfaceMappingPtr = ColorMappingPtr;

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

class Surface : public DepthArtist, public ColorMapped {
 public:
  // X, Y and Z have one row per y value and one column per x value (the same shape, at least
  // 2 x 2; PlotError otherwise). Non-finite heights leave holes.
  Surface(Eigen::ArrayXXd X, Eigen::ArrayXXd Y, Eigen::ArrayXXd Z, const SurfaceProps& props);

  std::string kind() const override { return "surface3d"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override { return bounds_; }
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
  // add_facets already far to near.
  bool grid_ordered() const { return graph_; }
  void add_facets(const View3D& view, FacetList& out) const override;
  bool facets_ordered() const override { return graph_; }
  bool facet_edges() const override { return has_edges(); }
  bool facets_smooth() const override { return antialiased_; }

 private:
  // The drawn vertices in figure pixels and depth, as one view sees them.
  struct Projected {
    std::vector<QPointF> px;
    std::vector<float> depth;
    std::vector<uint8_t> ok;
    std::optional<QRectF> extent;  // of the finite vertices
  };
  void prepare_view(const View3D* view) override;
  const Axes3D* axes3d() const;
  bool colors_current() const;
  // Colour of each drawn facet before lighting.
  void base_colors(std::vector<QRgb>& out) const;
  void project(const Projector& pr, Projected& out) const;
  Eigen::ArrayXXd X_, Y_, Z_;
  std::vector<int> rows_, cols_;
  SurfaceMappingPtr mapping_;
  std::optional<QColor> solid_;
  QColor edge_;
  double linewidth_;
  bool antialiased_, shade_;
  bool graph_ = false;
  DataBounds bounds_;  // the grid never changes
  // The drawn vertices row by row and the facets' normals (data units), made once.
  std::vector<double> vx_, vy_, vz_;
  std::vector<float> normals_;
  // Prepared: base colours (until the mapping changes), the normals' lengths in box units (for
  // the box scales lens_q_) and the vertices as this drawing sees them.
  std::vector<QRgb> colors_;
  unsigned colors_rev_ = ~0u;
  std::vector<double> lens_;
  double lens_q_[3] = {0, 0, 0};
  Projected seen_;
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
class PlaneContourf : public DepthArtist, public ColorMapped {
 public:
  PlaneContourf(const Eigen::ArrayXXd& X, const Eigen::ArrayXXd& Y, const Eigen::ArrayXXd& Z,
                const PlaneContourProps& props);
  std::string kind() const override { return "contourf3d"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_facets(const View3D& view, FacetList& out) const override;
  bool facets_convex() const override { return false; }
  bool facets_smooth() const override { return antialiased_; }
  void paint_alone(RenderContext& ctx, const FacetList& f, const QRectF& clip) const override;
  const FacetList* kept_facets() const override { return &seen_; }

  double offset() const { return offset_; }
  const std::vector<double>& levels() const { return levels_; }
  ColorMappingPtr color_mapping() const override { return mapping_; }
  std::vector<double> colorbar_boundaries() const override { return levels_; }
  // The pieces in the plane (data x, y), each with the index of its band.
  size_t piece_count() const { return start_.size(); }
  // Total area of the pieces of band k (data units).
  double band_area(size_t k) const;

 private:
  void prepare_view(const View3D* view) override;
  const Axes3D* axes3d() const;
  // Premultiplied colour of each band.
  std::vector<QRgb> band_colors() const;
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
  // The pieces as the prepared view sees them (the layout once, the corners and colours for each
  // view), and the depth of each corner.
  FacetList seen_;
  std::vector<float> corner_depth_;
};

std::shared_ptr<PlaneContourf> contourf_on_plane(Axes3D& ax, const Eigen::ArrayXXd& X,
                                                 const Eigen::ArrayXXd& Y, const Eigen::ArrayXXd& Z,
                                                 const PlaneContourProps& props = {});

}  // namespace veltrano::plot
