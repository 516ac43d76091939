/*
 * Runs sine, cosine, exponential and logarithm over arrays of doubles through glibc's vector
 * functions, four or eight elements per call, with cheap work around the function folded into the
 * same loop. The three vector_apply entry points ask variants for the function's kernels and
 * return false, with out untouched, when there are none, so that the caller computes the values
 * itself. Otherwise an apply helper picks the 8-wide or 4-wide loop from simd_level; the post and
 * fused forms take theirs from a table of loops compiled per flag combination. Leftover elements
 * go through the scalar std function.
 */
#include "core/expression/vector_math.h"

#include <array>
#include <cmath>
#include <utility>

#include "core/expression/simd.h"

#if defined(__GLIBC__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// __GLIBC__ comes from the library's own headers, so this test must stay below the includes. Where
// it fails, the stubs at the end are built instead.
#define VELTRANO_HAVE_MVEC 1
#include <immintrin.h>
#endif

namespace veltrano::expression {

#ifdef VELTRANO_HAVE_MVEC

extern "C" {
// Names follow the x86 vector function ABI: d is the AVX2 and e the AVX-512 variant, N means
// unmasked, 4 or 8 is the lane count and v one vector argument. C linkage keeps them unmangled, as
// the library exports them.
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_log(__m256d);
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_cos(__m512d);
__m512d _ZGVeN8v_exp(__m512d);
}

namespace {

// The loops around the vector calls start on a cache line: their speed changed by half with
// where the linker happened to put them.
using VecFn = __m256d (*)(__m256d);
using Vec8Fn = __m512d (*)(__m512d);
using ScalarFn = double (*)(double);

// The step for the elements left over by the vector loops. num_first matters to subtraction and
// division: with num 1 and x 4, division gives 0.25 when it is set and 4 when not.
double step1(const PreStep& s, double x) {
  if (s.negate) return -x;
  if (!s.arith) return x;
  return s.num_first ? elem_apply(s.op, s.num, x) : elem_apply(s.op, x, s.num);
}

// The step on 4 or 8 lanes, with the operation the element loops use.
#define VELTRANO_STEP_LANES(NAME, TARGET, VEC, XOR, SET1, ADD, SUB, MUL, DIV)             \
  __attribute__((target(TARGET), always_inline)) inline VEC NAME(const PreStep& s, VEC x, \
                                                                 VEC num) {               \
    if (s.negate) return XOR(x, SET1(-0.0));                                              \
    if (!s.arith) return x;                                                               \
    const VEC a = s.num_first ? num : x, b = s.num_first ? x : num;                       \
    switch (s.op) {                                                                       \
      case ElemOp::Add:                                                                   \
        return ADD(a, b);                                                                 \
      case ElemOp::Sub:                                                                   \
        return SUB(a, b);                                                                 \
      case ElemOp::Mul:                                                                   \
        return MUL(a, b);                                                                 \
      case ElemOp::Div:                                                                   \
        return DIV(a, b);                                                                 \
    }                                                                                     \
    return x;                                                                             \
  }
// Negation flips the sign bit by an exclusive or with -0.0, so 0 becomes -0 as unary minus makes
// it in step1; 0 - x would give +0. num arrives already spread over the lanes, once per loop.
VELTRANO_STEP_LANES(step4, "avx2,fma", __m256d, _mm256_xor_pd, _mm256_set1_pd, _mm256_add_pd,
                    _mm256_sub_pd, _mm256_mul_pd, _mm256_div_pd)
VELTRANO_STEP_LANES(step8, "avx512f,avx512dq,avx2,fma", __m512d, _mm512_xor_pd, _mm512_set1_pd,
                    _mm512_add_pd, _mm512_sub_pd, _mm512_mul_pd, _mm512_div_pd)
#undef VELTRANO_STEP_LANES

// The step is one operation before an opaque call: nothing to contract.
__attribute__((target("avx2,fma"), aligned(64))) void run(VecFn vf, ScalarFn sf, const double* in,
                                                          double* out, std::ptrdiff_t n,
                                                          const PreStep& step) {
  const PreStep s = step;  // a local the call cannot touch: its flags are read once
  std::ptrdiff_t i = 0;
  const __m256d num = _mm256_set1_pd(s.num);
  // Each group is loaded whole before its result is stored, so in and out may be the same buffer.
  // With n = 10, this loop takes 0 to 7 and the scalar one 8 and 9.
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, vf(step4(s, _mm256_loadu_pd(in + i), num)));
  for (; i < n; ++i) out[i] = sf(step1(s, in[i]));
}

// glibc's 8-wide sine, cosine and exponential give the same bits as its 4-wide ones (checked
// over random bit patterns, special values included); its 8-wide logarithm does not, so the
// logarithm stays 4-wide.
__attribute__((target("avx512f,avx512dq,avx2,fma"), aligned(64))) void run8(
    Vec8Fn vf, VecFn vf4, ScalarFn sf, const double* in, double* out, std::ptrdiff_t n,
    const PreStep& step) {
  const PreStep s = step;  // a local the call cannot touch: its flags are read once
  std::ptrdiff_t i = 0;
  const __m512d num8 = _mm512_set1_pd(s.num);
  const __m256d num4 = _mm256_set1_pd(s.num);
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, vf(step8(s, _mm512_loadu_pd(in + i), num8)));
  // At most one group of four is left: with n = 15, the 8-wide loop takes 0 to 7, this one 8 to 11
  // and the scalar one 12 to 14.
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(out + i, vf4(step4(s, _mm256_loadu_pd(in + i), num4)));
  for (; i < n; ++i) out[i] = sf(step1(s, in[i]));
}

void apply(Vec8Fn vf8, VecFn vf4, ScalarFn sf, const double* in, double* out, std::ptrdiff_t n,
           const PreStep& s) {
  // A null vf8 marks a function without an 8-wide variant, which keeps the 4-wide loop even at the
  // AVX-512 level. run8 contains AVX-512 instructions, so the level must be tested before it is
  // entered.
  if (vf8 != nullptr && simd_level() == SimdLevel::Avx512)
    run8(vf8, vf4, sf, in, out, n, s);
  else
    run(vf4, sf, in, out, n, s);
}

// The function's result combined with an array or a number in its loop, one loop for each
// operation and operand kind (tested flags after each call would cost more than the
// operation).
#define VELTRANO_POST_OP(NAME, TARGET, VEC, ADD, SUB, MUL, DIV)                  \
  template <ElemOp Op>                                                           \
  __attribute__((target(TARGET), always_inline)) inline VEC NAME(VEC a, VEC b) { \
    if constexpr (Op == ElemOp::Add) return ADD(a, b);                           \
    if constexpr (Op == ElemOp::Sub) return SUB(a, b);                           \
    if constexpr (Op == ElemOp::Mul) return MUL(a, b);                           \
    if constexpr (Op == ElemOp::Div) return DIV(a, b);                           \
  }
// Op is fixed at compile time, so one operation is left in the loop. Subtraction and division
// depend on the order of a and b, which the callers choose through First.
VELTRANO_POST_OP(post4, "avx2,fma", __m256d, _mm256_add_pd, _mm256_sub_pd, _mm256_mul_pd,
                 _mm256_div_pd)
VELTRANO_POST_OP(post8, "avx512f,avx512dq,avx2,fma", __m512d, _mm512_add_pd, _mm512_sub_pd,
                 _mm512_mul_pd, _mm512_div_pd)
#undef VELTRANO_POST_OP

template <ElemOp Op, bool Arr, bool Sq, bool First>
struct PostCall {
  // Scalar counterpart of four, r being the function's result. Contraction must stay off: o * o
  // followed by an addition could become one fused multiply-add, which rounds once instead of
  // twice and can change the last bits. other is read only when Arr is set, so it may be null
  // otherwise.
  VELTRANO_NO_CONTRACT static double one(double r, const double* other, double num,
                                         std::ptrdiff_t i) {
    double o = Arr ? other[i] : num;
    if constexpr (Sq) o = o * o;
    return First ? elem_apply(Op, r, o) : elem_apply(Op, o, r);
  }
  // Four elements at i; c and pn the step's and the operation's numbers on every lane.
  __attribute__((target("avx2,fma"), always_inline)) VELTRANO_NO_CONTRACT static void four(
      VecFn vf, const PreStep& s, const double* in, const double* other, __m256d c, __m256d pn,
      double* out, std::ptrdiff_t i) {
    const __m256d r = vf(step4(s, _mm256_loadu_pd(in + i), c));
    // Loaded before the store below, so other may be the buffer out points to; the tile program
    // relies on this when a result takes its operand's slot.
    __m256d o = Arr ? _mm256_loadu_pd(other + i) : pn;
    if constexpr (Sq) o = _mm256_mul_pd(o, o);
    _mm256_storeu_pd(out + i, First ? post4<Op>(r, o) : post4<Op>(o, r));
  }
  __attribute__((target("avx2,fma"), aligned(64))) VELTRANO_NO_CONTRACT static void run4(
      VecFn vf, ScalarFn sf, const PreStep& step, const double* in, const double* other, double num,
      double* out, std::ptrdiff_t n) {
    const PreStep s = step;
    std::ptrdiff_t i = 0;
    const __m256d c = _mm256_set1_pd(s.num), pn = _mm256_set1_pd(num);
    for (; i + 4 <= n; i += 4) four(vf, s, in, other, c, pn, out, i);
    for (; i < n; ++i) out[i] = one(sf(step1(s, in[i])), other, num, i);
  }
  __attribute__((target("avx512f,avx512dq,avx2,fma"), aligned(64))) VELTRANO_NO_CONTRACT static void
  run8(Vec8Fn vf, VecFn vf4, ScalarFn sf, const PreStep& step, const double* in,
       const double* other, double num, double* out, std::ptrdiff_t n) {
    const PreStep s = step;
    std::ptrdiff_t i = 0;
    const __m512d c8 = _mm512_set1_pd(s.num), pn8 = _mm512_set1_pd(num);
    const __m256d c4 = _mm256_set1_pd(s.num), pn4 = _mm256_set1_pd(num);
    for (; i + 8 <= n; i += 8) {
      const __m512d r = vf(step8(s, _mm512_loadu_pd(in + i), c8));
      __m512d o = Arr ? _mm512_loadu_pd(other + i) : pn8;
      if constexpr (Sq) o = _mm512_mul_pd(o, o);
      _mm512_storeu_pd(out + i, First ? post8<Op>(r, o) : post8<Op>(o, r));
    }
    for (; i + 4 <= n; i += 4) four(vf4, s, in, other, c4, pn4, out, i);
    for (; i < n; ++i) out[i] = one(sf(step1(s, in[i])), other, num, i);
  }
};

using Post4 = void (*)(VecFn, ScalarFn, const PreStep&, const double*, const double*, double,
                       double*, std::ptrdiff_t);
using Post8 = void (*)(Vec8Fn, VecFn, ScalarFn, const PreStep&, const double*, const double*,
                       double, double*, std::ptrdiff_t);
struct PostLoop4 {
  Post4 run;
};
struct PostLoop8 {
  Post8 run;
};
template <std::size_t... I>
constexpr std::array<PostLoop4, sizeof...(I)> post4_table(std::index_sequence<I...>) {
  return {PostLoop4{&FusedAt<PostCall, I>::run4}...};
}
template <std::size_t... I>
constexpr std::array<PostLoop8, sizeof...(I)> post8_table(std::index_sequence<I...>) {
  return {PostLoop8{&FusedAt<PostCall, I>::run8}...};
}

void apply_post(Vec8Fn vf8, VecFn vf4, ScalarFn sf, const double* in, double* out, std::ptrdiff_t n,
                const PreStep& s, const PostStep& p) {
  // 32 entries: four operations times the eight settings of three flags.
  static constexpr auto r4 = post4_table(std::make_index_sequence<32>());
  static constexpr auto r8 = post8_table(std::make_index_sequence<32>());
  // The flags stand in the order of PostCall's parameters Arr, Sq and First. A null other means
  // the operand is p.num. Choosing the loop here keeps the flags from being tested per element.
  const std::size_t k = fused_index(p.op, p.other != nullptr, p.square, p.result_first);
  if (vf8 != nullptr && simd_level() == SimdLevel::Avx512)
    r8[k].run(vf8, vf4, sf, s, in, p.other, p.num, out, n);
  else
    r4[k].run(vf4, sf, s, in, p.other, p.num, out, n);
}

// The argument computed from two arrays by a FusedOp in the function's loop: the root's
// latency then overlaps the function's arithmetic. No contraction, so its bits are those of
// elem_fused.
#define VELTRANO_FUSED_ARG(NAME, TARGET, VEC, LOAD, ADD, SUB, MUL, DIV, SQRT)          \
  template <ElemOp Op, bool SA, bool SB, bool R>                                       \
  __attribute__((target(TARGET), always_inline)) VELTRANO_NO_CONTRACT inline VEC NAME( \
      const double* a, const double* b, std::ptrdiff_t i) {                            \
    VEC x = LOAD(a + i), y = LOAD(b + i);                                              \
    if constexpr (SA) x = MUL(x, x);                                                   \
    if constexpr (SB) y = MUL(y, y);                                                   \
    VEC r;                                                                             \
    if constexpr (Op == ElemOp::Add) r = ADD(x, y);                                    \
    if constexpr (Op == ElemOp::Sub) r = SUB(x, y);                                    \
    if constexpr (Op == ElemOp::Mul) r = MUL(x, y);                                    \
    if constexpr (Op == ElemOp::Div) r = DIV(x, y);                                    \
    if constexpr (R) r = SQRT(r);                                                      \
    return r;                                                                          \
  }
// The unmasked square root trips a false uninitialised-value warning in GCC 12's header.
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m512d sqrt8(__m512d v) {
  // The mask 0xFF keeps all eight lanes, so nothing is zeroed and the result is the plain square
  // root.
  return _mm512_maskz_sqrt_pd(static_cast<__mmask8>(0xFF), v);
}
// Squares first, then the operation, then the root: for a 3 and b 4, with both squares, addition
// and the root, the function receives 5. a and b are both read as arrays, with no form for a
// number.
VELTRANO_FUSED_ARG(arg4, "avx2,fma", __m256d, _mm256_loadu_pd, _mm256_add_pd, _mm256_sub_pd,
                   _mm256_mul_pd, _mm256_div_pd, _mm256_sqrt_pd)
VELTRANO_FUSED_ARG(arg8, "avx512f,avx512dq,avx2,fma", __m512d, _mm512_loadu_pd, _mm512_add_pd,
                   _mm512_sub_pd, _mm512_mul_pd, _mm512_div_pd, sqrt8)
#undef VELTRANO_FUSED_ARG

template <ElemOp Op, bool SA, bool SB, bool R>
struct FusedCall {
  // No PreStep here: fuse gives a call either a fused argument or a step, not both. Both inputs
  // are loaded before the store, so out may be either of them.
  __attribute__((target("avx2,fma"), aligned(64))) VELTRANO_NO_CONTRACT static void run4(
      VecFn vf, ScalarFn sf, const double* a, const double* b, double* out, std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, vf(arg4<Op, SA, SB, R>(a, b, i)));
    for (; i < n; ++i) out[i] = sf(fused_element<Op, SA, SB, R>(a[i], b[i]));
  }
  __attribute__((target("avx512f,avx512dq,avx2,fma"), aligned(64))) VELTRANO_NO_CONTRACT static void
  run8(Vec8Fn vf, VecFn vf4, ScalarFn sf, const double* a, const double* b, double* out,
       std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, vf(arg8<Op, SA, SB, R>(a, b, i)));
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, vf4(arg4<Op, SA, SB, R>(a, b, i)));
    for (; i < n; ++i) out[i] = sf(fused_element<Op, SA, SB, R>(a[i], b[i]));
  }
};

using Run4 = void (*)(VecFn, ScalarFn, const double*, const double*, double*, std::ptrdiff_t);
using Run8 = void (*)(Vec8Fn, VecFn, ScalarFn, const double*, const double*, double*,
                      std::ptrdiff_t);
// Wrapped: vector types in a template argument lose their attributes.
struct Loop4 {
  Run4 run;
};
struct Loop8 {
  Run8 run;
};
// Same numbering rule as post4_table, here for FusedCall's Op, SA, SB and R.
template <std::size_t... I>
constexpr std::array<Loop4, sizeof...(I)> run4_table(std::index_sequence<I...>) {
  return {Loop4{&FusedAt<FusedCall, I>::run4}...};
}
template <std::size_t... I>
constexpr std::array<Loop8, sizeof...(I)> run8_table(std::index_sequence<I...>) {
  return {Loop8{&FusedAt<FusedCall, I>::run8}...};
}

void apply_fused(Vec8Fn vf8, VecFn vf4, ScalarFn sf, const FusedOp& f, const double* a,
                 const double* b, double* out, std::ptrdiff_t n) {
  static constexpr auto r4 = run4_table(std::make_index_sequence<32>());
  static constexpr auto r8 = run8_table(std::make_index_sequence<32>());
  // The order square_a, square_b, root must match SA, SB and R, or a different loop would run
  // without any error.
  const std::size_t k = fused_index(f.op, f.square_a, f.square_b, f.root);
  if (vf8 != nullptr && simd_level() == SimdLevel::Avx512)
    r8[k].run(vf8, vf4, sf, a, b, out, n);
  else
    r4[k].run(vf4, sf, a, b, out, n);
}

// The vector variants of fn (no 8-wide one for the logarithm: see run8), or false.
struct Variants {
  // Null when the function has no 8-wide variant; four and one are set whenever variants returns
  // true.
  Vec8Fn wide = nullptr;
  VecFn four = nullptr;
  ScalarFn one = nullptr;
};
bool variants(Fn fn, Variants& v) {
  // The 4-wide loops need AVX2 and FMA, so at the SSE2 level the caller is told to use its own
  // loops.
  if (simd_level() == SimdLevel::Sse2) return false;
  switch (fn) {
    case Fn::Sin:
      v = {_ZGVeN8v_sin, _ZGVdN4v_sin, [](double x) { return std::sin(x); }};
      return true;
    case Fn::Cos:
      v = {_ZGVeN8v_cos, _ZGVdN4v_cos, [](double x) { return std::cos(x); }};
      return true;
    case Fn::Exp:
      v = {_ZGVeN8v_exp, _ZGVdN4v_exp, [](double x) { return std::exp(x); }};
      return true;
    case Fn::Log:
      v = {nullptr, _ZGVdN4v_log, [](double x) { return std::log(x); }};
      return true;
    default:
      return false;
  }
}

}  // namespace

// a and b must both be arrays of n elements. A false return leaves out unwritten.
bool vector_apply_fused(Fn fn, const FusedOp& f, const double* a, const double* b, double* out,
                        std::ptrdiff_t n) {
  Variants v;
  if (!variants(fn, v)) return false;
  apply_fused(v.wide, v.four, v.one, f, a, b, out, n);
  return true;
}

// On false nothing has been written, so a caller whose p.other shares out's buffer can still save
// those values first. p.other and p.num must be filled in for the current tile.
bool vector_apply_post(Fn fn, const double* in, double* out, std::ptrdiff_t n, const PreStep& s,
                       const PostStep& p) {
  Variants v;
  if (!variants(fn, v)) return false;
  apply_post(v.wide, v.four, v.one, in, out, n, s, p);
  return true;
}

bool vector_apply(Fn fn, const double* in, double* out, std::ptrdiff_t n, const PreStep& s) {
  Variants v;
  if (!variants(fn, v)) return false;
  apply(v.wide, v.four, v.one, in, out, n, s);
  return true;
}

#else

// Returning false sends callers to their separate loops for the step, the function and the
// operation.
bool vector_apply(Fn, const double*, double*, std::ptrdiff_t, const PreStep&) { return false; }
bool vector_apply_post(Fn, const double*, double*, std::ptrdiff_t, const PreStep&,
                       const PostStep&) {
  return false;
}
bool vector_apply_fused(Fn, const FusedOp&, const double*, const double*, double*, std::ptrdiff_t) {
  return false;
}

#endif

}  // namespace veltrano::expression
