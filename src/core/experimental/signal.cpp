/*
 * Rescales or integrates a single series for display, each function returning a new array and
 * leaving its inputs untouched; the normalisation rules are tried in turn and the first match
 * returns.
 */
#include "core/experimental/signal.h"

#include <cmath>

#include "core/experimental_engine.h"
#include "numeric/integrate.h"
#include "numeric/stats.h"

namespace veltrano::experimental {

namespace {
bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
}  // namespace

Eigen::ArrayXd normalize(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                         std::string_view method) {
  // The extreme values below need at least one element.
  if (y.size() == 0) return y;
  if (has(method, "Pico")) {
    const double peak = y.abs().maxCoeff();
    return peak > 0 ? Eigen::ArrayXd(y / peak) : y;
  }
  if (has(method, "Área") || has(method, "Area")) {
    const double area = ExperimentalEngine::calculate_integral(x, y);
    // The area keeps its sign, so a negative one flips the curve: y = 4 with area -2 becomes -2.
    // The explicit array type gives both branches a common type.
    return std::abs(area) > 1e-30 ? Eigen::ArrayXd(y / area) : y;
  }
  if (has(method, "Min-Max")) {
    const double lo = y.minCoeff(), span = y.maxCoeff() - lo;
    return span > 0 ? Eigen::ArrayXd((y - lo) / span) : y;
  }
  if (has(method, "Z-Score")) {
    const double sd = numeric::stddev(y, 0);
    return sd > 0 ? Eigen::ArrayXd((y - y.mean()) / sd) : y;
  }
  return y;
}

Eigen::ArrayXd running_integral(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y) {
  if (x.size() != y.size()) throw UserError("x e y devem ter o mesmo número de pontos.");
  return numeric::cumulative_trapezoid(x, y);
}

}  // namespace veltrano::experimental
