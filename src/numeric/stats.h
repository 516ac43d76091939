#pragma once

#include <Eigen/Core>
#include <vector>

namespace veltrano::numeric {

// Standard deviation with divisor n - ddof (NaN when n - ddof <= 0).
double stddev(const Eigen::ArrayXd& v, int ddof = 0);

// Median (mean of the two middle values for an even count); NaN for no values.
double median(const Eigen::ArrayXd& v);

// Permutation that sorts v ascending; equal values keep their order.
std::vector<Eigen::Index> stable_argsort(const Eigen::ArrayXd& v);

// v reordered by a permutation.
Eigen::ArrayXd take(const Eigen::ArrayXd& v, const std::vector<Eigen::Index>& order);

}  // namespace veltrano::numeric
