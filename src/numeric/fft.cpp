/*
 * Computes autocorrelations, sliding dot products and power spectra, choosing between direct sums
 * and FFTW by input length for the first two. The transform route runs forward, an operation on
 * each bin of the half spectrum, then inverse; power_spectrum stops at the bins. Padded lengths
 * come from fast_size and must cover the linear result, or the circular transform would wrap into
 * the samples copied out. Short kernels go to a vector loop picked at run time, with the scalar
 * loop finishing the tail. The mutex around FFTW planning is the only state shared between calls.
 */
#include "numeric/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "numeric/simd_level.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRANO_X86_SIMD 1
#include <immintrin.h>
#endif

namespace veltrano::numeric {

namespace {

// Smallest 2^a 3^b 5^c >= n: sizes FFTW transforms fast.
Eigen::Index fast_size(Eigen::Index n) {
  Eigen::Index best = 1;
  while (best < n) best *= 2;
  // The power of two above is the first candidate, and both loop bounds shrink with best, since a
  // larger odd part cannot improve on it. For n = 1025 the search starts at 2048 and ends at 1080
  // = 8·135.
  for (Eigen::Index p5 = 1; p5 < best; p5 *= 5) {
    for (Eigen::Index p35 = p5; p35 < best; p35 *= 3) {
      Eigen::Index v = p35;
      while (v < n) v *= 2;
      best = std::min(best, v);
    }
  }
  return best;
}

// FFTW's planner is not thread-safe (only fftw_execute is); batch fits average cycles on
// several threads at once.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

// Memory from fftw_malloc has to go back through fftw_free, so the default delete[] of unique_ptr
// would be wrong here.
struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using RealBuf = std::unique_ptr<double[], FftwFree>;
using ComplexBuf = std::unique_ptr<fftw_complex[], FftwFree>;

RealBuf real_buf(Eigen::Index n) {
  auto* p = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(n)));
  if (!p) throw std::bad_alloc();
  return RealBuf(p);
}
ComplexBuf complex_buf(Eigen::Index n) {
  auto* p =
      static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * static_cast<std::size_t>(n)));
  if (!p) throw std::bad_alloc();
  return ComplexBuf(p);
}

// Forward real transform of a zero-padded copy of v (length m, result m/2 + 1 bins).
ComplexBuf forward(const Eigen::ArrayXd& v, Eigen::Index m) {
  RealBuf in = real_buf(m);
  // fftw_malloc leaves the buffer uninitialised, so the padding must be written explicitly.
  // Filling before planning works because FFTW_ESTIMATE does not touch the arrays; a measuring
  // planner flag would overwrite them. The caller guarantees v.size() <= m.
  std::fill(in.get(), in.get() + m, 0.0);
  std::copy(v.data(), v.data() + v.size(), in.get());
  ComplexBuf out = complex_buf(m / 2 + 1);
  fftw_plan plan;
  {
    const std::lock_guard<std::mutex> lock(planner_mutex());
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(m), in.get(), out.get(), FFTW_ESTIMATE);
  }
  // Runs outside the lock, so transforms on different threads overlap and only planning and plan
  // destruction are serialised.
  fftw_execute(plan);
  {
    const std::lock_guard<std::mutex> lock(planner_mutex());
    fftw_destroy_plan(plan);
  }
  return out;
}

// Inverse of a half spectrum into m real samples, scaled by 1/m.
RealBuf inverse(ComplexBuf& spectrum, Eigen::Index m) {
  RealBuf out = real_buf(m);
  fftw_plan plan;
  {
    const std::lock_guard<std::mutex> lock(planner_mutex());
    plan = fftw_plan_dft_c2r_1d(static_cast<int>(m), spectrum.get(), out.get(), FFTW_ESTIMATE);
  }
  // A complex-to-real transform may overwrite its input, so the caller must not read the spectrum
  // afterwards.
  fftw_execute(plan);
  {
    const std::lock_guard<std::mutex> lock(planner_mutex());
    fftw_destroy_plan(plan);
  }
  // FFTW leaves both directions unnormalised: a forward and inverse pair multiplies the samples by
  // m.
  const double s = 1.0 / static_cast<double>(m);
  for (Eigen::Index i = 0; i < m; ++i) out[i] *= s;
  return out;
}

// Both limits are inclusive: 512 samples or 64 taps still take the direct route. Crossing one
// changes the rounding of the results, as the transform sums in another order.
constexpr Eigen::Index kDirectAutocorrelation = 512;
constexpr Eigen::Index kDirectKernel = 64;

// out[i] = Σⱼ k[j]·y[i + j] for i < len, each sum formed as k[0]·y[i], then + k[j]·y[i + j] for
// j = 1, 2, … (a product and a sum apart, never fused). Every path below keeps that order, so
// all give the same bits.
void correlate_direct(const double* y, const Eigen::ArrayXd& k, double* out, Eigen::Index len) {
  const Eigen::Index w = k.size();
  // Blocked so that each block of y stays in cache across the kernel taps.
  constexpr Eigen::Index block = 4096;
  // A len of 0, left when the vector loop has covered everything, skips the loop. A len of 5000
  // gives blocks of 4096 and 904 outputs.
  for (Eigen::Index b = 0; b < len; b += block) {
    const Eigen::Index cnt = std::min(block, len - b);
    double* o = out + b;
    const double* y0 = y + b;
    const double k0 = k[0];
    // The first tap assigns instead of adding, so out may arrive uninitialised.
    for (Eigen::Index i = 0; i < cnt; ++i) o[i] = k0 * y0[i];
    for (Eigen::Index j = 1; j < w; ++j) {
      const double kj = k[j];
      const double* src = y0 + j;
      for (Eigen::Index i = 0; i < cnt; ++i) o[i] += kj * src[i];
    }
  }
}

#ifdef VELTRANO_X86_SIMD
// Four vectors of outputs at a time, each kept in a register across all taps. Returns how many
// outputs were written (a multiple of four vectors).
#define VELTRANO_CORRELATE_BODY(VEC, W, LOAD, STORE, SET1, ADD, MUL)      \
  constexpr Eigen::Index step = 4 * (W);                                  \
  Eigen::Index i = 0;                                                     \
  for (; i + step <= len; i += step) {                                    \
    const double* p = y + i;                                              \
    const VEC k0 = SET1(k[0]);                                            \
    VEC a0 = MUL(k0, LOAD(p)), a1 = MUL(k0, LOAD(p + (W)));               \
    VEC a2 = MUL(k0, LOAD(p + 2 * (W))), a3 = MUL(k0, LOAD(p + 3 * (W))); \
    for (Eigen::Index j = 1; j < w; ++j) {                                \
      const VEC kj = SET1(k[j]);                                          \
      a0 = ADD(a0, MUL(kj, LOAD(p + j)));                                 \
      a1 = ADD(a1, MUL(kj, LOAD(p + j + (W))));                           \
      a2 = ADD(a2, MUL(kj, LOAD(p + j + 2 * (W))));                       \
      a3 = ADD(a3, MUL(kj, LOAD(p + j + 3 * (W))));                       \
    }                                                                     \
    STORE(out + i, a0);                                                   \
    STORE(out + i + (W), a1);                                             \
    STORE(out + i + 2 * (W), a2);                                         \
    STORE(out + i + 3 * (W), a3);                                         \
  }                                                                       \
  return i;

// Products and sums stay apart: no contraction into fused multiply-adds.
#define VELTRANO_CORRELATE_FN(NAME, TARGET, ...)                                         \
  __attribute__((target(TARGET), optimize("fp-contract=off"))) Eigen::Index NAME(        \
      const double* y, const double* k, Eigen::Index w, double* out, Eigen::Index len) { \
    VELTRANO_CORRELATE_BODY(__VA_ARGS__)                                                 \
  }
// The target attribute enables these instructions for one function only, so each may be called
// only after simd_level() has reported its level. A pass covers 32 outputs with AVX-512 and 16
// with AVX2: for len = 50 they return 32 and 48, and the caller must compute the rest.
VELTRANO_CORRELATE_FN(correlate_avx512, "avx512f", __m512d, 8, _mm512_loadu_pd, _mm512_storeu_pd,
                      _mm512_set1_pd, _mm512_add_pd, _mm512_mul_pd)
VELTRANO_CORRELATE_FN(correlate_avx2, "avx2", __m256d, 4, _mm256_loadu_pd, _mm256_storeu_pd,
                      _mm256_set1_pd, _mm256_add_pd, _mm256_mul_pd)
#undef VELTRANO_CORRELATE_FN
#undef VELTRANO_CORRELATE_BODY
#endif

}  // namespace

Eigen::ArrayXd autocorrelation(const Eigen::ArrayXd& d) {
  const Eigen::Index n = d.size();
  Eigen::ArrayXd a(n);
  if (n <= kDirectAutocorrelation) {
    for (Eigen::Index lag = 0; lag < n; ++lag) {
      a[lag] = (d.segment(lag, n - lag) * d.head(n - lag)).sum();
    }
    return a;
  }
  // Lag -L lands at index m - L of the circular result. With m >= 2n - 1 and L <= n - 1 that index
  // is at least n, so the first n samples hold the non-negative lags alone.
  const Eigen::Index m = fast_size(2 * n - 1);
  ComplexBuf spectrum = forward(d, m);
  for (Eigen::Index k = 0; k < m / 2 + 1; ++k) {
    const double re = spectrum[k][0], im = spectrum[k][1];
    // The squared magnitude of the spectrum is the transform of the autocorrelation; the phase
    // cancels, hence the zero imaginary part.
    spectrum[k][0] = re * re + im * im;
    spectrum[k][1] = 0.0;
  }
  RealBuf r = inverse(spectrum, m);
  std::copy(r.get(), r.get() + n, a.data());
  return a;
}

Eigen::ArrayXd power_spectrum(const Eigen::ArrayXd& v, Eigen::Index m, Eigen::Index* padded) {
  // Taking v.size() into the maximum keeps a small m from truncating the signal, and the 1 gives
  // an empty v a valid length with a single zero bin.
  const Eigen::Index size = fast_size(std::max<Eigen::Index>({m, v.size(), 1}));
  if (padded) *padded = size;
  const ComplexBuf spectrum = forward(v, size);
  Eigen::ArrayXd p(size / 2 + 1);
  for (Eigen::Index k = 0; k < p.size(); ++k)
    p[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
  return p;
}

Eigen::ArrayXd correlate_valid(const Eigen::ArrayXd& y, const Eigen::ArrayXd& k) {
  // Checked before the subtraction below, which would otherwise yield a wrong or negative output
  // size; the pointer overload repeats the test for its direct callers.
  if (k.size() < 1 || k.size() > y.size())
    throw std::invalid_argument("kernel longer than the signal");
  Eigen::ArrayXd out(y.size() - k.size() + 1);
  correlate_valid(y, k, out.data());
  return out;
}

void correlate_valid(const Eigen::ArrayXd& y, const Eigen::ArrayXd& k, double* out) {
  const Eigen::Index n = y.size(), w = k.size();
  if (w < 1 || w > n) throw std::invalid_argument("kernel longer than the signal");
  const Eigen::Index len = n - w + 1;
  if (w <= kDirectKernel) {
    Eigen::Index done = 0;
#ifdef VELTRANO_X86_SIMD
    // The vector loops report how many leading outputs they wrote. If neither level matches, done
    // stays 0 and correlate_direct does all the work.
    if (simd_level() == SimdLevel::Avx512) done = correlate_avx512(y.data(), k.data(), w, out, len);
    if (simd_level() == SimdLevel::Avx2) done = correlate_avx2(y.data(), k.data(), w, out, len);
#endif
    // Advancing y and out by the same amount keeps out[i] aligned with y[i + j]. With AVX2 and len
    // = 50, this computes outputs 48 and 49.
    correlate_direct(y.data() + done, k, out + done, len - done);
    return;
  }
  // Correlation = convolution with the reversed kernel.
  const Eigen::Index m = fast_size(n + w - 1);
  ComplexBuf fy = forward(y, m);
  ComplexBuf fk = forward(k.reverse().eval(), m);
  for (Eigen::Index i = 0; i < m / 2 + 1; ++i) {
    // A plain product without conjugation, because the kernel was already reversed in the time
    // domain.
    const std::complex<double> p =
        std::complex<double>(fy[i][0], fy[i][1]) * std::complex<double>(fk[i][0], fk[i][1]);
    fy[i][0] = p.real();
    fy[i][1] = p.imag();
  }
  RealBuf r = inverse(fy, m);
  // The first w - 1 samples come from partial overlaps and are skipped. Sample i + w - 1 is the
  // sum of k[j]·y[i + j], so in the case of 1000 samples and 100 taps outputs 0 to 900 sit at 99
  // to 999.
  std::copy(r.get() + (w - 1), r.get() + (w - 1) + len, out);
}

}  // namespace veltrano::numeric
