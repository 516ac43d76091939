#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Savitzky–Golay smoothing with polynomial edges: inside, the value at the centre of the
// least-squares polynomial of `order` over `window` samples; the first and last window/2
// outputs come from the polynomial fitted to the first / last `window` samples.
// Requires an odd window with order < window <= y.size() (std::invalid_argument otherwise).
Eigen::ArrayXd savgol_filter(const Eigen::ArrayXd& y, Eigen::Index window, int order);

// Its inside: out[i] = Σⱼ k[j]·y[i + j] for i <= n - k.size(), the bits of correlate_valid at
// every vector level, for y anywhere in memory (the vector loops start on its first cache line).
// Requires 1 <= k.size() <= n; out must not overlap y.
void savgol_interior(const double* y, Eigen::Index n, const Eigen::ArrayXd& k, double* out);

}  // namespace veltrano::numeric
