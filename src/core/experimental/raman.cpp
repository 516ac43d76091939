// Deconvolution of a spectrum into a sum of peaks of one shape.

#include "core/experimental/raman.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "core/experimental/model_kernels.h"
#include "core/experimental/models.h"
#include "core/experimental/standard_errors.h"
#include "core/experimental_engine.h"
#include "numeric/peaks.h"

namespace veltrano {

namespace {

constexpr int kMaxEvaluations = 60000;
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Shape { Lorentzian, Gaussian, PseudoVoigt };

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
  return [&x, &y, N](const double* p, double* r, double* J) {
    constexpr int K = F::K;
    const F f;
    const Eigen::Index m = x.size();
    const int cols = N * K;
    if (J == nullptr) {
      for (Eigen::Index i = 0; i < m; ++i) {
        double v = 0;
        for (int g = 0; g < N; ++g) v += f(x[i], p + g * K);
        r[i] = v - y[i];
      }
      return true;
    }
    using Jet = ceres::Jet<double, K>;
    std::vector<Jet> q(static_cast<std::size_t>(cols));
    for (int g = 0; g < N; ++g) {
      for (int j = 0; j < K; ++j) q[g * K + j] = Jet(p[g * K + j], j);
    }
    for (Eigen::Index i = 0; i < m; ++i) {
      double v = 0;
      for (int g = 0; g < N; ++g) {
        const Jet c = f(x[i], q.data() + g * K);
        v += c.a;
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

std::string fmt4g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

int raman_peak_count(double requested) {
  const double req = std::trunc(requested);
  return !(req >= 1.0) ? 1 : (req > 8.0 ? 8 : static_cast<int>(req));
}

RamanStart raman_start(const ArrayXd& x, const ArrayXd& y, int N, bool pseudo_voigt) {
  const Eigen::Index n = y.size();
  const double S = y.maxCoeff() - y.minCoeff();
  const double B = y.minCoeff();

  numeric::PeakCriteria crit;
  crit.height = B + 0.15 * S;
  crit.distance = std::max<long>(3, static_cast<long>(n / (3 * N)));
  const std::vector<Eigen::Index> found = numeric::find_peaks(y, crit);

  RamanStart out;
  std::vector<Eigen::Index>& starts = out.indices;
  if (static_cast<int>(found.size()) < N) {
    std::set<Eigen::Index> merged(found.begin(), found.end());
    for (int k = 1; k <= N; ++k) {
      merged.insert(static_cast<Eigen::Index>(static_cast<double>(k) * static_cast<double>(n - 1) /
                                              static_cast<double>(N + 1)));
    }
    starts.assign(merged.begin(), merged.end());
    if (static_cast<int>(starts.size()) > N) starts.resize(static_cast<std::size_t>(N));
  } else {
    starts = found;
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
  for (Eigen::Index i : starts) add_group(std::max(y[i] - B, 0.05 * S), x[i]);
  while (static_cast<int>(out.p0.size()) < N * K) add_group(0.1 * S, x[n / 2]);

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
  if (x.size() != y.size()) throw UserError(prefix + "x e y têm tamanhos diferentes");
  const Eigen::Index n = y.size();
  if (n == 0) throw UserError(prefix + "a série está vazia");

  const int N = raman_peak_count(n_peaks);
  // The shape's model; any other text means Lorentzian peaks.
  const ModelSpec* model = find_model(shape);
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
    try {
      params = numeric::solve_least_squares(f, static_cast<int>(n), p0, opts).params;
    } catch (const numeric::FitError&) {
      opts.bounds.reset();
      params = numeric::solve_least_squares(f, static_cast<int>(n), p0, opts).params;
    }
  } catch (const numeric::FitError& e) {
    throw UserError(prefix + e.what());
  } catch (const numeric::SolveCancelled&) {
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
    text.append(std::to_string(g + 1)).append(" [").append(shape).append("]\n  ");
    for (int j = 0; j < K; ++j) {
      if (j > 0) text += "  ";
      text += labels[static_cast<std::size_t>(j)] + "=" + fmt4g(pg[j]);
    }
    out.peak_texts.push_back(std::move(text));
  }
  out.r2 = _r2(y, out.total);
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
  return out;
}

}  // namespace veltrano
