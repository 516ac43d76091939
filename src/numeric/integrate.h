#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Composite Simpson's rule for unevenly spaced samples. With an even number of samples the
// last interval is closed by Cartwright's correction. Two samples give the trapezoid, fewer
// than two give 0. x and y must have equal length (std::invalid_argument otherwise).
double simpson(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y);

// Running trapezoid integral starting at 0 (same length as the input).
Eigen::ArrayXd cumulative_trapezoid(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y);

}  // namespace veltrano::numeric
