#include "core/experimental/standard_errors.h"

#include <Eigen/Dense>
#include <cmath>
#include <exception>
#include <limits>

#include "numeric/cancel.h"

namespace veltrano {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

StandardErrors undefined(std::size_t k, const char* why) {
  return {std::vector<double>(k, kNaN), why};
}

bool all_finite(const ArrayXd& a) { return a.allFinite(); }

// Central difference of f in parameter j with step h.
bool central(const ModelFunction& f, const ArrayXd& x, std::vector<double> p, std::size_t j,
             double h, ArrayXd& out) {
  if (numeric::cancel_requested()) throw FitCancelled();
  const double pj = p[j];
  p[j] = pj + h;
  const ArrayXd up = f(x, p);
  p[j] = pj - h;
  const ArrayXd down = f(x, p);
  if (up.size() != x.size() || down.size() != x.size()) return false;
  // The step actually taken, as the sum and difference were rounded.
  const double span = (pj + h) - (pj - h);
  out = (up - down) / span;
  return all_finite(out);
}

// ∂f/∂p_j: two central differences (h and h/2) combined by Richardson's rule, so the
// truncation error is of fourth order and a relative step of 1e-3 keeps rounding small. When
// the two differ by more than a few per cent the step is too wide for the model's curvature
// (or leaves its domain), and it shrinks tenfold, down to the plain central-difference step.
bool derivative(const ModelFunction& f, const ArrayXd& x, const std::vector<double>& p,
                std::size_t j, ArrayXd& out) {
  const double scale = p[j] != 0.0 && std::isfinite(p[j]) ? std::abs(p[j]) : 1.0;
  const double smallest = std::cbrt(std::numeric_limits<double>::epsilon()) * scale;
  for (double h = 1e-3 * scale; h >= smallest; h *= 0.1) {
    ArrayXd d1, d2;
    if (!central(f, x, p, j, h, d1) || !central(f, x, p, j, 0.5 * h, d2)) continue;
    const double gap = (d1 - d2).matrix().norm();
    if (gap <= 0.05 * d2.matrix().norm()) {
      out = (4.0 * d2 - d1) / 3.0;
      return true;
    }
  }
  return central(f, x, p, j, smallest, out);
}

}  // namespace

StandardErrors standard_errors(const ModelFunction& f, const ArrayXd& x, const ArrayXd& y,
                               const std::vector<double>& p) {
  const std::size_t k = p.size();
  if (k == 0) return {};
  const Eigen::Index n = y.size();
  if (!f || x.size() != n)
    return undefined(k, "Erros-padrão indefinidos: o modelo não pôde ser avaliado na solução.");
  if (n <= static_cast<Eigen::Index>(k))
    return undefined(k, "Erros-padrão indefinidos: são necessários mais pontos que parâmetros.");
  try {
    const ArrayXd fit = f(x, p);
    if (fit.size() != n || !all_finite(fit) || !all_finite(y))
      return undefined(k, "Erros-padrão indefinidos: o modelo não pôde ser avaliado na solução.");
    const double ss_res = (y - fit).square().sum();
    const double s2 = ss_res / static_cast<double>(n - static_cast<Eigen::Index>(k));

    // Columns scaled to unit length, so the rank test does not depend on the parameters' units.
    Eigen::MatrixXd J(n, static_cast<Eigen::Index>(k));
    Eigen::VectorXd norm(static_cast<Eigen::Index>(k));
    for (std::size_t j = 0; j < k; ++j) {
      ArrayXd d;
      if (!derivative(f, x, p, j, d))
        return undefined(k, "Erros-padrão indefinidos: o modelo não é derivável na solução.");
      const auto c = static_cast<Eigen::Index>(j);
      norm[c] = d.matrix().norm();
      if (!(norm[c] > 0.0) || !std::isfinite(norm[c]))
        return undefined(k,
                         "Erros-padrão indefinidos: o problema é singular (um parâmetro não "
                         "altera o modelo ou depende dos outros).");
      J.col(c) = d.matrix() / norm[c];
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(J, Eigen::ComputeFullV);
    const Eigen::VectorXd& sv = svd.singularValues();
    // The Jacobian is known to about 1e-10 relative; below this a direction is not determined.
    if (!(sv[sv.size() - 1] > 1e-8 * sv[0]))
      return undefined(k,
                       "Erros-padrão indefinidos: o problema é singular (um parâmetro não altera "
                       "o modelo ou depende dos outros).");
    const Eigen::MatrixXd& V = svd.matrixV();
    const Eigen::VectorXd inv2 = sv.array().square().inverse().matrix();
    StandardErrors out;
    out.values.resize(k);
    for (std::size_t j = 0; j < k; ++j) {
      const auto r = static_cast<Eigen::Index>(j);
      const double var = s2 * V.row(r).array().square().matrix().dot(inv2);
      out.values[j] = std::sqrt(var) / norm[r];
    }
    return out;
  } catch (const FitCancelled&) {
    throw;
  } catch (const std::exception&) {
    return undefined(k, "Erros-padrão indefinidos: o modelo não pôde ser avaliado na solução.");
  }
}

}  // namespace veltrano
