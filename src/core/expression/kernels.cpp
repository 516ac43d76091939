/*
 * Computes the functions an expression can call, for single numbers as well as arrays, real or
 * complex. The kernels refuse unsuitable kinds, take the result's shape from their array operands
 * with shape_of, allocate it with result_like and fill it element by element; with no array among
 * the operands they work on num alone. One-argument functions are looked up in switch tables of
 * function pointers, split by real or complex argument and result, while real arrays go through
 * real_unary and its faster loops. Bad operands end in fail, which throws UserError, whereas
 * points outside a function's domain mostly come back as NaN elements. No state is kept between
 * calls.
 */
#include "core/expression/kernels.h"

#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/spherical_harmonic.hpp>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/expression/simd.h"
#include "core/expression/vector_math.h"

namespace veltrano::expression {

using Eigen::Index;
using K = Value::Kind;

// Being noreturn lets a function end in a call to it without a return value, as the default branch
// of binary_fn does.
[[noreturn]] void fail(const std::string& s) { throw UserError(s); }

// Used in error messages: five samples read "(5)", a grid of 3 by 4 reads "(3×4)".
std::string shape_text(const V& v) {
  std::string s = "(";
  s += std::to_string(v.rows);
  if (v.ndim == 2) {
    s += "×";
    s += std::to_string(v.cols);
  }
  s += ")";
  return s;
}

// The sliced flag counts too, so arrays with equal rows and cols still differ when only one is
// sliced. No operand is stretched to fit another, not even an array of one element.
bool same_shape(const V& a, const V& b) {
  return a.ndim == b.ndim && a.rows == b.rows && a.cols == b.cols && a.sliced == b.sliced;
}

// The array operand that gives the result its shape; every array among ops must share it.
const V* shape_of(std::initializer_list<const V*> ops) {
  // Stays null when all operands are single numbers; callers take that as the sign to compute one
  // number instead of a loop.
  const V* first = nullptr;
  for (const V* v : ops) {
    if (!v->array()) continue;
    if (first == nullptr) {
      first = v;
    } else if (!same_shape(*first, *v)) {
      fail("operação entre arrays de formatos diferentes: " + shape_text(*first) + " e " +
           shape_text(*v));
    }
  }
  return first;
}

// A null shape gives a single number of the given kind. Otherwise only the buffer that matches the
// kind is allocated, and resize leaves its elements unset, so the caller must write all of them.
V result_like(const V* shape, K kind) {
  V r;
  r.kind = kind;
  if (shape == nullptr) return r;
  r.ndim = shape->ndim;
  r.rows = shape->rows;
  r.cols = shape->cols;
  r.sliced = shape->sliced;
  if (kind == K::Complex)
    r.cx.resize(shape->length());
  else
    r.re.resize(shape->length());
  return r;
}

// Reads only the array buffers. A single number keeps its value in num, so callers expand it with
// ArrayXcd::Constant instead of passing it here.
ArrayXcd as_complex_array(const V& v) {
  if (v.kind == K::Complex) return v.cx;
  return v.re.cast<cd>();
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string q(const std::string& s) { return "'" + s + "'"; }

// Decides by kind, not by value: a complex operand is refused even when its imaginary part is
// zero.
void real_only(const V& a, const std::string& shown, const char* what) {
  if (a.kind == K::Complex) fail(q(shown) + ": " + what + " deve ser real, não complexo");
}

// A single real number given as degree/order: truncated toward zero.
long integer_arg(const std::string& shown, const V& a, const char* what, long limit) {
  if (a.array()) fail(q(shown) + ": " + what + " deve ser um único número, não um array");
  real_only(a, shown, what);
  // Drops the fraction toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
  const double v = std::trunc(a.num.real());
  // Must come before the limit test, because NaN compares false there and would reach the cast to
  // long, which is undefined for it.
  if (!std::isfinite(v)) fail(q(shown) + ": " + what + " inválido (" + std::to_string(v) + ")");
  if (std::fabs(v) > static_cast<double>(limit))
    fail(q(shown) + ": " + what + " grande demais (no máximo " + std::to_string(limit) + ")");
  return static_cast<long>(v);
}

using RFn = double (*)(double);
using CFn = cd (*)(cd);

// The normalised form sin(πv)/(πv), zero at the nonzero integers. Zero is answered separately
// because the quotient would be 0/0; sinc(0.5) is 1/(π/2), about 0.637.
double sinc(double v) {
  if (v == 0.0) return 1.0;
  const double p = std::numbers::pi * v;
  return std::sin(p) / p;
}

// NaN passes through; without the first test both comparisons would be false and it would turn
// into 0.
double sign(double v) {
  if (std::isnan(v)) return v;
  return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}

// Null means that the function has no real one-argument form. has_real_unary and unary_fn rely on
// that, so a new one-argument function must be added here to be usable on real values.
RFn real_fn(Fn f) {
  switch (f) {
    case Fn::Sin:
      return [](double v) { return std::sin(v); };
    case Fn::Cos:
      return [](double v) { return std::cos(v); };
    case Fn::Tan:
      return [](double v) { return std::tan(v); };
    case Fn::ArcSin:
      return [](double v) { return std::asin(v); };
    case Fn::ArcCos:
      return [](double v) { return std::acos(v); };
    case Fn::ArcTan:
      return [](double v) { return std::atan(v); };
    case Fn::Sinh:
      return [](double v) { return std::sinh(v); };
    case Fn::Cosh:
      return [](double v) { return std::cosh(v); };
    case Fn::Tanh:
      return [](double v) { return std::tanh(v); };
    case Fn::ArcSinh:
      return [](double v) { return std::asinh(v); };
    case Fn::ArcCosh:
      return [](double v) { return std::acosh(v); };
    case Fn::ArcTanh:
      return [](double v) { return std::atanh(v); };
    case Fn::Exp:
      return [](double v) { return std::exp(v); };
    case Fn::Exp2:
      return [](double v) { return std::exp2(v); };
    case Fn::Expm1:
      return [](double v) { return std::expm1(v); };
    case Fn::Sqrt:
      return [](double v) { return std::sqrt(v); };
    case Fn::Cbrt:
      return [](double v) { return std::cbrt(v); };
    case Fn::Square:
      return [](double v) { return v * v; };
    case Fn::Log:
      return [](double v) { return std::log(v); };
    case Fn::Log10:
      return [](double v) { return std::log10(v); };
    case Fn::Log2:
      return [](double v) { return std::log2(v); };
    case Fn::Log1p:
      return [](double v) { return std::log1p(v); };
    case Fn::Abs:
      return [](double v) { return std::fabs(v); };
    case Fn::Sign:
      return sign;
    case Fn::Floor:
      return [](double v) { return std::floor(v); };
    case Fn::Ceil:
      return [](double v) { return std::ceil(v); };
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    case Fn::Rint:
      return [](double v) { return std::nearbyint(v); };
    case Fn::Trunc:
      return [](double v) { return std::trunc(v); };
    case Fn::Real:
      return [](double v) { return v; };
    case Fn::Imag:
      return [](double) { return 0.0; };
    case Fn::Conj:
      return [](double v) { return v; };
    // The angle of a real number is 0 for positive values and π for negative ones; NaN stays NaN.
    case Fn::Angle:
      return [](double v) { return std::atan2(0.0, v); };
    case Fn::Sinc:
      return sinc;
    case Fn::Deg2Rad:
      return [](double v) { return v * (std::numbers::pi / 180.0); };
    case Fn::Rad2Deg:
      return [](double v) { return v * (180.0 / std::numbers::pi); };
    case Fn::Erf:
      return [](double v) { return std::erf(v); };
    case Fn::Erfc:
      return [](double v) { return std::erfc(v); };
    default:
      return nullptr;
  }
}

// Functions left out here, such as Floor, Sign or Erf, make unary_fn report that they do not apply
// to complex numbers. Abs, Real, Imag and Angle are also absent because complex_to_real_fn handles
// them first.
CFn complex_fn(Fn f) {
  switch (f) {
    case Fn::Sin:
      return [](cd v) { return std::sin(v); };
    case Fn::Cos:
      return [](cd v) { return std::cos(v); };
    case Fn::Tan:
      return [](cd v) { return std::tan(v); };
    case Fn::ArcSin:
      return [](cd v) { return std::asin(v); };
    case Fn::ArcCos:
      return [](cd v) { return std::acos(v); };
    case Fn::ArcTan:
      return [](cd v) { return std::atan(v); };
    case Fn::Sinh:
      return [](cd v) { return std::sinh(v); };
    case Fn::Cosh:
      return [](cd v) { return std::cosh(v); };
    case Fn::Tanh:
      return [](cd v) { return std::tanh(v); };
    case Fn::ArcSinh:
      return [](cd v) { return std::asinh(v); };
    case Fn::ArcCosh:
      return [](cd v) { return std::acosh(v); };
    case Fn::ArcTanh:
      return [](cd v) { return std::atanh(v); };
    case Fn::Exp:
      return [](cd v) { return std::exp(v); };
    case Fn::Exp2:
      return [](cd v) { return std::pow(cd(2.0, 0.0), v); };
    case Fn::Expm1:
      return [](cd v) { return std::exp(v) - 1.0; };
    case Fn::Sqrt:
      return [](cd v) { return std::sqrt(v); };
    case Fn::Square:
      return [](cd v) { return v * v; };
    case Fn::Log:
      return [](cd v) { return std::log(v); };
    case Fn::Log10:
      return [](cd v) { return std::log10(v); };
    case Fn::Log2:
      return [](cd v) { return std::log(v) / std::numbers::ln2; };
    case Fn::Log1p:
      return [](cd v) { return std::log(1.0 + v); };
    case Fn::Conj:
      return [](cd v) { return std::conj(v); };
    case Fn::Sinc:
      return [](cd v) {
        if (v == cd(0.0, 0.0)) return cd(1.0, 0.0);
        const cd p = std::numbers::pi * v;
        return std::sin(p) / p;
      };
    case Fn::Deg2Rad:
      return [](cd v) { return v * (std::numbers::pi / 180.0); };
    case Fn::Rad2Deg:
      return [](cd v) { return v * (180.0 / std::numbers::pi); };
    default:
      return nullptr;
  }
}

// Functions of a complex argument with a real value.
using CRFn = double (*)(cd);
CRFn complex_to_real_fn(Fn f) {
  switch (f) {
    case Fn::Abs:
      return [](cd v) { return std::abs(v); };
    case Fn::Real:
      return [](cd v) { return v.real(); };
    case Fn::Imag:
      return [](cd v) { return v.imag(); };
    case Fn::Angle:
      return [](cd v) { return std::arg(v); };
    default:
      return nullptr;
  }
}

template <class F>
void map1(const double* in, double* out, Index n, F f) {
  for (Index i = 0; i < n; ++i) out[i] = f(in[i]);
}

}  // namespace

// The kind of the operand selects the table, and the result keeps the operand's shape. A real
// operand always gives a real result, so sqrt of -1 is NaN here and i only when the operand is of
// complex kind.
V unary_fn(Fn fn, const std::string& shown, const V& a) {
  if (a.kind == K::Complex) {
    // Tried first because these functions need a result of real kind, stored in re rather than cx.
    if (CRFn f = complex_to_real_fn(fn)) {
      V r = result_like(a.array() ? &a : nullptr, K::Real);
      if (!a.array())
        r.num = f(a.num);
      else
        for (Index i = 0; i < a.cx.size(); ++i) r.re[i] = f(a.cx[i]);
      return r;
    }
    CFn f = complex_fn(fn);
    if (f == nullptr) fail(q(shown) + " não vale para números complexos");
    V r = result_like(a.array() ? &a : nullptr, K::Complex);
    if (!a.array())
      r.num = f(a.num);
    else
      for (Index i = 0; i < a.cx.size(); ++i) r.cx[i] = f(a.cx[i]);
    return r;
  }
  RFn f = real_fn(fn);
  // This check also protects real_unary below, whose fallback calls the table entry without
  // testing it for null.
  if (f == nullptr) fail(q(shown) + ": função desconhecida");
  if (!a.array()) {
    V r;
    r.num = f(a.num.real());
    return r;
  }
  V r = result_like(&a, K::Real);
  real_unary(fn, a.re.data(), r.re.data(), a.re.size());
  return r;
}

// Floor division with a remainder that takes the sign of b, where fmod gives it the sign of a. For
// a = -7 and b = 3, fmod gives -1 and div is -2; the signs differ, so mod becomes 2 and div -3,
// and -3·3 + 2 = -7 holds. b must not be zero, which the two wrappers below ensure. mod_out may be
// null.
double py_floordiv(double a, double b, double* mod_out) {
  double mod = std::fmod(a, b);
  double div = (a - mod) / b;
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) {
      mod += b;
      div -= 1.0;
    }
  } else {
    // A zero remainder also carries the sign of b, so b = -3 gives -0.0.
    mod = std::copysign(0.0, b);
  }
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    // div should be a whole number, but rounding can leave it just below one. A div of 2.9999999
    // is floored to 2, differs by more than 0.5 and is moved up to 3.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    // A zero quotient keeps the sign of the true quotient, so -0.0 divided by 5 stays -0.0.
    floordiv = std::copysign(0.0, a / b);
  }
  if (mod_out != nullptr) *mod_out = mod;
  return floordiv;
}

// Division by zero gives the floating-point result instead of an error: 1 by 0 is infinity, 0 by 0
// is NaN.
double floordiv_ieee(double a, double b) {
  if (b == 0.0) return a / b;
  return py_floordiv(a, b, nullptr);
}

// With b zero, fmod returns NaN, and the sign correction is skipped.
double mod_ieee(double a, double b) {
  if (b == 0.0) return std::fmod(a, b);
  double m = 0;
  py_floordiv(a, b, &m);
  return m;
}

bool has_real_unary(Fn fn) { return real_fn(fn) != nullptr; }

// The caller must make sure that fn has a real form, for instance with has_real_unary, and that
// out has room for n elements.
void real_unary(Fn fn, const double* in, double* out, Index n) {
  // The cheap ones go through the element loops, the common transcendental ones through
  // vector variants.
  switch (fn) {
    case Fn::Sqrt:
      elem_unary(ElemUnary::Sqrt, in, out, n);
      break;
    case Fn::Abs:
      for (Index i = 0; i < n; ++i) out[i] = std::fabs(in[i]);
      break;
    case Fn::Square:
      elem_unary(ElemUnary::Square, in, out, n);
      break;
    default:
      // vector_apply reports whether it handled the function; if not, the plain loop calls the
      // scalar version for each element.
      if (!vector_apply(fn, in, out, n)) map1(in, out, n, real_fn(fn));
      break;
  }
}

namespace {

// h0 is the value exactly at zero, for either sign of zero. NaN is tested first because it would
// otherwise fall through to h0.
double heaviside(double x, double h0) {
  if (std::isnan(x)) return x;
  return x < 0 ? 0.0 : (x > 0 ? 1.0 : h0);
}

// A NaN on either side wins. The bare comparison would lose one in a: with a = NaN and b = 1, a >
// b is false and 1 would come back.
double nan_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return a > b ? a : b;
}

double nan_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  return a < b ? a : b;
}

// Applies f to pairs of elements, repeating a single number along the other operand's array.
// shape_of has already refused unequal shapes, so one index is valid in both arrays. Only real
// parts are read, hence callers check the kinds beforehand.
template <class F>
V real_binary(const V& a, const V& b, F f) {
  const V* shape = shape_of({&a, &b});
  V r = result_like(shape, K::Real);
  if (shape == nullptr) {
    r.num = f(a.num.real(), b.num.real());
    return r;
  }
  const Index n = r.re.size();
  for (Index i = 0; i < n; ++i)
    r.re[i] = f(a.array() ? a.re[i] : a.num.real(), b.array() ? b.re[i] : b.num.real());
  return r;
}

}  // namespace

V binary_fn(Fn fn, const std::string& shown, const V& a, const V& b) {
  // Power alone accepts complex operands; one complex side is enough to make the whole result
  // complex. With two real operands a negative base and a fractional exponent give NaN, not a
  // complex root.
  if (fn == Fn::Power && (a.kind == K::Complex || b.kind == K::Complex)) {
    const V* shape = shape_of({&a, &b});
    V r = result_like(shape, K::Complex);
    if (shape == nullptr) {
      r.num = std::pow(a.num, b.num);
      return r;
    }
    // A single number is spread over a full array so that the loop can index both sides alike.
    const ArrayXcd ca = a.array() ? as_complex_array(a) : ArrayXcd::Constant(r.cx.size(), a.num);
    const ArrayXcd cb = b.array() ? as_complex_array(b) : ArrayXcd::Constant(r.cx.size(), b.num);
    for (Index i = 0; i < r.cx.size(); ++i) r.cx[i] = std::pow(ca[i], cb[i]);
    return r;
  }
  real_only(a, shown, "o argumento");
  real_only(b, shown, "o argumento");
  switch (fn) {
    case Fn::ArcTan2:
      return real_binary(a, b, [](double p, double r) { return std::atan2(p, r); });
    case Fn::Hypot:
      return real_binary(a, b, [](double p, double r) { return std::hypot(p, r); });
    case Fn::Power:
      return real_binary(a, b, [](double p, double r) { return std::pow(p, r); });
    case Fn::Maximum:
      return real_binary(a, b, nan_max);
    case Fn::Minimum:
      return real_binary(a, b, nan_min);
    case Fn::Heaviside:
      return real_binary(a, b, heaviside);
    default:
      fail(q(shown) + ": função desconhecida");
  }
}

// Both alternatives arrive already evaluated, so this only picks between them and cannot prevent
// work or errors in the one not taken.
V where(const V& cond, const V& a, const V& b) {
  const V* shape = shape_of({&cond, &a, &b});
  const bool cplx = a.kind == K::Complex || b.kind == K::Complex;
  if (cond.kind == K::Complex) fail("'np.where': a condição deve ser real");
  // NaN differs from zero and therefore counts as true. For a single number the index is ignored.
  auto truth = [&](Index i) { return (cond.array() ? cond.re[i] : cond.num.real()) != 0.0; };
  // Returns the chosen operand unchanged, so its own kind is kept. In the array case below, one
  // complex alternative makes all elements complex.
  if (shape == nullptr) return truth(0) ? a : b;
  V r = result_like(shape, cplx ? K::Complex : K::Real);
  if (cplx) {
    const Index n = r.cx.size();
    const ArrayXcd ca = a.array() ? as_complex_array(a) : ArrayXcd::Constant(n, a.num);
    const ArrayXcd cb = b.array() ? as_complex_array(b) : ArrayXcd::Constant(n, b.num);
    for (Index i = 0; i < n; ++i) r.cx[i] = truth(i) ? ca[i] : cb[i];
  } else {
    for (Index i = 0; i < r.re.size(); ++i)
      r.re[i] =
          truth(i) ? (a.array() ? a.re[i] : a.num.real()) : (b.array() ? b.re[i] : b.num.real());
  }
  return r;
}

// Climbs from P0 = 1 and P1 = x with the three-term recurrence, taking n - 1 steps. For n = 2 and
// x = 0.5 the single step gives (3·0.5·0.5 - 1)/2 = -0.125. n must not be negative, since the loop
// would not run and x would be returned.
double legendre_p(int n, double x) {
  if (n == 0) return 1.0;
  double p0 = 1.0, p1 = x;
  for (int k = 1; k < n; ++k) {
    const double p2 = ((2.0 * k + 1.0) * x * p1 - k * p0) / (k + 1.0);
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

V legendre(const std::string& shown, const V& n, const V& x) {
  long deg = integer_arg(shown, n, "o grau n", kMaxDegree);
  // Maps -1 to 0 and -3 to 2. The size limit was applied before this, so the degree stays within
  // it.
  if (deg < 0) deg = -deg - 1;  // P(-n-1) = P(n)
  real_only(x, shown, "x");
  const int d = static_cast<int>(deg);
  V r = result_like(x.array() ? &x : nullptr, K::Real);
  if (!x.array())
    r.num = legendre_p(d, x.num.real());
  else
    for (Index i = 0; i < x.re.size(); ++i) r.re[i] = legendre_p(d, x.re[i]);
  return r;
}

namespace {

using namespace boost::math::policies;
using Quiet =
    policy<domain_error<ignore_error>, overflow_error<ignore_error>, evaluation_error<ignore_error>,
           pole_error<ignore_error>, rounding_error<ignore_error>, underflow_error<ignore_error>,
           indeterminate_result_error<ignore_error>, promote_double<false>>;

// Returns NaN instead of throwing, so one bad point does not abort a whole array. The Quiet policy
// makes Boost return a value rather than raise its own errors.
double bessel_j(double v, double x) {
  if (std::isnan(v) || std::isnan(x) || std::fabs(v) > kMaxBesselOrder) return kNaN;
  const bool integer_order = std::floor(v) == v;
  if (std::isinf(v)) return kNaN;
  // The function decays to 0 at infinity. Toward negative infinity that holds only for whole
  // orders, as other orders have no real value for negative x.
  if (std::isinf(x)) return (x > 0 || integer_order) ? 0.0 : kNaN;
  if (x < 0 && !integer_order) return kNaN;
  try {
    return boost::math::cyl_bessel_j(v, x, Quiet());
  } catch (const std::exception&) {
    return kNaN;
  }
}

}  // namespace

V bessel(const std::string& shown, const V& v, const V& x) {
  real_only(v, shown, "a ordem");
  // A single order beyond the limit is an error for the user; inside an array of orders the same
  // value only makes its own element NaN, in bessel_j.
  if (!v.array() && std::fabs(v.num.real()) > kMaxBesselOrder)
    fail(q(shown) + ": a ordem é grande demais (no máximo " +
         std::to_string(static_cast<long>(kMaxBesselOrder)) + ")");
  real_only(x, shown, "x");
  return real_binary(v, x, bessel_j);
}

// theta is the azimuth and phi the polar angle, whereas Boost expects the polar angle first, so
// the call below swaps them. m and n must be single numbers; the angles may be arrays of one
// shape. The result is always of complex kind. The limit on m keeps its later cast to int in
// range.
V sph_harm(const std::string& shown, const V& m, const V& n, const V& theta, const V& phi) {
  const long order = integer_arg(shown, m, "a ordem m", std::numeric_limits<int>::max() / 2);
  const long degree = integer_arg(shown, n, "o grau n", kMaxDegree);
  real_only(theta, shown, "theta");
  real_only(phi, shown, "phi");
  const V* shape = shape_of({&theta, &phi});
  auto y = [&](double az, double polar) -> cd {
    // Has to precede the cast to unsigned, which would turn a negative degree into a huge one.
    if (degree < 0) return {kNaN, kNaN};
    // Orders beyond the degree give zero by definition, for example m = 3 with n = 2.
    if (std::labs(order) > degree) return {0.0, 0.0};
    if (std::isnan(az) || std::isnan(polar) || std::isinf(az) || std::isinf(polar))
      return {kNaN, kNaN};
    try {
      return boost::math::spherical_harmonic(static_cast<unsigned>(degree), static_cast<int>(order),
                                             polar, az, Quiet());
    } catch (const std::exception&) {
      return {kNaN, kNaN};
    }
  };
  V r = result_like(shape, K::Complex);
  if (shape == nullptr) {
    r.num = y(theta.num.real(), phi.num.real());
    return r;
  }
  for (Index i = 0; i < r.cx.size(); ++i)
    r.cx[i] =
        y(theta.array() ? theta.re[i] : theta.num.real(), phi.array() ? phi.re[i] : phi.num.real());
  return r;
}

namespace {

double real_arg(const std::string& shown, const V& a) {
  if (a.array()) fail(q(shown) + ": os argumentos devem ser números, não arrays");
  real_only(a, shown, "o argumento");
  return a.num.real();
}

// Callers run this before allocating, so that a text cannot ask for more than 1048576 elements,
// and before the cast to Index, so that NaN or infinity does not reach it.
void check_count(const std::string& shown, double n) {
  if (!std::isfinite(n) || n < 0) fail(q(shown) + ": quantidade de pontos inválida");
  if (n > static_cast<double>(kMaxArrayFromText))
    fail(q(shown) + ": no máximo " + std::to_string(kMaxArrayFromText) + " pontos");
}

}  // namespace

// The fraction is dropped before the check: 5.9 asks for 5 points, and -0.5 counts as 0 and gives
// an empty array.
Index count_arg(const std::string& shown, const V& a) {
  const double n = std::trunc(real_arg(shown, a));
  check_count(shown, n);
  return static_cast<Index>(n);
}

// Needs at least two arguments; the count defaults to 50. From 0 to 1 with 5 points the step is
// 1/4, giving 0, 0.25, 0.5, 0.75 and 1.
Eigen::ArrayXd linspace(const std::string& shown, const std::vector<V>& a) {
  const double start = real_arg(shown, a[0]);
  const double stop = real_arg(shown, a[1]);
  const Index n = a.size() > 2 ? count_arg(shown, a[2]) : 50;
  Eigen::ArrayXd out(n);
  if (n == 1) out[0] = start;
  // The intervals are one fewer than the points; the guard avoids dividing by zero when there is a
  // single point.
  const double step = n > 1 ? (stop - start) / static_cast<double>(n - 1) : 0.0;
  for (Index i = 0; i < n; ++i) out[i] = start + step * static_cast<double>(i);
  // Set outright because start plus a multiple of the rounded step can miss stop by a last digit.
  if (n > 1) out[n - 1] = stop;
  return out;
}

// One argument is the stop, two are start and stop, and a third is the step.
Eigen::ArrayXd arange(const std::string& shown, const std::vector<V>& a) {
  double start = 0, stop = 0, step = 1;
  if (a.size() == 1) {
    stop = real_arg(shown, a[0]);
  } else {
    start = real_arg(shown, a[0]);
    stop = real_arg(shown, a[1]);
    if (a.size() > 2) step = real_arg(shown, a[2]);
  }
  if (step == 0.0) fail(q(shown) + ": o passo não pode ser zero");
  // Rounding up keeps the last partial step: from 0 to 1 by 0.3 the quotient is 3.33, so 4
  // elements result, 0, 0.3, 0.6 and 0.9.
  const double count = std::ceil((stop - start) / step);
  // Must stay ahead of std::max, which would return 0.0 for NaN and turn invalid limits into an
  // empty array.
  if (std::isnan(count)) fail(q(shown) + ": limites inválidos");
  // A step pointing away from stop gives a negative count, which becomes an empty array rather
  // than an error.
  const double n = std::max(0.0, count);
  check_count(shown, n);
  Eigen::ArrayXd out(static_cast<Index>(n));
  // Multiplying the index by the step, rather than adding the step repeatedly, keeps rounding
  // errors from piling up.
  for (Index i = 0; i < out.size(); ++i) out[i] = start + step * static_cast<double>(i);
  return out;
}

}  // namespace veltrano::expression
