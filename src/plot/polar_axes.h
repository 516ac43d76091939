#pragma once

// Polar axes: x data is the angle in radians (0 to the right, counter-clockwise), y data the
// radius. The plotting area is the disc; the outer circle is the spine; angle grid lines at
// chosen angles (every 45 degrees unless set) carry labels in degrees; the radius starts at 0 and
// is autoscaled to the largest |r| of the data, up to a simple number.
//
// A negative radius is drawn through the centre, on the opposite side: (theta, -r) is the point
// (theta + pi, r), the usual reading of r(theta) (a rose r = cos 2 theta has four petals).

#include <vector>

#include "plot/axes.h"

namespace veltrano::plot {

class PolarAxes : public Axes {
 public:
  PolarAxes(Figure* fig, QRectF position);

  std::string name() const override { return "polar"; }

  // The angular direction: +1 counter-clockwise (the only one drawn; the call exists so that
  // callers can tell polar axes apart) and the zero angle (radians, from the right).
  int theta_direction() const { return 1; }
  double theta_offset() const { return 0; }

  // Angle grid lines and their labels, in degrees; PlotError for non-finite angles.
  void set_thetagrids(std::vector<double> degrees);
  const std::vector<double>& thetagrids() const { return theta_grid_; }
  std::vector<std::string> theta_labels() const;
  // Radial limits (y limits): rmax > rmin >= 0 is not required, equal ends widen.
  std::pair<double, double> get_rlim() const;
  void set_rlim(double rmin, double rmax) { set_ylim(rmin, rmax); }
  std::vector<double> rticks() const;
  // Angle (degrees) along which the radial tick numbers are written.
  void set_rlabel_position(double deg) { rlabel_deg_ = deg; }
  double rlabel_position() const { return rlabel_deg_; }

  // The disc inside the square box.
  QPointF center() const;
  double radius_pixels() const;
  QRectF rect_pixels() const override;
  bool contains_pixel(QPointF px) const override;

  bool affine() const override { return false; }
  QPointF data_to_pixels(QPointF d) const override;
  // Angle in [0, 2 pi) and radius >= rmin of the pixel.
  QPointF pixels_to_data(QPointF px) const override;
  // Points differing in angle are joined along the spiral between them, not by a chord.
  int segment_pieces(QPointF a, QPointF b) const override;

  // Navigation: a drag moves the radius scale (the value under the press follows the pointer
  // outward or inward); a rectangle zooms the radius, its corner farthest from the centre
  // becoming the outer edge. The view is (rmin, rmax).
  ViewState view() const override;
  void set_view(const ViewState& v) override;
  void pan(const ViewState& start, QPointF from, QPointF to) override;
  void zoom_to_rect(QRectF box_px) override;

 protected:
  QPainterPath frame_path() const override;
  void clip_to_frame(QPainter& p) const override;
  void draw_face(RenderContext& ctx) const override;
  void draw_grid(RenderContext& ctx) const override;
  void draw_spines(RenderContext& ctx) const override;
  void draw_decorations(RenderContext& ctx) const override;

 private:
  // Autoscaled radial limits: 0 to the largest |r| rounded up to a simple number.
  void ensure_rlim() const;
  mutable std::pair<double, double> auto_rlim_{0, 0};
  std::vector<double> theta_grid_;
  double rlabel_deg_ = 22.5;
};

}  // namespace veltrano::plot
