// Bounded multi-start fits of thermal-lens transients.

#include "core/experimental/thermal_lens.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "core/experimental/model_kernels.h"
#include "core/experimental/models.h"
#include "core/experimental/standard_errors.h"
#include "numeric/cancel.h"
#include "numeric/parallel.h"

namespace veltrano {

namespace {

// Fits thermal-lens transients by running a bounded least-squares fit from a grid of starting
// points and keeping the best R². A grid builder reads rough estimates off the data,
// multi_start_fit runs the starts and picks a winner, and the calling fit turns the winning
// parameters into an equation text, derived values and standard errors. The parameter order is the
// same throughout: amplitude, theta, tc, then the offset where the model has one. A result needs
// its func and params set before fill_common and standard_errors run, because both take the curve
// from them.
constexpr int kMaxEvaluations = 20000;
constexpr double kStopR2 = 0.9985;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Wraps shen_full as a three-parameter model for KernelOf. Only p has the template type; m, M and
// V stay fixed during a fit and are not among the fitted parameters.
struct FShenFull {
  static constexpr int K = 3;
  double m = 1, M = 1, V = 1;
  template <class T>
  T operator()(double t, const T* p) const {
    return kernels::shen_full(t, p[0], p[1], p[2], m, M, V);
  }
};

// The format must consume exactly one double. Text beyond 63 characters would be cut by snprintf,
// which the short formats used here do not reach.
std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// I_0 and I_inf come from the fitted curve at the first and last x, not from the measured y. They
// are therefore the start and end values only when x ascends, and x must not be empty.
void fill_common(ThermalLensResult& out, const ArrayXd& x, const std::string& model) {
  const ArrayXd fitted = out.func(x, out.params);
  const double i0 = fitted[0];
  const double iinf = fitted[fitted.size() - 1];
  out.derived["I_0"] = i0;
  out.derived["I_inf"] = iinf;
  out.derived["Irel"] = std::abs(i0) > 1e-30 ? iinf / i0 : std::numeric_limits<double>::quiet_NaN();
  out.derived["theta"] = out.params[1];
  out.derived["tc"] = out.params[2];
  out.derived["model"] = model;
  out.derived["eq"] = out.equation;
}

}  // namespace

// Works in two phases: the parallel part fills one outcome per start, then a serial pass chooses
// among them. An empty grid or a grid of failures returns found = false, which callers must test
// before using params.
MultiStartResult multi_start_fit(const kernels::Kernel& kernel, const ArrayXd& x, const ArrayXd& y,
                                 const std::vector<std::vector<double>>& grid,
                                 const numeric::Bounds& bounds, double budget_seconds) {
  using Clock = std::chrono::steady_clock;
  // One clock covers all starts. It is read only after a start has finished, so the budget does
  // not cut short a fit that is already running.
  const auto start = Clock::now();
  numeric::LeastSquaresOptions opts;
  opts.max_evaluations = kMaxEvaluations;
  opts.bounds = bounds;
  // The starts are fitted on all cores; their results are then taken in grid order with the
  // serial rules (the first better R² wins; stop after a start that reaches kStopR2 or once the
  // time is spent), so the result is the serial one. A start that reaches kStopR2 ends the
  // handing out of later starts, which the serial search would not have tried.
  struct Outcome {
    std::optional<std::vector<double>> params;  // none: the fit failed
    double r2 = 0;
    Clock::time_point done;
  };
  const std::size_t n = grid.size();
  std::vector<Outcome> outcomes(n);
  std::atomic<std::size_t> last{n};
  numeric::parallel_indices(
      n,
      [&](std::size_t i) {
        // Each task writes only to its own slot of a vector that is already full size, so the
        // slots need no lock.
        Outcome& o = outcomes[i];
        try {
          if (numeric::cancel_requested()) throw numeric::SolveCancelled();
          o.params = kernels::fit_kernel(kernel, x, y, grid[i], opts).params;
          o.r2 = ExperimentalEngine::_r2(y, kernel.evaluate(x, *o.params));
        } catch (const numeric::FitError&) {
          // Clears params also when the error came after they were stored, during the evaluation
          // or the R².
          o.params.reset();
        } catch (const numeric::SolveCancelled&) {
          o.params.reset();
          last.store(0);  // nothing more is handed out
          return;
        }
        o.done = Clock::now();
        const bool stop =
            o.params && (o.r2 > kStopR2 ||
                         std::chrono::duration<double>(o.done - start).count() > budget_seconds);
        if (stop) {
          // Lowers last to the smallest stopping index. A failed exchange reloads cur, and the
          // loop ends once another start has stored a smaller one. If starts 9 and 4 both stop,
          // last ends at 4 in either order; a plain store could raise it back to 9.
          std::size_t cur = last.load();
          while (i < cur && !last.compare_exchange_weak(cur, i)) {
          }
        }
      },
      &last);
  // Must come before the outcomes are read: a cancelled start leaves empty params and would
  // otherwise pass for a failed fit.
  if (numeric::cancel_requested()) throw FitCancelled();
  MultiStartResult best;
  // Starting at minus infinity lets even a negative R² win, while a NaN R² compares false and is
  // never chosen.
  best.r2 = -kInf;
  for (std::size_t i = 0; i < n; ++i) {
    Outcome& o = outcomes[i];
    ++best.starts_tried;
    if (!o.params) continue;  // skipped without looking at the clock
    if (o.r2 > best.r2) {
      best.r2 = o.r2;
      best.params = std::move(*o.params);
      best.found = true;
    }
    const double elapsed = std::chrono::duration<double>(o.done - start).count();
    // Later starts that also finished are ignored. If start 4 is the first to stop, with 0.9990,
    // it wins over start 9 with 0.9995, as it would in a serial search.
    if (best.r2 > kStopR2 || elapsed > budget_seconds) break;
  }
  if (!best.found) best.r2 = 0;
  return best;
}

StartGrid thermal_lens_grid(const ArrayXd& x, const ArrayXd& y, bool offset) {
  const Eigen::Index n = y.size();
  const double I0 = y[0] == 0.0 ? y.abs().maxCoeff() : y[0];
  const double r = std::abs(I0) > 1e-30 ? y[n - 1] / I0 : 0.5;
  // At long times the model tends to I0·(1 − θ)², so θ = 1 − √r. A signal falling from 1 to 0.81
  // gives 0.1, and one rising to 1.21 gives −0.1. The floor keeps the root defined when the ratio
  // is negative.
  const double theta_e = 1.0 - std::sqrt(std::max(r, 1e-6));
  const double S = x[n - 1] - x[0];
  const double tc_e = S / 4.0;
  const double C_e = y.minCoeff();

  StartGrid grid;
  for (double fi : {1.0, 1.3, 0.6}) {
    // The negative factors also try the opposite sign of theta: an estimate of 0.1 gives 0.02,
    // 0.1, 0.18, −0.05 and −0.1. With three amplitudes and five tc values this makes 75 starts, tc
    // varying fastest.
    for (double ft : {0.2, 1.0, 1.8, -0.5, -1.0}) {
      for (double fc : {0.05, 0.3, 1.0, 3.0, 0.01}) {
        std::vector<double> p0{std::abs(I0) * fi, theta_e * ft, tc_e * fc};
        if (offset) p0.push_back(C_e);
        grid.starts.push_back(std::move(p0));
      }
    }
  }
  grid.bounds = numeric::Bounds{{0.0, -20.0, 1e-12}, {kInf, 20.0, 5.0 * S}};
  // The fourth parameter needs its own pair of bounds so that they match the length of each start;
  // infinities leave it free.
  if (offset) {
    grid.bounds.lower.push_back(-kInf);
    grid.bounds.upper.push_back(kInf);
  }
  return grid;
}

StartGrid shen_full_grid(const ArrayXd& x, const ArrayXd& y) {
  const Eigen::Index n = y.size();
  const double I0 = y[0] == 0.0 ? y.abs().maxCoeff() : y[0];
  const double r = y[0] == 0.0 ? 0.7 : y[n - 1] / y[0];
  // Doubling undoes the θ/2 of the equation, taking the arctan as 1: r = 0.81 gives 0.2. The floor
  // of 0.05 keeps the starts distinct and positive for a flat or rising signal.
  const double theta_e = std::max(0.05, 2.0 * (1.0 - std::sqrt(std::max(r, 1e-6))));
  const double S0 = x[n - 1] - x[0];
  // A zero span becomes 1, so the tc starts and their upper bound stay positive.
  const double S = S0 == 0.0 ? 1.0 : S0;
  const double tc_e = S / 4.0;
  StartGrid grid;
  for (double fi : {1.0, 1.2}) {
    for (double ft : {0.3, 1.0, 2.0, 4.0}) {
      for (double fc : {0.05, 0.2, 0.6, 1.5, 4.0}) {
        grid.starts.push_back({std::abs(I0) * fi, theta_e * ft, tc_e * fc});
      }
    }
  }
  grid.bounds = numeric::Bounds{{0.0, -50.0, 1e-12}, {kInf, 50.0, 10.0 * S}};
  return grid;
}

ThermalLensResult fit_thermal_lens(const ModelEntry& model, const ArrayXd& x, const ArrayXd& y) {
  const std::string failure =
      "Ajuste de Lente Térmica falhou em todos os pontos de partida.\n"
      "Verifique se os dados correspondem a um sinal I(t) de LT.";
  const bool offset = model.id == ModelId::ThermalLensOffset;
  // The grid builder reads the first and last samples, so empty or mismatched input has to stop
  // here.
  if (y.size() == 0 || x.size() != y.size()) throw UserError(failure);

  const StartGrid grid = thermal_lens_grid(x, y, offset);
  const MultiStartResult best = multi_start_fit(*model.kernel, x, y, grid.starts, grid.bounds);
  if (!best.found) throw UserError(failure);

  ThermalLensResult out;
  out.params = best.params;
  out.func = model.function;
  out.r2 = best.r2;
  out.equation = "I(t) = " + fmt("%.4e", out.params[0]) + " · [1 − " + fmt("%.4f", out.params[1]) +
                 " / (1 + 2·" + fmt("%.4e", out.params[2]) + "/t)]²";
  if (offset) out.equation += " + " + fmt("%.4e", out.params[3]);
  fill_common(out, x, model.label);
  out.std_errors = standard_errors(out.func, x, y, out.params);
  return out;
}

ThermalLensResult ExperimentalEngine::fit_thermal_lens_robust(const ArrayXd& x, const ArrayXd& y,
                                                              std::string_view model) const {
  // Any other text means the model with offset.
  const ModelEntry* m = find_model(model);
  if (m == nullptr || !m->thermal_lens) m = &model_entry(ModelId::ThermalLensOffset);
  try {
    return fit_thermal_lens(*m, x, y);
  } catch (const numeric::SolveCancelled&) {
    // multi_start_fit already turns a cancel during the starts into FitCancelled; this converts
    // one that surfaces elsewhere, so callers see a single type.
    throw FitCancelled();
  }
}

ThermalLensResult ExperimentalEngine::fit_shen_full(const ArrayXd& x, const ArrayXd& y, double m,
                                                    std::optional<double> M, double V,
                                                    std::optional<double> beam_radius) const {
  const std::string failure = "Ajuste Shen completo falhou em todos os pontos de partida.";
  if (y.size() == 0 || x.size() != y.size()) throw UserError(failure);
  const ShenFullFunction shen = make_shen_full(m, M, V);

  const StartGrid grid = shen_full_grid(x, y);
  // Built from the geometry held by shen, because the fit uses this kernel while the derived
  // values and errors use shen. Both must describe the same curve.
  const kernels::KernelOf<FShenFull> kernel(
      FShenFull{shen.geometry.m, shen.geometry.M, shen.geometry.V});
  const MultiStartResult best = multi_start_fit(kernel, x, y, grid.starts, grid.bounds);
  if (!best.found) throw UserError(failure);

  ThermalLensResult out;
  out.params = best.params;
  out.func = shen;
  out.r2 = best.r2;
  const double tc = out.params[2];
  std::optional<double> D;
  // D needs a nonzero radius and a positive tc. A radius of 2 with tc = 0.5 gives 4 / 2 = 2;
  // otherwise the "D" key is left out of derived.
  if (beam_radius && *beam_radius != 0.0 && tc > 0.0) {
    D = (*beam_radius) * (*beam_radius) / (4.0 * tc);
  }
  out.equation = "I(t)=I0·[1−(θ/2)·arctan(2mV/(((1+2M)²+V²)(tc/2t)+1+2m+V²))]²\n";
  out.equation += "I0=" + fmt("%.4e", out.params[0]) + "  θ=" + fmt("%.4f", out.params[1]) +
                  "  tc=" + fmt("%.4e", tc) + "\n";
  out.equation += "m=" + fmt("%g", shen.geometry.m) + "  M=" + fmt("%g", shen.geometry.M) +
                  "  V=" + fmt("%g", shen.geometry.V);
  if (D) out.equation += "\nD = ωₑ²/(4·tc) = " + fmt("%.4e", *D);
  fill_common(out, x, model_entry(ModelId::ShenFull).label);
  out.derived["m"] = shen.geometry.m;
  out.derived["M"] = shen.geometry.M;
  out.derived["V"] = shen.geometry.V;
  if (D) out.derived["D"] = *D;
  out.std_errors = standard_errors(out.func, x, y, out.params);
  return out;
}

}  // namespace veltrano
