#include "numeric/least_squares.h"

#include <ceres/ceres.h>

#include <cmath>
#include <limits>

namespace veltrano::numeric {

namespace {

class CountingCost final : public ceres::CostFunction {
 public:
  CountingCost(const ResidualFunction& f, int m, int k, int max_evaluations)
      : f_(f), k_(k), max_(max_evaluations) {
    set_num_residuals(m);
    mutable_parameter_block_sizes()->push_back(k);
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    if (count_ >= max_) return false;
    ++count_;
    double* J = (jacobians != nullptr) ? jacobians[0] : nullptr;
    if (!f_(parameters[0], residuals, J)) return false;
    const int m = num_residuals();
    for (int i = 0; i < m; ++i) {
      if (!std::isfinite(residuals[i])) return false;
    }
    if (J != nullptr) {
      for (int i = 0; i < m * k_; ++i) {
        if (!std::isfinite(J[i])) return false;
      }
    }
    return true;
  }

  int count() const { return count_; }
  bool exhausted() const { return count_ >= max_; }

 private:
  const ResidualFunction& f_;
  int k_;
  int max_;
  mutable int count_ = 0;
};

// Ends the solve once the evaluation budget is spent (rejected steps count too).
class BudgetCallback final : public ceres::IterationCallback {
 public:
  explicit BudgetCallback(const CountingCost& cost) : cost_(cost) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
    return cost_.exhausted() ? ceres::SOLVER_ABORT : ceres::SOLVER_CONTINUE;
  }

 private:
  const CountingCost& cost_;
};

std::string fmt_int(int v) { return std::to_string(v); }

}  // namespace

LeastSquaresResult solve_least_squares(const ResidualFunction& f, int num_residuals,
                                       std::vector<double> p0, const LeastSquaresOptions& options) {
  const int k = static_cast<int>(p0.size());
  if (k == 0) throw FitError("nenhum parâmetro a ajustar");
  if (num_residuals < k) throw FitError("menos pontos do que parâmetros");
  for (double v : p0) {
    if (!std::isfinite(v)) throw FitError("ponto de partida não finito");
  }
  if (options.bounds) {
    const Bounds& b = *options.bounds;
    if (b.lower.size() != p0.size() || b.upper.size() != p0.size()) {
      throw FitError("limites com tamanho diferente do número de parâmetros");
    }
    for (int i = 0; i < k; ++i) {
      // NaN bounds fail these tests too.
      if (!(b.lower[i] < b.upper[i]))
        throw FitError("limites inferiores devem ser menores que os superiores");
      if (!(p0[i] >= b.lower[i] && p0[i] <= b.upper[i])) {
        throw FitError("ponto de partida fora dos limites");
      }
    }
  }

  CountingCost cost(f, num_residuals, k, std::max(1, options.max_evaluations));
  ceres::Problem::Options popts;
  popts.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(popts);
  problem.AddResidualBlock(&cost, nullptr, p0.data());
  if (options.bounds) {
    for (int i = 0; i < k; ++i) {
      if (std::isfinite(options.bounds->lower[i])) {
        problem.SetParameterLowerBound(p0.data(), i, options.bounds->lower[i]);
      }
      if (std::isfinite(options.bounds->upper[i])) {
        problem.SetParameterUpperBound(p0.data(), i, options.bounds->upper[i]);
      }
    }
  }

  BudgetCallback budget(cost);
  ceres::Solver::Options so;
  so.minimizer_type = ceres::TRUST_REGION;
  so.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  so.linear_solver_type = ceres::DENSE_QR;
  so.num_threads = 1;
  so.logging_type = ceres::SILENT;
  so.minimizer_progress_to_stdout = false;
  so.max_num_iterations = std::max(1, options.max_evaluations);
  so.max_num_consecutive_invalid_steps = 50;
  so.function_tolerance = 1e-12;
  so.parameter_tolerance = 1e-10;
  so.gradient_tolerance = 1e-14;
  so.callbacks.push_back(&budget);

  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);

  if (summary.termination_type != ceres::CONVERGENCE) {
    if (cost.exhausted()) {
      throw FitError("o ajuste não convergiu em " + fmt_int(options.max_evaluations) +
                     " avaliações do modelo");
    }
    if (summary.num_successful_steps == 0 && summary.termination_type == ceres::FAILURE) {
      throw FitError("o modelo não pode ser avaliado no ponto de partida");
    }
    throw FitError("o ajuste não convergiu");
  }
  for (double v : p0) {
    if (!std::isfinite(v)) throw FitError("o ajuste produziu parâmetros não finitos");
  }
  LeastSquaresResult out;
  out.params = std::move(p0);
  out.evaluations = cost.count();
  out.cost = summary.final_cost;
  return out;
}

void check_fit_data(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, std::size_t num_params) {
  if (x.size() != y.size()) throw FitError("x e y têm tamanhos diferentes");
  if (static_cast<std::size_t>(y.size()) < num_params) {
    throw FitError("menos pontos do que parâmetros");
  }
  if (!x.allFinite() || !y.allFinite()) throw FitError("os dados contêm NaN ou infinito");
}

LeastSquaresResult curve_fit(const CurveModel& model, const Eigen::ArrayXd& x,
                             const Eigen::ArrayXd& y, std::vector<double> p0,
                             const LeastSquaresOptions& options) {
  check_fit_data(x, y, p0.size());
  const int m = static_cast<int>(y.size());
  const int k = static_cast<int>(p0.size());
  const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
  std::vector<double> p(k);
  int budget = std::max(1, options.max_evaluations);
  int used = 0;
  ResidualFunction f = [&](const double* q, double* r, double* J) -> bool {
    p.assign(q, q + k);
    if (used >= budget) return false;
    ++used;
    Eigen::ArrayXd yhat = model(x, p);
    if (yhat.size() != m) return false;
    Eigen::Map<Eigen::ArrayXd>(r, m) = yhat - y;
    if (J == nullptr) return true;
    for (int j = 0; j < k; ++j) {
      if (used >= budget) return false;
      ++used;
      const double h = (q[j] != 0.0) ? root_eps * std::abs(q[j]) : root_eps;
      p[j] = q[j] + h;
      const double step = p[j] - q[j];  // the step actually representable
      Eigen::ArrayXd y2 = model(x, p);
      p[j] = q[j];
      if (y2.size() != m) return false;
      for (int i = 0; i < m; ++i) J[i * k + j] = (y2[i] - yhat[i]) / step;
    }
    return true;
  };
  // The budget is enforced inside f; the solver's own count only has to stay out of its way.
  LeastSquaresOptions inner = options;
  inner.max_evaluations = budget + 1;
  try {
    LeastSquaresResult res = solve_least_squares(f, m, std::move(p0), inner);
    res.evaluations = used;
    return res;
  } catch (const FitError&) {
    if (used >= budget) {
      throw FitError("o ajuste não convergiu em " + fmt_int(budget) + " avaliações do modelo");
    }
    throw;
  }
}

}  // namespace veltrano::numeric
