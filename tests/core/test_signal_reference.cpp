/*
 * Checks the smoothing, integration, baseline and spline numerics against stored reference arrays,
 * so an error that a self-consistent test would miss still shows. Each test rebuilds its input
 * from a formula, calls either the numeric function or the engine's entry point, and compares the
 * result sample by sample or, for the integral, as one number. A stored value belongs to one exact
 * combination of input formula, sample count and settings. Changing any of these in a test makes
 * its reference meaningless until it is computed again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/experimental_engine.h"
#include "numeric/integrate.h"
#include "numeric/savgol.h"
#include "numeric/smoothing_spline.h"

// Reference values computed once with SciPy 1.10.1 / NumPy 1.24.2 (Debian 12) from the same
// inputs, which the tests rebuild from their formulas:
//   savgol_filter(y, 11, 3, mode='interp') and savgol_filter(y[:10], 9, 3, mode='interp');
//   simpson(f, x=x) for an odd number of unevenly spaced samples;
//   Eilers & Boelens' ALS with scipy.sparse.diags / spsolve (lam 1e3, p 0.01, 15 iterations);
//   make_smoothing_spline(x, y, lam) evaluated at x.

namespace {

using Eigen::ArrayXd;

// The size check comes first because ASSERT_EQ leaves this helper on a mismatch, before the loop
// could index past the shorter array. It leaves only the helper, so the calling test carries on
// with its next statement. A NaN in the result fails its comparison, since no distance to NaN is
// within a tolerance.
void expect_near_all(const ArrayXd& got, const ArrayXd& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (Eigen::Index i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "index " << i;
}

// The second term steps through 0, 0.2, 0.4, 0.1, 0.3 and repeats every five samples, which gives
// the sine a roughness that no cubic can follow, so filtering visibly changes the data. Each
// sample depends on its index alone, so a call with n = 10 yields the first ten samples of the
// call with n = 25.
ArrayXd sg_input(int n) {
  ArrayXd y(n);
  for (int i = 0; i < n; ++i) y[i] = std::sin(0.3 * i) + 0.1 * ((i * 7) % 5);
  return y;
}

// Window 11 reaches five samples to each side, so the first and last five values come from cubics
// fitted to the outermost 11 samples, and the 15 between them from the centred filter. Eigen's
// comma initializer needs exactly as many values as the declared size, here 25.
const ArrayXd kSavgol11 =
    (ArrayXd(25) << 0.06959568149954683, 0.463895686347162, 0.7767117891147152, 1.0069737922528832,
     1.1536114982123438, 1.2155547094437753, 1.1523364565210144, 1.0040488242344372,
     0.8689345839866836, 0.6095479417238743, 0.37809606944628593, 0.04573872685159515,
     -0.27283891564157237, -0.4641825871852512, -0.6607152742010278, -0.7158443613159743,
     -0.7741604780974443, -0.7454577406650942, -0.5473034002214926, -0.34691314057612355,
     -0.07924970238592022, 0.2144842487649502, 0.5159491034921103, 0.8068052524111818,
     1.0687130861377865)
        .finished();
const ArrayXd kSavgolN10W9 =
    (ArrayXd(10) << 0.043689089564153516, 0.48020758575777306, 0.8045032174600621,
     1.0253410385484605, 1.1514861029004062, 1.173876965474102, 1.1559547057157165,
     1.0704190441443329, 0.918055544570284, 0.6996497708038997)
        .finished();
// These are the signal minus its baseline, not the baseline itself. At index 30 the test's input
// is about 4.63 and the stored value 3.017, which leaves a baseline of about 1.62, close to the
// underlying line's 0.02 · 30 + 1 = 1.6.
const ArrayXd kAls =
    (ArrayXd(60) << 0.08058546015242019, 0.12684361484970008, 0.06115742754579012,
     0.02431497670544891, 0.09197704054309375, 0.10385289575649725, 0.025579629074440113,
     0.02629410004654087, 0.09676426437052887, 0.07022063996713768, -0.0011429795809647647,
     0.03597899754372369, 0.08987347343130025, 0.030853399870361953, -0.01596397267474514,
     0.04685139466628585, 0.06907475862987789, -0.008010189250646338, -0.019030433436508565,
     0.05214374234443886, 0.03606172899672888, -0.03942317845176713, -0.010398093559095933,
     0.060468334656536005, 0.05177408499644787, 0.1283892226248513, 0.5067625440363621,
     1.137309992073857, 1.8855446969312115, 2.6271972576477136, 3.016833361134662, 2.70051602270871,
     1.866030069248282, 1.067791658639346, 0.5423841411351031, 0.18638459773655902,
     -0.0016159887771598491, 0.012997893164106156, 0.05166852256173349, -0.011723011433034669,
     -0.03702933840598499, 0.039370086537183324, 0.05350744204030544, -0.017645580525363025,
     -0.004507497105172842, 0.0721735134664423, 0.048124217867334895, -0.013593027688589165,
     0.03503136958620834, 0.0927940741388329, 0.037766578377453675, 0.0025863905933365405,
     0.07501636485573093, 0.09981599248570738, 0.029237575302879293, 0.03083584692411856,
     0.10919036482250233, 0.09557378111938508, 0.028891741495864043, 0.06785051540838971)
        .finished();
// Both spline arrays share one input and differ only in the penalty weight. The input at x = 0 is
// 0.2: the small weight keeps the curve near it at 0.166, while the larger one pulls it away to
// 0.452.
const ArrayXd kSplineLam001 =
    (ArrayXd(12) << 0.16636793207164324, 0.38331704321291765, 0.9694798387093885, 1.093937242858566,
     0.8068553518729071, -0.002043516420850988, -0.23074570041769696, -0.8188835737267003,
     -0.8294664366132579, -0.700386679458417, 0.1176494933575887, 0.5052081863177135)
        .finished();
const ArrayXd kSplineLam1 =
    (ArrayXd(12) << 0.45205370273108403, 0.5664812340361215, 0.7033290352359274, 0.6952332503015917,
     0.4434282146631432, 0.04232645439338205, -0.0784634129918667, -0.5133247302338195,
     -0.6114950258246572, -0.4583608465676896, -0.10301767640702075, 0.32309898242760626)
        .finished();
constexpr double kSimpsonOdd = 0.3379908614678162;

}  // namespace

TEST(Reference, SavitzkyGolayWithPolynomialEdges) {
  expect_near_all(veltrano::numeric::savgol_filter(sg_input(25), 11, 3), kSavgol11, 1e-12);
  // Through the engine: window 11 on 10 samples becomes 9 and the filter runs.
  expect_near_all(veltrano::ExperimentalEngine::smooth_data(sg_input(10), 11), kSavgolN10W9, 1e-12);
}

// Seven samples make six intervals, which Simpson's rule takes in three pairs without a correction
// for a leftover interval. The widths within each pair differ, for example 0.5 and 0.8 in the
// first, so a formula that assumes equal spacing would fail here.
TEST(Reference, SimpsonUnevenOdd) {
  ArrayXd x(7);
  x << 0, 0.5, 1.3, 2.0, 3.1, 4.0, 5.5;
  const ArrayXd f = (-x / 2).exp() * x.cos();
  EXPECT_NEAR(veltrano::ExperimentalEngine::calculate_integral(x, f), kSimpsonOdd, 1e-14);
}

TEST(Reference, AsymmetricLeastSquares) {
  const ArrayXd t = ArrayXd::LinSpaced(60, 0, 59);
  const ArrayXd y =
      0.02 * t + 1.0 + 3.0 * (-((t - 30) / 3).square()).exp() + 0.05 * (1.7 * t).sin();
  // The tolerance is looser than for the filter because the result passes through repeated
  // weighted solves, and rounding differences between two solvers can build up. The weight,
  // asymmetry and iteration count are passed explicitly so that the comparison does not depend on
  // the function's defaults.
  expect_near_all(veltrano::ExperimentalEngine::_als_baseline(t, y, 1e3, 0.01, 15), kAls, 1e-9);
}

TEST(Reference, PenalisedSpline) {
  ArrayXd x(12);
  x << 0.0, 0.4, 1.1, 1.5, 2.3, 3.0, 3.2, 4.1, 5.0, 5.6, 6.3, 7.0;
  const ArrayXd y = x.sin() + 0.2 * (5 * x).cos();
  expect_near_all(veltrano::numeric::penalised_spline(x, y, 0.01), kSplineLam001, 1e-10);
  expect_near_all(veltrano::numeric::penalised_spline(x, y, 1.0), kSplineLam1, 1e-10);
}
