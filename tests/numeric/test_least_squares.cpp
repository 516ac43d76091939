#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "numeric/cancel.h"
#include "numeric/least_squares.h"
#include "numeric/parallel.h"

namespace veltrano::numeric {
namespace {

// Marks a side of a parameter's range as unbounded.
const double kInf = std::numeric_limits<double>::infinity();

// Rosenbrock as residuals: (10·(p1 − p0²), 1 − p0), with its exact Jacobian.
bool rosenbrock(const double* p, double* r, double* J) {
  r[0] = 10 * (p[1] - p[0] * p[0]);
  r[1] = 1 - p[0];
  // J may be null when just the residuals are wanted, so it is tested before writing.
  if (J) {
    J[0] = -20 * p[0];  // column-major: ∂r/∂p0, then ∂r/∂p1
    J[1] = -1;
    J[2] = 10;
    J[3] = 0;
  }
  return true;
}

TEST(LeastSquares, UnboundedAndBoundedRosenbrock) {
  const LeastSquaresResult free = solve_least_squares(rosenbrock, 2, {-1.2, 1.0}, {});
  EXPECT_NEAR(free.params[0], 1.0, 1e-10);
  EXPECT_NEAR(free.params[1], 1.0, 1e-10);
  EXPECT_NEAR(free.cost, 0.0, 1e-20);

  // scipy.optimize.least_squares (trf, scipy 1.10.1) with p0 ≤ 0.5: [0.5, 0.25], cost 0.125.
  LeastSquaresOptions box;
  box.bounds = Bounds{{-kInf, -kInf}, {0.5, kInf}};
  const LeastSquaresResult b = solve_least_squares(rosenbrock, 2, {-1.2, 1.0}, box);
  // With p0 held at 0.5, p1 = 0.25 zeroes the first residual and the second stays at 0.5. The cost
  // is half the sum of squares: 0.5 * 0.25 = 0.125.
  EXPECT_NEAR(b.params[0], 0.5, 1e-9);
  EXPECT_NEAR(b.params[1], 0.25, 1e-8);
  EXPECT_NEAR(b.cost, 0.125, 1e-10);
}

TEST(LeastSquares, ActiveBoundMatchesScipy) {
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(30, 0, 4);
  // The data follow the model exactly with parameters 3, 1.5 and 0.5. The lower bound of 2 on the
  // second one shuts out that answer and leaves a nonzero cost.
  const Eigen::ArrayXd y = 3 * (-x / 1.5).exp() + 0.5;
  const CurveModel model = [](const Eigen::ArrayXd& t, const std::vector<double>& p) {
    // Building an ArrayXd evaluates the expression here. Returned as it is, an Eigen expression
    // could refer to temporaries that are gone after the return.
    return Eigen::ArrayXd(p[0] * (-t / p[1]).exp() + p[2]);
  };
  LeastSquaresOptions box;
  box.bounds = Bounds{{0, 2, -kInf}, {kInf, 10, kInf}};
  // scipy 1.10.1 least_squares(trf) from [1, 2.5, 0]: τ rests on its bound 2.
  const LeastSquaresResult r = curve_fit(model, x, y, {1, 2.5, 0}, box);
  EXPECT_NEAR(r.params[0], 3.1673145338336286, 1e-6);
  EXPECT_NEAR(r.params[1], 2.0, 1e-9);
  EXPECT_NEAR(r.params[2], 0.18197837568694722, 1e-6);
  EXPECT_NEAR(r.cost, 0.058655160587871624, 1e-9);

  // Without bounds the fit recovers the decay constant 1.5 that generated the data.
  const LeastSquaresResult u = curve_fit(model, x, y, {1, 1, 0}, {});
  EXPECT_NEAR(u.params[1], 1.5, 1e-7);
}

// Tall problems reach Ceres compressed; a rank-deficient Jacobian (two parameters acting as
// their sum) takes the QR route and still converges on the determined combination.
TEST(LeastSquares, RankDeficientTallProblem) {
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(500, -1, 2);
  const Eigen::ArrayXd y = 1.75 * x - 0.5;
  const ResidualFunction f = [&](const double* p, double* r, double* J) {
    for (Eigen::Index i = 0; i < x.size(); ++i) {
      r[i] = (p[0] + p[1]) * x[i] + p[2] - y[i];
      if (J) {
        // Column-major storage with 500 rows puts parameter c's derivatives at offset 500 * c. The
        // first two columns are identical, which makes the Jacobian rank-deficient.
        J[i] = x[i];
        J[i + 500] = x[i];
        J[i + 1000] = 1;
      }
    }
    return true;
  };
  const LeastSquaresResult res = solve_least_squares(f, 500, {0.3, 0.2, 0.0}, {});
  // Just the sum is checked, because any split of 1.75 between the two parameters fits equally
  // well.
  EXPECT_NEAR(res.params[0] + res.params[1], 1.75, 1e-10);
  EXPECT_NEAR(res.params[2], -0.5, 1e-10);
  EXPECT_NEAR(res.cost, 0.0, 1e-18);
}

TEST(LeastSquares, RejectsWhatItCannotSolve) {
  struct Case {
    const char* what;
    std::vector<double> p0;
    LeastSquaresOptions opts;
    const char* message;
  };
  LeastSquaresOptions outside;
  // The start's first parameter, -1.2, lies below the lower bound 0.
  outside.bounds = Bounds{{0, 0}, {0.5, 2}};
  LeastSquaresOptions empty_box;
  // Equal bounds count as an empty range, even though the start value 0 sits on both.
  empty_box.bounds = Bounds{{0, 0}, {0, 2}};
  LeastSquaresOptions tiny;
  tiny.max_evaluations = 3;
  const std::vector<Case> cases{
      {"start outside", {-1.2, 1.0}, outside, "ponto de partida fora dos limites"},
      {"empty range",
       {0, 1.0},
       empty_box,
       "limites inferiores devem ser menores que os superiores"},
      {"budget", {-1.2, 1.0}, tiny, "o ajuste não convergiu em 3 avaliações do modelo"},
      {"NaN start", {NAN, 1.0}, {}, "ponto de partida não finito"},
  };
  for (const Case& c : cases) {
    try {
      solve_least_squares(rosenbrock, 2, c.p0, c.opts);
      // Reached when the call returns without throwing, so a missing error fails the test.
      ADD_FAILURE() << c.what;
    } catch (const FitError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  // The start itself is finite here; the residual evaluated at it is not, and that must be refused
  // too.
  const ResidualFunction nan_at_start = [](const double*, double* r, double*) {
    r[0] = NAN;
    return true;
  };
  EXPECT_THROW(solve_least_squares(nan_at_start, 1, {1.0}, {}), FitError);
  EXPECT_THROW(solve_least_squares(rosenbrock, 1, {1.0, 1.0}, {}), FitError);  // m < k
}

TEST(LeastSquares, CurveFitChecksItsData) {
  const CurveModel line = [](const Eigen::ArrayXd& t, const std::vector<double>& p) {
    return Eigen::ArrayXd(p[0] * t + p[1]);
  };
  Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(5, 0, 4);
  Eigen::ArrayXd y = 2 * x + 1;
  const LeastSquaresResult r = curve_fit(line, x, y, {0, 0}, {});
  EXPECT_NEAR(r.params[0], 2, 1e-9);
  EXPECT_NEAR(r.params[1], 1, 1e-9);
  // One evaluation at the start plus one for each of the two parameters' difference quotients
  // makes at least 3.
  EXPECT_GE(r.evaluations, 3);
  y[2] = NAN;
  EXPECT_THROW(curve_fit(line, x, y, {0, 0}, {}), FitError);
  // One sample cannot determine two parameters.
  EXPECT_THROW(curve_fit(line, x.head(1), x.head(1), {0, 0}, {}), FitError);
  // The evaluation limit counts the difference quotients too.
  LeastSquaresOptions two;
  two.max_evaluations = 2;
  // The values are computed afresh because y still holds the NaN, which would throw whatever the
  // limit.
  EXPECT_THROW(curve_fit(line, x, 2 * x + 1, {0, 0}, two), FitError);
}

}  // namespace
}  // namespace veltrano::numeric

namespace veltrano::numeric {
namespace {

// Whatever the evaluation limit, a bounded fit either fails or returns its converged answer,
// also when the limit runs out while the parameters resting on a bound are held there and the
// others finish.
TEST(LeastSquares, EveryLimitFailsOrConverges) {
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(30, 0, 4);
  const Eigen::ArrayXd y = 3 * (-x / 1.5).exp() + 0.5;
  const ResidualFunction f = [&](const double* p, double* r, double* J) {
    const Eigen::ArrayXd e = (-x / p[1]).exp();
    Eigen::Map<Eigen::ArrayXd>(r, 30) = p[0] * e + p[2] - y;
    if (J) {
      Eigen::Map<Eigen::ArrayXd>(J, 30) = e;
      // The derivative of p0 * exp(-x / p1) with respect to p1 is p0 * exp(-x / p1) * x / p1².
      Eigen::Map<Eigen::ArrayXd>(J + 30, 30) = p[0] * e * x / (p[1] * p[1]);
      Eigen::Map<Eigen::ArrayXd>(J + 60, 30) = 1.0;
    }
    return true;
  };
  LeastSquaresOptions box;
  box.bounds = Bounds{{0, 2, -kInf}, {kInf, 10, kInf}};
  const LeastSquaresResult full = solve_least_squares(f, 30, {1, 2.5, 0}, box);
  // Exact equality: the parameter must rest on its bound, not merely near it, so that the loop
  // below covers limits running out in that state.
  ASSERT_EQ(full.params[1], 2.0);
  // Runs up to the count the full fit used, so limits that cut it short at each stage are tried.
  for (int limit = 1; limit <= full.evaluations; ++limit) {
    LeastSquaresOptions o = box;
    o.max_evaluations = limit;
    try {
      const LeastSquaresResult r = solve_least_squares(f, 30, {1, 2.5, 0}, o);
      EXPECT_LE(r.evaluations, limit);
      for (int i = 0; i < 3; ++i) {
        // The tolerance is relative with an absolute floor: for the parameter at 2 it is 1e-9 * 3.
        EXPECT_NEAR(r.params[i], full.params[i], 1e-9 * (1 + std::abs(full.params[i])))
            << "limit " << limit << " parameter " << i;
      }
    } catch (const FitError&) {
    }
  }
  // The same through curve_fit, whose difference quotients count too.
  const CurveModel model = [](const Eigen::ArrayXd& t, const std::vector<double>& p) {
    return Eigen::ArrayXd(p[0] * (-t / p[1]).exp() + p[2]);
  };
  // The reference is curve_fit's own result, since difference quotients may end at slightly
  // different values and take another number of evaluations.
  const LeastSquaresResult cf = curve_fit(model, x, y, {1, 2.5, 0}, box);
  ASSERT_EQ(cf.params[1], 2.0);
  for (int limit = 1; limit <= cf.evaluations; ++limit) {
    LeastSquaresOptions o = box;
    o.max_evaluations = limit;
    try {
      const LeastSquaresResult r = curve_fit(model, x, y, {1, 2.5, 0}, o);
      EXPECT_LE(r.evaluations, limit);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.params[i], cf.params[i], 1e-9 * (1 + std::abs(cf.params[i])))
            << "curve_fit limit " << limit << " parameter " << i;
      }
    } catch (const FitError&) {
    }
  }
}

// Forming the Jacobian ahead at cost evaluations (for residuals that are the same with and
// without it) changes only which evaluations form it: the same iterates, the same parameters to
// the last bit, the same count of evaluations. A Lorentzian started far from its peak has its
// first steps rejected and most later ones accepted, so forming ahead stops and resumes.
TEST(LeastSquares, FormingTheJacobianAheadLeavesTheSolveAlone) {
  const Eigen::Index m = 3000;
  const Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(m, -10.0, 10.0);
  const Eigen::ArrayXd y = 2.0 / (1.0 + (x - 1.5).square() / 0.49) + 0.01 * (3.0 * x).sin();
  int calls = 0, with_jacobian = 0;
  const RowResidualFunction f = [&](const double* p, Eigen::Index lo, Eigen::Index n, double* r,
                                    double* J, Eigen::Index ld) {
    ++calls;
    if (J != nullptr) ++with_jacobian;
    for (Eigen::Index i = 0; i < n; ++i) {
      const double d = x[lo + i] - p[1], q = 1.0 / (d * d + p[2] * p[2]);
      const double L = p[2] * p[2] * q;
      r[i] = p[0] * L - y[lo + i];
      if (J != nullptr) {
        J[i] = L;
        J[i + ld] = 2.0 * p[0] * d * L * q;
        J[i + 2 * ld] = 2.0 * p[0] * p[2] * d * d * q * q;
      }
    }
    return true;
  };
  LeastSquaresOptions opts;
  opts.max_evaluations = 400;
  const LeastSquaresResult plain = solve_least_squares_rows(f, m, {0.3, -8.0, 0.2}, opts, false);
  const int plain_calls = calls, plain_jacobians = with_jacobian;
  calls = with_jacobian = 0;
  const LeastSquaresResult ahead = solve_least_squares_rows(f, m, {0.3, -8.0, 0.2}, opts, true);
  ASSERT_EQ(plain.params.size(), ahead.params.size());
  for (std::size_t j = 0; j < plain.params.size(); ++j) {
    EXPECT_EQ(std::memcmp(&plain.params[j], &ahead.params[j], sizeof(double)), 0) << j;
  }
  EXPECT_EQ(std::memcmp(&plain.cost, &ahead.cost, sizeof(double)), 0);
  EXPECT_EQ(plain.evaluations, ahead.evaluations);
  EXPECT_NEAR(ahead.params[1], 1.5, 1e-2);
  // Forming ahead took the place of separate evaluations, though it made more with the Jacobian.
  EXPECT_LT(calls, plain_calls);
  EXPECT_GE(with_jacobian, plain_jacobians);
}

// A Lorentzian far from its start, over rows: a solve of many evaluations.
struct FarLorentzian {
  Eigen::Index m = 3000;
  Eigen::ArrayXd x = Eigen::ArrayXd::LinSpaced(m, -10.0, 10.0);
  Eigen::ArrayXd y = 2.0 / (1.0 + (x - 1.5).square() / 0.49) + 0.01 * (3.0 * x).sin();
  bool rows(const double* p, Eigen::Index lo, Eigen::Index n, double* r, double* J,
            Eigen::Index ld) const {
    for (Eigen::Index i = 0; i < n; ++i) {
      const double d = x[lo + i] - p[1], q = 1.0 / (d * d + p[2] * p[2]);
      const double L = p[2] * p[2] * q;
      r[i] = p[0] * L - y[lo + i];
      if (J != nullptr) {
        J[i] = L;
        J[i + ld] = 2.0 * p[0] * d * L * q;
        J[i + 2 * ld] = 2.0 * p[0] * p[2] * d * d * q * q;
      }
    }
    return true;
  }
};

// A cancel of the running work stops every solver at the call during which it came: nothing
// of the problem is evaluated after it, and the solve gives no parameters. A token that is
// never cancelled changes no bit of the result.
TEST(LeastSquares, ACancelStopsTheSolveAtOnce) {
  const FarLorentzian d;
  const std::vector<double> p0{0.3, -8.0, 0.2};
  LeastSquaresOptions box;
  box.bounds = Bounds{{0, -10, 1e-3}, {10, 10, 10}};
  struct Solver {
    const char* what;
    // The solve, with `call` run at the start of every call into the problem.
    std::function<LeastSquaresResult(const std::function<void()>& call)> run;
  };
  const auto whole = [&](const LeastSquaresOptions& o) {
    return [&d, &p0, o](const std::function<void()>& call) {
      const ResidualFunction f = [&](const double* p, double* r, double* J) {
        call();
        return d.rows(p, 0, d.m, r, J, d.m);
      };
      return solve_least_squares(f, static_cast<int>(d.m), p0, o);
    };
  };
  // 40,000 rows: ten blocks per evaluation.
  FarLorentzian big;
  big.m = 40000;
  big.x = Eigen::ArrayXd::LinSpaced(big.m, -10.0, 10.0);
  big.y = 2.0 / (1.0 + (big.x - 1.5).square() / 0.49);
  const auto blocks = [&](const std::function<void()>& call) {
    const RowResidualFunction f = [&](const double* p, Eigen::Index lo, Eigen::Index n, double* r,
                                      double* J, Eigen::Index ld) {
      call();
      return big.rows(p, lo, n, r, J, ld);
    };
    return solve_least_squares_rows(f, static_cast<int>(big.m), p0, {}, true);
  };
  const auto finite_differences = [&](const std::function<void()>& call) {
    const CurveModel model = [&](const Eigen::ArrayXd& t, const std::vector<double>& p) {
      call();
      return Eigen::ArrayXd(p[0] * p[2] * p[2] / ((t - p[1]).square() + p[2] * p[2]));
    };
    return curve_fit(model, d.x, d.y, p0, {});
  };
  const std::vector<Solver> solvers = {{"whole", whole(LeastSquaresOptions{})},
                                       {"whole, bounded", whole(box)},
                                       {"blocks", blocks},
                                       {"finite differences", finite_differences}};
  // Serial, so that the calls come in one order.
  const int helpers = set_max_helpers(0);
  for (const Solver& s : solvers) {
    SCOPED_TRACE(s.what);
    int calls = 0;
    const LeastSquaresResult plain = s.run([&] { ++calls; });
    ASSERT_GT(calls, 20);
    {
      CancelToken never;
      const CancelScope scope(&never);
      const LeastSquaresResult same = s.run([] {});
      ASSERT_EQ(same.params.size(), plain.params.size());
      EXPECT_EQ(std::memcmp(same.params.data(), plain.params.data(),
                            sizeof(double) * plain.params.size()),
                0);
      EXPECT_EQ(same.evaluations, plain.evaluations);
    }
    for (const int at : {1, 7, calls / 2}) {
      CancelToken token;
      const CancelScope scope(&token);
      int seen = 0;
      EXPECT_THROW(s.run([&] {
        if (++seen == at) token.cancel();
      }),
                   SolveCancelled)
          << at;
      EXPECT_EQ(seen, at);
    }
  }
  set_max_helpers(helpers);
}

}  // namespace
}  // namespace veltrano::numeric
