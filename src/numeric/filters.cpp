#include "numeric/filters.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace veltrano::numeric {

Eigen::ArrayXd moving_minimum(const Eigen::ArrayXd& y, Eigen::Index w) {
  if (w < 1) throw std::invalid_argument("moving_minimum window must be positive");
  const Eigen::Index n = y.size();
  Eigen::ArrayXd out(n);
  if (n == 0) return out;
  const Eigen::Index half = w / 2;
  auto at = [&](Eigen::Index k) { return y[std::clamp<Eigen::Index>(k, 0, n - 1)]; };
  // Monotonic deque of extended-sequence indices whose values increase from front to back.
  std::deque<Eigen::Index> q;
  Eigen::Index next = -half;  // next extended index to push
  for (Eigen::Index i = 0; i < n; ++i) {
    const Eigen::Index lo = i - half;
    const Eigen::Index hi = lo + w - 1;
    while (next <= hi) {
      const double v = at(next);
      while (!q.empty() && !(at(q.back()) < v)) q.pop_back();
      q.push_back(next++);
    }
    while (q.front() < lo) q.pop_front();
    out[i] = at(q.front());
  }
  return out;
}

}  // namespace veltrano::numeric
