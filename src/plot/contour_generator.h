#pragma once

// The contour generator: levels, contour lines and filled bands of a grid of values over a
// rectilinear grid, by marching squares (saddles decided by the cell's mean). Cells with a NaN or
// infinite corner are holes. The lines of a level and the edges of the bands beside it are the
// same segments, so lines drawn over filled contours fit them exactly.

#include <Eigen/Core>
#include <QPointF>
#include <QPolygonF>
#include <vector>

namespace veltrano::plot {

// Up to n + 1 levels at simple decimal numbers (steps of 1, 2, 2.5 or 5 times a power of ten).
// Lines: the levels inside [zmin, zmax]. Filled: band edges from a level at or below zmin to
// one at or above zmax. Equal ends give one level (lines) or two around it (filled); non-finite
// ends give none.
std::vector<double> contour_levels(double zmin, double zmax, int n, bool filled);

// The grid: x has one value per column of z, y one per row (row 0 at y[0]); both monotonic.
struct GridRef {
  const Eigen::ArrayXd& x;
  const Eigen::ArrayXd& y;
  const Eigen::ArrayXXd& z;
};
// PlotError unless the sizes agree, there are at least 2 x 2 points and x, y are finite and
// strictly monotonic.
void check_grid(const GridRef& g);

struct Isoline {
  std::vector<QPointF> points;  // data coordinates
  bool closed = false;          // the last point repeats the first
};
// The lines of each level (levels in any order), traced into continuous polylines.
std::vector<std::vector<Isoline>> trace_isolines(const GridRef& g,
                                                 const std::vector<double>& levels);
// The region lo <= z < hi of each band between consecutive edges (the last band also holds
// z == its top edge), as polygons in data coordinates, all oriented alike; the interior of a run
// of whole cells is one rectangle.
std::vector<std::vector<QPolygonF>> band_polygons(const GridRef& g,
                                                  const std::vector<double>& edges);

}  // namespace veltrano::plot
