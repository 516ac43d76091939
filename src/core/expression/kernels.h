#pragma once

// Values inside one evaluation and the element-wise kernels of the name table's functions.

#include <Eigen/Core>
#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/expression/functions.h"
#include "core/parser_engine.h"

namespace veltrano::expression {

using cd = std::complex<double>;
using ArrayXcd = Eigen::ArrayXcd;

// A value during evaluation. Arrays are stored flat (column by column) with their logical shape;
// a sliced array holds only the current block of an array of the evaluation's shape.
struct V {
  Value::Kind kind = Value::Kind::Real;
  int ndim = 0;  // 0: a plain number (in num) or a text
  Eigen::Index rows = 1, cols = 1;
  bool sliced = false;
  cd num{0.0, 0.0};
  Eigen::ArrayXd re;  // Real and Bool arrays
  ArrayXcd cx;        // Complex arrays
  std::string text;

  bool array() const { return ndim > 0; }
  Eigen::Index length() const {
    if (ndim == 0) return 0;
    return kind == Value::Kind::Complex ? cx.size() : re.size();
  }
};

[[noreturn]] void fail(const std::string& s);
std::string shape_text(const V& v);
// The array operand that gives the result its shape; every array among ops must share it.
const V* shape_of(std::initializer_list<const V*> ops);
// A value of the given kind with the shape of *shape (a plain number when shape is null).
V result_like(const V* shape, Value::Kind kind);
ArrayXcd as_complex_array(const V& v);

// Python's floor division of a by b, with its remainder into *mod_out when not null; over
// arrays a zero b gives the IEEE a/b and fmod instead.
double py_floordiv(double a, double b, double* mod_out);
double floordiv_ieee(double a, double b);
double mod_ieee(double a, double b);

V unary_fn(Fn fn, const std::string& shown, const V& a);
// out[i] = fn(in[i]) over real numbers, as unary_fn computes it for a real array; for the
// functions with has_real_unary(fn).
bool has_real_unary(Fn fn);
void real_unary(Fn fn, const double* in, double* out, Eigen::Index n);
V binary_fn(Fn fn, const std::string& shown, const V& a, const V& b);
V where(const V& cond, const V& a, const V& b);
V legendre(const std::string& shown, const V& n, const V& x);
V bessel(const std::string& shown, const V& v, const V& x);
V sph_harm(const std::string& shown, const V& m, const V& n, const V& theta, const V& phi);
Eigen::ArrayXd linspace(const std::string& shown, const std::vector<V>& a);
Eigen::ArrayXd arange(const std::string& shown, const std::vector<V>& a);
Eigen::Index count_arg(const std::string& shown, const V& a);

// Legendre polynomial of degree n ≥ 0 by Bonnet's recurrence (valid for every real x).
double legendre_p(int n, double x);

}  // namespace veltrano::expression
