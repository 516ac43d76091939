/*
 * Draws a box of x, y and z data seen from an eye set by elevation and azimuth, and turns or zooms
 * it with the mouse. Limits, box proportions, angles and axes rectangle meet in view_projection(),
 * a 4x4 matrix from data to clip space; projector() pairs it with the rectangle for mapping to
 * pixels, and the panes, the axes and the pointer's way back to data rest on that same matrix. The
 * matrix is rebuilt on request, so a changed limit or angle shows in the next call. prepare() must
 * run before the artists are drawn, because it stores the view and empties the depth store they
 * share.
 */
#include "plot/axes3d.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/mathtext.h"
#include "plot/ticker.h"

namespace veltrano::plot {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Eye distance in bounding radii of the box: a mild perspective, as scientific 3D plots use.
constexpr double kEyeDistance = 6.0;

// Brings an angle into (-180, 180]: 270 becomes -90, -180 becomes 180, and NaN or infinity becomes
// 0. Each direction thus has a single value, which lets view_init() compare angles with ==.
double wrap_degrees(double a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, 360.0);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

}  // namespace

// The z limits are created here because the base class knows only x and y. They get this axes as a
// member, as limits can be shared.
Axes3D::Axes3D(Figure* fig, QRectF position) : Axes(fig, position) {
  zlim_ = std::make_shared<AxisLimits>();
  zlim_->members.push_back(this);
  // The box fits the data: ticks at its ends read as the data's range.
  xlim_->margin = ylim_->margin = zlim_->margin = 0;
  // AxisStyle gives side no default, so it has to be set before anything reads it.
  zaxis_.side = Side::Left;
  grid_.on = true;
}

// ---------------------------------------------------------------- view

void Axes3D::view_init(double elev, double azim) {
  if (!std::isfinite(elev) || !std::isfinite(azim))
    throw PlotError("Ângulos de vista inválidos: use números finitos (graus).");
  const double e = wrap_degrees(elev), a = wrap_degrees(azim);
  // Unchanged angles return before notify(). A listener that passes the angles on to another axes,
  // which passes them back, therefore stops here instead of recursing forever.
  if (e == elev_ && a == azim_) return;
  elev_ = e;
  azim_ = a;
  notify();
}

void Axes3D::notify() const {
  if (listener_) listener_(elev_, azim_);
}

void Axes3D::set_proj_type(std::string_view t) {
  if (t == "persp")
    persp_ = true;
  else if (t == "ortho")
    persp_ = false;
  else
    throw PlotError("Projeção desconhecida: '" + std::string(t) +
                    "' (use \"persp\" ou \"ortho\").");
}

// Only the ratios count, since the projection divides by the largest: 4, 4, 3 gives sides of 1, 1
// and 0.75. All three are checked before the first is stored, so a refused call leaves the old
// proportions whole.
void Axes3D::set_box_aspect3d(double ax, double ay, double az) {
  for (double v : {ax, ay, az})
    if (!std::isfinite(v) || !(v > 0))
      throw PlotError("Proporções da caixa inválidas: use números positivos.");
  aspect_[0] = ax;
  aspect_[1] = ay;
  aspect_[2] = az;
}

void Axes3D::set_ticks_visible(bool on) {
  xaxis_.ticks_visible = yaxis_.ticks_visible = zaxis_.ticks_visible = on;
}

// ---------------------------------------------------------------- z limits

void Axes3D::update_zlimits() const {
  if (zlim_->valid && (!zlim_->autoscale || z_seen_artists_ == artists_.size())) return;
  z_seen_artists_ = artists_.size();
  DataBounds b;
  for (const auto& a : artists_) b.merge(a->data_bounds());
  // Kept when no artist has z data, so the box still has a height to divide by.
  double lo = 0, hi = 1;
  if (b.has_z()) {
    std::tie(lo, hi) = nonsingular(b.z0, b.z1);
    // Equals (hi - lo) * margin, but halving first keeps the difference from overflowing for huge
    // limits. With 0 to 10 and a margin of 0.05 it is 5 * 0.1 = 0.5, giving -0.5 to 10.5.
    const double m = (0.5 * hi - 0.5 * lo) * (2 * zlim_->margin);
    lo -= m;
    hi += m;
  }
  zlim_->lo = lo;
  zlim_->hi = hi;
  zlim_->valid = true;
}

std::pair<double, double> Axes3D::get_zlim() const {
  update_zlimits();
  return {zlim_->lo, zlim_->hi};
}

void Axes3D::set_zlim(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi))
    throw PlotError("Limites de eixo inválidos: os valores devem ser números finitos.");
  std::tie(lo, hi) = nonsingular(lo, hi);
  zlim_->lo = lo;
  zlim_->hi = hi;
  zlim_->valid = true;
  // Without this, the next added artist would make update_zlimits() overwrite the caller's limits.
  zlim_->autoscale = false;
}

// Switching on only marks the limits stale; the next get_zlim() computes them. Switching off
// freezes the limits as they stand.
void Axes3D::set_autoscalez(bool on) {
  zlim_->autoscale = on;
  if (on) zlim_->valid = false;
}

void Axes3D::set_zlabel(std::string t, double fontsize, double pad) {
  zlabel_.text = std::move(t);
  zlabel_.fontsize = fontsize;
  zlabel_.pad = pad;
}

std::vector<double> Axes3D::zticks() const { return axis_ticks(2); }

// Ticks of direction k (0 x, 1 y, 2 z), used by both the grid and the axis drawing so that lines
// and numbers agree. Limits may run downward, hence the min and max.
std::vector<double> Axes3D::axis_ticks(int k) const {
  const AxisStyle& st = k == 0 ? xaxis_ : k == 1 ? yaxis_ : zaxis_;
  const auto [a, b] = k == 0 ? get_xlim() : k == 1 ? get_ylim() : get_zlim();
  const double lo = std::min(a, b), hi = std::max(a, b);
  // Slack of a tiny share of the range, so a fixed tick meant to sit on a limit is not lost to
  // rounding.
  const double eps = (hi - lo) * 1e-10;
  std::vector<double> out;
  if (st.fixed_ticks) {
    for (double v : *st.fixed_ticks)
      if (v >= lo - eps && v <= hi + eps) out.push_back(v);
    return out;
  }
  // The count follows the size of the box, not the view, so ticks stay put while it turns.
  const QRectF r = rect_pixels();
  const double side_pt = std::min(r.width(), r.height()) * 72 / CoordFrame{figure_, this}.dpi();
  // One interval per 5.5 label heights of the shorter side, within 2 to 6: 300 points at label
  // size 10 give 300 / 55, so 5. The max keeps a tiny label size from dividing by zero.
  const int n = std::clamp(static_cast<int>(side_pt / std::max(1.0, st.labelsize * 5.5)), 2, 6);
  return nice_ticks(lo, hi, n);
}

// ---------------------------------------------------------------- projection

Eigen::Vector3d Axes3D::eye_direction() const {
  const double e = elev_ * kPi / 180, a = azim_ * kPi / 180;
  return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

// The same data-to-box mapping as matrix B in view_projection(); the two must change together, or
// the eye point and scales in view3d() would no longer fit the picture. With limits 0 to 10 and
// equal proportions, 0 maps to -0.5 and 10 to 0.5.
Eigen::Vector3d Axes3D::to_box(double x, double y, double z) const {
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  const auto [z0, z1] = get_zlim();
  const double amax = std::max({aspect_[0], aspect_[1], aspect_[2]});
  return {(x - 0.5 * (x0 + x1)) / (x1 - x0) * aspect_[0] / amax,
          (y - 0.5 * (y0 + y1)) / (y1 - y0) * aspect_[1] / amax,
          (z - 0.5 * (z0 + z1)) / (z1 - z0) * aspect_[2] / amax};
}

// Built right to left: data to a centred box, box to camera axes, camera to clip space. Equal
// limits would divide by zero here; projector() reports the non-finite result as invalid.
Eigen::Matrix4d Axes3D::view_projection() const {
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  const auto [z0, z1] = get_zlim();
  const double amax = std::max({aspect_[0], aspect_[1], aspect_[2]});
  // Data -> box: centred on the origin, the longest side 1.
  Eigen::Matrix4d B = Eigen::Matrix4d::Identity();
  const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  double half[3];
  for (int k = 0; k < 3; ++k) {
    const double s = aspect_[k] / amax / (hi[k] - lo[k]);
    B(k, k) = s;
    B(k, 3) = -s * 0.5 * (lo[k] + hi[k]);
    half[k] = 0.5 * aspect_[k] / amax;
  }
  // Box -> camera: right, up, toward the eye.
  const Eigen::Vector3d e = eye_direction();
  const double a = azim_ * kPi / 180;
  // Taken from the azimuth alone, so it stays a unit vector even when looking straight down, where
  // a cross product of the eye with the z axis would vanish.
  const Eigen::Vector3d right(-std::sin(a), std::cos(a), 0);
  const Eigen::Vector3d up = e.cross(right);
  Eigen::Matrix4d V = Eigen::Matrix4d::Identity();
  V.block<1, 3>(0, 0) = right.transpose();
  V.block<1, 3>(1, 0) = up.transpose();
  V.block<1, 3>(2, 0) = e.transpose();
  // Camera -> clip: the bounding sphere of the box fits the shorter side of the axes.
  const double R = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
  const QRectF r = rect_pixels();
  // At least one pixel, so a collapsed axes does not divide by zero.
  const double W = std::max(1.0, r.width()), H = std::max(1.0, r.height());
  const double m = std::min(W, H);
  const double s = 1.0 / R;
  Eigen::Matrix4d P = Eigen::Matrix4d::Zero();
  // Dividing by W and H separately keeps the box undistorted. In an 800 by 400 axes, a point R to
  // the right of the centre lands at 0.5 of the half width, 200 pixels, and one R above it at the
  // full half height, also 200.
  P(0, 0) = s * m / W;
  P(1, 1) = s * m / H;
  P(2, 2) = -1;  // depth grows away from the eye
  if (persp_) {
    const double D = kEyeDistance * R;
    // Makes w = 1 - depth / D, with depth measured toward the eye. The centre plane has w = 1 and
    // so the same size in both projections; the nearest point of the sphere has w = 5/6 and
    // appears 1.2 times larger. D exceeds R, so w stays positive throughout the box.
    P(3, 2) = -1.0 / D;
    P(3, 3) = 1;
  } else {
    P(3, 3) = 1;
  }
  return P * V * B;
}

Projector Axes3D::projector() const {
  Projector p;
  p.m = view_projection();
  p.rect = rect_pixels();
  // Drawing and prepare() test this flag before using the matrix, so NaN or infinite coordinates
  // never reach the painter.
  p.valid = p.m.allFinite();
  return p;
}

View3D Axes3D::view3d() const {
  View3D v;
  v.pr = projector();
  v.eye = eye_direction();
  // Light from above the viewer's left shoulder, so relief reads the same in every view.
  const double a = azim_ * kPi / 180;
  const Eigen::Vector3d right(-std::sin(a), std::cos(a), 0);
  const Eigen::Vector3d up = v.eye.cross(right);
  v.light = (0.75 * v.eye + 0.55 * up - 0.35 * right).normalized();
  // The mapping is linear, so the images of 0 and 1 give its offset and its scale per data unit.
  // For limits 0 to 10 and equal proportions these are -0.5 and 0.1.
  const Eigen::Vector3d b0 = to_box(0, 0, 0), b1 = to_box(1, 1, 1);
  for (int k = 0; k < 3; ++k) v.box_scale[k] = b1[k] - b0[k];
  v.eye_far = !persp_;
  if (persp_) {
    // As view_projection places it: kEyeDistance bounding radii from the box's centre.
    const double amax = std::max({aspect_[0], aspect_[1], aspect_[2]});
    double r2 = 0;
    for (int k = 0; k < 3; ++k) r2 += 0.25 * (aspect_[k] / amax) * (aspect_[k] / amax);
    const Eigen::Vector3d eb = v.eye * (kEyeDistance * std::sqrt(r2));
    // Undoes the box mapping to get the eye in data units. It is set only in perspective; in the
    // parallel projection eye_far is set and the direction alone counts.
    for (int k = 0; k < 3; ++k) v.eye_point[k] = (eb[k] - b0[k]) / v.box_scale[k];
  }
  return v;
}

QPointF Axes3D::project_ndc(double x, double y, double z) const {
  const Eigen::Vector4d c = view_projection() * Eigen::Vector4d(x, y, z, 1);
  return {c[0] / c[3], c[1] / c[3]};
}

// A 2D point has no height, so it is placed on the plane of the first z limit. pixels_to_data()
// inverts onto the same plane.
QPointF Axes3D::data_to_pixels(QPointF d) const { return project(d.x(), d.y(), get_zlim().first); }

// Finds where the line of sight through a pixel meets the plane of the first z limit. The pixel
// becomes u and v in -1 to 1, with v upward, and the perspective division is multiplied out,
// leaving two linear equations in x and y.
QPointF Axes3D::pixels_to_data(QPointF px) const {
  const QRectF r = rect_pixels();
  const double u = 2 * (px.x() - r.left()) / r.width() - 1;
  const double v = 2 * (r.bottom() - px.y()) / r.height() - 1;
  const Eigen::Matrix4d M = view_projection();
  const double z0 = get_zlim().first;
  // (row0 - u row3) . (x, y, z0, 1) = 0 and (row1 - v row3) . (x, y, z0, 1) = 0.
  const Eigen::RowVector4d a = M.row(0) - u * M.row(3);
  const Eigen::RowVector4d b = M.row(1) - v * M.row(3);
  const double det = a[0] * b[1] - a[1] * b[0];
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  // The determinant is compared with the size of its own terms, so the test does not depend on the
  // units of the data. The 1e-300 makes it fail when all terms are zero, and a NaN fails it too.
  if (std::abs(det) > 1e-12 * (std::abs(a[0] * b[1]) + std::abs(a[1] * b[0]) + 1e-300)) {
    const double ra = -(a[2] * z0 + a[3]), rb = -(b[2] * z0 + b[3]);
    const double x = (ra * b[1] - a[1] * rb) / det;
    const double y = (a[0] * rb - ra * b[0]) / det;
    if (std::isfinite(x) && std::isfinite(y)) return {x, y};
  }
  // Floor seen edge-on: the linear fractions of the limits across the box.
  return {x0 + (u + 1) / 2 * (x1 - x0), y0 + (v + 1) / 2 * (y1 - y0)};
}

// ---------------------------------------------------------------- navigation

ViewState Axes3D::view() const {
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  const auto [z0, z1] = get_zlim();
  return {{elev_, azim_, x0, x1, y0, y1, z0, z1}};
}

void Axes3D::set_view(const ViewState& v) {
  if (v.values.size() != 8) return;
  const auto& s = v.values;
  // Limits change only when they differ, so a rotation leaves autoscaling on.
  if (get_xlim() != std::pair{s[2], s[3]}) set_xlim(s[2], s[3]);
  if (get_ylim() != std::pair{s[4], s[5]}) set_ylim(s[4], s[5]);
  if (get_zlim() != std::pair{s[6], s[7]}) set_zlim(s[6], s[7]);
  // Comes last, so that a listener it notifies finds the limits already restored.
  view_init(s[0], s[1]);
}

// Works from the view at the press, not the last one, so rounding does not build up and dragging
// back restores the angles. In a 400 by 400 box, 100 pixels to the right lower the azimuth by 45
// degrees and 100 pixels down raise the elevation by 45.
void Axes3D::pan(const ViewState& start, QPointF from, QPointF to) {
  if (start.values.size() != 8) return;
  const QRectF r = rect_pixels();
  if (r.width() <= 0 || r.height() <= 0) return;
  // A drag across the whole box turns the view by half a turn.
  const double dx = (to.x() - from.x()) / r.width();
  const double dy = (from.y() - to.y()) / r.height();
  view_init(start.values[0] - dy * 180, start.values[1] - dx * 180);
}

void Axes3D::zoom_to_rect(QRectF box) {
  box = box.normalized();
  if (box.width() < 5 && box.height() < 5) return;
  const QRectF r = rect_pixels();
  if (r.width() <= 0 || r.height() <= 0) return;
  // One factor for all three directions, from the larger side of the rectangle, so the box is
  // zoomed evenly. A 200 by 50 rectangle in a 400 by 400 axes gives 0.5.
  const double f =
      std::clamp(std::max(box.width() / r.width(), box.height() / r.height()), 1e-6, 1.0);
  const QPointF at = pixels_to_data(box.center());
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  const auto [z0, z1] = get_zlim();
  // The centre stays within the present box, so a rectangle over empty space cannot run off.
  const double cx = std::clamp(at.x(), std::min(x0, x1), std::max(x0, x1));
  const double cy = std::clamp(at.y(), std::min(y0, y1), std::max(y0, y1));
  // A rectangle on screen says nothing about depth, so z shrinks about its middle.
  const double cz = 0.5 * (z0 + z1);
  if (!std::isfinite(cx) || !std::isfinite(cy)) return;
  // With x from 0 to 10, centre 8 and f = 0.5 this gives 5.5 to 10.5: only the centre is held
  // inside the old limits. Signed differences keep a downward direction downward. The setters also
  // switch autoscaling off.
  set_xlim(cx - 0.5 * f * (x1 - x0), cx + 0.5 * f * (x1 - x0));
  set_ylim(cy - 0.5 * f * (y1 - y0), cy + 0.5 * f * (y1 - y0));
  set_zlim(cz - 0.5 * f * (z1 - z0), cz + 0.5 * f * (z1 - z0));
}

// ---------------------------------------------------------------- drawing

void Axes3D::prepare(const PrepareContext& parent) {
  // Stored in members because the context hands out pointers to the view and the depth store,
  // which must outlive this call. The store is emptied so that nothing from the previous drawing
  // remains.
  view_ = view3d();
  depth_.clear();
  PrepareContext ctx = parent;
  // Without a finite projection the context stays as the caller passed it, and artists get no 3D
  // view from here.
  if (view_.pr.valid) {
    ctx.view3d = &view_;
    ctx.depth = &depth_;
  }
  Axes::prepare(ctx);
}

// The depth store has its turn before the artist paints, using what prepare() gathered for this
// drawing.
void Axes3D::draw_artist(RenderContext& ctx, const Artist& a) const {
  depth_.paint_for(a, ctx, rect_pixels());
  a.draw(ctx);
}

// Paints the background, the far panes with their grid, and the box edges. All twelve edges are
// drawn here, with the face, and take their style from the bottom spine.
void Axes3D::draw_face(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const QRectF r = rect_pixels();
  if (face_.alpha() > 0) p.fillRect(r, face_);
  ctx.add_extent(r);
  const Projector pr = projector();
  if (!pr.valid) return;
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  const auto [z0, z1] = get_zlim();
  const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  const Eigen::Vector3d e = eye_direction();
  auto corner = [&](int ix, int iy, int iz) {
    return pr.map(ix ? hi[0] : lo[0], iy ? hi[1] : lo[1], iz ? hi[2] : lo[2]);
  };
  p.setRenderHint(QPainter::Antialiasing, true);
  // The pane of each direction on the far side from the eye.
  for (int k = 0; k < 3; ++k) {
    // Index 0 means the first limit, not the smaller one. The box mapping puts the first limit on
    // the negative side even when limits run downward, so the eye's sign is enough to pick the far
    // pane.
    const int side = e[k] > 0 ? 0 : 1;
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    QPointF q[4];
    // Walks round the pane's outline: (0,0), (1,0), (1,1), (0,1). Any order that jumped across a
    // diagonal would draw a crossed polygon.
    const int ua[4] = {0, 1, 1, 0}, ub[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      int idx[3];
      idx[k] = side;
      idx[a] = ua[i];
      idx[b] = ub[i];
      q[i] = corner(idx[0], idx[1], idx[2]);
    }
    if (panes_ && pane_color_.alpha() > 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(pane_color_);
      p.drawPolygon(q, 4);
    }
    if (grid_.on && axis_on_) {
      QColor c = with_alpha(parse_color(grid_.color), grid_.alpha);
      p.setPen(make_pen(c, ctx.px(grid_.linewidth), parse_linestyle(grid_.linestyle)));
      const double plane = side ? hi[k] : lo[k];
      // Each pane carries the lines of both its directions; a line sits at a tick of one and spans
      // the full limits of the other.
      for (int dir : {a, b}) {
        const int other = dir == a ? b : a;
        const std::vector<double> ticks = axis_ticks(dir);
        for (double t : ticks) {
          double P0[3], P1[3];
          P0[k] = P1[k] = plane;
          P0[dir] = P1[dir] = t;
          P0[other] = lo[other];
          P1[other] = hi[other];
          p.drawLine(pr.map(P0[0], P0[1], P0[2]), pr.map(P1[0], P1[1], P1[2]));
        }
      }
    }
  }
  if (box_ && axis_on_) {
    const Spine& s = spines_[static_cast<int>(Side::Bottom)];
    QPen pen(s.color);
    pen.setWidthF(ctx.px(s.linewidth));
    p.setPen(pen);
    for (int k = 0; k < 3; ++k) {
      const int a = (k + 1) % 3, b = (k + 2) % 3;
      for (int ia = 0; ia < 2; ++ia)
        for (int ib = 0; ib < 2; ++ib) {
          int i0[3], i1[3];
          i0[k] = 0;
          i1[k] = 1;
          i0[a] = i1[a] = ia;
          i0[b] = i1[b] = ib;
          p.drawLine(corner(i0[0], i0[1], i0[2]), corner(i1[0], i1[1], i1[2]));
        }
    }
  }
}

void Axes3D::draw_decorations(RenderContext& ctx) const {
  // Numbers and labels of the three axes, each kept off the others' (views along an axis bring
  // two axes onto one edge of the screen).
  std::vector<QRectF> placed;
  // The order sets priority: z places its numbers first, and x and y then leave out numbers that
  // would cover those already placed.
  for (int k : {2, 0, 1}) draw_axis3d(ctx, k, placed);
}

// Chooses a box edge, finds the outward direction on screen, then stacks tick, number and caption
// along it. placed holds the rectangles of axes already drawn and gains this one's at the end.
void Axes3D::draw_axis3d(RenderContext& ctx, int k, std::vector<QRectF>& placed) const {
  const AxisStyle& st = k == 0 ? xaxis_ : k == 1 ? yaxis_ : zaxis_;
  const Caption& cap = k == 0 ? xlabel_ : k == 1 ? ylabel_ : zlabel_;
  if (!st.ticks_visible && !st.labels_visible && (cap.text.empty() || !axis_labels_)) return;
  const Projector pr = projector();
  if (!pr.valid) return;
  QPainter& p = *ctx.painter;
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  const auto [z0, z1] = get_zlim();
  const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  const Eigen::Vector3d e = eye_direction();
  // The edge the axis is drawn on, as the index (0 low, 1 high) of the two other directions.
  int fix[3] = {0, 0, 0};
  // The z axis: the vertical edge farthest to the left on screen.
  int zfix[2] = {0, 0};
  {
    double best = INFINITY;
    for (int ix = 0; ix < 2; ++ix)
      for (int iy = 0; iy < 2; ++iy) {
        const QPointF a = pr.map(ix ? x1 : x0, iy ? y1 : y0, 0.5 * (z0 + z1));
        // The small margin lets the first of two equally left edges win, so rounding does not make
        // the axis jump between them. This search also runs for x and y, which need its result
        // when seen end-on.
        if (a.x() < best - 1e-9) {
          best = a.x();
          zfix[0] = ix;
          zfix[1] = iy;
        }
      }
  }
  if (k < 2) {
    // On the floor pane (the far z side), on the near side of the other direction; seen along
    // the axis neither side is nearer, and it takes the side the z axis leaves free.
    const int other = 1 - k;
    fix[2] = e[2] > 0 ? 0 : 1;
    // The tolerance matters because the cosine of 90 degrees comes out near 6e-17, not 0, and its
    // sign would otherwise pick a side. For an eye at (0.43, -0.75, 0.5) the x axis goes to low y
    // and the y axis to high x.
    fix[other] = std::abs(e[other]) < 1e-9 ? 1 - zfix[other] : e[other] > 0 ? 1 : 0;
  } else {
    fix[0] = zfix[0];
    fix[1] = zfix[1];
  }
  // Whether a box would lie on a number or label already drawn.
  const auto taken = [&](const QRectF& b) {
    // Shrunk by a pixel on each side, so boxes that merely touch do not count as overlapping.
    const QRectF in = b.adjusted(1, 1, -1, -1);
    for (const QRectF& q : placed)
      if (in.intersects(q)) return true;
    return false;
  };
  auto point = [&](double t) {
    double P[3];
    for (int j = 0; j < 3; ++j) P[j] = fix[j] ? hi[j] : lo[j];
    P[k] = t;
    return std::array<double, 3>{P[0], P[1], P[2]};
  };
  // Screen direction pointing out of the box at the edge.
  const auto mid = point(0.5 * (lo[k] + hi[k]));
  const QPointF pm = pr.map(mid[0], mid[1], mid[2]);
  const QPointF pc = pr.map(0.5 * (x0 + x1), 0.5 * (y0 + y1), 0.5 * (z0 + z1));
  QPointF dir;
  {
    double Q[3] = {mid[0], mid[1], mid[2]};
    for (int j = 0; j < 3; ++j) {
      // Steps out by 15% of the range across the edge, never along it. For x and y the vertical is
      // left out too, so their numbers move outward in the floor plane.
      if (j == k || (k < 2 && j == 2)) continue;
      Q[j] += (fix[j] ? 1 : -1) * 0.15 * (hi[j] - lo[j]);
    }
    dir = pr.map(Q[0], Q[1], Q[2]) - pm;
    double l = std::hypot(dir.x(), dir.y());
    // When that step projects to almost nothing, the direction from the box centre to the edge
    // serves instead, and failing that, straight down, as pixel y grows downward.
    if (!(l > 1e-6)) {
      dir = pm - pc;
      l = std::hypot(dir.x(), dir.y());
    }
    dir = l > 1e-6 ? dir / l : QPointF(0, 1);
  }
  const double dpi = ctx.dpi;
  const QPointF pa = pr.map(point(lo[k])[0], point(lo[k])[1], point(lo[k])[2]);
  const QPointF pb = pr.map(point(hi[k])[0], point(hi[k])[1], point(hi[k])[2]);
  const double len_pt = std::hypot(pb.x() - pa.x(), pb.y() - pa.y()) * 72 / dpi;
  std::vector<double> ticks = axis_ticks(k);
  // An axis seen end-on has no room for its numbers: they would pile up on each other.
  {
    const double lh_pt = st.labelsize * 1.2;
    // Six ticks at label size 10 need 12 * 1.1 * 6 = 79.2 points; on a shorter edge the tick marks
    // go along with the numbers, while the caption is still drawn.
    if (len_pt < lh_pt * 1.1 * static_cast<double>(ticks.size())) ticks.clear();
  }
  const double len = st.ticks_visible ? ctx.px(st.tick_length) : 0;
  const double pad = ctx.px(st.tick_pad);
  if (st.ticks_visible) {
    QPen pen(st.tick_color);
    pen.setWidthF(ctx.px(st.tick_width));
    p.setPen(pen);
    for (double t : ticks) {
      const auto P = point(t);
      const QPointF q = pr.map(P[0], P[1], P[2]);
      p.drawLine(q - dir * (0.4 * len), q + dir * len);
    }
  }
  double reach = len + pad;  // how far the numbers reach out from the edge
  std::vector<QRectF> own;   // this axis's numbers and label
  if (st.labels_visible && !ticks.empty()) {
    TickLabels labels = format_ticks(ticks);
    if (st.fixed_labels) {
      labels.labels = *st.fixed_labels;
      labels.labels.resize(ticks.size());
    }
    const QFont f = make_font({"", st.labelsize}, dpi);
    const double lh = line_height(f, dpi), asc = font_ascent(f, dpi);
    p.setFont(f);
    p.setPen(st.label_color);
    double ext = 0;
    for (size_t i = 0; i < ticks.size() && i < labels.labels.size(); ++i) {
      const RichLine txt(QString::fromStdString(labels.labels[i]), f, dpi);
      const double w = txt.width(), th = txt.ascent() + txt.descent();
      // Half the box's extent measured along dir, so that its near side clears the tick at any
      // angle. For dir (0.6, 0.8) and a 30 by 10 box it is 9 + 4 = 13.
      const double half = std::abs(dir.x()) * w / 2 + std::abs(dir.y()) * th / 2;
      // Counted before the overlap test, so the caption keeps its distance even if the widest
      // number is skipped.
      ext = std::max(ext, 2 * half);
      const auto P = point(ticks[i]);
      const QPointF c = pr.map(P[0], P[1], P[2]) + dir * (len + pad + half);
      const QRectF box(c.x() - w / 2, c.y() - th / 2, w, th);
      if (taken(box)) continue;
      own.push_back(box);
      txt.draw(p, QPointF(box.left(), box.top() + txt.ascent()));
      ctx.add_extent(box);
    }
    if (!labels.offset_text.empty()) {
      const RichLine txt(QString::fromStdString(labels.offset_text), f, dpi);
      const double w = txt.width();
      // Past the numbers at the edge's second-limit end, where the text shared by all of them is
      // centred.
      const QPointF end = pb + dir * (len + pad + ext + lh / 2);
      const QRectF box(end.x() - w / 2, end.y() - lh / 2, w, lh);
      if (!taken(box)) {
        own.push_back(box);
        txt.draw(p, QPointF(box.left(), box.top() + asc));
        ctx.add_extent(box);
      }
    }
    reach += ext;
  }
  if (axis_labels_ && !cap.text.empty()) {
    const QFont cf = make_font({cap.family, cap.fontsize, cap.bold}, dpi);
    const RichLine txt(QString::fromStdString(cap.text), cf, dpi);
    const double w = txt.width(), h = txt.ascent() + txt.descent();
    const double a = txt.ascent();
    p.setFont(cf);
    p.setPen(cap.color);
    // Along the edge when it stands up on screen (the z axis), level otherwise.
    const QPointF along = pb - pa;
    // Steeper than about 63 degrees on screen. The text is then turned by a quarter, so its width
    // and height swap in bw and bh.
    const bool upright = std::abs(along.y()) > 2 * std::abs(along.x());
    const double bw = upright ? h : w, bh = upright ? w : h;
    const double half = std::abs(dir.x()) * bw / 2 + std::abs(dir.y()) * bh / 2;
    QPointF c = pm + dir * (reach + ctx.px(cap.pad) + half);
    // Farther out, a little at a time, while it would lie on another axis's numbers or label.
    for (int step = 0; step < 8; ++step) {
      const QRectF b(c.x() - bw / 2, c.y() - bh / 2, bw, bh);
      bool hit = false;
      for (const QRectF& q : own) hit = hit || b.adjusted(1, 1, -1, -1).intersects(q);
      if (!hit && !taken(b)) break;
      c += dir * (0.5 * std::min(bw, bh));
    }
    if (upright) {
      p.save();
      // Moving the origin to the caption's centre first makes the rotation turn the text about its
      // own middle, so it fills the box just tested.
      p.translate(c);
      p.rotate(-90);
      txt.draw(p, QPointF(-w / 2, -h / 2 + a));
      p.restore();
    } else {
      txt.draw(p, QPointF(c.x() - w / 2, c.y() - h / 2 + a));
    }
    ctx.add_extent(QRectF(c.x() - bw / 2, c.y() - bh / 2, bw, bh));
    own.push_back(QRectF(c.x() - bw / 2, c.y() - bh / 2, bw, bh));
  }
  // Added only now, so taken() compares with other axes alone and an axis's own neighbouring
  // numbers do not suppress one another.
  placed.insert(placed.end(), own.begin(), own.end());
}

}  // namespace veltrano::plot
