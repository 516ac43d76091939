#pragma once

#include <Eigen/Core>
#include <optional>

namespace veltrano::numeric {

// Cubic smoothing spline in Reinsch's sense: among all twice-differentiable g with
// sum (g(x_i) - y_i)^2 <= s, the one with least integral of g''^2. Returns its values at x.
// x must be strictly increasing and everything finite; otherwise (or when the smoothing
// parameter cannot be found) there is no spline and std::nullopt is returned.
std::optional<Eigen::ArrayXd> smoothing_spline(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                               double s);

// Values at x of the natural cubic spline minimising sum (y_i - g(x_i))^2 + lam * int g''^2
// (x strictly increasing, at least 3 samples, lam >= 0). Throws std::runtime_error when the
// banded system is singular.
Eigen::ArrayXd penalised_spline(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, double lam);

}  // namespace veltrano::numeric
