// Named fits, the best-of-all search and the shape-driven search.

#include "core/experimental/fitting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <numbers>
#include <optional>

#include "core/experimental/model_kernels.h"
#include "core/experimental/models.h"
#include "core/experimental/standard_errors.h"
#include "numeric/gradient.h"
#include "numeric/parallel.h"
#include "numeric/peaks.h"

namespace veltrano {

namespace {

// Fits curve models to an (x, y) series and keeps the one with the highest R². apply_fit either
// fits one named model, fits the whole registry in parallel, or takes the shape-driven route:
// _signature reduces the data to flags, _priority turns the flags into a trial order, and the
// trials stop at the first very good fit. Each route takes its starting values from _p0_for and
// runs the solver through _try or _try_smart. Nothing is stored between calls, and a failed fit
// shows up as an empty result rather than an exception.
constexpr int kMaxEvaluations = 30000;
// apply_fit compares these two strings with fit_type byte for byte to pick a search; other text is
// looked up as a model name.
constexpr const char* kSmart = "Ajuste Inteligente (IA)";
constexpr const char* kAuto = "Automático (Melhor Ajuste)";

// Pearson correlation; nullopt when undefined (too short, no spread, not finite).
std::optional<double> pearson(const ArrayXd& a, const ArrayXd& b) {
  if (a.size() != b.size() || a.size() < 2) return std::nullopt;
  const ArrayXd da = a - a.mean();
  const ArrayXd db = b - b.mean();
  const double saa = (da * da).sum(), sbb = (db * db).sum();
  // Written as negated comparisons so that a NaN sum is refused along with a zero one.
  if (!(saa > 0.0) || !(sbb > 0.0)) return std::nullopt;
  const double r = (da * db).sum() / std::sqrt(saa * sbb);
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

// R² of the least-squares straight line through (x, y).
double line_r2(const ArrayXd& x, const ArrayXd& y) {
  if (!x.allFinite() || !y.allFinite() || y.size() == 0) return 0.0;
  const ArrayXd dy = y - y.mean();
  const double syy = (dy * dy).sum();
  // A constant series counts as perfectly straight, so _signature looks for no inflections in it.
  // _r2 answers 0 for the same data.
  if (syy == 0.0) return 1.0;
  const ArrayXd dx = x - x.mean();
  const double sxx = (dx * dx).sum();
  if (!(sxx > 0.0)) return 0.0;  // the best line through equal x is the mean: no explained part
  const double slope = (dx * dy).sum() / sxx;
  const ArrayXd res = dy - slope * dx;
  return 1.0 - (res * res).sum() / syy;
}

// Troughs are found as the peaks of the negated series, under the same prominence.
int count_extrema(const ArrayXd& v, double prominence) {
  numeric::PeakCriteria c;
  c.prominence = prominence;
  return static_cast<int>(numeric::find_peaks(v, c).size() +
                          numeric::find_peaks(ArrayXd(-v), c).size());
}

double span_or_one(double s) { return s == 0.0 ? 1.0 : s; }

void check_series(const ArrayXd& x, const ArrayXd& y) {
  if (x.size() != y.size()) {
    throw UserError("Dados inválidos para o ajuste: x e y têm tamanhos diferentes.");
  }
  if (y.size() == 0) throw UserError("Dados insuficientes para o ajuste: a série está vazia.");
}

}  // namespace

// R² is 1 for a perfect fit and goes negative when the prediction is worse than the mean. For y =
// 1, 2, 3 and predictions 1, 2, 4 the sums are 1 and 2, giving 0.5. Empty, mismatched or constant
// data give 0.
double ExperimentalEngine::_r2(const ArrayXd& y, const ArrayXd& y_pred) {
  if (y.size() == 0 || y_pred.size() != y.size()) return 0.0;
  const double ss_res = (y - y_pred).square().sum();
  const double ss_tot = (y - y.mean()).square().sum();
  return ss_tot > 0.0 ? 1.0 - ss_res / ss_tot : 0.0;
}

// Averages the series into consecutive bins to damp noise before the shape is judged. Series no
// longer than bins come back unchanged. The edges are truncated multiples of n / bins: 10 points
// in 4 bins give [0,2), [2,5), [5,7) and [7,10).
std::pair<ArrayXd, ArrayXd> ExperimentalEngine::_coarse(const ArrayXd& x, const ArrayXd& y,
                                                        int bins) {
  const Eigen::Index n = y.size();
  if (bins <= 0 || n <= bins || x.size() != n) return {x, y};
  std::vector<double> cx, cy;
  cx.reserve(static_cast<std::size_t>(bins));
  cy.reserve(static_cast<std::size_t>(bins));
  const double per_bin = static_cast<double>(n) / bins;
  for (int k = 0; k < bins; ++k) {
    const auto lo = static_cast<Eigen::Index>(k * per_bin);
    // The last bin ends at n itself, so rounding in the product cannot lose the final points.
    const Eigen::Index hi = (k + 1 == bins) ? n : static_cast<Eigen::Index>((k + 1) * per_bin);
    if (hi <= lo) continue;
    cx.push_back(x.segment(lo, hi - lo).mean());
    cy.push_back(y.segment(lo, hi - lo).mean());
  }
  return {Eigen::Map<ArrayXd>(cx.data(), static_cast<Eigen::Index>(cx.size())),
          Eigen::Map<ArrayXd>(cy.data(), static_cast<Eigen::Index>(cy.size()))};
}

// Flags are judged mostly on the binned series, while the spans Sy and Sx come from the full one.
// x is taken to be in order, since its span is last minus first.
ExperimentalEngine::ShapeSignature ExperimentalEngine::_signature(const ArrayXd& x,
                                                                  const ArrayXd& y) {
  check_series(x, y);
  if (y.size() < 2) {
    throw UserError(
        "Dados insuficientes para o Ajuste Inteligente: são necessários pelo menos 2 pontos.");
  }
  const Eigen::Index n = y.size();
  const auto [xc, yc] = _coarse(x, y);
  const Eigen::Index m = yc.size();

  // A zero span becomes 1, which keeps the thresholds positive and the divisions by Sx defined for
  // flat data.
  const double Sy = span_or_one(y.maxCoeff() - y.minCoeff());
  const double Sx = span_or_one(x[n - 1] - x[0]);
  const ArrayXd dyc = numeric::gradient(xc, yc);

  ShapeSignature s;
  int n_pos = 0, n_neg = 0;
  for (Eigen::Index i = 1; i < m; ++i) {
    const double d = yc[i] - yc[i - 1];
    n_pos += d > 0.0;
    n_neg += d < 0.0;
  }
  // Up to a fifth of the steps may go the other way or be flat: with 11 binned points, 8 rising
  // steps out of 10 are enough.
  s.mono_inc = n_pos >= 0.8 * static_cast<double>(m - 1);
  s.mono_dec = n_neg >= 0.8 * static_cast<double>(m - 1);
  s.monotonic = s.mono_inc || s.mono_dec;

  numeric::PeakCriteria prom;
  prom.prominence = 0.06 * Sy;
  const std::vector<Eigen::Index> peaks = numeric::find_peaks(yc, prom);
  s.n_peaks = static_cast<int>(peaks.size());
  s.n_troughs = static_cast<int>(numeric::find_peaks(ArrayXd(-yc), prom).size());
  s.oscillatory = s.n_peaks + s.n_troughs >= 4;
  s.single_peak = s.n_peaks == 1;
  s.multi_peak = s.n_peaks >= 2;

  int inflections = 0;
  // Inflections are the extrema of the slope. They are skipped for nearly straight data, whose
  // slope is mostly noise; the prominence also has a floor of a tenth of the average slope Sy /
  // Sx.
  if (!(line_r2(xc, yc) > 0.985)) {
    const double P = std::max(0.15 * (dyc.maxCoeff() - dyc.minCoeff()), 0.1 * Sy / Sx);
    inflections = count_extrema(dyc, P);
  }

  // The logarithm of an exponential is a straight line in x, so a strong correlation of either
  // sign marks growth or decay. This needs strictly positive values.
  if ((yc > 0.0).all()) {
    const auto r = pearson(xc, yc.max(1e-30).log());
    s.exp_like = r && std::abs(*r) > 0.93;
  }

  if (s.single_peak) {
    const Eigen::Index k = peaks[0];
    // Only as many points as the shorter side holds are compared, walking outwards from the peak.
    // With the peak at 4 of 12 points, L is 4 and points 3 to 0 are paired with 5 to 8.
    const Eigen::Index L = std::min(k, m - 1 - k);
    if (L >= 3) {
      ArrayXd left(L), right(L);
      for (Eigen::Index j = 0; j < L; ++j) {
        left[j] = yc[k - 1 - j];
        right[j] = yc[k + 1 + j];
      }
      const auto r = pearson(left, right);
      s.symmetric = r && *r > 0.9;
    }
    // The width runs between the outermost points at or above half the peak value, counted from
    // zero. Points from x = 2 to 7 in a span of 10 give 0.5, above the 0.4 limit.
    const double H = yc[k] / 2.0;
    Eigen::Index first = -1, last = -1;
    for (Eigen::Index i = 0; i < m; ++i) {
      if (yc[i] >= H) {
        if (first < 0) first = i;
        last = i;
      }
    }
    if (first >= 0 && last > first) s.heavy_tail = (xc[last] - xc[first]) / Sx > 0.4;
  }

  // y may dip below zero by 2% of its span, which tolerates noise around a zero baseline; x may
  // not touch zero.
  s.all_positive = (x > 0.0).all() && (y > -0.02 * Sy).all();
  s.sigmoid_like =
      s.monotonic && inflections >= 1 && inflections <= 2 && !s.oscillatory && !s.exp_like;
  s.tl_like = s.all_positive && s.monotonic && n > 10 && inflections <= 2 && !s.oscillatory;
  return s;
}

// Puts the models suggested by the flags first. Several flags can hold at once, so the order of
// these blocks sets the ranking.
std::vector<std::string> ExperimentalEngine::_priority(
    const ShapeSignature& s, const std::vector<std::pair<std::string, ModelFunction>>& registry) {
  std::vector<std::string> order;
  // A name already listed keeps its earlier, higher place.
  auto add = [&](std::initializer_list<const char*> names) {
    for (const char* nm : names) {
      if (std::find(order.begin(), order.end(), nm) == order.end()) order.emplace_back(nm);
    }
  };
  if (s.tl_like) {
    add({"Lente Térmica (Shen)", "Lente Térmica + Offset", "Exp. Decaimento", "Exp. Crescimento"});
  }
  if (s.oscillatory) add({"Senoidal", "Oscilação Amortecida"});
  if (s.single_peak && s.symmetric && !s.heavy_tail) {
    add({"Gaussiano", "Pseudo-Voigt", "Lorentziano"});
  }
  if (s.single_peak && s.heavy_tail) add({"Lorentziano", "Pseudo-Voigt", "Fano", "Gaussiano"});
  // This reduces to a peak that is neither symmetric nor heavy-tailed, so exactly one of the three
  // single-peak blocks applies.
  if (s.single_peak && !(s.symmetric && !s.heavy_tail) && !s.heavy_tail) {
    add({"Gaussiano", "Lorentziano", "Quadrático", "Fano"});
  }
  if (s.multi_peak) add({"Duplo Gaussiano", "Duplo Lorentziano"});
  if (s.exp_like) add({"Exp. Decaimento", "Exp. Esticada (KWW)", "Duplo Exponencial"});
  if (s.sigmoid_like) add({"Sigmoide", "Tangente Hiperbólica", "Função Erro (Erf)"});
  if (s.monotonic && !s.exp_like && !s.tl_like) add({"Linear", "Lei de Potência", "Cúbico"});
  if (s.all_positive && s.monotonic) {
    add({"Hill (Cooperatividade)", "Hipérbole (Michaelis)", "Log-Normal"});
  }
  // The remaining models follow in registry order, so the flags change only the order of trials
  // and never exclude a model.
  for (const auto& [name, func] : registry) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  return order;
}

// Starting values estimated from the data, in the order in which the model takes its parameters;
// changing that order in a model means changing it here. Unknown names get two ones.
std::vector<double> ExperimentalEngine::_p0_for(std::string_view name, const ArrayXd& x,
                                                const ArrayXd& y) {
  check_series(x, y);
  const Eigen::Index n = y.size();
  const double A = y.abs().maxCoeff();
  Eigen::Index p = 0;
  // The strict comparison keeps the first of equal maxima.
  for (Eigen::Index i = 1; i < n; ++i) {
    if (y[i] > y[p]) p = i;
  }
  const double mu = x[p];
  const double xbar = x.mean();
  const double ybar = y.mean();
  const double sd = std::sqrt((x - xbar).square().mean());
  const double s = sd == 0.0 ? 1.0 : sd;
  const double C = y.minCoeff();
  const double X = span_or_one(x[n - 1] - x[0]);
  const double tau0 = std::abs(X) / 3.0;
  // One full period over the x span: a span of 10 gives about 0.628.
  const double omega0 = 2.0 * std::numbers::pi / X;
  const double h = n > 1 ? x[n / 2] : xbar;
  const double I = y[0] == 0.0 ? A : y[0];
  const double r = y[0] == 0.0 ? 0.5 : y[n - 1] / y[0];
  // A signal falling from 100 to 81 has r = 0.81 and theta0 = 0.1. The floor keeps the square root
  // real when the last value has the opposite sign.
  const double theta0 = 1.0 - std::sqrt(std::max(r, 1e-6));
  const double t0 = h == x[0] ? tau0 : std::abs(h - x[0]);

  if (name == "Linear") return {1.0, ybar};
  if (name == "Quadrático") return {0.0, 1.0, ybar};
  if (name == "Cúbico") return {0.0, 0.0, 1.0, ybar};
  if (name == "Quártico") return {0.0, 0.0, 0.0, 1.0, ybar};
  if (name == "Exp. Decaimento" || name == "Exp. Crescimento") return {A, tau0, C};
  if (name == "Duplo Exponencial") return {0.6 * A, 0.5 * tau0, 0.4 * A, 2.0 * tau0};
  if (name == "Exp. Esticada (KWW)") return {A, tau0, 1.0};
  if (name == "Gaussiano" || name == "Lorentziano") return {A, mu, s};
  // The two components start one s either side of the maximum with unequal heights; identical ones
  // would have identical derivatives and the solver could not tell them apart.
  if (name == "Duplo Gaussiano") return {0.6 * A, mu - s, 0.7 * s, 0.4 * A, mu + s, 0.7 * s};
  // The floor keeps the logarithm finite when the maximum lies at x = 0.
  if (name == "Log-Normal") return {A, std::log(std::max(std::abs(mu), 1e-10)), s};
  if (name == "Duplo Lorentziano") return {0.6 * A, mu - s, 0.5 * s, 0.4 * A, mu + s, 0.5 * s};
  if (name == "Pseudo-Voigt") return {A, mu, s, s, 0.5};
  if (name == "Senoidal") return {A / 2.0, omega0, 0.0, ybar};
  if (name == "Oscilação Amortecida") return {A, tau0, omega0, 0.0, C};
  if (name == "Lei de Potência") return {A, 1.0, C};
  if (name == "Sigmoide") return {A, 1.0 / X, xbar};
  if (name == "Tangente Hiperbólica" || name == "Função Erro (Erf)") {
    return {A / 2.0, 1.0 / X, xbar, ybar};
  }
  if (name == "Fano") return {A, mu, s, 1.0};
  if (name == "Hill (Cooperatividade)") return {A, std::max(h, 1e-10), 1.5};
  if (name == "Hipérbole (Michaelis)") return {A, std::max(h, 1e-10)};
  if (name == "Lente Térmica (Shen)") return {I, theta0, t0};
  if (name == "Lente Térmica + Offset") return {I, theta0, t0, 0.0};
  return {1.0, 1.0};
}

// Runs one fit and scores it; solver exceptions pass through to the caller.
std::pair<std::vector<double>, double> ExperimentalEngine::_try(const ModelFunction& func,
                                                                const ArrayXd& x, const ArrayXd& y,
                                                                const std::vector<double>& p0) {
  numeric::LeastSquaresOptions opts;
  opts.max_evaluations = kMaxEvaluations;
  numeric::LeastSquaresResult res;
  // target gives null when the function wraps some other type. The kernel route also needs a start
  // of the kernel's own size; everything else takes the general curve_fit.
  const LibraryModel* lib = func.target<LibraryModel>();
  if (lib != nullptr && lib->kernel && static_cast<int>(p0.size()) == lib->kernel->size()) {
    res = kernels::fit_kernel(*lib->kernel, x, y, p0, opts);
  } else {
    res = numeric::curve_fit(func, x, y, p0, opts);
  }
  // Both routes are scored through func itself, so their R² values are comparable.
  return {res.params, _r2(y, func(x, res.params))};
}

// Models in TL_MODELS go to the robust fitter, which does not receive p0 and reports its own R².
std::pair<std::vector<double>, double> ExperimentalEngine::_try_smart(
    std::string_view name, const ModelFunction& func, const ArrayXd& x, const ArrayXd& y,
    const std::vector<double>& p0) const {
  if (std::find(TL_MODELS.begin(), TL_MODELS.end(), name) != TL_MODELS.end()) {
    ThermalLensResult r = fit_thermal_lens_robust(x, y, name);
    return {std::move(r.params), r.r2};
  }
  return _try(func, x, y, p0);
}

FitResult ExperimentalEngine::apply_fit(const ArrayXd& x, const ArrayXd& y,
                                        std::string_view fit_type,
                                        const FitProgress& progress) const {
  const ModelRegistry registry = _all_models();
  auto find = [&](std::string_view name) -> const ModelFunction* {
    for (const auto& [nm, f] : registry) {
      if (nm == name) return &f;
    }
    return nullptr;
  };

  FitResult best;
  double best_r2 = -std::numeric_limits<double>::infinity();  // a NaN R² never wins
  auto consider = [&](const std::string& name, const ModelFunction& f,
                      std::pair<std::vector<double>, double> res) {
    // Strictly greater, so on a tie the model considered first stays.
    if (res.second > best_r2) {
      best_r2 = res.second;
      best = FitResult{std::move(res.first), f, name, res.second, {}};
    }
  };

  // Called outside the try blocks of the search, because their handlers would otherwise swallow
  // the cancellation and carry on.
  auto started = [&](std::size_t i, std::size_t n) {
    if (progress && !progress(static_cast<int>(i + 1), static_cast<int>(n))) throw FitCancelled();
  };

  if (fit_type == kSmart) {
    const ShapeSignature sig = _signature(x, y);
    const std::vector<std::string> order = _priority(sig, registry);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string& name = order[i];
      started(i, order.size());
      const ModelFunction* f = find(name);
      if (f == nullptr) continue;
      const std::vector<double> p0 = _p0_for(name, x, y);
      try {
        consider(name, *f, _try_smart(name, *f, x, y, p0));
      } catch (const std::exception&) {
        continue;
      }
      // Good enough to stop: later models are not tried even if they would score higher, which is
      // why the order from _priority matters.
      if (best.params && best_r2 > 0.998) break;
    }
    attach_standard_errors(best, x, y);
    return best;
  }
  if (fit_type == kAuto) {
    check_series(x, y);
    // The models are fitted on all cores, each on its own; their results are then taken in the
    // registry's order with the same rule, so the winner and its numbers are the serial ones.
    struct Outcome {
      std::optional<std::pair<std::vector<double>, double>> fit;  // none: the fit failed
      std::exception_ptr escaped;  // what the serial search would not have caught
    };
    // One slot per model, sized beforehand: each task writes only its own, so no lock is needed.
    std::vector<Outcome> outcomes(registry.size());
    // Models with more parameters take longer: handed out first, they do not end up alone at
    // the end.
    std::vector<std::size_t> order(registry.size());
    std::vector<int> params(registry.size(), 0);
    for (std::size_t i = 0; i < registry.size(); ++i) {
      order[i] = i;
      const LibraryModel* lib = registry[i].second.target<LibraryModel>();
      if (lib != nullptr && lib->kernel) params[i] = lib->kernel->size();
    }
    // Sizes 2, 6, 3 give the order 1, 2, 0. Functions without a kernel count as 0 and go last.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return params[a] > params[b]; });
    // Each model is announced as it is handed out; a refusal stops the handing out.
    const bool go = numeric::parallel_indices_watched(
        registry.size(),
        [&](std::size_t t) {
          const std::size_t i = order[t];
          const auto& [name, f] = registry[i];
          Outcome& o = outcomes[i];
          std::vector<double> p0;
          try {
            p0 = _p0_for(name, x, y);
          } catch (...) {
            // Kept rather than thrown from the worker, then rethrown below when this model's turn
            // comes in registry order.
            o.escaped = std::current_exception();
            return;
          }
          try {
            o.fit = _try(f, x, y, p0);
          } catch (const std::exception&) {
          } catch (...) {
            o.escaped = std::current_exception();
          }
        },
        [&](std::size_t k) {
          return !progress || progress(static_cast<int>(k), static_cast<int>(registry.size()));
        });
    // Checked before the outcomes are read, since after a refusal some slots were never filled.
    if (!go) throw FitCancelled();
    for (std::size_t i = 0; i < registry.size(); ++i) {
      if (outcomes[i].escaped) std::rethrow_exception(outcomes[i].escaped);
      if (outcomes[i].fit)
        consider(registry[i].first, registry[i].second, std::move(*outcomes[i].fit));
    }
    attach_standard_errors(best, x, y);
    return best;
  }
  // A single named model. Bad input still throws from _p0_for, while a failure in the fit or in
  // its standard errors gives an empty result.
  if (const ModelFunction* f = find(fit_type)) {
    const std::vector<double> p0 = _p0_for(fit_type, x, y);
    try {
      auto [params, r2] = _try(*f, x, y, p0);
      FitResult r{std::move(params), *f, std::string(fit_type), r2, {}};
      attach_standard_errors(r, x, y);
      return r;
    } catch (const std::exception&) {
      return {};
    }
  }
  return {};
}

std::string ExperimentalEngine::format_result(std::string_view name,
                                              const std::vector<double>& params, double r2) {
  std::vector<std::string> labels;
  if (auto it = PARAM_LABELS.find(std::string(name)); it != PARAM_LABELS.end()) {
    labels = it->second;
  } else {
    // Names without labels get p0, p1 and so on.
    for (std::size_t i = 0; i < params.size(); ++i)
      labels.push_back(std::string("p").append(std::to_string(i)));
  }
  char buf[64];
  std::string out = "Modelo: " + std::string(name) + "\n";
  std::snprintf(buf, sizeof buf, "%.6f", r2);
  out += "R² = " + std::string(buf) + "\n";
  for (int i = 0; i < 30; ++i) out += "─";
  // The shorter list decides, so a label table and parameter list of different lengths are never
  // read past their ends.
  const std::size_t k = std::min(labels.size(), params.size());
  for (std::size_t i = 0; i < k; ++i) {
    std::snprintf(buf, sizeof buf, "%.5e", params[i]);
    out += "\n  " + labels[i] + " = " + buf;
  }
  return out;
}

}  // namespace veltrano
