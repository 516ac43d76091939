#pragma once

// The name table: the functions and constants an expression can name, and the np. namespace.

#include <string>
#include <string_view>
#include <vector>

namespace veltrano::expression {

enum class Fn {
  // elementary, element by element
  Sin,
  Cos,
  Tan,
  ArcSin,
  ArcCos,
  ArcTan,
  Sinh,
  Cosh,
  Tanh,
  ArcSinh,
  ArcCosh,
  ArcTanh,
  Exp,
  Exp2,
  Expm1,
  Sqrt,
  Cbrt,
  Square,
  Log,
  Log10,
  Log2,
  Log1p,
  Abs,
  Sign,
  Floor,
  Ceil,
  Rint,
  Trunc,
  Real,
  Imag,
  Conj,
  Angle,
  Sinc,
  Deg2Rad,
  Rad2Deg,
  // two or more arguments, element by element
  ArcTan2,
  Hypot,
  Power,
  Maximum,
  Minimum,
  Where,
  Heaviside,
  // special functions
  Legendre,
  Bessel,
  SphHarm,
  Erf,
  Erfc,
  // arrays made from numbers
  Linspace,
  Arange,
  Zeros,
  Ones,
  // constants
  Constant,
};

struct NameDef {
  const char* name;
  Fn fn;
  int min_args;  // -1 for constants
  int max_args;
  double value;  // constants
};

// The table names (sin … m_e, np itself is handled by the parser) and the np. names.
const std::vector<NameDef>& table();
const std::vector<NameDef>& np_table();

// Index of a name, -1 when absent.
int find_table(std::string_view name);
int find_np(std::string_view name);

// Largest degree accepted by legendre and sph_harm, and the largest array a text can make.
inline constexpr long kMaxDegree = 1000;
inline constexpr double kMaxBesselOrder = 100000.0;
inline constexpr long kMaxArrayFromText = 1L << 20;

}  // namespace veltrano::expression
