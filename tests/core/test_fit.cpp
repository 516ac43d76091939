/*
 * Checks the curve-fitting engine from its parts up to whole searches. The static helpers are
 * tested first on small series whose answers can be worked out by hand: R², coarse bins, start
 * vectors, shape flags and the order of models those flags produce. Later tests go through
 * apply_fit, where a search turns the shape into an order, fits the models from their start
 * vectors and reports the winner, with empty params when nothing could be fitted. Tests share no
 * mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>

#include "core/experimental/fitting.h"
#include "core/experimental/models.h"

namespace veltrano {
namespace {

using Engine = ExperimentalEngine;
// NaN compares unequal even to itself, so results that should be NaN are checked with isnan and
// not with an equality.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Caps n at the length of v, so an order that is too short gives a shorter list and a failed
// comparison, not a read past the end.
std::vector<std::string> first(const std::vector<std::string>& v, std::size_t n) {
  return {v.begin(), v.begin() + static_cast<long>(std::min(n, v.size()))};
}

TEST(FitR2, RuleAndDegenerateCases) {
  const ArrayXd y = ArrayXd::LinSpaced(5, 1, 5);
  EXPECT_DOUBLE_EQ(Engine::_r2(y, y), 1.0);
  // The mean of 1…5 is 3, so predicting 3 everywhere leaves a residual sum of 10 against a total
  // sum of 10: 1 − 10/10 = 0.
  EXPECT_DOUBLE_EQ(Engine::_r2(y, ArrayXd::Constant(5, 3.0)), 0.0);
  // The total sum is 0 here while the residual sum is 4 · 2² = 16, so the plain formula would
  // divide by zero; the rule gives 0 instead.
  EXPECT_DOUBLE_EQ(Engine::_r2(ArrayXd::Constant(4, 2.0), ArrayXd::Zero(4)), 0.0);  // no spread
  ArrayXd bad = y;
  bad[2] = kNaN;
  // One bad prediction has to show in the result and not be skipped, or a broken curve could be
  // ranked like a good one.
  EXPECT_TRUE(std::isnan(Engine::_r2(y, bad)));
}

TEST(FitCoarse, BinsByIntegerEdges) {
  // Each x equals its own index, so a bin's mean reads directly as the mean of the sample numbers
  // in it.
  const ArrayXd x = ArrayXd::LinSpaced(100, 0, 99);
  auto [xc, yc] = Engine::_coarse(x, 2 * x);
  ASSERT_EQ(xc.size(), 48);
  // n/48 = 2.0833…: the first bin is samples 0–1, bin 11 spans 22.9…–25 → samples 22–24.
  EXPECT_DOUBLE_EQ(xc[0], 0.5);
  // (22 + 23 + 24) / 3 = 23. Bins hold two or three samples, because 100 is no multiple of 48.
  EXPECT_DOUBLE_EQ(xc[11], 23.0);
  EXPECT_DOUBLE_EQ(xc[47], 98.0);  // edges 97.9… → 97 and n: samples 97–99
  // Averaging is linear, so y = 2x must survive binning; this fails if x and y were cut at
  // different edges.
  EXPECT_TRUE(yc.isApprox(2 * xc));
  // With exactly 48 samples the output has as many points as the input.
  const ArrayXd small = ArrayXd::LinSpaced(48, 0, 1);
  EXPECT_EQ(Engine::_coarse(small, small).first.size(), 48);
}

TEST(FitStartVectors, FollowTheEstimates) {
  const ArrayXd x = ArrayXd::LinSpaced(5, 1, 5);                // X = 4, s = √2, h = 3
  const ArrayXd y = (ArrayXd(5) << 4, 8, 2, 1, -3).finished();  // A = 8 at x = 2
  // The spread divides by n, not n − 1: (4 + 1 + 0 + 1 + 4) / 5 = 2.
  const double s = std::sqrt(2.0);
  EXPECT_EQ(Engine::_p0_for("Gaussiano", x, y), (std::vector<double>{8, 2, s}));
  // The decay length starts at a third of the x range, 4/3, and the offset at the smallest y, −3.
  EXPECT_EQ(Engine::_p0_for("Exp. Decaimento", x, y), (std::vector<double>{8, 4.0 / 3, -3}));
  EXPECT_EQ(Engine::_p0_for("Hipérbole (Michaelis)", x, y), (std::vector<double>{8, 3}));
  // The slope starts at the inverse of the range, 1/4, and the centre at the middle x, 3.
  EXPECT_EQ(Engine::_p0_for("Sigmoide", x, y), (std::vector<double>{8, 0.25, 3}));
  // r = −3/4 < 1e-6: θ₀ = 1 − √1e-6; t₀ = |3 − 1|.
  EXPECT_EQ(Engine::_p0_for("Lente Térmica + Offset", x, y),
            (std::vector<double>{4, 1 - std::sqrt(1e-6), 2, 0}));
  // A name without a row of its own gets two ones, not an error.
  EXPECT_EQ(Engine::_p0_for("qualquer", x, y), (std::vector<double>{1, 1}));
  // y₀ = 0 and a one-sample series (X = 1, h = x̄, t₀ = τ₀).
  const ArrayXd one = ArrayXd::Constant(1, 0.0);
  EXPECT_EQ(Engine::_p0_for("Lente Térmica (Shen)", ArrayXd::Constant(1, 2.0), one),
            (std::vector<double>{0, 1 - std::sqrt(0.5), 1.0 / 3}));
}

TEST(FitSignature, ShapesOfTypicalSeries) {
  const ArrayXd x = ArrayXd::LinSpaced(200, -5, 5);
  // The line runs from −10 to 10, so it rises throughout but is not all positive.
  auto s = Engine::_signature(x, 2 * x);
  EXPECT_TRUE(s.mono_inc && s.monotonic && !s.mono_dec);
  EXPECT_FALSE(s.all_positive || s.exp_like || s.tl_like || s.sigmoid_like);

  // The centre 0.2 lies off the middle of the window, and the peak must still count as symmetric.
  s = Engine::_signature(x, m_gaussian(x, 3, 0.2, 0.8));
  EXPECT_TRUE(s.single_peak && s.symmetric);
  EXPECT_FALSE(s.heavy_tail || s.multi_peak || s.monotonic);

  s = Engine::_signature(x, m_lorentzian(x, 3, 0.0, 2.5));
  EXPECT_TRUE(s.single_peak && s.heavy_tail);

  // Centres four apart with widths of 0.5 leave a deep valley, so the two maxima can't merge into
  // one peak.
  s = Engine::_signature(x, m_double_gaussian(x, 3, -2, 0.5, 2, 2, 0.5));
  EXPECT_EQ(s.n_peaks, 2);
  EXPECT_TRUE(s.multi_peak && !s.single_peak);

  // sin(3x) over a range of 10 makes about 4.8 full periods.
  s = Engine::_signature(x, (3 * x).sin());
  EXPECT_TRUE(s.oscillatory);

  const ArrayXd t = ArrayXd::LinSpaced(200, 0.1, 10);
  // The curve falls from about 4.76 to 0.03 without reaching zero. The flags don't exclude each
  // other: one decay is exponential-like and thermal-lens-like at once.
  s = Engine::_signature(t, 5 * (-t / 2).exp());
  EXPECT_TRUE(s.exp_like && s.mono_dec && s.all_positive && s.tl_like);

  // Shifted down by 1, the step runs from about −1 to 1: the sigmoid flag must not depend on
  // positive values.
  s = Engine::_signature(x, m_sigmoid(x, 2, 3, 0.5) - 1.0);
  EXPECT_TRUE(s.sigmoid_like && !s.all_positive);

  // No step of a constant goes the wrong way, yet it must not count as monotonic.
  s = Engine::_signature(x, ArrayXd::Constant(200, 1.5));
  EXPECT_FALSE(s.monotonic || s.single_peak || s.oscillatory || s.exp_like);
}

TEST(FitPriority, OrderFollowsTheSignature) {
  const ModelRegistry reg = _all_models();
  Engine::ShapeSignature none;
  // With no flag set nothing is brought forward, so the order is the registry's own. This relies
  // on the flags of a new signature starting out false.
  auto order = Engine::_priority(none, reg);
  ASSERT_EQ(order.size(), 25u);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(order[i], reg[i].first);

  Engine::ShapeSignature s;
  // Set by hand to make several rules fire together. The thermal-lens rule comes first and already
  // places "Exp. Decaimento", so the exponential rule adds just its two remaining names.
  s.tl_like = s.all_positive = s.monotonic = s.exp_like = true;
  order = Engine::_priority(s, reg);
  EXPECT_EQ(
      first(order, 9),
      (std::vector<std::string>{"Lente Térmica (Shen)", "Lente Térmica + Offset", "Exp. Decaimento",
                                "Exp. Crescimento", "Exp. Esticada (KWW)", "Duplo Exponencial",
                                "Hill (Cooperatividade)", "Hipérbole (Michaelis)", "Log-Normal"}));
  // exp_like keeps the straight-line rule from firing, so "Linear" is the first leftover of the
  // registry, right after the nine names brought forward.
  EXPECT_EQ(order[9], "Linear");
  // Still 25 entries: a name picked by two rules must not appear twice.
  EXPECT_EQ(order.size(), 25u);

  Engine::ShapeSignature peak;
  peak.single_peak = true;
  EXPECT_EQ(first(Engine::_priority(peak, reg), 4),
            (std::vector<std::string>{"Gaussiano", "Lorentziano", "Quadrático", "Fano"}));
  // A heavy tail speaks against the Gaussian, which drops from first place to fourth.
  peak.heavy_tail = true;
  EXPECT_EQ(first(Engine::_priority(peak, reg), 4),
            (std::vector<std::string>{"Lorentziano", "Pseudo-Voigt", "Fano", "Gaussiano"}));
}

// Constant y: every R² is 0, the first converged model of each order wins. (Each search runs
// three models to the evaluation limit here, hence one test per search.)
void expect_constant_series_gives_linear(const char* kind) {
  const ArrayXd x = ArrayXd::LinSpaced(30, 0, 3);
  const FitResult r = Engine().apply_fit(x, ArrayXd::Constant(30, 2.0), kind);
  ASSERT_TRUE(r.params) << kind;
  EXPECT_EQ(r.model, "Linear") << kind;
  // Compared exactly: the value comes from the no-spread rule and not from a rounded quotient.
  EXPECT_EQ(r.r2, 0.0);
}
TEST(FitSearch, ConstantSeriesAutomatic) {
  expect_constant_series_gives_linear("Automático (Melhor Ajuste)");
}
TEST(FitSearch, ConstantSeriesShapeDriven) {
  expect_constant_series_gives_linear("Ajuste Inteligente (IA)");
}

TEST(FitSearch, EdgeCasesOfTheSearches) {
  const Engine e;
  // The range crosses zero, so the rules for positive data stay out and the monotonic rule puts
  // "Linear" first.
  const ArrayXd xs = ArrayXd::LinSpaced(101, -10, 10);
  FitResult r = e.apply_fit(xs, 2 * xs, "Ajuste Inteligente (IA)");
  ASSERT_TRUE(r.params);
  EXPECT_EQ(r.model, "Linear");
  EXPECT_NEAR((*r.params)[0], 2.0, 1e-10);
  EXPECT_GT(r.r2, 0.999999);

  // All positive and monotonic: the thermal-lens-like order runs first and its first
  // near-perfect fit stops the search before "Linear".
  const ArrayXd xp = ArrayXd::LinSpaced(100, 1, 100);
  r = e.apply_fit(xp, 2 * xp, "Ajuste Inteligente (IA)");
  ASSERT_TRUE(r.params);
  EXPECT_NE(r.model, "Linear");
  EXPECT_GT(r.r2, 0.998);

  const ArrayXd xg = ArrayXd::LinSpaced(200, -4, 6);
  const FitResult g = e.apply_fit(xg, m_gaussian(xg, 2.5, 1.0, 1.2), "Ajuste Inteligente (IA)");
  ASSERT_TRUE(g.params);
  EXPECT_EQ(g.model, "Gaussiano");
  EXPECT_NEAR((*g.params)[1], 1.0, 1e-8);
  // The width enters the Gaussian squared, so −1.2 draws the same curve and the fit may end on
  // either sign.
  EXPECT_NEAR(std::abs((*g.params)[2]), 1.2, 1e-8);
}

// The best of all on an exact quadratic: a polynomial reaches R² = 1 and earlier wins ties.
TEST(FitSearch, AutomaticKeepsTheEarliestBest) {
  const ArrayXd xs = ArrayXd::LinSpaced(101, -10, 10);
  // Cubic and quartic contain this curve with zero leading coefficients, so they can match it
  // equally well; a later model must be strictly better to replace an earlier one.
  const FitResult q =
      Engine().apply_fit(xs, 0.5 * xs.square() - xs + 3, "Automático (Melhor Ajuste)");
  ASSERT_TRUE(q.params);
  EXPECT_EQ(q.model, "Quadrático");
  EXPECT_NEAR(q.r2, 1.0, 1e-12);
  // The returned function and parameters are used together, as a caller would draw the curve.
  EXPECT_TRUE(q.func(xs, *q.params).isApprox(0.5 * xs.square() - xs + 3, 1e-9));
}

TEST(FitNamed, TooFewSamplesAndUnknownNames) {
  const Engine e;
  // Three samples are the border: a cubic has four parameters and fails, a quadratic has three and
  // passes through every point.
  const ArrayXd x = ArrayXd::LinSpaced(3, 0, 2);
  const ArrayXd y = (ArrayXd(3) << 1, 3, 2).finished();
  EXPECT_FALSE(e.apply_fit(x, y, "Cúbico").params);
  EXPECT_TRUE(e.apply_fit(x, y, "Quadrático").params);
  const FitResult r = e.apply_fit(x, y, "Automático (Melhor Ajuste)");
  ASSERT_TRUE(r.params);
  // Models with more parameters than samples drop out of the search without ending it.
  EXPECT_LE(r.params->size(), 3u);
  // Names are matched exactly, so "linear" in lower case is as unknown as a menu heading.
  for (const char* other :
       {"Nenhum", "Lente Térmica (Shen Completo)", "── Especiais ────────────", "linear", ""}) {
    const FitResult none = e.apply_fit(x, y, other);
    EXPECT_FALSE(none.params) << other;
    // The function is empty as well, so callers have to check params before they evaluate the
    // curve.
    EXPECT_FALSE(none.func) << other;
    EXPECT_TRUE(none.model.empty()) << other;
  }
}

TEST(FitBadInput, NeverCrashesOrHangs) {
  const Engine e;
  const ArrayXd empty;
  for (const char* kind : {"Ajuste Inteligente (IA)", "Automático (Melhor Ajuste)", "Gaussiano"}) {
    // An empty series is an error raised to the user, unlike a failed fit, which comes back as a
    // result without params.
    EXPECT_THROW(e.apply_fit(empty, empty, kind), UserError) << kind;
  }
  const ArrayXd one = ArrayXd::Constant(1, 1.0);
  // One sample is refused outright by the shape-driven search, while the best-of-all search and a
  // named model just find nothing to fit.
  EXPECT_THROW(e.apply_fit(one, one, "Ajuste Inteligente (IA)"), UserError);
  EXPECT_FALSE(e.apply_fit(one, one, "Automático (Melhor Ajuste)").params);
  EXPECT_FALSE(e.apply_fit(one, one, "Linear").params);

  ArrayXd x = ArrayXd::LinSpaced(60, 0, 6);
  ArrayXd y = m_gaussian(x, 1, 3, 1);
  // One NaN among 60 samples spoils the sum of squares of every model, so no fit may be reported.
  y[10] = kNaN;
  for (const char* kind : {"Ajuste Inteligente (IA)", "Automático (Melhor Ajuste)", "Gaussiano",
                           "Lente Térmica (Shen)"}) {
    EXPECT_FALSE(e.apply_fit(x, y, kind).params) << kind;
  }
  y[10] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(e.apply_fit(x, y, "Ajuste Inteligente (IA)").params);

  // Unsorted x: fits still work on the pairs.
  const ArrayXd xu = (ArrayXd(6) << 3, 1, 5, 0, 4, 2).finished();
  const FitResult lin = e.apply_fit(xu, 3 * xu - 1, "Linear");
  ASSERT_TRUE(lin.params);
  EXPECT_NEAR((*lin.params)[0], 3.0, 1e-9);
  // Just the absence of an exception is asked here; which model wins on unordered x is left open.
  EXPECT_NO_THROW(e.apply_fit(xu, 3 * xu - 1, "Ajuste Inteligente (IA)"));

  // A large series stays a plain fit.
  const ArrayXd xl = ArrayXd::LinSpaced(300000, 0, 1);
  const FitResult big = e.apply_fit(xl, 4 * xl + 1, "Linear");
  ASSERT_TRUE(big.params);
  EXPECT_NEAR((*big.params)[1], 1.0, 1e-9);
  const ArrayXd xg = ArrayXd::LinSpaced(200000, -5, 5);
  const FitResult peak = e.apply_fit(xg, m_gaussian(xg, 1.5, 0.5, 0.8), "Ajuste Inteligente (IA)");
  EXPECT_EQ(peak.model, "Gaussiano");

  // x still holds the 60 samples from above, against 3 values of y.
  EXPECT_THROW(e.apply_fit(x, ArrayXd::Zero(3), "Linear"), UserError);  // unequal lengths
}

TEST(FitTry, FailuresRaiseAndCustomModelsUseDifferences) {
  const ArrayXd x = ArrayXd::LinSpaced(40, 0, 4);
  const ArrayXd y = 3 * (-x / 1.5).exp() + 0.5;
  // A model that is not from the library is fitted with finite differences.
  const ModelFunction custom = [](const ArrayXd& t, const std::vector<double>& p) -> ArrayXd {
    return p[0] * (-t / p[1]).exp() + p[2];
  };
  // The start {1, 1, 0} is away from the true {3, 1.5, 0.5} in all three parameters, so the
  // differences have to steer the fit.
  auto [p, r2] = Engine::_try(custom, x, y, {1, 1, 0});
  EXPECT_NEAR(p[1], 1.5, 1e-6);
  EXPECT_NEAR(r2, 1.0, 1e-10);
  // Two samples can't fix three parameters. At this level the failure is an exception, whereas
  // apply_fit shows it by empty params.
  EXPECT_THROW(Engine::_try(custom, x.head(2), y.head(2), {1, 1, 0}), std::exception);
}

TEST(FitFormat, ResultText) {
  // R² is printed with six fixed decimals, parameters in scientific form with five.
  EXPECT_EQ(Engine::format_result("Linear", {2, -0.5}, 0.5),
            "Modelo: Linear\nR² = 0.500000\n──────────────────────────────\n"
            "  a = 2.00000e+00\n  b = -5.00000e-01");
  // A model without labels gets p0, p1 and so on, and 3e-120 shows that a three-digit exponent is
  // kept whole.
  EXPECT_EQ(Engine::format_result("Outro", {1, 2, 3e-120}, 0.25),
            "Modelo: Outro\nR² = 0.250000\n──────────────────────────────\n"
            "  p0 = 1.00000e+00\n  p1 = 2.00000e+00\n  p2 = 3.00000e-120");
  // Lines stop at the shorter of labels and values.
  EXPECT_EQ(Engine::format_result("Gaussiano", {1.0}, 1.0),
            "Modelo: Gaussiano\nR² = 1.000000\n──────────────────────────────\n  A = 1.00000e+00");
}

}  // namespace
}  // namespace veltrano

#include "core/experimental/model_kernels.h"

namespace veltrano {
namespace {

// Fano on a Gaussian peak: the best curve is the Lorentzian limit (q → ∞, A → 0), so the
// parameters crawl off forever. The fit must settle long before the evaluation limit, close to
// the best it could reach, instead of failing or spending all 30000 evaluations.
TEST(FitCrawl, ParametersRunningAwaySettle) {
  const ArrayXd x = ArrayXd::LinSpaced(2000, -5, 5);
  ArrayXd y = m_gaussian(x, 2.0, 0.3, 0.7);
  // The seed fixes the generator's sequence, but normal_distribution may turn it into different
  // values in another standard library, so the checks below leave margins.
  std::mt19937 gen(11);
  std::normal_distribution<double> noise(0.0, 0.02);
  for (double& v : y) v += noise(gen);
  numeric::LeastSquaresOptions opts;
  opts.max_evaluations = 30000;
  // The kernel is fitted directly because the number of evaluations is read from its own result.
  const auto res =
      kernels::fit_kernel(*kernels::kernel_for("Fano"), x, y, Engine::_p0_for("Fano", x, y), opts);
  // A tenth of the allowed evaluations: the fit must have stopped by its own rule and not by the
  // limit.
  EXPECT_LT(res.evaluations, 3000);
  const double r2 =
      Engine::_r2(y, m_fano(x, res.params[0], res.params[1], res.params[2], res.params[3]));
  const FitResult lor = Engine().apply_fit(x, y, "Lorentziano");
  // The Lorentzian is the limit the parameters run towards, so stopping early may cost at most
  // 0.002 of R² against it.
  EXPECT_GT(r2, lor.r2 - 2e-3);
  // From its start the double Gaussian crosses a long plateau before it drops onto the single
  // peak: not mistaken for a crawl.
  const FitResult g = Engine().apply_fit(x, y, "Gaussiano");
  const FitResult dg = Engine().apply_fit(x, y, "Duplo Gaussiano");
  ASSERT_TRUE(dg.params);
  // With one amplitude at zero the double Gaussian is the single one, so its best fit can't be
  // worse; 1e-6 allows for where the iteration stops.
  EXPECT_GT(dg.r2, g.r2 - 1e-6);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

using Engine = ExperimentalEngine;

// The tolerance is absolute near zero and relative for large values: 1e-12 for an expected 0,
// 9e-12 for 8. Sizes are compared first, since the loop indexes both vectors.
void expect_vectors_near(const std::vector<double>& got, const std::vector<double>& want,
                         const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-12 * (1 + std::abs(want[i]))) << what << " [" << i << "]";
  }
}

// Every row of the start-vector table on two fixtures: an ordinary one (x = 1…5, X = 4, s = √2,
// h = 3, A = 8 at μ = 2, ȳ = 2.4, C = −3, y₀ = 4, r < 0) and a degenerate one (all x equal,
// y₀ = 0, μ and h negative).
TEST(FitStartVectors, EveryRow) {
  using V = std::vector<double>;
  const double pi = std::numbers::pi, r2 = std::sqrt(2.0);
  const ArrayXd x = ArrayXd::LinSpaced(5, 1, 5);
  const ArrayXd y = (ArrayXd(5) << 4, 8, 2, 1, -3).finished();
  // r is negative and gets raised to 1e-6, so θ₀ = 1 − 0.001 = 0.999.
  const double th = 1 - std::sqrt(1e-6);
  // Double models split A = 8 as 0.6 and 0.4, giving 4.8 and 3.2, and place their peaks one s
  // either side of μ. The double exponential halves and doubles X/3 to 2/3 and 8/3. Waves start at
  // 2π/X = π/2. The last two rows have no entry and get the fallback.
  const std::vector<std::pair<std::string, V>> rows = {
      {"Linear", {1, 2.4}},
      {"Quadrático", {0, 1, 2.4}},
      {"Cúbico", {0, 0, 1, 2.4}},
      {"Quártico", {0, 0, 0, 1, 2.4}},
      {"Exp. Decaimento", {8, 4.0 / 3, -3}},
      {"Exp. Crescimento", {8, 4.0 / 3, -3}},
      {"Duplo Exponencial", {4.8, 2.0 / 3, 3.2, 8.0 / 3}},
      {"Exp. Esticada (KWW)", {8, 4.0 / 3, 1}},
      {"Gaussiano", {8, 2, r2}},
      {"Duplo Gaussiano", {4.8, 2 - r2, 0.7 * r2, 3.2, 2 + r2, 0.7 * r2}},
      {"Log-Normal", {8, std::log(2.0), r2}},
      {"Lorentziano", {8, 2, r2}},
      {"Duplo Lorentziano", {4.8, 2 - r2, 0.5 * r2, 3.2, 2 + r2, 0.5 * r2}},
      {"Pseudo-Voigt", {8, 2, r2, r2, 0.5}},
      {"Senoidal", {4, pi / 2, 0, 2.4}},
      {"Oscilação Amortecida", {8, 4.0 / 3, pi / 2, 0, -3}},
      {"Lei de Potência", {8, 1, -3}},
      {"Sigmoide", {8, 0.25, 3}},
      {"Tangente Hiperbólica", {4, 0.25, 3, 2.4}},
      {"Função Erro (Erf)", {4, 0.25, 3, 2.4}},
      {"Fano", {8, 2, r2, 1}},
      {"Hill (Cooperatividade)", {8, 3, 1.5}},
      {"Hipérbole (Michaelis)", {8, 3}},
      {"Lente Térmica (Shen)", {4, th, 2}},
      {"Lente Térmica + Offset", {4, th, 2, 0}},
      {"Lente Térmica (Shen Completo)", {1, 1}},
      {"── Especiais ────────────", {1, 1}},
  };
  for (const auto& [name, want] : rows)
    expect_vectors_near(Engine::_p0_for(name, x, y), want, name);
  // Ties the table to the registry: a start vector of the wrong length would give the fit too many
  // or too few parameters. A new model without a row gets two values and fails here unless it has
  // two labels; at() throws if it has no labels.
  for (const auto& [name, f] : _all_models()) {
    EXPECT_EQ(Engine::_p0_for(name, x, y).size(), PARAM_LABELS.at(name).size()) << name;
  }

  // X = 0 → 1, s = 0 → 1, τ₀ = 1/3, ω₀ = 2π; A = 5, μ = x at the first maximum = −2;
  // h = x₀ → t₀ = τ₀; y₀ = 0 → I = A, r = 0.5; ȳ = −4/3.
  const ArrayXd xd = ArrayXd::Constant(3, -2.0);
  const ArrayXd yd = (ArrayXd(3) << 0, -5, 1).finished();
  const double thd = 1 - std::sqrt(0.5);
  // Negative x is treated per model: the log-normal takes ln|−2|, Hill and Michaelis raise −2 to
  // 1e-10, and the sigmoid keeps −2 as its centre.
  const std::vector<std::pair<std::string, V>> degenerate = {
      {"Gaussiano", {5, -2, 1}},
      {"Log-Normal", {5, std::log(2.0), 1}},
      {"Senoidal", {2.5, 2 * pi, 0, -4.0 / 3}},
      {"Oscilação Amortecida", {5, 1.0 / 3, 2 * pi, 0, -5}},
      {"Sigmoide", {5, 1, -2}},
      {"Hill (Cooperatividade)", {5, 1e-10, 1.5}},
      {"Hipérbole (Michaelis)", {5, 1e-10}},
      {"Lente Térmica (Shen)", {5, thd, 1.0 / 3}},
      {"Lente Térmica + Offset", {5, thd, 1.0 / 3, 0}},
  };
  for (const auto& [name, want] : degenerate) {
    expect_vectors_near(Engine::_p0_for(name, xd, yd), want, name + " (degenerate)");
  }
  // μ = 0: the log-normal centre is ln 1e-10.
  const ArrayXd x0 = ArrayXd::LinSpaced(3, -1, 1);
  expect_vectors_near(Engine::_p0_for("Log-Normal", x0, (ArrayXd(3) << 1, 2, 1).finished()),
                      {2, std::log(1e-10), std::sqrt(2.0 / 3)}, "Log-Normal at μ = 0");
}

// One row per rule of the search order: the names it brings forward, then the rest of the
// registry in its own order.
TEST(FitPriority, EveryRule) {
  using S = Engine::ShapeSignature;
  using N = std::vector<std::string>;
  // Starts from a fresh signature, so a row sets just the flags it names and the rest stay at
  // their defaults.
  auto sig = [](auto set) {
    S s;
    set(s);
    return s;
  };
  // Heads of several rules are joined in rule order, as the row with oscillation, two peaks and a
  // sigmoid shows. Pairs of rows show one flag silencing another: "monotonic" alone brings
  // "Linear" forward, with exp_like it doesn't.
  const std::vector<std::tuple<const char*, S, N>> rows = {
      {"oscillatory",
       sig([](S& s) { s.oscillatory = true; }),
       {"Senoidal", "Oscilação Amortecida"}},
      {"symmetric peak",
       sig([](S& s) { s.single_peak = s.symmetric = true; }),
       {"Gaussiano", "Pseudo-Voigt", "Lorentziano"}},
      {"symmetric heavy-tailed peak",
       sig([](S& s) { s.single_peak = s.symmetric = s.heavy_tail = true; }),
       {"Lorentziano", "Pseudo-Voigt", "Fano", "Gaussiano"}},
      {"multi_peak",
       sig([](S& s) { s.multi_peak = true; }),
       {"Duplo Gaussiano", "Duplo Lorentziano"}},
      {"exp_like",
       sig([](S& s) { s.exp_like = true; }),
       {"Exp. Decaimento", "Exp. Esticada (KWW)", "Duplo Exponencial"}},
      {"sigmoid_like",
       sig([](S& s) { s.sigmoid_like = true; }),
       {"Sigmoide", "Tangente Hiperbólica", "Função Erro (Erf)"}},
      {"monotonic", sig([](S& s) { s.monotonic = true; }), {"Linear", "Lei de Potência", "Cúbico"}},
      {"monotonic, all positive",
       sig([](S& s) { s.monotonic = s.all_positive = true; }),
       {"Linear", "Lei de Potência", "Cúbico", "Hill (Cooperatividade)", "Hipérbole (Michaelis)",
        "Log-Normal"}},
      {"monotonic, exp_like",
       sig([](S& s) { s.monotonic = s.exp_like = true; }),
       {"Exp. Decaimento", "Exp. Esticada (KWW)", "Duplo Exponencial"}},
      {"all positive only", sig([](S& s) { s.all_positive = true; }), {}},
      {"oscillatory, two peaks, sigmoid",
       sig([](S& s) { s.oscillatory = s.multi_peak = s.sigmoid_like = true; }),
       {"Senoidal", "Oscilação Amortecida", "Duplo Gaussiano", "Duplo Lorentziano", "Sigmoide",
        "Tangente Hiperbólica", "Função Erro (Erf)"}},
      {"tl_like, monotonic, all positive",
       sig([](S& s) { s.tl_like = s.monotonic = s.all_positive = true; }),
       {"Lente Térmica (Shen)", "Lente Térmica + Offset", "Exp. Decaimento", "Exp. Crescimento",
        "Hill (Cooperatividade)", "Hipérbole (Michaelis)", "Log-Normal"}},
  };
  const ModelRegistry reg = _all_models();
  for (const auto& [what, s, head] : rows) {
    const N order = Engine::_priority(s, reg);
    // The expected order is the head followed by every registry name not in it, so comparing whole
    // lists also catches lost, repeated or reshuffled names.
    N want = head;
    for (const auto& [name, f] : reg) {
      if (std::find(want.begin(), want.end(), name) == want.end()) want.push_back(name);
    }
    EXPECT_EQ(order, want) << what;
  }
}

// The shape-driven search returns the first name in its order whose R² exceeds 0.998, even when
// a later one would fit better: on the positive straight line the plain thermal-lens model
// (R² ≈ 0.9993) ends the search before its offset variant (R² ≈ 0.999999) is tried.
TEST(FitSearch, StopsAtTheFirstNearPerfectFit) {
  const Engine e;
  const ArrayXd x = ArrayXd::LinSpaced(100, 1, 100);
  const ArrayXd y = 2 * x;
  // Rebuilds the order the search should follow, so a changed shape rule fails here and not as a
  // puzzling winner below.
  const auto order = Engine::_priority(Engine::_signature(x, y), _all_models());
  ASSERT_EQ(order.front(), "Lente Térmica (Shen)");
  const FitResult r = e.apply_fit(x, y, "Ajuste Inteligente (IA)");
  ASSERT_TRUE(r.params);
  EXPECT_EQ(r.model, "Lente Térmica (Shen)");
  EXPECT_GT(r.r2, 0.998);
  // Lies between the two R² values, so a result from the offset variant would fail.
  EXPECT_LT(r.r2, 0.9999);
  EXPECT_EQ(r.params->size(), 3u);
}

}  // namespace
}  // namespace veltrano
