/*
 * Lays out and paints one 2D plotting box: data limits, scales, artists, ticks, legend, spines and
 * title. Limits sit in AxisLimits groups that several axes may share. They are worked out only
 * when a getter finds them not valid, so most changes just clear that flag. data_transform()
 * combines the limits, in scaled units, with rect_pixels(), and drawing, picking, panning and
 * zooming go through that map or the coordinate converter. prepare() must run before draw(),
 * because artists paint from what they kept then. Artists hold a plain pointer back to their axes,
 * so every path that drops one first attaches it to null.
 */
#include "plot/axes.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/mathtext.h"
#include "plot/text.h"
#include "plot/ticker.h"

namespace veltrano::plot {

namespace {

// Called before any limit is stored, so a NaN or infinity throws and leaves the old limits
// untouched.
void check_limits(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi))
    throw PlotError("Limites de eixo inválidos: os valores devem ser números finitos.");
}

// Members are plain pointers that update_limits() follows, so an axes has to leave before it dies.
// Leaving twice does no harm: the second pass finds nothing to erase.
void leave_group(std::shared_ptr<AxisLimits>& g, Axes* ax) {
  if (!g) return;
  auto& m = g->members;
  m.erase(std::remove(m.begin(), m.end(), ax), m.end());
}

}  // namespace

// Each new axes starts as the sole member of its own two limit groups; sharex() and sharey() later
// swap a group for another's.
Axes::Axes(Figure* fig, QRectF position) : figure_(fig), pos_(position) {
  xlim_ = std::make_shared<AxisLimits>();
  ylim_ = std::make_shared<AxisLimits>();
  xlim_->members.push_back(this);
  ylim_->members.push_back(this);
  xaxis_.side = Side::Bottom;
  yaxis_.side = Side::Left;
}

// Callers may still hold artists or the legend through shared pointers. Clearing their owners
// keeps them from pointing at a dead axes, and leaving the groups does the same for axes that
// share limits.
Axes::~Axes() {
  for (auto& a : artists_) a->attach(nullptr, nullptr);
  if (legend_) legend_->attach(nullptr, nullptr);
  leave_group(xlim_, this);
  leave_group(ylim_, this);
}

// The axes object may outlive its place in the figure. It keeps its pointers to the limit groups,
// so the getters still have something to read, but its data no longer counts in them.
void Axes::detach() {
  figure_ = nullptr;
  for (auto& a : artists_) a->attach(nullptr, nullptr);
  artists_.clear();
  if (legend_) legend_->attach(nullptr, nullptr);
  legend_.reset();
  leave_group(xlim_, this);
  leave_group(ylim_, this);
}

// The grid cell is asked for on each call, so a changed grid layout moves the axes without any
// update here. Without a figure the stored rectangle is used.
QRectF Axes::position() const {
  if (spot_ && figure_) return figure_->grid_cell(*spot_);
  return pos_;
}

// Dropping the grid spot is what makes the rectangle count, since position() prefers the spot.
void Axes::set_position(QRectF frac) {
  pos_ = frac;
  spot_.reset();
}

// Fractions run upwards from the figure's bottom and pixels run downwards from its top, so the
// vertical is flipped. With a figure 400 px high, bottom 0.1 and height 0.8 give a pixel top of (1
// - 0.1 - 0.8) * 400 = 40 and a height of 320.
QRectF Axes::rect_pixels() const {
  const QSizeF sz = CoordFrame{figure_, nullptr}.figure_pixels();
  const QRectF f = position();
  QRectF r(f.left() * sz.width(), (1 - f.top() - f.height()) * sz.height(), f.width() * sz.width(),
           f.height() * sz.height());
  // The aspect is height over width, reached by shrinking one side about the centre and never by
  // growing. A 400 x 300 box with aspect 0.5 becomes 400 x 200; with aspect 1 it becomes 300 x
  // 300.
  if (box_aspect_ && *box_aspect_ > 0 && r.width() > 0) {
    const double want = *box_aspect_;
    if (r.height() / r.width() > want) {
      const double h = r.width() * want;
      r = QRectF(r.left(), r.center().y() - h / 2, r.width(), h);
    } else {
      const double w = r.height() / want;
      r = QRectF(r.center().x() - w / 2, r.top(), w, r.height());
    }
  }
  return r;
}

// ---------------------------------------------------------------- limits

void Axes::update_limits(AxisLimits& lim, bool xdir) const {
  // Makes repeated getter calls cheap. Limits set by hand are also marked valid, so they pass
  // through here unchanged.
  if (lim.valid) return;
  DataBounds b;
  // Every axes of the group contributes, so shared directions cover the data of all members.
  // Visibility is not looked at: a hidden artist still counts.
  for (Axes* ax : lim.members)
    for (const auto& a : ax->artists_) b.merge(a->data_bounds());
  double lo, hi;
  const bool has = xdir ? b.has_x() : b.has_y();
  if (lim.scale == Scale::Log) {
    // Over the positive data, with the margins taken in decades.
    const double pos = xdir ? b.x_minpos : b.y_minpos;
    const double top = xdir ? b.x1 : b.y1;
    // Without a positive value there is nothing a logarithm can show, so one decade from 1 to 10
    // stands in. The negated comparison also catches a NaN.
    if (!has || !std::isfinite(pos) || !(top > 0)) {
      lo = 1;
      hi = 10;
    } else {
      // Data from 1 to 100 with margin 0.05 gives s0 = 0, s1 = 2 and m = 0.1, so the limits are
      // about 0.79 and 126. A single value has no span and first gets half a decade on each side.
      double s0 = std::log10(pos), s1 = std::log10(top);
      if (s1 - s0 < 1e-9) s0 -= 0.5, s1 += 0.5;
      const double m = (s1 - s0) * lim.margin;
      lo = std::pow(10.0, s0 - m);
      hi = std::pow(10.0, s1 + m);
      // Near the ends of the double range the power can underflow to zero or overflow; the bare
      // data range is then used without margins.
      if (!(lo > 0) || !std::isfinite(hi)) lo = pos, hi = top;
    }
  } else if (!has) {
    lo = 0;
    hi = 1;
  } else {
    lo = xdir ? b.x0 : b.y0;
    hi = xdir ? b.x1 : b.y1;
    // Equal or nearly equal ends have to be spread before the margin is taken, as a margin of a
    // zero span is zero.
    std::tie(lo, hi) = nonsingular(lo, hi);
    // Data near the ends of the doubles: the margin stops at the largest finite value.
    constexpr double kMax = std::numeric_limits<double>::max();
    // Halving before subtracting keeps the span finite even for data from -1.7e308 to 1.7e308,
    // where hi - lo would overflow. For 0 to 10 and margin 0.05 it is 5 * 0.1 = 0.5, giving -0.5
    // to 10.5.
    const double m = (0.5 * hi - 0.5 * lo) * (2 * lim.margin);
    lo = std::max(lo - m, -kMax);
    hi = std::min(hi + m, kMax);
    // Clamping or a negative margin can leave no span at all; the limits are then rebuilt around
    // lo so that the transform has a width to divide by.
    if (!(lo < hi)) std::tie(lo, hi) = nonsingular(lo, lo);
  }
  lim.lo = lo;
  lim.hi = hi;
  lim.valid = true;
}

// Const for the caller, yet it may fill in the shared limits: the group is reached through a
// pointer and acts as a cache.
std::pair<double, double> Axes::get_xlim() const {
  update_limits(*xlim_, true);
  return {xlim_->lo, xlim_->hi};
}

std::pair<double, double> Axes::get_ylim() const {
  update_limits(*ylim_, false);
  return {ylim_->lo, ylim_->hi};
}

// All checks come before the first write, so a refused call changes nothing. Success turns
// autoscale off for the whole group, which keeps later artists from moving the limits.
void Axes::set_limits(AxisLimits& lim, double lo, double hi) {
  check_limits(lo, hi);
  if (lim.scale == Scale::Log) {
    if (!(lo > 0 && hi > 0))
      throw PlotError(
          "Limites inválidos para a escala logarítmica: os valores devem ser positivos.");
    // Equal limits widen by a factor, which stays positive however small they are.
    if (lo == hi) lo /= 2, hi *= 2;
    // Doubling can overflow: 1.5e308 becomes lo = 7.5e307 and hi = infinity, and hi then falls
    // back to lo * 2 = 1.5e308.
    if (!std::isfinite(hi)) hi = lo * 2;
  } else {
    std::tie(lo, hi) = nonsingular(lo, hi);
  }
  lim.lo = lo;
  lim.hi = hi;
  lim.valid = true;
  lim.autoscale = false;
}

void Axes::set_xlim(double lo, double hi) { set_limits(*xlim_, lo, hi); }
void Axes::set_ylim(double lo, double hi) { set_limits(*ylim_, lo, hi); }

void Axes::set_autoscale(bool on) {
  set_autoscalex(on);
  set_autoscaley(on);
}

// Turning it on forces a new computation at the next query. Turning it off keeps the present
// limits, though limits still marked invalid are worked out once more when asked for.
void Axes::set_autoscalex(bool on) {
  xlim_->autoscale = on;
  if (on) xlim_->valid = false;
}

void Axes::set_autoscaley(bool on) {
  ylim_->autoscale = on;
  if (on) ylim_->valid = false;
}

// Needed after the data of an artist already in the axes changes, because nothing here watches the
// artists. Limits set by hand stay.
void Axes::relim() {
  if (xlim_->autoscale) xlim_->valid = false;
  if (ylim_->autoscale) ylim_->valid = false;
}

void Axes::set_margins(double x, double y) {
  // Half the span or more would turn the limits over.
  if (!std::isfinite(x) || !std::isfinite(y) || x <= -0.5 || y <= -0.5)
    throw PlotError("Margens inválidas: use números finitos maiores que −0,5.");
  // Both values are checked before either is stored. A margin belongs to the group, so it also
  // changes the other axes sharing that direction; a negative one crops the data.
  xlim_->margin = x;
  ylim_->margin = y;
  relim();
}

void Axes::set_scale(AxisLimits& lim, std::string_view name) {
  Scale s;
  if (name == "linear")
    s = Scale::Linear;
  else if (name == "log")
    s = Scale::Log;
  else
    throw PlotError("Escala desconhecida: '" + std::string(name) +
                    "' (use \"linear\" ou \"log\").");
  // Returning early keeps a repeated call from throwing away limits that are already worked out.
  if (s == lim.scale) return;
  lim.scale = s;
  // Limits that a logarithmic direction cannot show give way to the data.
  if (s == Scale::Log && !(lim.lo > 0 && lim.hi > 0)) lim.autoscale = true;
  // Limits set by hand survive the change when the new scale can show them; otherwise the line
  // above has handed them back to autoscale.
  if (lim.autoscale) lim.valid = false;
}

void Axes::set_xscale(std::string_view name) { set_scale(*xlim_, name); }
void Axes::set_yscale(std::string_view name) { set_scale(*ylim_, name); }

// Turns a data value into the unit in which its direction is evenly spaced: 1000 becomes 3 on a
// logarithmic direction. Zero and negative values become NaN, so they have no place on screen.
double Axes::to_scale(double v, bool xdir) const {
  if ((xdir ? xlim_ : ylim_)->scale == Scale::Linear) return v;
  return v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
}

double Axes::from_scale(double s, bool xdir) const {
  return (xdir ? xlim_ : ylim_)->scale == Scale::Linear ? s : std::pow(10.0, s);
}

// ---------------------------------------------------------------- transforms

Transform Axes::data_transform() const {
  // Limits are converted before the transform is built, so the transform expects scaled values. On
  // a logarithmic direction, feeding it raw data would put points in the wrong place.
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  return Transform::from_limits(to_scale(x0, true), to_scale(x1, true), to_scale(y0, false),
                                to_scale(y1, false), rect_pixels());
}

QPointF Axes::data_to_pixels(QPointF d) const {
  const Transform t = data_transform();
  // Naming the class bypasses any override, so a derived axes that calls this base version gets
  // the plain rectangular map. The shortcut applies when no scaling step is needed.
  if (Axes::affine()) return t.map(d);
  return t.map(to_scale(d.x(), true), to_scale(d.y(), false));
}

QPointF Axes::pixels_to_data(QPointF px) const {
  const QPointF s = data_transform().inverted(px);
  if (Axes::affine()) return s;
  return {from_scale(s.x(), true), from_scale(s.y(), false)};
}

PointMap Axes::data_point_map() const {
  PointMap m;
  // When both scales are linear and affine() still says no, the map cannot be told as logarithms
  // plus one transform, so the axes itself is handed over.
  if (xlim_->scale == Scale::Linear && ylim_->scale == Scale::Linear && !affine()) {
    m.axes = this;
    return m;
  }
  m.affine = data_transform();
  m.log_x = xlim_->scale == Scale::Log;
  m.log_y = ylim_->scale == Scale::Log;
  return m;
}

// The transform comes from the caller, so a loop over ticks doesn't rebuild it for each value.
// Only the coordinate of the asked direction is computed.
double Axes::axis_pixel(double v, bool xdir, const Transform& t) const {
  const double s = to_scale(v, xdir);
  return xdir ? t.sx * s + t.ox : t.sy * s + t.oy;
}

Transform Axes::transform_for(Coords c) const { return CoordFrame{figure_, this}.affine(c); }

QPointF Axes::to_pixels(QPointF p, Coords c) const {
  return CoordFrame{figure_, this}.to_pixels(p, c);
}

QPointF Axes::from_pixels(QPointF px, Coords c) const {
  return CoordFrame{figure_, this}.from_pixels(px, c);
}

// ---------------------------------------------------------------- artists

void Axes::add_artist(std::shared_ptr<Artist> a) {
  if (!a) return;
  // An artist belongs to one owner at a time, so it leaves the old one first. The shared pointer
  // passed in keeps it alive in between.
  a->remove();
  a->attach(this, nullptr);
  // Read after attaching, so that the artist answers with its new owners in place, and before the
  // pointer is moved away.
  const DataBounds b = a->data_bounds();
  artists_.push_back(std::move(a));
  // Only directions for which the artist brings data are recomputed; a text without data bounds
  // costs nothing.
  if ((b.has_x() || b.has_y())) {
    if (xlim_->autoscale && b.has_x()) xlim_->valid = false;
    if (ylim_->autoscale && b.has_y()) ylim_->valid = false;
  }
}

void Axes::remove_artist(Artist* a) {
  // The legend is kept outside the artist list, so it is looked for separately.
  if (legend_ && legend_.get() == a) {
    remove_legend();
    return;
  }
  auto it =
      std::find_if(artists_.begin(), artists_.end(), [a](const auto& p) { return p.get() == a; });
  if (it == artists_.end()) return;
  (*it)->attach(nullptr, nullptr);
  // Comes last because it may release the final reference to the artist. The limits are not
  // touched; relim() makes them follow the remaining data.
  artists_.erase(it);
}

QColor Axes::color_or_cycle(const std::string& requested) const {
  // The cycle moves on only once the artist exists (a refused artist leaves it alone).
  const auto& cyc = default_color_cycle();
  return requested.empty() ? cyc[color_index_ % cyc.size()] : parse_color(requested);
}

// Unlike color_or_cycle(), this advances the index. The modulo starts the cycle again after its
// last colour.
QColor Axes::next_color() {
  const auto& cyc = default_color_cycle();
  return cyc[color_index_++ % cyc.size()];
}

std::vector<std::shared_ptr<Line>> Axes::lines() const {
  std::vector<std::shared_ptr<Line>> v;
  for (const auto& a : artists_)
    if (auto l = std::dynamic_pointer_cast<Line>(a)) v.push_back(l);
  return v;
}

std::vector<std::shared_ptr<Text>> Axes::texts() const {
  std::vector<std::shared_ptr<Text>> v;
  for (const auto& a : artists_)
    if (auto t = std::dynamic_pointer_cast<Text>(a)) v.push_back(t);
  return v;
}

void Axes::clear_lines() {
  // lines() returns a separate list of shared pointers, so removing from artists_ doesn't disturb
  // the loop and each line lives until it ends.
  for (const auto& l : lines()) remove_artist(l.get());
}

std::vector<Artist*> Axes::draw_order() const {
  std::vector<Artist*> v;
  v.reserve(artists_.size() + 1);
  for (const auto& a : artists_) v.push_back(a.get());
  // Added last so that the stable sort leaves the legend above artists of equal z order.
  if (legend_) v.push_back(legend_.get());
  std::stable_sort(v.begin(), v.end(), Artist::draws_before);
  return v;
}

// ---------------------------------------------------------------- legend

std::vector<std::shared_ptr<Artist>> Axes::legend_handles() const {
  std::vector<std::shared_ptr<Artist>> v;
  for (const auto& a : artists_)
    if (a->in_legend() && a->has_legend_handle()) v.push_back(a);
  return v;
}

std::shared_ptr<Legend> Axes::legend(const LegendProps& props) {
  auto handles = legend_handles();
  std::vector<std::string> labels;
  for (const auto& h : handles) labels.push_back(h->label());
  return legend(std::move(handles), std::move(labels), props);
}

std::shared_ptr<Legend> Axes::legend(std::vector<std::shared_ptr<Artist>> handles,
                                     std::vector<std::string> labels, const LegendProps& props) {
  // Built before the old legend is let go: if construction throws, the present one stays in place.
  auto lg = std::make_shared<Legend>(std::move(handles), std::move(labels), props);
  if (legend_) legend_->attach(nullptr, nullptr);
  legend_ = lg;
  legend_->attach(this, nullptr);
  return lg;
}

void Axes::remove_legend() {
  if (!legend_) return;
  legend_->attach(nullptr, nullptr);
  legend_.reset();
}

void Axes::clear() {
  for (auto& a : artists_) a->attach(nullptr, nullptr);
  artists_.clear();
  remove_legend();
  // Scales and margins live in the shared groups, so clearing one axes also resets them for the
  // axes it shares with. Turning autoscale on marks both directions for recomputation.
  xlim_->scale = ylim_->scale = Scale::Linear;
  set_autoscale(true);
  xlim_->margin = ylim_->margin = 0.05;
  title_ = Caption{};
  title_.fontsize = 12;
  title_.pad = 6;
  xlabel_ = Caption{};
  ylabel_ = Caption{};
  // The sides and the twin state describe the axes' place rather than its content, so they are
  // carried over the reset. Without this a twin would come back with an opaque white face and
  // cover the axes beneath it.
  const Side xs = xaxis_.side, ys = yaxis_.side;
  const bool twin_x_hidden = twin_of_ != nullptr;
  xaxis_ = AxisStyle{};
  yaxis_ = AxisStyle{};
  xaxis_.side = xs;
  yaxis_.side = ys;
  if (twin_x_hidden) xaxis_.ticks_visible = xaxis_.labels_visible = false;
  for (int i = 0; i < 4; ++i) spines_[i] = Spine{};
  if (twin_x_hidden) {
    spine(Side::Left).visible = spine(Side::Top).visible = spine(Side::Bottom).visible = false;
  }
  grid_ = GridProps{};
  face_ = twin_x_hidden ? QColor(0, 0, 0, 0) : QColor(Qt::white);
  box_aspect_.reset();
  color_index_ = 0;
  axis_on_ = true;
}

// ---------------------------------------------------------------- decorations

void Axes::set_title(std::string t, double fontsize, double pad) {
  title_.text = std::move(t);
  title_.fontsize = fontsize;
  title_.pad = pad;
}

void Axes::set_xlabel(std::string t, double fontsize, double pad) {
  xlabel_.text = std::move(t);
  xlabel_.fontsize = fontsize;
  xlabel_.pad = pad;
}

void Axes::set_ylabel(std::string t, double fontsize, double pad) {
  ylabel_.text = std::move(t);
  ylabel_.fontsize = fontsize;
  ylabel_.pad = pad;
}

void Axes::tick_params(std::optional<QColor> color, std::optional<double> labelsize,
                       std::optional<double> length) {
  // Each setting is applied to both directions, and an absent one keeps its present value.
  for (AxisStyle* s : {&xaxis_, &yaxis_}) {
    if (color) {
      s->tick_color = *color;
      s->label_color = *color;
    }
    if (labelsize) s->labelsize = *labelsize;
    if (length) s->tick_length = *length;
  }
}

void Axes::grid(bool on, const GridProps& props) {
  // Checked before it is kept: a refused style must not reach the next drawing.
  parse_linestyle(props.linestyle);
  parse_color(props.color);
  if (props.which_axis != "x" && props.which_axis != "y" && props.which_axis != "both")
    throw PlotError("Eixo da grade desconhecido: '" + props.which_axis +
                    "' (use \"x\", \"y\" ou \"both\").");
  grid_ = props;
  // The argument wins over whatever props.on says.
  grid_.on = on;
}

void Axes::set_facecolor(std::string_view c) { face_ = parse_color(c); }

// ---------------------------------------------------------------- ticks

int Axes::max_intervals(bool xdir) const {
  const double dpi = CoordFrame{figure_, this}.dpi();
  const QRectF r = rect_pixels();
  const double len_pt = (xdir ? r.width() : r.height()) * 72.0 / dpi;
  const double size = (xdir ? xaxis_ : yaxis_).labelsize * (xdir ? 3 : 2);
  return std::clamp(static_cast<int>(std::floor(len_pt / std::max(1.0, size))), 1, 9);
}

std::vector<double> Axes::ticks_for(bool xdir) const {
  const AxisStyle& s = xdir ? xaxis_ : yaxis_;
  const auto [lo0, hi0] = xdir ? get_xlim() : get_ylim();
  // Limits may be inverted, while the tests below need them in rising order.
  const double lo = std::min(lo0, hi0), hi = std::max(lo0, hi0);
  // A tick on a limit must survive rounding, hence the small tolerance. Scaling each end before
  // subtracting keeps very wide limits from overflowing.
  const double eps = hi * 1e-10 - lo * 1e-10;
  std::vector<double> out;
  // Fixed ticks are filtered but neither sorted nor thinned; fixed_or_formatted() relies on that
  // order to find their labels.
  if (s.fixed_ticks) {
    for (double v : *s.fixed_ticks)
      if (v >= lo - eps && v <= hi + eps) out.push_back(v);
    return out;
  }
  const bool log = (xdir ? xlim_ : ylim_)->scale == Scale::Log;
  const auto locate = [&](int n) { return log ? log_ticks(lo, hi, n) : nice_ticks(lo, hi, n); };
  int n = max_intervals(xdir);
  out = locate(n);
  if (xdir && s.labels_visible && figure_) {
    // Fewer ticks while the numbers would touch.
    const double dpi = figure_->dpi();
    const QFont f = make_font({"", s.labelsize}, dpi);
    const double avail = rect_pixels().width();
    while (n > 1) {
      const auto labels = (log ? format_log_ticks(out) : format_ticks(out)).labels;
      double w = 0;
      for (const auto& l : labels) w += text_width(f, QString::fromStdString(l), dpi);
      // Each label is allowed a gap of two digits. Six labels of 40 px with a 14 px gap need 240 +
      // 84 = 324 px. A single interval is accepted without this test, which ends the loop.
      if (w + labels.size() * text_width(f, "00", dpi) <= avail) break;
      --n;
      out = locate(n);
    }
  }
  return out;
}

std::vector<double> Axes::minor_ticks_for(bool xdir) const {
  const AxisStyle& s = xdir ? xaxis_ : yaxis_;
  const bool log = (xdir ? xlim_ : ylim_)->scale == Scale::Log;
  // Left unset, minor ticks show on logarithmic directions only. Fixed major ticks switch them
  // off.
  if (s.fixed_ticks || !s.minor_visible.value_or(log)) return {};
  const auto [lo, hi] = xdir ? get_xlim() : get_ylim();
  const std::vector<double> major = ticks_for(xdir);
  return log ? log_minor_ticks(lo, hi, major) : linear_minor_ticks(lo, hi, major);
}

std::vector<double> Axes::xticks() const { return ticks_for(true); }
std::vector<double> Axes::yticks() const { return ticks_for(false); }

namespace {

// Fixed labels go with the fixed ticks of the same index; those outside the limits drop out
// together.
TickLabels fixed_or_formatted(const AxisStyle& s, const std::vector<double>& shown, bool log) {
  if (!s.fixed_labels) return log ? format_log_ticks(shown) : format_ticks(shown);
  TickLabels out;
  // Labels without fixed ticks go by position on whatever ticks were located; the list is cut or
  // filled with empty labels to match.
  if (!s.fixed_ticks) {
    out.labels = *s.fixed_labels;
    out.labels.resize(shown.size());
    return out;
  }
  size_t k = 0;
  // Walks both lists in step. Exact comparison works because the shown values are copies of the
  // fixed ones. Ticks 0, 5, 10 labelled a, b, c under limits 4 to 11 show 5 and 10, which get b
  // and c.
  for (size_t i = 0; i < s.fixed_ticks->size() && k < shown.size(); ++i) {
    if ((*s.fixed_ticks)[i] != shown[k]) continue;
    out.labels.push_back(i < s.fixed_labels->size() ? (*s.fixed_labels)[i] : "");
    ++k;
  }
  out.labels.resize(shown.size());
  return out;
}

}  // namespace

TickLabels Axes::xtick_labels() const {
  return fixed_or_formatted(xaxis_, xticks(), xlim_->scale == Scale::Log);
}
TickLabels Axes::ytick_labels() const {
  return fixed_or_formatted(yaxis_, yticks(), ylim_->scale == Scale::Log);
}

// ---------------------------------------------------------------- twins and sharing

std::shared_ptr<Axes> Axes::twinx() {
  // The twin has to be registered with a figure, so a detached axes cannot have one.
  if (!figure_) return nullptr;
  auto tw = std::make_shared<Axes>(figure_, pos_);
  tw->spot_ = spot_;
  tw->box_aspect_ = box_aspect_;
  // Both axes now use one x group, so panning or rescaling x moves them together, while y stays
  // separate.
  tw->sharex(*this);
  tw->twin_of_ = this;
  tw->yaxis_.side = Side::Right;
  tw->xaxis_.ticks_visible = false;
  tw->xaxis_.labels_visible = false;
  // The twin covers the same box, so its face is transparent and just its right spine is kept;
  // otherwise it would hide or repaint what lies below.
  tw->face_ = QColor(0, 0, 0, 0);
  tw->spine(Side::Left).visible = false;
  tw->spine(Side::Top).visible = false;
  tw->spine(Side::Bottom).visible = false;
  tw->spine(Side::Right) = spine(Side::Right);
  tw->spine(Side::Right).visible = true;
  figure_->axes_.push_back(tw);
  ++figure_->revision_;
  return tw;
}

void Axes::sharex(Axes& other) {
  if (xlim_ == other.xlim_) return;
  // The old group must forget this axes before the pointer is replaced. The joined group's scale,
  // margin and autoscale setting then apply here too.
  leave_group(xlim_, this);
  xlim_ = other.xlim_;
  xlim_->members.push_back(this);
  if (xlim_->autoscale) xlim_->valid = false;
}

void Axes::sharey(Axes& other) {
  if (ylim_ == other.ylim_) return;
  leave_group(ylim_, this);
  ylim_ = other.ylim_;
  ylim_->members.push_back(this);
  if (ylim_->autoscale) ylim_->valid = false;
}

// ---------------------------------------------------------------- navigation

ViewState Axes::view() const {
  const auto [x0, x1] = get_xlim();
  const auto [y0, y1] = get_ylim();
  return {{x0, x1, y0, y1}};
}

void Axes::set_view(const ViewState& v) {
  // Goes through the setters, so restoring a view also turns autoscale off. A state of another
  // length is ignored.
  if (v.values.size() != 4) return;
  set_xlim(v.values[0], v.values[1]);
  set_ylim(v.values[2], v.values[3]);
}

// Works from the view at the start of the drag, not the present one, so repeated calls during a
// drag don't add up.
void Axes::pan(const ViewState& start, QPointF from, QPointF to) {
  if (start.values.size() != 4) return;
  const QRectF r = rect_pixels();
  if (r.width() <= 0 || r.height() <= 0) return;
  // Shifted in half spans; a direction whose shift leaves the doubles stays where it is.
  const auto shifted = [](double lo, double hi, double frac, auto set) {
    // Dragging right by 100 px in a box 500 px wide over limits 0 to 10 gives frac = -0.2 and d =
    // 2 * -0.2 * 5 = -2, so the limits become -2 to 8 and the data follows the pointer.
    const double d = 2 * frac * (0.5 * hi - 0.5 * lo);
    if (!std::isfinite(lo + d) || !std::isfinite(hi + d)) return;
    try {
      set(lo + d, hi + d);
    } catch (const PlotError&) {
      // A logarithmic direction panned past the doubles' range stays where it is.
    }
  };
  // In the units each direction is laid out in (decades on a logarithmic one).
  const auto& s = start.values;
  shifted(to_scale(s[0], true), to_scale(s[1], true), -(to.x() - from.x()) / r.width(),
          [this](double a, double b) { set_xlim(from_scale(a, true), from_scale(b, true)); });
  // The sign is opposite to that of x because pixel y grows downwards.
  shifted(to_scale(s[2], false), to_scale(s[3], false), (to.y() - from.y()) / r.height(),
          [this](double a, double b) { set_ylim(from_scale(a, false), from_scale(b, false)); });
}

void Axes::zoom_to_rect(QRectF box) {
  box = box.normalized();
  // A side shorter than 5 px leaves its direction alone, so a flat drag zooms in x only and a mere
  // click does nothing.
  const bool zx = box.width() >= 5, zy = box.height() >= 5;
  if (!zx && !zy) return;
  // Both corners are converted before any limit changes, since setting x alters the very map used
  // for the conversion.
  const QPointF a = from_pixels(box.bottomLeft(), Coords::Data);
  const QPointF b = from_pixels(box.topRight(), Coords::Data);
  // An inverted direction stays inverted.
  const auto ordered = [](double u, double v, std::pair<double, double> now) {
    return now.first > now.second ? std::pair{std::max(u, v), std::min(u, v)}
                                  : std::pair{std::min(u, v), std::max(u, v)};
  };
  if (zx) {
    const auto [lo, hi] = ordered(a.x(), b.x(), get_xlim());
    set_xlim(lo, hi);
  }
  if (zy) {
    const auto [lo, hi] = ordered(a.y(), b.y(), get_ylim());
    set_ylim(lo, hi);
  }
}

// ---------------------------------------------------------------- drawing

QPainterPath Axes::frame_path() const {
  QPainterPath p;
  p.addRect(rect_pixels());
  return p;
}

// Replaces the painter's clip, so draw() calls it between save and restore.
void Axes::clip_to_frame(QPainter& p) const { p.setClipRect(rect_pixels()); }

void Axes::draw_face(RenderContext& ctx) const {
  const QRectF r = rect_pixels();
  if (face_.alpha() > 0) ctx.painter->fillRect(r, face_);
  ctx.add_extent(r);
}

void Axes::draw_grid(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const QRectF r = rect_pixels();
  const Transform t = data_transform();
  QColor c = parse_color(grid_.color);
  c = with_alpha(c, grid_.alpha);
  p.setPen(make_pen(c, ctx.px(grid_.linewidth), parse_linestyle(grid_.linestyle)));
  // Lines come from the same major ticks that the axis marks use, so the two coincide.
  if (grid_.which_axis != "y")
    for (double v : xticks()) {
      const double x = axis_pixel(v, true, t);
      p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
  if (grid_.which_axis != "x")
    for (double v : yticks()) {
      const double y = axis_pixel(v, false, t);
      p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

void Axes::draw_spines(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const QRectF r = rect_pixels();
  for (int i = 0; i < 4; ++i) {
    const Spine& s = spines_[i];
    if (!s.visible || s.linewidth <= 0) continue;
    QPen pen(s.color);
    pen.setWidthF(ctx.px(s.linewidth));
    // Square caps reach half a line width past each end, so neighbouring spines fill the corner
    // where they meet.
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    switch (static_cast<Side>(i)) {
      case Side::Left:
        p.drawLine(r.topLeft(), r.bottomLeft());
        break;
      case Side::Right:
        p.drawLine(r.topRight(), r.bottomRight());
        break;
      case Side::Bottom:
        p.drawLine(r.bottomLeft(), r.bottomRight());
        break;
      case Side::Top:
        p.drawLine(r.topLeft(), r.topRight());
        break;
    }
  }
}

void Axes::draw_decorations(RenderContext& ctx) const {
  const Transform t = data_transform();
  draw_axis(ctx, true, t);
  draw_axis(ctx, false, t);
}

// Space the tick numbers take away from the box: one line of text for x, the widest label for y.
double Axes::ticklabel_extent(bool xdir, double dpi) const {
  const AxisStyle& s = xdir ? xaxis_ : yaxis_;
  if (!s.labels_visible) return 0;
  const QFont f = make_font({"", s.labelsize}, dpi);
  if (xdir) return line_height(f, dpi);
  double w = 0;
  for (const auto& l : ytick_labels().labels)
    w = std::max(w, RichLine(QString::fromStdString(l), f, dpi).width());
  return w;
}

void Axes::draw_axis(RenderContext& ctx, bool xdir, const Transform& t) const {
  QPainter& p = *ctx.painter;
  const AxisStyle& s = xdir ? xaxis_ : yaxis_;
  const QRectF r = rect_pixels();
  const double dpi = ctx.dpi;
  const std::vector<double> ticks = xdir ? xticks() : yticks();
  const TickLabels labels = xdir ? xtick_labels() : ytick_labels();
  const double len = ctx.px(s.tick_length);
  // Inward ticks take no room outside the box, so labels then start right after the padding.
  const double out = s.ticks_visible && s.ticks_out ? len : 0;
  const double pad = ctx.px(s.tick_pad);
  const QFont font = make_font({"", s.labelsize}, dpi);
  const double asc = font_ascent(font, dpi), lh = line_height(font, dpi);
  double label_extent = 0;  // how far the tick numbers reach beyond the spine

  if (s.ticks_visible) {
    // Marks of a length and width (points) at values of the direction, out of or into the box.
    const auto marks = [&](const std::vector<double>& values, double length, double width) {
      QPen pen(s.tick_color);
      pen.setWidthF(ctx.px(width));
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      // Positive lengths point away from the box and negative ones into it; the side then decides
      // which way that is on screen.
      const double l = ctx.px(length) * (s.ticks_out ? 1 : -1);
      for (double v : values) {
        const double at = axis_pixel(v, xdir, t);
        if (xdir) {
          const double y0 = s.side == Side::Bottom ? r.bottom() : r.top();
          p.drawLine(QPointF(at, y0), QPointF(at, y0 + (s.side == Side::Bottom ? l : -l)));
        } else {
          const double x0 = s.side == Side::Left ? r.left() : r.right();
          p.drawLine(QPointF(x0, at), QPointF(x0 + (s.side == Side::Left ? -l : l), at));
        }
      }
    };
    marks(ticks, s.tick_length, s.tick_width);
    marks(minor_ticks_for(xdir), s.minor_length, s.minor_width);
  }
  if (s.labels_visible && !ticks.empty()) {
    p.setFont(font);
    p.setPen(s.label_color);
    for (size_t i = 0; i < ticks.size() && i < labels.labels.size(); ++i) {
      const RichLine txt(QString::fromStdString(labels.labels[i]), font, dpi);
      const double w = txt.width();
      // Only the coordinate of the axis' own direction is used below. The other one applies the
      // value to the wrong scale and means nothing.
      const QPointF q(axis_pixel(ticks[i], true, t), axis_pixel(ticks[i], false, t));
      QRectF box;
      if (xdir) {
        const double top =
            s.side == Side::Bottom ? r.bottom() + out + pad : r.top() - out - pad - lh;
        box = QRectF(q.x() - w / 2, top, w, lh);
      } else {
        const double left = s.side == Side::Left ? r.left() - out - pad - w : r.right() + out + pad;
        box = QRectF(left, q.y() - lh / 2, w, lh);
      }
      txt.draw(p, QPointF(box.left(), box.top() + asc));
      ctx.add_extent(box);
    }
    label_extent = xdir ? lh : 0;
    if (!xdir)
      for (const auto& l : labels.labels)
        label_extent =
            std::max(label_extent, RichLine(QString::fromStdString(l), font, dpi).width());
    if (!labels.offset_text.empty()) {
      const RichLine txt(QString::fromStdString(labels.offset_text), font, dpi);
      const double w = txt.width();
      QRectF box;
      if (xdir)
        box = QRectF(r.right() - w, r.bottom() + out + pad + lh, w, lh);
      else
        box = QRectF(s.side == Side::Left ? r.left() : r.right() - w, r.top() - lh - ctx.px(2), w,
                     lh);
      txt.draw(p, QPointF(box.left(), box.top() + asc));
      ctx.add_extent(box);
    }
  }
  // Axis label.
  const Caption& cap = xdir ? xlabel_ : ylabel_;
  if (!cap.text.empty()) {
    const QFont cf = make_font({cap.family, cap.fontsize, cap.bold}, dpi);
    const RichLine txt(QString::fromStdString(cap.text), cf, dpi);
    const double w = txt.width(), h = txt.ascent() + txt.descent();
    const double a = txt.ascent();
    // Stacks everything between the spine and the label. With 4 px of tick, 4 of padding, 12 of
    // numbers and 5 of label padding, the label starts 25 px out.
    const double gap = out + (s.labels_visible ? pad + label_extent : 0) + ctx.px(cap.pad);
    p.setFont(cf);
    p.setPen(cap.color);
    if (xdir) {
      const double top = s.side == Side::Bottom ? r.bottom() + gap : r.top() - gap - h;
      const QRectF box(r.center().x() - w / 2, top, w, h);
      txt.draw(p, QPointF(box.left(), box.top() + a));
      ctx.add_extent(box);
    } else {
      // Read from bottom to top on either side, as is customary.
      const bool left = s.side == Side::Left;
      const double cx = left ? r.left() - gap - h / 2 : r.right() + gap + h / 2;
      p.save();
      // The origin moves to the label's centre before the turn, so the text can be placed about
      // zero. The recorded extent swaps width and height to match.
      p.translate(cx, r.center().y());
      p.rotate(-90);
      txt.draw(p, QPointF(-w / 2, -h / 2 + a));
      p.restore();
      ctx.add_extent(QRectF(cx - h / 2, r.center().y() - w / 2, h, w));
    }
  }
}

void Axes::prepare(const PrepareContext& ctx) {
  const QRectF r = rect_pixels();
  if (r.width() <= 0 || r.height() <= 0) return;  // nothing will be painted
  // Hidden artists are prepared too; visibility is checked only in draw().
  for (Artist* a : draw_order()) a->prepare(ctx);
}

void Axes::draw(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const QRectF r = rect_pixels();
  if (r.width() <= 0 || r.height() <= 0) return;
  if (axis_on_) draw_face(ctx);
  bool grid_done = !grid_.on;
  for (Artist* a : draw_order()) {
    // The grid goes in just before the first artist at 1.5 or above: artists at 1 lie under it and
    // those at the default 2 over it. This comes before the visibility test, so a hidden artist
    // can trigger it as well.
    if (!grid_done && a->zorder() >= 1.5) {
      draw_grid(ctx);
      grid_done = true;
    }
    if (!a->visible()) continue;
    if (std::find(ctx.deferred.begin(), ctx.deferred.end(), a) != ctx.deferred.end()) continue;
    p.save();
    if (a->clip_on()) clip_to_frame(p);
    draw_artist(ctx, *a);
    p.restore();
    // A clipped artist cannot paint beyond the frame, so only an unclipped one has to report its
    // own extent.
    if (!a->clip_on())
      if (auto e = a->extent()) ctx.add_extent(*e);
  }
  if (!grid_done) draw_grid(ctx);
  if (axis_on_) {
    draw_spines(ctx);
    draw_decorations(ctx);
  }
  draw_title(ctx);
}

void Axes::draw_title(RenderContext& ctx) const {
  QPainter& p = *ctx.painter;
  const QRectF r = rect_pixels();
  if (!title_.text.empty()) {
    const QFont f = make_font({title_.family, title_.fontsize, title_.bold}, ctx.dpi);
    std::vector<RichLine> lines;
    double a = 0, d = 0;
    for (const QString& l : QString::fromStdString(title_.text).split('\n')) {
      lines.emplace_back(l, f, ctx.dpi);
      a = std::max(a, lines.back().ascent());
      d = std::max(d, lines.back().descent());
    }
    const double lh = a + d;
    const int n = static_cast<int>(lines.size());
    // Lines share one height and stack upwards from the box. With the top at 50, padding 6 and two
    // lines of 15 px, the first begins at 50 - 6 - 30 = 14.
    double top = r.top() - ctx.px(title_.pad) - lh * n;
    if (xaxis_.side == Side::Top && xaxis_.labels_visible)
      top -= ctx.px(xaxis_.tick_length + xaxis_.tick_pad) +
             line_height(make_font({"", xaxis_.labelsize}, ctx.dpi), ctx.dpi);
    p.setFont(f);
    p.setPen(title_.color);
    for (int i = 0; i < n; ++i) {
      const double w = lines[i].width();
      const QRectF box(r.center().x() - w / 2, top + i * lh, w, lh);
      lines[i].draw(p, QPointF(box.left(), box.top() + a));
      ctx.add_extent(box);
    }
  }
}

// Measures by running a full drawing on a one-pixel image, where the painted pixels don't matter
// but the extents are still collected. The image carries the real resolution, 3937 dots per metre
// at 100 dpi, so text is measured at its true size. If nothing was recorded, the box itself is
// returned.
QRectF Axes::tight_rect() {
  QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
  const double dpi = CoordFrame{figure_, this}.dpi();
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  QPainter p(&img);
  RenderContext ctx;
  ctx.painter = &p;
  ctx.dpi = dpi;
  prepare({.dpi = dpi});
  draw(ctx);
  return ctx.extent.value_or(rect_pixels());
}

}  // namespace veltrano::plot
