/*
 * Checks two pentadiagonal solvers, a factor-then-solve class and a one-call function, against
 * Eigen's dense LDLT. The same bands go to the solvers and, expanded to a full matrix, to Eigen,
 * so the solutions should agree to rounding. All-zero systems must raise an error instead of
 * returning a result.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "numeric/banded.h"

using Eigen::ArrayXd;
using veltrano::numeric::Pentadiagonal;

namespace {

// A diagonally dominant symmetric pentadiagonal matrix with uneven entries.
Pentadiagonal make(Eigen::Index n) {
  // The clamp keeps the second band's length at 0 for n = 1, where n - 2 would be -1.
  Pentadiagonal a{ArrayXd(n), ArrayXd(std::max<Eigen::Index>(n - 1, 0)),
                  ArrayXd(std::max<Eigen::Index>(n - 2, 0))};
  for (Eigen::Index i = 0; i < n; ++i) a.diag[i] = 7 + std::sin(1.3 * i);
  for (Eigen::Index i = 0; i + 1 < n; ++i) a.sub1[i] = -2 + std::cos(0.7 * i);
  for (Eigen::Index i = 0; i + 2 < n; ++i) a.sub2[i] = 1 + 0.5 * std::sin(0.4 * i);
  return a;
}

Eigen::MatrixXd dense(const Pentadiagonal& a) {
  const Eigen::Index n = a.diag.size();
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index i = 0; i < n; ++i) m(i, i) = a.diag[i];
  // Each band entry is mirrored across the diagonal: sub1[i] couples unknowns i and i + 1.
  for (Eigen::Index i = 0; i + 1 < n; ++i) m(i + 1, i) = m(i, i + 1) = a.sub1[i];
  for (Eigen::Index i = 0; i + 2 < n; ++i) m(i + 2, i) = m(i, i + 2) = a.sub2[i];
  return m;
}

}  // namespace

TEST(Banded, BothSolversMatchADenseSolve) {
  for (Eigen::Index n : {1, 2, 3, 5, 15, 16, 17, 18, 40, 101, 400}) {
    const Pentadiagonal a = make(n);
    const ArrayXd b = ArrayXd::LinSpaced(n, -1, 2).sin() + 0.3;
    const Eigen::VectorXd ref = dense(a).ldlt().solve(b.matrix());
    const ArrayXd x1 = veltrano::numeric::PentadiagonalLDLT(a).solve(b);
    const ArrayXd x2 = veltrano::numeric::solve_pentadiagonal(a, b);
    EXPECT_LT((x1 - ref.array()).abs().maxCoeff(), 1e-12) << n;
    EXPECT_LT((x2 - ref.array()).abs().maxCoeff(), 1e-12) << n;
  }
}

TEST(Banded, SingularSystemsThrow) {
  for (Eigen::Index n : {4, 40}) {
    Pentadiagonal a{ArrayXd::Zero(n), ArrayXd::Zero(n - 1), ArrayXd::Zero(n - 2)};
    // The factorization throws on construction, before any right-hand side is given.
    EXPECT_THROW(veltrano::numeric::PentadiagonalLDLT{a}, std::runtime_error);
    EXPECT_THROW(veltrano::numeric::solve_pentadiagonal(a, ArrayXd::Ones(n)), std::runtime_error);
  }
}
