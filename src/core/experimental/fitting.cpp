// Named fits, the best-of-all search and the shape-driven search.

#include "core/experimental/fitting.h"

#include <Eigen/QR>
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
#include "core/experimental/thermal_lens.h"
#include "numeric/cancel.h"
#include "numeric/fft.h"
#include "numeric/gradient.h"
#include "numeric/interp.h"
#include "numeric/parallel.h"
#include "numeric/peaks.h"

namespace veltrano {

namespace {

constexpr int kMaxEvaluations = 30000;

// A cancelled search ends at once and reports nothing; whatever failed meanwhile is moot.
void stop_if_cancelled() {
  if (numeric::cancel_requested()) throw FitCancelled();
}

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

namespace {

// The models the signature brings forward, in the order of the rules, each once.
std::vector<const ModelEntry*> signature_order(const ExperimentalEngine::ShapeSignature& s) {
  using I = ModelId;
  std::vector<const ModelEntry*> order;
  auto add = [&](std::initializer_list<ModelId> ids) {
    for (ModelId id : ids) {
      const ModelEntry* m = &model_entry(id);
      if (std::find(order.begin(), order.end(), m) == order.end()) order.push_back(m);
    }
  };
  if (s.tl_like) add({I::ThermalLens, I::ThermalLensOffset, I::ExpDecay, I::ExpGrowth});
  if (s.oscillatory) add({I::Sinusoidal, I::DampedOsc});
  if (s.single_peak && s.symmetric && !s.heavy_tail)
    add({I::Gaussian, I::PseudoVoigt, I::Lorentzian});
  if (s.single_peak && s.heavy_tail) add({I::Lorentzian, I::PseudoVoigt, I::Fano, I::Gaussian});
  if (s.single_peak && !(s.symmetric && !s.heavy_tail) && !s.heavy_tail) {
    add({I::Gaussian, I::Lorentzian, I::Quadratic, I::Fano});
  }
  if (s.multi_peak) add({I::DoubleGaussian, I::DoubleLorentzian});
  if (s.exp_like) add({I::ExpDecay, I::StretchedExp, I::DoubleExp});
  if (s.sigmoid_like) add({I::Sigmoid, I::Tanh, I::Erf});
  if (s.monotonic && !s.exp_like && !s.tl_like) add({I::Linear, I::PowerLaw, I::Cubic});
  if (s.all_positive && s.monotonic) add({I::Hill, I::Hyperbola, I::LogNormal});
  return order;
}

std::vector<double> start_of(const ModelEntry* m, const SeriesEstimates& e) {
  if (m != nullptr && m->start != nullptr) return m->start(e);
  return {1.0, 1.0};
}

// The single fit: a kernel's exact derivatives when the start has its size, else finite
// differences of the function; then R² over the same x.
std::pair<std::vector<double>, double> single_fit(const kernels::Kernel* kernel,
                                                  const ModelFunction& func, const ArrayXd& x,
                                                  const ArrayXd& y, const std::vector<double>& p0) {
  numeric::LeastSquaresOptions opts;
  opts.max_evaluations = kMaxEvaluations;
  numeric::LeastSquaresResult res;
  if (kernel != nullptr && static_cast<int>(p0.size()) == kernel->size()) {
    res = kernels::fit_kernel(*kernel, x, y, p0, opts);
  } else {
    res = numeric::curve_fit(func, x, y, p0, opts);
  }
  return {res.params, ExperimentalEngine::_r2(y, func(x, res.params))};
}

// The strongest angular frequency of y over x (mean removed), from its power spectrum: x
// evenly spaced (else y is first resampled onto an even grid), zero-padded four-fold (less for
// long series), the peak bin refined by a parabola through its neighbours. None for short,
// flat or non-finite series.
std::optional<double> spectral_frequency(const ArrayXd& x, const ArrayXd& y) {
  const Eigen::Index n = y.size();
  if (n < 8 || !x.allFinite() || !y.allFinite()) return std::nullopt;
  const double X = x[n - 1] - x[0];
  if (!(X > 0.0)) return std::nullopt;
  const double dx = X / static_cast<double>(n - 1);
  const ArrayXd grid = ArrayXd::LinSpaced(n, x[0], x[n - 1]);
  const bool even = ((x - grid).abs() <= 1e-6 * X).all();
  ArrayXd v = even ? y : numeric::interp_hold(grid, x, y);
  v -= v.mean();
  Eigen::Index m = 0;
  // Long series resolve the frequency well enough unpadded; their padding stays bounded.
  const ArrayXd P =
      numeric::power_spectrum(v, std::max(n, std::min<Eigen::Index>(4 * n, 1 << 21)), &m);
  Eigen::Index k = 1;
  for (Eigen::Index j = 2; j < P.size(); ++j)
    if (P[j] > P[k]) k = j;
  if (!(P[k] > 0.0)) return std::nullopt;
  double bin = static_cast<double>(k);
  if (k + 1 < P.size()) {
    const double curve = P[k - 1] - 2.0 * P[k] + P[k + 1];
    if (curve < 0.0) bin += 0.5 * (P[k - 1] - P[k + 1]) / curve;
  }
  return 2.0 * std::numbers::pi * bin / (static_cast<double>(m) * dx);
}

// A start for a periodic model at the angular frequency ω: amplitude, phase and offset from the
// linear least squares of y on the model's two quadratures and a constant (with the start's τ
// for the damped oscillation), with the R² of that linear fit. None where it is degenerate.
std::optional<std::pair<std::vector<double>, double>> quadrature_start(
    ModelId id, const ArrayXd& x, const ArrayXd& y, const std::vector<double>& p0, double omega) {
  const Eigen::Index n = y.size();
  const bool damped = id == ModelId::DampedOsc;
  const double tau = damped ? p0[1] : 0.0;
  // The envelope is taken from the first x so that it does not underflow far from 0.
  const ArrayXd env =
      damped ? ArrayXd((-(x - x[0]) / (tau == 0.0 ? 1e-15 : tau)).exp()) : ArrayXd::Ones(n);
  Eigen::MatrixXd D(n, 3);
  D.col(0) = (env * (omega * x).sin()).matrix();
  D.col(1) = (env * (omega * x).cos()).matrix();
  D.col(2).setOnes();
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(D);
  if (qr.rank() < 3) return std::nullopt;
  const Eigen::Vector3d c = qr.solve(y.matrix());
  const double r2 = ExperimentalEngine::_r2(y, (D * c).array());
  std::vector<double> p;
  if (damped) {
    // A·e·cos(ωx + φ) = A cos φ · e·cos ωx − A sin φ · e·sin ωx.
    const double scale = std::exp(x[0] / (tau == 0.0 ? 1e-15 : tau));
    p = {std::hypot(c[0], c[1]) * scale, tau, omega, std::atan2(-c[0], c[1]), c[2]};
  } else {
    // A·sin(ωx + φ) = A cos φ · sin ωx + A sin φ · cos ωx.
    p = {std::hypot(c[0], c[1]), omega, std::atan2(c[1], c[0]), c[2]};
  }
  for (double v : p)
    if (!std::isfinite(v) || !std::isfinite(r2)) return std::nullopt;
  return std::make_pair(std::move(p), r2);
}

// A single fit; for the periodic models a second chance from the data's spectrum. From its
// rule's start (ω₀ = 2π over the x range) a sine of several periods lands in a wrong minimum
// with ω → 0. The fit counts as far from a good one when it failed, or when its R² is below
// that of the linear fit (amplitude, phase, offset) at the spectrum's strongest frequency:
// the best fit over ω too can never be worse than that, so a fit below it is a wrong minimum.
// Then the spectrum's start is fitted as well and the better R² kept. A fit at or above that
// R² is returned untouched.
std::pair<std::vector<double>, double> fit_with_rescue(const ModelEntry& m, const ArrayXd& x,
                                                       const ArrayXd& y,
                                                       const std::vector<double>& p0) {
  if (m.id != ModelId::Sinusoidal && m.id != ModelId::DampedOsc)
    return single_fit(m.kernel.get(), m.function, x, y, p0);
  std::optional<std::pair<std::vector<double>, double>> first;
  std::exception_ptr failure;
  try {
    first = single_fit(m.kernel.get(), m.function, x, y, p0);
  } catch (const numeric::FitError&) {
    failure = std::current_exception();
  }
  const auto fail_or_first = [&] {
    if (!first) std::rethrow_exception(failure);
    return std::move(*first);
  };
  const std::optional<double> omega = spectral_frequency(x, y);
  if (!omega) return fail_or_first();
  const auto start = quadrature_start(m.id, x, y, p0, *omega);
  if (!start || (first && !(first->second < start->second - 1e-9))) return fail_or_first();
  try {
    auto second = single_fit(m.kernel.get(), m.function, x, y, start->first);
    if (!first || second.second > first->second) return second;
  } catch (const numeric::FitError&) {
  }
  return fail_or_first();
}

std::pair<std::vector<double>, double> smart_fit(const ModelEntry& m, const ArrayXd& x,
                                                 const ArrayXd& y, const std::vector<double>& p0) {
  if (m.thermal_lens) {
    ThermalLensResult r = fit_thermal_lens(m, x, y);
    return {std::move(r.params), r.r2};
  }
  return fit_with_rescue(m, x, y, p0);
}

}  // namespace

std::vector<std::string> ExperimentalEngine::_priority(
    const ShapeSignature& s, const std::vector<std::pair<std::string, ModelFunction>>& registry) {
  std::vector<std::string> order;
  for (const ModelEntry* m : signature_order(s)) order.push_back(m->label);
  for (const auto& [name, func] : registry) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  return order;
}

SeriesEstimates series_estimates(const ArrayXd& x, const ArrayXd& y) {
  check_series(x, y);
  const Eigen::Index n = y.size();
  SeriesEstimates e;
  e.A = y.abs().maxCoeff();
  Eigen::Index p = 0;
  for (Eigen::Index i = 1; i < n; ++i) {
    if (y[i] > y[p]) p = i;
  }
  e.mu = x[p];
  e.xbar = x.mean();
  e.ybar = y.mean();
  const double sd = std::sqrt((x - e.xbar).square().mean());
  e.s = sd == 0.0 ? 1.0 : sd;
  e.C = y.minCoeff();
  e.X = span_or_one(x[n - 1] - x[0]);
  e.tau0 = std::abs(e.X) / 3.0;
  e.omega0 = 2.0 * std::numbers::pi / e.X;
  e.h = n > 1 ? x[n / 2] : e.xbar;
  e.I = y[0] == 0.0 ? e.A : y[0];
  const double r = y[0] == 0.0 ? 0.5 : y[n - 1] / y[0];
  e.theta0 = 1.0 - std::sqrt(std::max(r, 1e-6));
  e.t0 = e.h == x[0] ? e.tau0 : std::abs(e.h - x[0]);
  return e;
}

std::vector<double> ExperimentalEngine::_p0_for(std::string_view name, const ArrayXd& x,
                                                const ArrayXd& y) {
  const SeriesEstimates e = series_estimates(x, y);
  return start_of(find_model(name), e);
}

std::pair<std::vector<double>, double> ExperimentalEngine::_try(const ModelFunction& func,
                                                                const ArrayXd& x, const ArrayXd& y,
                                                                const std::vector<double>& p0) {
  // A function of the library keeps its kernel's exact derivatives.
  const LibraryModel* lib = func.target<LibraryModel>();
  return single_fit(lib != nullptr ? lib->kernel.get() : nullptr, func, x, y, p0);
}

std::pair<std::vector<double>, double> ExperimentalEngine::_try_smart(
    std::string_view name, const ModelFunction& func, const ArrayXd& x, const ArrayXd& y,
    const std::vector<double>& p0) const {
  if (const ModelEntry* m = find_model(name); m != nullptr && m->thermal_lens) {
    ThermalLensResult r = fit_thermal_lens(*m, x, y);
    return {std::move(r.params), r.r2};
  }
  return _try(func, x, y, p0);
}

FitRankEntry fit_rank_entry(std::string model, int k, const ArrayXd& y, const ArrayXd& y_fit,
                            double r2) {
  // With n points, k parameters and the residual sum of squares RSS, the Gaussian likelihood
  // at its maximum (σ² = RSS/n) gives
  //   −2·ln L = n·(ln(2π·RSS/n) + 1),   K = k + 1 (σ² is estimated too),
  //   AICc = −2·ln L + 2K + 2K(K + 1)/(n − K − 1)   (+∞ when n − K − 1 ≤ 0),
  //   BIC  = −2·ln L + K·ln n.
  // An RSS below the rounding of the data (n·(ε·max|y|)²) counts as that: exact fits then differ
  // by their parameter counts alone, not by the accidents of their last bits.
  FitRankEntry e{std::move(model), k, r2, 0.0, 0.0};
  const auto n = static_cast<double>(y.size());
  double rss = y_fit.size() == y.size() ? (y - y_fit).square().sum()
                                        : std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(rss) || y.size() == 0) {
    e.aicc = e.bic = std::numeric_limits<double>::quiet_NaN();
    return e;
  }
  const double eps = std::numeric_limits<double>::epsilon() * y.abs().maxCoeff();
  rss = std::max({rss, n * eps * eps, std::numeric_limits<double>::min()});
  const double m2lnL = n * (std::log(2.0 * std::numbers::pi * rss / n) + 1.0);
  const double K = k + 1.0;
  e.aicc = n - K - 1.0 > 0.0 ? m2lnL + 2.0 * K + 2.0 * K * (K + 1.0) / (n - K - 1.0)
                             : std::numeric_limits<double>::infinity();
  e.bic = m2lnL + K * std::log(n);
  return e;
}

namespace {

// A model a search fitted, in the order it was fitted.
struct Fitted {
  const ModelEntry* model;
  std::vector<double> params;
  FitRankEntry entry;
};

// a before b in the ranking by this criterion; NaN last, ties keep the search order.
bool ranks_before(const FitRankEntry& a, const FitRankEntry& b, FitCriterion c) {
  const double va = c == FitCriterion::AICc ? a.aicc : -a.r2;
  const double vb = c == FitCriterion::AICc ? b.aicc : -b.r2;
  if (std::isnan(vb)) return !std::isnan(va);
  return va < vb;
}

// The choice among what a search fitted, and its ranking. By R² the strictly greatest wins
// (earlier on ties, NaN never), as the Parts choose; by AICc the lowest, and where no model has
// a finite AICc (too few points) the R² choice stands.
FitResult choose(std::vector<Fitted> fitted, FitCriterion criterion, const ArrayXd& x,
                 const ArrayXd& y) {
  std::vector<std::size_t> order(fitted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto rank = [&](FitCriterion c) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return ranks_before(fitted[a].entry, fitted[b].entry, c);
    });
  };
  rank(criterion);
  const bool by_aicc = criterion == FitCriterion::AICc && !order.empty() &&
                       std::isfinite(fitted[order[0]].entry.aicc);
  if (criterion == FitCriterion::AICc && !by_aicc) rank(FitCriterion::R2);

  FitResult best;
  for (std::size_t i : order) best.ranking.push_back(fitted[i].entry);
  if (!order.empty()) {
    Fitted& f = fitted[order[0]];
    const bool wins =
        by_aicc ? !std::isnan(f.entry.aicc) : f.entry.r2 > -std::numeric_limits<double>::infinity();
    if (wins) {
      best.params = std::move(f.params);
      best.func = f.model->function;
      best.model = f.model->label;
      best.r2 = f.entry.r2;
    }
  }
  attach_standard_errors(best, x, y);
  return best;
}

Fitted fitted_of(const ModelEntry& m, std::pair<std::vector<double>, double> res, const ArrayXd& x,
                 const ArrayXd& y) {
  const int k = static_cast<int>(res.first.size());
  FitRankEntry entry = fit_rank_entry(m.label, k, y, m.function(x, res.first), res.second);
  return Fitted{&m, std::move(res.first), std::move(entry)};
}

FitResult fit_choice_of(const FitChoice& choice, const ArrayXd& x, const ArrayXd& y,
                        const FitProgress& progress, FitCriterion criterion) {
  if (choice.kind == FitChoiceKind::Smart) {
    const ExperimentalEngine::ShapeSignature sig = ExperimentalEngine::_signature(x, y);
    std::vector<const ModelEntry*> order = signature_order(sig);
    // By AICc every model the shape brings forward is fitted before the early stop may end
    // the search, so that a simpler model of the shape is not cut off by a first near-perfect
    // fit with more parameters.
    const std::size_t must_fit = criterion == FitCriterion::AICc ? order.size() : 0;
    for (const ModelEntry& m : model_table()) {
      if (m.in_registry() && std::find(order.begin(), order.end(), &m) == order.end())
        order.push_back(&m);
    }
    const SeriesEstimates e = series_estimates(x, y);
    std::vector<Fitted> fitted;
    double best_r2 = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (progress && !progress(static_cast<int>(i + 1), static_cast<int>(order.size())))
        throw FitCancelled();
      stop_if_cancelled();
      const ModelEntry& m = *order[i];
      const std::vector<double> p0 = start_of(&m, e);
      try {
        fitted.push_back(fitted_of(m, smart_fit(m, x, y, p0), x, y));
      } catch (const std::exception&) {
        stop_if_cancelled();
        continue;
      }
      best_r2 = std::max(best_r2, fitted.back().entry.r2);  // a NaN is never the best
      if (i + 1 >= must_fit && best_r2 > 0.998) break;
    }
    return choose(std::move(fitted), criterion, x, y);
  }
  if (choice.kind == FitChoiceKind::Auto) {
    check_series(x, y);
    const SeriesEstimates e = series_estimates(x, y);
    const std::vector<ModelEntry>& table = model_table();
    // The models are fitted on all cores, each on its own; their results are then taken in the
    // registry's order with the same rule, so the winner and its numbers are the serial ones.
    struct Outcome {
      std::optional<Fitted> fit;   // none: the fit failed
      std::exception_ptr escaped;  // what the serial search would not have caught
    };
    std::vector<Outcome> outcomes(kRegistrySize);
    // Models with more parameters take longer: handed out first, they do not end up alone at
    // the end.
    std::vector<std::size_t> order(kRegistrySize);
    for (std::size_t i = 0; i < kRegistrySize; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return table[a].params.size() > table[b].params.size();
    });
    // A refusal of the progress stops the fits already running too, not only the handing out.
    numeric::CancelToken stop(numeric::current_cancel_token());
    const numeric::CancelScope scope(&stop);
    // Each model is announced as it is handed out; a refusal stops the handing out.
    const bool go = numeric::parallel_indices_watched(
        kRegistrySize,
        [&](std::size_t t) {
          if (numeric::cancel_requested()) return;
          const std::size_t i = order[t];
          const ModelEntry& m = table[i];
          Outcome& o = outcomes[i];
          try {
            o.fit = fitted_of(m, fit_with_rescue(m, x, y, start_of(&m, e)), x, y);
          } catch (const std::exception&) {
          } catch (...) {
            o.escaped = std::current_exception();
          }
        },
        [&](std::size_t k) {
          bool more = false;
          try {
            more = !numeric::cancel_requested() &&
                   (!progress || progress(static_cast<int>(k), static_cast<int>(kRegistrySize)));
          } catch (...) {
            stop.cancel();
            throw;
          }
          if (!more) stop.cancel();
          return more;
        });
    if (!go) throw FitCancelled();
    stop_if_cancelled();
    std::vector<Fitted> fitted;
    for (std::size_t i = 0; i < kRegistrySize; ++i) {
      if (outcomes[i].escaped) std::rethrow_exception(outcomes[i].escaped);
      if (outcomes[i].fit) fitted.push_back(std::move(*outcomes[i].fit));
    }
    return choose(std::move(fitted), criterion, x, y);
  }
  if (choice.kind == FitChoiceKind::Model && choice.model->in_registry()) {
    const ModelEntry& m = *choice.model;
    const std::vector<double> p0 = start_of(&m, series_estimates(x, y));
    try {
      // The thermal-lens models by name too take the bounded multi-start of the search: from
      // the one start of their rule they run off to negative tc on clean transients.
      auto [params, r2] = smart_fit(m, x, y, p0);
      FitResult r{std::move(params), m.function, m.label, r2, {}, {}};
      attach_standard_errors(r, x, y);
      return r;
    } catch (const std::exception&) {
      stop_if_cancelled();
      return {};
    }
  }
  return {};
}

}  // namespace

FitResult ExperimentalEngine::apply_fit(const ArrayXd& x, const ArrayXd& y,
                                        std::string_view fit_type, const FitProgress& progress,
                                        FitCriterion criterion) const {
  try {
    return fit_choice_of(fit_choice(fit_type), x, y, progress, criterion);
  } catch (const numeric::SolveCancelled&) {
    throw FitCancelled();
  }
}

std::string ExperimentalEngine::format_result(std::string_view name,
                                              const std::vector<double>& params, double r2) {
  std::vector<std::string> labels;
  if (const ModelEntry* m = find_model(name)) {
    labels = m->params;
  } else {
    for (std::size_t i = 0; i < params.size(); ++i)
      labels.push_back(std::string("p").append(std::to_string(i)));
  }
  char buf[64];
  std::string out = "Modelo: " + std::string(name) + "\n";
  std::snprintf(buf, sizeof buf, "%.6f", r2);
  out += "R² = " + std::string(buf) + "\n";
  for (int i = 0; i < 30; ++i) out += "─";
  const std::size_t k = std::min(labels.size(), params.size());
  for (std::size_t i = 0; i < k; ++i) {
    std::snprintf(buf, sizeof buf, "%.5e", params[i]);
    out += "\n  " + labels[i] + " = " + buf;
  }
  return out;
}

}  // namespace veltrano
