/*
 * Checks the numbers derived from a fitted deconvolution: centre, FWHM, height and area of a peak,
 * each with a standard error. Synthetic spectra with known parameters go through the fit, and the
 * peaks that come out are held against closed forms, a numerical integral and the fitted
 * parameters themselves. The gradients behind the error propagation are tested without a fit, and
 * the export test fills its result by hand, so neither depends on the optimiser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "core/experimental/models.h"
#include "core/experimental/raman.h"
#include "core/table_export.h"
#include "numeric/integrate.h"

namespace veltrano {
namespace {

// The spectrum comes in by value, so the caller's array keeps its noiseless samples. The generator
// is seeded anew in each call, so runs repeat with the same standard library.
ArrayXd noisy(ArrayXd y, double sd, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, sd);
  for (double& v : y) v += noise(gen);
  return y;
}

// Three Lorentzians on a sloped background, the baseline removed as the caller does before the
// deconvolution: the table gives the lines back.
TEST(RamanPeaks, ThreeLorentziansOnASlopeAfterTheBaseline) {
  // The step is 300/999 ≈ 0.3, so even the narrowest line, 6 wide at half height, covers about 20
  // samples.
  const ArrayXd x = ArrayXd::LinSpaced(1000, 100, 400);
  const double centre[] = {170, 230, 320}, width[] = {3, 4, 5}, height[] = {125, 60, 90};
  ArrayXd y = 20.0 + 0.08 * x;
  for (int i = 0; i < 3; ++i) y += m_lorentzian(x, height[i], centre[i], width[i]);
  y = noisy(y, 0.8, 4);
  const ArrayXd corrected = ExperimentalEngine::correct_baseline(x, y, "Linear  (ponto a ponto)");
  const RamanResult r = ExperimentalEngine().raman_deconvolution(x, corrected, 3, "Lorentziano");
  ASSERT_EQ(r.peaks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RamanPeak& p = r.peaks[static_cast<std::size_t>(i)];
    EXPECT_NEAR(p.center, centre[i], 0.5);
    // A Lorentzian falls to half its height at centre ± γ, so widths 3, 4, 5 mean FWHM 6, 8, 10
    // with tolerances 0.3, 0.4, 0.5.
    EXPECT_NEAR(p.fwhm, 2 * width[i], 0.05 * 2 * width[i]);
    EXPECT_NEAR(p.height, height[i], 0.05 * height[i]);
    EXPECT_NEAR(p.area, std::numbers::pi * height[i] * width[i], 0.05 * p.area);
    // The errors are those of the fitted parameters where a value is one of them.
    const double* se = r.std_errors.values.data() + 3 * i;
    // Parameters lie three to a peak as height, centre, half width, so peak i finds its errors
    // from 3·i on.
    EXPECT_NEAR(p.height_se, se[0], 1e-4 * se[0]);
    EXPECT_NEAR(p.center_se, se[1], 1e-4 * se[1]);
    // FWHM is 2·γ, so its error is twice that of γ; the doubled tolerance keeps the same relative
    // 1e-4.
    EXPECT_NEAR(p.fwhm_se, 2 * se[2], 2e-4 * se[2]);
    // The area mixes height and width, so no single parameter error can serve as its reference and
    // only a range is checked.
    EXPECT_GT(p.area_se, 0.0);
    EXPECT_LT(p.area_se, 0.05 * p.area);
  }
}

// Each shape's area is its integral, its FWHM the width at half its height; for the
// pseudo-Voigt both mix its two widths.
TEST(RamanPeaks, AreasAndWidthsOfEachShape) {
  const ArrayXd x = ArrayXd::LinSpaced(4001, -40, 40);
  struct Case {
    const char* shape;
    ArrayXd y;
  };
  const Case cases[] = {
      {"Lorentziano", m_lorentzian(x, 3.0, 1.5, 2.0)},
      {"Gaussiano", m_gaussian(x, 3.0, 1.5, 2.0)},
      {"Pseudo-Voigt", m_pseudo_voigt(x, 3.0, 1.5, 1.2, 2.5, 0.3)},
  };
  const ExperimentalEngine e;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    ArrayXd yn = noisy(c.y, 1e-3, 9);
    const RamanResult r = e.raman_deconvolution(x, yn, 1, c.shape);
    ASSERT_EQ(r.peaks.size(), 1u);
    const RamanPeak& p = r.peaks[0];
    const ArrayXd& f = r.components[0];
    const std::vector<double>& g = r.params;
    if (std::string(c.shape) != "Pseudo-Voigt") {  // its fit from the rule's start ends at η = 1
      EXPECT_NEAR(p.center, 1.5, 1e-3);
      EXPECT_NEAR(p.height, 3.0, 1e-3);
    }
    // Each shape reaches A at its centre, the pseudo-Voigt because η·A + (1−η)·A = A, so the
    // height is compared exactly.
    EXPECT_EQ(p.height, g[0]);
    // Integral of the fitted component; a Lorentzian's tails beyond ±40 add about 2·η·A·γ²/40.
    const double tails = 2 * g[0] *
                         (std::string(c.shape) == "Lorentziano"    ? g[2] * g[2]
                          : std::string(c.shape) == "Pseudo-Voigt" ? g[4] * g[3] * g[3]
                                                                   : 0.0) /
                         40;
    // For the Lorentzian the tails are about 2·3·2²/40 = 0.6 of an area near 18.8, some 3 %, far
    // above the 0.2 % allowed, so the integral over the grid alone would fail.
    EXPECT_NEAR(p.area, numeric::simpson(x, f) + tails, 2e-3 * p.area);
    // Half height at centre ± FWHM/2 of the fitted component.
    const ArrayXd at = (ArrayXd(2) << p.center - p.fwhm / 2, p.center + p.fwhm / 2).finished();
    // The model is evaluated at the two exact points; reading the nearest samples, 0.02 apart,
    // could not meet the 1e-9 tolerance.
    const ArrayXd half = std::string(c.shape) == "Lorentziano" ? m_lorentzian(at, g[0], g[1], g[2])
                         : std::string(c.shape) == "Gaussiano"
                             ? m_gaussian(at, g[0], g[1], g[2])
                             : m_pseudo_voigt(at, g[0], g[1], g[2], g[3], g[4]);
    EXPECT_NEAR(half[0], p.height / 2, 1e-9 * p.height);
    EXPECT_NEAR(half[1], p.height / 2, 1e-9 * p.height);
    for (double se : {p.center_se, p.fwhm_se, p.height_se, p.area_se}) EXPECT_GT(se, 0.0);
  }
}

// The errors are propagated through these gradients: each against central differences.
TEST(RamanPeaks, GradientsOfThePeakNumbers) {
  struct Case {
    PeakShape shape;
    std::vector<double> group;
  };
  // Groups hold A, centre, γ or σ; the pseudo-Voigt has A, centre, σ, γ, η. Negative widths are
  // included so that the sign of the width derivative is checked on both sides of zero.
  const Case cases[] = {
      {PeakShape::Lorentzian, {3.0, 1.5, 2.0}},
      {PeakShape::Lorentzian, {3.0, 1.5, -2.0}},
      {PeakShape::Gaussian, {2.0, -4.0, 0.7}},
      {PeakShape::PseudoVoigt, {3.0, 1.5, 1.2, 2.5, 0.3}},
      {PeakShape::PseudoVoigt, {1.0, 10.0, 4.0, 0.5, 0.8}},
      {PeakShape::PseudoVoigt, {1.0, 10.0, -4.0, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    const auto q = peak_quantities(c.shape, c.group.data());
    for (std::size_t j = 0; j < c.group.size(); ++j) {
      std::vector<double> up = c.group, down = c.group;
      // The step grows with the parameter, 1e-5 for 10, but never drops below 1e-6, where rounding
      // in the difference would start to dominate.
      const double h = 1e-6 * std::max(1.0, std::abs(c.group[j]));
      up[j] += h;
      down[j] -= h;
      const auto qu = peak_quantities(c.shape, up.data());
      const auto qd = peak_quantities(c.shape, down.data());
      for (int v = 0; v < 4; ++v) {
        const double numeric = (qu[v].value - qd[v].value) / (2 * h);
        EXPECT_NEAR(q[v].grad[j], numeric, 1e-6 * std::max(1.0, std::abs(numeric)))
            << "case " << (&c - cases) << " quantity " << v << " parameter " << j;
      }
    }
  }
  // The pseudo-Voigt's FWHM between its two widths, and each end of the mix.
  const double g[] = {1.0, 0.0, 2.0, 3.0, 0.5};
  const double fwhm = peak_quantities(PeakShape::PseudoVoigt, g)[1].value;
  // The mixed FWHM is checked by putting it back: at d = FWHM/2 the Lorentzian part is 9/(d² + 9)
  // and the Gaussian part exp(−d²/8), and their equal mix must be half of the unit height.
  EXPECT_NEAR(0.5 * 9.0 / (fwhm * fwhm / 4 + 9.0) + 0.5 * std::exp(-fwhm * fwhm / 32.0), 0.5,
              1e-12);
  // With η = 1 only γ = 3 counts, giving 2·3 = 6; with η = 0 only σ = 2, giving 4·√(2·ln 2) ≈
  // 4.71.
  const double lor[] = {1.0, 0.0, 2.0, 3.0, 1.0}, gau[] = {1.0, 0.0, 2.0, 3.0, 0.0};
  EXPECT_NEAR(peak_quantities(PeakShape::PseudoVoigt, lor)[1].value, 6.0, 1e-12);
  EXPECT_NEAR(peak_quantities(PeakShape::PseudoVoigt, gau)[1].value,
              4.0 * std::sqrt(2 * std::log(2.0)), 1e-12);
}

// Undefined covariance (no more points than parameters): values stand, errors are NaN.
TEST(RamanPeaks, ErrorsUndefinedWithTooFewPoints) {
  // Three samples against three parameters leave 3 − 3 = 0 degrees of freedom.
  const ArrayXd x = ArrayXd::LinSpaced(3, 0, 2);
  const ArrayXd y = (ArrayXd(3) << 0.2, 1.0, 0.3).finished();
  const RamanResult r = ExperimentalEngine().raman_deconvolution(x, y, 1);
  ASSERT_EQ(r.peaks.size(), 1u);
  EXPECT_TRUE(std::isfinite(r.peaks[0].center));
  EXPECT_TRUE(std::isnan(r.peaks[0].center_se));
  EXPECT_TRUE(std::isnan(r.peaks[0].area_se));
}

TEST(RamanPeaks, TableAsCsvAndLatex) {
  RamanResult r;
  // The values go in as centre, FWHM, height and area, each followed by its error; the second peak
  // has an undefined FWHM error.
  r.peaks = {
      {160.0213, 0.0312, 12.04, 0.11, 125.3, 0.9, 2370.5, 25.0},
      {205.5, 0.25, 18.2, std::numeric_limits<double>::quiet_NaN(), 60.1, 1.2, 1718.0, 40.0}};
  const ExportTable t = raman_peak_table(r);
  EXPECT_EQ(table_to_csv(t),
            "\xEF\xBB\xBFPico,Centro,Centro_erro,FWHM,FWHM_erro,Altura,Altura_erro,Área,Área_erro\n"
            "Pico 1,160.0213,0.0312,12.04,0.11,125.3,0.9,2370.5,25\n"
            "Pico 2,205.5,0.25,18.2,NaN,60.1,1.2,1718,40\n");
  EXPECT_EQ(table_to_csv(t, CsvFormat::Brazilian).substr(0, 3), "\xEF\xBB\xBF");
  // With a decimal comma the fields must be separated by semicolons, or 160,0213 would split in
  // two.
  EXPECT_NE(table_to_csv(t, CsvFormat::Brazilian).find("Pico 1;160,0213;0,0312;12,04;"),
            std::string::npos);

  const std::string tex = table_to_latex(t, "Picos");
  EXPECT_EQ(tex.rfind("% Tabela de picos da deconvolução (valor ± erro padrão).", 0), 0u);
  EXPECT_NE(tex.find("\\usepackage[brazil]{babel}"), std::string::npos);
  EXPECT_NE(tex.find("\\begin{tabular}{lcccc}"), std::string::npos);
  EXPECT_NE(tex.find("    Pico & Centro & FWHM & Altura & Área \\\\\n"), std::string::npos);
  // The error sets the digits of the value: 0.0312 becomes 0.03 and 160.0213 follows to 160.02,
  // while 25 becomes 30 and takes 2370.5 to 2370.
  EXPECT_NE(tex.find("    Pico 1 & $160.02 \\pm 0.03$ & $12.04 \\pm 0.11$ & $125.3 \\pm 0.9$ & "
                     "$2370 \\pm 30$ \\\\\n"),
            std::string::npos)
      << tex;
  EXPECT_NE(tex.find("$18.20{}^{\\dagger}$"), std::string::npos) << tex;  // undefined error
}

}  // namespace
}  // namespace veltrano
