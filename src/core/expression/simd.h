#pragma once

// Element loops over blocks of doubles, in the widest vector instructions the processor has
// (chosen once at run time). Every loop does one IEEE operation per element, so its results are
// the same bits at every width.

#include <cmath>
#include <cstddef>

#include "numeric/simd_level.h"

namespace veltrano::expression {

using numeric::set_simd_level;
using numeric::simd_level;
using numeric::SimdLevel;

enum class ElemOp { Add, Sub, Mul, Div };

// One element of an ElemOp: the reference of the loops and their tails.
inline double elem_apply(ElemOp op, double x, double y) {
  switch (op) {
    case ElemOp::Add:
      return x + y;
    case ElemOp::Sub:
      return x - y;
    case ElemOp::Mul:
      return x * y;
    case ElemOp::Div:
      return x / y;
  }
  return 0.0;
}

// o[i] = a[i] op b[i]; a null a (or b) stands for the number as (or bs) in every element.
void elem_binary(ElemOp op, const double* a, double as, const double* b, double bs, double* o,
                 std::ptrdiff_t n);
// o[i] = sqrt(a[i]), a[i]*a[i], -a[i] or 1/a[i].
enum class ElemUnary { Sqrt, Square, Negate, Reciprocal };
void elem_unary(ElemUnary op, const double* a, double* o, std::ptrdiff_t n);

// One loop for a binary operation with its operands squared first and its result's square root
// taken after: o[i] = sqrt?(sq?(a[i]) op sq?(b[i])), each step rounded as in its own loop, so the
// bits are those of the separate loops while the cheap steps hide under the root's latency.
// A null a (or b) stands for the number as (or bs), which is never squared.
struct FusedOp {
  ElemOp op = ElemOp::Add;
  bool square_a = false, square_b = false, root = false;
};
void elem_fused(const FusedOp& f, const double* a, double as, const double* b, double bs, double* o,
                std::ptrdiff_t n);

// The loops specialised on an operation and three flags are kept in tables of 32, at
// fused_index of their parameters; FusedAt<L, I> is the loop L at index I.
constexpr std::size_t fused_index(ElemOp op, bool a, bool b, bool c) {
  return static_cast<std::size_t>(op) * 8 + a * 4 + b * 2 + c;
}
template <template <ElemOp, bool, bool, bool> class L, std::size_t I>
using FusedAt = L<static_cast<ElemOp>(I / 8), ((I / 4) % 2) != 0, ((I / 2) % 2) != 0, (I % 2) != 0>;


// One element of a FusedOp: the reference of its loops and their tails.
template <ElemOp Op, bool SA, bool SB, bool R>
VELTRANO_NO_CONTRACT inline double fused_element(double x, double y) {
  if constexpr (SA) x = x * x;
  if constexpr (SB) y = y * y;
  const double r = elem_apply(Op, x, y);
  return R ? std::sqrt(r) : r;
}

// A step on the argument folded into the loop of a function: its negation, or an operation
// with a number (num op x when num_first, else x op num).
struct PreStep {
  bool negate = false, arith = false, num_first = false;
  ElemOp op = ElemOp::Add;
  double num = 0;
  bool any() const { return negate || arith; }
};
// An operation on a function's result folded into its loop: r op other (other op r when not
// result_first), other being an array (squared first when square) or, when null, the number
// num.
struct PostStep {
  bool on = false, result_first = true, square = false;
  ElemOp op = ElemOp::Add;
  const double* other = nullptr;
  double num = 0;
};
// The step alone, as its own element loop: o[i] = step(a[i]).
void elem_step(const PreStep& s, const double* a, double* o, std::ptrdiff_t n);

}  // namespace veltrano::expression
