/*
 * Checks numerical differentiation on uneven grids: interior points are exact for a quadratic, and
 * each end takes the slope of its neighbouring pair. A single sample throws.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/gradient.h"

using Eigen::ArrayXd;
using veltrano::numeric::gradient;

TEST(Gradient, ExactForQuadraticsOnUnevenGridInside) {
  ArrayXd x(5);
  x << 0.0, 0.3, 1.0, 1.1, 2.5;
  const ArrayXd y = 3.0 * x * x - 2.0 * x + 1.0;
  const ArrayXd d = gradient(x, y);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(d[i], 6.0 * x[i] - 2.0, 1e-12) << i;
  EXPECT_NEAR(d[0], (y[1] - y[0]) / 0.3, 1e-12);
  EXPECT_NEAR(d[4], (y[4] - y[3]) / 1.4, 1e-12);
}

TEST(Gradient, TwoSamplesAndErrors) {
  ArrayXd x(2), y(2);
  x << 1.0, 3.0;
  y << 2.0, 6.0;
  const ArrayXd d = gradient(x, y);
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  EXPECT_DOUBLE_EQ(d[1], 2.0);
  EXPECT_THROW(gradient(ArrayXd::Zero(1), ArrayXd::Zero(1)), std::invalid_argument);
  ArrayXd xr(3), yr(3);
  xr << 0.0, 0.0, 1.0;
  yr << 1.0, 2.0, 3.0;
  // A repeated abscissa does not throw: the end slope divides 2 - 1 by 0, which is not finite.
  EXPECT_FALSE(std::isfinite(gradient(xr, yr)[0]));
}
