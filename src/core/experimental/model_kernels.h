#pragma once

// Point-wise kernels of the model library, written once for plain doubles and for Ceres jets so
// that fits of library models get exact derivatives. Internal to the fitting files: keep this
// (and with it ceres/jet.h) out of widely included headers.

#include <ceres/jet.h>

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "numeric/least_squares.h"
#include "numeric/simd_level.h"

namespace veltrano::kernels {

inline double val(double v) { return v; }
template <int N>
double val(const ceres::Jet<double, N>& v) {
  return v.a;
}

// Protections of the library: a replaced value is a constant (zero derivative).
template <class T>
T floor_abs(const T& v, double lo) {  // max(abs(v), lo)
  using std::abs;
  T a = abs(v);
  return val(a) < lo ? T(lo) : a;
}
template <class T>
T nonzero(const T& v) {  // exactly 0 → 1e-15
  return val(v) == 0.0 ? T(1e-15) : v;
}
template <class T>
T clip(const T& v, double lo, double hi) {
  if (val(v) < lo) return T(lo);
  if (val(v) > hi) return T(hi);
  return v;
}
inline double tl_time(double t) { return std::abs(t) < 1e-30 ? 1e-30 : t; }

// base^e for a plain base ≥ 0; 0^e keeps a zero derivative instead of log(0)·0.
template <class T>
T pow_base(double base, const T& e) {
  using std::pow;
  if (base == 0.0) return T(std::pow(0.0, val(e)));
  return pow(base, e);
}

template <class T>
T gauss(double x, const T& A, const T& mu, const T& sigma) {
  using std::exp;
  const T s = floor_abs(sigma, 1e-15);
  const T d = x - mu;
  return A * exp(-(d * d) / (2.0 * s * s));
}
template <class T>
T lorentz(double x, const T& A, const T& x0, const T& gamma) {
  const T g = floor_abs(gamma, 1e-15);
  const T d = x - x0;
  return A * g * g / (d * d + g * g);
}
template <class T>
T pseudo_voigt(double x, const T& A, const T& x0, const T& sigma, const T& gamma, const T& eta) {
  using std::exp;
  const T e = clip(eta, 0.0, 1.0);
  const T s = floor_abs(sigma, 1e-15);
  const T g = floor_abs(gamma, 1e-15);
  const T d = x - x0;
  const T G = exp(-(d * d) / (2.0 * s * s));
  const T L = g * g / (d * d + g * g);
  return A * (e * L + (1.0 - e) * G);
}
template <class T>
T thermal_lens(double t, const T& Ip, const T& theta, const T& tc) {
  const double tt = tl_time(t);
  const T b = 1.0 - theta / (1.0 + 2.0 * tc / tt);
  return Ip * b * b;
}
template <class T>
T shen_full(double t, const T& I0, const T& theta, const T& tc, double m, double M, double V) {
  using std::atan;
  const double tt = tl_time(t);
  const double N = 2.0 * m * V;
  const T D =
      ((1.0 + 2.0 * M) * (1.0 + 2.0 * M) + V * V) * (tc / (2.0 * tt)) + 1.0 + 2.0 * m + V * V;
  const T b = 1.0 - (theta / 2.0) * atan(N / D);
  return I0 * b * b;
}

// Consecutive samples of a series (a whole series or a block of it).
using Rows = Eigen::Ref<const Eigen::ArrayXd>;

// One model of the library: its point-wise value for doubles and for jets of its size.
class Kernel {
 public:
  virtual ~Kernel() = default;
  virtual int size() const = 0;
  virtual double value(double x, const double* p) const = 0;
  // Residuals model − y at p and, when J is not null, the column-major Jacobian.
  bool residuals(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, const double* p, double* r,
                 double* J) const {
    return residuals_rows(x, y, p, r, J, x.size());
  }
  // Whether the residuals are the same bits with and without the Jacobian (not for jets: their
  // values round differently from the plain evaluation).
  virtual bool same_residuals_with_jacobian() const = 0;
  // The same for a block of rows: J has leading dimension ld (the rows of the whole Jacobian).
  virtual bool residuals_rows(const Rows& x, const Rows& y, const double* p, double* r, double* J,
                              Eigen::Index ld) const = 0;
  // The same by jets point by point: the reference for kernels with a vectorised form.
  virtual bool residuals_pointwise(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                   const double* p, double* r, double* J) const = 0;

  Eigen::ArrayXd evaluate(const Eigen::ArrayXd& x, const std::vector<double>& p) const {
    Eigen::ArrayXd out(x.size());
    std::vector<double> q(p);
    q.resize(static_cast<std::size_t>(size()), 0.0);
    for (Eigen::Index i = 0; i < x.size(); ++i) out[i] = value(x[i], q.data());
    return out;
  }
};

// F: struct with static constexpr int K and template <class T> T operator()(double, const T*).
// F may also offer a vectorised form, static void vec(x, p, f, J, ld) filling the m values f
// and, when J is not null, the column-major m×K Jacobian with leading dimension ld; fits then
// use it (the hot models).
template <class F>
concept Vectorised = requires(const Rows& x, const double* p, double* out, Eigen::Index ld) {
  F::vec(x, p, out, out, ld);
};

// F may declare jet_values when its vectorised form takes the values from jets along with the
// Jacobian.
// F may also give the residuals model − y in the same pass, static void residuals(x, y, p, r,
// J, ld), with the bits of vec followed by the subtraction.
template <class F>
concept ResidualVectorised = requires(const Rows& x, const double* p, double* out,
                                      Eigen::Index ld) {
  F::residuals(x, x, p, out, out, ld);
};

template <class F>
concept JetValued = requires {
  F::jet_values;
};

template <class F>
class KernelOf final : public Kernel {
 public:
  explicit KernelOf(F f = {}) : f_(f) {}
  int size() const override { return F::K; }
  bool same_residuals_with_jacobian() const override { return Vectorised<F> && !JetValued<F>; }
  double value(double x, const double* p) const override { return f_(x, p); }
  bool residuals_rows(const Rows& x, const Rows& y, const double* p, double* r, double* J,
                      Eigen::Index ld) const override {
    if constexpr (ResidualVectorised<F>) {
      F::residuals(x, y, p, r, J, ld);
      return true;
    } else if constexpr (Vectorised<F>) {
      F::vec(x, p, r, J, ld);
      Eigen::Map<Eigen::ArrayXd>(r, x.size()) -= y;
      return true;
    } else {
      return pointwise(x, y, p, r, J, ld);
    }
  }
  bool residuals_pointwise(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, const double* p,
                           double* r, double* J) const override {
    return pointwise(x, y, p, r, J, x.size());
  }
  const F& functor() const { return f_; }

 private:
  // Flattened: the jet arithmetic of every sample inlined into one loop.
  [[gnu::flatten]] bool pointwise(const Rows& x, const Rows& y, const double* p, double* r,
                                  double* J, Eigen::Index ld) const {
    constexpr int K = F::K;
    const Eigen::Index m = x.size();
    if (J == nullptr) {
      for (Eigen::Index i = 0; i < m; ++i) r[i] = f_(x[i], p) - y[i];
      return true;
    }
    using Jet = ceres::Jet<double, K>;
    Jet q[K];
    for (int j = 0; j < K; ++j) q[j] = Jet(p[j], j);
    for (Eigen::Index i = 0; i < m; ++i) {
      const Jet v = f_(x[i], q);
      r[i] = v.a - y[i];
      for (int j = 0; j < K; ++j) J[i + j * ld] = v.v[j];
    }
    return true;
  }
  F f_;
};

// Vectorised peaks and thermal-lens terms: values into f (m), partial derivatives into the
// columns col..col+2 (or +3) of a column-major Jacobian with leading dimension ld, when J is
// not null.
using ColJacobian = Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>>;
inline ColJacobian jacobian(double* J, Eigen::Index rows, int cols, Eigen::Index ld) {
  return ColJacobian(J, rows, cols, Eigen::OuterStride<>(ld));
}

// Runs an element loop (a lambda marked always_inline) compiled for AVX, four doubles per
// instruction and no fused multiply-add, where the processor has it: additions, products and
// quotients round alike at any width, so the bits are those of the plain build.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <class Loop>
__attribute__((target("avx"))) void run_with_avx(const Loop& loop) {
  loop();
}
template <class Loop>
void element_loop(const Loop& loop) {
  if (numeric::simd_level() != numeric::SimdLevel::Sse2) {
    run_with_avx(loop);
  } else {
    loop();
  }
}
#else
template <class Loop>
void element_loop(const Loop& loop) {
  loop();
}
#endif

// max(abs(v), lo) and its derivative.
inline std::pair<double, double> floor_abs_d(double v, double lo) {
  const double a = std::abs(v);
  if (a < lo) return {lo, 0.0};
  return {a, v < 0 ? -1.0 : 1.0};
}

// The exponent −d²/(2s²) in one loop, Eigen's exponential over it (a fresh array, so its
// vector and scalar paths fall as they would on the whole expression), then the value and the
// derivatives A·e·d/s² and A·e·d²·(ds/s³) in one loop, each in the array form's order.
inline void gauss_vec(const Rows& x, const double* p, Eigen::ArrayXd& f, double* J, Eigen::Index ld,
                      int col, bool add) {
  const double A = p[0], mu = p[1];
  const auto [sigma, dsigma] = floor_abs_d(p[2], 1e-15);
  const double two_ss = 2.0 * sigma * sigma, ss = sigma * sigma;
  const double c3 = dsigma / (sigma * sigma * sigma);
  const Eigen::Index m = x.size();
  const double* __restrict xs = x.data();
  Eigen::ArrayXd arg(m);
  double* __restrict as = arg.data();
  element_loop([&]() __attribute__((always_inline)) {
    for (Eigen::Index i = 0; i < m; ++i) {
      const double d = xs[i] - mu;
      as[i] = -(d * d) / two_ss;
    }
  });
  const Eigen::ArrayXd e = arg.exp();
  const double* __restrict es = e.data();
  if (!add) f.resize(m);
  double* __restrict fs = f.data();
  if (J == nullptr) {
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) fs[i] = add ? fs[i] + A * es[i] : A * es[i];
    });
    return;
  }
  double* __restrict JA = J + col * ld;
  double* __restrict Jm = J + (col + 1) * ld;
  double* __restrict Js = J + (col + 2) * ld;
  element_loop([&]() __attribute__((always_inline)) {
    for (Eigen::Index i = 0; i < m; ++i) {
      const double d = xs[i] - mu;
      fs[i] = add ? fs[i] + A * es[i] : A * es[i];
      JA[i] = es[i];
      Jm[i] = A * es[i] * d / ss;
      Js[i] = A * es[i] * d * d * c3;
    }
  });
}

// One pass with the operations of the array form in its order: d = x − x0,
// 1/q = 1/(d² + g²), L = g²/q, ∂/∂x0 = 2A·d·L/q, ∂/∂g = 2A·g·d²/q².
inline void lorentz_vec(const Rows& x, const double* p, Eigen::ArrayXd& f, double* J,
                        Eigen::Index ld, int col, bool add) {
  const double A = p[0], x0 = p[1];
  const auto [gamma, dgamma] = floor_abs_d(p[2], 1e-15);
  const double gg = gamma * gamma, A2 = 2.0 * A, c = A2 * gamma * dgamma;
  const Eigen::Index m = x.size();
  const double* __restrict xs = x.data();
  double* __restrict fs = f.data();
  if (J == nullptr) {
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        const double d = xs[i] - x0;
        const double v = A * (gg * (1.0 / (d * d + gg)));
        fs[i] = add ? fs[i] + v : v;
      }
    });
    return;
  }
  double* __restrict JL = J + col * ld;
  double* __restrict Jx = J + (col + 1) * ld;
  double* __restrict Jg = J + (col + 2) * ld;
  element_loop([&]() __attribute__((always_inline)) {
    for (Eigen::Index i = 0; i < m; ++i) {
      const double d = xs[i] - x0;
      const double inv = 1.0 / (d * d + gg);
      const double L = gg * inv;
      fs[i] = add ? fs[i] + A * L : A * L;
      JL[i] = L;
      Jx[i] = A2 * d * L * inv;
      Jg[i] = c * d * d * inv * inv;
    }
  });
}

// One pass in the array form's order of operations: t' = tl_time(t), u = 1 + 2tc/t',
// b = 1 − θ/u, f = Ip·b·b (+ C with an offset), ∂/∂Ip = b·b, ∂/∂θ = −2Ip·b/u,
// ∂/∂tc = 4Ip·θ·b/(u·u·t'). Plain parameters and restrict pointers, so that it vectorises.
// With ys the residuals f − y; with the Jacobian and an offset its column 3 too (all ones).
template <bool Offset, bool Jacobian, bool Residuals>
[[gnu::always_inline]] inline void thermal_lens_loop(Eigen::Index m, const double* __restrict ts,
                                                     const double* __restrict ys,
                                                     double* __restrict fs, double* __restrict J0,
                                                     double* __restrict J1, double* __restrict J2,
                                                     double* __restrict J3, double Ip, double theta,
                                                     double c, double C) {
  const double m2Ip = -2.0 * Ip, k = 4.0 * Ip * theta;
  for (Eigen::Index i = 0; i < m; ++i) {
    const double tt = std::abs(ts[i]) < 1e-30 ? 1e-30 : ts[i];
    const double u = 1.0 + c / tt;
    const double b = 1.0 - theta / u;
    const double v = Offset ? Ip * b * b + C : Ip * b * b;
    fs[i] = Residuals ? v - ys[i] : v;
    if constexpr (Jacobian) {
      J0[i] = b * b;
      J1[i] = m2Ip * b / u;
      J2[i] = k * b / (u * u * tt);
      if constexpr (Offset) J3[i] = 1.0;
    }
  }
}

// Values into f (or, when y is not null, the residuals f − y) and, when J is not null, the
// Jacobian's columns 0–2 (and 3 with an offset p[3]) with leading dimension ld.
inline void thermal_lens_vec(const Rows& t, const double* y, const double* p, double* f, double* J,
                             Eigen::Index ld, bool offset) {
  const Eigen::Index m = t.size();
  const double* ts = t.data();
  const double Ip = p[0], theta = p[1], c = 2.0 * p[2], C = offset ? p[3] : 0.0;
  double* J1 = J ? J + ld : nullptr;
  double* J2 = J ? J + 2 * ld : nullptr;
  double* J3 = J && offset ? J + 3 * ld : nullptr;
  const auto run = [&]<bool Offset, bool Jacobian, bool Residuals>()
      __attribute__((always_inline)) {
    thermal_lens_loop<Offset, Jacobian, Residuals>(m, ts, y, f, J, J1, J2, J3, Ip, theta, c, C);
  };
  element_loop([&]() __attribute__((always_inline)) {
    const int which = (offset ? 4 : 0) + (J ? 2 : 0) + (y ? 1 : 0);
    switch (which) {
      case 0:
        return run.template operator()<false, false, false>();
      case 1:
        return run.template operator()<false, false, true>();
      case 2:
        return run.template operator()<false, true, false>();
      case 3:
        return run.template operator()<false, true, true>();
      case 4:
        return run.template operator()<true, false, false>();
      case 5:
        return run.template operator()<true, false, true>();
      case 6:
        return run.template operator()<true, true, false>();
      default:
        return run.template operator()<true, true, true>();
    }
  });
}

// The kernel of a registry model (rows 1–25), or null.
const Kernel* kernel_for(std::string_view name);

// Fits a kernel to (x, y) with exact derivatives; FitError on failure.
inline numeric::LeastSquaresResult fit_kernel(const Kernel& k, const Eigen::ArrayXd& x,
                                              const Eigen::ArrayXd& y, std::vector<double> p0,
                                              const numeric::LeastSquaresOptions& opts) {
  numeric::check_fit_data(x, y, p0.size());
  if (static_cast<int>(p0.size()) != k.size()) {
    throw numeric::FitError("número de parâmetros diferente do modelo");
  }
  // Block by block, on the cores that are free at each evaluation: the blocks are the same for
  // any number of threads, so the residuals and the Jacobian are the same to the last bit.
  const numeric::RowResidualFunction f = [&](const double* p, Eigen::Index lo, Eigen::Index n,
                                             double* r, double* J, Eigen::Index ld) {
    return k.residuals_rows(x.segment(lo, n), y.segment(lo, n), p, r, J, ld);
  };
  return numeric::solve_least_squares_rows(f, static_cast<int>(y.size()), std::move(p0), opts,
                                           k.same_residuals_with_jacobian());
}

}  // namespace veltrano::kernels
