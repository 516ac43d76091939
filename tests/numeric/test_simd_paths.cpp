// The vector paths of the numeric kernels give the bits of the scalar path at every width.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/fft.h"
#include "numeric/packet_exp.h"
#include "numeric/savgol.h"
#include "numeric/simd_level.h"

namespace veltrano::numeric {
namespace {

// Stricter than ==, since memcmp tells 0.0 from -0.0, yet two NaNs match whatever their sign or
// payload.
bool same_bits(const Eigen::ArrayXd& a, const Eigen::ArrayXd& b) {
  if (a.size() != b.size()) return false;
  for (Eigen::Index i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
  }
  return true;
}

// Runs f at every vector width and expects the scalar path's bits from each.
template <class F>
void expect_same_at_every_width(F f) {
  const SimdLevel best = simd_level();
  // The Sse2 result is the reference for both wider levels, so f must compute from inputs fixed
  // beforehand and not draw new ones on each call.
  set_simd_level(SimdLevel::Sse2);
  const Eigen::ArrayXd ref = f();
  for (const SimdLevel level : {SimdLevel::Avx2, SimdLevel::Avx512}) {
    set_simd_level(level);
    EXPECT_TRUE(same_bits(f(), ref)) << "level " << static_cast<int>(simd_level());
  }
  // The level outlives this call, so the saved one is put back for later tests; a failed EXPECT
  // does not return early.
  set_simd_level(best);
}

TEST(SimdPaths, DirectCorrelationAtEveryKernelLengthAndRemainder) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> g(0.0, 1e3);
  for (const Eigen::Index w : {1, 2, 3, 11, 64}) {
    // n = w is the shortest series that the kernel fits whole.
    for (const Eigen::Index n : {w, w + 31, w + 1000 + 7}) {
      Eigen::ArrayXd y(n), k(w);
      for (auto& v : y) v = g(rng);
      for (auto& v : k) v = g(rng) * 1e-3;
      // One infinity in the middle makes the widths agree on non-finite results too; with n = 1 it
      // is the only sample.
      y[n / 2] = std::numeric_limits<double>::infinity();
      SCOPED_TRACE("w=" + std::to_string(w) + " n=" + std::to_string(n));
      expect_same_at_every_width([&] { return correlate_valid(y, k); });
    }
  }
}

TEST(SimdPaths, SavitzkyGolay) {
  // 100003 is 8 * 12500 + 3, so the length is no multiple of 2, 4 or 8 doubles.
  const Eigen::ArrayXd y = Eigen::ArrayXd::LinSpaced(100'003, 0, 100).sin() * 3.0 + 0.25;
  for (const auto& [window, order] : {std::pair{11, 3}, std::pair{5, 2}, std::pair{63, 4}}) {
    SCOPED_TRACE(std::to_string(window) + "/" + std::to_string(order));
    expect_same_at_every_width([&] { return savgol_filter(y, window, order); });
  }
}

// The inside of the filter at every window it has vector loops for, and the first one past
// them, over lengths shorter than the lead-in to the first cache line, shorter than one pass of
// the loops and with every kind of remainder, from every start within a cache line.
TEST(SimdPaths, SavitzkyGolayInsideAtEveryWindowLengthAndStart) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> g(0.0, 1e2);
  alignas(64) static double buffer[8 + 33 + 6 * 48 + 5];
  for (auto& e : buffer) e = g(rng);
  buffer[150] = std::numeric_limits<double>::quiet_NaN();
  for (int w = 3; w <= 33; w += 2) {
    Eigen::ArrayXd k(w);
    for (auto& e : k) e = g(rng) * 1e-2;
    for (const int extra : {0, 3, 47, 48 + 29, 6 * 48 + 5}) {
      for (int start = 0; start < 8; ++start) {
        const Eigen::Index n = w + extra;
        SCOPED_TRACE("window " + std::to_string(w) + " n " + std::to_string(n) + " start " +
                     std::to_string(start));
        expect_same_at_every_width([&] {
          Eigen::ArrayXd out(n - w + 1);
          savgol_interior(buffer + start, n, k, out.data());
          return out;
        });
        // The filter's own steps around it: the windows' kernels at every level.
        if (start == 0 && extra == 47)
          expect_same_at_every_width([&] {
            return savgol_filter(Eigen::Map<const Eigen::ArrayXd>(buffer, n), w,
                                 std::min(3, w - 1));
          });
      }
    }
  }
}

// packet_exp gives the bits of Eigen's array exponential on a fresh array at every width, for
// lengths that leave every remainder of four, and over the whole range of the exponential:
// overflow, underflow to subnormals and zero, infinities and NaN.
TEST(SimdPaths, PacketExponentialIsTheArrayExpression) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-760.0, 760.0);
  const double inf = std::numeric_limits<double>::infinity();
  for (const Eigen::Index n : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 1001}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    Eigen::ArrayXd a(n);
    for (Eigen::Index i = 0; i < n; ++i) a[i] = u(gen);
    const double special[] = {
        0.0,   -0.0,  1e-300, -708.5, -745.2,
        709.7, 710.0, inf,    -inf,   std::numeric_limits<double>::quiet_NaN(),
        0.5,   -1.25};
    for (Eigen::Index i = 0; i < n && i < 12; ++i) a[i] = special[i];
    const Eigen::ArrayXd want = a.exp();
    const SimdLevel best = simd_level();
    for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
      set_simd_level(level);
      Eigen::ArrayXd out(n);
      packet_exp(a.data(), out.data(), n);
      EXPECT_TRUE(same_bits(out, want)) << "level " << static_cast<int>(simd_level());
    }
    set_simd_level(best);
  }
}

}  // namespace
}  // namespace veltrano::numeric
