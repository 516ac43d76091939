#include "numeric/savgol.h"

#include <Eigen/QR>
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "numeric/fft.h"
#include "numeric/simd_level.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRANO_SAVGOL_SIMD 1
#include <immintrin.h>
#endif

namespace veltrano::numeric {

namespace {
// Vandermonde matrix of the positions t (scaled to about [-1, 1]) up to `order`.
Eigen::MatrixXd vandermonde(const Eigen::ArrayXd& t, int order) {
  Eigen::MatrixXd v(t.size(), order + 1);
  v.col(0).setOnes();
  for (int k = 1; k <= order; ++k) v.col(k) = v.col(k - 1).array() * t;
  return v;
}

// out[i] = k[0]·y[i], then + k[j]·y[i + j] for j = 1 … w-1, each product and sum rounded on its
// own: the order of correlate_valid's direct paths, so every path here gives their bits.
VELTRANO_NO_CONTRACT void smooth_scalar(const double* y, const double* k, Eigen::Index w,
                                        double* out, Eigen::Index len) {
  for (Eigen::Index i = 0; i < len; ++i) {
    double s = k[0] * y[i];
    for (Eigen::Index j = 1; j < w; ++j) s += k[j] * y[i + j];
    out[i] = s;
  }
}

#ifdef VELTRANO_SAVGOL_SIMD
// The interior for windows known at compile time. Each group of eight outputs needs its input
// shifted by every tap: loading each shift costs two loads where it spans two cache lines
// (seven shifts in eight), so most shifts are cut from two aligned vectors instead, and the
// taps whose shift is 2, 4 or 6 are loaded, which keeps the load and the shuffle units about
// equally busy. Six groups at a time share their aligned vectors.
constexpr int kGroups = 6;
#define VELTRANO_AVX512_FN \
  __attribute__((target("avx512f"), always_inline)) VELTRANO_NO_CONTRACT inline

template <int J>
VELTRANO_AVX512_FN __m512d shifted(const __m512d* a, const double* p) {
  constexpr int s = J % 8;
  if constexpr (s == 0) {
    return a[J / 8];
  } else if constexpr (s == 2 || s == 4 || s == 6) {
    return _mm512_loadu_pd(p + J);
  } else {
    // Masked: the unmasked form trips a false uninitialised-value warning in GCC 12's header.
    return _mm512_castsi512_pd(_mm512_maskz_alignr_epi64(static_cast<__mmask8>(0xFF),
                                                         _mm512_castpd_si512(a[J / 8 + 1]),
                                                         _mm512_castpd_si512(a[J / 8]), s));
  }
}

template <int W, int J>
VELTRANO_AVX512_FN void taps(__m512d& acc, const __m512d* kv, const __m512d* a, const double* p) {
  if constexpr (J < W) {
    acc = _mm512_add_pd(acc, _mm512_mul_pd(kv[J], shifted<J>(a, p)));
    taps<W, J + 1>(acc, kv, a, p);
  }
}

template <int W, int G>
VELTRANO_AVX512_FN void groups(const __m512d* kv, const __m512d* a, const double* p, double* o) {
  if constexpr (G < kGroups) {
    __m512d acc = _mm512_mul_pd(kv[0], a[G]);
    taps<W, 1>(acc, kv, a + G, p + 8 * G);
    _mm512_storeu_pd(o + 8 * G, acc);
    groups<W, G + 1>(kv, a, p, o);
  }
}
#undef VELTRANO_AVX512_FN

// Outputs from 0 while the aligned vectors stay inside y (n = len + W - 1 values); returns how
// many were written.
template <int W>
__attribute__((target("avx512f"))) VELTRANO_NO_CONTRACT Eigen::Index smooth_avx512(
    const double* y, const double* k, double* out, Eigen::Index len) {
  constexpr int vectors = kGroups + (W - 1 + 7) / 8;
  const Eigen::Index n = len + W - 1;
  __m512d kv[W];
  for (int j = 0; j < W; ++j) kv[j] = _mm512_set1_pd(k[j]);
  Eigen::Index i = 0;
  for (; i + 8 * kGroups <= len && i + 8 * vectors <= n; i += 8 * kGroups) {
    __m512d a[vectors];
    for (int m = 0; m < vectors; ++m) a[m] = _mm512_loadu_pd(y + i + 8 * m);
    groups<W, 0>(kv, a, y + i, out + i);
  }
  return i;
}

// Four groups of four outputs at a time, every shift loaded: with sixteen registers the taps'
// numbers and the sums leave no room for cutting shifts, and a load of four spans two cache
// lines only three times in eight.
constexpr int kGroups4 = 4;
#define VELTRANO_AVX2_FN __attribute__((target("avx2"), always_inline)) VELTRANO_NO_CONTRACT inline

template <int W, int J>
VELTRANO_AVX2_FN void taps4(__m256d& acc, const __m256d* kv, const double* p) {
  if constexpr (J < W) {
    acc = _mm256_add_pd(acc, _mm256_mul_pd(kv[J], _mm256_loadu_pd(p + J)));
    taps4<W, J + 1>(acc, kv, p);
  }
}

template <int W, int G>
VELTRANO_AVX2_FN void groups4(const __m256d* kv, const double* p, double* o) {
  if constexpr (G < kGroups4) {
    __m256d acc = _mm256_mul_pd(kv[0], _mm256_loadu_pd(p + 4 * G));
    taps4<W, 1>(acc, kv, p + 4 * G);
    _mm256_storeu_pd(o + 4 * G, acc);
    groups4<W, G + 1>(kv, p, o);
  }
}
#undef VELTRANO_AVX2_FN

template <int W>
__attribute__((target("avx2"))) VELTRANO_NO_CONTRACT Eigen::Index smooth_avx2(const double* y,
                                                                              const double* k,
                                                                              double* out,
                                                                              Eigen::Index len) {
  __m256d kv[W];
  for (int j = 0; j < W; ++j) kv[j] = _mm256_set1_pd(k[j]);
  Eigen::Index i = 0;
  for (; i + 4 * kGroups4 <= len; i += 4 * kGroups4) groups4<W, 0>(kv, y + i, out + i);
  return i;
}

using Interior = Eigen::Index (*)(const double*, const double*, double*, Eigen::Index);
constexpr int kMaxVectorWindow = 31;
struct Interiors {
  Interior avx512, avx2;
};
template <std::size_t... I>
constexpr std::array<Interiors, sizeof...(I)> interiors(std::index_sequence<I...>) {
  // Odd windows from 3.
  return {Interiors{&smooth_avx512<static_cast<int>(2 * I + 3)>,
                    &smooth_avx2<static_cast<int>(2 * I + 3)>}...};
}
#endif

// The interior in the vector loops where they apply (false: nothing written).
bool vector_interior(const double* y, Eigen::Index n, const Eigen::ArrayXd& k, double* out) {
  const Eigen::Index w = k.size(), len = n - w + 1;
#ifdef VELTRANO_SAVGOL_SIMD
  const SimdLevel level = simd_level();
  if (level != SimdLevel::Sse2 && w >= 3 && w <= kMaxVectorWindow && w % 2 == 1) {
    static constexpr auto table = interiors(std::make_index_sequence<(kMaxVectorWindow - 1) / 2>());
    const Interiors& loops = table[static_cast<std::size_t>((w - 3) / 2)];
    // The first outputs alone, so that the vectors of y start on a cache line.
    const auto at = reinterpret_cast<std::uintptr_t>(y);
    const Eigen::Index head = std::min<Eigen::Index>(len, ((64 - at % 64) % 64) / 8);
    smooth_scalar(y, k.data(), w, out, head);
    const Interior interior = level == SimdLevel::Avx512 ? loops.avx512 : loops.avx2;
    const Eigen::Index done = head + interior(y + head, k.data(), out + head, len - head);
    smooth_scalar(y + done, k.data(), w, out + done, len - done);
    return true;
  }
#endif
  return false;
}

}  // namespace

Eigen::ArrayXd savgol_filter(const Eigen::ArrayXd& y, Eigen::Index window, int order) {
  const Eigen::Index n = y.size();
  if (window % 2 == 0 || window < 1 || order < 0 || order >= window || window > n) {
    throw std::invalid_argument("savgol_filter: invalid window/order for the signal length");
  }
  const Eigen::Index half = window / 2;
  const double scale = half > 0 ? static_cast<double>(half) : 1.0;
  // Positions -half .. half, scaled; the polynomial value at the centre is c0.
  const Eigen::ArrayXd pos = Eigen::ArrayXd::LinSpaced(window, -half, half) / scale;
  const Eigen::MatrixXd v = vandermonde(pos, order);
  const Eigen::MatrixXd pinv =
      v.completeOrthogonalDecomposition().solve(Eigen::MatrixXd::Identity(window, window));
  const Eigen::ArrayXd kernel = pinv.row(0).transpose().array();

  Eigen::ArrayXd out(n);
  if (!vector_interior(y.data(), n, kernel, out.data() + half))
    correlate_valid(y, kernel, out.data() + half);
  if (half > 0) {
    // Edge rows: evaluate the window polynomial at the first / last half positions.
    const Eigen::MatrixXd edge = vandermonde(pos.head(half), order) * pinv;  // half x window
    out.head(half) = (edge * y.head(window).matrix()).array();
    const Eigen::MatrixXd edge_end = vandermonde(pos.tail(half), order) * pinv;
    out.tail(half) = (edge_end * y.tail(window).matrix()).array();
  }
  return out;
}

void savgol_interior(const double* y, Eigen::Index n, const Eigen::ArrayXd& k, double* out) {
  if (k.size() < 1 || k.size() > n)
    throw std::invalid_argument("savgol_interior: kernel longer than the signal");
  if (!vector_interior(y, n, k, out))
    correlate_valid(Eigen::ArrayXd(Eigen::Map<const Eigen::ArrayXd>(y, n)), k, out);
}

}  // namespace veltrano::numeric
