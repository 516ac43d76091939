#pragma once

// Pieces of the thermal-lens averages that are worth testing on their own.

#include <Eigen/Core>
#include <optional>

namespace veltrano::experimental {

// Index of the first local maximum of a[from ..] strictly inside that tail (a flat top counts
// at its middle sample, the left one of two), whose value is >= 0. std::nullopt when none.
std::optional<Eigen::Index> first_nonnegative_peak(const Eigen::ArrayXd& a, Eigen::Index from);

}  // namespace veltrano::experimental
