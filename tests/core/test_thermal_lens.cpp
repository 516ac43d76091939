#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "core/experimental/model_kernels.h"
#include "core/experimental/models.h"
#include "core/experimental/thermal_lens.h"

namespace veltrano {
namespace {

double num(const Derived& d, const std::string& key) { return std::get<double>(d.at(key)); }
std::string text(const Derived& d, const std::string& key) {
  return std::get<std::string>(d.at(key));
}

// A transient sampled like a scope trace: 1 ms to 100 ms.
struct Transient {
  ArrayXd t = ArrayXd::LinSpaced(400, 1e-3, 0.1);
  ArrayXd y;
};

Transient noisy_offset_transient(double noise) {
  Transient s;
  s.y = m_thermal_lens_offset(s.t, 1.8, 0.12, 4e-3, 0.25);
  std::mt19937 gen(7);
  std::normal_distribution<double> n(0.0, noise);
  for (double& v : s.y) v += n(gen);
  return s;
}

TEST(ThermalLensRobust, RecoversANoiselessTransient) {
  const ExperimentalEngine e;
  Transient s;
  s.y = m_thermal_lens(s.t, 1.5, 0.2, 5e-3);
  const ThermalLensResult r = e.fit_thermal_lens_robust(s.t, s.y, "Lente Térmica (Shen)");
  ASSERT_EQ(r.params.size(), 3u);
  EXPECT_NEAR(r.params[0], 1.5, 1e-6);
  EXPECT_NEAR(r.params[1], 0.2, 1e-6);
  EXPECT_NEAR(r.params[2], 5e-3, 1e-8);
  EXPECT_GT(r.r2, 0.9999);
  EXPECT_TRUE(r.func(s.t, r.params).isApprox(s.y, 1e-6));
  EXPECT_EQ(text(r.derived, "model"), "Lente Térmica (Shen)");
  EXPECT_DOUBLE_EQ(num(r.derived, "I_0"), r.func(s.t, r.params)[0]);
  EXPECT_DOUBLE_EQ(num(r.derived, "Irel"), num(r.derived, "I_inf") / num(r.derived, "I_0"));
  EXPECT_DOUBLE_EQ(num(r.derived, "theta"), r.params[1]);
  EXPECT_DOUBLE_EQ(num(r.derived, "tc"), r.params[2]);
  EXPECT_EQ(text(r.derived, "eq"), r.equation);
  EXPECT_EQ(r.derived.count("D"), 0u);
}

TEST(ThermalLensRobust, EquationTextAndModelFallback) {
  const ExperimentalEngine e;
  const Transient s = noisy_offset_transient(2e-3);
  for (const char* asked :
       {"Lente Térmica (Shen Completo)", "qualquer", "Lente Térmica + Offset"}) {
    const ThermalLensResult r = e.fit_thermal_lens_robust(s.t, s.y, asked);
    ASSERT_EQ(r.params.size(), 4u) << asked;
    EXPECT_EQ(text(r.derived, "model"), "Lente Térmica + Offset");
    EXPECT_NEAR(r.params[2], 4e-3, 4e-4);
    char buf[256];
    std::snprintf(buf, sizeof buf, "I(t) = %.4e · [1 − %.4f / (1 + 2·%.4e/t)]² + %.4e", r.params[0],
                  r.params[1], r.params[2], r.params[3]);
    EXPECT_EQ(r.equation, buf);
  }
}

TEST(ThermalLensRobust, GridOrderBoundsAndEarlyStop) {
  const Transient s = [] {
    Transient v;
    v.y = m_thermal_lens(v.t, 2.0, 0.3, 2e-3);
    return v;
  }();
  // The estimates of the robust routine for this series.
  const double I0 = s.y[0], r = s.y[s.y.size() - 1] / I0, th = 1 - std::sqrt(r);
  const double S = s.t[s.t.size() - 1] - s.t[0];
  const kernels::Kernel* k = kernels::kernel_for("Lente Térmica (Shen)");
  const numeric::Bounds b{{0, -20, 1e-12}, {INFINITY, 20, 5 * S}};
  const std::vector<std::vector<double>> grid{{I0, 0.2 * th, 0.05 * S / 4}, {I0, th, 0.3 * S / 4}};
  const MultiStartResult first = multi_start_fit(*k, s.t, s.y, grid, b);
  EXPECT_TRUE(first.found);
  EXPECT_EQ(first.starts_tried, 1);  // R² > 0.9985 after the first start ends the grid
  // A start outside the bounds is skipped, not moved into the box.
  const MultiStartResult skipped =
      multi_start_fit(*k, s.t, s.y, {{I0, -30, 1e-3}, {I0, th, 1e-3}}, b);
  EXPECT_TRUE(skipped.found);
  EXPECT_EQ(skipped.starts_tried, 2);
  EXPECT_FALSE(multi_start_fit(*k, s.t, s.y, {{-1, th, 1e-3}}, b).found);
}

TEST(ThermalLensRobust, EstimatesForUnusualSeries) {
  const ExperimentalEngine e;
  // y₀ = 0: the intensity estimate is the largest |y|; the fit still lands in bounds.
  Transient s;
  s.y = m_thermal_lens(s.t, 1.0, 0.2, 5e-3);
  s.y[0] = 0.0;
  const ThermalLensResult r = e.fit_thermal_lens_robust(s.t, s.y, "Lente Térmica (Shen)");
  EXPECT_GE(r.params[0], 0.0);
  EXPECT_GE(r.params[2], 1e-12);
  // A rising transient (r > 1) gives a negative θ.
  Transient up;
  up.y = m_thermal_lens(up.t, 1.0, -0.4, 3e-3);
  const ThermalLensResult u = e.fit_thermal_lens_robust(up.t, up.y, "Lente Térmica (Shen)");
  EXPECT_NEAR(u.params[1], -0.4, 1e-5);
}

// The same grid, bounds and stop rule run with scipy.optimize.least_squares (trf, scipy 1.10.1;
// 10 s for the 75 starts): best R² 0.9962520031149095 at (0.5147719626040032,
// 0.32408167193199167, 0.003342255411970278, 0.5373665751794189), deep in the valley where
// intensity, θ and offset trade off.
TEST(ThermalLensRobust, FullGridMatchesScipy) {
  const ArrayXd t = ArrayXd::LinSpaced(200, 1e-3, 0.1);
  const ArrayXd y = m_thermal_lens_offset(t, 1.0, 0.15, 3e-3, 0.05) + 0.003 * (377.0 * t).sin() +
                    0.002 * (1234.0 * t).cos();
  const ThermalLensResult r = ExperimentalEngine().fit_thermal_lens_robust(t, y);
  EXPECT_NEAR(r.r2, 0.9962520031149095, 1e-10);
  const double ref[] = {0.5147719626040032, 0.32408167193199167, 0.003342255411970278,
                        0.5373665751794189};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.params[i], ref[i], 1e-4 * std::abs(ref[i])) << i;
}

// A clean transient of small θ with the offset model: intensity, θ and offset nearly trade
// off, and a solver that regularises its steps crawls along that valley for seconds. It must
// land on the exact parameters at once.
TEST(ThermalLensRobust, CleanSmallThetaWithOffset) {
  const ArrayXd t = ArrayXd::LinSpaced(1000, 1e-4, 0.05);
  for (double theta : {0.05, 0.06}) {
    const ArrayXd y = (1.0 - theta / (1.0 + 2e-3 / t)).square();
    const ThermalLensResult r = ExperimentalEngine().fit_thermal_lens_robust(t, y);
    EXPECT_GT(r.r2, 0.9999999) << theta;
    EXPECT_NEAR(r.params[0], 1.0, 1e-4) << theta;
    EXPECT_NEAR(r.params[1], theta, 1e-5) << theta;
    EXPECT_NEAR(r.params[2], 1e-3, 1e-7) << theta;
    EXPECT_NEAR(r.params[3], 0.0, 1e-4) << theta;
  }
}

TEST(ThermalLensRobust, HopelessInputFailsWithTheMessage) {
  const ExperimentalEngine e;
  const std::string msg =
      "Ajuste de Lente Térmica falhou em todos os pontos de partida.\n"
      "Verifique se os dados correspondem a um sinal I(t) de LT.";
  const ArrayXd same_x = ArrayXd::Constant(20, 0.5);  // empty tc range
  const ArrayXd nan_y = ArrayXd::Constant(20, NAN);
  const ArrayXd t = ArrayXd::LinSpaced(20, 0.01, 1);
  const std::vector<std::pair<ArrayXd, ArrayXd>> cases{{ArrayXd(), ArrayXd()},
                                                       {same_x, ArrayXd::LinSpaced(20, 1, 2)},
                                                       {t, nan_y},
                                                       {t.head(2), t.head(2)}};
  for (const auto& [x, y] : cases) {
    try {
      e.fit_thermal_lens_robust(x, y);
      ADD_FAILURE() << "no failure for " << x.size() << " samples";
    } catch (const UserError& err) {
      EXPECT_EQ(err.what(), msg);
    }
  }
  EXPECT_THROW(e.fit_shen_full(ArrayXd(), ArrayXd()), UserError);
}

TEST(ShenFull, RecoversAndReportsGeometry) {
  const ExperimentalEngine e;
  const ArrayXd t = ArrayXd::LinSpaced(300, 5e-4, 0.05);
  const ArrayXd y = m_thermal_lens_shen_full(t, 0.9, 0.15, 2e-3, 1.0, 1.0, 1.5);
  const ThermalLensResult r = e.fit_shen_full(t, y, 1.0, std::nullopt, 1.5, 35e-6);
  EXPECT_NEAR(r.params[0], 0.9, 1e-6);
  EXPECT_NEAR(r.params[1], 0.15, 1e-6);
  EXPECT_NEAR(r.params[2], 2e-3, 1e-8);
  ASSERT_NE(r.func.target<ShenFullFunction>(), nullptr);
  EXPECT_EQ(r.func.target<ShenFullFunction>()->geometry, (ShenGeometry{1.0, 1.0, 1.5}));
  EXPECT_EQ(text(r.derived, "model"), "Lente Térmica (Shen Completo)");
  EXPECT_DOUBLE_EQ(num(r.derived, "M"), 1.0);
  EXPECT_DOUBLE_EQ(num(r.derived, "V"), 1.5);
  const double D = 35e-6 * 35e-6 / (4 * r.params[2]);
  EXPECT_DOUBLE_EQ(num(r.derived, "D"), D);
  char l2[128], l4[128];
  std::snprintf(l2, sizeof l2, "I0=%.4e  θ=%.4f  tc=%.4e", r.params[0], r.params[1], r.params[2]);
  std::snprintf(l4, sizeof l4, "D = ωₑ²/(4·tc) = %.4e", D);
  EXPECT_EQ(r.equation, "I(t)=I0·[1−(θ/2)·arctan(2mV/(((1+2M)²+V²)(tc/2t)+1+2m+V²))]²\n" +
                            std::string(l2) + "\nm=1  M=1  V=1.5\n" + l4);

  for (std::optional<double> w : {std::optional<double>{}, std::optional<double>{0.0}}) {
    const ThermalLensResult n = e.fit_shen_full(t, y, 2.0, 3.5e-5, 1.0, w);
    EXPECT_EQ(n.derived.count("D"), 0u);
    EXPECT_EQ(std::count(n.equation.begin(), n.equation.end(), '\n'), 2);
    EXPECT_NE(n.equation.find("m=2  M=3.5e-05  V=1"), std::string::npos) << n.equation;
  }
}

TEST(ShenFull, ZeroFirstValueAndRisingSignal) {
  const ExperimentalEngine e;
  const ArrayXd t = ArrayXd::LinSpaced(200, 1e-3, 0.05);
  ArrayXd y = m_thermal_lens_shen_full(t, 1.0, -0.3, 4e-3, 1.0, 1.0, 1.0);  // r > 1
  const ThermalLensResult up = e.fit_shen_full(t, y);
  EXPECT_NEAR(up.params[1], -0.3, 1e-5);
  y[0] = 0.0;
  EXPECT_NO_THROW(e.fit_shen_full(t, y));
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

// x from 0.5 to 2.5 (S = 2, tcₑ = 0.5), y from 2 down to 0.5 (I₀ = 2, r = 0.25).
const ArrayXd kGridX = ArrayXd::LinSpaced(5, 0.5, 2.5);
const ArrayXd kGridY = (ArrayXd(5) << 2, 1.5, 1, 0.7, 0.5).finished();

void expect_start(const std::vector<double>& got, const std::vector<double>& want,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-14 * (1 + std::abs(want[i]))) << what << " [" << i << "]";
  }
}

TEST(ThermalLensGrid, RobustOrderAndBounds) {
  for (bool offset : {false, true}) {
    const StartGrid g = thermal_lens_grid(kGridX, kGridY, offset);  // θₑ = 0.5, Cₑ = 0.5
    ASSERT_EQ(g.starts.size(), 75u);
    std::size_t k = 0;
    for (double fi : {1.0, 1.3, 0.6}) {
      for (double ft : {0.2, 1.0, 1.8, -0.5, -1.0}) {
        for (double fc : {0.05, 0.3, 1.0, 3.0, 0.01}) {
          std::vector<double> want{2 * fi, 0.5 * ft, 0.5 * fc};
          if (offset) want.push_back(0.5);
          expect_start(g.starts[k], want, "start " + std::to_string(k));
          ++k;
        }
      }
    }
    std::vector<double> lo{0, -20, 1e-12}, hi{kInfinity, 20, 10};
    if (offset) {
      lo.push_back(-kInfinity);
      hi.push_back(kInfinity);
    }
    EXPECT_EQ(g.bounds.lower, lo);
    EXPECT_EQ(g.bounds.upper, hi);
  }
}

TEST(ThermalLensGrid, ShenFullOrderAndBounds) {
  const StartGrid g = shen_full_grid(kGridX, kGridY);  // θₑ = max(0.05, 2·(1 − √0.25)) = 1
  ASSERT_EQ(g.starts.size(), 40u);
  std::size_t k = 0;
  for (double fi : {1.0, 1.2}) {
    for (double ft : {0.3, 1.0, 2.0, 4.0}) {
      for (double fc : {0.05, 0.2, 0.6, 1.5, 4.0}) {
        expect_start(g.starts[k], {2 * fi, ft, 0.5 * fc}, "start " + std::to_string(k));
        ++k;
      }
    }
  }
  EXPECT_EQ(g.bounds.lower, (std::vector<double>{0, -50, 1e-12}));
  EXPECT_EQ(g.bounds.upper, (std::vector<double>{kInfinity, 50, 20}));
}

// The estimates behind the first start (I, θ, tc) of each grid, for unusual series.
TEST(ThermalLensGrid, EstimatesOfUnusualSeries) {
  const ArrayXd x = kGridX;
  struct Row {
    const char* what;
    ArrayXd y;
    double I, theta_robust, theta_full;
  };
  const std::vector<Row> rows = {
      // y₀ = 0: I₀ = max |y| = 3; robust r = 1/3, full r = 0.7.
      {"first value 0", (ArrayXd(5) << 0, -3, 1, 2, 1).finished(), 3, 1 - std::sqrt(1.0 / 3),
       2 * (1 - std::sqrt(0.7))},
      // A negative first value: the intensity grid uses |I₀|, r = 0.5.
      {"negative", (ArrayXd(5) << -2, -1.8, -1.5, -1.2, -1).finished(), 2, 1 - std::sqrt(0.5),
       2 * (1 - std::sqrt(0.5))},
      // |I₀| ≤ 1e-30: the robust r is 0.5; the full model still divides (r = 1e31).
      {"tiny first value", (ArrayXd(5) << 1e-31, 0.5, 1, 1, 1).finished(), 1e-31,
       1 - std::sqrt(0.5), 0.05},
      // A rising signal (r = 150): θₑ = 1 − √150 ≈ −11.2; the full model's estimate is 0.05.
      {"rising 150-fold", (ArrayXd(5) << 1, 40, 90, 120, 150).finished(), 1, 1 - std::sqrt(150.0),
       0.05},
      // r ≤ 0: √max(r, 1e-6).
      {"sign change", (ArrayXd(5) << 1, 0.5, 0, -0.5, -1).finished(), 1, 1 - std::sqrt(1e-6),
       2 * (1 - std::sqrt(1e-6))},
  };
  for (const Row& r : rows) {
    const StartGrid robust = thermal_lens_grid(x, r.y, true);
    expect_start(robust.starts[0], {r.I, 0.2 * r.theta_robust, 0.025, r.y.minCoeff()}, r.what);
    const StartGrid full = shen_full_grid(x, r.y);
    expect_start(full.starts[0], {r.I, 0.3 * r.theta_full, 0.025}, std::string(r.what) + " full");
  }
  // The 1.8-fold θ start of the rising series lies beyond −20: outside the bounds, skipped.
  const StartGrid rising = thermal_lens_grid(x, rows[3].y, false);
  EXPECT_LT(rising.starts[10][1], -20.0);
  EXPECT_FALSE(multi_start_fit(*kernels::kernel_for("Lente Térmica (Shen)"), x, rows[3].y,
                               {rising.starts[10]}, rising.bounds)
                   .found);

  // Equal first and last x: the robust tc range is empty; the full model takes S = 1.
  const ArrayXd same = ArrayXd::Constant(5, 0.5);
  const StartGrid r0 = thermal_lens_grid(same, kGridY, false);
  EXPECT_EQ(r0.bounds.upper[2], 0.0);
  EXPECT_EQ(r0.starts[0][2], 0.0);
  const StartGrid f0 = shen_full_grid(same, kGridY);
  EXPECT_EQ(f0.bounds.upper[2], 10.0);
  EXPECT_DOUBLE_EQ(f0.starts[0][2], 0.05 * 0.25);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

std::set<std::string> keys(const Derived& d) {
  std::set<std::string> k;
  for (const auto& [name, v] : d) k.insert(name);
  return k;
}

// The derived records hold exactly their keys; a fitted curve that starts at 0 has no ratio.
TEST(ThermalLensDerived, KeysAndDegenerateRatio) {
  const ExperimentalEngine e;
  const ArrayXd t = ArrayXd::LinSpaced(60, 1e-3, 0.06);
  const std::set<std::string> robust_keys{"I_0", "I_inf", "Irel", "theta", "tc", "model", "eq"};
  const ThermalLensResult r = e.fit_thermal_lens_robust(t, m_thermal_lens(t, 1, 0.1, 3e-3));
  EXPECT_EQ(keys(r.derived), robust_keys);
  std::set<std::string> full_keys = robust_keys;
  full_keys.insert({"m", "M", "V"});
  const ArrayXd ys = m_thermal_lens_shen_full(t, 1, 0.1, 3e-3, 1, 1, 1);
  EXPECT_EQ(keys(e.fit_shen_full(t, ys).derived), full_keys);
  full_keys.insert("D");
  EXPECT_EQ(keys(e.fit_shen_full(t, ys, 1, {}, 1, 40e-6).derived), full_keys);

  // All-zero data: the intensity stays 0, R² is 0 (no spread) and I_inf / I_0 is NaN.
  const ArrayXd zero = ArrayXd::Zero(60);
  for (const ThermalLensResult& z :
       {e.fit_thermal_lens_robust(t, zero, "Lente Térmica (Shen)"), e.fit_shen_full(t, zero)}) {
    EXPECT_EQ(z.r2, 0.0);
    EXPECT_EQ(std::get<double>(z.derived.at("I_0")), 0.0);
    EXPECT_TRUE(std::isnan(std::get<double>(z.derived.at("Irel"))));
  }
}

}  // namespace
}  // namespace veltrano
