#include "numeric/banded.h"

#include <cmath>
#include <stdexcept>

namespace veltrano::numeric {

void PentadiagonalLDLT::factor(const Pentadiagonal& a) {
  const Eigen::Index n = a.diag.size();
  if (a.sub1.size() != std::max<Eigen::Index>(n - 1, 0) ||
      a.sub2.size() != std::max<Eigen::Index>(n - 2, 0)) {
    throw std::invalid_argument("pentadiagonal bands of inconsistent length");
  }
  d_.resize(n);
  l1_.setZero(std::max<Eigen::Index>(n - 1, 0));
  l2_.setZero(std::max<Eigen::Index>(n - 2, 0));
  for (Eigen::Index i = 0; i < n; ++i) {
    double di = a.diag[i];
    if (i >= 1) di -= l1_[i - 1] * l1_[i - 1] * d_[i - 1];
    if (i >= 2) di -= l2_[i - 2] * l2_[i - 2] * d_[i - 2];
    if (di == 0.0 || !std::isfinite(di)) {
      throw std::runtime_error("singular banded system");
    }
    d_[i] = di;
    if (i + 1 < n) {
      double s = a.sub1[i];
      if (i >= 1) s -= l2_[i - 1] * l1_[i - 1] * d_[i - 1];
      l1_[i] = s / di;
    }
    if (i + 2 < n) l2_[i] = a.sub2[i] / di;
  }
}

Eigen::ArrayXd PentadiagonalLDLT::solve(const Eigen::ArrayXd& b) const {
  const Eigen::Index n = d_.size();
  if (b.size() != n) throw std::invalid_argument("right-hand side of wrong length");
  Eigen::ArrayXd z = b;
  for (Eigen::Index i = 1; i < n; ++i) {
    z[i] -= l1_[i - 1] * z[i - 1];
    if (i >= 2) z[i] -= l2_[i - 2] * z[i - 2];
  }
  z /= d_;
  for (Eigen::Index i = n - 2; i >= 0; --i) {
    z[i] -= l1_[i] * z[i + 1];
    if (i + 2 < n) z[i] -= l2_[i] * z[i + 2];
  }
  return z;
}

}  // namespace veltrano::numeric
