#pragma once

// Base of everything drawn: lines, texts, patches, legends (and, later, images, contours, ...).

#include <QPointF>
#include <QRectF>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/coords.h"
#include "plot/render.h"
#include "plot/transforms.h"
#include "plot/types.h"

namespace veltrano::plot {

class Axes;
class Figure;

// Data limits an artist asks its axes to include when autoscaling (z only for 3D data).
struct DataBounds {
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  double x0 = kInf, x1 = -kInf;
  double y0 = kInf, y1 = -kInf;
  double z0 = kInf, z1 = -kInf;
  // The smallest positive values, for logarithmic directions.
  double x_minpos = kInf, y_minpos = kInf, z_minpos = kInf;
  bool has_x() const { return x0 <= x1; }
  bool has_y() const { return y0 <= y1; }
  bool has_z() const { return z0 <= z1; }
  void add_x(double v);  // ignores NaN and infinities
  void add_y(double v);
  void add_z(double v);
  void merge(const DataBounds& o);
};

// What an artist covers on screen, in figure pixels, for placing legends ("best") and other
// boxes where they hide the least: points, segments and boxes.
struct Obstacles {
  std::vector<QPointF> points;
  std::vector<std::pair<QPointF, QPointF>> segments;
  std::vector<QRectF> boxes;
};

class Artist : public std::enable_shared_from_this<Artist> {
 public:
  virtual ~Artist();
  Artist(const Artist&) = delete;
  Artist& operator=(const Artist&) = delete;

  // Kind name for callers that need to tell artists apart without casts ("line", "text", ...).
  virtual std::string kind() const = 0;

  // The two phases of a drawing (plot/render.h): prepare() works out and keeps what the present
  // view needs; draw() paints from it. Queries below answer for the present state, prepared or
  // not.
  virtual void prepare(const PrepareContext&) {}
  virtual void draw(RenderContext& ctx) const = 0;
  // Pixel bounding box of what draw() paints (nullopt when nothing). Used by the tight bounding
  // box and the legend's "best" placement.
  virtual std::optional<QRectF> extent() const { return std::nullopt; }
  // True when the figure pixel p is on the artist, within tol_px pixels.
  virtual bool contains(QPointF p, double tol_px) const;
  // What autoscale should include (finite values only).
  virtual DataBounds data_bounds() const { return {}; }
  // Adds what the artist covers to o (default: its extent() as a box).
  virtual void add_obstacles(Obstacles& o) const;
  // Legend handle drawn in a box of pixels; false when the artist has none.
  virtual bool has_legend_handle() const { return false; }
  virtual void draw_legend_handle(QPainter&, const QRectF&, double /*dpi*/) const {}

  // Owners. An artist removed from its axes (or whose axes or figure went away) has neither.
  Axes* axes() const { return axes_; }
  Figure* figure() const;
  // Takes the artist out of its axes or figure; harmless when it is in none.
  void remove();

  Coords coords() const { return coords_; }
  void set_coords(Coords c) { coords_ = c; }

  double zorder() const { return zorder_; }
  void set_zorder(double z) { zorder_ = z; }
  // Drawing order: lower z first; a NaN z order counts as the lowest, so that the order stays
  // a strict weak one (ties keep insertion order through a stable sort).
  static bool draws_before(const Artist* a, const Artist* b) {
    const auto key = [](double z) {
      return std::isnan(z) ? -std::numeric_limits<double>::infinity() : z;
    };
    return key(a->zorder()) < key(b->zorder());
  }
  double alpha() const { return alpha_; }
  void set_alpha(double a);
  bool visible() const { return visible_; }
  void set_visible(bool v) { visible_ = v; }
  const std::string& label() const { return label_; }
  void set_label(std::string l) { label_ = std::move(l); }
  // Labels that are empty or start with '_' stay out of legends.
  bool in_legend() const { return !label_.empty() && label_[0] != '_'; }
  bool clip_on() const { return clip_on_; }
  void set_clip_on(bool c) { clip_on_ = c; }

  // Picking: nullopt means not pickable; otherwise the tolerance in points.
  std::optional<double> picker() const { return picker_; }
  void set_picker(std::optional<double> tolerance_points) { picker_ = tolerance_points; }
  bool pickable() const { return picker_.has_value(); }

  // Maps a point of this artist's coordinate system to figure pixels (needs an owner for Data
  // and AxesFraction).
  QPointF to_pixels(QPointF p) const;
  QPointF to_pixels(QPointF p, Coords c) const;
  QPointF from_pixels(QPointF px) const;
  // The same map as one affine transform (every system but data on non-affine axes is affine).
  Transform transform() const;
  PointMap point_map() const;
  // The owners this artist is placed in, for the converter; its dpi (the detached default when
  // it has no figure).
  CoordFrame frame() const;
  double dpi() const { return frame().dpi(); }

  // Set by the owner.
  void attach(Axes* ax, Figure* fig) {
    axes_ = ax;
    figure_ = fig;
    attached();
  }

 protected:
  Artist() = default;
  // After the owners changed: artists made of others place them with the same owners.
  virtual void attached() {}
  Coords coords_ = Coords::Data;
  double zorder_ = 2;
  double alpha_ = 1;
  bool visible_ = true;
  bool clip_on_ = true;
  std::string label_;
  std::optional<double> picker_;

 private:
  Axes* axes_ = nullptr;
  Figure* figure_ = nullptr;  // only for artists placed on the figure itself
};

using ArtistPtr = std::shared_ptr<Artist>;

// Colour with the artist's opacity folded in.
QColor with_alpha(QColor c, double alpha);

}  // namespace veltrano::plot
