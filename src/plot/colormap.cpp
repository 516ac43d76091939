/*
 * Holds the named colour maps and turns values into colours through them. The compiled-in table is
 * expanded once, on first use, into a registry of Colormap objects, forward and reversed; a
 * ColorMapping points into that registry and adds limits, a norm and special colours. Limits come
 * from set_clim() or from the first autoscale(), after which further autoscaling has no effect.
 * Changes raise a revision number that artists can compare with the one they cached.
 */
#include "plot/colormap.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "plot/axes.h"
#include "plot/types.h"

namespace veltrano::plot {

namespace {

struct TableEntry {
  const char* name;
  double rgb[Colormap::kSize][3];
};

const TableEntry kTable[] = {
#include "plot/colormaps_table.inc"
};

// Components are clamped to 0..1 and rounded to the nearest byte, so 0.5 gives 127.5 and then 128.
QRgb to_rgb(const double* c) {
  const auto ch = [](double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return qRgb(ch(c[0]), ch(c[1]), ch(c[2]));
}

// The map is built once and stays in place until the program ends, which the plain pointer in
// ColorMapping relies on. The transparent comparator lets find() take a string_view without
// building a string.
const std::map<std::string, Colormap, std::less<>>& registry() {
  static const auto maps = [] {
    std::map<std::string, Colormap, std::less<>> m;
    for (const auto& e : kTable) {
      std::array<QRgb, Colormap::kSize> lut{}, rev{};
      for (int i = 0; i < Colormap::kSize; ++i) lut[i] = to_rgb(e.rgb[i]);
      std::reverse_copy(lut.begin(), lut.end(), rev.begin());
      m.emplace(e.name, Colormap(e.name, lut));
      const std::string r = std::string(e.name) + "_r";
      m.emplace(r, Colormap(r, rev));
    }
    return m;
  }();
  return maps;
}

}  // namespace

const std::vector<std::string>& colormap_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : kTable) v.emplace_back(e.name);
    return v;
  }();
  return names;
}

const Colormap& get_colormap(std::string_view name) {
  const auto& r = registry();
  auto it = r.find(name);
  if (it == r.end()) throw PlotError("Mapa de cores desconhecido: '" + std::string(name) + "'");
  return it->second;
}

bool is_colormap(std::string_view name) { return registry().count(name) > 0; }

ColorMapping::ColorMapping(std::string_view cmap) : cmap_(&get_colormap(cmap)) {}

// An unknown name throws before cmap_ is assigned, so the old map and the revision stay.
void ColorMapping::set_cmap(std::string_view name) {
  cmap_ = &get_colormap(name);
  ++revision_;
}

// Limits in the wrong order are swapped, not refused. Marking the mapping as scaled keeps a later
// autoscale() from replacing them.
void ColorMapping::set_clim(double vmin, double vmax) {
  if (!std::isfinite(vmin) || !std::isfinite(vmax))
    throw PlotError("Limites de cor inválidos: os valores devem ser números finitos.");
  if (vmin > vmax) std::swap(vmin, vmax);
  vmin_ = vmin;
  vmax_ = vmax;
  scaled_ = true;
  ++revision_;
}

void ColorMapping::autoscale(const double* data, size_t n) {
  if (scaled_) return;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (size_t i = 0; i < n; ++i) {
    const double v = data[i];
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // lo is still above hi only when no finite value was met, as they start at plus and minus
  // infinity.
  if (lo > hi) lo = 0, hi = 1;
  vmin_ = lo;
  vmax_ = hi;
  scaled_ = true;
  ++revision_;
}

ColorMappingPtr make_mapping(ColorMappingPtr given, std::string_view cmap,
                             std::optional<double> vmin, std::optional<double> vmax,
                             const double* data, size_t n) {
  // With a given mapping, cmap, vmin and vmax are ignored; the data only matter if it has no
  // limits yet.
  if (given) {
    given->autoscale(data, n);
    return given;
  }
  auto m = std::make_shared<ColorMapping>(cmap);
  m->autoscale(data, n);
  // Scaling to the data first supplies whichever limit is absent: data from 2 to 10 with vmin 0
  // give 0 to 10.
  if (vmin || vmax) m->set_clim(vmin.value_or(m->vmin()), vmax.value_or(m->vmax()));
  return m;
}

// A direction with no extent is left on autoscale, since equal limits would make an empty axis.
void fit_limits_to(Axes& ax, const DataBounds& b) {
  if (ax.autoscalex() && b.has_x() && b.x0 < b.x1) ax.set_xlim(b.x0, b.x1);
  if (ax.autoscaley() && b.has_y() && b.y0 < b.y1) ax.set_ylim(b.y0, b.y1);
}

QRgb ColorMapping::rgba(double v, double alpha) const {
  QRgb out;
  map(&v, 1, &out, alpha);
  return out;
}

void ColorMapping::map(const double* v, size_t n, QRgb* out, double alpha) const {
  alpha = std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0);
  const int a = static_cast<int>(std::lround(alpha * 255));
  // The opacity multiplies the colour's own: 128 with a factor of 128 gives 64.
  const auto fold = [a](QColor c) {
    return qRgba(c.red(), c.green(), c.blue(), c.alpha() * a / 255);
  };
  const QRgb nan = fold(nan_);
  const QRgb under = under_ ? fold(*under_) : fold(QColor::fromRgb(cmap_->sample(0)));
  const QRgb over =
      over_ ? fold(*over_) : fold(QColor::fromRgb(cmap_->sample(Colormap::kSize - 1)));
  const double span = vmax_ - vmin_;
  const double scale = span > 0 ? Colormap::kSize / span : 0;
  // A logarithmic scale has no place for values <= 0: they are missing, as NaN is.
  const bool log = norm_.kind == NormKind::Log;
  for (size_t i = 0; i < n; ++i) {
    const double x = v[i];
    if (std::isnan(x) || (log && !(x > 0))) {
      out[i] = nan;
    } else if (x < vmin_) {
      out[i] = under;
    } else if (x > vmax_) {
      out[i] = over;
    } else if (!norm_.linear()) {
      const double t = norm_.forward(x, vmin_, vmax_);
      const QRgb c = std::isnan(t) ? nan : cmap_->sample(Colormap::index(t));
      out[i] = a == 255 || std::isnan(t) ? c : qRgba(qRed(c), qGreen(c), qBlue(c), a);
    } else {
      // For limits 0 to 10 the scale is 25.6, so 2.5 falls in sample 64. The value 10 itself gives
      // 256, which the minimum brings back to 255. Equal limits make the scale 0 and select sample
      // 0.
      const int k = std::min(Colormap::kSize - 1, static_cast<int>((x - vmin_) * scale));
      const QRgb c = cmap_->sample(k);
      out[i] = a == 255 ? c : qRgba(qRed(c), qGreen(c), qBlue(c), a);
    }
  }
}

}  // namespace veltrano::plot
