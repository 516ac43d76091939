#pragma once

// 3D axes: a box of x, y and z limits seen from an elevation and an azimuth (degrees), in
// perspective or orthographic projection. The 4 x 4 view-projection matrix takes (x, y, z, 1) to
// clip coordinates whose x and y, divided by w, run from -1 to 1 across the axes' box; 2D points
// (artists in data coordinates that know nothing of z, pointer positions) lie on the floor plane
// z = lower z limit. Panes, box edges, grid, ticks, tick numbers and axis labels can each be
// switched off. Artists are drawn in z order; the depth artists of one z order (surfaces, filled
// contours on a plane) share one depth-sorted pass, so crossing ones hide each other facet by
// facet (plot/depth3d.h).

#include <Eigen/Core>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "plot/axes.h"
#include "plot/depth3d.h"

namespace veltrano::plot {

class Axes3D : public Axes {
 public:
  Axes3D(Figure* fig, QRectF position);

  std::string name() const override { return "3d"; }

  // View, in degrees. The listener hears every change (rotation by the mouse included), so that
  // sliders can follow.
  void view_init(double elev, double azim);
  double elev() const { return elev_; }
  double azim() const { return azim_; }
  using ViewListener = std::function<void(double elev, double azim)>;
  void set_view_listener(ViewListener l) { listener_ = std::move(l); }
  // "persp" (default) or "ortho"; PlotError otherwise.
  void set_proj_type(std::string_view t);
  bool perspective() const { return persp_; }
  // Box proportions in x, y and z (default 4 : 4 : 3); positive and finite.
  void set_box_aspect3d(double ax, double ay, double az);

  // z limits, label and axis style (x and y use the base class's).
  std::pair<double, double> get_zlim() const;
  void set_zlim(double lo, double hi);
  void set_autoscalez(bool on);
  bool autoscalez() const { return zlim_->autoscale; }
  void set_zlabel(std::string t, double fontsize = 10, double pad = 4);
  Caption& zlabel() { return zlabel_; }
  const Caption& zlabel() const { return zlabel_; }
  AxisStyle& zaxis() { return zaxis_; }
  const AxisStyle& zaxis() const { return zaxis_; }
  std::vector<double> zticks() const;
  void set_zticks(std::vector<double> t) { zaxis_.fixed_ticks = std::move(t); }

  // Parts that can be switched off one by one (the grid through grid()).
  void set_panes_visible(bool on) { panes_ = on; }
  bool panes_visible() const { return panes_; }
  void set_box_visible(bool on) { box_ = on; }
  bool box_visible() const { return box_; }
  // Tick marks of all three axes (numbers stay unless hidden in the axis styles).
  void set_ticks_visible(bool on);
  void set_axis_labels_visible(bool on) { axis_labels_ = on; }
  bool axis_labels_visible() const { return axis_labels_; }
  QColor pane_color() const { return pane_color_; }
  void set_pane_color(const QColor& c) { pane_color_ = c; }

  // The view-projection matrix of the present view, limits and box.
  Eigen::Matrix4d view_projection() const;
  Projector projector() const;
  // The present view: projection, eye and light directions, box scales.
  View3D view3d() const;
  // Pixel of a 3D data point (NaN when behind the eye).
  QPointF project(double x, double y, double z) const { return projector().map(x, y, z); }
  // The normalised view coordinates (u, v) of a data point (-1..1 across the box).
  QPointF project_ndc(double x, double y, double z) const;
  // The unit vector from the scene toward the eye, in box coordinates (for lighting).
  Eigen::Vector3d eye_direction() const;
  // Data point -> box coordinates (the box centred on the origin, proportions as set).
  Eigen::Vector3d to_box(double x, double y, double z) const;

  bool affine() const override { return false; }
  QPointF data_to_pixels(QPointF d) const override;
  // The point of the floor plane (z = lower limit) under the pixel.
  QPointF pixels_to_data(QPointF px) const override;

  // Navigation: a drag rotates (azimuth across, elevation up and down); a rectangle zooms the
  // view: the limits narrow about the floor point under its centre (z about its middle) by the
  // rectangle's share of the box. The view holds elevation, azimuth and limits.
  ViewState view() const override;
  void set_view(const ViewState& v) override;
  void pan(const ViewState& start, QPointF from, QPointF to) override;
  void zoom_to_rect(QRectF box_px) override;

  // Works out the view once and lets the artists prepare with it; the depth artists join the
  // passes of their z orders.
  void prepare(const PrepareContext& ctx) override;

 protected:
  void draw_artist(RenderContext& ctx, const Artist& a) const override;
  void draw_face(RenderContext& ctx) const override;
  void draw_grid(RenderContext&) const override {}  // on the panes, with the face
  void draw_spines(RenderContext&) const override {}
  void draw_decorations(RenderContext& ctx) const override;

 private:
  struct Corner {
    QPointF px;
    double depth;
  };
  void update_zlimits() const;
  std::vector<double> axis_ticks(int k) const;
  // Draws the axis's ticks, numbers and label off the boxes in placed, then adds its own there.
  void draw_axis3d(RenderContext& ctx, int axis, std::vector<QRectF>& placed) const;
  void notify() const;

  std::shared_ptr<AxisLimits> zlim_;
  mutable size_t z_seen_artists_ = 0;
  AxisStyle zaxis_;
  Caption zlabel_;
  double elev_ = 30, azim_ = -60;
  bool persp_ = true;
  double aspect_[3] = {4, 4, 3};
  bool panes_ = true, box_ = true, axis_labels_ = true;
  QColor pane_color_ = QColor(242, 242, 242);
  ViewListener listener_;
  // What the last prepare worked out: the view and the depth passes.
  View3D view_;
  DepthPass depth_;
};

}  // namespace veltrano::plot
