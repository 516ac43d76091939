#include "plot/colorbar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "plot/figure.h"

namespace veltrano::plot {

ColorbarAxes::ColorbarAxes(Figure* fig, QRectF position, ColorMappingPtr mapping,
                           std::vector<double> boundaries, Axes* parent)
    : Axes(fig, position),
      mapping_(std::move(mapping)),
      bounds_(std::move(boundaries)),
      parent_(parent) {
  yaxis_.side = Side::Right;
  xaxis_.ticks_visible = false;
  xaxis_.labels_visible = false;
  set_xlim(0, 1);
  set_margins(0, 0);
  add_artist(std::make_shared<ColorbarStrip>(mapping_, bounds_));
  sync_limits();
}

void ColorbarAxes::sync_limits() {
  double lo = mapping_->vmin(), hi = mapping_->vmax();
  if (bounds_.size() >= 2) {
    lo = bounds_.front();
    hi = bounds_.back();
  }
  if (!(hi > lo)) std::tie(lo, hi) = nonsingular(lo, hi);
  set_ylim(lo, hi);
}

void ColorbarAxes::prepare(const PrepareContext& ctx) {
  sync_limits();
  // The parent's numbers may be restyled after the bar is made (the style tab's font size).
  if (follow_ticks_ && figure())
    for (const auto& a : figure()->axes())
      if (a.get() == parent_) {
        yaxis_.labelsize = parent_->yaxis().labelsize;
        break;
      }
  Axes::prepare(ctx);
}

ColorbarStrip::ColorbarStrip(ColorMappingPtr mapping, std::vector<double> boundaries)
    : mapping_(std::move(mapping)), bounds_(std::move(boundaries)) {
  zorder_ = 0;
}

void ColorbarStrip::draw(RenderContext& ctx) const {
  if (!axes()) return;
  QPainter& p = *ctx.painter;
  const QRectF r = axes()->rect_pixels();
  if (bounds_.size() >= 2) {
    // One flat band per pair of edges, in the colour the filled contours give it. Each band
    // reaches over the next one a little so that no background line shows between them.
    const Transform t = transform();
    for (size_t i = 0; i + 1 < bounds_.size(); ++i) {
      const double y0 = t.map(0, bounds_[i]).y(), y1 = t.map(0, bounds_[i + 1]).y();
      const double mid = 0.5 * (bounds_[i] + bounds_[i + 1]);
      const double over = i + 2 < bounds_.size() ? 0.5 : 0;
      p.fillRect(QRectF(QPointF(r.left(), y1 - over), QPointF(r.right(), y0)),
                 mapping_->color(mid, alpha_));
    }
  } else {
    // Continuous: the map's samples as a one-column image stretched over the bar.
    QImage strip(1, Colormap::kSize, QImage::Format_ARGB32);
    for (int i = 0; i < Colormap::kSize; ++i) {
      const QColor c = with_alpha(QColor::fromRgb(mapping_->cmap().sample(i)), alpha_);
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
  const auto* m = dynamic_cast<const ColorMapped*>(&mappable);
  if (!m || !m->color_mapping())
    throw PlotError("Barra de cores: o objeto não usa um mapa de cores.");
  return colorbar(parent, m->color_mapping(), props, m->colorbar_boundaries());
}

std::shared_ptr<ColorbarAxes> colorbar(Axes& parent, ColorMappingPtr mapping,
                                       const ColorbarProps& props, std::vector<double> boundaries) {
  Figure* fig = parent.figure();
  if (!fig) throw PlotError("Barra de cores: os eixos não pertencem a uma figura.");
  if (!mapping) throw PlotError("Barra de cores: o objeto não usa um mapa de cores.");
  const auto ok = [](double v, double lo, double hi) {
    return std::isfinite(v) && v > lo && v <= hi;
  };
  if (!ok(props.fraction, 0, 0.9) || !ok(props.shrink, 0, 1) || !ok(props.aspect, 0, 1e4) ||
      !std::isfinite(props.pad) || props.pad < 0 || props.fraction + props.pad >= 1)
    throw PlotError("Barra de cores: tamanho inválido (fração, espaço, encolhimento ou aspecto).");
  boundaries.erase(std::remove_if(boundaries.begin(), boundaries.end(),
                                  [](double v) { return !std::isfinite(v); }),
                   boundaries.end());
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  if (boundaries.size() < 2) boundaries.clear();

  // The parent (with its twins) gives up the right part of its box.
  const QRectF pos = parent.position();  // (left, bottom, width, height)
  const double w = pos.width(), h = pos.height();
  const QRectF shrunk(pos.left(), pos.top(), w * (1 - props.fraction - props.pad), h);
  std::vector<Axes*> moved{&parent};
  for (const auto& a : fig->axes())
    if (a->twin_of() == &parent) moved.push_back(a.get());
  for (Axes* a : moved) a->set_position(shrunk);

  // The bar: shrink times the parent's height, centred on it, thickness length / aspect (in
  // pixels), at the left of its slot.
  const QSizeF px = fig->pixel_sizef();
  const double len = h * props.shrink;
  double thick = len * px.height() / props.aspect / px.width();
  thick = std::min(thick, w * props.fraction);
  const double left = pos.left() + w * (1 - props.fraction);
  const QRectF bar(left, pos.top() + (h - len) / 2, thick, len);
  auto cax =
      std::make_shared<ColorbarAxes>(fig, bar, std::move(mapping), std::move(boundaries), &parent);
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
