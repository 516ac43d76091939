// The Gaussian peaks' vectorised rows against the array form whose bits they keep.

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/experimental/model_kernels.h"
#include "numeric/simd_level.h"

namespace veltrano {
namespace {

bool same_bits(const double* a, const double* b, Eigen::Index n) {
  return std::memcmp(a, b, sizeof(double) * static_cast<std::size_t>(n)) == 0;
}

// Lengths around the chunks the rows are taken in (and odd ones, whose last exponential is the
// scalar one), at every vector width, with and without the Jacobian, alone and added to a sum.
TEST(ModelKernels, GaussianRowsKeepTheArrayFormsBits) {
  const double p[] = {1.7, 0.31, -0.45};  // a negative width checks the abs protection
  const double A = p[0], mu = p[1], s = std::abs(p[2]);
  const numeric::SimdLevel best = numeric::simd_level();
  for (const Eigen::Index m : {1, 2, 3, 511, 512, 513, 1026, 1029, 2000}) {
    const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(m, -2.0, 2.5);
    // The array form, in the plain build's packets.
    const Eigen::ArrayXd d = x - mu;
    const Eigen::ArrayXd arg = -(d * d) / (2.0 * s * s);
    const Eigen::ArrayXd e = arg.exp();
    const Eigen::ArrayXd f = A * e;
    const Eigen::ArrayXd base = Eigen::ArrayXd::LinSpaced(m, 0.5, -0.25);
    const Eigen::ArrayXd sum = base + A * e;
    Eigen::ArrayXd Jm(m), Js(m);
    for (Eigen::Index i = 0; i < m; ++i) {
      Jm[i] = A * e[i] * d[i] / (s * s);
      Js[i] = A * e[i] * d[i] * d[i] * (-1.0 / (s * s * s));
    }
    for (const numeric::SimdLevel level : {numeric::SimdLevel::Sse2, best}) {
      SCOPED_TRACE("m " + std::to_string(m) + " level " + std::to_string(static_cast<int>(level)));
      numeric::set_simd_level(level);
      for (const bool jacobian : {false, true}) {
        Eigen::ArrayXd out;
        std::vector<double> J(static_cast<std::size_t>(4 * m), 0.0);
        double* Jp = jacobian ? J.data() : nullptr;
        kernels::gauss_vec(x, p, out, Jp, m, 1, false);  // columns 1–3 of four
        EXPECT_TRUE(same_bits(out.data(), f.data(), m));
        Eigen::ArrayXd added = base;
        kernels::gauss_vec(x, p, added, Jp, m, 1, true);
        EXPECT_TRUE(same_bits(added.data(), sum.data(), m));
        if (!jacobian) continue;
        EXPECT_TRUE(same_bits(J.data() + m, e.data(), m));
        EXPECT_TRUE(same_bits(J.data() + 2 * m, Jm.data(), m));
        EXPECT_TRUE(same_bits(J.data() + 3 * m, Js.data(), m));
        for (Eigen::Index i = 0; i < m; ++i) EXPECT_EQ(J[static_cast<std::size_t>(i)], 0.0);
      }
    }
    numeric::set_simd_level(best);
  }
}

}  // namespace
}  // namespace veltrano
