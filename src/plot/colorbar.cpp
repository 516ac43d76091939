/*
 * Turns a colour mapping into a bar drawn beside or below a parent axes. The colorbar() functions
 * check the request, shrink the parent and its twins, and place a ColorbarAxes in the room gained;
 * that axes holds a ColorbarStrip which paints the colours. Axes and strip share the artist's
 * mapping object, so a change to its map or limits reaches the bar at the next drawing. Each
 * drawing must run prepare() before the strip is painted, because prepare() brings the value axis
 * in line with the mapping and the strip places its bands through that axis.
 */
#include "plot/colorbar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/figure.h"

namespace veltrano::plot {

// The mapping must not be null, since sync_limits() reads it before the constructor ends. The
// strip is built from the members mapping_ and bounds_, because the parameters have already been
// moved from.
ColorbarAxes::ColorbarAxes(Figure* fig, QRectF position, ColorMappingPtr mapping,
                           std::vector<double> boundaries, Axes* parent, bool horizontal)
    : Axes(fig, position),
      mapping_(std::move(mapping)),
      bounds_(std::move(boundaries)),
      parent_(parent),
      horizontal_(horizontal) {
  // The axis across the bar carries no values: it is fixed at 0 to 1 and its ticks and numbers are
  // hidden, leaving the value axis as the one to read.
  AxisStyle& across = horizontal_ ? yaxis_ : xaxis_;
  if (!horizontal_) yaxis_.side = Side::Right;
  across.ticks_visible = false;
  across.labels_visible = false;
  if (horizontal_)
    set_ylim(0, 1);
  else
    set_xlim(0, 1);
  set_margins(0, 0);
  add_artist(std::make_shared<ColorbarStrip>(mapping_, bounds_));
  sync_limits();
}

// Band edges take precedence over the mapping's limits, so edges 0, 1, 3 give an axis from 0 to 3
// even if the mapping runs from 0.5 to 2. The edges must be in ascending order, as front and back
// are taken for the extremes.
void ColorbarAxes::sync_limits() {
  double lo = mapping_->vmin(), hi = mapping_->vmax();
  if (bounds_.size() >= 2) {
    lo = bounds_.front();
    hi = bounds_.back();
  }
  // Equal limits, which set_clim allows, would leave the axis without length. The negated test
  // also catches NaN, which hi <= lo would let through.
  if (!(hi > lo)) std::tie(lo, hi) = nonsingular(lo, hi);
  if (horizontal_)
    set_xlim(lo, hi);
  else
    set_ylim(lo, hi);
}

// Limits and number size are set before the base class prepares, so that it works from current
// values. parent_ is a plain pointer that keeps nothing alive, so it is read only once its address
// is found among the figure's present axes; otherwise the last size stays.
void ColorbarAxes::prepare(const PrepareContext& ctx) {
  sync_limits();
  // The parent's numbers may be restyled after the bar is made (the style tab's font size).
  if (follow_ticks_ && figure())
    for (const auto& a : figure()->axes())
      if (a.get() == parent_) {
        (horizontal_ ? xaxis_ : yaxis_).labelsize = parent_->yaxis().labelsize;
        break;
      }
  Axes::prepare(ctx);
}

ColorbarStrip::ColorbarStrip(ColorMappingPtr mapping, std::vector<double> boundaries)
    : mapping_(std::move(mapping)), bounds_(std::move(boundaries)) {
  zorder_ = 0;
}

// Two or more edges give flat bands, anything less the continuous image; a horizontal bar takes
// the first branch and returns from there.
void ColorbarStrip::draw(RenderContext& ctx) const {
  if (!axes()) return;
  QPainter& p = *ctx.painter;
  const QRectF r = axes()->rect_pixels();
  const auto* bar = dynamic_cast<const ColorbarAxes*>(axes());
  const bool across = bar && bar->horizontal();
  if (across) {
    // Values from left to right: the same bands and samples, turned.
    const Transform t = transform();
    if (bounds_.size() >= 2) {
      for (size_t i = 0; i + 1 < bounds_.size(); ++i) {
        const double x0 = t.map(bounds_[i], 0).x(), x1 = t.map(bounds_[i + 1], 0).x();
        const double mid = 0.5 * (bounds_[i] + bounds_[i + 1]);
        // The last band gets no overlap, as it would stick out of the bar. With four edges, bands
        // 0 and 1 reach half a pixel further and band 2 stops at its edge.
        const double over = i + 2 < bounds_.size() ? 0.5 : 0;
        p.fillRect(QRectF(QPointF(x0, r.top()), QPointF(x1 + over, r.bottom())),
                   mapping_->color(mid, alpha_));
      }
    } else {
      QImage strip(Colormap::kSize, 1, QImage::Format_ARGB32);
      for (int i = 0; i < Colormap::kSize; ++i)
        strip.setPixel(i, 0,
                       with_alpha(QColor::fromRgb(mapping_->cmap().sample(i)), alpha_).rgba());
      p.drawImage(r, strip);
    }
    ctx.add_extent(r);
    return;
  }
  if (bounds_.size() >= 2) {
    // One flat band per pair of edges, in the colour the filled contours give it. Each band
    // reaches over the next one a little so that no background line shows between them.
    const Transform t = transform();
    for (size_t i = 0; i + 1 < bounds_.size(); ++i) {
      const double y0 = t.map(0, bounds_[i]).y(), y1 = t.map(0, bounds_[i + 1]).y();
      const double mid = 0.5 * (bounds_[i] + bounds_[i + 1]);
      const double over = i + 2 < bounds_.size() ? 0.5 : 0;
      // Pixel y grows downwards, so y1, the upper edge value, is the top of the band and the
      // overlap is subtracted. The next band is painted later and covers it.
      p.fillRect(QRectF(QPointF(r.left(), y1 - over), QPointF(r.right(), y0)),
                 mapping_->color(mid, alpha_));
    }
  } else {
    // Continuous: the map's samples as a one-column image stretched over the bar.
    QImage strip(1, Colormap::kSize, QImage::Format_ARGB32);
    for (int i = 0; i < Colormap::kSize; ++i) {
      const QColor c = with_alpha(QColor::fromRgb(mapping_->cmap().sample(i)), alpha_);
      // Row 0 of the image is its top, so sample 0 goes to row 255 and low values end up at the
      // bottom.
      strip.setPixel(0, Colormap::kSize - 1 - i, c.rgba());
    }
    p.drawImage(r, strip);
  }
  ctx.add_extent(r);
}

std::optional<QRectF> ColorbarStrip::extent() const {
  if (!axes()) return std::nullopt;
  return axes()->rect_pixels();
}

std::shared_ptr<ColorbarAxes> colorbar(Axes& parent, const Artist& mappable,
                                       const ColorbarProps& props) {
  // Artist and ColorMapped are separate interfaces, so whether an artist has colours to show is
  // known only at run time. An artist that has the interface but holds no mapping is refused as
  // well.
  const auto* m = dynamic_cast<const ColorMapped*>(&mappable);
  if (!m || !m->color_mapping())
    throw PlotError("Barra de cores: o objeto não usa um mapa de cores.");
  return colorbar(parent, m->color_mapping(), props, m->colorbar_boundaries());
}

// The arguments are checked before any axes is moved, so a rejected call leaves the parent at its
// old position.
std::shared_ptr<ColorbarAxes> colorbar(Axes& parent, ColorMappingPtr mapping,
                                       const ColorbarProps& props, std::vector<double> boundaries) {
  Figure* fig = parent.figure();
  if (!fig) throw PlotError("Barra de cores: os eixos não pertencem a uma figura.");
  if (!mapping) throw PlotError("Barra de cores: o objeto não usa um mapa de cores.");
  const auto ok = [](double v, double lo, double hi) {
    return std::isfinite(v) && v > lo && v <= hi;
  };
  if (props.orientation != "vertical" && props.orientation != "horizontal")
    throw PlotError("Barra de cores: orientação desconhecida '" + props.orientation +
                    "' (use \"vertical\" ou \"horizontal\").");
  const bool horizontal = props.orientation == "horizontal";
  const double pad = props.pad.value_or(horizontal ? 0.15 : 0.05);
  // The sum of fraction and pad must stay below 1, or the parent would keep no room. The defaults
  // leave it 0.8 of its width for a vertical bar and 0.7 of its height for a horizontal one.
  if (!ok(props.fraction, 0, 0.9) || !ok(props.shrink, 0, 1) || !ok(props.aspect, 0, 1e4) ||
      !std::isfinite(pad) || pad < 0 || props.fraction + pad >= 1)
    throw PlotError("Barra de cores: tamanho inválido (fração, espaço, encolhimento ou aspecto).");
  // Non-finite edges go before the sort, since NaN has no place in an ordering and would make
  // std::sort undefined. Duplicates would give bands of no width.
  boundaries.erase(std::remove_if(boundaries.begin(), boundaries.end(),
                                  [](double v) { return !std::isfinite(v); }),
                   boundaries.end());
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  if (boundaries.size() < 2) boundaries.clear();

  // The parent (with its twins) gives up the right part of its box (the lower part for a
  // horizontal bar).
  const QRectF pos = parent.position();  // (left, bottom, width, height)
  const double w = pos.width(), h = pos.height();
  const double keep = 1 - props.fraction - pad;
  // Figure positions count from the bottom, so raising top() frees the lower part. A box at 0.1
  // with height 0.8 and the default sizes moves to 0.34 with height 0.56, and its upper edge stays
  // at 0.9.
  const QRectF shrunk =
      horizontal ? QRectF(pos.left(), pos.top() + h * (props.fraction + pad), w, h * keep)
                 : QRectF(pos.left(), pos.top(), w * keep, h);
  std::vector<Axes*> moved{&parent};
  for (const auto& a : fig->axes())
    if (a->twin_of() == &parent) moved.push_back(a.get());
  for (Axes* a : moved) a->set_position(shrunk);

  // The bar: shrink times the parent's height, centred on it, thickness length / aspect (in
  // pixels), at the left of its slot; a horizontal one shrink times its width, at the top of
  // its slot, with the numbers below.
  const QSizeF px = fig->pixel_sizef();
  QRectF bar;
  if (horizontal) {
    const double len = w * props.shrink;
    const double thick =
        std::min(len * px.width() / props.aspect / px.height(), h * props.fraction);
    bar = QRectF(pos.left() + (w - len) / 2, pos.top() + h * props.fraction - thick, len, thick);
  } else {
    const double len = h * props.shrink;
    const double thick =
        std::min(len * px.height() / props.aspect / px.width(), w * props.fraction);
    bar = QRectF(pos.left() + w * (1 - props.fraction), pos.top() + (h - len) / 2, thick, len);
  }
  auto cax = std::make_shared<ColorbarAxes>(fig, bar, std::move(mapping), std::move(boundaries),
                                            &parent, horizontal);
  // An explicit size leaves following off, or prepare() would overwrite it at the next drawing.
  if (props.ticksize) {
    cax->tick_params(std::nullopt, *props.ticksize);
  } else {
    cax->tick_params(std::nullopt, parent.yaxis().labelsize);
    cax->set_ticks_follow_parent(true);
  }
  if (!props.label.empty()) cax->set_label(props.label, props.labelsize);
  fig->add_axes(cax);
  return cax;
}

}  // namespace veltrano::plot
