#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/experimental/signal.h"
#include "core/experimental_engine.h"
#include "error_text.h"
#include "numeric/polyfit.h"
#include "numeric/smoothing_spline.h"

using Eigen::ArrayXd;
using veltrano::ExperimentalEngine;
using veltrano::UserError;
namespace ex = veltrano::experimental;

namespace {

ArrayXd arr(std::initializer_list<double> v) {
  ArrayXd a(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double d : v) a[i++] = d;
  return a;
}

void expect_all_near(const ArrayXd& got, const ArrayXd& want, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (Eigen::Index i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "index " << i;
}

using veltrano::testing::error_of;

ArrayXd noisy(int n, unsigned seed = 1) {
  ArrayXd y(n);
  unsigned s = seed;
  for (int i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    y[i] = std::sin(0.05 * i) + 0.2 * ((s >> 16) % 1000) / 1000.0;
  }
  return y;
}

}  // namespace

TEST(Integral, SimpsonCasesAndRunningTrapezoid) {
  const ArrayXd x = arr({0, 1, 2});
  EXPECT_DOUBLE_EQ(ExperimentalEngine::calculate_integral(x, arr({1, 1, 1})), 2.0);
  expect_all_near(ex::running_integral(x, arr({1, 1, 1})), arr({0, 1, 2}));
  // Simpson with Cartwright's end correction is exact for quadratics on any spacing, even n.
  const ArrayXd xe = arr({0, 0.3, 1.0, 1.2, 2.1, 3.0});
  const ArrayXd q = 2 * xe.square() - xe + 1;
  EXPECT_NEAR(ExperimentalEngine::calculate_integral(xe, q), 2 * 9.0 - 4.5 + 3.0, 1e-12);
  EXPECT_NEAR(ExperimentalEngine::calculate_integral(xe.head(5), q.head(5)),
              2 * std::pow(2.1, 3) / 3 - 2.1 * 2.1 / 2 + 2.1, 1e-12);
  // Fewer than three samples: the trapezoid, then nothing.
  EXPECT_DOUBLE_EQ(ExperimentalEngine::calculate_integral(arr({0, 2}), arr({1, 3})), 4.0);
  EXPECT_DOUBLE_EQ(ExperimentalEngine::calculate_integral(arr({5}), arr({7})), 0.0);
  expect_all_near(ex::running_integral(arr({0, 1, 3}), arr({0, 2, 2})), arr({0, 1, 5}));
}

TEST(Derivative, CentralInsideOneSidedAtEnds) {
  const ArrayXd x = arr({0, 1, 3, 4});
  const auto [dx, dy] = ExperimentalEngine::calculate_derivative(x, x.square());
  expect_all_near(dx, x);
  expect_all_near(dy, arr({1, 2, 6, 7}));  // exact 2x inside; first differences at the ends
  EXPECT_EQ(error_of([] { ExperimentalEngine::calculate_derivative(arr({1}), arr({1})); }),
            "A derivada precisa de ao menos 2 pontos.");
}

TEST(Smoothing, WindowRules) {
  // A cubic is reproduced exactly by an order-3 filter, so any run leaves it unchanged; a
  // noisy series shows whether the filter ran and with which window.
  struct Case {
    int n;
    double window;
    int used;  // 0: unchanged
  } cases[] = {{30, 10, 11}, {30, 3, 5}, {60, 51, 51}, {9, 11, 0},     {10, 11, 9},
               {4, 11, 0},   {2, 11, 0}, {11, 11, 0},  {12, 11.9, 11}, {30, -4, 5}};
  for (const auto& c : cases) {
    const ArrayXd y = noisy(c.n);
    const ArrayXd out = ExperimentalEngine::smooth_data(y, c.window);
    if (c.used == 0) {
      EXPECT_TRUE((out == y).all()) << c.n << " " << c.window;
      continue;
    }
    for (int w = 5; w <= 51; w += 2) {
      if (w > c.n) break;
      const ArrayXd ref = ExperimentalEngine::smooth_data(y, w);
      EXPECT_EQ((out - ref).abs().maxCoeff() == 0, w == c.used)
          << c.n << " " << c.window << " " << w;
    }
  }
  const ArrayXd x = ArrayXd::LinSpaced(40, -2, 3);
  const ArrayXd cubic = x.cube() - 2 * x + 1;
  expect_all_near(ExperimentalEngine::smooth_data(cubic, 11), cubic, 1e-10);
}

TEST(Normalisation, RulesBySubstring) {
  const ArrayXd x = arr({0, 1, 2});
  struct Case {
    const char* method;
    ArrayXd y, want;
  } cases[] = {
      {"Pico (máx = 1)", arr({-4, 2, 1}), arr({-1, 0.5, 0.25})},
      {"Área unitária", arr({-1, -1, -1}), arr({0.5, 0.5, 0.5})},  // negative area flips
      {"Area", arr({2, 2, 2}), arr({0.5, 0.5, 0.5})},
      {"Min-Max [0,1]", arr({1, 3, 2}), arr({0, 1, 0.5})},
      {"Min-Max", arr({7, 7, 7}), arr({7, 7, 7})},  // constant: unchanged
      {"Z-Score", arr({1, 2, 3}), arr({-std::sqrt(1.5), 0, std::sqrt(1.5)})},
      {"Z-Score", arr({2, 2, 2}), arr({2, 2, 2})},
      {"Pico", arr({0, 0, 0}), arr({0, 0, 0})},
      {"Área", arr({1, 0, -1}), arr({1, 0, -1})},  // zero area: unchanged
      {"Nenhuma", arr({5, 6, 7}), arr({5, 6, 7})},
      {"Pico Área", arr({-4, 2, 1}), arr({-1, 0.5, 0.25})},  // first rule in order wins
  };
  for (const auto& c : cases) expect_all_near(ex::normalize(x, c.y, c.method), c.want);
}

TEST(Baseline, LinearPolynomialAndUnknown) {
  const ArrayXd x = ArrayXd::LinSpaced(30, 0, 29);
  const ArrayXd y = (0.3 * x).sin() + 4.0;
  // First and last equal: the constant goes.
  const ArrayXd ends_equal = (ArrayXd(30) << 2.0, y.segment(1, 28), 2.0).finished();
  expect_all_near(ExperimentalEngine::correct_baseline(x, ends_equal, "Linear  (ponto a ponto)"),
                  ends_equal - 2.0);
  const ArrayXd line = 3 * x - 1;
  expect_all_near(ExperimentalEngine::correct_baseline(x, line + y - y, "Linear"),
                  ArrayXd::Zero(30), 1e-12);
  // The cubic through the first 5 and last 5 samples only: a bump in the middle survives.
  ArrayXd bump = 0.01 * x.cube() - x;
  for (int i = 10; i < 20; ++i) bump[i] += 5.0;
  const ArrayXd out = ExperimentalEngine::correct_baseline(x, bump, "Polinomial Grau 3");
  for (int i : {0, 4, 25, 29}) EXPECT_NEAR(out[i], 0.0, 1e-9);
  for (int i = 10; i < 20; ++i) EXPECT_NEAR(out[i], 5.0, 1e-9);
  expect_all_near(ExperimentalEngine::correct_baseline(x, y, "Nenhum"), y, 0);
}

TEST(Baseline, MinimumEnvelopeWindowAndSplineBound) {
  // 100 samples use a window of 5, 1000 samples one of 50: a one-sample dip widens to the
  // window in the envelope, which the smoothing then follows within its residual bound.
  for (const int n : {100, 1000}) {
    const ArrayXd x = ArrayXd::LinSpaced(n, 0, 1);
    ArrayXd y = ArrayXd::Constant(n, 1000.0);
    const ArrayXd out = ExperimentalEngine::correct_baseline(x, y, "Mínimo Local");
    expect_all_near(out, ArrayXd::Zero(n), 1e-6);  // a flat series has a flat baseline
  }
  const int n = 400;
  const ArrayXd x = ArrayXd::LinSpaced(n, 0, 10);
  const ArrayXd base = 50 * (0.3 * x).sin() + 100;
  ArrayXd y = base + 10 * noisy(n, 7);
  for (int i = 185; i < 195; ++i) y[i] += 300;  // a peak narrower than the window (20)
  const ArrayXd corrected = ExperimentalEngine::correct_baseline(x, y, "Mínimo");
  const ArrayXd baseline = y - corrected;
  EXPECT_GT(corrected.segment(185, 10).minCoeff(), 250);  // the peak stays
  EXPECT_LT((baseline - base).abs().maxCoeff(), 15);
}

TEST(Baseline, MinimumWindowShowsWhenTheSplineCannotBeBuilt) {
  // A repeated x leaves no spline, so the raw envelope is subtracted: a one-sample dip spreads
  // over exactly the window, 5 samples of 100 and 50 of 1000.
  for (const auto& [n, w] : {std::pair{100, 5}, std::pair{1000, 50}}) {
    ArrayXd x = ArrayXd::LinSpaced(n, 0, n - 1);
    x[3] = x[2];
    ArrayXd y = ArrayXd::Zero(n);
    y[n / 2] = -10;
    const ArrayXd out = ExperimentalEngine::correct_baseline(x, y, "Mínimo Local");
    EXPECT_EQ((out == 10).count(), w - 1) << n;
    EXPECT_EQ(out[n / 2], 0);
  }
}

TEST(SmoothingSpline, MeetsTheResidualBoundTightly) {
  const int n = 300;
  const ArrayXd x = ArrayXd::LinSpaced(n, 0, 30).square() / 30;  // uneven spacing
  const ArrayXd y = 20 * (0.4 * x).sin() + 3 * noisy(n, 3);
  const auto g = veltrano::numeric::smoothing_spline(x, y, n);
  ASSERT_TRUE(g.has_value());
  const double res = (*g - y).square().sum();
  EXPECT_LE(res, n);
  EXPECT_GE(res, n * (1 - 1e-6));
  // A bound the straight line already meets gives the least-squares line.
  const ArrayXd near_line = 2 * x + 0.001 * noisy(n, 5);
  const auto l = veltrano::numeric::smoothing_spline(x, near_line, n);
  ASSERT_TRUE(l.has_value());
  expect_all_near(*l, veltrano::numeric::Polynomial::fit(x, near_line, 1)(x), 1e-9);
  // No spline without strictly increasing x.
  ArrayXd xr = x;
  xr[5] = xr[4];
  EXPECT_FALSE(veltrano::numeric::smoothing_spline(xr, y, n).has_value());
}

TEST(Baseline, AlsFollowsTheLowerEnvelopeAndScales) {
  const int n = 2000;
  const ArrayXd x = ArrayXd::LinSpaced(n, 0, 1);
  const ArrayXd base = 3 + 2 * x + x.square();
  ArrayXd y = base;
  for (int i = 0; i < n; ++i) y[i] += 10 * std::exp(-std::pow((i - 1000) / 20.0, 2));
  const ArrayXd out = ExperimentalEngine::correct_baseline(x, y, "ALS (Assimétrico)", 1e5);
  EXPECT_NEAR(out[100], 0, 0.05);
  EXPECT_NEAR(out[1000], 10, 0.5);
  expect_all_near(ExperimentalEngine::_als_baseline(x, y, 1e5, 0.01, 15), out, 0);
  // Tiny inputs do not fail: two samples have no second difference.
  expect_all_near(ExperimentalEngine::_als_baseline(arr({0, 1}), arr({3, 4})), arr({0, 0}));
}

TEST(ManualBaseline, OrderedPointsHeldBeyondTheEnds) {
  const ArrayXd b =
      ExperimentalEngine::compute_manual_baseline(arr({-5, 5, 20}), {{10, 1}, {0, 3}});
  expect_all_near(b, arr({3, 2, 1}));
  EXPECT_EQ(error_of([] {
              ExperimentalEngine::compute_manual_baseline(arr({1}), {{1, 1}});
            }),
            "São necessários ao menos 2 pontos para o baseline manual.");
}
