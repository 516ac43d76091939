/*
 * Computes viridis colours by interpolating between a few stored anchors instead of reading a full
 * table. ColorMapping scales a value to 0..1 with its limits, flips the position for the reversed
 * map and passes it to viridis(). The first autoscale() or set_clim() marks the limits as scaled,
 * after which autoscale() leaves them alone.
 */
#include "plot/colormap_interim.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "plot/types.h"

namespace veltrano::plot::interim {

namespace {

// viridis at samples 0, 16, ..., 240, 255 of 256.
constexpr int kAnchors[17][3] = {
    {68, 1, 84},    {72, 24, 106},  {71, 45, 123},  {66, 64, 134},  {59, 82, 139},  {51, 99, 141},
    {44, 114, 142}, {38, 130, 142}, {33, 145, 140}, {31, 160, 136}, {40, 174, 128}, {63, 188, 115},
    {94, 201, 98},  {132, 212, 75}, {173, 220, 48}, {216, 226, 25}, {253, 231, 37}};

// Anchors are 16 samples apart except the last pair, 240 and 255, hence the special end for i =
// 15. For t = 0.5, s is 127.5, i is 7 and f is 15.5 / 16, giving (33, 145, 140).
QRgb viridis(double t) {
  const double s = std::clamp(t, 0.0, 1.0) * 255;
  const int i = std::min(15, static_cast<int>(s / 16));
  const double a = i * 16.0, b = i == 15 ? 255.0 : a + 16;
  const double f = std::clamp((s - a) / (b - a), 0.0, 1.0);
  int c[3];
  for (int k = 0; k < 3; ++k)
    c[k] =
        static_cast<int>(std::lround(kAnchors[i][k] + f * (kAnchors[i + 1][k] - kAnchors[i][k])));
  return qRgb(c[0], c[1], c[2]);
}

}  // namespace

ColorMapping::ColorMapping(std::string_view cmap) {
  if (cmap == "viridis_r")
    reversed_ = true;
  else if (cmap != "viridis")
    throw PlotError("Mapa de cores desconhecido: '" + std::string(cmap) + "'");
}

void ColorMapping::set_clim(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi))
    throw PlotError("Limites de cor inválidos: os valores devem ser números finitos.");
  vmin_ = lo;
  vmax_ = hi;
  scaled_ = true;
  ++revision_;
}

void ColorMapping::autoscale(const double* v, size_t n) {
  if (scaled_) return;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < n; ++i)
    if (std::isfinite(v[i])) {
      lo = std::min(lo, v[i]);
      hi = std::max(hi, v[i]);
    }
  // True only when no finite value was found, since both start values are then untouched.
  if (lo > hi) {
    lo = 0;
    hi = 1;
  }
  vmin_ = lo;
  vmax_ = hi;
  scaled_ = true;
  ++revision_;
}

QRgb ColorMapping::rgba(double v, double alpha) const {
  // NaN must leave here: it would pass through the clamp in viridis() and reach an integer
  // conversion that is undefined for it.
  if (std::isnan(v)) return qRgba(0, 0, 0, 0);
  double t = normalize(v);
  // Flipping before viridis() clamps keeps out-of-range values at the right end: 1.2 becomes -0.2,
  // which clamps to the first anchor, the top colour of the reversed map.
  if (reversed_) t = 1 - t;
  const QRgb c = viridis(t);
  return qRgba(qRed(c), qGreen(c), qBlue(c),
               static_cast<int>(std::lround(255 * std::clamp(alpha, 0.0, 1.0))));
}

}  // namespace veltrano::plot::interim
