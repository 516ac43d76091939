#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/batch_engine.h"
#include "core/experimental/models.h"
#include "core/experimental/standard_errors.h"

using veltrano::ArrayXd;
using veltrano::BatchEngine;
using veltrano::ExperimentalEngine;
using veltrano::ModelFunction;
using veltrano::standard_errors;

namespace {

ArrayXd noise(Eigen::Index n, double sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, sigma);
  ArrayXd e(n);
  for (auto& v : e) v = d(gen);
  return e;
}

double tl(double t, double ip, double theta, double tc) {
  const double f = 1.0 - theta / (1.0 + 2.0 * tc / std::max(t, 1e-30));
  return ip * f * f;
}

// Covariance from a Jacobian written out by hand: s²·(JᵀJ)⁻¹.
std::vector<double> reference_errors(const Eigen::MatrixXd& J, const ArrayXd& resid) {
  const double s2 = resid.square().sum() / static_cast<double>(J.rows() - J.cols());
  const Eigen::MatrixXd cov = s2 * (J.transpose() * J).inverse();
  std::vector<double> out;
  for (Eigen::Index j = 0; j < cov.rows(); ++j) out.push_back(std::sqrt(cov(j, j)));
  return out;
}

}  // namespace

// The straight line has closed-form errors: s/√Sxx for the slope and s·√(1/n + x̄²/Sxx).
TEST(StandardErrors, LinearFitMatchesClosedForm) {
  ExperimentalEngine exp;
  const ArrayXd x = ArrayXd::LinSpaced(50, -3.0, 12.0);
  const ArrayXd y = 2.5 * x - 1.0 + noise(50, 0.3, 7);
  const veltrano::FitResult r = exp.apply_fit(x, y, "Linear");
  ASSERT_TRUE(r.params);
  ASSERT_EQ(r.std_errors.values.size(), 2u);
  EXPECT_TRUE(r.std_errors.note.empty());
  const double n = 50, xm = x.mean(), sxx = (x - xm).square().sum();
  const ArrayXd resid = y - ((*r.params)[0] * x + (*r.params)[1]);
  const double s = std::sqrt(resid.square().sum() / (n - 2));
  EXPECT_NEAR(r.std_errors.values[0], s / std::sqrt(sxx), 1e-9 * s);
  EXPECT_NEAR(r.std_errors.values[1], s * std::sqrt(1.0 / n + xm * xm / sxx), 1e-9 * s);
}

// A nonlinear model against its analytic Jacobian; also the thermal-lens and Raman paths.
TEST(StandardErrors, NonlinearFitsMatchAnalyticJacobian) {
  ExperimentalEngine exp;
  const ArrayXd x = ArrayXd::LinSpaced(400, 0.0, 5.0);
  const ArrayXd y = 3.0 * (-x / 0.7).exp() + 0.2 + noise(400, 0.02, 3);
  const veltrano::FitResult r = exp.apply_fit(x, y, "Exp. Decaimento");
  ASSERT_TRUE(r.params);
  const double A = (*r.params)[0], tau = (*r.params)[1], C = (*r.params)[2];
  Eigen::MatrixXd J(400, 3);
  const ArrayXd e = (-x / tau).exp();
  J.col(0) = e.matrix();
  J.col(1) = (A * e * x / (tau * tau)).matrix();
  J.col(2).setOnes();
  const std::vector<double> want = reference_errors(J, y - (A * e + C));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.std_errors.values[j], want[j], 1e-7 * want[j]) << j;

  // Thermal lens with offset: finite errors, and the truth within a few of them.
  ArrayXd t = ArrayXd::LinSpaced(1000, 1e-5, 0.05), v(1000);
  for (Eigen::Index i = 0; i < t.size(); ++i) v[i] = tl(t[i], 1.0, 0.1, 2e-3) + 0.05;
  v += noise(1000, 1e-3, 11);
  const veltrano::ThermalLensResult tlr = exp.fit_thermal_lens_robust(t, v);
  ASSERT_EQ(tlr.std_errors.values.size(), 4u);
  const double truth[] = {1.0, 0.1, 2e-3, 0.05};
  for (int j = 0; j < 4; ++j) {
    EXPECT_GT(tlr.std_errors.values[j], 0.0) << j;
    EXPECT_LT(std::abs(tlr.params[j] - truth[j]), 6.0 * tlr.std_errors.values[j]) << j;
  }

  // Two Lorentzian peaks: one error per parameter, all finite and small against the values.
  const ArrayXd w = ArrayXd::LinSpaced(800, 0.0, 100.0);
  const ArrayXd spectrum = 5.0 / (1.0 + ((w - 30.0) / 3.0).square()) +
                           2.0 / (1.0 + ((w - 60.0) / 4.0).square()) + noise(800, 0.01, 5);
  const veltrano::RamanResult rr = exp.raman_deconvolution(w, spectrum, 2);
  ASSERT_EQ(rr.std_errors.values.size(), rr.params.size());
  for (double se : rr.std_errors.values) {
    EXPECT_TRUE(std::isfinite(se));
    EXPECT_LT(se, 0.05);
  }
}

// A library model's errors come from its exact Jacobian: for every model of the registry they
// agree with the extrapolated differences of the same function (wrapped, so that its kernel is
// hidden), and so do the Raman peaks' errors with those of their summed profiles. An exact
// Jacobian that cannot be formed leaves the differences in charge.
TEST(StandardErrors, ExactJacobiansAgreeWithTheDifferences) {
  ExperimentalEngine exp;
  const ArrayXd x = ArrayXd::LinSpaced(300, 0.2, 6.0);
  const ArrayXd y = 1.5 * (-(x - 2.5).square() / 1.2).exp() + 0.3 * x + 0.2 + noise(300, 0.02, 9);
  int compared = 0;
  for (const auto& [name, f] : veltrano::_all_models()) {
    SCOPED_TRACE(name);
    const veltrano::FitResult r = exp.apply_fit(x, y, name);
    if (!r.params || !r.std_errors.note.empty()) continue;
    const ModelFunction hidden = [g = r.func](const ArrayXd& t, const std::vector<double>& p) {
      return g(t, p);
    };
    const veltrano::StandardErrors diff = standard_errors(hidden, x, y, *r.params);
    ASSERT_EQ(diff.values.size(), r.std_errors.values.size());
    for (std::size_t j = 0; j < diff.values.size(); ++j)
      EXPECT_NEAR(r.std_errors.values[j], diff.values[j], 1e-6 * diff.values[j]) << j;
    ++compared;
  }
  EXPECT_GE(compared, 20);

  const ArrayXd w = ArrayXd::LinSpaced(800, 0.0, 100.0);
  const ArrayXd spectrum = 5.0 / (1.0 + ((w - 30.0) / 3.0).square()) +
                           2.0 / (1.0 + ((w - 60.0) / 4.0).square()) + noise(800, 0.01, 5);
  for (const char* shape : {"Lorentziano", "Gaussiano", "Pseudo-Voigt"}) {
    SCOPED_TRACE(shape);
    const veltrano::RamanResult rr = exp.raman_deconvolution(w, spectrum, 2, shape);
    const ModelFunction total = [&](const ArrayXd& t, const std::vector<double>& p) {
      ArrayXd sum = ArrayXd::Zero(t.size());
      const std::size_t K = p.size() / 2;
      for (std::size_t g = 0; g < 2; ++g) {
        const double* q = p.data() + g * K;
        sum += K == 5   ? veltrano::m_pseudo_voigt(t, q[0], q[1], q[2], q[3], q[4])
               : shape[0] == 'G' ? veltrano::m_gaussian(t, q[0], q[1], q[2])
                                 : veltrano::m_lorentzian(t, q[0], q[1], q[2]);
      }
      return sum;
    };
    // The pseudo-Voigt fit leaves η on 1, where σ acts on nothing: singular both ways.
    const veltrano::StandardErrors diff = standard_errors(total, w, spectrum, rr.params);
    EXPECT_EQ(rr.std_errors.note, diff.note);
    EXPECT_EQ(diff.note.empty(), shape[0] != 'P');
    ASSERT_EQ(diff.values.size(), rr.std_errors.values.size());
    for (std::size_t j = 0; j < diff.values.size(); ++j) {
      if (diff.note.empty()) {
        EXPECT_NEAR(rr.std_errors.values[j], diff.values[j], 1e-6 * diff.values[j]) << j;
      }
    }
  }

  const ModelFunction line = [](const ArrayXd& t, const std::vector<double>& p) {
    return ArrayXd(p[0] * t + p[1]);
  };
  const std::vector<double> p{0.3, 0.2};
  const veltrano::StandardErrors want = standard_errors(line, x, y, p);
  const veltrano::numeric::ResidualFunction fails = [](const double*, double*, double*) {
    return false;
  };
  const veltrano::numeric::ResidualFunction not_finite = [n = x.size()](const double*, double* r,
                                                                        double* J) {
    for (Eigen::Index i = 0; i < 2 * n; ++i) J[i] = i == 7 ? NAN : 1.0;
    for (Eigen::Index i = 0; i < n; ++i) r[i] = 0.0;
    return true;
  };
  for (const auto& exact : {fails, not_finite}) {
    const veltrano::StandardErrors got = standard_errors(line, x, y, p, exact);
    EXPECT_EQ(got.values, want.values);
  }
}

// Where the errors are undefined they are NaN and the note says why.
TEST(StandardErrors, SingularProblemsGiveNaNAndSaySo) {
  const ArrayXd x = ArrayXd::LinSpaced(20, 0.0, 1.0);
  const ArrayXd y = 2.0 * x + noise(20, 0.01, 1);
  struct Case {
    const char* name;
    ModelFunction f;
    std::vector<double> p;
    ArrayXd x, y;
    const char* note_part;
  };
  const ModelFunction product = [](const ArrayXd& t, const std::vector<double>& p) {
    return ArrayXd(p[0] * p[1] * t);  // only a·b is determined
  };
  const ModelFunction unused = [](const ArrayXd& t, const std::vector<double>& p) {
    return ArrayXd(p[0] * t);  // p[1] has no effect
  };
  const ModelFunction undefined = [](const ArrayXd& t, const std::vector<double>& p) {
    return ArrayXd((p[0] * t).log());
  };
  const std::vector<Case> cases = {
      {"redundant", product, {1.0, 2.0}, x, y, "singular"},
      {"unused", unused, {2.0, 5.0}, x, y, "singular"},
      {"too_few_points", unused, {2.0, 5.0}, x.head(2), y.head(2), "mais pontos"},
      {"not_evaluable", undefined, {-1.0}, x, y, "avaliado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const veltrano::StandardErrors se = standard_errors(c.f, c.x, c.y, c.p);
    ASSERT_EQ(se.values.size(), c.p.size());
    for (double v : se.values) EXPECT_TRUE(std::isnan(v));
    EXPECT_NE(se.note.find(c.note_part), std::string::npos) << se.note;
  }
}

// The batch is fitted on several threads with the same outcome as on one, sample by sample;
// each sample carries its errors and D's error follows from tc's.
TEST(BatchParallel, ThreadsGiveTheSameResultsAsOne) {
  ExperimentalEngine exp;
  BatchEngine one(exp), many(exp);
  const ArrayXd t = ArrayXd::LinSpaced(1000, 1e-5, 0.05);
  for (int k = 0; k < 12; ++k) {
    ArrayXd v(1000);
    for (Eigen::Index i = 0; i < t.size(); ++i)
      v[i] = tl(t[i], 1.0 + 0.1 * k, 0.05 + 0.01 * k, 1e-3 * (1 + k % 4)) + 0.02;
    v += noise(1000, 5e-4, 100 + static_cast<unsigned>(k));
    if (k == 5) v.setConstant(std::nan(""));  // one sample that fails
    one.add_sample(std::string("s").append(std::to_string(k)), t, v);
    many.add_sample(std::string("s").append(std::to_string(k)), t, v);
  }
  one.fit_all("Lente Térmica + Offset", 35e-6, false, {}, {}, {}, 1);
  many.fit_all("Lente Térmica + Offset", 35e-6, false, {}, {}, {}, 6);
  for (std::size_t i = 0; i < one.n(); ++i) {
    const auto &a = one.samples()[i], &b = many.samples()[i];
    SCOPED_TRACE(a.label);
    EXPECT_EQ(a.error, b.error);
    ASSERT_EQ(a.popt.has_value(), b.popt.has_value());
    if (!a.popt) continue;
    EXPECT_EQ(*a.popt, *b.popt);  // bit for bit
    EXPECT_EQ(*a.r2, *b.r2);
    EXPECT_EQ(a.std_errors.values, b.std_errors.values);
    ASSERT_EQ(a.std_errors.values.size(), 4u);
    const double D = std::get<double>(a.derived.at("D"));
    EXPECT_DOUBLE_EQ(a.derived_errors.at("D"), D * a.std_errors.values[2] / (*a.popt)[2]);
  }
  EXPECT_TRUE(one.samples()[5].error);
  EXPECT_EQ(one.build_param_table().rows, many.build_param_table().rows);
}

// A cancelled run keeps what the samples had: the ones not started are untouched.
TEST(BatchParallel, CancelKeepsEarlierResults) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  const ArrayXd x = ArrayXd::LinSpaced(60, 0.0, 1.0);
  for (int k = 0; k < 6; ++k)
    b.add_sample(std::string("s").append(std::to_string(k)), x, 2.0 * x + k);
  b.fit_all("Linear", {}, false, {}, {}, {}, 1);
  const std::vector<double> before = *b.samples()[5].popt;
  // Change the last sample, then stop after the second one on one thread.
  b.samples()[5].y = 3.0 * x;
  int calls = 0;
  b.fit_all(
      "Linear", {}, false, {}, {},
      [&](int done, int total) {
        EXPECT_EQ(total, 6);
        ++calls;
        return done < 2;
      },
      1);
  EXPECT_TRUE(b.last_run_cancelled());
  EXPECT_GE(calls, 3);
  EXPECT_EQ(*b.samples()[5].popt, before);  // the earlier result stays
  EXPECT_NEAR((*b.samples()[1].popt)[1], 1.0, 1e-9);
  // Several threads: the callback stops it at once; nothing new beyond what was started.
  b.fit_all(
      "Linear", {}, false, {}, {}, [](int, int) { return false; }, 4);
  EXPECT_TRUE(b.last_run_cancelled());
  for (const auto& s : b.samples()) EXPECT_TRUE(s.popt);
}
