#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Least-squares polynomial of a given degree, held in a centred and scaled variable so that
// fits over large abscissae (wavenumbers, times in µs) stay well conditioned. A rank-deficient
// design (fewer distinct x than coefficients) gets the minimum-norm solution.
class Polynomial {
 public:
  static Polynomial fit(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, int degree);
  Eigen::ArrayXd operator()(const Eigen::ArrayXd& x) const;

 private:
  double shift_ = 0, scale_ = 1;
  Eigen::VectorXd c_;  // in powers of (x - shift) / scale, lowest first
};

}  // namespace veltrano::numeric
