#pragma once

// Point-wise kernels of the model library, written once for plain doubles and for Ceres jets so
// that fits of library models get exact derivatives. Internal to the fitting files: keep this
// (and with it ceres/jet.h) out of widely included headers.

#include <ceres/jet.h>

#include <Eigen/Core>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "numeric/least_squares.h"
#include "numeric/packet_exp.h"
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
  if (base == 0.0) return T(pow(0.0, val(e)));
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
// The pseudo-Voigt profile around its one exponential, with s, g and e the protected widths and
// mixing: its exponent, then the profile from it.
template <class T>
[[gnu::always_inline]] inline T pseudo_voigt_arg(double x, const T& x0, const T& s) {
  const T d = x - x0;
  return -(d * d) / (2.0 * s * s);
}
template <class T>
[[gnu::always_inline]] inline T pseudo_voigt_finish(double x, const T& A, const T& x0, const T& g,
                                                    const T& e, const T& G) {
  const T d = x - x0;
  const T L = g * g / (d * d + g * g);
  return A * (e * L + (1.0 - e) * G);
}
template <class T>
T pseudo_voigt(double x, const T& A, const T& x0, const T& sigma, const T& gamma, const T& eta) {
  using std::exp;
  const T e = clip(eta, 0.0, 1.0);
  const T s = floor_abs(sigma, 1e-15);
  const T g = floor_abs(gamma, 1e-15);
  return pseudo_voigt_finish(x, A, x0, g, e, exp(pseudo_voigt_arg(x, x0, s)));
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

// The arithmetic of ceres::Jet on plain members, each operation the jet's component by component
// in the same order, so that loops over samples vectorise and still give the jet's bits.
template <int K>
struct Dual {
  double a;
  double v[K];
  Dual() = default;
  explicit Dual(double s) : a(s) {
    for (int j = 0; j < K; ++j) v[j] = 0.0;
  }
  Dual(double s, int k) : Dual(s) { v[k] = 1.0; }
};
template <int K>
double val(const Dual<K>& d) {
  return d.a;
}
#define VELTRANO_DUAL_OP(head, value, comp)    \
  template <int K>                             \
  [[gnu::always_inline]] inline Dual<K> head { \
    Dual<K> r;                                 \
    r.a = value;                               \
    for (int j = 0; j < K; ++j) r.v[j] = comp; \
    return r;                                  \
  }
VELTRANO_DUAL_OP(operator-(const Dual<K>& f), -f.a, -f.v[j])
VELTRANO_DUAL_OP(operator+(const Dual<K>& f, const Dual<K>& g), f.a + g.a, f.v[j] + g.v[j])
VELTRANO_DUAL_OP(operator+(const Dual<K>& f, double s), f.a + s, f.v[j])
VELTRANO_DUAL_OP(operator+(double s, const Dual<K>& f), f.a + s, f.v[j])
VELTRANO_DUAL_OP(operator-(const Dual<K>& f, const Dual<K>& g), f.a - g.a, f.v[j] - g.v[j])
VELTRANO_DUAL_OP(operator-(const Dual<K>& f, double s), f.a - s, f.v[j])
VELTRANO_DUAL_OP(operator-(double s, const Dual<K>& f), s - f.a, -f.v[j])
VELTRANO_DUAL_OP(operator*(const Dual<K>& f, const Dual<K>& g), f.a* g.a,
                 f.a* g.v[j] + f.v[j] * g.a)
VELTRANO_DUAL_OP(operator*(const Dual<K>& f, double s), f.a* s, f.v[j] * s)
VELTRANO_DUAL_OP(operator*(double s, const Dual<K>& f), f.a* s, f.v[j] * s)
#undef VELTRANO_DUAL_OP
template <int K>
[[gnu::always_inline]] inline Dual<K> operator/(const Dual<K>& f, const Dual<K>& g) {
  const double inv = 1.0 / g.a, q = f.a * inv;
  Dual<K> r;
  r.a = q;
  for (int j = 0; j < K; ++j) r.v[j] = (f.v[j] - q * g.v[j]) * inv;
  return r;
}
template <int K>
[[gnu::always_inline]] inline Dual<K> operator/(double s, const Dual<K>& g) {
  const double c = -s / (g.a * g.a);
  Dual<K> r;
  r.a = s / g.a;
  for (int j = 0; j < K; ++j) r.v[j] = g.v[j] * c;
  return r;
}
template <int K>
[[gnu::always_inline]] inline Dual<K> operator/(const Dual<K>& f, double s) {
  const double inv = 1.0 / s;
  Dual<K> r;
  r.a = f.a * inv;
  for (int j = 0; j < K; ++j) r.v[j] = f.v[j] * inv;
  return r;
}
template <int K>
[[gnu::always_inline]] inline Dual<K> abs(const Dual<K>& f) {
  const double sg = std::copysign(1.0, f.a);
  Dual<K> r;
  r.a = std::abs(f.a);
  for (int j = 0; j < K; ++j) r.v[j] = sg * f.v[j];
  return r;
}
// A jet of value g whose derivative factor is d: the chain rule as the jet's function applies it.
template <int K>
[[gnu::always_inline]] inline Dual<K> chain(double g, double d, const Dual<K>& u) {
  Dual<K> r;
  r.a = g;
  for (int j = 0; j < K; ++j) r.v[j] = d * u.v[j];
  return r;
}

// The one transcendental of a split model, for doubles and jets (of), and by parts for the
// vectorised form: the library value and, with derivatives, the second number its jet needs
// (both glibc's scalar calls, as the jet makes them), then the jet from them (dual).
// Fn: the function for doubles and jets; Slope: its jet's derivative factor from the value.
template <class Fn, class Slope>
struct OneCall {
  static constexpr bool second = false;
  template <class T>
  static T of(double, const T& u) {
    return Fn{}(u);
  }
  static double value(double, double a) { return Fn{}(a); }
  static double deriv(double, double, double) { return 0.0; }
  template <int K>
  static Dual<K> dual(double, const Dual<K>& u, double g, double) {
    return chain(g, Slope{}(g), u);
  }
};
struct ExpFn {
  template <class T>
  T operator()(const T& u) const {
    using std::exp;
    return exp(u);
  }
};
struct TanhFn {
  template <class T>
  T operator()(const T& u) const {
    using std::tanh;
    return tanh(u);
  }
};
struct ExpSlope {
  double operator()(double g) const { return g; }
};
struct TanhSlope {
  double operator()(double t) const { return 1.0 - t * t; }
};
using ExpOf = OneCall<ExpFn, ExpSlope>;
using TanhOf = OneCall<TanhFn, TanhSlope>;
struct ErfOf {
  static constexpr bool second = true;
  template <class T>
  static T of(double, const T& u) {
    using std::erf;
    return erf(u);
  }
  static double value(double, double a) { return std::erf(a); }
  static double deriv(double, double a, double) { return std::exp(-a * a); }
  template <int K>
  [[gnu::always_inline]] static Dual<K> dual(double, const Dual<K>& u, double g, double e) {
    const double c = 1.0 / std::sqrt(std::atan(1.0));
    Dual<K> r;
    r.a = g;
    for (int j = 0; j < K; ++j) r.v[j] = u.v[j] * e * c;
    return r;
  }
};
struct SinOf {
  static constexpr bool second = true;
  template <class T>
  static T of(double, const T& u) {
    using std::sin;
    return sin(u);
  }
  static double value(double, double a) { return std::sin(a); }
  static double deriv(double, double a, double) { return std::cos(a); }
  // One argument reduction for both: glibc's sincos gives the bits of its sin and cos.
  static void both(double, double a, double& s, double& c) { ::sincos(a, &s, &c); }
  template <int K>
  static Dual<K> dual(double, const Dual<K>& u, double s, double c) {
    return chain(s, c, u);
  }
};

// Base(x)^e for a base of x alone. Its jet also takes the base's logarithm, a function of x
// alone: the model's column, which fits take once.
template <class Base>
struct PowOf {
  static constexpr bool second = true;
  static double log_base(double x) { return std::log(Base{}(x)); }
  template <class T>
  static T of(double x, const T& e) {
    return pow_base(Base{}(x), e);
  }
  static double value(double x, double e) { return pow_base(Base{}(x), e); }
  static double deriv(double, double, double log_base) { return log_base; }
  template <int K>
  [[gnu::always_inline]] static Dual<K> dual(double x, const Dual<K>& e, double g, double lg) {
    // A zero base gives a constant (see pow_base).
    const bool zero = Base{}(x) == 0.0;
    const double d = lg * g;
    Dual<K> r;
    r.a = g;
    for (int j = 0; j < K; ++j) r.v[j] = zero ? 0.0 : d * e.v[j];
    return r;
  }
};

// Consecutive samples of a series (a whole series or a block of it).
using Rows = Eigen::Ref<const Eigen::ArrayXd>;

// Per-fit columns for a block's rows, handed to residuals_rows_with: the kernel's column (null:
// taken there) and, for kernels that memoise, the last argument of their transcendental at each
// row with its value (null: none). An evaluation that meets the same argument bits at a row
// takes the value as it is: a cost evaluation and the Jacobian evaluation that follows at the
// same point often share them.
struct RowScratch {
  const double* column = nullptr;
  double* memo_arg = nullptr;
  double* memo_value = nullptr;
  double* memo_extra = nullptr;  // a further number per row (a second value, or a key)
};

// F may have a column: a function of x alone that its vectorised form takes.
template <class F>
concept HasColumn = requires(double x) {
  F::column(x);
};
// F's vectorised form may take the per-fit columns of RowScratch.
template <class F>
concept Memoising = requires(const Rows& x, const RowScratch& s, const double* p, double* out,
                             Eigen::Index ld) {
  F::vec(x, s, p, out, out, ld);
};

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
  bool residuals_rows(const Rows& x, const Rows& y, const double* p, double* r, double* J,
                      Eigen::Index ld) const {
    return residuals_rows_with(x, RowScratch{}, y, p, r, J, ld);
  }
  // A function of x alone that the kernel needs at every evaluation, or an empty array: fits
  // take it once and hand its rows to residuals_rows_with.
  virtual Eigen::ArrayXd column(const Eigen::ArrayXd& x) const = 0;
  // Whether the kernel takes the memo of RowScratch.
  virtual bool memoises() const = 0;
  virtual bool residuals_rows_with(const Rows& x, const RowScratch& s, const Rows& y,
                                   const double* p, double* r, double* J,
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
  Eigen::ArrayXd column(const Eigen::ArrayXd& x) const override {
    Eigen::ArrayXd c;
    if constexpr (HasColumn<F>) {
      c.resize(x.size());
      for (Eigen::Index i = 0; i < x.size(); ++i) c[i] = F::column(x[i]);
    }
    return c;
  }
  bool memoises() const override { return Memoising<F>; }
  bool residuals_rows_with(const Rows& x, [[maybe_unused]] const RowScratch& s, const Rows& y,
                           const double* p, double* r, double* J, Eigen::Index ld) const override {
    if constexpr (ResidualVectorised<F>) {
      F::residuals(x, y, p, r, J, ld);
      return true;
    } else if constexpr (Memoising<F>) {
      F::vec(x, s, p, r, J, ld);
      Eigen::Map<Eigen::ArrayXd>(r, x.size()) -= y;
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

// A model f = finish(x, q, g(arg(column(x), q))) around one transcendental g (F::G), with q the
// parameters after F::protect, gets its vectorised form from the pieces: the arguments in one
// element loop, g by glibc's scalar calls (as the jet calls them), then the values and, with the
// Jacobian, the jet's operations in its order in another. F::column (a function of x alone)
// defaults to x itself. The protections are taken once, out of the loops, so that they hold no
// branches; the loops take plain restrict arguments, so that they vectorise.

template <class G>
concept Paired = requires(double& s) {
  G::both(0.0, 0.0, s, s);
};

template <class F, class P>
[[gnu::always_inline]] inline void split_arg_loop(Eigen::Index m, const double* __restrict cs,
                                                  double* __restrict as, const P* p) {
  P q[F::K];
  for (int j = 0; j < F::K; ++j) q[j] = p[j];
  for (Eigen::Index i = 0; i < m; ++i) as[i] = val(F::arg(cs[i], q));
}
template <class F>
[[gnu::always_inline]] inline void split_value_loop(Eigen::Index m, const double* __restrict xs,
                                                    const double* __restrict gs,
                                                    double* __restrict f, const double* p) {
  double q[F::K];
  for (int j = 0; j < F::K; ++j) q[j] = p[j];
  for (Eigen::Index i = 0; i < m; ++i) f[i] = F::finish(xs[i], q, gs[i]);
}
template <class F>
[[gnu::always_inline]] inline void split_jet_loop(Eigen::Index m, const double* __restrict xs,
                                                  const double* __restrict cs,
                                                  const double* __restrict gs,
                                                  const double* __restrict ds, double* __restrict f,
                                                  double* __restrict J, Eigen::Index ld,
                                                  const Dual<F::K>* p) {
  constexpr int K = F::K;
  Dual<K> q[K];
  for (int j = 0; j < K; ++j) q[j] = p[j];
  for (Eigen::Index i = 0; i < m; ++i) {
    const Dual<K> u = F::arg(cs[i], q);
    const Dual<K> v = F::finish(xs[i], q, F::G::dual(xs[i], u, gs[i], ds[i]));
    f[i] = v.a;
    for (int j = 0; j < K; ++j) J[i + j * ld] = v.v[j];
  }
}

// The argument bits a memo holds before its first evaluation: a signalling NaN, which no
// arithmetic gives.
inline constexpr std::uint64_t kNoArgument = 0x7ff0000000000001;

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// g at row i for the argument a: the memo's value when it holds a's bits there.
template <class G>
[[gnu::always_inline]] inline double memo_value(const RowScratch& s, Eigen::Index i, double x,
                                                double a) {
  if (s.memo_arg == nullptr) return G::value(x, a);
  if (same_bits(s.memo_arg[i], a)) return s.memo_value[i];
  const double g = G::value(x, a);
  s.memo_arg[i] = a;
  s.memo_value[i] = g;
  return g;
}

template <class F>
void split_vec(const Rows& x, const RowScratch& s, const double* p, double* f, double* J,
               Eigen::Index ld) {
  using G = typename F::G;
  constexpr int K = F::K;
  const Eigen::Index m = x.size();
  const double* xs = x.data();
  const auto n = static_cast<std::size_t>(m);
  const std::unique_ptr<double[]> buf(new double[3 * n]);
  double* own = buf.get();
  double* gs = own + n;
  double* ds = gs + n;
  const double* cs = xs;
  if constexpr (HasColumn<F>) {
    if (s.column == nullptr) {
      for (Eigen::Index i = 0; i < m; ++i) own[i] = F::column(xs[i]);
      cs = own;
    } else {
      cs = s.column;
    }
  }
  if (J == nullptr) {
    double q[K];
    for (int j = 0; j < K; ++j) q[j] = p[j];
    F::protect(q);
    element_loop([&]() __attribute__((always_inline)) { split_arg_loop<F>(m, cs, gs, q); });
    for (Eigen::Index i = 0; i < m; ++i) gs[i] = memo_value<G>(s, i, xs[i], gs[i]);
    element_loop([&]() __attribute__((always_inline)) { split_value_loop<F>(m, xs, gs, f, q); });
    return;
  }
  // The protections on jets (they may hold any jet function), once per call.
  using Jet = ceres::Jet<double, K>;
  Jet pj[K];
  for (int j = 0; j < K; ++j) pj[j] = Jet(p[j], j);
  F::protect(pj);
  Dual<K> q[K];
  for (int j = 0; j < K; ++j) {
    q[j].a = pj[j].a;
    for (int i = 0; i < K; ++i) q[j].v[i] = pj[j].v[i];
  }
  element_loop([&]() __attribute__((always_inline)) { split_arg_loop<F>(m, cs, gs, q); });
  for (Eigen::Index i = 0; i < m; ++i) {
    const double a = gs[i];
    const bool known = s.memo_arg != nullptr && same_bits(s.memo_arg[i], a);
    if constexpr (Paired<G>) {
      if (!known) {
        G::both(xs[i], a, gs[i], ds[i]);
        if (s.memo_arg != nullptr) {
          s.memo_arg[i] = a;
          s.memo_value[i] = gs[i];
        }
        continue;
      }
    }
    gs[i] = memo_value<G>(s, i, xs[i], a);
    ds[i] = G::second ? G::deriv(xs[i], a, cs[i]) : 0.0;
  }
  element_loop([&]() __attribute__((always_inline)) {
    split_jet_loop<F>(m, xs, cs, gs, ds, f, J, ld, q);
  });
}

// max(abs(v), lo) and its derivative.
inline std::pair<double, double> floor_abs_d(double v, double lo) {
  const double a = std::abs(v);
  if (a < lo) return {lo, 0.0};
  return {a, v < 0 ? -1.0 : 1.0};
}

// The exponent −d²/(2s²) in one loop, Eigen's exponential over it (packet_exp: the packet and
// scalar paths fall as they would on the whole expression), then the value and the
// derivatives A·e·d/s² and A·e·d²·(ds/s³) in one loop, each in the array form's order. The rows
// go in chunks that stay in the first-level cache. Every chunk but the last has an even length,
// so each exponential takes the path it takes over the whole column (the packets, or the scalar
// call for an odd last row).
inline void gauss_vec(const Rows& x, const double* p, Eigen::ArrayXd& f, double* J, Eigen::Index ld,
                      int col, bool add) {
  const double A = p[0], mu = p[1];
  const auto [sigma, dsigma] = floor_abs_d(p[2], 1e-15);
  const double two_ss = 2.0 * sigma * sigma, ss = sigma * sigma;
  const double c3 = dsigma / (sigma * sigma * sigma);
  const Eigen::Index m = x.size();
  if (!add) f.resize(m);
  constexpr Eigen::Index kChunk = 512;
  alignas(32) double arg[kChunk], e[kChunk];
  for (Eigen::Index lo = 0; lo < m; lo += kChunk) {
    const Eigen::Index n = std::min(kChunk, m - lo);
    const double* __restrict xs = x.data() + lo;
    double* __restrict as = arg;
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < n; ++i) {
        const double d = xs[i] - mu;
        as[i] = -(d * d) / two_ss;
      }
    });
    numeric::packet_exp(arg, e, n);
    const double* __restrict es = e;
    double* __restrict fs = f.data() + lo;
    if (J == nullptr) {
      element_loop([&]() __attribute__((always_inline)) {
        for (Eigen::Index i = 0; i < n; ++i) fs[i] = add ? fs[i] + A * es[i] : A * es[i];
      });
      continue;
    }
    // Restrict parameters and plain values, so that it vectorises.
    const auto loop = [](Eigen::Index m, const double* __restrict xs, const double* __restrict es,
                         double* __restrict fs, double* __restrict JA, double* __restrict Jm,
                         double* __restrict Js, double A, double mu, double ss, double c3,
                         bool add) __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        const double d = xs[i] - mu;
        fs[i] = add ? fs[i] + A * es[i] : A * es[i];
        JA[i] = es[i];
        Jm[i] = A * es[i] * d / ss;
        Js[i] = A * es[i] * d * d * c3;
      }
    };
    double* Jc = J + lo;
    element_loop([&]() __attribute__((always_inline)) {
      loop(n, xs, es, fs, Jc + col * ld, Jc + (col + 1) * ld, Jc + (col + 2) * ld, A, mu, ss, c3,
           add);
    });
  }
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
  // Restrict parameters and plain values, so that it vectorises.
  const auto loop =
      [](Eigen::Index m, const double* __restrict xs, double* __restrict fs, double* __restrict JL,
         double* __restrict Jx, double* __restrict Jg, double A, double x0, double gg, double A2,
         double c, bool add) __attribute__((always_inline)) {
    for (Eigen::Index i = 0; i < m; ++i) {
      const double d = xs[i] - x0;
      const double inv = 1.0 / (d * d + gg);
      const double L = gg * inv;
      fs[i] = add ? fs[i] + A * L : A * L;
      JL[i] = L;
      Jx[i] = A2 * d * L * inv;
      Jg[i] = c * d * d * inv * inv;
    }
  };
  element_loop([&]() __attribute__((always_inline)) {
    loop(m, xs, fs, J + col * ld, J + (col + 1) * ld, J + (col + 2) * ld, A, x0, gg, A2, c, add);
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
  // The blocks touch only their own rows of the column and the memo.
  const Eigen::ArrayXd c = k.column(x);
  const Eigen::Index m = x.size();
  std::vector<double> memo(k.memoises() ? static_cast<std::size_t>(3 * m) : 0,
                           std::bit_cast<double>(kNoArgument));
  const numeric::RowResidualFunction f = [&](const double* p, Eigen::Index lo, Eigen::Index n,
                                             double* r, double* J, Eigen::Index ld) {
    RowScratch s;
    if (c.size() != 0) s.column = c.data() + lo;
    if (!memo.empty()) {
      s.memo_arg = memo.data() + lo;
      s.memo_value = memo.data() + m + lo;
      s.memo_extra = memo.data() + 2 * m + lo;
    }
    return k.residuals_rows_with(x.segment(lo, n), s, y.segment(lo, n), p, r, J, ld);
  };
  return numeric::solve_least_squares_rows(f, static_cast<int>(y.size()), std::move(p0), opts,
                                           k.same_residuals_with_jacobian());
}

}  // namespace veltrano::kernels
