/*
 * Measures a block of one or more lines, turns it about an anchor and paints it, over a box if one
 * is set. layout gives the unrotated block relative to the anchor, and placing, drawing, extent
 * and hit tests all start from it. For a text that seeks its best place, prepare has to run before
 * draw: it chooses shift_, which layout adds to the anchor, so extent and hit tests follow the
 * moved text too. Angles are negated for Qt, which turns clockwise on a y axis pointing down.
 */
#include "plot/text.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/mathtext.h"

namespace veltrano::plot {

namespace {

// Empty parts are kept: a blank line takes up its height, and even an empty string gives one line,
// so lines.size() - 1 cannot wrap below zero in layout.
QStringList split_lines(const std::string& s) { return QString::fromStdString(s).split('\n'); }

}  // namespace

Text::Text(QPointF pos, std::string text, const TextProps& props)
    : pos_(pos), text_(std::move(text)) {
  font_.size = props.fontsize;
  font_.family = props.family;
  font_.bold = props.bold;
  font_.italic = props.italic;
  color_ = parse_color(props.color);
  rotation_ = props.rotation;
  ha_ = parse_halign(props.ha);
  va_ = parse_valign(props.va);
  linespacing_ = props.linespacing;
  set_bbox(props.bbox);
  best_place_ = props.best_place;
  set_alpha(props.alpha);
  zorder_ = props.zorder.value_or(3);
  coords_ = props.coords;
  clip_on_ = props.clip_on;
  picker_ = props.picker;
}

void Text::set_color(std::string_view c) { color_ = parse_color(c); }

// draw uses the colours parsed here, not the strings in bbox_. Removing the box leaves them stored
// but unused.
void Text::set_bbox(std::optional<BoxProps> b) {
  if (b) {
    // Both parsed before anything changes: a refused box leaves the old one.
    const QColor face = parse_color(b->facecolor), edge = parse_color(b->edgecolor);
    box_face_ = face;
    box_edge_ = edge;
  }
  bbox_ = std::move(b);
}

std::vector<RichLine> Text::rich_lines(const QFont& font, double dpi) const {
  std::vector<RichLine> out;
  for (const QString& l : split_lines(text_)) out.emplace_back(l, font, dpi);
  return out;
}

Text::Layout Text::layout(double dpi) const {
  Layout L;
  L.anchor = anchor() + shift_;
  L.rotation = rotation_;
  const QFont font = make_font(font_, dpi);
  const std::vector<RichLine> lines = rich_lines(font, dpi);
  double asc = 0, desc = 0, w = 0;
  // The tallest ascent and deepest descent of all lines set one common step, so a single tall
  // formula spreads the whole block evenly.
  for (const auto& l : lines) {
    asc = std::max(asc, l.ascent());
    desc = std::max(desc, l.descent());
    w = std::max(w, l.width());
  }
  const double step = (asc + desc) * linespacing_;
  // With ascent 8, descent 2 and spacing 1.2 the step is 12, and three lines are 2 * 12 + 10 = 34
  // high; the spacing factor adds nothing after the last line.
  const double h = (lines.size() - 1) * step + asc + desc;
  double x = 0, y = 0;
  switch (ha_) {
    case HAlign::Left:
      x = 0;
      break;
    case HAlign::Center:
      x = -w / 2;
      break;
    case HAlign::Right:
      x = -w;
      break;
  }
  switch (va_) {
    case VAlign::Top:
      y = 0;
      break;
    case VAlign::Bottom:
      y = -h;
      break;
    case VAlign::Center:
      y = -h / 2;
      break;
    case VAlign::Baseline:
      // The anchor lies on the baseline of the last line, not the first: in the three-line example
      // y is -(24 + 8) = -32, and the last baseline falls at -32 + 8 + 24 = 0.
      y = -((lines.size() - 1) * step + asc);
      break;
  }
  L.text_rect = QRectF(x, y, w, h);
  const double pad = bbox_ ? bbox_->pad * font_.size * dpi / 72.0 : 0;
  L.box_rect = L.text_rect.adjusted(-pad, -pad, pad, pad);
  return L;
}

void Text::prepare(const PrepareContext& ctx) {
  // Cleared before layout is called, which would otherwise take the previous shift for part of the
  // given place. An early return thus also leaves the text where it was put.
  shift_ = {};
  if (!best_place_ || !visible_ || text_.empty() || !axes()) return;
  const Layout L = layout(ctx.dpi);
  QTransform tr;
  tr.translate(L.anchor.x(), L.anchor.y());
  tr.rotate(-rotation_);
  // Candidates are compared by the upright bounds of the turned text, as the obstacle test takes
  // an unrotated rectangle.
  const QRectF r0 = tr.mapRect(bbox_ ? L.box_rect : L.text_rect);
  const QRectF A = axes()->rect_pixels();
  const Obstacles obs = obstacles_under(*axes(), this);
  // The given place first, so that it stays wherever it covers nothing; then the box keeps its
  // distance from the nearest sides of the axes at each corner, then the middles of the sides.
  const double mx = std::max(0.0, std::min(r0.left() - A.left(), A.right() - r0.right()));
  const double my = std::max(0.0, std::min(r0.top() - A.top(), A.bottom() - r0.bottom()));
  // With the axes from 100 to 500 and the text from 110 to 160, mx is 10, so the left spots start
  // at 110 and the right ones at 440. A text reaching past a side has margin 0 and its spots lie
  // flush with the axes.
  const double L0 = A.left() + mx, R0 = A.right() - mx - r0.width();
  const double T0 = A.top() + my, B0 = A.bottom() - my - r0.height();
  const double CX = A.center().x() - r0.width() / 2, CY = A.center().y() - r0.height() / 2;
  const QPointF spots[] = {r0.topLeft(), {R0, T0}, {L0, T0}, {L0, B0}, {R0, B0},
                           {L0, CY},     {R0, CY}, {CX, B0}, {CX, T0}, {CX, CY}};
  QPointF best = r0.topLeft();
  double best_bad = INFINITY;
  for (const QPointF& tl : spots) {
    const double bad = covered_obstacles(QRectF(tl, r0.size()), obs);
    // Strictly less, so that ties go to the earlier spot and the given place wins over one that is
    // no better.
    if (bad < best_bad) {
      best_bad = bad;
      best = tl;
      if (bad == 0) break;
    }
  }
  shift_ = best - r0.topLeft();
}

void Text::draw(RenderContext& ctx) const {
  if (!visible_ || text_.empty()) return;
  QPainter& p = *ctx.painter;
  const Layout L = layout(ctx.dpi);
  p.save();
  p.translate(L.anchor);
  p.rotate(-rotation_);
  if (bbox_) {
    const double a = alpha_ * bbox_->alpha;
    QPen pen(with_alpha(box_edge_, a));
    pen.setWidthF(ctx.px(bbox_->linewidth));
    // A pen of width 0 would still draw a hairline in Qt, so no width has to mean no pen.
    p.setPen(box_edge_.alpha() == 0 || bbox_->linewidth <= 0 ? QPen(Qt::NoPen) : pen);
    p.setBrush(box_face_.alpha() == 0 ? Qt::NoBrush : QBrush(with_alpha(box_face_, a)));
    if (bbox_->rounded) {
      // The corner radius equals the pad but stops at half the shorter side.
      const double r = std::min({bbox_->pad * font_.size * ctx.dpi / 72.0, L.box_rect.width() / 2,
                                 L.box_rect.height() / 2});
      p.drawRoundedRect(L.box_rect, r, r);
    } else {
      p.drawRect(L.box_rect);
    }
  }
  const QFont font = make_font(font_, ctx.dpi);
  p.setFont(font);
  p.setPen(with_alpha(color_, alpha_));
  const std::vector<RichLine> lines = rich_lines(font, ctx.dpi);
  // These repeat the sums in layout and must stay the same, or the lines would drift out of the
  // block and its box.
  double asc = 0, desc = 0;
  for (const auto& l : lines) {
    asc = std::max(asc, l.ascent());
    desc = std::max(desc, l.descent());
  }
  const double step = (asc + desc) * linespacing_;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double lw = lines[i].width();
    // Each line is aligned within the widest one: a line of 60 in a block of 100 starts at 20 when
    // centred and at 40 when right-aligned.
    double x = L.text_rect.left();
    if (ha_ == HAlign::Center) x += (L.text_rect.width() - lw) / 2;
    if (ha_ == HAlign::Right) x += L.text_rect.width() - lw;
    lines[i].draw(p, QPointF(x, L.text_rect.top() + asc + i * step));
  }
  p.restore();
  if (auto e = extent()) ctx.add_extent(*e);
}

std::optional<QRectF> Text::extent() const {
  if (!visible_ || text_.empty()) return std::nullopt;
  const Layout L = layout(dpi());
  QTransform tr;
  tr.translate(L.anchor.x(), L.anchor.y());
  tr.rotate(-rotation_);
  return tr.mapRect(bbox_ ? L.box_rect : L.text_rect);
}

// The point is turned back into the unrotated frame, so slanted text is hit only on itself, not in
// the empty corners of the upright bounds that extent returns. The mapping does not scale, so the
// tolerance stays in pixels.
bool Text::contains(QPointF p, double tol_px) const {
  if (!visible_ || text_.empty()) return false;
  const Layout L = layout(dpi());
  QTransform tr;
  tr.translate(L.anchor.x(), L.anchor.y());
  tr.rotate(-rotation_);
  const QPointF local = tr.inverted().map(p);
  const QRectF r = bbox_ ? L.box_rect : L.text_rect;
  return r.adjusted(-tol_px, -tol_px, tol_px, tol_px).contains(local);
}

// ---------------------------------------------------------------- factories

std::shared_ptr<Text> text(Axes& ax, double x, double y, std::string s, const TextProps& props) {
  auto t = std::make_shared<Text>(QPointF(x, y), std::move(s), props);
  ax.add_artist(t);
  return t;
}

std::shared_ptr<Text> text(Figure& fig, double x, double y, std::string s, TextProps props) {
  // Data is also the default, so an explicit Data cannot be told apart and becomes figure
  // fractions as well: (0.5, 0.5) is the middle of the figure. props is a copy, so the caller's
  // stays unchanged.
  if (props.coords == Coords::Data) props.coords = Coords::FigureFraction;
  auto t = std::make_shared<Text>(QPointF(x, y), std::move(s), props);
  fig.add_artist(t);
  return t;
}

}  // namespace veltrano::plot
