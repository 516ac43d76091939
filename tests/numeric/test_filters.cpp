/*
 * Exercises numeric helpers for sampled data: moving minimum, interpolation, correlation,
 * Savitzky-Golay smoothing and basic statistics. Expected values come from direct loops and sums,
 * or from samples small enough to work out by hand. The tests share a deterministic signal
 * generator but no mutable state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "numeric/fft.h"
#include "numeric/filters.h"
#include "numeric/interp.h"
#include "numeric/savgol.h"
#include "numeric/stats.h"

using Eigen::ArrayXd;

namespace {
ArrayXd wiggle(int n) {
  ArrayXd y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(0.37 * i) + 0.3 * std::cos(2.1 * i) + 0.01 * (i % 7);
  return y;
}
}  // namespace

TEST(MovingMinimum, MatchesBruteForceWithRepeatedEnds) {
  const ArrayXd y = wiggle(57);
  // Widths are odd, even, equal to the 57 samples and larger than them, so at 80 every window runs
  // past the data.
  for (Eigen::Index w : {1, 2, 5, 6, 20, 57, 80}) {
    const ArrayXd got = veltrano::numeric::moving_minimum(y, w);
    for (Eigen::Index i = 0; i < y.size(); ++i) {
      double m = 1e300;
      // The window starts w / 2 before i: at i = 10, w = 5 covers 8 to 12 and w = 6 covers 7 to
      // 12.
      for (Eigen::Index k = i - w / 2; k < i - w / 2 + w; ++k) {
        m = std::min(m, y[std::clamp<Eigen::Index>(k, 0, y.size() - 1)]);
      }
      // Exact equality holds because a minimum picks a sample and does no arithmetic.
      ASSERT_EQ(got[i], m) << "w " << w << " i " << i;
    }
  }
}

TEST(Interp, HoldAndExtrapolate) {
  ArrayXd xp(4), fp(4), x(7);
  xp << 0, 1, 1, 3;  // a repeated abscissa
  fp << 0, 10, 20, 40;
  x << -1, 0, 0.5, 1, 2, 3, 5;
  const ArrayXd h = veltrano::numeric::interp_hold(x, xp, fp);
  // Outside the range the end values 0 and 40 are held. At the repeated abscissa 1 the later
  // sample, 20, wins.
  const ArrayXd want_h = (ArrayXd(7) << 0, 0, 5, 20, 30, 40, 40).finished();
  EXPECT_TRUE((h == want_h).all()) << h.transpose();
  const ArrayXd e = veltrano::numeric::interp_extrapolate(x, xp, fp);
  EXPECT_DOUBLE_EQ(e[0], -10);  // through the first two points
  // The last segment's slope is (40 - 20) / (3 - 1) = 10, so x = 5 gives 40 + 2 * 10 = 60.
  EXPECT_DOUBLE_EQ(e[6], 60);   // through the last two points
  EXPECT_DOUBLE_EQ(e[4], 30);
  // A repeated last abscissa: at that abscissa the value is its last sample's, as in the
  // interior (a later file's last two samples may share a time stamp), not 0/0.
  xp << 0, 1, 2, 2;
  fp << 0, 1, 2, 5;
  const ArrayXd at_end =
      veltrano::numeric::interp_extrapolate((ArrayXd(3) << 1.5, 2, 0).finished(), xp, fp);
  EXPECT_EQ(at_end[0], 1.5);
  EXPECT_EQ(at_end[1], 5);
  EXPECT_EQ(at_end[2], 0);
}

TEST(Correlation, FftPathMatchesDirectSums) {
  const ArrayXd y = wiggle(3000);
  for (Eigen::Index w : {11, 65, 301}) {
    const ArrayXd k = ArrayXd::LinSpaced(w, -1, 1).square() - 0.3;
    const ArrayXd got = veltrano::numeric::correlate_valid(y, k);
    ASSERT_EQ(got.size(), y.size() - w + 1);
    for (Eigen::Index i : {Eigen::Index{0}, Eigen::Index{17}, got.size() - 1}) {
      EXPECT_NEAR(got[i], (y.segment(i, w) * k).sum(), 1e-10) << w;
    }
  }
  // Long windows keep the polynomial-reproducing property of the filter.
  const ArrayXd t = ArrayXd::LinSpaced(2000, -1, 1);
  const ArrayXd cubic = 3 * t.cube() - t + 2;
  // A degree-3 fit reproduces a cubic, and the maximum runs over the edges as well.
  EXPECT_LT((veltrano::numeric::savgol_filter(cubic, 401, 3) - cubic).abs().maxCoeff(), 1e-9);
}

TEST(Stats, MedianStdAndStableOrder) {
  EXPECT_DOUBLE_EQ(veltrano::numeric::median((ArrayXd(4) << 4, 1, 3, 2).finished()), 2.5);
  EXPECT_DOUBLE_EQ(veltrano::numeric::median((ArrayXd(3) << 4, 1, 3).finished()), 3);
  const ArrayXd v = (ArrayXd(4) << 1, 2, 3, 4).finished();
  // The second argument is subtracted from the count in the divisor: squared deviations sum to 5,
  // giving 5 / 4 here and 5 / 3 below.
  EXPECT_DOUBLE_EQ(veltrano::numeric::stddev(v, 0), std::sqrt(1.25));
  EXPECT_DOUBLE_EQ(veltrano::numeric::stddev(v, 1), std::sqrt(5.0 / 3));
  const auto order = veltrano::numeric::stable_argsort((ArrayXd(5) << 2, 1, 2, 0, 1).finished());
  // Equal values keep their input order: the ones at 1 and 4, the twos at 0 and 2.
  EXPECT_EQ(order, (std::vector<Eigen::Index>{3, 1, 4, 0, 2}));
}
