#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Symmetric pentadiagonal matrix in band storage: diag (n), sub1 (n - 1, A[i+1][i]),
// sub2 (n - 2, A[i+2][i]). Smaller sizes are allowed for n < 3.
struct Pentadiagonal {
  Eigen::ArrayXd diag, sub1, sub2;
};

// LDL^T factorisation of a symmetric pentadiagonal matrix without pivoting: O(n) time and
// memory. Meant for the symmetric positive definite systems of penalised smoothers; a zero or
// non-finite pivot makes factor() throw std::runtime_error.
class PentadiagonalLDLT {
 public:
  PentadiagonalLDLT() = default;
  explicit PentadiagonalLDLT(const Pentadiagonal& a) { factor(a); }
  void factor(const Pentadiagonal& a);
  Eigen::ArrayXd solve(const Eigen::ArrayXd& b) const;
  Eigen::Index size() const { return d_.size(); }

 private:
  Eigen::ArrayXd d_, l1_, l2_;
};

// Solves A x = b once: the factorisation and the forward substitution run in one sweep and
// the back substitution in a second, without keeping the factor. Same failures as factor().
// Reusing one solver for a sequence of systems of the same size reuses its buffers.
class PentadiagonalSolver {
 public:
  Eigen::ArrayXd solve(const Pentadiagonal& a, const Eigen::ArrayXd& b);

 private:
  Eigen::ArrayXd tl1_, tl2_, tzd_, bl1_, bl2_, bzd_;
};
Eigen::ArrayXd solve_pentadiagonal(const Pentadiagonal& a, const Eigen::ArrayXd& b);

}  // namespace veltrano::numeric
