/*
 * Builds the two lists of names an expression may use, plain and np., and finds names in them. The
 * np. list starts from a filtered copy of the plain one and adds its own entries, so a name kept
 * in both has the same definition. Each list is built on first use and not changed afterwards. A
 * lookup returns a position that has meaning only in the list it was searched in.
 */
#include "core/expression/functions.h"

#include <limits>
#include <numbers>

namespace veltrano::expression {
namespace {

// One argument exactly; the value field is unused for functions and set to 0.
NameDef f1(const char* n, Fn fn) { return {n, fn, 1, 1, 0}; }
// Both argument counts are -1, which tells a constant apart from a function that takes arguments.
NameDef cst(const char* n, double v) { return {n, Fn::Constant, -1, -1, v}; }

std::vector<NameDef> make_table() {
  return {
      f1("sin", Fn::Sin),
      f1("cos", Fn::Cos),
      f1("tan", Fn::Tan),
      f1("arcsin", Fn::ArcSin),
      f1("arccos", Fn::ArcCos),
      f1("arctan", Fn::ArcTan),
      f1("sinh", Fn::Sinh),
      f1("cosh", Fn::Cosh),
      f1("tanh", Fn::Tanh),
      f1("exp", Fn::Exp),
      f1("sqrt", Fn::Sqrt),
      f1("log", Fn::Log),
      f1("log10", Fn::Log10),
      f1("abs", Fn::Abs),
      {"legendre", Fn::Legendre, 2, 2, 0},
      {"bessel", Fn::Bessel, 2, 2, 0},
      {"sph_harm", Fn::SphHarm, 4, 4, 0},
      cst("pi", std::numbers::pi),
      cst("e", std::numbers::e),
      cst("hbar", 1.054571817e-34),
      cst("h_planck", 6.62607015e-34),
      cst("eps_0", 8.8541878128e-12),
      cst("mu_0", 1.25663706212e-06),
      cst("c_light", 299792458.0),
      cst("e_charge", 1.602176634e-19),
      cst("m_e", 9.1093837015e-31),
  };
}

// Drops the three special functions and, of the constants, keeps pi and e; the physical constants
// stay reachable by plain name alone.
std::vector<NameDef> make_np() {
  std::vector<NameDef> t;
  for (const NameDef& d : make_table())
    if (d.fn != Fn::Legendre && d.fn != Fn::Bessel && d.fn != Fn::SphHarm &&
        (d.fn != Fn::Constant || std::string_view(d.name) == "pi" ||
         std::string_view(d.name) == "e"))
      t.push_back(d);
  // Several names may share one Fn, as absolute and fabs do with Abs, so an alias needs no kernel
  // of its own.
  const NameDef more[] = {
      f1("arcsinh", Fn::ArcSinh),
      f1("arccosh", Fn::ArcCosh),
      f1("arctanh", Fn::ArcTanh),
      f1("exp2", Fn::Exp2),
      f1("expm1", Fn::Expm1),
      f1("cbrt", Fn::Cbrt),
      f1("square", Fn::Square),
      f1("log2", Fn::Log2),
      f1("log1p", Fn::Log1p),
      f1("absolute", Fn::Abs),
      f1("fabs", Fn::Abs),
      f1("sign", Fn::Sign),
      f1("floor", Fn::Floor),
      f1("ceil", Fn::Ceil),
      f1("rint", Fn::Rint),
      f1("trunc", Fn::Trunc),
      f1("real", Fn::Real),
      f1("imag", Fn::Imag),
      f1("conj", Fn::Conj),
      f1("conjugate", Fn::Conj),
      f1("angle", Fn::Angle),
      f1("sinc", Fn::Sinc),
      f1("deg2rad", Fn::Deg2Rad),
      f1("radians", Fn::Deg2Rad),
      f1("rad2deg", Fn::Rad2Deg),
      f1("degrees", Fn::Rad2Deg),
      f1("erf", Fn::Erf),
      f1("erfc", Fn::Erfc),
      {"arctan2", Fn::ArcTan2, 2, 2, 0},
      {"hypot", Fn::Hypot, 2, 2, 0},
      {"power", Fn::Power, 2, 2, 0},
      {"maximum", Fn::Maximum, 2, 2, 0},
      {"minimum", Fn::Minimum, 2, 2, 0},
      {"where", Fn::Where, 3, 3, 0},
      {"heaviside", Fn::Heaviside, 2, 2, 0},
      {"linspace", Fn::Linspace, 2, 3, 0},
      {"arange", Fn::Arange, 1, 3, 0},
      {"zeros", Fn::Zeros, 1, 1, 0},
      {"ones", Fn::Ones, 1, 1, 0},
      cst("inf", std::numeric_limits<double>::infinity()),
      cst("nan", std::numeric_limits<double>::quiet_NaN()),
      cst("euler_gamma", std::numbers::egamma),
  };
  t.insert(t.end(), std::begin(more), std::end(more));
  return t;
}

// Linear search by content; the first match wins, so a duplicate added later in a list would never
// be found.
int find_in(const std::vector<NameDef>& t, std::string_view name) {
  for (std::size_t i = 0; i < t.size(); ++i)
    if (name == t[i].name) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The static is initialised once, even with concurrent first calls, so references and indices stay
// valid until program exit.
const std::vector<NameDef>& table() {
  static const std::vector<NameDef> t = make_table();
  return t;
}

const std::vector<NameDef>& np_table() {
  static const std::vector<NameDef> t = make_np();
  return t;
}

int find_table(std::string_view name) { return find_in(table(), name); }
int find_np(std::string_view name) { return find_in(np_table(), name); }

}  // namespace veltrano::expression
