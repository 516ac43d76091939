/*
 * Evaluates the curve models used for fitting and holds the table that describes them. Small
 * functors give each formula, and many add a vectorised pass that fills values and, when asked, a
 * column-per-parameter Jacobian; make wraps a functor as a Kernel, and build_table joins it to a
 * label, parameter names, a starting guess and derived quantities. Lookups, the menu list, the m_
 * functions and the exported constants read that one table. Its rows must stand in ModelId order,
 * because model_entry indexes by the enum value. The table and the menu list are built on first
 * use and then stay fixed, so references and pointers into them remain valid.
 */
#include "core/experimental/models.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/experimental/model_kernels.h"

namespace veltrano {

namespace kernels {
namespace {

using std::cos;
using std::erf;
using std::exp;
using std::log;
using std::pow;
using std::sin;
using std::tanh;

// K is the number of entries read from p. The polynomials take the highest power first, so p[0] is
// the slope here and p[1] the intercept, which is also the order of the names and start values in
// build_table.
struct FLinear {
  static constexpr int K = 2;
  template <class T>
  T operator()(double x, const T* p) const {
    return p[0] * x + p[1];
  }
};
struct FQuadratic {
  static constexpr int K = 3;
  template <class T>
  T operator()(double x, const T* p) const {
    // Horner form, one multiplication and one addition per degree. With p = {1, 2, 3} and x = 2 it
    // goes (1·2 + 2)·2 + 3 = 11.
    return (p[0] * x + p[1]) * x + p[2];
  }
};
struct FCubic {
  static constexpr int K = 4;
  template <class T>
  T operator()(double x, const T* p) const {
    return ((p[0] * x + p[1]) * x + p[2]) * x + p[3];
  }
};
struct FQuartic {
  static constexpr int K = 5;
  template <class T>
  T operator()(double x, const T* p) const {
    return (((p[0] * x + p[1]) * x + p[2]) * x + p[3]) * x + p[4];
  }
};
// Split models (see split_vec): operator() composes their pieces.
template <class F>
struct Split {
  template <class T>
  T operator()(double x, const T* p) const {
    // c is what arg receives: x itself, or F::column(x) when the model has a quantity that depends
    // on x alone, such as a logarithm. finish and G::of still get the plain x.
    double c = x;
    if constexpr (HasColumn<F>) c = F::column(x);
    T q[F::K];
    // protect rewrites its argument in place, so it works on a local copy and the caller's
    // parameters stay as they were. From here on, arg and finish must read q, not p.
    for (int j = 0; j < F::K; ++j) q[j] = p[j];
    F::protect(q);
    return F::finish(x, q, F::G::of(x, F::arg(c, q)));
  }
  // Default for models whose parameters need no guarding. A model that declares its own protect
  // hides this one, since the calls are made through F and not through Split.
  template <class T>
  static void protect(T*) {}
  // The form without scratch passes an empty RowScratch, so both overloads run the same split_vec
  // code.
  static void vec(const Rows& x, const double* p, double* f, double* J, Eigen::Index ld) {
    split_vec<F>(x, RowScratch{}, p, f, J, ld);
  }
  static void vec(const Rows& x, const RowScratch& s, const double* p, double* f, double* J,
                  Eigen::Index ld) {
    split_vec<F>(x, s, p, f, J, ld);
  }
};

// Around exp(−x/τ).
template <class F>
struct FExpRate : Split<F> {
  static constexpr int K = 3;
  using G = ExpOf;
  template <class T>
  static void protect(T* p) {
    // τ is a divisor in arg, so a zero is replaced before it gets there.
    p[1] = nonzero(p[1]);
  }
  template <class T>
  [[gnu::always_inline]] static T arg(double x, const T* p) {
    return -x / p[1];
  }
};
// Starts at A + C for x = 0 and, with τ > 0, falls towards C as x grows.
struct FExpDecay : FExpRate<FExpDecay> {
  template <class T>
  [[gnu::always_inline]] static T finish(double, const T* p, const T& g) {
    return p[0] * g + p[2];
  }
};
// Uses the same exponential as the decay, but turned round: C at x = 0, approaching A + C for τ >
// 0. With A = 2 and C = 1 it climbs from 1 towards 3.
struct FExpGrowth : FExpRate<FExpGrowth> {
  template <class T>
  [[gnu::always_inline]] static T finish(double, const T* p, const T& g) {
    return p[0] * (1.0 - g) + p[2];
  }
};
// The parameters are two (amplitude, τ) pairs, A1, τ1, A2, τ2, so the amplitudes sit at even
// indices and the time constants at odd ones.
struct FDoubleExp {
  static constexpr int K = 4;
  template <class T>
  T operator()(double x, const T* p) const {
    return p[0] * exp(-x / nonzero(p[1])) + p[2] * exp(-x / nonzero(p[3]));
  }
  // The exponents in one element loop, Eigen's exponential over each (packet_exp: the packet and
  // scalar paths fall as they would on the whole expression), then the values and
  // the Jacobian in another, each in the array form's order: A·e, A·e·x·(d/τ²).
  static void vec(const Rows& x, const double* p, double* __restrict f, double* J,
                  Eigen::Index ld) {
    const double A1 = p[0], A2 = p[2], t1 = nonzero(p[1]), t2 = nonzero(p[3]);
    const Eigen::Index m = x.size();
    const double* __restrict xs = x.data();
    ArrayXd a1(m), a2(m);
    double* __restrict as1 = a1.data();
    double* __restrict as2 = a2.data();
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        as1[i] = -xs[i] / t1;
        as2[i] = -xs[i] / t2;
      }
    });
    ArrayXd e1(m), e2(m);
    numeric::packet_exp(as1, e1.data(), m);
    numeric::packet_exp(as2, e2.data(), m);
    const double* __restrict es1 = e1.data();
    const double* __restrict es2 = e2.data();
    // A null J asks for values alone. f is computed with the same expression as in the Jacobian
    // loop below, so keep the two in step.
    if (J == nullptr) {
      element_loop([&]() __attribute__((always_inline)) {
        for (Eigen::Index i = 0; i < m; ++i) f[i] = A1 * es1[i] + A2 * es2[i];
      });
      return;
    }
    // The d/τ² factor of the τ column. When the parameter is exactly 0, t1 is a fixed substitute
    // that does not move with it, so the derivative is set to 0. For A = 2, τ = 2, x = 2 the
    // factor is 1/4 and the column holds 2·e⁻¹·2/4 ≈ 0.368.
    const double c1 = (p[1] == 0.0 ? 0.0 : 1.0) / (t1 * t1);
    const double c2 = (p[3] == 0.0 ? 0.0 : 1.0) / (t2 * t2);
    // Restrict parameters and plain values, so that it vectorises.
    const auto loop =
        [](Eigen::Index m, const double* __restrict xs, const double* __restrict es1,
           const double* __restrict es2, double* __restrict f, double* __restrict J0,
           double* __restrict J1, double* __restrict J2, double* __restrict J3, double A1,
           double A2, double c1, double c2) __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        f[i] = A1 * es1[i] + A2 * es2[i];
        J0[i] = es1[i];
        J1[i] = A1 * es1[i] * xs[i] * c1;
        J2[i] = es2[i];
        J3[i] = A2 * es2[i] * xs[i] * c2;
      }
    };
    element_loop([&]() __attribute__((always_inline)) {
      // J is stored by columns that lie ld doubles apart, so parameter j starts at J + j·ld. The
      // column order has to follow the order of p.
      loop(m, xs, es1, es2, f, J, J + ld, J + 2 * ld, J + 3 * ld, A1, A2, c1, c2);
    });
  }
};
struct FStretchedExp {
  static constexpr int K = 3;
  template <class T>
  T operator()(double x, const T* p) const {
    // β ≥ 0.1, so the power of 0 is 0 (and its derivative too).
    if (x == 0.0) return p[0];
    // Only the size of τ matters for the curve's shape, and x enters as |x|, so the curve is
    // symmetric about 0.
    const T tau = floor_abs(p[1], 1e-15);
    const T beta = clip(p[2], 0.1, 3.0);
    return p[0] * exp(-pow(std::abs(x) / tau, beta));
  }
  static void vec(const Rows& x, const double* p, double* f, double* J, Eigen::Index ld) {
    // Without scratch the memo pointers are null, and the overload below then computes each power
    // afresh.
    vec(x, RowScratch{}, p, f, J, ld);
  }
  // The powers z^β are memoised on z, with β as the block's key.
  static void vec(const Rows& x, const RowScratch& s, const double* p, double* __restrict f,
                  double* J, Eigen::Index ld) {
    // Plain variables, not a structured binding: clang 14 refuses to capture those.
    const std::pair<double, double> floored = floor_abs_d(p[1], 1e-15);
    // dtau is the derivative of the floored τ with respect to p[1]. It enters the τ column through
    // k1, so the column follows the floored value and not the raw parameter.
    const double tau = floored.first, dtau = floored.second;
    const double beta = clip(p[2], 0.1, 3.0);
    // Outside the clipping range β no longer moves with p[2], so its column becomes 0. p[2] = 4
    // gives β = 3 and dbeta = 0; the end points 0.1 and 3 themselves still count as inside.
    const double dbeta = (p[2] < 0.1 || p[2] > 3.0) ? 0.0 : 1.0;
    const double A = p[0];
    const Eigen::Index m = x.size();
    const double* __restrict xs = x.data();
    ArrayXd z(m), minus_w(m), e(m);
    double* __restrict zs = z.data();
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) zs[i] = std::abs(xs[i]) / tau;
    });
    ArrayXd w(m);  // z^β, 0 where x = 0 since β ≥ 0.1 (glibc's pow, as Eigen's z.pow(β) takes it)
    // The memo lives in the caller's scratch and outlasts this call, which is what lets a later
    // evaluation reuse the powers. An empty x leaves it untouched.
    const bool memo = s.memo_arg != nullptr && m > 0;
    // Has to be read before memo_extra[0] is overwritten below, since it compares against the β
    // that the stored powers were made with.
    const bool same_beta = memo && same_bits(s.memo_extra[0], beta);
    for (Eigen::Index i = 0; i < m; ++i) {
      // A hit needs both the same β and the same z in this row. Changing A alone keeps all rows
      // valid, while a new τ changes z = |x|/τ and forces the power to be taken again, except in
      // rows such as x = 0 where z does not change.
      if (same_beta && same_bits(s.memo_arg[i], zs[i])) {
        w[i] = s.memo_value[i];
        continue;
      }
      w[i] = std::pow(zs[i], beta);
      if (memo) {
        s.memo_arg[i] = zs[i];
        s.memo_value[i] = w[i];
      }
    }
    // The key is stored only after the loop. With a new β every row has been recomputed and
    // rewritten by then, so the whole block belongs to the key it is given.
    if (memo) s.memo_extra[0] = beta;
    const double* __restrict ws = w.data();
    double* __restrict mws = minus_w.data();
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) mws[i] = -ws[i];
    });
    numeric::packet_exp(mws, e.data(), m);
    const double* __restrict es = e.data();
    element_loop([&]() __attribute__((always_inline)) {
      // The values are finished before J is looked at, so a call for values alone skips the
      // logarithm and the Jacobian loop.
      for (Eigen::Index i = 0; i < m; ++i) f[i] = A * es[i];
    });
    if (J == nullptr) return;
    // d/dβ of z^β is z^β·ln z, which tends to 0 at z = 0.
    const ArrayXd wlogz = (z > 0.0).select(w * z.log(), 0.0);
    // w = z^β with z = |x|/τ gives ∂w/∂τ = −β·w/τ, and the minus in exp(−w) turns that positive,
    // hence k1. With A = 2, τ = 1, β = 2, x = 1: w = 1, e ≈ 0.368, so the τ column is 2·0.368·1·2
    // ≈ 1.47, and the β column is 0 because ln 1 = 0.
    const double k1 = beta * dtau / tau, k2 = -p[0] * dbeta;
    // Restrict parameters and plain values, so that it vectorises: e, A·e·w·(β·dτ/τ),
    // (−A·dβ)·e·w·ln z.
    const auto loop =
        [](Eigen::Index m, const double* __restrict es, const double* __restrict ws,
           const double* __restrict wl, double* __restrict J0, double* __restrict J1,
           double* __restrict J2, double A, double k1, double k2) __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        J0[i] = es[i];
        J1[i] = A * es[i] * ws[i] * k1;
        J2[i] = k2 * es[i] * wl[i];
      }
    };
    element_loop([&]() __attribute__((always_inline)) {
      loop(m, es, ws, wlogz.data(), J, J + ld, J + 2 * ld, A, k1, k2);
    });
  }
};
struct FGaussian {
  static constexpr int K = 3;
  template <class T>
  T operator()(double x, const T* p) const {
    return gauss(x, p[0], p[1], p[2]);
  }
  static void vec(const Rows& x, const double* p, double* f, double* J, Eigen::Index ld) {
    // The values are gathered in a local array and copied to f at the end; gauss_vec writes the
    // Jacobian columns straight into J, starting at column 0.
    ArrayXd v(x.size());
    gauss_vec(x, p, v, J, ld, 0, false);
    Eigen::Map<ArrayXd>(f, x.size()) = v;
  }
};
struct FDoubleGaussian {
  static constexpr int K = 6;
  template <class T>
  T operator()(double x, const T* p) const {
    return gauss(x, p[0], p[1], p[2]) + gauss(x, p[3], p[4], p[5]);
  }
  static void vec(const Rows& x, const double* p, double* f, double* J, Eigen::Index ld) {
    ArrayXd v(x.size());
    gauss_vec(x, p, v, J, ld, 0, false);
    // The second peak reads p[3] to p[5] and takes Jacobian columns 3 to 5. It adds to v, so it
    // must run after the first call, which sets v; a new ArrayXd has no defined contents.
    gauss_vec(x, p + 3, v, J, ld, 3, true);
    Eigen::Map<ArrayXd>(f, x.size()) = v;
  }
};
struct FLogNormal : Split<FLogNormal> {
  static constexpr int K = 3;
  static constexpr bool jet_values = true;
  using G = ExpOf;
  // Applied in both column and finish, so that the logarithm and the division by x see the same
  // replacement: x ≤ 0 counts as 1e-15 in each.
  static double positive(double x) { return x <= 0.0 ? 1e-15 : x; }
  // ln x depends on the data and not on the parameters, so it is kept apart from arg as a column
  // of its own.
  static double column(double x) { return std::log(positive(x)); }
  template <class T>
  static void protect(T* p) {
    // σ is squared and divided by in arg, so it is kept away from 0.
    p[2] = floor_abs(p[2], 1e-15);
  }
  template <class T>
  [[gnu::always_inline]] static T arg(double log_x, const T* p) {
    // The first argument is already the logarithm from column, not x. At ln x = μ the exponent is
    // 0 and the curve has the value A/x.
    const T d = log_x - p[1];
    return -(d * d) / (2.0 * p[2] * p[2]);
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double x, const T* p, const T& g) {
    return p[0] * g / positive(x);
  }
};
struct FLorentzian {
  static constexpr int K = 3;
  template <class T>
  T operator()(double x, const T* p) const {
    return lorentz(x, p[0], p[1], p[2]);
  }
  static void vec(const Rows& x, const double* p, double* f, double* J, Eigen::Index ld) {
    ArrayXd v(x.size());
    lorentz_vec(x, p, v, J, ld, 0, false);
    Eigen::Map<ArrayXd>(f, x.size()) = v;
  }
};
struct FDoubleLorentzian {
  static constexpr int K = 6;
  template <class T>
  T operator()(double x, const T* p) const {
    return lorentz(x, p[0], p[1], p[2]) + lorentz(x, p[3], p[4], p[5]);
  }
  static void vec(const Rows& x, const double* p, double* f, double* J, Eigen::Index ld) {
    ArrayXd v(x.size());
    lorentz_vec(x, p, v, J, ld, 0, false);
    // Same pattern as the double Gaussian: the first call sets v, this one adds the second peak
    // and fills columns 3 to 5.
    lorentz_vec(x, p + 3, v, J, ld, 3, true);
    Eigen::Map<ArrayXd>(f, x.size()) = v;
  }
};
struct FPseudoVoigt : Split<FPseudoVoigt> {
  static constexpr int K = 5;
  static constexpr bool jet_values = true;
  using G = ExpOf;
  template <class T>
  static void protect(T* p) {
    // Both widths are kept away from 0, and the mixing weight η is held in [0, 1]. Once η is
    // clipped, moving p[4] further out no longer changes the curve.
    p[2] = floor_abs(p[2], 1e-15);
    p[3] = floor_abs(p[3], 1e-15);
    p[4] = clip(p[4], 0.0, 1.0);
  }
  template <class T>
  [[gnu::always_inline]] static T arg(double x, const T* p) {
    // The exponential needs just the centre and σ. γ, η and the amplitude come in later, in
    // finish.
    return pseudo_voigt_arg(x, p[1], p[2]);
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double x, const T* p, const T& g) {
    return pseudo_voigt_finish(x, p[0], p[1], p[3], p[4], g);
  }
};
struct FSinusoidal : Split<FSinusoidal> {
  static constexpr int K = 4;
  using G = SinOf;
  template <class T>
  [[gnu::always_inline]] static T arg(double x, const T* p) {
    // p[1] is an angular frequency, so with x in seconds one period lasts 2π/ω. The phase is added
    // after the product and is not wrapped, so φ and φ + 2π describe the same curve.
    return p[1] * x + p[2];
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double, const T* p, const T& g) {
    return p[0] * g + p[3];
  }
};
struct FDampedOsc {
  static constexpr int K = 5;
  template <class T>
  T operator()(double x, const T* p) const {
    return p[0] * exp(-x / nonzero(p[1])) * cos(p[2] * x + p[3]) + p[4];
  }
  // The exponent and the phase in one element loop, Eigen's exponential (packet_exp) and cosine
  // (or glibc's sincos) over them, then the values and the Jacobian in another, each in the
  // array form's order: A·e·c + C, e·c, A·e·c·x·(d/τ²), −A·e·s·x, −A·e·s.
  static void vec(const Rows& x, const double* p, double* __restrict f, double* J,
                  Eigen::Index ld) {
    // mA is the negated amplitude, used in the ω and φ columns because the derivative of the
    // cosine is −sin.
    const double A = p[0], mA = -p[0], omega = p[2], phi = p[3], C = p[4], tau = nonzero(p[1]);
    const Eigen::Index m = x.size();
    const double* __restrict xs = x.data();
    ArrayXd a(m), arg(m), e(m);
    double* __restrict as = a.data();
    double* __restrict args = arg.data();
    element_loop([&]() __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        as[i] = -xs[i] / tau;
        args[i] = omega * xs[i] + phi;
      }
    });
    numeric::packet_exp(as, e.data(), m);
    const double* __restrict es = e.data();
    ArrayXd c, s;
    if (J == nullptr) {
      // With no Jacobian wanted the sine is not needed, so the cosine is taken alone; the
      // assignment also gives c its size.
      c = arg.cos();
      const double* __restrict cs = c.data();
      element_loop([&]() __attribute__((always_inline)) {
        for (Eigen::Index i = 0; i < m; ++i) f[i] = A * es[i] * cs[i] + C;
      });
      return;
    }
    // One argument reduction for both (glibc's sincos gives the bits of sin and cos).
    c.resize(m);
    // sincos writes through element addresses, so both arrays must have their full length before
    // the loop.
    s.resize(m);
    for (Eigen::Index i = 0; i < m; ++i) ::sincos(args[i], &s[i], &c[i]);
    // As in FDoubleExp, the τ column vanishes when p[1] is exactly 0, because tau is then a fixed
    // substitute.
    const double k = (p[1] == 0.0 ? 0.0 : 1.0) / (tau * tau);
    // Restrict parameters and plain values, so that it vectorises.
    const auto loop = [](Eigen::Index m, const double* __restrict xs, const double* __restrict es,
                         const double* __restrict cs, const double* __restrict ss,
                         double* __restrict f, double* __restrict J0, double* __restrict J1,
                         double* __restrict J2, double* __restrict J3, double* __restrict J4,
                         double A, double mA, double C, double k) __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        // For A = 2, ω = 1, φ = 0, C = 3 at x = 0 the exponential and cosine are 1 and the sine 0.
        // That gives f = 5, an A column of 1, zeros for τ, ω and φ, and 1 for C.
        f[i] = A * es[i] * cs[i] + C;
        J0[i] = es[i] * cs[i];
        J1[i] = A * es[i] * cs[i] * xs[i] * k;
        J2[i] = mA * es[i] * ss[i] * xs[i];
        J3[i] = mA * es[i] * ss[i];
        J4[i] = 1.0;
      }
    };
    element_loop([&]() __attribute__((always_inline)) {
      loop(m, xs, es, c.data(), s.data(), f, J, J + ld, J + 2 * ld, J + 3 * ld, J + 4 * ld, A, mA,
           C, k);
    });
  }
};
// Base of the power law. The tiny shift keeps the base nonzero at x = 0, so its logarithm stays
// finite there, about −34.5.
struct ShiftedAbs {
  double operator()(double x) const { return std::abs(x + 1e-15); }
};
struct FPowerLaw : Split<FPowerLaw> {
  static constexpr int K = 3;
  using G = PowOf<ShiftedAbs>;
  static double column(double x) { return G::log_base(x); }
  template <class T>
  [[gnu::always_inline]] static T arg(double, const T* p) {
    // arg returns just the exponent and ignores the column; the base comes from x through
    // ShiftedAbs inside G.
    return p[1];
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double x, const T* p, const T& g) {
    // The power is taken of a magnitude, so the sign of x is put back here. With A = 2, n = 2, C =
    // 1, x = 3 gives about 19 and x = −3 about −17. At x = 0 the factor is 0 and the result is C,
    // whatever power the shifted base gave.
    const double sg = (x > 0.0) ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
    return p[0] * sg * g + p[2];
  }
};
struct FSigmoid : Split<FSigmoid> {
  static constexpr int K = 3;
  static constexpr bool jet_values = true;
  using G = ExpOf;
  template <class T>
  [[gnu::always_inline]] static T arg(double x, const T* p) {
    // The minus sign makes a positive k rise with x. At x = x0 the exponential is 1 and finish
    // returns A/2.
    return -p[1] * (x - p[2]);
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double, const T* p, const T& g) {
    return p[0] / (1.0 + g);
  }
};
// A + amplitude·g(k·(x − x0)) with g = tanh or erf.
template <class F>
struct FStep : Split<F> {
  static constexpr int K = 4;
  template <class T>
  [[gnu::always_inline]] static T arg(double x, const T* p) {
    // Since tanh and erf are odd, flipping the signs of both p[0] and p[1] leaves the curve
    // unchanged. A fit can therefore end on either pair.
    return p[1] * (x - p[2]);
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double, const T* p, const T& g) {
    // The plateaus lie at C − A and C + A, so p[0] is half the step height and p[3] its middle.
    return p[0] * g + p[3];
  }
};
struct FTanh : FStep<FTanh> {
  using G = TanhOf;
};
struct FErf : FStep<FErf> {
  using G = ErfOf;
};
struct FFano {
  static constexpr int K = 4;
  template <class T>
  T operator()(double x, const T* p) const {
    const T eps = (x - p[1]) / floor_abs(p[2], 1e-15);
    const T u = p[3] + eps;
    return p[0] * u * u / (1.0 + eps * eps);
  }
  // One pass, element by element, with the operations of the array form in its order:
  // ε = (x − x0)/γ, u = q + ε, 1/D = 1/(1 + ε²), shape = u·u/D, and ∂f/∂ε = 2A·u·(1 − q·ε)/D².
  static void vec(const Rows& x, const double* p, double* __restrict f, double* __restrict J,
                  Eigen::Index ld) {
    const double A = p[0], x0 = p[1], q = p[3];
    const auto [gamma, dgamma] = floor_abs_d(p[2], 1e-15);
    // g is a plain copy of gamma because the lambdas below capture it, and a structured binding
    // cannot be captured with every compiler. s is dγ/γ, the chain-rule factor of the γ column.
    const double g = gamma, s = dgamma / gamma, A2 = 2.0 * A;
    const Eigen::Index m = x.size();
    const double* __restrict xs = x.data();
    if (J == nullptr) {
      element_loop([&]() __attribute__((always_inline)) {
        for (Eigen::Index i = 0; i < m; ++i) {
          const double eps = (xs[i] - x0) / g, u = q + eps;
          // Grouped like A·shape in the Jacobian loop, so a change to one formula has to be made
          // in the other too.
          f[i] = A * (u * u * (1.0 / (1.0 + eps * eps)));
        }
      });
      return;
    }
    // Restrict parameters and plain values, so that it vectorises.
    const auto loop =
        [](Eigen::Index m, const double* __restrict xs, double* __restrict f, double* __restrict J0,
           double* __restrict J1, double* __restrict J2, double* __restrict J3, double A, double x0,
           double q, double g, double s, double A2) __attribute__((always_inline)) {
      for (Eigen::Index i = 0; i < m; ++i) {
        const double eps = (xs[i] - x0) / g, u = q + eps;
        const double invD = 1.0 / (1.0 + eps * eps);
        const double shape = u * u * invD;
        f[i] = A * shape;
        // The x0 and γ columns share this derivative, since ∂ε/∂x0 = −1/γ and ∂ε/∂γ = −ε/γ. It is
        // zero at ε = 1/q, the peak: with A = 1, x0 = 0, γ = 1, q = 1 and x = 1, ε = 1, u = 2,
        // invD = 0.5, f = 2 and dfde = 0.
        const double dfde = A2 * u * (1.0 - q * eps) * invD * invD;
        J0[i] = shape;
        J1[i] = -dfde / g;
        J2[i] = -dfde * eps * s;
        J3[i] = A2 * u * invD;
      }
    };
    element_loop([&]() __attribute__((always_inline)) {
      loop(m, xs, f, J, J + ld, J + 2 * ld, J + 3 * ld, A, x0, q, g, s, A2);
    });
  }
};
// Negative x becomes 0, and so does NaN, because the comparison is false for it. For n > 0 the
// Hill curve is then 0 at those points.
struct PositivePart {
  double operator()(double x) const { return x >= 0.0 ? x : 0.0; }
};
// A·hⁿ/(Kⁿ + hⁿ), with Kⁿ (a power and a logarithm) taken once as the protected K.
struct FHill : Split<FHill> {
  static constexpr int K = 3;
  static constexpr bool jet_values = true;
  using G = PowOf<PositivePart>;
  static double column(double x) { return G::log_base(x); }
  template <class T>
  static void protect(T* p) {
    // Replaces K by Kⁿ in place, so in finish p[1] is no longer K, and protect must run exactly
    // once per copy of the parameters. With A = 10, K = 2, n = 2 and x = 2, p[1] becomes 4, g is 4
    // and the result is 10·4/(4 + 4) = 5.
    p[1] = pow(floor_abs(p[1], 1e-15), p[2]);
  }
  template <class T>
  [[gnu::always_inline]] static T arg(double, const T* p) {
    return p[2];
  }
  template <class T>
  [[gnu::always_inline]] static T finish(double, const T* p, const T& g) {
    return p[0] * g / (p[1] + g);
  }
};
struct FHyperbola {
  static constexpr int K = 2;
  template <class T>
  T operator()(double x, const T* p) const {
    // p[1] is the x at which half of A is reached. A = 6, B = 2, x = 1 gives 6·1/(2 + 1) = 2.
    return p[0] * x / (nonzero(p[1]) + x);
  }
};
struct FThermalLens {
  static constexpr int K = 3;
  template <class T>
  T operator()(double t, const T* p) const {
    return thermal_lens(t, p[0], p[1], p[2]);
  }
  static void vec(const Rows& t, const double* p, double* f, double* J, Eigen::Index ld) {
    // One routine serves both uses: a null second argument asks for model values, while residuals
    // below hands it the measured y and receives r in the place of f. The last flag is false
    // because this model has no offset parameter.
    thermal_lens_vec(t, nullptr, p, f, J, ld, false);
  }
  static void residuals(const Rows& t, const Rows& y, const double* p, double* r, double* J,
                        Eigen::Index ld) {
    thermal_lens_vec(t, y.data(), p, r, J, ld, false);
  }
};
struct FThermalLensOffset {
  static constexpr int K = 4;
  template <class T>
  T operator()(double t, const T* p) const {
    return thermal_lens(t, p[0], p[1], p[2]) + p[3];
  }
  static void vec(const Rows& t, const double* p, double* f, double* J, Eigen::Index ld) {
    // The true flag tells the shared routine that p holds a fourth entry, the constant C, as in
    // operator() above.
    thermal_lens_vec(t, nullptr, p, f, J, ld, true);
  }
  static void residuals(const Rows& t, const Rows& y, const double* p, double* r, double* J,
                        Eigen::Index ld) {
    thermal_lens_vec(t, y.data(), p, r, J, ld, true);
  }
};

template <class F>
std::shared_ptr<const Kernel> make() {
  // The functor type is fixed here at compile time; from this point on the table sees just the
  // Kernel interface, shared and const.
  return std::make_shared<KernelOf<F>>();
}

}  // namespace

// Returns null in two cases, a label that is not in the table and a row that has no kernel, so the
// caller must test it. The kernel stays owned by the table and must not be deleted.
const Kernel* kernel_for(std::string_view name) {
  const ModelEntry* m = find_model(name);
  return m != nullptr ? m->kernel.get() : nullptr;
}

}  // namespace kernels

namespace {

using Start = std::vector<double> (*)(const SeriesEstimates&);
using Rules = std::vector<DerivedRule>;

ModelEntry table_row(ModelId id, const char* label, std::vector<std::string> params,
               std::shared_ptr<const kernels::Kernel> kernel, Start start, Rules derived = {},
               bool thermal_lens = false) {
  ModelEntry m;
  m.id = id;
  m.label = label;
  m.params = std::move(params);
  // The kernel is copied into the callable before the next line moves it into the row; swapping
  // the two would hand over an empty pointer. A row without a kernel keeps its default function.
  if (kernel) m.function = LibraryModel{id, kernel};
  m.kernel = std::move(kernel);
  m.start = start;
  m.derived = std::move(derived);
  m.thermal_lens = thermal_lens;
  return m;
}

using E = const SeriesEstimates&;
using V = std::vector<double>;
using kernels::make;
using namespace kernels;  // the functors

std::vector<ModelEntry> build_table() {
  using I = ModelId;
  // Rule shared by models whose τ is parameter 1: report it under "tau", unscaled and with its
  // sign. For the double exponential that covers the first time constant alone.
  const Rules kTau = {{"tau", 1, 1.0, false}};
  std::vector<ModelEntry> t;
  t.reserve(kModelCount);
  // clang-format off
  t.push_back(table_row(I::Linear, "Linear", {"a", "b"}, make<FLinear>(),
                   [](E e) { return V{1.0, e.ybar}; }));
  // Starts as a straight line of slope 1 through the mean level, with the higher coefficients at
  // 0. The cubic and quartic do the same.
  t.push_back(table_row(I::Quadratic, "Quadrático", {"a", "b", "c"}, make<FQuadratic>(),
                   [](E e) { return V{0.0, 1.0, e.ybar}; }));
  t.push_back(table_row(I::Cubic, "Cúbico", {"a", "b", "c", "d"}, make<FCubic>(),
                   [](E e) { return V{0.0, 0.0, 1.0, e.ybar}; }));
  t.push_back(table_row(I::Quartic, "Quártico", {"a", "b", "c", "d", "e"}, make<FQuartic>(),
                   [](E e) { return V{0.0, 0.0, 0.0, 1.0, e.ybar}; }));
  t.push_back(table_row(I::ExpDecay, "Exp. Decaimento", {"A", "τ", "C"}, make<FExpDecay>(),
                   [](E e) { return V{e.A, e.tau0, e.C}; }, kTau));
  t.push_back(table_row(I::ExpGrowth, "Exp. Crescimento", {"A", "τ", "C"}, make<FExpGrowth>(),
                   [](E e) { return V{e.A, e.tau0, e.C}; }, kTau));
  // The two time constants start a factor of 4 apart. With equal ones both terms would have
  // identical amplitude columns in the Jacobian, and a fit could not tell them apart. e.A = 10 and
  // e.tau0 = 4 give 6, 2, 4 and 8.
  t.push_back(table_row(I::DoubleExp, "Duplo Exponencial", {"A1", "τ1", "A2", "τ2"},
                   make<FDoubleExp>(),
                   [](E e) { return V{0.6 * e.A, 0.5 * e.tau0, 0.4 * e.A, 2.0 * e.tau0}; },
                   kTau));
  t.push_back(table_row(I::StretchedExp, "Exp. Esticada (KWW)", {"A", "τ", "β"},
                   make<FStretchedExp>(), [](E e) { return V{e.A, e.tau0, 1.0}; }, kTau));
  // 2.3548 is 2·√(2·ln 2), the ratio of full width at half maximum to σ. The true flag takes the
  // magnitude, so a fit that ends on σ = −2 still reports 4.7096.
  t.push_back(table_row(I::Gaussian, "Gaussiano", {"A", "μ", "σ"}, make<FGaussian>(),
                   [](E e) { return V{e.A, e.mu, e.s}; },
                   {{"FWHM", 2, 2.3548, true}, {"x0", 1, 1.0, false}}));
  t.push_back(table_row(I::DoubleGaussian, "Duplo Gaussiano", {"A1", "μ1", "σ1", "A2", "μ2", "σ2"},
                   make<FDoubleGaussian>(), [](E e) {
                     // Places one narrower peak on each side of the estimated centre. e.mu = 5 and
                     // e.s = 2 give centres 3 and 7, both with width 1.4.
                     return V{0.6 * e.A, e.mu - e.s, 0.7 * e.s, 0.4 * e.A, e.mu + e.s, 0.7 * e.s};
                   }));
  t.push_back(table_row(I::LogNormal, "Log-Normal", {"A", "μ", "σ"}, make<FLogNormal>(), [](E e) {
    // μ is a position on the logarithmic axis, so the estimate has to be converted. The magnitude
    // and the floor of 1e-10 keep the logarithm defined for a centre that is zero or negative.
    return V{e.A, std::log(std::max(std::abs(e.mu), 1e-10)), e.s};
  }));
  t.push_back(table_row(I::Lorentzian, "Lorentziano", {"A", "x0", "γ"}, make<FLorentzian>(),
                   [](E e) { return V{e.A, e.mu, e.s}; },
                   {{"FWHM", 2, 2.0, true}, {"x0", 1, 1.0, false}}));
  t.push_back(table_row(I::DoubleLorentzian, "Duplo Lorentziano", {"A1", "x01", "γ1", "A2", "x02", "γ2"},
                   make<FDoubleLorentzian>(), [](E e) {
                     return V{0.6 * e.A, e.mu - e.s, 0.5 * e.s, 0.4 * e.A, e.mu + e.s, 0.5 * e.s};
                   }));
  t.push_back(table_row(I::PseudoVoigt, "Pseudo-Voigt", {"A", "x0", "σ", "γ", "η"},
                   make<FPseudoVoigt>(), [](E e) { return V{e.A, e.mu, e.s, e.s, 0.5}; },
                   {{"x0", 1, 1.0, false}}));
  // The sine swings both ways about C, so its amplitude starts at half of e.A around the mean. The
  // tanh and erf rows halve it for the same reason.
  t.push_back(table_row(I::Sinusoidal, "Senoidal", {"A", "ω", "φ", "C"}, make<FSinusoidal>(),
                   [](E e) { return V{e.A / 2.0, e.omega0, 0.0, e.ybar}; }));
  t.push_back(table_row(I::DampedOsc, "Oscilação Amortecida", {"A", "τ", "ω", "φ", "C"},
                   make<FDampedOsc>(), [](E e) { return V{e.A, e.tau0, e.omega0, 0.0, e.C}; }));
  t.push_back(table_row(I::PowerLaw, "Lei de Potência", {"A", "n", "C"}, make<FPowerLaw>(),
                   [](E e) { return V{e.A, 1.0, e.C}; }));
  // k starts at 1/e.X, so the argument changes by one unit over a distance of e.X; the step is
  // placed at e.xbar.
  t.push_back(table_row(I::Sigmoid, "Sigmoide", {"A", "k", "x0"}, make<FSigmoid>(),
                   [](E e) { return V{e.A, 1.0 / e.X, e.xbar}; }));
  t.push_back(table_row(I::Tanh, "Tangente Hiperbólica", {"A", "k", "x0", "C"}, make<FTanh>(),
                   [](E e) { return V{e.A / 2.0, 1.0 / e.X, e.xbar, e.ybar}; }));
  t.push_back(table_row(I::Erf, "Função Erro (Erf)", {"A", "k", "x0", "C"}, make<FErf>(),
                   [](E e) { return V{e.A / 2.0, 1.0 / e.X, e.xbar, e.ybar}; }));
  t.push_back(table_row(I::Fano, "Fano", {"A", "x0", "γ", "q"}, make<FFano>(),
                   [](E e) { return V{e.A, e.mu, e.s, 1.0}; }));
  // The floor keeps the starting K above zero even if the estimate is not.
  t.push_back(table_row(I::Hill, "Hill (Cooperatividade)", {"A", "K", "n"}, make<FHill>(),
                   [](E e) { return V{e.A, std::max(e.h, 1e-10), 1.5}; }));
  t.push_back(table_row(I::Hyperbola, "Hipérbole (Michaelis)", {"A", "B"}, make<FHyperbola>(),
                   [](E e) { return V{e.A, std::max(e.h, 1e-10)}; }));
  // The closing true marks the row for TL_MODELS; the empty braces before it mean no derived
  // quantities.
  t.push_back(table_row(I::ThermalLens, "Lente Térmica (Shen)", {"I_p", "θ", "tc"},
                   make<FThermalLens>(), [](E e) { return V{e.I, e.theta0, e.t0}; }, {}, true));
  t.push_back(table_row(I::ThermalLensOffset, "Lente Térmica + Offset", {"I_p", "θ", "tc", "C"},
                   make<FThermalLensOffset>(), [](E e) { return V{e.I, e.theta0, e.t0, 0.0}; },
                   {}, true));
  // Has neither kernel nor start function, because the full formula also needs m, M and V, which
  // are not among these three parameters. The row still supplies the label and names; evaluation
  // goes through ShenFullFunction.
  t.push_back(table_row(I::ShenFull, "Lente Térmica (Shen Completo)", {"I₀", "θ", "tc"}, nullptr,
                   nullptr));
  // clang-format on
  for (std::size_t i = 0; i < t.size(); ++i) {
    // model_entry uses the id as an index without any check, so a misplaced row would silently
    // pair an id with another model's formula. Stopping here exposes that at the first use of the
    // table.
    if (static_cast<std::size_t>(t[i].id) != i) std::abort();  // rows in the enum's order
  }
  return t;
}

// For entries that are no model: the model pointer is null, and kind tells what the entry stands
// for.
FitChoice choice(FitChoiceKind kind, std::string text) {
  return FitChoice{kind, std::move(text), nullptr};
}
// Takes the text from the table, so the menu and the model labels cannot drift apart. The stored
// pointer stays valid because the table is never changed after it is built.
FitChoice row(ModelId id) {
  const ModelEntry& m = model_entry(id);
  return FitChoice{FitChoiceKind::Model, m.label, &m};
}

// The order here is the display order, grouped by family, and is independent of the enum: the
// thermal lens rows come before the special ones. A new model needs a line here as well as in
// build_table, or it will not be offered.
std::vector<FitChoice> build_choices() {
  using I = ModelId;
  using K = FitChoiceKind;
  return {
      choice(K::None, "Nenhum"),
      choice(K::Smart, "Ajuste Inteligente (IA)"),
      choice(K::Auto, "Automático (Melhor Ajuste)"),
      choice(K::Heading, "── Polinomiais ──────────"),
      row(I::Linear),
      row(I::Quadratic),
      row(I::Cubic),
      row(I::Quartic),
      choice(K::Heading, "── Exponenciais ─────────"),
      row(I::ExpDecay),
      row(I::ExpGrowth),
      row(I::DoubleExp),
      row(I::StretchedExp),
      choice(K::Heading, "── Gaussianas ───────────"),
      row(I::Gaussian),
      row(I::DoubleGaussian),
      row(I::LogNormal),
      choice(K::Heading, "── Lorentzianas ─────────"),
      row(I::Lorentzian),
      row(I::DoubleLorentzian),
      row(I::PseudoVoigt),
      choice(K::Heading, "── Oscilações ───────────"),
      row(I::Sinusoidal),
      row(I::DampedOsc),
      choice(K::Heading, "── Lente Térmica ────────"),
      row(I::ThermalLens),
      row(I::ThermalLensOffset),
      row(I::ShenFull),
      choice(K::Heading, "── Especiais ────────────"),
      row(I::PowerLaw),
      row(I::Sigmoid),
      row(I::Tanh),
      row(I::Erf),
      row(I::Fano),
      row(I::Hill),
      row(I::Hyperbola),
  };
}

// Dereferences the kernel without a test, so it may be called just for ids whose row has one;
// ShenFull has none.
ArrayXd eval(ModelId id, const ArrayXd& x, std::vector<double> p) {
  return model_entry(id).kernel->evaluate(x, p);
}

}  // namespace

// A local static is built once, at the first call, even if several threads arrive together. That
// also lets the constants at the end use the table during static initialisation, without depending
// on the order of source files.
const std::vector<ModelEntry>& model_table() {
  static const std::vector<ModelEntry> table = build_table();
  return table;
}

const ModelEntry& model_entry(ModelId id) { return model_table()[static_cast<std::size_t>(id)]; }

// Exact match of the bytes, accents and case included. Null means that no row has this label.
const ModelEntry* find_model(std::string_view label) {
  for (const ModelEntry& m : model_table()) {
    if (m.label == label) return &m;
  }
  return nullptr;
}

Derived derive(const ModelEntry& m, const std::vector<double>& p) {
  Derived d;
  for (const DerivedRule& r : m.derived) {
    // Checks all rules before any result is stored, so a parameter vector that is too short gives
    // an empty result and not a partial one.
    if (p.size() <= static_cast<std::size_t>(r.param)) return {};
  }
  for (const DerivedRule& r : m.derived) {
    const double v = p[static_cast<std::size_t>(r.param)];
    // For a Gaussian with p = {3, 5, −2} this gives FWHM = 2.3548·2 = 4.7096 and x0 = 5.
    d[r.key] = r.factor * (r.magnitude ? std::abs(v) : v);
  }
  return d;
}

const std::vector<FitChoice>& fit_choices() {
  static const std::vector<FitChoice> rows = build_choices();
  return rows;
}

// Unknown text yields a default-constructed entry, so the reference can be used in each case and
// there is no null to test.
const FitChoice& fit_choice(std::string_view text) {
  static const FitChoice other;
  for (const FitChoice& c : fit_choices()) {
    if (c.text == text) return c;
  }
  return other;
}

ArrayXd LibraryModel::operator()(const ArrayXd& x, const std::vector<double>& p) const {
  return kernel->evaluate(x, p);
}

// These wrappers put named arguments into the parameter vector. The order in the braces must match
// the indices the functor reads from p, since nothing checks it: a swap would compile and give a
// wrong curve.
ArrayXd m_linear(const ArrayXd& x, double a, double b) { return eval(ModelId::Linear, x, {a, b}); }
ArrayXd m_quadratic(const ArrayXd& x, double a, double b, double c) {
  return eval(ModelId::Quadratic, x, {a, b, c});
}
ArrayXd m_cubic(const ArrayXd& x, double a, double b, double c, double d) {
  return eval(ModelId::Cubic, x, {a, b, c, d});
}
ArrayXd m_quartic(const ArrayXd& x, double a, double b, double c, double d, double e) {
  return eval(ModelId::Quartic, x, {a, b, c, d, e});
}
ArrayXd m_exp_decay(const ArrayXd& x, double A, double tau, double C) {
  return eval(ModelId::ExpDecay, x, {A, tau, C});
}
ArrayXd m_exp_growth(const ArrayXd& x, double A, double tau, double C) {
  return eval(ModelId::ExpGrowth, x, {A, tau, C});
}
ArrayXd m_double_exp(const ArrayXd& x, double A1, double tau1, double A2, double tau2) {
  return eval(ModelId::DoubleExp, x, {A1, tau1, A2, tau2});
}
ArrayXd m_stretched_exp(const ArrayXd& x, double A, double tau, double beta) {
  return eval(ModelId::StretchedExp, x, {A, tau, beta});
}
ArrayXd m_gaussian(const ArrayXd& x, double A, double mu, double sigma) {
  return eval(ModelId::Gaussian, x, {A, mu, sigma});
}
ArrayXd m_double_gaussian(const ArrayXd& x, double A1, double mu1, double sigma1, double A2,
                          double mu2, double sigma2) {
  return eval(ModelId::DoubleGaussian, x, {A1, mu1, sigma1, A2, mu2, sigma2});
}
ArrayXd m_lognormal(const ArrayXd& x, double A, double mu, double sigma) {
  return eval(ModelId::LogNormal, x, {A, mu, sigma});
}
ArrayXd m_lorentzian(const ArrayXd& x, double A, double x0, double gamma) {
  return eval(ModelId::Lorentzian, x, {A, x0, gamma});
}
ArrayXd m_double_lorentzian(const ArrayXd& x, double A1, double x01, double gamma1, double A2,
                            double x02, double gamma2) {
  return eval(ModelId::DoubleLorentzian, x, {A1, x01, gamma1, A2, x02, gamma2});
}
ArrayXd m_pseudo_voigt(const ArrayXd& x, double A, double x0, double sigma, double gamma,
                       double eta) {
  return eval(ModelId::PseudoVoigt, x, {A, x0, sigma, gamma, eta});
}
ArrayXd m_sinusoidal(const ArrayXd& x, double A, double omega, double phi, double C) {
  return eval(ModelId::Sinusoidal, x, {A, omega, phi, C});
}
ArrayXd m_damped_osc(const ArrayXd& x, double A, double tau, double omega, double phi, double C) {
  return eval(ModelId::DampedOsc, x, {A, tau, omega, phi, C});
}
ArrayXd m_power_law(const ArrayXd& x, double A, double n, double C) {
  return eval(ModelId::PowerLaw, x, {A, n, C});
}
ArrayXd m_sigmoid(const ArrayXd& x, double A, double k, double x0) {
  return eval(ModelId::Sigmoid, x, {A, k, x0});
}
ArrayXd m_tanh_func(const ArrayXd& x, double A, double k, double x0, double C) {
  return eval(ModelId::Tanh, x, {A, k, x0, C});
}
ArrayXd m_erf_func(const ArrayXd& x, double A, double k, double x0, double C) {
  return eval(ModelId::Erf, x, {A, k, x0, C});
}
ArrayXd m_fano(const ArrayXd& x, double A, double x0, double gamma, double q) {
  return eval(ModelId::Fano, x, {A, x0, gamma, q});
}
ArrayXd m_hill(const ArrayXd& x, double A, double K, double n) {
  return eval(ModelId::Hill, x, {A, K, n});
}
ArrayXd m_hyperbola(const ArrayXd& x, double A, double B) {
  return eval(ModelId::Hyperbola, x, {A, B});
}
ArrayXd m_thermal_lens(const ArrayXd& t, double I_p, double theta, double tc) {
  return eval(ModelId::ThermalLens, t, {I_p, theta, tc});
}
ArrayXd m_thermal_lens_offset(const ArrayXd& t, double I_p, double theta, double tc, double C) {
  return eval(ModelId::ThermalLensOffset, t, {I_p, theta, tc, C});
}
// Works row by row through shen_full and bypasses the table, whose ShenFull row has no kernel to
// call. An empty t gives an empty result.
ArrayXd m_thermal_lens_shen_full(const ArrayXd& t, double I0, double theta, double tc, double m,
                                 double M, double V) {
  ArrayXd out(t.size());
  for (Eigen::Index i = 0; i < t.size(); ++i) {
    out[i] = kernels::shen_full(t[i], I0, theta, tc, m, M, V);
  }
  return out;
}

// The geometry is fixed in the object, which leaves I0, θ and tc as the free parameters, in the
// order of the table's names.
ArrayXd ShenFullFunction::operator()(const ArrayXd& t, double I0, double theta, double tc) const {
  return m_thermal_lens_shen_full(t, I0, theta, tc, geometry.m, geometry.M, geometry.V);
}
ArrayXd ShenFullFunction::operator()(const ArrayXd& t, const std::vector<double>& p) const {
  std::vector<double> q(p);
  // Missing parameters become 0 and surplus ones are dropped, so the three reads below stay in
  // range: {5} is evaluated as (5, 0, 0).
  q.resize(3, 0.0);
  return (*this)(t, q[0], q[1], q[2]);
}

// When M is not given it takes the value of m.
ShenFullFunction make_shen_full(double m, std::optional<double> M, double V) {
  return ShenFullFunction{ShenGeometry{m, M.value_or(m), V}};
}

ModelRegistry _all_models() {
  ModelRegistry reg;
  reg.reserve(kRegistrySize);
  for (const ModelEntry& m : model_table()) {
    // Keeps the table's order, leaving out the rows that in_registry rejects.
    if (m.in_registry()) reg.emplace_back(m.label, m.function);
  }
  return reg;
}

// Filled during static initialisation from the whole table, so ShenFull is included although it
// has no kernel. Static initialisers in other source files should call model_table instead, as
// this map may not be built yet when they run.
const std::map<std::string, std::vector<std::string>> PARAM_LABELS = [] {
  std::map<std::string, std::vector<std::string>> out;
  for (const ModelEntry& m : model_table()) out.emplace(m.label, m.params);
  return out;
}();

// Follows the thermal_lens flag and not the label, so the ShenFull row, which leaves the flag
// false, is not listed.
const std::vector<std::string> TL_MODELS = [] {
  std::vector<std::string> out;
  for (const ModelEntry& m : model_table()) {
    if (m.thermal_lens) out.push_back(m.label);
  }
  return out;
}();

// Every menu text in display order, with the headings and the special entries among the models.
const std::vector<std::string> FIT_MODELS = [] {
  std::vector<std::string> out;
  for (const FitChoice& c : fit_choices()) out.push_back(c.text);
  return out;
}();

const std::set<std::string> FIT_SEPARATORS = [] {
  std::set<std::string> out;
  for (const FitChoice& c : fit_choices()) {
    // Collects everything that is not a model: besides the headings, that includes the entries for
    // no fit, smart fit and automatic fit. Membership therefore does not mean that an entry is a
    // mere divider.
    if (c.kind != FitChoiceKind::Model) out.insert(c.text);
  }
  return out;
}();

}  // namespace veltrano
