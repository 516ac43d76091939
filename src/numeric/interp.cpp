#include "numeric/interp.h"

#include <algorithm>
#include <stdexcept>

namespace veltrano::numeric {

namespace {
// Index j of the segment [xp[j], xp[j+1]] used for v, clamped to the first / last segment.
Eigen::Index segment(const Eigen::ArrayXd& xp, double v) {
  const double* b = xp.data();
  const double* e = b + xp.size();
  Eigen::Index j = static_cast<Eigen::Index>(std::upper_bound(b, e, v) - b) - 1;
  return std::clamp<Eigen::Index>(j, 0, xp.size() - 2);
}
}  // namespace

Eigen::ArrayXd interp_hold(const Eigen::ArrayXd& x, const Eigen::ArrayXd& xp,
                           const Eigen::ArrayXd& fp) {
  const Eigen::Index m = xp.size();
  if (m < 1 || fp.size() != m) throw std::invalid_argument("interp_hold needs matching points");
  Eigen::ArrayXd out(x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    const double v = x[i];
    if (v < xp[0] || m == 1) {
      out[i] = fp[0];
    } else if (v >= xp[m - 1]) {
      out[i] = fp[m - 1];
    } else {
      const Eigen::Index j = segment(xp, v);
      const double t = (v - xp[j]) / (xp[j + 1] - xp[j]);
      out[i] = fp[j] + t * (fp[j + 1] - fp[j]);
    }
  }
  return out;
}

Eigen::ArrayXd interp_extrapolate(const Eigen::ArrayXd& x, const Eigen::ArrayXd& xp,
                                  const Eigen::ArrayXd& fp) {
  const Eigen::Index m = xp.size();
  if (m < 2 || fp.size() != m) {
    throw std::invalid_argument("interp_extrapolate needs at least two matching points");
  }
  Eigen::ArrayXd out(x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    // At the last abscissa the last value, even when that abscissa is repeated (the last
    // segment would then be vertical).
    if (x[i] == xp[m - 1]) {
      out[i] = fp[m - 1];
      continue;
    }
    const Eigen::Index j = segment(xp, x[i]);
    const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
    out[i] = fp[j] + slope * (x[i] - xp[j]);
  }
  return out;
}

}  // namespace veltrano::numeric
