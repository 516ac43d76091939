#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// dy/dx of sampled data with uneven spacing: second-order central differences inside,
// one-sided first differences at both ends. Needs at least 2 samples (throws
// std::invalid_argument otherwise); repeated x values give inf/NaN as IEEE arithmetic does.
Eigen::ArrayXd gradient(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y);

}  // namespace veltrano::numeric
