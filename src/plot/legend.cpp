/*
 * Lays out and paints legend boxes, and counts how much drawn content a rectangle would cover.
 * box_size measures the entries, rect_at places a box of that size for a location code, and
 * best_location tries the candidate codes against the obstacles found in the axes. Painting,
 * extent and hit testing all go through rect_at and so agree on the placement rules. Sizes are
 * worked out again on each call from font size and dpi. draw repeats the spacing arithmetic of
 * box_size, so a change to one must be made in the other.
 */
#include "plot/legend.h"

#include <QLineF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/mathtext.h"

namespace veltrano::plot {

// The index of a name is its code, which rect_at switches on and best_location lists; reordering
// the names would move legends.
const std::vector<std::string>& legend_locations() {
  static const std::vector<std::string> names = {
      "best",        "upper right",  "upper left",   "lower left",   "lower right", "right",
      "center left", "center right", "lower center", "upper center", "center"};
  return names;
}

int parse_legend_location(std::string_view name) {
  const auto& v = legend_locations();
  for (size_t i = 0; i < v.size(); ++i)
    if (name == v[i]) return static_cast<int>(i);
  throw PlotError("Posição de legenda desconhecida: '" + std::string(name) + "'");
}

namespace {

// Sizes in units of the font size, as in mainstream plotting libraries.
constexpr double kBorderPad = 0.4, kLabelSpacing = 0.5, kHandleLength = 2.0, kHandleHeight = 0.7,
                 kHandleTextPad = 0.8, kBorderAxesPad = 0.5, kColumnSpacing = 2.0;

// An end inside settles it at once. The edge tests catch a segment that passes right through: from
// (-5, 5) to (15, 5) both ends lie outside a 0 to 10 square, yet it crosses two sides.
bool segment_hits_rect(QPointF a, QPointF b, const QRectF& r) {
  if (r.contains(a) || r.contains(b)) return true;
  const QLineF s(a, b);
  const QLineF edges[4] = {{r.topLeft(), r.topRight()},
                           {r.topRight(), r.bottomRight()},
                           {r.bottomRight(), r.bottomLeft()},
                           {r.bottomLeft(), r.topLeft()}};
  QPointF ip;
  // Only a bounded intersection counts; the others are crossings of the lines extended beyond
  // their ends.
  for (const auto& e : edges)
    if (s.intersects(e, &ip) == QLineF::BoundedIntersection) return true;
  return false;
}

}  // namespace

// Starts with ax itself and adds the figure's other axes whose boxes overlap it, so a twin's
// curves count as well. Without a figure only ax is searched. Hidden artists are passed over.
Obstacles obstacles_under(const Axes& ax, const Artist* skip) {
  Obstacles obs;
  std::vector<const Axes*> under{&ax};
  if (const Figure* f = ax.figure()) {
    const QRectF box = ax.rect_pixels();
    for (const auto& other : f->axes())
      if (other.get() != &ax && other->rect_pixels().intersects(box)) under.push_back(other.get());
  }
  for (const Axes* a : under)
    for (const auto& art : a->artists())
      if (art.get() != skip && art->visible()) art->add_obstacles(obs);
  return obs;
}

// Every point, segment or box weighs 1 whatever its size, so a curve with 50 segments under r adds
// 50 for them. Boxes that merely share an edge with r do not count.
double covered_obstacles(const QRectF& r, const Obstacles& obs) {
  double bad = 0;
  for (const auto& v : obs.points)
    if (r.contains(v)) bad += 1;
  for (const auto& s : obs.segments)
    if (segment_hits_rect(s.first, s.second, r)) bad += 1;
  for (const auto& b : obs.boxes)
    if (!r.intersected(b).isEmpty()) bad += 1;
  return bad;
}

Legend::Legend(std::vector<std::shared_ptr<Artist>> handles, std::vector<std::string> labels,
               const LegendProps& props) {
  loc_ = parse_legend_location(props.loc);
  fontsize_ = props.fontsize;
  textcolor_ = parse_color(props.textcolor);
  face_ = parse_color(props.facecolor);
  edge_ = parse_color(props.edgecolor);
  frameon_ = props.frameon;
  shadow_ = props.shadow;
  framealpha_ = props.framealpha;
  fancybox_ = props.fancybox;
  // At least one column, because the row count is found by dividing by ncols_.
  ncols_ = std::max(1, props.ncols);
  title_ = props.title;
  picker_ = props.picker;
  zorder_ = props.zorder.value_or(5);
  clip_on_ = false;
  // rect_at yields figure pixels, so the legend is neither positioned in data coordinates nor
  // clipped to the axes.
  coords_ = Coords::Pixels;
  // Handles and labels are paired up to the shorter list; what is left over is dropped.
  const size_t n = std::min(handles.size(), labels.size());
  for (size_t i = 0; i < n; ++i) entries_.push_back({handles[i], labels[i], textcolor_, fontsize_});
}

std::vector<std::string> Legend::texts() const {
  std::vector<std::string> t;
  for (const auto& e : entries_) t.push_back(e.text);
  return t;
}

// The number of entries never changes here: missing texts become blank and surplus ones are
// ignored.
void Legend::set_texts(const std::vector<std::string>& t) {
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].text = i < t.size() ? t[i] : "";
}

std::string Legend::loc_name() const { return legend_locations()[loc_]; }

// Entries hold their own size, so both are updated together: fontsize_ drives padding, handles and
// title, the entry size its text.
void Legend::set_fontsize(double s) {
  fontsize_ = s;
  for (auto& e : entries_) e.fontsize = s;
}

void Legend::set_textcolor(const QColor& c) {
  textcolor_ = c;
  for (auto& e : entries_) e.text_color = c;
}

// One result serves all rows, so a single tall formula raises every row and the baselines stay
// evenly spaced.
Legend::RowMetrics Legend::row_metrics(double dpi) const {
  // Texts with mathematics may reach above and below the font: every row makes room for them.
  const QFont font = make_font({"", fontsize_}, dpi);
  RowMetrics m{font_ascent(font, dpi), font_descent(font, dpi)};
  for (const auto& e : entries_) {
    const RichLine l(QString::fromStdString(e.text), make_font({"", e.fontsize}, dpi), dpi);
    if (!l.is_math()) continue;
    m.ascent = std::max(m.ascent, l.ascent());
    m.descent = std::max(m.descent, l.descent());
  }
  return m;
}

QSizeF Legend::box_size(double dpi) const {
  // Points to pixels: 10 pt at 144 dpi is 20 px. All padding constants are multiplied by this.
  const double fs = fontsize_ * dpi / 72.0;
  const QFont font = make_font({"", fontsize_}, dpi);
  const RowMetrics rm = row_metrics(dpi);
  const double lh = rm.ascent + rm.descent;
  const size_t n = entries_.size();
  // Rounds up, and entries fill column by column: 5 entries in 2 columns give (5 + 1) / 2 = 3
  // rows, so the columns hold 3 and 2.
  const size_t rows = (n + ncols_ - 1) / ncols_;
  double w = 0;
  for (int c = 0; c < ncols_; ++c) {
    double tw = 0;
    for (size_t r = 0; r < rows; ++r) {
      const size_t i = c * rows + r;
      if (i < n)
        tw = std::max(tw, RichLine(QString::fromStdString(entries_[i].text),
                                   make_font({"", entries_[i].fontsize}, dpi), dpi)
                              .width());
    }
    // Columns left without entries take no width: 4 entries in 3 columns make 2 rows, and the
    // third column would start at index 4, past the end.
    if (c * rows < n)
      w += (kHandleLength + kHandleTextPad) * fs + tw + (c ? kColumnSpacing * fs : 0);
  }
  const double row_h = std::max(lh, kHandleHeight * fs);
  // rows is unsigned, so without the guard rows - 1 would wrap to a huge number for an empty
  // legend.
  double h = rows * row_h + (rows > 0 ? (rows - 1) * kLabelSpacing * fs : 0);
  if (!title_.empty()) {
    h += lh + kLabelSpacing * fs;
    w = std::max(w, RichLine(QString::fromStdString(title_), font, dpi).width());
  }
  return {w + 2 * kBorderPad * fs, h + 2 * kBorderPad * fs};
}

// L, R, T and B are positions of the box's top-left corner, with its size already taken off. For
// an axes ending at x = 500, a pad of 5 and a legend 80 wide, R is 415 and the right side lands at
// 495.
QRectF Legend::rect_at(int code, double dpi) const {
  const QRectF box =
      axes() ? axes()->rect_pixels() : QRectF(QPointF(0, 0), frame().figure_pixels());
  const QSizeF sz = box_size(dpi);
  const double pad = kBorderAxesPad * fontsize_ * dpi / 72.0;
  const double L = box.left() + pad, R = box.right() - pad - sz.width();
  const double T = box.top() + pad, B = box.bottom() - pad - sz.height();
  const double CX = box.center().x() - sz.width() / 2, CY = box.center().y() - sz.height() / 2;
  QPointF tl;
  switch (code) {
    case 1:
      tl = {R, T};
      break;
    case 2:
      tl = {L, T};
      break;
    case 3:
      tl = {L, B};
      break;
    case 4:
      tl = {R, B};
      break;
    // Both names give the same place, which is why best_location tries only 7.
    case 5:
    case 7:
      tl = {R, CY};
      break;
    case 6:
      tl = {L, CY};
      break;
    case 8:
      tl = {CX, B};
      break;
    case 9:
      tl = {CX, T};
      break;
    case 10:
      tl = {CX, CY};
      break;
    default:
      tl = {R, T};
      break;
  }
  return QRectF(tl, sz);
}

int Legend::best_location(double dpi) const {
  // Candidate order of mainstream plotting libraries; the first of the least-overlap ones wins.
  static const int order[] = {1, 2, 3, 4, 6, 7, 8, 9, 10};
  if (!axes()) return 1;
  // Gathered once, since the obstacles do not depend on the candidate position.
  const Obstacles obs = obstacles_under(*axes());
  int best = order[0];
  double best_bad = INFINITY;
  for (int code : order) {
    const QRectF r = rect_at(code, dpi);
    const double bad = covered_obstacles(r, obs);
    // The strict comparison keeps the earlier candidate on a tie: counts of 3, 1, 1 for codes 1,
    // 2, 3 choose 2. A count of 0 cannot be beaten, so the search stops there.
    if (bad < best_bad) {
      best_bad = bad;
      best = code;
      if (bad == 0) break;
    }
  }
  return best;
}

int Legend::placed_loc() const { return loc_ == 0 ? best_location(dpi()) : loc_; }

// "best" is resolved anew on each call, so the answer can move when the artists or the axes box
// change.
QRectF Legend::frame_rect() const { return rect_at(placed_loc(), dpi()); }

void Legend::draw(RenderContext& ctx) const {
  if (!visible_ || entries_.empty()) return;
  QPainter& p = *ctx.painter;
  const double dpi = ctx.dpi;
  // Uses the dpi of the painting context, whereas frame_rect uses the artist's own dpi().
  const QRectF r = rect_at(loc_ == 0 ? best_location(dpi) : loc_, dpi);
  const double fs = fontsize_ * dpi / 72.0;
  const double radius = fancybox_ ? 0.2 * fs : 0;
  // Painted before the frame so that the frame covers it, apart from the strip offset to the right
  // and below.
  if (shadow_) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 128));
    const QRectF s = r.translated(ctx.px(2), ctx.px(2));
    p.drawRoundedRect(s, radius, radius);
  }
  if (frameon_) {
    // The two opacities multiply: 0.8 for the frame and 0.5 for the legend give 0.4. Texts use
    // only the legend's own opacity.
    QPen pen(with_alpha(edge_, framealpha_ * alpha_));
    pen.setWidthF(ctx.px(0.8));
    p.setPen(pen);
    p.setBrush(with_alpha(face_, framealpha_ * alpha_));
    p.drawRoundedRect(r, radius, radius);
  }
  const QFont font = make_font({"", fontsize_}, dpi);
  const RowMetrics rm = row_metrics(dpi);
  const double lh = rm.ascent + rm.descent, asc = rm.ascent;
  const double row_h = std::max(lh, kHandleHeight * fs);
  double y = r.top() + kBorderPad * fs;
  if (!title_.empty()) {
    p.setFont(font);
    p.setPen(with_alpha(textcolor_, alpha_));
    const RichLine t(QString::fromStdString(title_), font, dpi);
    t.draw(p, QPointF(r.center().x() - t.width() / 2, y + asc));
    y += lh + kLabelSpacing * fs;
  }
  const size_t n = entries_.size();
  const size_t rows = (n + ncols_ - 1) / ncols_;
  double x = r.left() + kBorderPad * fs;
  // Stops at the first column without entries, matching the widths counted in box_size.
  for (int c = 0; c < ncols_ && c * rows < n; ++c) {
    double tw = 0;
    for (size_t k = 0; k < rows; ++k) {
      const size_t i = c * rows + k;
      if (i >= n) break;
      const auto& e = entries_[i];
      const double ry = y + k * (row_h + kLabelSpacing * fs);
      // Centres the handle in its row: with a row 14 high and a handle 7 high it starts 3.5 below
      // the row's top.
      const QRectF hbox(x, ry + (row_h - kHandleHeight * fs) / 2, kHandleLength * fs,
                        kHandleHeight * fs);
      // An entry without a handle still keeps the handle's space, so texts in a column stay
      // aligned. The save and restore keep the handle's painter settings from reaching the text.
      if (e.handle && e.handle->has_legend_handle()) {
        p.save();
        e.handle->draw_legend_handle(p, hbox, dpi);
        p.restore();
      }
      const QFont ef = make_font({"", e.fontsize}, dpi);
      p.setFont(ef);
      p.setPen(with_alpha(e.text_color, alpha_));
      const RichLine s(QString::fromStdString(e.text), ef, dpi);
      // The baseline comes from the shared row metrics, not the entry's own font, so entries side
      // by side in different columns line up.
      const double base = ry + (row_h - lh) / 2 + asc;
      s.draw(p, QPointF(x + (kHandleLength + kHandleTextPad) * fs, base));
      tw = std::max(tw, s.width());
    }
    // Advances by the widest text just drawn in this column, the same measure box_size used for
    // the frame.
    x += (kHandleLength + kHandleTextPad) * fs + tw + kColumnSpacing * fs;
  }
  ctx.add_extent(r);
}

std::optional<QRectF> Legend::extent() const {
  if (!visible_ || entries_.empty()) return std::nullopt;
  return frame_rect();
}

// The whole frame rectangle responds, gaps between entries and rounded corners included; a hidden
// or empty legend is never hit.
bool Legend::contains(QPointF p, double tol_px) const {
  if (!visible_ || entries_.empty()) return false;
  return frame_rect().adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(p);
}

}  // namespace veltrano::plot
