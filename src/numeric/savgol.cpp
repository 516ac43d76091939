#include "numeric/savgol.h"

#include <Eigen/QR>
#include <stdexcept>

#include "numeric/fft.h"

namespace veltrano::numeric {

namespace {
// Vandermonde matrix of the positions t (scaled to about [-1, 1]) up to `order`.
Eigen::MatrixXd vandermonde(const Eigen::ArrayXd& t, int order) {
  Eigen::MatrixXd v(t.size(), order + 1);
  v.col(0).setOnes();
  for (int k = 1; k <= order; ++k) v.col(k) = v.col(k - 1).array() * t;
  return v;
}
}  // namespace

Eigen::ArrayXd savgol_filter(const Eigen::ArrayXd& y, Eigen::Index window, int order) {
  const Eigen::Index n = y.size();
  if (window % 2 == 0 || window < 1 || order < 0 || order >= window || window > n) {
    throw std::invalid_argument("savgol_filter: invalid window/order for the signal length");
  }
  const Eigen::Index half = window / 2;
  const double scale = half > 0 ? static_cast<double>(half) : 1.0;
  // Positions -half .. half, scaled; the polynomial value at the centre is c0.
  const Eigen::ArrayXd pos = Eigen::ArrayXd::LinSpaced(window, -half, half) / scale;
  const Eigen::MatrixXd v = vandermonde(pos, order);
  const Eigen::MatrixXd pinv =
      v.completeOrthogonalDecomposition().solve(Eigen::MatrixXd::Identity(window, window));
  const Eigen::ArrayXd kernel = pinv.row(0).transpose().array();

  Eigen::ArrayXd out(n);
  correlate_valid(y, kernel, out.data() + half);
  if (half > 0) {
    // Edge rows: evaluate the window polynomial at the first / last half positions.
    const Eigen::MatrixXd edge = vandermonde(pos.head(half), order) * pinv;  // half x window
    out.head(half) = (edge * y.head(window).matrix()).array();
    const Eigen::MatrixXd edge_end = vandermonde(pos.tail(half), order) * pinv;
    out.tail(half) = (edge_end * y.tail(window).matrix()).array();
  }
  return out;
}

}  // namespace veltrano::numeric
