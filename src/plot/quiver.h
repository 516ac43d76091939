#pragma once

// Arrows of given components at given points (a vector field), coloured through a map by one value
// per arrow, with lengths scaled automatically to the spacing of the points.

#include <Eigen/Core>
#include <QPolygonF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"
#include "plot/colormap.h"

namespace veltrano::plot {

class Axes;

enum class Pivot { Tail, Middle, Tip };

struct QuiverProps {
  std::string cmap = "viridis";
  ColorMappingPtr mapping{};  // share this mapping (cmap, vmin, vmax are then ignored)
  std::optional<double> vmin{}, vmax{};
  std::string color = "black";   // when no colour values are given
  std::string pivot = "middle";  // "tail", "middle" (or "mid"), "tip"
  // The longest arrow is this fraction of the smallest spacing between neighbouring points (in
  // pixels, so that arrows follow the grid when zooming). Arrow directions are those of (u, v)
  // on the screen.
  double length_fraction = 0.9;
  double width = 0.1;  // shaft width as a fraction of the longest arrow's length
  double alpha = 1;
  std::optional<double> zorder{};  // default 2
  std::string label{};
  std::optional<double> picker{};
};

class Quiver : public Artist, public ColorMapped {
 public:
  // Point i at (x[i], y[i]) with components (u[i], v[i]); c holds one colour value per arrow or is
  // empty. All given arrays have the same length (PlotError otherwise).
  Quiver(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd u, Eigen::ArrayXd v, Eigen::ArrayXd c,
         const QuiverProps& props);

  std::string kind() const override { return "quiver"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  ColorMappingPtr color_mapping() const override { return c_.size() ? mapping_ : nullptr; }

  Eigen::Index size() const { return x_.size(); }
  Pivot pivot() const { return pivot_; }
  // Arrow outlines in figure pixels (empty polygon for a zero or non-finite vector), with the
  // pixels per unit of (u, v) used for them.
  std::vector<QPolygonF> arrow_polygons(double* pixels_per_unit = nullptr) const;
  QColor arrow_color(Eigen::Index i) const;

 private:
  double spacing_px() const;
  Eigen::ArrayXd x_, y_, u_, v_, c_;
  ColorMappingPtr mapping_;
  QColor color_;
  Pivot pivot_;
  double fraction_, width_;
  double min_dx_ = 0, min_dy_ = 0;  // smallest spacing in data units, per direction
  double umax_ = 0;
};

// Arrows on the grid x (per column) by y (per row): u, v and c are rows × columns (c may be
// empty).
std::shared_ptr<Quiver> quiver(Axes& ax, const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                               const Eigen::ArrayXXd& u, const Eigen::ArrayXXd& v,
                               const Eigen::ArrayXXd& c = {}, const QuiverProps& props = {});

}  // namespace veltrano::plot
