#include "numeric/normal_equations.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "numeric/simd_level.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANO_FUSED_NORMAL 1
#endif

namespace veltrano::numeric {

namespace {

// Eigen's reduction of a dot product of n terms eᵢ = aᵢ·bᵢ with packets of two doubles keeps
// two packets: lane l of the pair (packet l / 2, element l % 2) sums e_l, e_{l+4}, e_{l+8}, …
// in order over the first 4·⌊n/4⌋ terms. Then packet 0 += packet 1, a remaining packet is
// added, the two halves are added, and an odd last term comes last. The fused pass keeps the
// same four lanes for every product.
using Lanes = NormalEquations::Lanes;

[[maybe_unused]] double finish_lanes(const Lanes& s, const double* a, const double* b,
                                     Eigen::Index n) {
  if (n == 0) return 0.0;
  if (n < 4) {
    double res = n >= 2 ? a[0] * b[0] + a[1] * b[1] : a[0] * b[0];
    if (n == 3) res += a[2] * b[2];
    return res;
  }
  const Eigen::Index end2 = n / 4 * 4;
  double p0 = s.v[0] + s.v[2], p1 = s.v[1] + s.v[3];
  if (n - end2 >= 2) {
    p0 += a[end2] * b[end2];
    p1 += a[end2 + 1] * b[end2 + 1];
  }
  double res = p0 + p1;
  if (n % 2 != 0) res += a[n - 1] * b[n - 1];
  return res;
}

#ifdef VELTRANO_FUSED_NORMAL

// Rows [lo, hi) (a multiple of 4) of the products of column a with NB columns b[j], into
// their lanes. No fused multiply-add: the products are rounded as Eigen rounds them.
template <int NB>
VELTRANO_NO_CONTRACT void rows_sse2(const double* a, const double* const* b, Eigen::Index lo,
                                    Eigen::Index hi, Lanes* acc) {
  __m128d s0[NB], s1[NB];
  for (int j = 0; j < NB; ++j) {
    s0[j] = _mm_loadu_pd(acc[j].v);
    s1[j] = _mm_loadu_pd(acc[j].v + 2);
  }
  for (Eigen::Index i = lo; i < hi; i += 4) {
    const __m128d a0 = _mm_loadu_pd(a + i), a1 = _mm_loadu_pd(a + i + 2);
    for (int j = 0; j < NB; ++j) {
      s0[j] = _mm_add_pd(s0[j], _mm_mul_pd(a0, _mm_loadu_pd(b[j] + i)));
      s1[j] = _mm_add_pd(s1[j], _mm_mul_pd(a1, _mm_loadu_pd(b[j] + i + 2)));
    }
  }
  for (int j = 0; j < NB; ++j) {
    _mm_storeu_pd(acc[j].v, s0[j]);
    _mm_storeu_pd(acc[j].v + 2, s1[j]);
  }
}

template <int NB>
__attribute__((target("avx"))) VELTRANO_NO_CONTRACT void rows_avx(const double* a,
                                                                  const double* const* b,
                                                                  Eigen::Index lo, Eigen::Index hi,
                                                                  Lanes* acc) {
  __m256d s[NB];
  for (int j = 0; j < NB; ++j) s[j] = _mm256_loadu_pd(acc[j].v);
  for (Eigen::Index i = lo; i < hi; i += 4) {
    const __m256d av = _mm256_loadu_pd(a + i);
    for (int j = 0; j < NB; ++j)
      s[j] = _mm256_add_pd(s[j], _mm256_mul_pd(av, _mm256_loadu_pd(b[j] + i)));
  }
  for (int j = 0; j < NB; ++j) _mm256_storeu_pd(acc[j].v, s[j]);
}

// The last columns together: A columns a = 0..A−1 of col with the columns b = a..NB−1, every
// column loaded once per four rows and all their sums advancing at once (a product and its
// lane are those of rows_avx, so are the bits).
template <int A, int NB>
__attribute__((target("avx"))) VELTRANO_NO_CONTRACT void triangle_avx(const double* const* col,
                                                                      Eigen::Index lo,
                                                                      Eigen::Index hi,
                                                                      Lanes* const* acc) {
  constexpr int S = A * NB - A * (A - 1) / 2;
  __m256d s[S];
  for (int a = 0, q = 0; a < A; ++a) {
    for (int b = a; b < NB; ++b) s[q++] = _mm256_loadu_pd(acc[a][b - a].v);
  }
  for (Eigen::Index i = lo; i < hi; i += 4) {
    __m256d v[NB];
    for (int b = 0; b < NB; ++b) v[b] = _mm256_loadu_pd(col[b] + i);
    for (int a = 0, q = 0; a < A; ++a) {
      for (int b = a; b < NB; ++b, ++q) s[q] = _mm256_add_pd(s[q], _mm256_mul_pd(v[a], v[b]));
    }
  }
  for (int a = 0, q = 0; a < A; ++a) {
    for (int b = a; b < NB; ++b) _mm256_storeu_pd(acc[a][b - a].v, s[q++]);
  }
}

using RowsFn = void (*)(const double*, const double* const*, Eigen::Index, Eigen::Index, Lanes*);

template <template <int> class Pick, int... N>
constexpr auto table(std::integer_sequence<int, N...>) {
  return std::array<RowsFn, sizeof...(N)>{Pick<N + 1>::fn...};
}
template <int NB>
struct PickSse2 {
  static constexpr RowsFn fn = rows_sse2<NB>;
};
template <int NB>
struct PickAvx {
  static constexpr RowsFn fn = rows_avx<NB>;
};

// Columns per pass: their lanes stay in registers (16 of them either way).
constexpr int kGroupSse2 = 4, kGroupAvx = 8;
// Rows per block: the k + 1 columns of a block stay in the first-level cache across passes.
constexpr Eigen::Index kBlock = 512;

#endif

}  // namespace

NormalEquations::NormalEquations(const double* J, const double* r, Eigen::Index m, int k)
    : m_(m), k_(k), col_(static_cast<std::size_t>(k + 1)) {
  for (int c = 0; c < k; ++c) col_[c] = J + static_cast<Eigen::Index>(c) * m;
  col_[k] = r;
#ifdef VELTRANO_FUSED_NORMAL
  fused_ = Eigen::internal::packet_traits<double>::size == 2;
#endif
  if (fused_) lanes_.resize(col_.size() * col_.size());
}

void NormalEquations::add_rows(Eigen::Index hi) {
#ifdef VELTRANO_FUSED_NORMAL
  if (!fused_) return;
  const int n = k_ + 1;  // the columns of J, then r
  if (done_ == 0) {
    if (m_ < 4 || hi < 4) return;
    // lanes_[c·n + b] for b ≥ c; seeded with the first four terms as Eigen's first two packets.
    for (int c = 0; c < n; ++c) {
      for (int b = c; b < n; ++b) {
        for (int l = 0; l < 4; ++l) lanes_[c * n + b].v[l] = col_[c][l] * col_[b][l];
      }
    }
    done_ = 4;
  }
  const bool avx = simd_level() != SimdLevel::Sse2;
  static constexpr auto sse2 = table<PickSse2>(std::make_integer_sequence<int, kGroupSse2>{});
  static constexpr auto wide = table<PickAvx>(std::make_integer_sequence<int, kGroupAvx>{});
  const int group = avx ? kGroupAvx : kGroupSse2;
  const Eigen::Index stop = std::min(hi, m_ / 4 * 4);  // the rest is summed by finish
  for (; done_ < stop; done_ = std::min(stop, done_ + kBlock)) {
    const Eigen::Index lo = done_, top = std::min(stop, lo + kBlock);
    for (int c = 0; c < n; ++c) {
      const int rest = n - c;
      if (avx && rest <= 5) {
        // Up to ten sums and their columns fit the 16 registers: the last four columns in one
        // pass, or five as two columns with all five and then the last three.
        Lanes* acc[4];
        const int A = rest == 5 ? 2 : rest;
        for (int a = 0; a < A; ++a) acc[a] = &lanes_[(c + a) * n + c + a];
        const double* const* cols = col_.data() + c;
        switch (rest) {
          case 1:
            triangle_avx<1, 1>(cols, lo, top, acc);
            break;
          case 2:
            triangle_avx<2, 2>(cols, lo, top, acc);
            break;
          case 3:
            triangle_avx<3, 3>(cols, lo, top, acc);
            break;
          case 4:
            triangle_avx<4, 4>(cols, lo, top, acc);
            break;
          default:
            triangle_avx<2, 5>(cols, lo, top, acc);
            break;
        }
        if (rest != 5) break;
        ++c;  // and the last three at the next turn
        continue;
      }
      for (int b0 = c; b0 < n; b0 += group) {
        const int nb = std::min(group, n - b0);
        const RowsFn fn = avx ? wide[nb - 1] : sse2[nb - 1];
        fn(col_[c], col_.data() + b0, lo, top, &lanes_[c * n + b0]);
      }
    }
  }
#else
  (void)hi;
#endif
}

void NormalEquations::finish(Eigen::MatrixXd& jtj, Eigen::VectorXd& jtr, double& rr) const {
  jtj.resize(k_, k_);
  jtr.resize(k_);
  const int n = k_ + 1;
  using Col = Eigen::Map<const Eigen::VectorXd>;
  for (int c = 0; c < n; ++c) {
    for (int b = c; b < n; ++b) {
      const double v = fused_ ? finish_lanes(lanes_[c * n + b], col_[c], col_[b], m_)
                              : Col(col_[c], m_).dot(Col(col_[b], m_));
      if (b < k_) {
        jtj(c, b) = jtj(b, c) = v;
      } else if (c < k_) {
        jtr[c] = v;
      } else {
        rr = v;
      }
    }
  }
}

void normal_equations(const double* J, const double* r, Eigen::Index m, int k, Eigen::MatrixXd& jtj,
                      Eigen::VectorXd& jtr, double& rr) {
  NormalEquations ne(J, r, m, k);
  ne.add_rows(m);
  ne.finish(jtj, jtr, rr);
}

}  // namespace veltrano::numeric
