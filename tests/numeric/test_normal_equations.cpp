// The fused normal equations give the bits of Eigen's column dot products at every vector width.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "numeric/normal_equations.h"
#include "numeric/simd_level.h"

namespace veltrano::numeric {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Shape {
  Eigen::Index m;
  int k;
};

class NormalEquations : public ::testing::TestWithParam<Shape> {};

// Rows around the lane count (4), the packet pair, the blocks of the pass (4 + 512) and the
// column groups (k + 1 above 8); magnitudes spread over twelve decades so that any change of
// summation order shows in the last bits.
TEST_P(NormalEquations, MatchEigenDotProductsBitForBit) {
  const auto [m, k] = GetParam();
  std::mt19937 gen(static_cast<unsigned>(m * 31 + k));
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> decade(-6.0, 6.0);
  Eigen::MatrixXd J(m, k);
  Eigen::VectorXd r(m);
  for (double& v : J.reshaped()) v = z(gen) * std::pow(10.0, decade(gen));
  for (double& v : r) v = z(gen) * std::pow(10.0, decade(gen));

  const SimdLevel best = simd_level();
  for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    set_simd_level(level);
    SCOPED_TRACE("level " + std::to_string(static_cast<int>(simd_level())));
    Eigen::MatrixXd jtj;
    Eigen::VectorXd jtr;
    double rr = -1;
    normal_equations(J.data(), r.data(), m, k, jtj, jtr, rr);
    EXPECT_TRUE(same_bits(rr, r.squaredNorm()));
    for (int c = 0; c < k; ++c) {
      EXPECT_TRUE(same_bits(jtr[c], J.col(c).dot(r))) << "column " << c;
      for (int b = 0; b < k; ++b) {
        EXPECT_TRUE(same_bits(jtj(c, b), J.col(std::min(b, c)).dot(J.col(std::max(b, c)))))
            << c << "," << b;
      }
    }
  }
  set_simd_level(best);
}

INSTANTIATE_TEST_SUITE_P(Shapes, NormalEquations,
                         ::testing::Values(Shape{1, 1}, Shape{2, 2}, Shape{3, 3}, Shape{4, 1},
                                           Shape{5, 3}, Shape{6, 6}, Shape{7, 2}, Shape{516, 4},
                                           Shape{517, 6}, Shape{1030, 9}, Shape{4099, 6},
                                           Shape{4101, 12}),
                         [](const auto& info) {
                           std::string name = "m";
                           name.append(std::to_string(info.param.m)).append("_k");
                           return name.append(std::to_string(info.param.k));
                         });

}  // namespace
}  // namespace veltrano::numeric
