// Deconvolution of a spectrum into a sum of peaks of one shape.

#include "core/experimental/raman.h"

#include <Eigen/QR>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <set>

#include "core/experimental/model_kernels.h"
#include "core/experimental/models.h"
#include "core/experimental/standard_errors.h"
#include "core/experimental_engine.h"
#include "numeric/peaks.h"

namespace veltrano {

namespace {

// Fits a spectrum as the sum of one to eight peaks of one shape and reports each peak's centre,
// width, height and area with standard errors. The start rules turn the series into a parameter
// vector and bounds, one group per peak; a residual function built for the shape drives the
// solver. The same residual function then supplies the Jacobian for the covariance, so x and y
// must stay alive until the end. Parameters lie flat, group after group (3 or 5 values), and each
// index into the vector, the Jacobian and the covariance relies on that layout.
constexpr int kMaxEvaluations = 60000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Derivative of max(|w|, 1e-15) with respect to w: zero while the floor holds, otherwise the sign.
// The threshold must equal the floor used in peak_quantities, or values and gradients disagree.
double sign_of(double w) { return std::abs(w) < 1e-15 ? 0.0 : (w < 0.0 ? -1.0 : 1.0); }

using Shape = PeakShape;

// The shape functors are templates over T so that one formula serves plain doubles and Jets
// carrying derivatives. K is the length of the parameter group and the stride between peaks.
struct Lor {
  static constexpr int K = 3;
  template <class T>
  T operator()(double x, const T* p) const {
    return kernels::lorentz(x, p[0], p[1], p[2]);
  }
};
struct Gau {
  static constexpr int K = 3;
  template <class T>
  T operator()(double x, const T* p) const {
    return kernels::gauss(x, p[0], p[1], p[2]);
  }
};
struct PV {
  static constexpr int K = 5;
  template <class T>
  T operator()(double x, const T* p) const {
    return kernels::pseudo_voigt(x, p[0], p[1], p[2], p[3], p[4]);
  }
};

// Residuals of the sum of N peaks; each group only touches its own K Jacobian columns.
template <class F>
numeric::ResidualFunction sum_residuals(const ArrayXd& x, const ArrayXd& y, int N) {
  // x and y are captured by reference, so both must outlive the returned function.
  return [&x, &y, N](const double* p, double* r, double* J) {
    constexpr int K = F::K;
    const F f;
    const Eigen::Index m = x.size();
    const int cols = N * K;
    // Without a Jacobian request the sum runs on plain doubles and skips the derivative work.
    if (J == nullptr) {
      for (Eigen::Index i = 0; i < m; ++i) {
        double v = 0;
        for (int g = 0; g < N; ++g) v += f(x[i], p + g * K);
        r[i] = v - y[i];
      }
      return true;
    }
    using Jet = ceres::Jet<double, K>;
    // Each parameter is seeded with a unit derivative in its slot within its own group. With eight
    // pseudo-Voigt peaks there are 40 parameters, yet each Jet carries only 5 derivatives.
    std::vector<Jet> q(static_cast<std::size_t>(cols));
    for (int g = 0; g < N; ++g) {
      for (int j = 0; j < K; ++j) q[g * K + j] = Jet(p[g * K + j], j);
    }
    for (Eigen::Index i = 0; i < m; ++i) {
      double v = 0;
      for (int g = 0; g < N; ++g) {
        const Jet c = f(x[i], q.data() + g * K);
        v += c.a;
        // J is column-major with m rows. For m = 100, K = 5, g = 1, j = 2 the column is 7 and
        // sample i lands at i + 700. Assignment suffices because no other peak depends on this
        // parameter.
        for (int j = 0; j < K; ++j) J[i + (g * K + j) * m] = c.v[j];
      }
      r[i] = v - y[i];
    }
    return true;
  };
}

// The same for the three-parameter shapes with a vectorised kernel.
using PeakVec = void (*)(const kernels::Rows&, const double*, ArrayXd&, double*, Eigen::Index, int,
                         bool);
numeric::ResidualFunction sum_residuals_vec(const ArrayXd& x, const ArrayXd& y, int N,
                                            PeakVec peak) {
  // total is a scratch buffer owned by the closure and reused between evaluations, hence mutable;
  // one instance must not run in two threads at once. It is not cleared here: the last argument,
  // false only for the first peak, tells the kernel to start the sum afresh instead of adding to
  // it.
  return
      [&x, &y, N, peak, total = ArrayXd(x.size())](const double* p, double* r, double* J) mutable {
        for (int g = 0; g < N; ++g) peak(x, p + 3 * g, total, J, x.size(), 3 * g, g > 0);
        Eigen::Map<ArrayXd>(r, x.size()) = total - y;
        return true;
      };
}

template <class F>
ArrayXd component(const ArrayXd& x, const double* p) {
  const F f;
  ArrayXd out(x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) out[i] = f(x[i], p);
  return out;
}

// The covariance s²·(JᵀJ)⁻¹ of the fitted parameters from the residuals' exact Jacobian at p,
// s² = RSS/(n − k); empty where it is undefined (n ≤ k, a Jacobian without full rank, values
// that are not finite). A parameter the model ignores where it ended (η clipped at 0 or 1: a
// column of zeros) is held fixed: no variance, and the others' from the rest.
Eigen::MatrixXd covariance(const numeric::ResidualFunction& f, Eigen::Index n,
                           const std::vector<double>& p) {
  const auto all = static_cast<Eigen::Index>(p.size());
  // With as many parameters as samples no degree of freedom is left, and s² would divide by zero.
  if (n <= all) return {};
  ArrayXd r(n);
  Eigen::MatrixXd Jall(n, all);
  if (!f(p.data(), r.data(), Jall.data()) || !r.allFinite() || !Jall.allFinite()) return {};
  // Maps the reduced columns back to full parameter indices: if column 4 of 5 is all zeros, free
  // is {0, 1, 2, 3} and the normal matrix is 4×4.
  std::vector<Eigen::Index> free;
  for (Eigen::Index j = 0; j < all; ++j)
    if ((Jall.col(j).array() != 0.0).any()) free.push_back(j);
  const auto k = static_cast<Eigen::Index>(free.size());
  Eigen::MatrixXd J(n, k);
  for (Eigen::Index j = 0; j < k; ++j) J.col(j) = Jall.col(free[static_cast<std::size_t>(j)]);
  if (k == 0) return {};
  // The normal matrix, equilibrated by its diagonal so that widths and amplitudes of any scale
  // meet the rank test alike.
  const Eigen::MatrixXd JtJ = J.transpose() * J;
  const Eigen::VectorXd d = JtJ.diagonal().cwiseSqrt();
  // A column can have nonzero entries so small that their squares sum to zero; dividing by its
  // norm would then give infinities.
  if (!(d.array() > 0.0).all()) return {};
  const Eigen::MatrixXd scaled =
      d.cwiseInverse().asDiagonal() * JtJ * d.cwiseInverse().asDiagonal();
  // Pivoting exposes dependent columns, as when two peaks coincide and only their summed amplitude
  // is determined; such a fit gets no covariance at all.
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(scaled);
  if (qr.rank() < k) return {};
  const Eigen::MatrixXd inv = qr.inverse();
  // Undoes the scaling: with D = diag(d), (JᵀJ)⁻¹ = D⁻¹·scaled⁻¹·D⁻¹. The degrees of freedom count
  // held parameters too, so 100 samples and two pseudo-Voigt peaks leave 90.
  const Eigen::MatrixXd cov = d.cwiseInverse().asDiagonal() * inv * d.cwiseInverse().asDiagonal() *
                              (r.square().sum() / static_cast<double>(n - all));
  // Rows and columns of held parameters stay zero, so they add nothing to the propagated errors.
  Eigen::MatrixXd out = Eigen::MatrixXd::Zero(all, all);
  for (Eigen::Index a = 0; a < k; ++a)
    for (Eigen::Index b = 0; b < k; ++b)
      out(free[static_cast<std::size_t>(a)], free[static_cast<std::size_t>(b)]) = cov(a, b);
  return out;
}

// Propagates the parameter covariance to each peak quantity as gradᵀ·cov·grad. Only the peak's own
// K×K block is read, since its quantities do not depend on other peaks; the off-diagonal terms
// matter because amplitude and width are usually correlated.
std::vector<RamanPeak> peak_table(Shape kind, int N, const std::vector<double>& params,
                                  const Eigen::MatrixXd& cov) {
  const int K = kind == Shape::PseudoVoigt ? 5 : 3;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<RamanPeak> out;
  for (int g = 0; g < N; ++g) {
    const std::array<PeakQuantity, 4> q = peak_quantities(kind, params.data() + g * K);
    double se[4];
    for (int j = 0; j < 4; ++j) {
      // An undefined covariance yields NaN errors, which stay distinct from an error of zero.
      if (cov.size() == 0) {
        se[j] = nan;
        continue;
      }
      double v = 0;
      for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b) v += q[j].grad[a] * cov(g * K + a, g * K + b) * q[j].grad[b];
      // Rounding can push a variance slightly below zero; the floor keeps the root real.
      se[j] = std::sqrt(std::max(v, 0.0));
    }
    out.push_back({q[0].value, se[0], q[1].value, se[1], q[2].value, se[2], q[3].value, se[3]});
  }
  return out;
}

std::string fmt4g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

std::array<PeakQuantity, 4> peak_quantities(Shape kind, const double* g) {
  constexpr double kPi = std::numbers::pi;
  const double root2pi = std::sqrt(2.0 * kPi);
  const double half_gauss = std::sqrt(2.0 * std::log(2.0));  // half width over σ
  const int K = kind == Shape::PseudoVoigt ? 5 : 3;
  std::array<PeakQuantity, 4> q;  // centre, fwhm, height, area
  // Gradients start as K zeros, so the branches below may set only the entries that differ.
  for (PeakQuantity& v : q) v.grad.assign(static_cast<std::size_t>(K), 0.0);
  const double A = g[0];
  q[0].value = g[1];
  q[0].grad[1] = 1.0;
  q[2].value = A;
  q[2].grad[0] = 1.0;
  if (kind == Shape::Lorentzian) {
    // A negative width describes the same peak, as after a fit without bounds. For A = 3, γ = −2:
    // w = 2, FWHM 4, area 6π, and the FWHM's derivative by γ is −2.
    const double w = std::max(std::abs(g[2]), 1e-15), s = sign_of(g[2]);
    q[1].value = 2.0 * w;
    q[1].grad[2] = 2.0 * s;
    q[3].value = kPi * A * w;
    q[3].grad = {kPi * w, 0.0, kPi * A * s};
    return q;
  }
  if (kind == Shape::Gaussian) {
    const double w = std::max(std::abs(g[2]), 1e-15), s = sign_of(g[2]);
    q[1].value = 2.0 * half_gauss * w;
    q[1].grad[2] = 2.0 * half_gauss * s;
    q[3].value = root2pi * A * w;
    q[3].grad = {root2pi * w, 0.0, root2pi * A * s};
    return q;
  }
  const double sg = std::max(std::abs(g[2]), 1e-15), ss = sign_of(g[2]);
  const double gm = std::max(std::abs(g[3]), 1e-15), sm = sign_of(g[3]);
  const double eta = std::clamp(g[4], 0.0, 1.0);
  // Where η is clipped, moving it changes nothing, so its derivative is zero.
  const double deta = g[4] > 0.0 && g[4] < 1.0 ? 1.0 : 0.0;
  const double lor_area = kPi * gm, gau_area = root2pi * sg;
  q[3].value = A * (eta * lor_area + (1.0 - eta) * gau_area);
  // Parameters (A, x₀, σ, γ, η).
  q[3].grad = {eta * lor_area + (1.0 - eta) * gau_area, 0.0, A * (1.0 - eta) * root2pi * ss,
               A * eta * kPi * sm, A * (lor_area - gau_area) * deta};
  // Half width h: F(h) = η·γ²/(h² + γ²) + (1 − η)·exp(−h²/(2σ²)) − ½ = 0, F falling from ½ to
  // below 0 at max(γ, √(2 ln 2)·σ); found by bisection, differentiated implicitly.
  const auto F = [&](double h) {
    return eta * gm * gm / (h * h + gm * gm) + (1.0 - eta) * std::exp(-h * h / (2.0 * sg * sg)) -
           0.5;
  };
  // For σ = γ = 1, η = 0.5 the bracket is [0, 1.177]; F(1) ≈ 0.053 is still positive, and the root
  // lies near 1.10, giving an FWHM of about 2.20.
  double lo = 0.0, hi = std::max(gm, half_gauss * sg);
  // The tolerance is relative, so it works at any width scale; about 50 halvings reach it and 200
  // is a hard stop.
  for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (F(mid) > 0.0 ? lo : hi) = mid;
  }
  const double h = 0.5 * (lo + hi);
  const double L = gm * gm / (h * h + gm * gm), G = std::exp(-h * h / (2.0 * sg * sg));
  const double d = (h * h + gm * gm);
  const double F_h = -eta * gm * gm * 2.0 * h / (d * d) - (1.0 - eta) * G * h / (sg * sg);
  const double F_g = eta * 2.0 * gm * h * h / (d * d);
  const double F_s = (1.0 - eta) * G * h * h / (sg * sg * sg);
  const double F_e = (L - G) * deta;
  q[1].value = 2.0 * h;
  // Implicit differentiation: dh/dp = −F_p/F_h, doubled for the full width. F_h is negative, so a
  // larger |σ| or |γ| never narrows the peak. Centre and amplitude do not enter F.
  q[1].grad = {0.0, 0.0, -2.0 * F_s * ss / F_h, -2.0 * F_g * sm / F_h, -2.0 * F_e / F_h};
  return q;
}

int raman_peak_count(double requested) {
  const double req = std::trunc(requested);
  // The negated comparison sends NaN to 1, and large values are capped before the cast, which
  // would be undefined for infinity. 2.9 gives 2, 0.5 gives 1, 12 gives 8.
  return !(req >= 1.0) ? 1 : (req > 8.0 ? 8 : static_cast<int>(req));
}

RamanStart raman_start(const ArrayXd& x, const ArrayXd& y, int N, bool pseudo_voigt) {
  const Eigen::Index n = y.size();
  const double S = y.maxCoeff() - y.minCoeff();
  const double B = y.minCoeff();

  numeric::PeakCriteria crit;
  // Maxima lower than 15 % of the range above the minimum do not count: with y from 10 to 110 the
  // threshold is 25.
  crit.height = B + 0.15 * S;
  // Least spacing in samples, a third of an even share: 1000 samples and 4 peaks give 83.
  crit.distance = std::max<long>(3, static_cast<long>(n / (3 * N)));
  const std::vector<Eigen::Index> found = numeric::find_peaks(y, crit);

  RamanStart out;
  std::vector<Eigen::Index>& starts = out.indices;
  if (static_cast<int>(found.size()) < N) {
    // Too few maxima: evenly spaced samples fill in, 25, 50 and 75 for n = 101, N = 3. The set
    // drops duplicates and sorts, and the cut to N keeps the lowest indices, whether found or
    // spaced.
    std::set<Eigen::Index> merged(found.begin(), found.end());
    for (int k = 1; k <= N; ++k) {
      merged.insert(static_cast<Eigen::Index>(static_cast<double>(k) * static_cast<double>(n - 1) /
                                              static_cast<double>(N + 1)));
    }
    starts.assign(merged.begin(), merged.end());
    if (static_cast<int>(starts.size()) > N) starts.resize(static_cast<std::size_t>(N));
  } else {
    starts = found;
    // Keeps the N highest maxima, the earlier one first on a tie, then returns to x order so that
    // the starting groups run from left to right.
    std::stable_sort(starts.begin(), starts.end(),
                     [&](Eigen::Index a, Eigen::Index b) { return y[a] > y[b]; });
    starts.resize(static_cast<std::size_t>(N));
    std::sort(starts.begin(), starts.end());
  }

  const int K = pseudo_voigt ? 5 : 3;
  const double x0 = x[0], x1 = x[n - 1];
  const double w = std::max((x1 - x0) / (4.0 * N), 1e-6);
  auto add_group = [&](double amp, double pos) {
    out.p0.insert(out.p0.end(), {amp, pos, w});
    if (pseudo_voigt) out.p0.insert(out.p0.end(), {w, 0.5});
  };
  // The floor of 5 % of the range keeps a starting amplitude off its lower bound of 0 unless the
  // series is flat. Very short series can yield fewer than N distinct indices; the loop below then
  // pads with groups at the middle sample.
  for (Eigen::Index i : starts) add_group(std::max(y[i] - B, 0.05 * S), x[i]);
  while (static_cast<int>(out.p0.size()) < N * K) add_group(0.1 * S, x[n / 2]);

  // Bounds follow the same group order as p0: amplitude not negative, centre inside the x range,
  // widths at most the whole range, η in [0, 1].
  for (int g = 0; g < N; ++g) {
    out.bounds.lower.insert(out.bounds.lower.end(), {0.0, x0, 1e-6});
    out.bounds.upper.insert(out.bounds.upper.end(), {kInf, x1, x1 - x0});
    if (pseudo_voigt) {
      out.bounds.lower.insert(out.bounds.lower.end(), {1e-6, 0.0});
      out.bounds.upper.insert(out.bounds.upper.end(), {x1 - x0, 1.0});
    }
  }
  return out;
}

RamanResult ExperimentalEngine::raman_deconvolution(const ArrayXd& x, const ArrayXd& y,
                                                    double n_peaks, std::string_view shape) const {
  const std::string prefix = "Deconvolução falhou: ";
  // Both checks must precede raman_start, which reads the extremes of y and the last x without
  // testing.
  if (x.size() != y.size()) throw UserError(prefix + "x e y têm tamanhos diferentes");
  const Eigen::Index n = y.size();
  if (n == 0) throw UserError(prefix + "a série está vazia");

  const int N = raman_peak_count(n_peaks);
  // The shape's model; any other text means Lorentzian peaks.
  const ModelEntry* model = find_model(shape);
  const ModelId id = model != nullptr ? model->id : ModelId::Lorentzian;
  const Shape kind = id == ModelId::Gaussian      ? Shape::Gaussian
                     : id == ModelId::PseudoVoigt ? Shape::PseudoVoigt
                                                  : Shape::Lorentzian;
  const int K = kind == Shape::PseudoVoigt ? 5 : 3;
  const RamanStart start = raman_start(x, y, N, kind == Shape::PseudoVoigt);
  const std::vector<double>& p0 = start.p0;

  numeric::ResidualFunction f =
      kind == Shape::Gaussian      ? sum_residuals_vec(x, y, N, kernels::gauss_vec)
      : kind == Shape::PseudoVoigt ? sum_residuals<PV>(x, y, N)
                                   : sum_residuals_vec(x, y, N, kernels::lorentz_vec);
  std::vector<double> params;
  try {
    numeric::check_fit_data(x, y, p0.size());
    numeric::LeastSquaresOptions opts;
    opts.max_evaluations = kMaxEvaluations;
    opts.bounds = start.bounds;
    // The bounded fit comes first; if it fails, the solver restarts from the same p0 without
    // bounds. Widths may then end negative and η outside [0, 1], which peak_quantities allows for.
    try {
      params = numeric::solve_least_squares(f, static_cast<int>(n), p0, opts).params;
    } catch (const numeric::FitError&) {
      opts.bounds.reset();
      params = numeric::solve_least_squares(f, static_cast<int>(n), p0, opts).params;
    }
  } catch (const numeric::FitError& e) {
    throw UserError(prefix + e.what());
  } catch (const numeric::SolveCancelled&) {
    // Cancellation keeps its own exception type, so callers can tell it from a failed fit.
    throw FitCancelled();
  }

  RamanResult out;
  out.params = params;
  out.total = ArrayXd::Zero(n);
  static const std::vector<std::string> lor_labels{"A", "x₀", "γ"};
  static const std::vector<std::string> gau_labels{"A", "μ", "σ"};
  static const std::vector<std::string> pv_labels{"A", "x₀", "σ", "γ", "η"};
  const std::vector<std::string>& labels = kind == Shape::Gaussian      ? gau_labels
                                           : kind == Shape::PseudoVoigt ? pv_labels
                                                                        : lor_labels;
  for (int g = 0; g < N; ++g) {
    const double* pg = params.data() + g * K;
    ArrayXd c = kind == Shape::Gaussian      ? component<Gau>(x, pg)
                : kind == Shape::PseudoVoigt ? component<PV>(x, pg)
                                             : component<Lor>(x, pg);
    out.total += c;
    out.components.push_back(std::move(c));
    std::string text = "Pico ";
    // The brackets hold the caller's text as given, even when it named no peak shape and
    // Lorentzian was used.
    text.append(std::to_string(g + 1)).append(" [").append(shape).append("]\n  ");
    for (int j = 0; j < K; ++j) {
      if (j > 0) text += "  ";
      text += labels[static_cast<std::size_t>(j)] + "=" + fmt4g(pg[j]);
    }
    out.peak_texts.push_back(std::move(text));
  }
  out.r2 = _r2(y, out.total);
  // The fitted sum as a function of any abscissa and parameter vector, as standard_errors takes
  // it; kind, N and K are captured by value.
  const ModelFunction total = [kind, N, K](const ArrayXd& t, const std::vector<double>& p) {
    ArrayXd sum = ArrayXd::Zero(t.size());
    for (int g = 0; g < N; ++g) {
      const double* pg = p.data() + g * K;
      sum += kind == Shape::Gaussian      ? component<Gau>(t, pg)
             : kind == Shape::PseudoVoigt ? component<PV>(t, pg)
                                          : component<Lor>(t, pg);
    }
    return sum;
  };
  out.std_errors = standard_errors(total, x, y, out.params, f);
  // The fit's own residuals give the exact Jacobian.
  out.peaks = peak_table(kind, N, out.params, covariance(f, n, out.params));
  return out;
}

}  // namespace veltrano
