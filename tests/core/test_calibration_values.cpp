// Calibration lines against the samples' own x values (concentrations read off their labels or
// typed), weighted by the values' standard errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/batch_engine.h"
#include "error_text.h"

namespace veltrano {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LeadingNumber, ReadsTheNumberALabelStartsWith) {
  const struct {
    const char* label;
    std::optional<double> want;
  } cases[] = {
      {"0.1 mM", 0.1},
      {"1.0mM", 1.0},
      {"2,5 mg/L", 2.5},
      {"  -3 °C", -3.0},
      {"\u22120.5 V", -0.5},
      {"+4", 4.0},
      {".5 M", 0.5},
      {"5. g", 5.0},
      {"2e-3 M", 2e-3},
      {"1E3", 1000.0},
      {"5 eq", 5.0},      // an "e" without digits is the unit's
      {"7e+x", 7.0},
      {"10%", 10.0},
      {"0,25", 0.25},
      {"amostra_01", std::nullopt},
      {"A1", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {", 5", std::nullopt},
      {"1e999 M", std::nullopt},  // not a finite number
      {"nan", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(leading_number(c.label), c.want);
  }
}

// Six standards with errors growing with the concentration; the numbers were computed with
// 40-digit arithmetic from the normal equations in matrix form, the covariance scaled by
// χ²/(n − 2) (as scipy's curve_fit does unless told the errors are absolute).
TEST(CalibrationValues, WeightedAndPlainLinesMatchAReferenceComputation) {
  ExperimentalEngine exp;
  const BatchEngine b(exp);
  const std::vector<double> x{0.1, 0.2, 0.4, 0.6, 0.8, 1.0};
  const std::vector<double> y{0.262, 0.498, 1.031, 1.497, 2.046, 2.489};
  const std::vector<double> e{0.010, 0.012, 0.020, 0.025, 0.035, 0.040};
  struct Want {
    double slope, intercept, slope_se, intercept_se, r2, lod;
  };
  auto check = [](const CalibrationRecord& c, const Want& w) {
    EXPECT_NEAR(c.slope, w.slope, 1e-12 * std::abs(w.slope));
    EXPECT_NEAR(c.intercept, w.intercept, 1e-11 * std::abs(w.intercept));
    EXPECT_NEAR(c.slope_se, w.slope_se, 1e-12 * w.slope_se);
    EXPECT_NEAR(c.intercept_se, w.intercept_se, 1e-12 * w.intercept_se);
    EXPECT_NEAR(c.r2, w.r2, 1e-13);
    EXPECT_NEAR(c.lod, w.lod, 1e-12 * w.lod);
  };
  {
    SCOPED_TRACE("weighted");
    const CalibrationRecord c = b.calibration(y, {}, e, x);
    EXPECT_TRUE(c.weighted);
    check(c, {2.5073962720725566, 0.0074655513359198527, 0.028995872508639426,
              0.0096707203094526458, 0.99946536898015964, 0.020610143667580948});
    EXPECT_EQ(c.x[2], 0.4);
    EXPECT_EQ(c.fit_x[0], 0.1);
    EXPECT_EQ(c.fit_x[199], 1.0);
    EXPECT_NEAR(c.fit_y[199], c.slope + c.intercept, 1e-12);
    EXPECT_EQ(c.equation, "y = 2.507·x + 0.007466");
  }
  {
    SCOPED_TRACE("plain");
    const CalibrationRecord c = b.calibration(y, {}, {}, x);
    EXPECT_FALSE(c.weighted);
    check(c, {2.4991506849315068, 0.012605479452054795, 0.031836877819068233,
              0.019321951265673956, 0.99935128457751812, 0.032788592565166919});
  }
  {
    // An error that cannot weigh (zero, NaN) leaves the whole line unweighted.
    SCOPED_TRACE("unusable error");
    std::vector<double> bad = e;
    bad[3] = 0.0;
    const CalibrationRecord c = b.calibration(y, {}, bad, x);
    EXPECT_FALSE(c.weighted);
    EXPECT_EQ(c.slope, b.calibration(y, {}, {}, x).slope);
    ASSERT_TRUE(c.errors);
    EXPECT_EQ((*c.errors)[3], 0.0);
  }
}

// Known truth: ten standards labelled "0.1 mM" … "1.0 mM", values with noise in proportion.
TEST(CalibrationValues, SlopeFromLabelledConcentrationsWithinTwoPercent) {
  ExperimentalEngine exp;
  const BatchEngine b(exp);
  std::mt19937 gen(42);
  std::vector<double> x, y, e;
  std::vector<std::string> labels;
  for (int i = 1; i <= 10; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "%d.%d mM", i / 10, i % 10);
    labels.emplace_back(label);
    const std::optional<double> c = leading_number(labels.back());
    ASSERT_TRUE(c) << label;
    x.push_back(*c);
    const double sigma = 0.01 + 0.05 * *c;
    e.push_back(sigma);
    y.push_back(3.2 * *c + 0.15 + std::normal_distribution<double>(0.0, sigma)(gen));
  }
  EXPECT_EQ(x.front(), 0.1);
  EXPECT_EQ(x.back(), 1.0);
  const CalibrationRecord c = b.calibration(y, labels, e, x);
  EXPECT_TRUE(c.weighted);
  EXPECT_NEAR(c.slope, 3.2, 0.02 * 3.2);
  EXPECT_LT(std::abs(c.slope - 3.2), 3 * c.slope_se);
  EXPECT_LT(std::abs(c.intercept - 0.15), 3 * c.intercept_se);
  EXPECT_GT(c.lod, 0.0);
  EXPECT_LT(c.lod, 0.1);
  EXPECT_EQ(*c.categories, labels);
}

// Along the samples' order the line is the one it always was, errors or not; the errors of
// its coefficients come with it.
TEST(CalibrationValues, OrderLineIsUnweightedAndCarriesItsErrors) {
  ExperimentalEngine exp;
  const BatchEngine b(exp);
  const std::vector<double> y{0.262, 0.498, 1.031, 1.497, 2.046, 2.489};
  const CalibrationRecord plain = b.calibration(y);
  const CalibrationRecord with_errors =
      b.calibration(y, {}, std::vector<double>{0.01, 0.012, 0.02, 0.025, 0.035, 0.04});
  EXPECT_FALSE(with_errors.weighted);
  EXPECT_EQ(with_errors.slope, plain.slope);
  EXPECT_EQ(with_errors.intercept, plain.intercept);
  EXPECT_EQ(with_errors.r2, plain.r2);
  EXPECT_EQ(with_errors.slope_se, plain.slope_se);
  // Closed form for x = 0 … 5: Sxx = 17.5.
  double ss = 0;
  for (int i = 0; i < 6; ++i) {
    const double r = y[static_cast<std::size_t>(i)] - plain.slope * i - plain.intercept;
    ss += r * r;
  }
  const double s = std::sqrt(ss / 4);
  EXPECT_NEAR(plain.slope_se, s / std::sqrt(17.5), 1e-14);
  EXPECT_NEAR(plain.intercept_se, s * std::sqrt(1.0 / 6 + 2.5 * 2.5 / 17.5), 1e-14);
  EXPECT_NEAR(plain.lod, 3.3 * s / plain.slope, 1e-13);
  // Two points make a line but no errors.
  const CalibrationRecord two = b.calibration({1.0, 2.0});
  EXPECT_TRUE(std::isnan(two.slope_se) && std::isnan(two.intercept_se) && std::isnan(two.lod));
}

TEST(CalibrationValues, BadXValuesAreRefusedOrLeftOut) {
  ExperimentalEngine exp;
  const BatchEngine b(exp);
  using veltrano::testing::error_of;
  EXPECT_EQ(error_of([&] { b.calibration({1, 2, 3}, {}, {}, {0.1, 0.2}); }),
            "A calibração precisa de um valor de X por amostra (3 amostras, 2 valores de X).");
  EXPECT_EQ(error_of([&] { b.calibration({1, 2, 3}, {}, {}, {0.5, 0.5, 0.5}); }),
            "Os valores de X da calibração são todos iguais: não há reta a ajustar.");
  EXPECT_EQ(error_of([&] { b.calibration({1, 2, 3}, {}, {}, {0.5, kNaN, kNaN}); }),
            "São necessárias ≥2 amostras para a calibração.");
  EXPECT_EQ(error_of([&] { b.calibration({1e300, -1e300, 1e300}, {}, {}, {1e300, -1e300, 0}); }),
            "A reta de calibração não pôde ser calculada: os valores são grandes demais.");
  // A sample without its x stays in the record but not in the line, nor in the drawn span.
  const CalibrationRecord c = b.calibration({1, 9, 5, 7}, {}, {}, {0, kNaN, 2, 3});
  EXPECT_NEAR(c.slope, 2.0, 1e-12);
  EXPECT_NEAR(c.intercept, 1.0, 1e-12);
  EXPECT_TRUE(std::isnan(c.x[1]));
  EXPECT_EQ(c.fit_x[0], 0.0);
  EXPECT_EQ(c.fit_x[199], 3.0);
}

}  // namespace
}  // namespace veltrano
