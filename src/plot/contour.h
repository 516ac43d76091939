#pragma once

// Contour lines and filled contours of a grid of values over a rectilinear grid, as artists:
// their geometry comes from the generator (plot/contour_generator.h), drawn with the colour
// mapping, inline value labels and, for filled contours on raster devices, bands per pixel.

#include <Eigen/Core>
#include <QColor>
#include <QPainterPath>
#include <QPolygonF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"
#include "plot/colormap.h"
#include "plot/contour_generator.h"

namespace veltrano::plot {

class Axes;

struct ContourProps {
  int levels = 7;                      // requested number of levels
  std::vector<double> level_values{};  // explicit levels (sorted here); overrides `levels`
  std::string cmap = "viridis";
  ColorMappingPtr mapping{};  // share this mapping (cmap, vmin, vmax are then ignored)
  std::optional<double> vmin{}, vmax{};
  std::string colors{};    // one colour for every line instead of the map
  double linewidth = 1.5;  // points (lines)
  std::string linestyle = "-";
  double alpha = 1;
  std::optional<double> zorder{};  // default 2 for lines, 1 for filled
  std::string label{};
  std::optional<double> picker{};
};

struct ContourLabelProps {
  double fontsize = 10;           // points
  double inline_spacing = 5;      // pixels of line left out on each side of a label
  std::string color{};            // empty: the colour of the line
  std::optional<int> decimals{};  // digits after the point; default: fewest that tell levels apart
};

class ContourSet : public Artist, public ColorMapped {
 public:
  // Builds the geometry once (lines or bands); drawing maps it.
  ContourSet(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXXd z, bool filled,
             const ContourProps& props);

  std::string kind() const override { return filled_ ? "contourf" : "contour"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  ColorMappingPtr color_mapping() const override { return mapping_; }
  std::vector<double> colorbar_boundaries() const override;
  std::vector<double> colorbar_lines() const override;

  bool filled() const { return filled_; }
  // Lines: the levels; filled: the band edges.
  const std::vector<double>& levels() const { return levels_; }
  const std::vector<std::vector<Isoline>>& isolines() const { return lines_; }
  // Band polygons (filled; worked out on first use: raster drawing does not need them).
  const std::vector<std::vector<QPolygonF>>& bands() const;
  size_t band_count() const { return filled_ && levels_.size() > 1 ? levels_.size() - 1 : 0; }
  // The band holding v (filled), -1 outside the levels.
  int band_of(double v) const;
  // The colour of level i (lines) or band i (filled).
  QColor level_color(size_t i) const;

  // Inline value labels on the lines (lines only; PlotError for filled contours).
  void clabel(const ContourLabelProps& props = {});
  bool labelled() const { return labels_.has_value(); }
  struct LabelPlacement {
    size_t level = 0, line = 0;
    QString text;
    QPointF center;         // figure pixels
    double angle = 0;       // degrees, clockwise on screen (as the painter rotates)
    QPolygonF box;          // the label's rotated box, figure pixels
    double s0 = 0, s1 = 0;  // the piece of line (arc length in pixels) the label replaces
  };
  // Where the labels go under the present limits and layout (what draw() paints).
  std::vector<LabelPlacement> label_placements(double dpi) const;
  // The text written for a level.
  QString format_level(double v) const;

 private:
  // Every level's lines in figure pixels, thinned to what a pixel can show (points off the
  // straight run by less than a tenth of a pixel are dropped).
  using PixelLines = std::vector<std::vector<std::vector<QPointF>>>;
  PixelLines pixel_lines() const;
  std::vector<LabelPlacement> place_labels(const PixelLines& px, double dpi) const;
  Eigen::ArrayXd x_, y_;
  bool filled_;
  std::vector<double> levels_;
  std::vector<std::vector<Isoline>> lines_;
  void build_bands() const;
  // Filled contours on a raster device: every device pixel (2 x 2 samples) takes the band of the
  // grid's interpolant at that spot, the same one the band polygons follow (linear on the four
  // triangles of each cell around its mean). Crack-free and sharp at any zoom; false when the
  // device or the axes do not allow it (vector output, non-affine axes).
  bool draw_raster(QPainter& p) const;
  void draw_vector(QPainter& p) const;
  Eigen::ArrayXXd z_;
  mutable std::vector<std::vector<QPolygonF>> bands_;
  mutable std::vector<QPainterPath> band_paths_;  // data coordinates, one per band
  mutable bool bands_built_ = false;
  ColorMappingPtr mapping_;
  std::optional<QColor> single_color_;
  double linewidth_;
  LineStyle style_;
  std::optional<ContourLabelProps> labels_;
  std::vector<QString> level_texts_;
};

// Contour lines / filled contours of z over the grid (x per column, y per row) added to ax.
std::shared_ptr<ContourSet> contour(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXXd z,
                                    const ContourProps& props = {});
std::shared_ptr<ContourSet> contourf(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y,
                                     Eigen::ArrayXXd z, const ContourProps& props = {});

}  // namespace veltrano::plot
