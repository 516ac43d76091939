#pragma once

// Nonlinear least squares over Ceres: unbounded Levenberg–Marquardt and bounded trust-region
// fits, both with a hard limit on the number of model evaluations. Ceres stays behind this
// header so that callers do not pay for its includes.

#include <Eigen/Core>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrano::numeric {

// A fit that did not produce parameters; what() is a short Portuguese reason that callers
// may show after their own prefix.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A solve stopped because the work running it was cancelled (cancel_requested(), see
// numeric/cancel.h): it gives no parameters. Not a FitError, so that no caller takes it for a
// failed fit and tries the next one.
class SolveCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "ajuste cancelado"; }
};

// Residuals r (m values) at parameters p (k values). When J is not null it receives the
// Jacobian dr/dp, column-major m×k (J[i + j·m] = ∂rᵢ/∂pⱼ). Return false when the point cannot
// be evaluated.
using ResidualFunction = std::function<bool(const double* p, double* r, double* J)>;

struct Bounds {
  std::vector<double> lower, upper;  // ±infinity for an open side
};

struct LeastSquaresOptions {
  int max_evaluations = 30000;   // every residual evaluation counts, with or without Jacobian
  std::optional<Bounds> bounds;  // absent: Levenberg–Marquardt without bounds
};

struct LeastSquaresResult {
  std::vector<double> params;
  int evaluations = 0;
  double cost = 0;  // ½·Σr² at params
};

// Minimises ½·Σr² from p0. Throws FitError when the start lies outside the bounds (or the
// bounds are empty), when the start cannot be evaluated, or when no convergence is reached
// within the evaluation limit; SolveCancelled once the work is cancelled (checked before every
// evaluation and every block of one).
LeastSquaresResult solve_least_squares(const ResidualFunction& f, int num_residuals,
                                       std::vector<double> p0, const LeastSquaresOptions& options);

// The residuals of the rows [lo, lo + n) at p into r (n values) and, when J is not null, their
// Jacobian rows with leading dimension ld (J[i + j·ld]). Every block must give exactly what a
// whole evaluation gives for its rows.
using RowResidualFunction = std::function<bool(const double* p, Eigen::Index lo, Eigen::Index n,
                                               double* r, double* J, Eigen::Index ld)>;

// The same solve with the residuals evaluated block by block on the free cores, while the
// calling thread sums the normal equations of the blocks already done (in the order of a
// serial evaluation, so the result does not depend on the number of threads).
// same_residuals: f gives the same residuals whether or not it forms the Jacobian, so that a
// cost evaluation may form it ahead for the Jacobian request that usually follows.
LeastSquaresResult solve_least_squares_rows(const RowResidualFunction& f, int num_residuals,
                                            std::vector<double> p0,
                                            const LeastSquaresOptions& options,
                                            bool same_residuals);

// Curve fit of y ≈ model(x, p) with a forward-difference Jacobian (k + 1 evaluations per
// Jacobian, all counted). Also rejects non-finite data and fewer samples than parameters.
using CurveModel =
    std::function<Eigen::ArrayXd(const Eigen::ArrayXd& x, const std::vector<double>& p)>;
LeastSquaresResult curve_fit(const CurveModel& model, const Eigen::ArrayXd& x,
                             const Eigen::ArrayXd& y, std::vector<double> p0,
                             const LeastSquaresOptions& options);

// Checks shared by every curve fit; throws FitError.
void check_fit_data(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, std::size_t num_params);

}  // namespace veltrano::numeric
