/*
 * Runs arithmetic over arrays of doubles, with one set of loop bodies stamped out by a macro for
 * 2, 4 and 8 lanes, each set in its own namespace. The elem_ functions at the end are the way in:
 * they ask simd_level() on each call and jump to the matching namespace, while elem_step only
 * translates its step into one of the others. A vector loop handles whole groups of W elements and
 * hands its index to a scalar tail, which finishes the rest. The tails and the vector loops must
 * agree bit for bit, so that a result depends neither on the processor nor on where an element
 * falls in its block. The loops keep no state between calls.
 */
#include "core/expression/simd.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRANO_X86_SIMD 1
#include <immintrin.h>
#endif

namespace veltrano::expression {

namespace {

// Scalar loops: the reference the vector loops must match bit for bit, and their tails.

double apply(ElemUnary op, double x) {
  // These follow IEEE rules without any checks: the root of a negative number is NaN, and the
  // reciprocal of 0.0 is infinity with the sign of the zero. The negation flips the sign of zero
  // as well, which 0.0 - x would not do; the vector loops get the same by an XOR with -0.0.
  switch (op) {
    case ElemUnary::Sqrt:
      return std::sqrt(x);
    case ElemUnary::Square:
      return x * x;
    case ElemUnary::Negate:
      return -x;
    case ElemUnary::Reciprocal:
      return 1.0 / x;
  }
  // Reached only by a value outside the enumerators.
  return 0.0;
}

// Takes over at the index i where a vector loop stopped: for n = 11 and 8 lanes it gets i = 8 and
// does elements 8 to 10, and for n = 8 it does nothing. Op is a template parameter so that the
// switch in elem_apply can be settled at compile time.
template <ElemOp Op>
void binary_tail(const double* a, double as, const double* b, double bs, double* o,
                 std::ptrdiff_t i, std::ptrdiff_t n) {
  for (; i < n; ++i) o[i] = elem_apply(Op, a != nullptr ? a[i] : as, b != nullptr ? b[i] : bs);
}

// Here the operation is a run-time value, looked at again for each element. After a vector loop
// that concerns fewer than W elements.
void unary_tail(ElemUnary op, const double* a, double* o, std::ptrdiff_t i, std::ptrdiff_t n) {
  for (; i < n; ++i) o[i] = apply(op, a[i]);
}

// Goes through fused_element rather than repeating its arithmetic, because the rounding matters: a
// square and a sum contracted into one fused multiply-add would round once instead of twice, and
// the tail could then differ from the vector lanes in the last bit.
template <ElemOp Op, bool SA, bool SB, bool R>
void fused_tail(const double* a, double as, const double* b, double bs, double* o, std::ptrdiff_t i,
                std::ptrdiff_t n) {
  for (; i < n; ++i)
    o[i] = fused_element<Op, SA, SB, R>(a != nullptr ? a[i] : as, b != nullptr ? b[i] : bs);
}

using FusedLoop = void (*)(const double*, double, const double*, double, double*, std::ptrdiff_t);

// The loops of one instruction set for every FusedOp, indexed by fused_index.
template <template <ElemOp, bool, bool, bool> class L, std::size_t... I>
constexpr std::array<FusedLoop, sizeof...(I)> fused_table(std::index_sequence<I...>) {
  return {&FusedAt<L, I>::run...};
}

// One body per instruction set, given that set's vector type, width and operations.
#define VELTRANO_SIMD_BODY(VEC, W, LOAD, STORE, SET1, ADD, SUB, MUL, DIV, SQRT, XOR)              \
  template <ElemOp Op>                                                                            \
  VEC op2(VEC x, VEC y) {                                                                         \
    if constexpr (Op == ElemOp::Add) return ADD(x, y);                                            \
    if constexpr (Op == ElemOp::Sub) return SUB(x, y);                                            \
    if constexpr (Op == ElemOp::Mul) return MUL(x, y);                                            \
    if constexpr (Op == ElemOp::Div) return DIV(x, y);                                            \
  }                                                                                               \
  template <ElemOp Op>                                                                            \
  void binary_op(const double* a, double as, const double* b, double bs, double* o,               \
                 std::ptrdiff_t n) {                                                              \
    std::ptrdiff_t i = 0;                                                                         \
    if (a != nullptr && b != nullptr) {                                                           \
      for (; i + W <= n; i += W) STORE(o + i, op2<Op>(LOAD(a + i), LOAD(b + i)));                 \
    } else if (a != nullptr) {                                                                    \
      const VEC s = SET1(bs);                                                                     \
      for (; i + W <= n; i += W) STORE(o + i, op2<Op>(LOAD(a + i), s));                           \
    } else {                                                                                      \
      const VEC s = SET1(as);                                                                     \
      for (; i + W <= n; i += W) STORE(o + i, op2<Op>(s, LOAD(b + i)));                           \
    }                                                                                             \
    binary_tail<Op>(a, as, b, bs, o, i, n);                                                       \
  }                                                                                               \
  void binary(ElemOp op, const double* a, double as, const double* b, double bs, double* o,       \
              std::ptrdiff_t n) {                                                                 \
    switch (op) {                                                                                 \
      case ElemOp::Add:                                                                           \
        return binary_op<ElemOp::Add>(a, as, b, bs, o, n);                                        \
      case ElemOp::Sub:                                                                           \
        return binary_op<ElemOp::Sub>(a, as, b, bs, o, n);                                        \
      case ElemOp::Mul:                                                                           \
        return binary_op<ElemOp::Mul>(a, as, b, bs, o, n);                                        \
      case ElemOp::Div:                                                                           \
        return binary_op<ElemOp::Div>(a, as, b, bs, o, n);                                        \
    }                                                                                             \
  }                                                                                               \
  void unary(ElemUnary op, const double* a, double* o, std::ptrdiff_t n) {                        \
    std::ptrdiff_t i = 0;                                                                         \
    switch (op) {                                                                                 \
      case ElemUnary::Sqrt:                                                                       \
        for (; i + W <= n; i += W) STORE(o + i, SQRT(LOAD(a + i)));                               \
        break;                                                                                    \
      case ElemUnary::Square:                                                                     \
        for (; i + W <= n; i += W) {                                                              \
          const VEC v = LOAD(a + i);                                                              \
          STORE(o + i, MUL(v, v));                                                                \
        }                                                                                         \
        break;                                                                                    \
      case ElemUnary::Negate: {                                                                   \
        const VEC sign = SET1(-0.0);                                                              \
        for (; i + W <= n; i += W) STORE(o + i, XOR(LOAD(a + i), sign));                          \
        break;                                                                                    \
      }                                                                                           \
      case ElemUnary::Reciprocal: {                                                               \
        const VEC one = SET1(1.0);                                                                \
        for (; i + W <= n; i += W) STORE(o + i, DIV(one, LOAD(a + i)));                           \
        break;                                                                                    \
      }                                                                                           \
    }                                                                                             \
    unary_tail(op, a, o, i, n);                                                                   \
  }                                                                                               \
  template <ElemOp Op, bool SA, bool SB, bool R>                                                  \
  struct Fused {                                                                                  \
    VELTRANO_NO_CONTRACT static void run(const double* a, double as, const double* b, double bs,  \
                                         double* o, std::ptrdiff_t n) {                           \
      std::ptrdiff_t i = 0;                                                                       \
      const VEC ca = SET1(as), cb = SET1(bs);                                                     \
      for (; i + W <= n; i += W) {                                                                \
        VEC x = a != nullptr ? LOAD(a + i) : ca;                                                  \
        VEC y = b != nullptr ? LOAD(b + i) : cb;                                                  \
        if constexpr (SA) x = MUL(x, x);                                                          \
        if constexpr (SB) y = MUL(y, y);                                                          \
        VEC r = op2<Op>(x, y);                                                                    \
        if constexpr (R) r = SQRT(r);                                                             \
        STORE(o + i, r);                                                                          \
      }                                                                                           \
      fused_tail<Op, SA, SB, R>(a, as, b, bs, o, i, n);                                           \
    }                                                                                             \
  };                                                                                              \
  void fused(const FusedOp& f, const double* a, double as, const double* b, double bs, double* o, \
             std::ptrdiff_t n) {                                                                  \
    static constexpr auto loops = fused_table<Fused>(std::make_index_sequence<32>());             \
    loops[fused_index(f.op, f.square_a, f.square_b, f.root)](a, as, b, bs, o, n);                 \
  }

#ifdef VELTRANO_X86_SIMD
namespace sse2 {
// The width must equal the number of doubles in the vector type, since it is both the stride and
// the bound i + W <= n that keeps loads inside the arrays. Loads and stores are the unaligned
// kind, so callers may pass pointers at any element. No target region is needed for SSE2.
VELTRANO_SIMD_BODY(__m128d, 2, _mm_loadu_pd, _mm_storeu_pd, _mm_set1_pd, _mm_add_pd, _mm_sub_pd,
                   _mm_mul_pd, _mm_div_pd, _mm_sqrt_pd, _mm_xor_pd)
}  // namespace sse2

// GCC takes a target for a region; clang needs it as an attribute on every function there.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
// The 256-bit intrinsics can only be inlined into functions built for a target that has them, so
// this expansion has to stay inside the region. Nothing in here may be called before simd_level()
// has reported the level.
VELTRANO_SIMD_BODY(__m256d, 4, _mm256_loadu_pd, _mm256_storeu_pd, _mm256_set1_pd, _mm256_add_pd,
                   _mm256_sub_pd, _mm256_mul_pd, _mm256_div_pd, _mm256_sqrt_pd, _mm256_xor_pd)
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif
namespace avx512 {
// The unmasked square root trips a false uninitialised-value warning in GCC 12's header.
inline __m512d sqrt8(__m512d v) { return _mm512_maskz_sqrt_pd(static_cast<__mmask8>(0xFF), v); }
// The target names avx512dq beside avx512f because _mm512_xor_pd, used for the negation, belongs
// to DQ. avx512f also brings fused multiply-add, so this is the expansion where the contraction
// ban on Fused::run matters: without it a MUL followed by an ADD could be merged and lose one
// rounding.
VELTRANO_SIMD_BODY(__m512d, 8, _mm512_loadu_pd, _mm512_storeu_pd, _mm512_set1_pd, _mm512_add_pd,
                   _mm512_sub_pd, _mm512_mul_pd, _mm512_div_pd, sqrt8, _mm512_xor_pd)
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
namespace sse2 {  // no vector instructions known here: the scalar loops
// Same signature as in the macro body, so that the dispatch at the end of the file compiles
// unchanged.
void binary(ElemOp op, const double* a, double as, const double* b, double bs, double* o,
            std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; ++i)
    o[i] = elem_apply(op, a != nullptr ? a[i] : as, b != nullptr ? b[i] : bs);
}
// The tail started at 0 is the whole loop.
void unary(ElemUnary op, const double* a, double* o, std::ptrdiff_t n) {
  unary_tail(op, a, o, 0, n);
}
// Must keep the template parameters and the static run of the macro's struct, as fused_table takes
// its address through FusedAt.
template <ElemOp Op, bool SA, bool SB, bool R>
struct Fused {
  static void run(const double* a, double as, const double* b, double bs, double* o,
                  std::ptrdiff_t n) {
    fused_tail<Op, SA, SB, R>(a, as, b, bs, o, 0, n);
  }
};
void fused(const FusedOp& f, const double* a, double as, const double* b, double bs, double* o,
           std::ptrdiff_t n) {
  // 32 is 4 operations times 8 combinations of the three flags. The table is built at compile
  // time, so choosing a loop costs one indexed call per block and the flags are not tested per
  // element.
  static constexpr auto loops = fused_table<Fused>(std::make_index_sequence<32>());
  loops[fused_index(f.op, f.square_a, f.square_b, f.root)](a, as, b, bs, o, n);
}
}  // namespace sse2
#endif

#undef VELTRANO_SIMD_BODY

}  // namespace

// The loop of the processor's vector level.
#ifdef VELTRANO_X86_SIMD
#define VELTRANO_AT_LEVEL(CALL) \
  switch (simd_level()) {       \
    case SimdLevel::Avx512:     \
      return avx512::CALL;      \
    case SimdLevel::Avx2:       \
      return avx2::CALL;        \
    default:                    \
      return sse2::CALL;        \
  }
#else
// The namespace keeps the name sse2 here too, and the level is not consulted because there is one
// set of loops to choose from.
#define VELTRANO_AT_LEVEL(CALL) return sse2::CALL;
#endif

// At least one of a and b must be an array: when a is null, the vector loops load from b without
// testing it. The number beside a non-null pointer is ignored. The output may be the same array as
// an operand, since each group is loaded before it is stored, but not one shifted by a few
// elements, where a store would overwrite input still to be read.
void elem_binary(ElemOp op, const double* a, double as, const double* b, double bs, double* o,
                 std::ptrdiff_t n) {
  // The macro pastes the namespace in front of the call and supplies its own return and semicolon,
  // hence none here. The commas do no harm, as they sit inside the call's parentheses.
  VELTRANO_AT_LEVEL(binary(op, a, as, b, bs, o, n))
}

// With Add, both squares and the root, 3 and 4 give 9 + 16 = 25 and then 5. Intermediate values
// are not rescaled: 1e200 squared overflows to infinity, exactly as it would in separate loops.
// The squares apply to whatever stands in the operand's place, so the square flag of a null
// operand has to be left off.
void elem_fused(const FusedOp& f, const double* a, double as, const double* b, double bs, double* o,
                std::ptrdiff_t n) {
  VELTRANO_AT_LEVEL(fused(f, a, as, b, bs, o, n))
}

// Call it only when s.any() holds. The arith flag is not looked at, so an empty step would run as
// a + 0.0, which turns -0.0 into 0.0. A set negate wins over the operation.
void elem_step(const PreStep& s, const double* a, double* o, std::ptrdiff_t n) {
  if (s.negate) {
    elem_unary(ElemUnary::Negate, a, o, n);
  } else if (s.num_first) {
    // The array goes in the second operand's place to keep the order for Sub and Div: with num = 2
    // and Sub, an element 5 gives 2 - 5 = -3 here and 5 - 2 = 3 in the other branch. The 0.0 only
    // fills the slot of the number that is not used.
    elem_binary(s.op, nullptr, s.num, a, 0.0, o, n);
  } else {
    elem_binary(s.op, a, 0.0, nullptr, s.num, o, n);
  }
}

// Works in place when o equals a, and does nothing for n = 0.
void elem_unary(ElemUnary op, const double* a, double* o, std::ptrdiff_t n) {
  VELTRANO_AT_LEVEL(unary(op, a, o, n))
}

#undef VELTRANO_AT_LEVEL

}  // namespace veltrano::expression
