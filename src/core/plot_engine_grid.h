#pragma once

// Grids of the 2D renderers: evaluation over the ranges and the finite range of the values.

#include <string>
#include <utility>

#include "core/parser_engine.h"

namespace veltrano {

// x per column and y per row (n each, both ends included); X, Y, Z are n x n, row 0 at ymin.
struct Grid2D {
  ArrayXd x, y;
  ArrayXXd X, Y, Z;
};

Grid2D evaluate_grid(const ParserEngine& parser, const std::string& expr, double xmin, double xmax,
                     double ymin, double ymax, int n, const ParameterSet& params);
// The real values of f over the grid (safe evaluation); a single number is refused.
ArrayXXd grid_values(const ParserEngine& parser, const Function2D& f, const std::string& expr,
                     const ArrayXXd& X, const ArrayXXd& Y);
// Smallest and largest finite value; a grid without any is refused with a message.
std::pair<double, double> finite_range(const ArrayXXd& z, const std::string& expr);

}  // namespace veltrano
