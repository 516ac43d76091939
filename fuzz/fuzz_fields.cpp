// Contour and streamline builders on random small grids holding NaN, infinities and extremes.
// Checks: nothing fails or hangs; every point is finite and inside the grid; with moderate finite
// values the filled bands tile the domain exactly (their areas add up to it).

#include <Eigen/Core>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "plot/contour.h"
#include "plot/streamplot.h"
#include "plot/types.h"

using namespace veltrano::plot;

namespace {

// b picks the kind of value and c refines it. Ten of the sixteen remainders reach the default,
// which spans about -31.2 to 32.8: b = 134, c = 10 gives (34304 + 10 - 32768) / 1000 = 1.546.
double value_of(uint8_t b, uint8_t c) {
  switch (b % 16) {
    case 0:
      return std::nan("");
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      // Finite, yet its square overflows to infinity; an odd c makes it positive.
      return 1e300 * (c % 2 ? 1 : -1);
    case 4:
      return 0;
    case 5:
      return c;  // a level may fall exactly on grid values
    default:
      return (static_cast<int>(b) * 256 + c - 32768) / 1000.0;
  }
}

// The margin is a billionth of each side, enough for rounding in interpolated points but not for a
// real escape.
bool inside(const QPointF& p, double x0, double x1, double y0, double y1) {
  const double ex = 1e-9 * (x1 - x0), ey = 1e-9 * (y1 - y0);
  return std::isfinite(p.x()) && std::isfinite(p.y()) && p.x() >= x0 - ex && p.x() <= x1 + ex &&
         p.y() >= y0 - ey && p.y() <= y1 + ey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Grids have 2 to 13 points a side, so there is at least one cell, and 1 to 30 levels are
  // requested.
  const int nx = 2 + data[0] % 12, ny = 2 + data[1] % 12, nlevels = 1 + data[2] % 30;
  const bool moderate_only = data[3] & 1;
  size_t at = 4;
  // Past the end of the input every byte reads as 0, so the remaining z cells become NaN, or
  // -32.768 when moderate_only is set.
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(nx, -1, 1 + data[3] % 5);
  Eigen::ArrayXd y = Eigen::ArrayXd::LinSpaced(ny, 0, 2);
  Eigen::ArrayXXd z(ny, nx), u(ny, nx), v(ny, nx);
  bool moderate = true;
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      const uint8_t b = next(), d = next();
      z(r, c) = moderate_only ? (static_cast<int>(b) * 256 + d - 32768) / 1000.0 : value_of(b, d);
      // Judged on the values themselves, so a grid from value_of also qualifies if it drew nothing
      // extreme. u and v do not count, as the area check uses z alone.
      moderate = moderate && std::isfinite(z(r, c)) && std::abs(z(r, c)) < 1e6;
      u(r, c) = value_of(next(), next());
      v(r, c) = value_of(next(), next());
    }
  // If no z is finite the range stays inverted, +infinity to -infinity, and reaches contour_levels
  // that way.
  double zmin = INFINITY, zmax = -INFINITY;
  for (Eigen::Index k = 0; k < z.size(); ++k)
    if (std::isfinite(z.data()[k])) {
      zmin = std::min(zmin, z.data()[k]);
      zmax = std::max(zmax, z.data()[k]);
    }
  const double x0 = x[0], x1 = x[nx - 1], y0 = y[0], y1 = y[ny - 1];
  const GridRef g{x, y, z};
  const auto levels = contour_levels(zmin, zmax, nlevels, false);
  for (const auto& level : trace_isolines(g, levels))
    for (const auto& line : level)
      for (const QPointF& p : line.points)
        if (!inside(p, x0, x1, y0, y1)) __builtin_trap();
  const auto edges = contour_levels(zmin, zmax, nlevels, true);
  double total = 0;
  for (const auto& band : band_polygons(g, edges))
    for (const auto& poly : band) {
      // Shoelace sum, twice the signed area: positive for counter-clockwise polygons. Opposite
      // windings would cancel, so the total also checks orientation.
      double a = 0;
      for (int i = 0; i < poly.size(); ++i) {
        if (!inside(poly[i], x0, x1, y0, y1)) __builtin_trap();
        const QPointF &p = poly[i], &q = poly[(i + 1) % poly.size()];
        a += p.x() * q.y() - q.x() * p.y();
      }
      total += a / 2;
    }
  // Fewer than two edges bound no band, so there is no area to compare. For x from -1 to 3 the
  // domain is 4 * 2 = 8 and the tolerance 8e-9.
  if (moderate && edges.size() >= 2) {
    const double domain = (x1 - x0) * (y1 - y0);
    if (std::abs(total - domain) > 1e-9 * domain) __builtin_trap();
  }
  try {
    // Density runs from 0.3 to 3.3. Only here is a PlotError an accepted refusal; one thrown by
    // the contour builders above would escape and end the run.
    for (const auto& line : integrate_streamlines(x, y, u, v, z, {.density = 0.3 + data[2] % 4}))
      for (const QPointF& p : line.points)
        if (!inside(p, x0, x1, y0, y1)) __builtin_trap();
  } catch (const PlotError&) {
  }
  return 0;
}
