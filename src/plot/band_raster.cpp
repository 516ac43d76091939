#include "plot/band_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "numeric/simd_level.h"  // VELTRANO_NO_CONTRACT only

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRANO_BAND_AVX2 1
#include <immintrin.h>
#endif

namespace veltrano::plot {

namespace {

bool initial_vector() {
#ifdef VELTRANO_BAND_AVX2
  if (!__builtin_cpu_supports("avx2")) return false;
  const char* env = std::getenv("VELTRANO_SIMD");
  return !(env && std::strcmp(env, "sse2") == 0);
#else
  return false;
#endif
}

std::atomic<bool>& vector_ref() {
  static std::atomic<bool> on{initial_vector()};
  return on;
}

}  // namespace

bool band_raster_vector() { return vector_ref().load(std::memory_order_relaxed); }

bool set_band_raster_vector(bool on) {
  if (on && !initial_vector()) on = false;
  return vector_ref().exchange(on);
}

BandSampler::BandSampler(const double* z, int ny, int nx, const std::vector<double>& levels,
                         const std::vector<int>& whole)
    : z_(z), ny_(ny), nx_(nx), levels_(levels), whole_(whole) {
  nb_ = levels_.size() > 1 ? static_cast<int>(levels_.size()) - 1 : 0;
  if (nb_ == 0) return;
  // Levels at equal steps (the automatic ones) find their band by division.
  l0_ = levels_.front();
  const double step = (levels_.back() - l0_) / static_cast<double>(nb_);
  uniform_ = step > 0;
  for (size_t k = 0; uniform_ && k < levels_.size(); ++k)
    uniform_ = std::abs(levels_[k] - (l0_ + step * static_cast<double>(k))) <= 1e-9 * step;
  inv_step_ = uniform_ ? 1 / step : 0;
  top_ = levels_.back();
}

int BandSampler::band(double v) const {
  if (nb_ == 0) return -1;
  if (!(v >= levels_.front()) || !(v <= levels_.back())) return -1;
  if (!uniform_) {
    const auto it = std::upper_bound(levels_.begin(), levels_.end(), v);
    return std::min(nb_ - 1, static_cast<int>(it - levels_.begin()) - 1);
  }
  int b = std::min(nb_ - 1, static_cast<int>((v - l0_) * inv_step_));
  // The division may land one off next to a level: settle it against the levels themselves.
  if (b > 0 && v < levels_[static_cast<size_t>(b)]) --b;
  if (b + 1 < nb_ && v >= levels_[static_cast<size_t>(b) + 1]) ++b;
  return b;
}

void BandSampler::load_row(int j) {
  if (j == row_j_) return;
  row_j_ = j;
  const size_t m = static_cast<size_t>(nx_ - 1);
  z0_.resize(m);
  z1_.resize(m);
  z2_.resize(m);
  z3_.resize(m);
  zc_.resize(m);
  whole_row_.resize(m);
  for (size_t i = 0; i < m; ++i) {
    const double* col0 = z_ + static_cast<ptrdiff_t>(i) * ny_ + j;
    const double* col1 = col0 + ny_;
    z0_[i] = col0[0];
    z1_[i] = col1[0];
    z2_[i] = col1[1];
    z3_[i] = col0[1];
    zc_[i] = 0.25 * (z0_[i] + z1_[i] + z2_[i] + z3_[i]);
    whole_row_[i] = whole_[i * static_cast<size_t>(ny_ - 1) + static_cast<size_t>(j)];
  }
}

// A cell whose four corners lie in one band lies wholly in it (the interpolant stays between
// its corner values): most samples need no interpolation.
VELTRANO_NO_CONTRACT int BandSampler::sample(int i, float fx, float omfx, float fy,
                                             float omfy) const {
  const size_t c = static_cast<size_t>(i);
  const int w = whole_row_[c];
  if (w >= 0) return w;
  const double z0 = z0_[c], z1 = z1_[c], z2 = z2_[c], z3 = z3_[c], zc = zc_[c];
  if (!std::isfinite(zc)) return -1;
  // Linear on the triangle (of the four around the centre) that holds the sample.
  double v;
  if (fy <= fx && fy <= omfx)
    v = z0 + (z1 - z0) * fx + (2 * zc - z0 - z1) * fy;
  else if (fy >= fx && fy >= omfx)
    v = z3 + (z2 - z3) * fx + (2 * zc - z2 - z3) * omfy;
  else if (fx < 0.5)
    v = z0 + (z3 - z0) * fy + (2 * zc - z0 - z3) * fx;
  else
    v = z1 + (z2 - z1) * fy + (2 * zc - z1 - z2) * omfx;
  return band(v);
}

void BandSampler::row_plain(float fy, const int* ci, const float* fx, const float* omfx, int n,
                            int* out) const {
  const float omfy = 1 - fy;
  for (int k = 0; k < n; ++k) out[k] = ci[k] < 0 ? -1 : sample(ci[k], fx[k], omfx[k], fy, omfy);
}

void BandSampler::row(int j, float fy, const int* ci, const float* fx, const float* omfx, int n,
                      int* out) {
  if (j < 0 || nb_ == 0) {
    std::fill(out, out + n, -1);
    return;
  }
  load_row(j);
#ifdef VELTRANO_BAND_AVX2
  if (uniform_ && band_raster_vector()) {
    row_avx2(fy, ci, fx, omfx, n, out);
    return;
  }
#endif
  row_plain(fy, ci, fx, omfx, n, out);
}

#ifdef VELTRANO_BAND_AVX2
// GCC takes a target for a region; clang needs it as an attribute on every function there.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The plain sample() and band() for four samples: the same operations in the same order on
// each, so every value and band is the same. What does not depend on the row's fraction (the
// triangles' values along x, their slopes across) is worked out once per cell row for every
// sample column; a row then picks its triangle's terms and finishes each value.
VELTRANO_NO_CONTRACT void BandSampler::row_avx2(float fy, const int* ci, const float* fx,
                                                const float* omfx, int n, int* out) {
  if (expanded_j_ != row_j_) {
    expanded_j_ = row_j_;
    const size_t m = static_cast<size_t>(n);
    known_.resize(m);
    for (auto* v : {&xa_, &ya_, &xb_, &yb_, &xc_, &yc_, &zcx_, &xd_, &yd_, &zdx_}) v->resize(m);
    for (size_t k = 0; k < m; ++k) {
      const int i = ci[k];
      if (i < 0) {
        known_[k] = -1;
        continue;
      }
      const size_t c = static_cast<size_t>(i);
      const double z0 = z0_[c], z1 = z1_[c], z2 = z2_[c], z3 = z3_[c], zc = zc_[c];
      known_[k] = whole_row_[c] >= 0 ? whole_row_[c] : std::isfinite(zc) ? -2 : -1;
      if (known_[k] != -2) continue;
      // As sample() groups them: a = (x + y h), then a + z on the left and right triangles.
      xa_[k] = z0 + (z1 - z0) * fx[k];
      ya_[k] = 2 * zc - z0 - z1;
      xb_[k] = z3 + (z2 - z3) * fx[k];
      yb_[k] = 2 * zc - z2 - z3;
      xc_[k] = z0;
      yc_[k] = z3 - z0;
      zcx_[k] = (2 * zc - z0 - z3) * fx[k];
      xd_[k] = z1;
      yd_[k] = z2 - z1;
      zdx_[k] = (2 * zc - z1 - z2) * omfx[k];
    }
  }
  const float omfy = 1 - fy;
  const __m256d vfy = _mm256_set1_pd(fy), vomfy = _mm256_set1_pd(omfy);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d vl0 = _mm256_set1_pd(l0_), vtop = _mm256_set1_pd(top_),
                vinv = _mm256_set1_pd(inv_step_);
  const __m128i none = _mm_set1_epi32(-1), todo = _mm_set1_epi32(-2), zero = _mm_setzero_si128(),
                last = _mm_set1_epi32(nb_ - 1), nbv = _mm_set1_epi32(nb_), onev = _mm_set1_epi32(1);
  const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  // A mask of four doubles as four ints.
  const auto narrow = [&](__m256d m) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), low_halves));
  };
  // Masked gathers with a defined source: GCC 12 warns falsely about the plain ones.
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  const auto gather = [&](const double* base, __m128i at) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, at, all, 8);
  };
  const double* lv = levels_.data();
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i kw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known_.data() + k));
    const __m128i need = _mm_cmpeq_epi32(kw, todo);
    if (_mm_testz_si128(need, need)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), kw);
      continue;
    }
    const __m256d vfx = _mm256_cvtps_pd(_mm_loadu_ps(fx + k));
    const __m256d vomfx = _mm256_cvtps_pd(_mm_loadu_ps(omfx + k));
    const __m256d a =
        _mm256_and_pd(_mm256_cmp_pd(vfy, vfx, _CMP_LE_OQ), _mm256_cmp_pd(vfy, vomfx, _CMP_LE_OQ));
    const __m256d b = _mm256_andnot_pd(a, _mm256_and_pd(_mm256_cmp_pd(vfy, vfx, _CMP_GE_OQ),
                                                        _mm256_cmp_pd(vfy, vomfx, _CMP_GE_OQ)));
    const __m256d ab = _mm256_or_pd(a, b);
    const __m256d c = _mm256_andnot_pd(ab, _mm256_cmp_pd(vfx, half, _CMP_LT_OQ));
    // The triangle's terms (a, b, c, else d) of each sample.
    const auto pick = [&](const std::vector<double>& va, const std::vector<double>& vb,
                          const std::vector<double>& vc, const std::vector<double>& vd) {
      const __m256d cd =
          _mm256_blendv_pd(_mm256_loadu_pd(vd.data() + k), _mm256_loadu_pd(vc.data() + k), c);
      return _mm256_blendv_pd(_mm256_blendv_pd(cd, _mm256_loadu_pd(vb.data() + k), b),
                              _mm256_loadu_pd(va.data() + k), a);
    };
    const __m256d X = pick(xa_, xb_, xc_, xd_), Y = pick(ya_, yb_, yc_, yd_);
    const __m256d h = _mm256_blendv_pd(vfy, vomfy, b);
    const __m256d t = _mm256_add_pd(X, _mm256_mul_pd(Y, h));
    const __m256d Z =
        _mm256_blendv_pd(_mm256_loadu_pd(zdx_.data() + k), _mm256_loadu_pd(zcx_.data() + k), c);
    const __m256d v = _mm256_blendv_pd(_mm256_add_pd(t, Z), t, ab);
    const __m256d inr =
        _mm256_and_pd(_mm256_cmp_pd(v, vl0, _CMP_GE_OQ), _mm256_cmp_pd(v, vtop, _CMP_LE_OQ));
    __m128i bd = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(v, vl0), vinv));
    bd = _mm_min_epi32(_mm_max_epi32(bd, zero), last);
    // Both edges at once: after a step down (v below the band's lower edge) the step up, which
    // asks v to reach that same edge, cannot follow.
    const __m128i up = _mm_add_epi32(bd, onev);
    const __m256d lb = gather(lv, bd), lu = gather(lv, up);
    const __m128i down =
        _mm_and_si128(_mm_cmpgt_epi32(bd, zero), narrow(_mm256_cmp_pd(v, lb, _CMP_LT_OQ)));
    const __m128i rise = _mm_andnot_si128(
        down, _mm_and_si128(_mm_cmpgt_epi32(nbv, up), narrow(_mm256_cmp_pd(v, lu, _CMP_GE_OQ))));
    bd = _mm_sub_epi32(_mm_add_epi32(bd, down), rise);
    const __m128i res = _mm_blendv_epi8(none, bd, narrow(inr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_blendv_epi8(kw, res, need));
  }
  for (; k < n; ++k) out[k] = ci[k] < 0 ? -1 : sample(ci[k], fx[k], omfx[k], fy, omfy);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

void average_samples(const int* a, const int* b, const QRgb* colors, int w, QRgb* line) {
  // Two channels a word, ten bits each suffice for a sum of four.
  constexpr uint32_t m = 0x00FF00FFu;
  for (int c = 0; c < w; ++c) {
    const uint32_t q0 = colors[a[2 * c] + 1], q1 = colors[a[2 * c + 1] + 1],
                   q2 = colors[b[2 * c] + 1], q3 = colors[b[2 * c + 1] + 1];
    const uint32_t lo = (q0 & m) + (q1 & m) + (q2 & m) + (q3 & m);
    const uint32_t hi = ((q0 >> 8) & m) + ((q1 >> 8) & m) + ((q2 >> 8) & m) + ((q3 >> 8) & m);
    line[c] = ((lo >> 2) & m) | (((hi >> 2) & m) << 8);
  }
}

}  // namespace veltrano::plot
