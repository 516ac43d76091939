#include "core/expression/vector_math.h"

#include <cmath>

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
}

namespace {

using VecFn = __m256d (*)(__m256d);
using ScalarFn = double (*)(double);

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

__attribute__((target("avx2,fma"))) void run(VecFn vf, ScalarFn sf, const double* in, double* out,
                                             std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, vf(_mm256_loadu_pd(in + i)));
  for (; i < n; ++i) out[i] = sf(in[i]);
}

}  // namespace

bool vector_apply(Fn fn, const double* in, double* out, std::ptrdiff_t n) {
  if (!has_avx2()) return false;
  switch (fn) {
    case Fn::Sin:
      run(
          _ZGVdN4v_sin, [](double v) { return std::sin(v); }, in, out, n);
      return true;
    case Fn::Cos:
      run(
          _ZGVdN4v_cos, [](double v) { return std::cos(v); }, in, out, n);
      return true;
    case Fn::Exp:
      run(
          _ZGVdN4v_exp, [](double v) { return std::exp(v); }, in, out, n);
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
