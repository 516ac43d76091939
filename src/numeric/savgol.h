#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Savitzky–Golay smoothing with polynomial edges: inside, the value at the centre of the
// least-squares polynomial of `order` over `window` samples; the first and last window/2
// outputs come from the polynomial fitted to the first / last `window` samples.
// Requires an odd window with order < window <= y.size() (std::invalid_argument otherwise).
Eigen::ArrayXd savgol_filter(const Eigen::ArrayXd& y, Eigen::Index window, int order);

}  // namespace veltrano::numeric
