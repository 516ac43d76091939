#pragma once

// Polylines with markers, and horizontal reference lines.

#include <Eigen/Core>
#include <QColor>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"

namespace veltrano::plot {

// Options of a new line; texts are checked when the line is made (PlotError when unknown).
struct LineProps {
  std::string color{};     // empty: the next colour of the axes' cycle
  double linewidth = 1.5;  // points
  std::string linestyle = "-";
  std::string marker{};           // "" none
  double markersize = 6;          // points
  std::string markerfacecolor{};  // empty: the line colour
  std::string markeredgecolor{};  // empty: the line colour
  double markeredgewidth = 1.0;
  int markevery = 1;                     // every k-th point from the first
  std::vector<int> markevery_indices{};  // when not empty, exactly these points
  double alpha = 1;
  std::optional<double> zorder{};  // default 2
  std::string label{};
  std::optional<double> picker{};  // tolerance in points
  Coords coords = Coords::Data;
  bool clip_on = true;
};

class Line : public Artist {
 public:
  // The arrays are held by the line and drawn from there (no copy per redraw).
  Line(Eigen::ArrayXd x, Eigen::ArrayXd y, const LineProps& props, const QColor& color);

  std::string kind() const override { return "line"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;
  // The same at another opacity.
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi, double alpha) const;
  // A new line of this one's style, coordinates and owners through other points.
  std::shared_ptr<Line> with_data(Eigen::ArrayXd x, Eigen::ArrayXd y) const;

  const Eigen::ArrayXd& xdata() const { return x_; }
  const Eigen::ArrayXd& ydata() const { return y_; }
  // Replaces y (same length as x, else PlotError). The axes' limits stay as they are.
  void set_ydata(Eigen::ArrayXd y);
  void set_data(Eigen::ArrayXd x, Eigen::ArrayXd y);
  // Indices of the points within tol_px of the figure pixel p (for pick events).
  std::vector<int> points_near(QPointF p, double tol_px) const;

  QColor color() const { return color_; }
  void set_color(const QColor& c) { color_ = c; }
  void set_color(std::string_view c);
  void set_color(const char* c) { set_color(std::string_view(c)); }
  double linewidth() const { return linewidth_; }
  void set_linewidth(double w) { linewidth_ = w; }
  LineStyle linestyle() const { return style_; }
  void set_linestyle(LineStyle s) { style_ = s; }
  void set_linestyle(std::string_view s);
  Marker marker() const { return marker_; }
  void set_marker(Marker m) { marker_ = m; }
  void set_marker(std::string_view m);
  double markersize() const { return markersize_; }
  void set_markersize(double s) { markersize_ = s; }
  void set_markevery(int k) {
    markevery_ = k < 1 ? 1 : k;
    markevery_idx_.clear();
  }
  void set_markevery(std::vector<int> idx) { markevery_idx_ = std::move(idx); }
  int markevery() const { return markevery_; }
  std::optional<QColor> markerfacecolor() const { return mfc_; }
  void set_markerfacecolor(std::optional<QColor> c) { mfc_ = c; }
  std::optional<QColor> markeredgecolor() const { return mec_; }
  void set_markeredgecolor(std::optional<QColor> c) { mec_ = c; }

 private:
  void check_x();
  std::vector<QPointF> pixel_points() const;
  Eigen::ArrayXd x_, y_;
  bool x_sorted_ = false;  // ascending x without NaN: decimation per pixel column applies
  // Autoscaling asks for the bounds on every draw; they change only with the data.
  mutable std::optional<DataBounds> bounds_;
  QColor color_;
  double linewidth_ = 1.5;
  LineStyle style_ = LineStyle::Solid;
  Marker marker_ = Marker::None;
  double markersize_ = 6;
  std::optional<QColor> mfc_, mec_;
  double mew_ = 1.0;
  int markevery_ = 1;
  std::vector<int> markevery_idx_;
};

// A line across the axes at data height y, from xmin to xmax in axes fractions.
class HLine : public Artist {
 public:
  HLine(double y, double xmin, double xmax, const LineProps& props, const QColor& color);
  std::string kind() const override { return "hline"; }
  void draw(RenderContext& ctx) const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;

  double y() const { return y_; }
  void set_y(double y) { y_ = y; }
  QColor color() const { return color_; }
  void set_color(const QColor& c) { color_ = c; }
  double linewidth() const { return linewidth_; }
  LineStyle linestyle() const { return style_; }

 private:
  QLineF pixel_line() const;
  double y_, xmin_, xmax_;
  QColor color_;
  double linewidth_;
  LineStyle style_;
};

// Factories: each makes the artist, colours it from the axes' cycle when no colour is asked,
// and adds it to ax.
std::shared_ptr<Line> plot(Axes& ax, Eigen::ArrayXd x, Eigen::ArrayXd y,
                           const LineProps& props = {});
// A line across ax at data height y, from xmin to xmax in axes fractions.
std::shared_ptr<HLine> axhline(Axes& ax, double y, const LineProps& props = {}, double xmin = 0,
                               double xmax = 1);

// Shortest distance from p to the segment a-b.
double distance_to_segment(QPointF p, QPointF a, QPointF b);

}  // namespace veltrano::plot
