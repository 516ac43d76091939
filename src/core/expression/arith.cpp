/*
 * Computes the arithmetic, power and comparison operators on operands that are already evaluated.
 * Pairs of numbers go to scalar_arith and scalar_pow, which raise an error for a zero divisor or
 * for a power of finite numbers that overflows. Once an operand is an array, array_arith and
 * array_pow apply: they allocate the result with result_like and fill it through real_map2 or
 * complex_map2. One complex operand makes the whole operation complex. The caller picks the
 * family, because the scalar functions read num alone; compare decides by itself.
 */
#include "core/expression/arith.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace veltrano::expression {

using Eigen::Index;
using K = Value::Kind;

namespace {

// ---- plain-number arithmetic: errors where an array would give inf/NaN ----

const char* kDivZero = "divisão por zero";

// Repeated squaring, one bit of the exponent per pass: for n = 5 (binary 101) r takes x, then x is
// squared twice and r takes x⁴. A negative n inverts the finished positive power, and n = 0 skips
// the loop and gives 1.
cd ipow(cd x, long n) {
  bool inv = n < 0;
  unsigned long k = static_cast<unsigned long>(inv ? -n : n);
  cd r(1.0, 0.0);
  while (k != 0) {
    if (k & 1UL) r *= x;
    x *= x;
    k >>= 1;
  }
  return inv ? cd(1.0, 0.0) / r : r;
}

// Accepts whole numbers from -100 to 100. NaN fails the equality and an infinity fails the bound,
// so a value that passes can be cast to long.
bool small_integer(double v) { return std::floor(v) == v && std::fabs(v) <= 100.0; }

// The kind follows the operands and not the value: a complex result with a zero imaginary part
// stays Complex. A real result gets an imaginary part of exactly zero, which compare relies on
// when it tests num as a whole.
V scalar_number(cd v, bool complex) {
  V r;
  r.kind = complex ? K::Complex : K::Real;
  r.num = complex ? v : cd(v.real(), 0.0);
  return r;
}

}  // namespace

// Both operands must be numbers, Bool counting as 0 or 1 and giving a Real. Text has to be refused
// by the caller beforehand.
V scalar_arith(BinOp op, const V& a, const V& b) {
  if (a.kind == K::Complex || b.kind == K::Complex) {
    const cd x = a.num, y = b.num;
    switch (op) {
      case BinOp::Add:
        return scalar_number(x + y, true);
      case BinOp::Sub:
        return scalar_number(x - y, true);
      case BinOp::Mul:
        return scalar_number(x * y, true);
      case BinOp::Div:
        if (y == cd(0.0, 0.0)) fail(kDivZero);
        return scalar_number(x / y, true);
      case BinOp::FloorDiv:
      case BinOp::Mod:
        fail("divisão inteira ('//') e resto ('%') não valem para números complexos");
    }
  }
  const double x = a.num.real(), y = b.num.real();
  switch (op) {
    case BinOp::Add:
      return scalar_number(x + y, false);
    case BinOp::Sub:
      return scalar_number(x - y, false);
    case BinOp::Mul:
      return scalar_number(x * y, false);
    case BinOp::Div:
      // The test catches -0.0 too, since it compares equal to zero. A tiny divisor passes, and its
      // quotient may be infinite without an error.
      if (y == 0.0) fail(kDivZero);
      return scalar_number(x / y, false);
    case BinOp::FloorDiv:
      if (y == 0.0) fail(std::string(kDivZero) + " (em '//')");
      return scalar_number(py_floordiv(x, y, nullptr), false);
    case BinOp::Mod: {
      if (y == 0.0) fail(std::string(kDivZero) + " (em '%')");
      double m = 0;
      // Here the quotient is dropped and the remainder is taken through the pointer, the reverse
      // of the '//' case, which passes null.
      py_floordiv(x, y, &m);
      return scalar_number(m, false);
    }
  }
  return {};
}

V scalar_pow(const V& a, const V& b) {
  const char* kOverflow = "potência grande demais: o resultado não cabe num número real";
  if (a.kind == K::Complex || b.kind == K::Complex) {
    const cd x = a.num, y = b.num;
    // A zero base is settled by hand because the general power goes through the logarithm: 0**0
    // gives 1 and 0**2.5 gives 0, while a negative or complex exponent is an error.
    if (x == cd(0.0, 0.0)) {
      if (y.real() < 0.0 || y.imag() != 0.0)
        fail(std::string(kDivZero) + ": 0 elevado a potência negativa ou complexa");
      return scalar_number(y == cd(0.0, 0.0) ? cd(1.0, 0.0) : cd(0.0, 0.0), true);
    }
    // Multiplying out small whole powers keeps them exact: i**2 is -1 with a zero imaginary part,
    // where std::pow would leave a rounding residue.
    cd r = y.imag() == 0.0 && small_integer(y.real()) ? ipow(x, static_cast<long>(y.real()))
                                                      : std::pow(x, y);
    const bool finite_in = std::isfinite(x.real()) && std::isfinite(x.imag()) &&
                           std::isfinite(y.real()) && std::isfinite(y.imag());
    // Infinity counts as overflow just when the operands were finite; an infinite operand may pass
    // its infinity on.
    if (finite_in && (std::isinf(r.real()) || std::isinf(r.imag()))) fail(kOverflow);
    return scalar_number(r, true);
  }
  const double x = a.num.real(), y = b.num.real();
  if (x == 0.0 && y < 0.0) fail(std::string(kDivZero) + ": 0 elevado a potência negativa");
  if (x < 0.0 && std::isfinite(x) && std::isfinite(y) && y != std::floor(y)) {
    // A negative base with a fractional power is complex.
    const double len = std::pow(-x, y);
    if (std::isinf(len)) fail(kOverflow);
    // Polar form of the principal value: (-8)**(1/3) has length 2 and phase π/3, so it gives about
    // 1 + 1.732i and not -2.
    const double phase = std::numbers::pi * y;
    return scalar_number(cd(len * std::cos(phase), len * std::sin(phase)), true);
  }
  const double r = std::pow(x, y);
  if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) fail(kOverflow);
  return scalar_number(r, false);
}

namespace {

// ---- array arithmetic (IEEE 754) ----

template <class F>
void real_map2(V& r, const V& a, const V& b, F f) {
  // At least one operand must be an array, and arrays must be as long as r: with two numbers the
  // last branch would index b.re, which a number does not fill. The scalar side is chosen outside
  // the loops so that their bodies stay free of tests.
  double* o = r.re.data();
  const Index n = r.re.size();
  if (a.array() && b.array()) {
    const double* pa = a.re.data();
    const double* pb = b.re.data();
    for (Index i = 0; i < n; ++i) o[i] = f(pa[i], pb[i]);
  } else if (a.array()) {
    const double* pa = a.re.data();
    const double s = b.num.real();
    for (Index i = 0; i < n; ++i) o[i] = f(pa[i], s);
  } else {
    const double s = a.num.real();
    const double* pb = b.re.data();
    for (Index i = 0; i < n; ++i) o[i] = f(s, pb[i]);
  }
}

// Works as real_map2 does, for a complex r. Array operands pass through as_complex_array, so a
// real array can meet a complex one; numbers are read from num, whose imaginary part is zero for
// reals.
template <class F>
void complex_map2(V& r, const V& a, const V& b, F f) {
  const Index n = r.cx.size();
  cd* o = r.cx.data();
  if (a.array() && b.array()) {
    const ArrayXcd ca = as_complex_array(a), cb = as_complex_array(b);
    for (Index i = 0; i < n; ++i) o[i] = f(ca[i], cb[i]);
  } else if (a.array()) {
    const ArrayXcd ca = as_complex_array(a);
    const cd s = b.num;
    for (Index i = 0; i < n; ++i) o[i] = f(ca[i], s);
  } else {
    const cd s = a.num;
    const ArrayXcd cb = as_complex_array(b);
    for (Index i = 0; i < n; ++i) o[i] = f(s, cb[i]);
  }
}

}  // namespace

// Needs at least one array. Divisors are not tested: 1/0 gives inf and 0/0 gives NaN in that
// element alone.
V array_arith(BinOp op, const V& a, const V& b) {
  const V* shape = shape_of({&a, &b});
  if (a.kind == K::Complex || b.kind == K::Complex) {
    V r = result_like(shape, K::Complex);
    switch (op) {
      case BinOp::Add:
        complex_map2(r, a, b, [](cd p, cd q) { return p + q; });
        break;
      case BinOp::Sub:
        complex_map2(r, a, b, [](cd p, cd q) { return p - q; });
        break;
      case BinOp::Mul:
        complex_map2(r, a, b, [](cd p, cd q) { return p * q; });
        break;
      case BinOp::Div:
        complex_map2(r, a, b, [](cd p, cd q) { return p / q; });
        break;
      case BinOp::FloorDiv:
      case BinOp::Mod:
        fail("divisão inteira ('//') e resto ('%') não valem para números complexos");
    }
    return r;
  }
  V r = result_like(shape, K::Real);
  switch (op) {
    case BinOp::Add:
      real_map2(r, a, b, [](double p, double q) { return p + q; });
      break;
    case BinOp::Sub:
      real_map2(r, a, b, [](double p, double q) { return p - q; });
      break;
    case BinOp::Mul:
      real_map2(r, a, b, [](double p, double q) { return p * q; });
      break;
    case BinOp::Div:
      real_map2(r, a, b, [](double p, double q) { return p / q; });
      break;
    case BinOp::FloorDiv:
      real_map2(r, a, b, floordiv_ieee);
      break;
    case BinOp::Mod:
      real_map2(r, a, b, mod_ieee);
      break;
  }
  return r;
}

// The kind of the result is fixed from the operands before an element is seen. A negative real
// base with a fractional power therefore gives NaN here, where scalar_pow would turn complex.
V array_pow(const V& a, const V& b) {
  const V* shape = shape_of({&a, &b});
  if (a.kind == K::Complex || b.kind == K::Complex) {
    V r = result_like(shape, K::Complex);
    // One whole exponent for all elements can be cast once and captured. An array of exponents
    // takes std::pow, even where its elements are whole.
    if (!b.array() && b.num.imag() == 0.0 && small_integer(b.num.real())) {
      const long n = static_cast<long>(b.num.real());
      complex_map2(r, a, b, [n](cd p, cd) { return ipow(p, n); });
    } else {
      complex_map2(r, a, b, [](cd p, cd q) { return std::pow(p, q); });
    }
    return r;
  }
  V r = result_like(shape, K::Real);
  if (!b.array()) {
    const double e = b.num.real();
    double* o = r.re.data();
    const double* p = a.re.data();
    const Index n = r.re.size();
    // These shortcuts must match those of tile_power in the evaluator, or the two evaluation paths
    // could differ. They are not all interchangeable with std::pow: for -inf and exponent 0.5,
    // sqrt gives NaN and std::pow gives inf.
    if (e == 2.0) {
      for (Index i = 0; i < n; ++i) o[i] = p[i] * p[i];
    } else if (e == 1.0) {
      std::copy(p, p + n, o);
    } else if (e == 0.0) {
      std::fill(o, o + n, 1.0);
    } else if (e == -1.0) {
      for (Index i = 0; i < n; ++i) o[i] = 1.0 / p[i];
    } else if (e == 0.5) {
      r.re = a.re.sqrt();
    } else {
      real_map2(r, a, b, [](double x, double y) { return std::pow(x, y); });
    }
    return r;
  }
  real_map2(r, a, b, [](double x, double y) { return std::pow(x, y); });
  return r;
}

// Gives a Bool, held as 1.0 or 0.0 in num or re. Two texts can be tested for equality but not
// ordered, and a text never compares with a number.
V compare(CmpOp op, const V& a, const V& b) {
  if (a.kind == K::Text || b.kind == K::Text) {
    if (a.kind == K::Text && b.kind == K::Text && (op == CmpOp::Equal || op == CmpOp::NotEqual)) {
      V r;
      r.kind = K::Bool;
      // Comparing the equality with the question asked serves both operators: for 'a' != 'b' it is
      // false == false, hence 1.
      r.num = ((a.text == b.text) == (op == CmpOp::Equal)) ? 1.0 : 0.0;
      return r;
    }
    fail("um texto não pode ser usado em comparações com números");
  }
  const bool cplx = a.kind == K::Complex || b.kind == K::Complex;
  if (cplx && op != CmpOp::Equal && op != CmpOp::NotEqual)
    fail("números complexos não podem ser ordenados com '<', '<=', '>' ou '>='");
  if (!a.array() && !b.array()) {
    V r;
    r.kind = K::Bool;
    bool t = false;
    const double x = a.num.real(), y = b.num.real();
    switch (op) {
      case CmpOp::Less:
        t = x < y;
        break;
      case CmpOp::LessEq:
        t = x <= y;
        break;
      case CmpOp::Greater:
        t = x > y;
        break;
      case CmpOp::GreaterEq:
        t = x >= y;
        break;
      case CmpOp::Equal:
        // Both parts are compared, so 1+0i equals 1.
        t = a.num == b.num;
        break;
      case CmpOp::NotEqual:
        t = a.num != b.num;
        break;
    }
    r.num = t ? 1.0 : 0.0;
    return r;
  }
  const V* shape = shape_of({&a, &b});
  V r = result_like(shape, K::Bool);
  if (cplx) {
    const bool eq = op == CmpOp::Equal;
    const Index n = r.re.size();
    // A number is spread to the full length so that one loop can index both sides.
    const ArrayXcd ca = a.array() ? as_complex_array(a) : ArrayXcd::Constant(n, a.num);
    const ArrayXcd cb = b.array() ? as_complex_array(b) : ArrayXcd::Constant(n, b.num);
    for (Index i = 0; i < n; ++i) r.re[i] = ((ca[i] == cb[i]) == eq) ? 1.0 : 0.0;
    return r;
  }
  // A NaN element gives 0 in each of these loops except NotEqual, where it gives 1.
  switch (op) {
    case CmpOp::Less:
      real_map2(r, a, b, [](double x, double y) { return x < y ? 1.0 : 0.0; });
      break;
    case CmpOp::LessEq:
      real_map2(r, a, b, [](double x, double y) { return x <= y ? 1.0 : 0.0; });
      break;
    case CmpOp::Greater:
      real_map2(r, a, b, [](double x, double y) { return x > y ? 1.0 : 0.0; });
      break;
    case CmpOp::GreaterEq:
      real_map2(r, a, b, [](double x, double y) { return x >= y ? 1.0 : 0.0; });
      break;
    case CmpOp::Equal:
      real_map2(r, a, b, [](double x, double y) { return x == y ? 1.0 : 0.0; });
      break;
    case CmpOp::NotEqual:
      real_map2(r, a, b, [](double x, double y) { return x != y ? 1.0 : 0.0; });
      break;
  }
  return r;
}

}  // namespace veltrano::expression
