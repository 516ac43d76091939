#pragma once

// Rules the data view applies to one series besides the engine's own operations.

#include <Eigen/Core>
#include <string_view>

namespace veltrano::experimental {

// Normalisation chosen by the text of the selector, recognised by substring in this order:
// "Pico" (by the largest absolute value), "Área"/"Area" (by the area under y, Simpson),
// "Min-Max" (to [0, 1]), "Z-Score" (mean 0, standard deviation 1 with divisor n). Any other
// text, or a rule whose divisor vanishes, leaves y unchanged.
Eigen::ArrayXd normalize(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, std::string_view method);

// Running integral of y over x by the trapezoid rule, starting at 0.
Eigen::ArrayXd running_integral(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y);

}  // namespace veltrano::experimental
