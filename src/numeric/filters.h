#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Moving minimum over w samples: output i is the minimum of inputs i - w/2 .. i - w/2 + w - 1,
// the end samples repeated beyond the series. O(n) whatever w (w >= 1).
Eigen::ArrayXd moving_minimum(const Eigen::ArrayXd& y, Eigen::Index w);

}  // namespace veltrano::numeric
