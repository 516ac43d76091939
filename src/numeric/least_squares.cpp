#include "numeric/least_squares.h"

#include <ceres/ceres.h>
#include <ceres/manifold.h>

#include <cmath>
#include <limits>
#include <mutex>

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

// Ends the solve once the evaluation budget is spent (rejected steps count too), and accepts
// a fit that reproduces the data to rounding level: relative tests never end a solve whose
// cost keeps shrinking towards zero (a constant series fitted by a peak that widens forever).
class BudgetCallback final : public ceres::IterationCallback {
 public:
  BudgetCallback(const CountingCost& cost, double cost_floor) : cost_(cost), floor_(cost_floor) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& it) override {
    if (cost_.exhausted()) return ceres::SOLVER_ABORT;
    if (it.cost <= floor_) return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
    return ceres::SOLVER_CONTINUE;
  }

 private:
  const CountingCost& cost_;
  double floor_;
};

std::string fmt_int(int v) { return std::to_string(v); }

constexpr int kPolishIterations = 10;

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

  double cost_floor = 0;
  // Ceres logs a failed evaluation at an accepted point through glog; here that is an
  // ordinary failed fit, reported to the caller, so keep the console quiet.
  static std::once_flag quiet;
  std::call_once(quiet, [] { FLAGS_minloglevel = google::GLOG_FATAL; });

  CountingCost cost(f, num_residuals, k, std::max(1, options.max_evaluations));
  {
    // Ceres reports a start it cannot evaluate on stderr; catch it here instead (this
    // evaluation counts like any other).
    std::vector<double> r(static_cast<std::size_t>(num_residuals));
    std::vector<double> J(static_cast<std::size_t>(num_residuals) * static_cast<std::size_t>(k));
    const double* blocks[] = {p0.data()};
    double* jac[] = {J.data()};
    if (!cost.Evaluate(blocks, r.data(), jac)) {
      throw FitError("o modelo não pode ser avaliado no ponto de partida");
    }
    double start_cost = 0;
    for (double v : r) start_cost += 0.5 * v * v;
    cost_floor = 1e-28 * start_cost;
  }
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

  BudgetCallback budget(cost, cost_floor);
  ceres::Solver::Options so;
  so.minimizer_type = ceres::TRUST_REGION;
  so.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  so.linear_solver_type = ceres::DENSE_QR;
  so.num_threads = 1;
  so.logging_type = ceres::SILENT;
  so.minimizer_progress_to_stdout = false;
  so.max_num_iterations = std::max(1, options.max_evaluations);
  so.max_num_consecutive_invalid_steps = 50;
  // Relative tolerances like the classic MINPACK defaults: a fit that still crawls at this
  // rate has settled for practical purposes.
  so.function_tolerance = 1.5e-8;
  so.parameter_tolerance = 1.5e-8;
  so.gradient_tolerance = 1e-10;
  so.callbacks.push_back(&budget);
  // Ceres keeps a bounded solve feasible by projecting each step onto the box. A long first
  // step then pins a width at its lower bound, where the peak vanishes from the data and never
  // comes back; a cautious start keeps the early steps short.
  if (options.bounds) so.initial_trust_region_radius = 10.0;

  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);

  if (summary.termination_type != ceres::CONVERGENCE &&
      summary.termination_type != ceres::USER_SUCCESS) {
    if (cost.exhausted()) {
      throw FitError("o ajuste não convergiu em " + fmt_int(options.max_evaluations) +
                     " avaliações do modelo");
    }
    if (summary.num_successful_steps == 0 && summary.termination_type == ceres::FAILURE) {
      throw FitError("o modelo não pode ser avaliado no ponto de partida");
    }
    throw FitError("o ajuste não convergiu");
  }

  // Projected steps converge slowly once a parameter rests on its bound: the step is computed
  // as if it could move on. Hold such parameters on the bound and finish the others freely.
  if (options.bounds && !cost.exhausted()) {
    std::vector<int> held;
    for (int i = 0; i < k; ++i) {
      const double lo = options.bounds->lower[i], hi = options.bounds->upper[i];
      if (p0[i] <= lo + 1e-10 * std::max(1.0, std::abs(lo))) {
        p0[i] = lo;
        held.push_back(i);
      } else if (p0[i] >= hi - 1e-10 * std::max(1.0, std::abs(hi))) {
        p0[i] = hi;
        held.push_back(i);
      }
    }
    if (static_cast<int>(held.size()) == k) {
      problem.SetParameterBlockConstant(p0.data());
    } else if (!held.empty()) {
      problem.SetManifold(p0.data(), new ceres::SubsetManifold(k, held));
      ceres::Solver::Summary refine;
      ceres::Solve(so, &problem, &refine);
      summary.final_cost = refine.final_cost;
    }
  }

  // Polish: a few nearly Gauss–Newton steps with tight tolerances. Near a true minimum they
  // converge fast and give the last digits; a crawling fit just stops after them.
  if (!cost.exhausted() && !problem.IsParameterBlockConstant(p0.data())) {
    so.function_tolerance = 1e-15;
    so.parameter_tolerance = 1e-14;
    so.gradient_tolerance = 1e-16;
    so.max_num_iterations = kPolishIterations;
    ceres::Solver::Summary polish;
    ceres::Solve(so, &problem, &polish);
    summary.final_cost = polish.final_cost;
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
