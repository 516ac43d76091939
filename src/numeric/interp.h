#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Piecewise-linear interpolation through (xp, fp), xp ascending (repeats allowed). Outside
// [xp.front, xp.back] the end values are held. Needs at least one point.
Eigen::ArrayXd interp_hold(const Eigen::ArrayXd& x, const Eigen::ArrayXd& xp,
                           const Eigen::ArrayXd& fp);

// Piecewise-linear interpolation through (xp, fp), xp ascending, extended beyond both ends by
// the straight line through the two first / two last points. Needs at least two points.
Eigen::ArrayXd interp_extrapolate(const Eigen::ArrayXd& x, const Eigen::ArrayXd& xp,
                                  const Eigen::ArrayXd& fp);

}  // namespace veltrano::numeric
