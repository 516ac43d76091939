/*
 * Maps x onto [-1, 1], solves a least-squares system over powers of the mapped variable, and
 * evaluates with the same shift and scale, without which the coefficients have no meaning.
 */
#include "numeric/polyfit.h"

#include <Eigen/QR>
#include <cmath>
#include <stdexcept>

namespace veltrano::numeric {

Polynomial Polynomial::fit(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, int degree) {
  if (degree < 0 || x.size() != y.size() || x.size() == 0) {
    throw std::invalid_argument("polynomial fit needs matching, non-empty samples");
  }
  Polynomial p;
  const double lo = x.minCoeff(), hi = x.maxCoeff();
  p.shift_ = 0.5 * (lo + hi);
  // Samples from 1000 to 1200 give shift 1100 and scale 100; a single distinct x has no
  // half-range, so 1.0 avoids dividing by zero.
  p.scale_ = (hi > lo) ? 0.5 * (hi - lo) : 1.0;
  const Eigen::ArrayXd t = (x - p.shift_) / p.scale_;
  Eigen::MatrixXd a(x.size(), degree + 1);
  a.col(0).setOnes();
  for (int k = 1; k <= degree; ++k) a.col(k) = a.col(k - 1).array() * t;
  p.c_ = a.completeOrthogonalDecomposition().solve(y.matrix());
  if (!p.c_.allFinite()) throw std::runtime_error("polynomial fit failed");
  return p;
}

Eigen::ArrayXd Polynomial::operator()(const Eigen::ArrayXd& x) const {
  const Eigen::ArrayXd t = (x - shift_) / scale_;
  Eigen::ArrayXd v = Eigen::ArrayXd::Constant(x.size(), c_[c_.size() - 1]);
  for (Eigen::Index k = c_.size() - 2; k >= 0; --k) v = v * t + c_[k];
  return v;
}

}  // namespace veltrano::numeric
