/*
 * Estimates slopes from sample differences, rejecting bad sizes before any indexing.
 */
#include "numeric/gradient.h"

#include <stdexcept>

namespace veltrano::numeric {

Eigen::ArrayXd gradient(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y) {
  const Eigen::Index n = y.size();
  if (n < 2 || x.size() != n) {
    throw std::invalid_argument("gradient needs at least 2 samples of equal length");
  }
  Eigen::ArrayXd d(n);
  d[0] = (y[1] - y[0]) / (x[1] - x[0]);
  d[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
  for (Eigen::Index i = 1; i + 1 < n; ++i) {
    const double a = x[i] - x[i - 1];
    const double b = x[i + 1] - x[i];
    // Neighbouring slopes weighted by the opposite interval's width: x = 0, 1, 3 with y = 0, 1, 9
    // gives (9 - 0 + 3) / 6 = 2.
    d[i] = (a * a * y[i + 1] - b * b * y[i - 1] + (b * b - a * a) * y[i]) / (a * b * (a + b));
  }
  return d;
}

}  // namespace veltrano::numeric
