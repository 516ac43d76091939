/*
 * Small statistics and ordering helpers that leave their input untouched: the median works on a
 * copy, and sorting yields an index list that take can apply to several parallel arrays.
 */
#include "numeric/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace veltrano::numeric {

double stddev(const Eigen::ArrayXd& v, int ddof) {
  const Eigen::Index n = v.size();
  if (n - ddof <= 0) return std::numeric_limits<double>::quiet_NaN();
  const double m = v.mean();
  return std::sqrt((v - m).square().sum() / static_cast<double>(n - ddof));
}

double median(const Eigen::ArrayXd& v) {
  const Eigen::Index n = v.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> s(v.data(), v.data() + n);
  const auto mid = s.begin() + n / 2;
  // Afterwards nothing before mid exceeds *mid, so for an even count the lower middle is the
  // largest of that front part: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
  std::nth_element(s.begin(), mid, s.end());
  if (n % 2 == 1) return *mid;
  const double upper = *mid;
  const double lower = *std::max_element(s.begin(), mid);
  return 0.5 * (lower + upper);
}

std::vector<Eigen::Index> stable_argsort(const Eigen::ArrayXd& v) {
  std::vector<Eigen::Index> idx(static_cast<std::size_t>(v.size()));
  std::iota(idx.begin(), idx.end(), Eigen::Index{0});
  std::stable_sort(idx.begin(), idx.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return v[a] < v[b]; });
  return idx;
}

Eigen::ArrayXd take(const Eigen::ArrayXd& v, const std::vector<Eigen::Index>& order) {
  Eigen::ArrayXd out(static_cast<Eigen::Index>(order.size()));
  for (std::size_t i = 0; i < order.size(); ++i) out[static_cast<Eigen::Index>(i)] = v[order[i]];
  return out;
}

}  // namespace veltrano::numeric
