#pragma once

// Peak detection on sampled data. A peak is a sample higher than both neighbours; a flat top
// of equal samples counts once, at its middle sample (rounded down); the end samples are
// never peaks. NaN samples are never peaks and never border one.

#include <Eigen/Core>
#include <optional>
#include <vector>

namespace veltrano::numeric {

struct PeakCriteria {
  std::optional<double> height;      // keep peaks with y ≥ height
  std::optional<long> distance;      // peaks at least this many samples apart; the higher wins
  std::optional<double> prominence;  // keep peaks with prominence ≥ this
};

// Indices of the local maxima, ascending.
std::vector<Eigen::Index> local_maxima(const Eigen::ArrayXd& y);

// Height of each peak above the higher of its two bases; a base is the lowest sample between
// the peak and the nearest strictly higher sample on that side (or the series end).
Eigen::ArrayXd peak_prominences(const Eigen::ArrayXd& y, const std::vector<Eigen::Index>& peaks);

// Local maxima filtered by height, then distance, then prominence; ascending indices.
std::vector<Eigen::Index> find_peaks(const Eigen::ArrayXd& y, const PeakCriteria& criteria = {});

}  // namespace veltrano::numeric
