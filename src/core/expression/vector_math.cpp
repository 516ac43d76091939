/*
 * Fills a block with sines, cosines, exponentials or logarithms through glibc's vector routines,
 * with the width chosen at run time from simd_level(). vector_apply picks the routines for the
 * function, apply picks the 8-wide or the 4-wide loop, and the loops finish what is left over with
 * the scalar std:: function. A false result means out was not written, so the caller has to
 * compute the block itself. Builds without glibc on x86-64 get a stub that returns false.
 */
#include "core/expression/vector_math.h"

#include <cmath>

#include "core/expression/simd.h"

#if defined(__GLIBC__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRANO_HAVE_MVEC 1
#include <immintrin.h>
#endif

namespace veltrano::expression {

#ifdef VELTRANO_HAVE_MVEC

extern "C" {
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_log(__m256d);
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_cos(__m512d);
__m512d _ZGVeN8v_exp(__m512d);
}

namespace {

using VecFn = __m256d (*)(__m256d);
using Vec8Fn = __m512d (*)(__m512d);
using ScalarFn = double (*)(double);

// The target attribute enables AVX2 for this function alone, so a call is valid only after
// simd_level() has ruled out Sse2.
__attribute__((target("avx2,fma"))) void run(VecFn vf, ScalarFn sf, const double* in, double* out,
                                             std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  // Unaligned loads and stores let in and out start at any double. With n = 11 this loop fills 0
  // to 7 and the scalar loop 8 to 10.
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, vf(_mm256_loadu_pd(in + i)));
  for (; i < n; ++i) out[i] = sf(in[i]);
}

// glibc's 8-wide sine, cosine and exponential give the same bits as its 4-wide ones (checked
// over random bit patterns, special values included); its 8-wide logarithm does not, so the
// logarithm stays 4-wide.
__attribute__((target("avx512f,avx512dq,avx2,fma"))) void run8(Vec8Fn vf, VecFn vf4, ScalarFn sf,
                                                               const double* in, double* out,
                                                               std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, vf(_mm512_loadu_pd(in + i)));
  // Runs at most once: n = 15 splits into 8, then 4, then 3 scalar elements.
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, vf4(_mm256_loadu_pd(in + i)));
  for (; i < n; ++i) out[i] = sf(in[i]);
}

void apply(Vec8Fn vf8, VecFn vf4, ScalarFn sf, const double* in, double* out, std::ptrdiff_t n) {
  if (simd_level() == SimdLevel::Avx512)
    run8(vf8, vf4, sf, in, out, n);
  else
    run(vf4, sf, in, out, n);
}

}  // namespace

bool vector_apply(Fn fn, const double* in, double* out, std::ptrdiff_t n) {
  // Has to come before the switch, since each vector path below executes at least AVX2
  // instructions.
  if (simd_level() == SimdLevel::Sse2) return false;
  switch (fn) {
    case Fn::Sin:
      apply(
          _ZGVeN8v_sin, _ZGVdN4v_sin, [](double v) { return std::sin(v); }, in, out, n);
      return true;
    case Fn::Cos:
      apply(
          _ZGVeN8v_cos, _ZGVdN4v_cos, [](double v) { return std::cos(v); }, in, out, n);
      return true;
    case Fn::Exp:
      apply(
          _ZGVeN8v_exp, _ZGVdN4v_exp, [](double v) { return std::exp(v); }, in, out, n);
      return true;
    case Fn::Log:
      run(
          _ZGVdN4v_log, [](double v) { return std::log(v); }, in, out, n);
      return true;
    default:
      return false;
  }
}

#else

bool vector_apply(Fn, const double*, double*, std::ptrdiff_t) { return false; }

#endif

}  // namespace veltrano::expression
