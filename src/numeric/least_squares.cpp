#include "numeric/least_squares.h"

#include <ceres/ceres.h>
#include <ceres/manifold.h>

#include <Eigen/Cholesky>
#include <Eigen/QR>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "numeric/cancel.h"
#include "numeric/normal_equations.h"
#include "numeric/parallel.h"

namespace veltrano::numeric {

namespace {

// The residual function as Ceres sees it, counting evaluations.
//
// A tall problem (m residuals, k parameters, m > k + 1) is handed to Ceres compressed to
// k + 1 residuals: with the thin QR J = Q·R, the residuals [Qᵀr ; ‖(I − QQᵀ)r‖] and the
// Jacobian [R ; 0] give exactly the same cost, gradient, JᵀJ and linear model ‖Jδ + r‖² as the
// full problem, so every trust-region step is the same, while Ceres's own per-step work no
// longer grows with m. An evaluation without Jacobian only needs the cost: [‖r‖, 0, …].
class CountingCost final : public ceres::CostFunction {
 public:
  // blocked: f may be called block by block; otherwise only for all rows at once. ahead: f
  // gives the same residuals with and without the Jacobian.
  CountingCost(const RowResidualFunction& f, bool blocked, bool ahead, int m, int k,
               int max_evaluations)
      : f_(f),
        blocked_(blocked),
        may_ahead_(ahead),
        m_(m),
        k_(k),
        max_(max_evaluations),
        compress_(m > k + 1) {
    set_num_residuals(compress_ ? k + 1 : m);
    mutable_parameter_block_sizes()->push_back(k);
    if (compress_) r_.resize(m);
    J_.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(k));
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    if (cancel_requested()) return false;  // the solve then ends with SolveCancelled
    if (count_ >= max_) {
      refused_ = true;
      return false;
    }
    ++count_;
    double* J = (jacobians != nullptr) ? jacobians[0] : nullptr;
    double* r_full = compress_ ? r_.data() : residuals;
    double* J_full = (J != nullptr) ? J_.data() : nullptr;  // column-major
    if (!(compress_ && blocked_) && !f_(parameters[0], 0, m_, r_full, J_full, m_)) return false;
    using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    if (!compress_) {
      if (!Eigen::Map<const Eigen::ArrayXd>(r_full, m_).allFinite()) return false;
      if (J == nullptr) return true;
      const Eigen::Map<const Eigen::MatrixXd> Jf(J_full, m_, k_);
      if (!Jf.allFinite()) return false;
      Eigen::Map<RowMat>(J, m_, k_) = Jf;  // Ceres wants row-major
      return true;
    }

    const Eigen::Map<const Eigen::VectorXd> r(r_full, m_);
    Eigen::Map<Eigen::VectorXd> out(residuals, k_ + 1);
    out.setZero();
    // JᵀJ, Jᵀr and ‖r‖², the rows of each block summed once it is done. Non-finite entries of
    // J or r show up in the diagonal or in ‖r‖².
    const double* p = parameters[0];
    if (blocked_) {
      // Ceres asks for the Jacobian at an accepted step right after the cost there: while most
      // steps are accepted, the cost evaluation also forms the Jacobian and its normal
      // equations, and the request that follows at the same parameters takes them as they are.
      // Every such request counts as paying, formed ahead or not, so that a fit whose first
      // steps were rejected takes up forming ahead again once its steps are accepted.
      const bool at_last_cost = J != nullptr && !last_cost_at_.empty() &&
                                std::memcmp(p, last_cost_at_.data(), sizeof(double) * k_) == 0;
      const bool hit = at_last_cost && ahead_;
      ahead_ = false;
      if (at_last_cost) ++ahead_hits_;
      if (!hit) {
        const bool ahead = may_ahead_ && J == nullptr && ahead_tried_ < 4 + 2 * ahead_hits_;
        double* Jw = (J != nullptr || ahead) ? J_.data() : nullptr;
        if (!evaluate_blocks(p, r_full, Jw)) return false;
        if (ahead) {
          ahead_ = true;
          ++ahead_tried_;
        }
        if (J == nullptr) last_cost_at_.assign(p, p + k_);
      }
    } else if (J_full != nullptr) {
      NormalEquations normal(J_full, r_full, m_, k_);
      normal.add_rows(m_);
      normal.finish(jtj_, jtr_, rr_);
    }
    if (J == nullptr) {
      // A NaN or infinite residual makes the sum non-finite.
      const double rr = r.squaredNorm();
      out[0] = std::sqrt(rr);
      return std::isfinite(rr);
    }
    const Eigen::Map<const Eigen::MatrixXd> Jf(J_full, m_, k_);
    const double rr = rr_;
    if (!std::isfinite(rr) || !jtj_.diagonal().allFinite()) return false;
    Eigen::Map<RowMat> Jc(J, k_ + 1, k_);
    Jc.setZero();
    if (!compress_normal(rr, out, Jc)) {
      // Rank-deficient or badly conditioned: the Householder QR is exact where the normal
      // equations are not.
      qr_.compute(Jf);
      qtr_ = qr_.householderQ().adjoint() * r;
      out.head(k_) = qtr_.head(k_);
      out[k_] = qtr_.tail(m_ - k_).norm();
      Jc.topRows(k_) = qr_.matrixQR().topRows(k_).triangularView<Eigen::Upper>();
    }
    return out.allFinite() && Jc.allFinite();
  }

  int count() const { return count_; }

  // The residuals (and, when J is not null, the Jacobian and its normal equations) block by
  // block on the free cores.
  bool evaluate_blocks(const double* p, double* r, double* J) const {
    std::atomic<bool> ok{true};
    const auto block = [&](std::size_t lo, std::size_t n) {
      const auto i = static_cast<Eigen::Index>(lo);
      // Once cancelled, the remaining blocks are skipped: the evaluation fails at once.
      if (cancel_requested()) {
        ok = false;
        return;
      }
      if (!f_(p, i, static_cast<Eigen::Index>(n), r + i, J ? J + i : nullptr, m_)) ok = false;
    };
    if (J == nullptr) {
      parallel_rows(static_cast<std::size_t>(m_), block);
      return ok;
    }
    NormalEquations normal(J, r, m_, k_);
    parallel_rows_ordered(static_cast<std::size_t>(m_), block, [&](std::size_t lo, std::size_t n) {
      normal.add_rows(static_cast<Eigen::Index>(lo + n));
    });
    normal.finish(jtj_, jtr_, rr_);
    return ok;
  }
  bool exhausted() const { return count_ >= max_; }
  // The solver asked for an evaluation beyond the limit: it had not converged within it.
  bool refused() const { return refused_; }

 private:
  // The compression from the normal equations of the column-scaled Jacobian (JᵀJ and Jᵀr
  // already in jtj_, jtr_): R from the Cholesky factor, Qᵀr = R⁻ᵀJᵀr, and the rest so that
  // ‖r̃‖ = ‖r‖ exactly. Refuses when the scaled JᵀJ is far from well conditioned.
  template <class OutMap, class JcMap>
  bool compress_normal(double rr, OutMap& out, JcMap& Jc) const {
    scale_ = jtj_.diagonal().cwiseSqrt();  // the column norms of J
    for (int j = 0; j < k_; ++j) {
      if (!(scale_[j] > 0.0)) return false;
    }
    const Eigen::VectorXd inv = scale_.cwiseInverse();
    llt_.compute(inv.asDiagonal() * jtj_ * inv.asDiagonal());
    if (llt_.info() != Eigen::Success) return false;
    const auto U = llt_.matrixU();
    double dmin = std::numeric_limits<double>::infinity(), dmax = 0;
    for (int j = 0; j < k_; ++j) {
      const double d = std::abs(llt_.matrixLLT()(j, j));
      dmin = std::min(dmin, d);
      dmax = std::max(dmax, d);
    }
    if (!(dmin > 1e-6 * dmax)) return false;  // condition of the scaled J above ~1e6
    // J = Js·S with Js = J·S⁻¹: JᵀJ = S·UᵀU·S, so R = U·S and Qᵀr = U⁻ᵀ·S⁻¹·Jᵀr.
    const Eigen::VectorXd qtr = U.transpose().solve(inv.asDiagonal() * jtr_);
    out.head(k_) = qtr;
    out[k_] = std::sqrt(std::max(0.0, rr - qtr.squaredNorm()));
    Jc.topRows(k_) = Eigen::MatrixXd(U) * scale_.asDiagonal();
    return true;
  }

  const RowResidualFunction& f_;
  bool blocked_, may_ahead_;
  int m_, k_;
  int max_;
  bool compress_;
  mutable int count_ = 0;
  mutable bool refused_ = false;
  mutable std::vector<double> r_, J_;
  mutable Eigen::HouseholderQR<Eigen::MatrixXd> qr_;
  mutable Eigen::VectorXd qtr_, scale_, jtr_;
  mutable Eigen::MatrixXd jtj_;
  mutable Eigen::LLT<Eigen::MatrixXd> llt_;
  mutable double rr_ = 0;
  // The point of the last cost evaluation, whether its Jacobian was formed there ahead, and
  // how often forming ahead was tried and how often a Jacobian was then asked for there.
  mutable bool ahead_ = false;
  mutable std::vector<double> last_cost_at_;
  mutable int ahead_tried_ = 0, ahead_hits_ = 0;
};

// Decides when a solve ends, beyond Ceres's own (tight) tolerances:
// - the evaluation budget is spent (rejected steps count too): abort;
// - the fit reproduces the data to rounding level: relative tests never end a solve whose cost
//   keeps shrinking towards zero (a constant series fitted by a peak that widens forever);
// - the fit has settled by the classic relative tolerances (MINPACK's defaults): then a few more
//   steps polish it. Near a true minimum they converge fast and give the last digits; a fit
//   still crawling along a valley just stops after them.
class StopRule final : public ceres::IterationCallback {
 public:
  StopRule(const CountingCost& cost, const double* x, int k) : cost_(cost), x_(x), k_(k) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary& it) override {
    if (cost_.exhausted() || cancel_requested()) return ceres::SOLVER_ABORT;
    if (it.iteration == 0) floor_ = 1e-28 * it.cost;
    if (it.cost <= floor_) return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
    if (polish_left_ >= 0) {
      return polish_left_-- == 0 ? ceres::SOLVER_TERMINATE_SUCCESSFULLY : ceres::SOLVER_CONTINUE;
    }
    if (it.iteration > 0 && it.step_is_successful) {
      double xn = 0;
      for (int i = 0; i < k_; ++i) xn += x_[i] * x_[i];
      costs_.push_back(it.cost);
      const std::size_t n = costs_.size();
      // A crawl: after many steps the cost still falls, but by a negligible amount over the
      // last ones (typically parameters running off to infinity while the curve barely
      // changes). Early plateaus are left alone: a fit often crosses one before it drops.
      const bool stagnant =
          n >= kCrawlAfter && costs_[n - 1 - kWindow] - it.cost <= kWindowTol * it.cost;
      const bool settled = std::abs(it.cost_change) <= kLooseTol * it.cost ||
                           it.step_norm <= kLooseTol * (std::sqrt(xn) + kLooseTol) ||
                           it.gradient_max_norm <= 1e-10 || stagnant;
      if (settled) polish_left_ = kPolishIterations - 1;
    }
    return ceres::SOLVER_CONTINUE;
  }

 private:
  static constexpr double kLooseTol = 1.5e-8;
  static constexpr int kPolishIterations = 8;
  static constexpr std::size_t kWindow = 20;
  static constexpr double kWindowTol = 1e-5;
  static constexpr std::size_t kCrawlAfter = 60;  // successful steps
  std::vector<double> costs_;                     // after each successful step
  const CountingCost& cost_;
  const double* x_;
  int k_;
  double floor_ = 0;
  int polish_left_ = -1;
};

std::string fmt_int(int v) { return std::to_string(v); }

}  // namespace

static LeastSquaresResult solve_impl(const RowResidualFunction& f, bool blocked, bool ahead,
                                     int num_residuals, std::vector<double> p0,
                                     const LeastSquaresOptions& options) {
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

  // Ceres logs a failed evaluation at an accepted point through glog; here that is an
  // ordinary failed fit, reported to the caller, so keep the console quiet.
  static std::once_flag quiet;
  std::call_once(quiet, [] { FLAGS_minloglevel = google::GLOG_FATAL; });

  CountingCost cost(f, blocked, ahead, num_residuals, k, std::max(1, options.max_evaluations));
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

  StopRule stop(cost, p0.data(), k);
  ceres::Solver::Options so;
  so.minimizer_type = ceres::TRUST_REGION;
  so.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  // Ceres sees at most k + 1 rows (see CountingCost): QR costs nothing there and keeps the
  // ill-conditioned thermal-lens steps accurate.
  so.linear_solver_type = ceres::DENSE_QR;
  so.num_threads = 1;
  so.logging_type = ceres::SILENT;
  so.minimizer_progress_to_stdout = false;
  so.max_num_iterations = std::max(1, options.max_evaluations);
  so.max_num_consecutive_invalid_steps = 50;
  so.function_tolerance = 1e-15;
  so.parameter_tolerance = 1e-14;
  so.gradient_tolerance = 1e-16;
  so.update_state_every_iteration = true;  // the stop rule reads the parameters
  so.callbacks.push_back(&stop);
  // Ceres keeps a bounded solve feasible by projecting each step onto the box. A long first
  // step then pins a width at its lower bound, where the peak vanishes from the data and never
  // comes back; a small first region keeps the early steps short. (Dogleg steps were tried for
  // the bounded fits: faster on noisy thermal-lens data, but their fixed regularisation floor
  // made clean transients of small θ crawl along the intensity–θ–offset valley for seconds.)
  if (options.bounds) so.initial_trust_region_radius = 10.0;

  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);

  if (cancel_requested()) throw SolveCancelled();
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
      StopRule again(cost, p0.data(), k);
      so.callbacks = {&again};
      ceres::Solver::Summary refine;
      ceres::Solve(so, &problem, &refine);
      if (cancel_requested()) throw SolveCancelled();
      if (cost.exhausted() && refine.termination_type != ceres::CONVERGENCE &&
          refine.termination_type != ceres::USER_SUCCESS) {
        throw FitError("o ajuste não convergiu em " + fmt_int(options.max_evaluations) +
                       " avaliações do modelo");
      }
      summary.final_cost = refine.final_cost;
    }
  }

  if (cost.refused()) {
    throw FitError("o ajuste não convergiu em " + fmt_int(options.max_evaluations) +
                   " avaliações do modelo");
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

static LeastSquaresResult solve_checked(const RowResidualFunction& f, bool blocked, bool ahead,
                                        int num_residuals, std::vector<double> p0,
                                        const LeastSquaresOptions& options) {
  try {
    return solve_impl(f, blocked, ahead, num_residuals, std::move(p0), options);
  } catch (const std::bad_alloc&) {
    // A series too large for memory is a failed fit like any other.
    throw FitError("memória insuficiente para o ajuste");
  }
}

LeastSquaresResult solve_least_squares(const ResidualFunction& f, int num_residuals,
                                       std::vector<double> p0, const LeastSquaresOptions& options) {
  const RowResidualFunction whole = [&f](const double* p, Eigen::Index, Eigen::Index, double* r,
                                         double* J, Eigen::Index) { return f(p, r, J); };
  return solve_checked(whole, false, false, num_residuals, std::move(p0), options);
}

LeastSquaresResult solve_least_squares_rows(const RowResidualFunction& f, int num_residuals,
                                            std::vector<double> p0,
                                            const LeastSquaresOptions& options,
                                            bool same_residuals) {
  return solve_checked(f, true, same_residuals, num_residuals, std::move(p0), options);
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
  bool refused = false;  // the solver wanted more evaluations than the limit allows
  ResidualFunction f = [&](const double* q, double* r, double* J) -> bool {
    p.assign(q, q + k);
    if (used >= budget) {
      refused = true;
      return false;
    }
    if (cancel_requested()) return false;
    ++used;
    Eigen::ArrayXd yhat = model(x, p);
    if (yhat.size() != m) return false;
    Eigen::Map<Eigen::ArrayXd>(r, m) = yhat - y;
    if (J == nullptr) return true;
    for (int j = 0; j < k; ++j) {
      if (cancel_requested()) return false;
      if (used >= budget) {
        refused = true;
        return false;
      }
      ++used;
      const double h = (q[j] != 0.0) ? root_eps * std::abs(q[j]) : root_eps;
      p[j] = q[j] + h;
      const double step = p[j] - q[j];  // the step actually representable
      Eigen::ArrayXd y2 = model(x, p);
      p[j] = q[j];
      if (y2.size() != m) return false;
      for (int i = 0; i < m; ++i) J[i + j * m] = (y2[i] - yhat[i]) / step;
    }
    return true;
  };
  // The budget is enforced inside f; the solver's own count only has to stay out of its way.
  LeastSquaresOptions inner = options;
  inner.max_evaluations = budget + 1;
  try {
    LeastSquaresResult res = solve_least_squares(f, m, std::move(p0), inner);
    if (refused) throw FitError("");  // reported below with the limit
    res.evaluations = used;
    return res;
  } catch (const FitError&) {
    if (refused || used >= budget) {
      throw FitError("o ajuste não convergiu em " + fmt_int(budget) + " avaliações do modelo");
    }
    throw;
  }
}

}  // namespace veltrano::numeric
