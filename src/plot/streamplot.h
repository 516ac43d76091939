#pragma once

// Streamlines of a plane vector field given on an evenly spaced grid: integrated with an adaptive
// Runge-Kutta scheme (Dormand-Prince 5(4), step controlled by the local error), spaced by an
// occupancy mask whose size follows the density, coloured along their length by a value, with
// a direction arrow on each. A line that comes back to its start closes there and stops.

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

struct Streamline {
  std::vector<QPointF> points;  // data coordinates, in the direction of the flow
  std::vector<double> values;   // the colour value at each point (NaN without colour values)
  bool closed = false;          // the last point is the first one again
};

struct StreamOptions {
  double density = 1;       // 1: lines about a thirtieth of the domain apart; 2: twice as close
  double max_length = 4;    // per line, in units of the domain's width/height
  double min_length = 0.1;  // shorter lines are dropped (same units)
  double tolerance = 1e-5;  // local error per step (same units)
};

// PlotError unless x (columns) and y (rows) are evenly spaced, increasing, with at least 2 values
// each, and u, v (and c, unless empty) are rows × columns.
std::vector<Streamline> integrate_streamlines(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                              const Eigen::ArrayXXd& u, const Eigen::ArrayXXd& v,
                                              const Eigen::ArrayXXd& c,
                                              const StreamOptions& opts = {});

struct StreamProps {
  StreamOptions options{};
  std::string cmap = "viridis";
  ColorMappingPtr mapping{};  // share this mapping (cmap, vmin, vmax are then ignored)
  std::optional<double> vmin{}, vmax{};
  std::string color = "#1f77b4";  // when no colour values are given
  double linewidth = 1;           // points
  double arrowsize = 1;           // scale of the direction arrows; 0 for none
  double alpha = 1;
  std::optional<double> zorder{};  // default 2
  std::string label{};
  std::optional<double> picker{};
};

class Streamplot : public Artist, public ColorMapped {
 public:
  Streamplot(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, const Eigen::ArrayXXd& u,
             const Eigen::ArrayXXd& v, const Eigen::ArrayXXd& c, const StreamProps& props);

  std::string kind() const override { return "streamplot"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  ColorMappingPtr color_mapping() const override { return colored_ ? mapping_ : nullptr; }

  const std::vector<Streamline>& lines() const { return lines_; }
  double linewidth() const { return linewidth_; }
  // The direction arrows in figure pixels, one per line (at half its length), and into values
  // the colour value of each line where its arrow sits.
  std::vector<QPolygonF> arrow_polygons(double dpi, std::vector<double>* values = nullptr) const;

 private:
  QColor color_at(double value) const;
  std::vector<Streamline> lines_;
  double x0_, x1_, y0_, y1_;
  ColorMappingPtr mapping_;
  bool colored_;
  QColor color_;
  double linewidth_, arrowsize_;
};

std::shared_ptr<Streamplot> streamplot(Axes& ax, const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                       const Eigen::ArrayXXd& u, const Eigen::ArrayXXd& v,
                                       const Eigen::ArrayXXd& c = {},
                                       const StreamProps& props = {});

}  // namespace veltrano::plot
