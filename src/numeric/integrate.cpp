/*
 * Integrates sampled data in one pass, either to a single total from parabolas or to a running sum
 * of trapezoids; both paths first require equal lengths.
 */
#include "numeric/integrate.h"

#include <stdexcept>

namespace veltrano::numeric {

namespace {
void check_sizes(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
}
}  // namespace

double simpson(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y) {
  check_sizes(x, y);
  const Eigen::Index n = y.size();
  if (n < 2) return 0.0;
  // Handled apart because the even-count correction below reads sample n - 3.
  if (n == 2) return 0.5 * (x[1] - x[0]) * (y[0] + y[1]);
  // Pairs of intervals cover samples 0 .. last; with an even count the last interval is left.
  const Eigen::Index last = (n % 2 == 1) ? n - 1 : n - 2;
  double sum = 0.0;
  for (Eigen::Index i = 0; i + 2 <= last; i += 2) {
    // h0 and h1 are divisors, so x must not repeat within a pair.
    const double h0 = x[i + 1] - x[i];
    const double h1 = x[i + 2] - x[i + 1];
    const double hs = h0 + h1;
    sum += hs / 6.0 *
           ((2.0 - h1 / h0) * y[i] + hs * hs / (h0 * h1) * y[i + 1] + (2.0 - h0 / h1) * y[i + 2]);
  }
  // Integrates the parabola through the last three samples over the final interval only; unit
  // spacing gives weights 5/12, 2/3 and -1/12.
  if (n % 2 == 0) {
    const double h0 = x[n - 2] - x[n - 3];
    const double h1 = x[n - 1] - x[n - 2];
    const double alpha = (2.0 * h1 * h1 + 3.0 * h0 * h1) / (6.0 * (h0 + h1));
    const double beta = (h1 * h1 + 3.0 * h0 * h1) / (6.0 * h0);
    const double eta = h1 * h1 * h1 / (6.0 * h0 * (h0 + h1));
    sum += alpha * y[n - 1] + beta * y[n - 2] - eta * y[n - 3];
  }
  return sum;
}

Eigen::ArrayXd cumulative_trapezoid(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y) {
  check_sizes(x, y);
  const Eigen::Index n = y.size();
  Eigen::ArrayXd out(n);
  double acc = 0.0;
  for (Eigen::Index k = 0; k < n; ++k) {
    // Sample 0 has no interval behind it, so out[0] stays 0.
    if (k > 0) acc += (x[k] - x[k - 1]) * (y[k] + y[k - 1]) / 2.0;
    out[k] = acc;
  }
  return out;
}

}  // namespace veltrano::numeric
