#include "core/experimental/standard_errors.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/experimental/model_kernels.h"
#include "core/experimental/models.h"
#include "numeric/cancel.h"
#include "numeric/normal_equations.h"

namespace veltrano {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

StandardErrors undefined(std::size_t k, const char* why) {
  return {std::vector<double>(k, kNaN), why};
}

bool all_finite(const ArrayXd& a) { return a.allFinite(); }

// Central difference of f in parameter j with step h; `bend` is |f(p+h) − 2f(p) + f(p−h)|
// against |f(p+h) − f(p−h)|, how far the model curves over the step.
bool central(const ModelFunction& f, const ArrayXd& x, const ArrayXd& at_p, std::vector<double> p,
             std::size_t j, double h, ArrayXd& out, double* bend = nullptr) {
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
  if (bend != nullptr) {
    const double rise = (up - down).matrix().norm();
    const double curve = (up - 2.0 * at_p + down).matrix().norm();
    *bend = curve > 0.0 ? curve / rise : 0.0;
  }
  return all_finite(out);
}

// ∂f/∂p_j by Ridders' extrapolation: central differences at steps h, h/2, h/4, … in a
// Neville tableau over even powers of h, keeping the entry whose neighbours agree best. A
// relative step 1e-3·|p| can be wide against the scale on which the parameter acts (a peak's
// centre far from zero beside a narrow width): the extrapolation removes the truncation it
// leaves, and a step over which the model bends by more than half its rise is cut tenfold
// first, as the differences across it say little (a narrow peak's two sides cancel).
bool derivative(const ModelFunction& f, const ArrayXd& x, const ArrayXd& at_p,
                const std::vector<double>& p, std::size_t j, ArrayXd& out) {
  const double scale = p[j] != 0.0 && std::isfinite(p[j]) ? std::abs(p[j]) : 1.0;
  const double smallest = std::cbrt(std::numeric_limits<double>::epsilon()) * scale;
  double h = 1e-3 * scale;
  ArrayXd first;
  for (double bend = 0.0;; h *= 0.1) {
    if (h < smallest) return central(f, x, at_p, p, j, smallest, out);
    // A step may also leave the model's domain on one side.
    if (central(f, x, at_p, p, j, h, first, &bend) && bend <= 0.5) break;
  }
  constexpr int kLevels = 10;
  constexpr double kSafe = 2.0;
  // Columns to 1e-11 give the errors to about 1e-10, where the fitted parameters' own last
  // digits take over.
  constexpr double kEnough = 1e-11;
  std::vector<ArrayXd> prev{first}, cur;
  double err = std::numeric_limits<double>::infinity();
  out = std::move(first);
  for (int i = 1; i < kLevels; ++i) {
    h *= 0.5;
    cur.assign(1, ArrayXd());
    if (!central(f, x, at_p, p, j, h, cur[0])) break;
    double fac = 4.0;
    for (int k = 1; k <= i; ++k, fac *= 4.0) {
      cur.push_back((fac * cur[k - 1] - prev[k - 1]) / (fac - 1.0));
      const double e = std::max((cur[k] - cur[k - 1]).matrix().norm(),
                                (cur[k] - prev[k - 1]).matrix().norm());
      if (e <= err) {
        err = e;
        out = cur[k];
      }
    }
    if (err <= kEnough * out.matrix().norm()) break;
    // Rounding has taken over once the tableau's diagonal moves by more than the best error.
    if ((cur[i] - prev[i - 1]).matrix().norm() >= kSafe * err) break;
    std::swap(prev, cur);
  }
  return all_finite(out);
}

// The exact Jacobian of a library model, or an empty function.
numeric::ResidualFunction library_jacobian(const ModelFunction& f, const ArrayXd& x,
                                           const ArrayXd& y, std::size_t k) {
  const LibraryModel* lib = f.target<LibraryModel>();
  if (lib == nullptr || !lib->kernel || static_cast<std::size_t>(lib->kernel->size()) != k ||
      y.size() != x.size())
    return {};
  const kernels::Kernel* kernel = lib->kernel.get();
  return [kernel, &x, &y](const double* p, double* r, double* J) {
    return kernel->residuals(x, y, p, r, J);
  };
}

}  // namespace

StandardErrors standard_errors(const ModelFunction& f, const ArrayXd& x, const ArrayXd& y,
                               const std::vector<double>& p) {
  return standard_errors(f, x, y, p, library_jacobian(f, x, y, p.size()));
}

StandardErrors standard_errors(const ModelFunction& f, const ArrayXd& x, const ArrayXd& y,
                               const std::vector<double>& p,
                               const numeric::ResidualFunction& exact) {
  const std::size_t k = p.size();
  if (k == 0) return {};
  const Eigen::Index n = y.size();
  if (!f || x.size() != n)
    return undefined(k, "Erros-padrão indefinidos: o modelo não pôde ser avaliado na solução.");
  if (n <= static_cast<Eigen::Index>(k))
    return undefined(k, "Erros-padrão indefinidos: são necessários mais pontos que parâmetros.");
  try {
    const auto kk = static_cast<Eigen::Index>(k);
    Eigen::MatrixXd J(n, kk);
    // The exact Jacobian's residuals give s² too, so the model is evaluated once.
    bool have_exact = false;
    ArrayXd resid(n), fit;
    if (exact && all_finite(y)) {
      if (numeric::cancel_requested()) throw FitCancelled();
      have_exact = exact(p.data(), resid.data(), J.data()) && resid.allFinite() && J.allFinite();
    }
    if (!have_exact) {
      fit = f(x, p);
      if (fit.size() != n || !all_finite(fit) || !all_finite(y))
        return undefined(k, "Erros-padrão indefinidos: o modelo não pôde ser avaliado na solução.");
      resid = y - fit;
    }
    const double s2 = resid.square().sum() / static_cast<double>(n - kk);

    // Columns scaled to unit length, so the rank test does not depend on the parameters' units.
    Eigen::VectorXd norm(kk);
    for (Eigen::Index c = 0; c < kk; ++c) {
      if (!have_exact) {
        ArrayXd d;
        if (!derivative(f, x, fit, p, static_cast<std::size_t>(c), d))
          return undefined(k, "Erros-padrão indefinidos: o modelo não é derivável na solução.");
        J.col(c) = d.matrix();
      }
      norm[c] = J.col(c).norm();
      if (!(norm[c] > 0.0) || !std::isfinite(norm[c]))
        return undefined(k,
                         "Erros-padrão indefinidos: o problema é singular (um parâmetro não "
                         "altera o modelo ou depende dos outros).");
    }
    StandardErrors out;
    out.values.resize(k);
    // Well conditioned (κ(J) ≤ 100): the eigen-decomposition of the scaled JᵀJ loses at most
    // κ²·ε, about 1e-12, and costs one pass over J instead of its QR.
    Eigen::MatrixXd jtj;
    Eigen::VectorXd jtr;
    double rr = 0.0;
    numeric::normal_equations(J.data(), resid.data(), n, static_cast<int>(k), jtj, jtr, rr);
    const Eigen::VectorXd inv_norm = norm.cwiseInverse();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(inv_norm.asDiagonal() * jtj *
                                                             inv_norm.asDiagonal());
    const Eigen::VectorXd& lam = eig.eigenvalues();  // ascending
    if (eig.info() == Eigen::Success && lam[0] > 1e-4 * lam[kk - 1]) {
      const Eigen::MatrixXd& V = eig.eigenvectors();
      const Eigen::VectorXd inv = lam.cwiseInverse();
      for (Eigen::Index r = 0; r < kk; ++r) {
        const double var = s2 * V.row(r).array().square().matrix().dot(inv);
        out.values[static_cast<std::size_t>(r)] = std::sqrt(var) / norm[r];
      }
      return out;
    }
    for (Eigen::Index c = 0; c < kk; ++c) J.col(c) /= norm[c];
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(J, Eigen::ComputeFullV);
    const Eigen::VectorXd& sv = svd.singularValues();
    // The Jacobian is known to about 1e-10 relative; below this a direction is not determined.
    if (!(sv[sv.size() - 1] > 1e-8 * sv[0]))
      return undefined(k,
                       "Erros-padrão indefinidos: o problema é singular (um parâmetro não altera "
                       "o modelo ou depende dos outros).");
    const Eigen::MatrixXd& V = svd.matrixV();
    const Eigen::VectorXd inv2 = sv.array().square().inverse().matrix();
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
