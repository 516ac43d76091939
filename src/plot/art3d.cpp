/*
 * Shows curves and text placed at 3D points by handing the work to flat 2D artists that work in
 * pixels. A curve pushes its points: prepare projects them into the flat line that draw then
 * paints, while extent, hit tests and obstacles use a fresh copy projected with the axes' present
 * view. A text is pulled instead: its flat artist asks for the anchor whenever it needs it. Both
 * hand their axes on to the flat artist in attached().
 */
#include "plot/art3d.h"

#include <cmath>

#include "plot/axes3d.h"

namespace veltrano::plot {

namespace {

// dynamic_cast also gives null for a null pointer, so one test covers missing axes and axes of
// another kind.
const Axes3D* as3d(const Axes* a) { return dynamic_cast<const Axes3D*>(a); }

}  // namespace

// ---------------------------------------------------------------- Line3D

Line3D::Line3D(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd z, const LineProps& props,
               const QColor& color)
    : x_(std::move(x)), y_(std::move(y)), z_(std::move(z)) {
  if (x_.size() != y_.size() || x_.size() != z_.size())
    throw PlotError("Os dados x, y e z da curva têm tamanhos diferentes.");
  LineProps flat = props;
  // Overrides the caller's coords, since the flat line is given points that are already projected.
  flat.coords = Coords::Pixels;
  flat_ = std::make_shared<Line>(Eigen::ArrayXd(), Eigen::ArrayXd(), flat, color);
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(2);
  label_ = props.label;
  picker_ = props.picker;
  clip_on_ = props.clip_on;
}

// Sizes are checked before anything is moved, so a throw leaves the old curve whole. The flat line
// keeps its former points until the next prepare.
void Line3D::set_data(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd z) {
  if (x.size() != y.size() || x.size() != z.size())
    throw PlotError("Os dados x, y e z da curva têm tamanhos diferentes.");
  x_ = std::move(x);
  y_ = std::move(y);
  z_ = std::move(z);
}

void Line3D::attached() { flat_->attach(axes(), nullptr); }

// One output per input, so gaps stay in place: x = {0, NaN, 2} gives three pixels with the middle
// one NaN.
void Line3D::project(const Projector& pr, Eigen::ArrayXd& px, Eigen::ArrayXd& py) const {
  px.resize(x_.size());
  py.resize(x_.size());
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    const QPointF q = std::isfinite(x_[i]) && std::isfinite(y_[i]) && std::isfinite(z_[i])
                          ? pr.map(x_[i], y_[i], z_[i])
                          : QPointF(NAN, NAN);
    px[i] = q.x();
    py[i] = q.y();
  }
}

void Line3D::prepare(const PrepareContext& ctx) {
  // Without a 3D view this turns false, and draw skips the line instead of painting points from an
  // earlier pass.
  prepared_ = visible_ && ctx.view3d;
  if (!prepared_) return;
  Eigen::ArrayXd px, py;
  project(ctx.view3d->pr, px, py);
  flat_->set_data(std::move(px), std::move(py));
  flat_->set_alpha(alpha_);
  flat_->set_clip_on(clip_on_);
}

// Projects into a copy, leaving the points prepared for drawing untouched. Visibility is copied
// too because the callers don't test it; null means no extent, no hit and no obstacle.
std::shared_ptr<const Line> Line3D::seen_now() const {
  const Axes3D* ax = as3d(axes());
  if (!ax) return nullptr;
  Eigen::ArrayXd px, py;
  project(ax->projector(), px, py);
  auto l = flat_->with_data(std::move(px), std::move(py));
  l->set_alpha(alpha_);
  l->set_clip_on(clip_on_);
  l->set_visible(visible_);
  return l;
}

void Line3D::draw(RenderContext& ctx) const {
  if (visible_ && prepared_) flat_->draw(ctx);
}

std::optional<QRectF> Line3D::extent() const {
  const auto l = seen_now();
  return l ? l->extent() : std::nullopt;
}

bool Line3D::contains(QPointF p, double tol_px) const {
  const auto l = seen_now();
  return l && l->contains(p, tol_px);
}

DataBounds Line3D::data_bounds() const {
  DataBounds b;
  for (Eigen::Index i = 0; i < x_.size(); ++i) {
    // A point counts whole or not at all: (1, NaN, 5) widens neither x nor z, just as project
    // leaves it undrawn.
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i]) || !std::isfinite(z_[i])) continue;
    b.add_x(x_[i]);
    b.add_y(y_[i]);
    b.add_z(z_[i]);
  }
  return b;
}

void Line3D::add_obstacles(Obstacles& o) const {
  if (const auto l = seen_now()) l->add_obstacles(o);
}

void Line3D::draw_legend_handle(QPainter& p, const QRectF& box, double dpi) const {
  // Passes alpha_ itself, as the flat line only learns of a change in prepare.
  flat_->draw_legend_handle(p, box, dpi, alpha_);
}

std::shared_ptr<Line3D> plot3d(Axes3D& ax, Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd z,
                               const LineProps& props) {
  const QColor c = ax.color_or_cycle(props.color);
  return ax.add_cycled(std::make_shared<Line3D>(std::move(x), std::move(y), std::move(z), props, c),
                       props.color);
}

// ---------------------------------------------------------------- Text3D

// The flat text, anchored where its 3D point is seen now.
class Text3D::Screen : public Text {
 public:
  Screen(const Text3D* owner, std::string s, const TextProps& props)
      : Text(QPointF(), std::move(s), props), owner_(owner) {}

 protected:
  QPointF anchor() const override { return owner_->screen_point(); }

 private:
  // Not owning: the Text3D holds this object through flat_, so a shared pointer back would make a
  // cycle.
  const Text3D* owner_;
};

Text3D::Text3D(double x, double y, double z, std::string s, const TextProps& props)
    : x_(x), y_(y), z_(z) {
  TextProps flat = props;
  flat.coords = Coords::Pixels;
  flat_ = std::make_shared<Screen>(this, std::move(s), flat);
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(3);
  clip_on_ = props.clip_on;
  picker_ = props.picker;
}

void Text3D::set_position3d(double x, double y, double z) {
  x_ = x;
  y_ = y;
  z_ = z;
}

void Text3D::attached() { flat_->attach(axes(), nullptr); }

QPointF Text3D::screen_point() const {
  const Axes3D* ax = as3d(axes());
  return ax ? ax->project(x_, y_, z_) : QPointF(NAN, NAN);
}

// Also false without 3D axes, where screen_point answers NaN.
bool Text3D::seen() const {
  const QPointF q = screen_point();
  return std::isfinite(q.x()) && std::isfinite(q.y());
}

void Text3D::prepare(const PrepareContext&) { flat_->set_alpha(alpha_); }

void Text3D::draw(RenderContext& ctx) const {
  if (visible_ && seen()) flat_->draw(ctx);
}

std::optional<QRectF> Text3D::extent() const {
  return visible_ && seen() ? flat_->extent() : std::nullopt;
}

bool Text3D::contains(QPointF p, double tol_px) const {
  return visible_ && seen() && flat_->contains(p, tol_px);
}

DataBounds Text3D::data_bounds() const { return {}; }

std::shared_ptr<Text3D> text3d(Axes3D& ax, double x, double y, double z, std::string s,
                               const TextProps& props) {
  auto t = std::make_shared<Text3D>(x, y, z, std::move(s), props);
  ax.add_artist(t);
  return t;
}

// Placed by axes fractions with no projection, so (0.5, 0.5) stays mid-axes however the view
// turns.
std::shared_ptr<Text> text2d(Axes3D& ax, double fx, double fy, std::string s, TextProps props) {
  props.coords = Coords::AxesFraction;
  return text(ax, fx, fy, std::move(s), props);
}

}  // namespace veltrano::plot
