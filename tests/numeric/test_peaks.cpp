/*
 * Checks peak detection on short hand-made series and one noisy series of 60 samples. Literal
 * arrays go to find_peaks with a PeakCriteria that sets prominence, height or distance, and the
 * returned indices must match exactly. The first test also passes the indices from local_maxima to
 * peak_prominences, so each prominence lines up with its peak.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/peaks.h"

namespace veltrano::numeric {
namespace {

using Idx = std::vector<Eigen::Index>;

Eigen::ArrayXd arr(std::initializer_list<double> v) {
  Eigen::ArrayXd a(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double d : v) a[i++] = d;
  return a;
}

// Reference values from scipy.signal.find_peaks / peak_prominences (scipy 1.10.1).
TEST(Peaks, PlateausProminenceDistanceHeight) {
  const Eigen::ArrayXd y = arr({0, 2, 2, 2, 1, 3, 0.5, 0.5, 4, 4, 1, 5, 5, 5, 5, 2, 0, 7, 6, 7, 1});
  const Idx maxima = local_maxima(y);
  EXPECT_EQ(maxima, (Idx{2, 5, 8, 12, 17, 19}));  // flat tops at their middle, rounded down
  const Eigen::ArrayXd prom = peak_prominences(y, maxima);
  // A prominence is the peak's height minus the higher of the two lowest points reached on either
  // side before a strictly higher sample or the end. For the 3 at index 5 these are 0 and 0.5,
  // giving 2.5. The two 7s do not stop each other's search, so both get 7 - 1 = 6.
  const double expect[] = {1.0, 2.5, 3.0, 5.0, 6.0, 6.0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(prom[i], expect[i]) << i;

  PeakCriteria p;
  p.prominence = 2;
  EXPECT_EQ(find_peaks(y, p), (Idx{5, 8, 12, 17, 19}));
  PeakCriteria d;
  // Peaks exactly 3 apart, such as 2 and 5, both stay; 17 and 19 are only 2 apart.
  d.distance = 3;
  EXPECT_EQ(find_peaks(y, d), (Idx{2, 5, 8, 12, 19}));  // equal heights: the later one stays
  PeakCriteria hd;
  hd.height = 4;
  hd.distance = 4;
  EXPECT_EQ(find_peaks(y, hd), (Idx{8, 12, 19}));
}

TEST(Peaks, NoisySeriesMatchesReference) {
  const Eigen::ArrayXd z =
      arr({-0.802, -1.324, -0.248, 0.42,   1.136,  0.11,   -0.553, -0.785, 0.749,  1.635,
           0.273,  -1.233, -0.958, 1.6,    0.203,  -1.732, -0.084, -1.163, -0.629, -0.488,
           -0.713, 0.553,  -0.063, -0.589, 0.41,   0.83,   -1.643, -0.257, -0.981, -0.173,
           -1.289, 0.021,  -0.038, -0.304, -1.048, -0.396, -1.091, -1.355, 0.225,  -1.109,
           1.17,   0.717,  -1.998, 0.272,  -1.102, 0.033,  0.044,  -1.988, -0.233, -0.256,
           0.962,  -1.181, 0.738,  -1.099, -0.331, -0.84,  1.449,  0.568,  2.432,  0.642});
  PeakCriteria p;
  p.prominence = 1.0;
  EXPECT_EQ(find_peaks(z, p), (Idx{4, 9, 13, 16, 21, 25, 29, 31, 38, 40, 43, 46, 50, 52, 58}));
  PeakCriteria hd;
  hd.height = 0.5;
  // The higher peak wins: 9 (1.635) drops 13 (1.6), 4 samples away, but leaves 4, exactly 5 away.
  hd.distance = 5;
  EXPECT_EQ(find_peaks(z, hd), (Idx{4, 9, 25, 40, 50, 58}));
}

TEST(Peaks, DegenerateSeries) {
  EXPECT_TRUE(find_peaks(Eigen::ArrayXd()).empty());
  EXPECT_TRUE(find_peaks(arr({1})).empty());
  EXPECT_TRUE(find_peaks(arr({1, 2})).empty());
  EXPECT_TRUE(find_peaks(Eigen::ArrayXd::Constant(9, 3.0)).empty());
  EXPECT_TRUE(find_peaks(arr({0, 1, 1, 1})).empty());  // a plateau running into the end
  // NaN never forms or borders a peak, and a prominence search steps over it.
  EXPECT_EQ(find_peaks(arr({0, 2, NAN, 3, 0, 5, 1})), (Idx{5}));
  PeakCriteria p;
  p.prominence = 0.5;
  EXPECT_EQ(find_peaks(arr({0, 1, 0, NAN, 0, 4, 0}), p), (Idx{1, 5}));
}

}  // namespace
}  // namespace veltrano::numeric
