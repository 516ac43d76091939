#pragma once

// Lines, markers and texts placed at 3D data points of an Axes3D, and texts fixed to the screen.
// Each is drawn by a 2D artist of the plotting layer at the projected pixels of the view, so
// styles, markers, legends and hit tests are those of the 2D layer: a line is projected when the
// drawing is prepared (hit tests project the present view anew), a text's anchor is projected
// whenever it is asked for.

#include <Eigen/Core>
#include <memory>
#include <string>

#include "plot/depth3d.h"
#include "plot/line.h"
#include "plot/text.h"

namespace veltrano::plot {

class Axes3D;

class Line3D : public Artist {
 public:
  Line3D(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd z, const LineProps& props,
         const QColor& color);
  std::string kind() const override { return "line3d"; }
  void prepare(const PrepareContext& ctx) override;
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  void add_obstacles(Obstacles& o) const override;
  bool has_legend_handle() const override { return true; }
  void draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const override;

  const Eigen::ArrayXd& xdata() const { return x_; }
  const Eigen::ArrayXd& ydata() const { return y_; }
  const Eigen::ArrayXd& zdata() const { return z_; }
  void set_data(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd z);
  // The 2D line that paints it (style, colour, markers are set there).
  Line& line() { return *flat_; }
  const Line& line() const { return *flat_; }

 protected:
  void attached() override;

 private:
  // The projected points through pr into x and y (NaN where not seen).
  void project(const Projector& pr, Eigen::ArrayXd& px, Eigen::ArrayXd& py) const;
  // The flat line through the present view; null without a 3D axes.
  std::shared_ptr<const Line> seen_now() const;
  Eigen::ArrayXd x_, y_, z_;
  std::shared_ptr<Line> flat_;  // holds the projection of the last prepare
  bool prepared_ = false;       // the last prepare had a 3D view
};

class Text3D : public Artist {
 public:
  Text3D(double x, double y, double z, std::string s, const TextProps& props);
  std::string kind() const override { return "text3d"; }
  void prepare(const PrepareContext& ctx) override;
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;

  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  void set_position3d(double x, double y, double z);
  Text& text() { return *flat_; }
  const Text& text() const { return *flat_; }
  // Figure pixel of the anchor in the present view (NaN without a 3D axes or behind the eye).
  QPointF screen_point() const;

 protected:
  void attached() override;

 private:
  class Screen;
  bool seen() const;
  double x_, y_, z_;
  std::shared_ptr<Text> flat_;
};

// A line through 3D points (same lengths, PlotError otherwise), coloured from the cycle when no
// colour is asked.
std::shared_ptr<Line3D> plot3d(Axes3D& ax, Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd z,
                               const LineProps& props = {});
// A text anchored at a 3D point; it follows the view.
std::shared_ptr<Text3D> text3d(Axes3D& ax, double x, double y, double z, std::string s,
                               const TextProps& props = {});
// A text fixed on the screen at axes fractions (0..1 across and up the box): it stays put while
// the view turns.
std::shared_ptr<Text> text2d(Axes3D& ax, double fx, double fy, std::string s, TextProps props = {});

}  // namespace veltrano::plot
