#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "core/experimental/models.h"

namespace veltrano {
namespace {

ArrayXd noisy(ArrayXd y, double sd, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, sd);
  for (double& v : y) v += noise(gen);
  return y;
}

// From the one start of their rule the thermal-lens models ran off to θ ≈ −6e5 and a negative
// tc on a clean transient; by name they take the bounded multi-start, as the search does.
TEST(NamedFits, ThermalLensModelsFindTheTransient) {
  const ArrayXd t = ArrayXd::LinSpaced(400, 2e-4, 0.08);
  const double tc = 0.0042;
  struct Case {
    const char* model;
    ArrayXd y;
  };
  const Case cases[] = {
      {"Lente Térmica (Shen)", noisy(m_thermal_lens(t, 2.0, 0.1175, tc), 2e-4, 11)},
      {"Lente Térmica + Offset", noisy(m_thermal_lens_offset(t, 1.6, 0.09, tc, 0.4), 2e-4, 12)},
  };
  const ExperimentalEngine e;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const FitResult r = e.apply_fit(t, c.y, c.model);
    ASSERT_TRUE(r.params.has_value());
    EXPECT_EQ(r.model, c.model);
    EXPECT_GE(r.r2, 0.99);
    EXPECT_NEAR((*r.params)[2], tc, 0.05 * tc);
    // The same answer as the thermal-lens page's fit of that model.
    const ThermalLensResult tl = e.fit_thermal_lens_robust(t, c.y, c.model);
    EXPECT_EQ(*r.params, tl.params);
    EXPECT_EQ(r.r2, tl.r2);
    EXPECT_TRUE(r.ranking.empty());
  }
}

// Noise both this test and the reference computation can draw: a 64-bit LCG, four uniforms
// summed to a near-normal deviate of unit variance.
ArrayXd lcg_noise(Eigen::Index n, double sd, std::uint64_t seed) {
  ArrayXd out(n);
  const auto u = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) * 0x1p-53;
  };
  for (Eigen::Index i = 0; i < n; ++i) out[i] = sd * (u() + u() + u() + u() - 2.0) * std::sqrt(3.0);
  return out;
}

// From its rule's start (ω₀ = 2π/10) a sine of three periods falls into ω → 0 (R² 0.087; scipy
// from there too); the spectrum's start reaches scipy's optimum: curve_fit from (1, 2, 0, 0.3),
// scipy 1.10.1, R² 0.9970640101455454.
TEST(NamedFits, SineFromTheSpectrumReachesTheOptimum) {
  const ArrayXd x = ArrayXd::LinSpaced(200, 0, 10);
  const ArrayXd y = 1.2 * (2.1 * x + 0.4).sin() + 0.3 + lcg_noise(200, 0.05, 1);
  const ExperimentalEngine e;
  const auto [p_rule, r2_rule] =
      ExperimentalEngine::_try(model_entry(ModelId::Sinusoidal).function, x, y,
                               ExperimentalEngine::_p0_for("Senoidal", x, y));
  EXPECT_LT(r2_rule, 0.2);  // the fault the second start mends

  const FitResult r = e.apply_fit(x, y, "Senoidal");
  ASSERT_TRUE(r.params.has_value());
  std::vector<double> p = *r.params;
  if (p[0] < 0) p = {-p[0], p[1], p[2] + std::numbers::pi, p[3]};
  p[2] = std::remainder(p[2], 2 * std::numbers::pi);
  const double ref[] = {1.1963268376821672, 2.100845009023654, 0.39982614585621756,
                        0.30225363045131015};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], ref[i], 1e-6 * std::abs(ref[i])) << i;
  EXPECT_NEAR(r.r2, 0.9970640101455454, 1e-10);

  // The searches fit it the same way.
  const FitResult all = e.apply_fit(x, y, "Automático (Melhor Ajuste)");
  EXPECT_GE(all.r2, r.r2);
}

// The damped oscillation falls the same way from its rule's start where it decays slowly.
TEST(NamedFits, SlowlyDampedOscillationFromTheSpectrum) {
  const ArrayXd x = ArrayXd::LinSpaced(400, 0, 10);
  const ArrayXd y = noisy(1.5 * (-x / 40.0).exp() * (2.1 * x + 0.7).cos() - 0.2, 0.03, 3);
  const auto [p_rule, r2_rule] =
      ExperimentalEngine::_try(model_entry(ModelId::DampedOsc).function, x, y,
                               ExperimentalEngine::_p0_for("Oscilação Amortecida", x, y));
  EXPECT_LT(r2_rule, 0.1);
  const FitResult r = ExperimentalEngine().apply_fit(x, y, "Oscilação Amortecida");
  ASSERT_TRUE(r.params.has_value());
  EXPECT_GT(r.r2, 0.998);
  EXPECT_NEAR(std::abs((*r.params)[2]), 2.1, 0.01 * 2.1);
  EXPECT_NEAR((*r.params)[1], 40.0, 4.0);
  EXPECT_NEAR((*r.params)[4], -0.2, 0.01);
}

// Where the rule's start succeeds, the periodic models give its fit, bit for bit.
TEST(NamedFits, PeriodicFitsFromAGoodRuleStartStayAsTheyWere) {
  const ArrayXd x = ArrayXd::LinSpaced(300, 0, 10);
  struct Case {
    const char* model;
    ArrayXd y;
  };
  const double w0 = 2 * std::numbers::pi / 10;
  const Case cases[] = {
      {"Senoidal", 0.8 * (w0 * x + 0.3).sin() + 0.1 + lcg_noise(300, 0.05, 7)},
      // Damped: scipy from the rule's start reaches its optimum too (R² 0.99554).
      {"Oscilação Amortecida",
       1.5 * (-x / 4.0).exp() * (3.3 * x + 0.7).cos() - 0.2 + lcg_noise(300, 0.03, 8)},
  };
  const ExperimentalEngine e;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const ModelEntry& m = *find_model(c.model);
    const auto [p, r2] =
        ExperimentalEngine::_try(m.function, x, c.y, ExperimentalEngine::_p0_for(c.model, x, c.y));
    const FitResult r = e.apply_fit(x, c.y, c.model);
    ASSERT_TRUE(r.params.has_value());
    EXPECT_EQ(*r.params, p);
    EXPECT_EQ(r.r2, r2);
    EXPECT_GT(r2, 0.98);
  }
}

// Series with no spectrum to read (constant, short, NaN-carrying, unequal x) give what the rule's
// start gives, or no fit, and never fail otherwise.
TEST(NamedFits, PeriodicModelsOnSeriesWithoutASpectrum) {
  const ArrayXd x = ArrayXd::LinSpaced(40, 0, 10);
  ArrayXd nan_y = x.sin();
  nan_y[5] = std::numeric_limits<double>::quiet_NaN();
  ArrayXd uneven = x.square() / 10.0;  // ascending, unevenly spaced
  struct Case {
    const char* name;
    ArrayXd x, y;
  };
  const Case cases[] = {
      {"constant", x, ArrayXd::Constant(40, 2.0)},
      {"short", x.head(6), (2.1 * x.head(6)).sin()},
      {"nan", x, nan_y},
      {"uneven", uneven, (2.1 * uneven).sin() + 0.5},
  };
  const ExperimentalEngine e;
  for (const Case& c : cases) {
    for (const char* model : {"Senoidal", "Oscilação Amortecida"}) {
      SCOPED_TRACE(std::string(c.name) + " " + model);
      FitResult r;
      ASSERT_NO_THROW(r = e.apply_fit(c.x, c.y, model));
      if (std::string(c.name) == "nan") {
        EXPECT_FALSE(r.params.has_value());
      }
      if (std::string(c.name) == "uneven" && std::string(model) == "Senoidal") {
        ASSERT_TRUE(r.params.has_value());
        EXPECT_GT(r.r2, 0.999);
        const auto [p, r2] = ExperimentalEngine::_try(find_model(model)->function, c.x, c.y,
                                                      ExperimentalEngine::_p0_for(model, c.x, c.y));
        EXPECT_LT(r2, 0.5);  // resampled onto an even grid, the spectrum mends it
      }
    }
  }
}

}  // namespace
}  // namespace veltrano
