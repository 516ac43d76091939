// The averaged decay of a chopper record whose "off" part is a flat, noisy plateau.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/batch_engine.h"
#include "core/experimental_engine.h"

namespace veltrano {
namespace {

double tl(double t, double theta, double tc) {
  const double f = 1.0 - theta / (1.0 + 2.0 * tc / std::max(t, 1e-30));
  return f * f;
}

constexpr double kTheta = 0.1, kTc = 4e-3, kPeriod = 0.1, kRate = 20000;

// Twelve chopper cycles: the excitation is on for the first half of each (the lens forms, the
// intensity falls) and off for the second, where the lens relaxes within a few ms and the
// intensity stays on a plateau at 1. The record starts at an arbitrary phase.
std::pair<ArrayXd, ArrayXd> chopper(double sigma, unsigned seed) {
  const auto n = static_cast<Eigen::Index>(12 * kPeriod * kRate);
  const double phase = 0.0137, relax = 4e-3, low = tl(kPeriod / 2, kTheta, kTc);
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  ArrayXd x(n), y(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    x[i] = static_cast<double>(i) / kRate;
    const double t = std::fmod(x[i] - phase + kPeriod, kPeriod);
    y[i] = t < kPeriod / 2 ? tl(t, kTheta, kTc)
                           : 1.0 - (1.0 - low) * std::exp(-(t - kPeriod / 2) / relax);
    if (sigma > 0) y[i] += noise(gen);
  }
  return {x, y};
}

// The decay starts where the plateau ends, so the fitted tc is the one the record was made with
// (with the maximum anywhere on the plateau it had come out up to 200 times too long).
TEST(DecayPlateau, ChopperDecayStartsAtThePlateausEnd) {
  struct Case {
    const char* name;
    double sigma;
    unsigned seed;
  };
  for (const Case& c : {Case{"noisy", 5e-3, 7}, Case{"less_noisy", 2e-3, 1},
                        Case{"noiseless", 0.0, 0}}) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = chopper(c.sigma, c.seed);
    ExperimentalEngine exp;
    const DecayAverage d = exp.average_tl_decay(x, y);
    ASSERT_EQ(d.n_valid, 12);
    EXPECT_EQ(d.y_decay[0], 1.0);
    // Half a period of fall, give or take the rounding to the grid and the noise at its foot.
    EXPECT_GT(d.t_decay[d.t_decay.size() - 1], 0.45 * kPeriod);
    EXPECT_LT(d.t_decay[d.t_decay.size() - 1], 0.51 * kPeriod);
    // By tc/2 the intensity has fallen by 0.4·θ (a little less in the mean, as the period is
    // found to a sample and the cycles drift): no plateau is left at the start.
    const auto half_tc = static_cast<Eigen::Index>(std::lround(kTc / 2 / d.t_decay[1]));
    EXPECT_LT(d.y_decay[half_tc], 1.0 - 0.2 * kTheta);

    BatchEngine b(exp);
    b.add_sample("chopper", x, y);
    b.fit_all("Lente Térmica (Shen)", {}, true);
    const SampleResult& s = b.samples()[0];
    ASSERT_TRUE(s.popt) << s.error.value_or("");
    EXPECT_TRUE(s.averaged);
    EXPECT_NEAR((*s.popt)[2], kTc, 0.1 * kTc);
    EXPECT_NEAR((*s.popt)[1], kTheta, 0.1 * kTheta);
  }
}

// Where the fall starts at the maximum (a rise straight into a decay), the decay runs from the
// maximum to the minimum, as before, even with noise.
TEST(DecayPlateau, SharpMaximumKeepsTheMaximumAsStart) {
  const ArrayXd x = ArrayXd::LinSpaced(3000, 0, 2999) * 1e-4;
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 2e-3);
  ArrayXd y(x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    const double ph = std::fmod(x[i], 0.02) / 0.02;
    y[i] = (ph < 0.3 ? ph / 0.3 : std::exp(-(ph - 0.3) * 12)) + noise(gen);
  }
  ExperimentalEngine exp;
  const CycleAverage c = exp.average_tl_intra(x, y, {}, false);
  Eigen::Index i_max = 0;
  c.y_mean.maxCoeff(&i_max);
  ArrayXd rotated(c.y_mean.size());
  for (Eigen::Index i = 0; i < rotated.size(); ++i)
    rotated[i] = c.y_mean[(i + i_max) % c.y_mean.size()];
  Eigen::Index i_min = 0;
  rotated.minCoeff(&i_min);
  const DecayAverage d = exp.average_tl_decay(x, y);
  ASSERT_EQ(d.y_decay.size(), i_min + 1);
  for (Eigen::Index i = 0; i <= i_min; ++i) EXPECT_EQ(d.y_decay[i], rotated[i] / rotated[0]) << i;
}

}  // namespace
}  // namespace veltrano
