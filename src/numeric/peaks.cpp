/*
 * Scans the samples once for candidate peaks, then thins that list through optional filters.
 * find_peaks drives the other functions, each stage taking the list the previous one left. The
 * lists stay in ascending order, which select_by_distance relies on.
 */
#include "numeric/peaks.h"

#include <algorithm>
#include <numeric>

namespace veltrano::numeric {

using Eigen::Index;

std::vector<Index> local_maxima(const Eigen::ArrayXd& y) {
  std::vector<Index> out;
  const Index n = y.size();
  Index i = 1;
  while (i < n - 1) {
    if (y[i - 1] < y[i]) {
      Index ahead = i + 1;
      while (ahead < n - 1 && y[ahead] == y[i]) ++ahead;
      if (y[ahead] < y[i]) {
        // The plateau runs from i to ahead − 1: equal samples at 3 to 6 give ahead = 7 and the
        // peak (3 + 7 − 1) / 2 = 4.
        out.push_back((i + ahead - 1) / 2);
        i = ahead;
        continue;
      }
    }
    ++i;
  }
  return out;
}

Eigen::ArrayXd peak_prominences(const Eigen::ArrayXd& y, const std::vector<Index>& peaks) {
  const Index n = y.size();
  Eigen::ArrayXd prom(static_cast<Index>(peaks.size()));
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const Index p = peaks[k];
    const double h = y[p];
    double left_min = h;
    for (Index i = p; i >= 0; --i) {
      // Equal heights do not end the walk, and a NaN neither ends it nor changes the minimum, as
      // comparisons with it are false.
      if (y[i] > h) break;
      left_min = std::min(left_min, y[i]);
    }
    double right_min = h;
    for (Index i = p; i < n; ++i) {
      if (y[i] > h) break;
      right_min = std::min(right_min, y[i]);
    }
    prom[static_cast<Index>(k)] = h - std::max(left_min, right_min);
  }
  return prom;
}

namespace {

std::vector<Index> select_by_distance(const Eigen::ArrayXd& y, const std::vector<Index>& peaks,
                                      long distance) {
  const std::size_t np = peaks.size();
  std::vector<std::size_t> order(np);
  std::iota(order.begin(), order.end(), 0);
  // Highest first; among equal heights the later peak goes first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double ya = y[peaks[a]], yb = y[peaks[b]];
    if (ya != yb) return ya > yb;
    return a > b;
  });
  std::vector<char> keep(np, 1);
  for (std::size_t j : order) {
    // A removed peak removes nothing itself: with distance 3 and falling peaks at 10, 12 and 14,
    // 10 drops 12, and 14 stays.
    if (!keep[j]) continue;
    for (std::size_t k = j; k-- > 0 && peaks[j] - peaks[k] < distance;) keep[k] = 0;
    for (std::size_t k = j + 1; k < np && peaks[k] - peaks[j] < distance; ++k) keep[k] = 0;
  }
  std::vector<Index> out;
  for (std::size_t j = 0; j < np; ++j) {
    if (keep[j]) out.push_back(peaks[j]);
  }
  return out;
}

}  // namespace

std::vector<Index> find_peaks(const Eigen::ArrayXd& y, const PeakCriteria& criteria) {
  std::vector<Index> peaks = local_maxima(y);
  if (criteria.height) {
    const double hmin = *criteria.height;
    std::erase_if(peaks, [&](Index p) { return !(y[p] >= hmin); });
  }
  // Two maxima are at least 2 samples apart, so a distance of 1 or less would remove nothing.
  if (criteria.distance && *criteria.distance > 1) {
    peaks = select_by_distance(y, peaks, *criteria.distance);
  }
  if (criteria.prominence) {
    // Measured on the whole of y, so peaks already filtered out still bound the bases.
    const Eigen::ArrayXd prom = peak_prominences(y, peaks);
    std::vector<Index> kept;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      if (prom[static_cast<Index>(k)] >= *criteria.prominence) kept.push_back(peaks[k]);
    }
    peaks = std::move(kept);
  }
  return peaks;
}

}  // namespace veltrano::numeric
