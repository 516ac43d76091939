#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/experimental/models.h"

namespace veltrano {
namespace {

TEST(Raman, SeparatesOverlappingLorentzians) {
  const ExperimentalEngine e;
  const ArrayXd x = ArrayXd::LinSpaced(800, 100, 300);
  const ArrayXd y =
      m_lorentzian(x, 125, 160, 6) + m_lorentzian(x, 60, 205, 9) + m_lorentzian(x, 90, 250, 12);
  const RamanResult r = e.raman_deconvolution(x, y, 3, "Lorentziano");
  ASSERT_EQ(r.params.size(), 9u);
  ASSERT_EQ(r.components.size(), 3u);
  ASSERT_EQ(r.peak_texts.size(), 3u);
  const double expect[] = {125, 160, 6, 60, 205, 9, 90, 250, 12};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.params[i], expect[i], 1e-6 * expect[i]) << i;
  EXPECT_NEAR(r.r2, 1.0, 1e-12);
  EXPECT_TRUE(r.total.isApprox(r.components[0] + r.components[1] + r.components[2]));
  EXPECT_TRUE(r.components[1].isApprox(m_lorentzian(x, 60, 205, 9), 1e-8));
  EXPECT_EQ(r.peak_texts[0], "Pico 1 [Lorentziano]\n  A=125  x₀=160  γ=6");

  // A noisy pair with a baseline the model lacks: still a close description.
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 0.5);
  ArrayXd yn = m_lorentzian(x, 125, 170, 6) + m_lorentzian(x, 60, 240, 9) + 2.0;
  for (double& v : yn) v += noise(gen);
  const RamanResult n = e.raman_deconvolution(x, yn, 2);
  EXPECT_NEAR(n.params[1], 170, 0.5);
  EXPECT_NEAR(n.params[4], 240, 1.0);
  EXPECT_GT(n.r2, 0.99);
}

// Four Lorentzians on a baseline the model lacks, with a ripple: scipy.signal.find_peaks
// (height, distance) gives the starts at indices 374, 750, 1125, 1559, and
// scipy.optimize.least_squares (trf, scipy 1.10.1) the fit below, R² 0.9759349401866051.
TEST(Raman, FourPeaksMatchScipy) {
  const ArrayXd x = ArrayXd::LinSpaced(2000, 100, 1700);
  const ArrayXd y = m_lorentzian(x, 120, 400, 15) + m_lorentzian(x, 80, 700, 20) +
                    m_lorentzian(x, 150, 1000, 12) + m_lorentzian(x, 60, 1350, 25) +
                    1.5 * (0.37 * x).sin() + 5.0;
  const RamanResult r = ExperimentalEngine().raman_deconvolution(x, y, 4, "Lorentziano");
  const double ref[] = {120.11693054102128, 399.97652483883866, 17.423975101607173,
                        80.08100778152735,  700.003821491008,   24.998820260963942,
                        150.07039514589286, 1000.0131608705092, 13.45582806566964,
                        59.659922416617356, 1350.032041734504,  34.45986542256309};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(r.params[i], ref[i], 1e-5 * std::abs(ref[i])) << i;
  EXPECT_NEAR(r.r2, 0.9759349401866051, 1e-9);
}

TEST(Raman, ExactGaussiansAndTexts) {
  const ExperimentalEngine e;
  const ArrayXd x = ArrayXd::LinSpaced(600, 0, 100);
  const ArrayXd y =
      m_gaussian(x, 125, 30, 3.2) + m_gaussian(x, 80, 52.5, 4) + m_gaussian(x, 40, 75, 2.5);
  const RamanResult r = e.raman_deconvolution(x, y, 3, "Gaussiano");
  const double expect[] = {125, 30, 3.2, 80, 52.5, 4, 40, 75, 2.5};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.params[i], expect[i], 1e-6 * expect[i]) << i;
  EXPECT_NEAR(r.r2, 1.0, 1e-12);
  EXPECT_EQ(r.peak_texts[0], "Pico 1 [Gaussiano]\n  A=125  μ=30  σ=3.2");
  EXPECT_EQ(r.peak_texts[1], "Pico 2 [Gaussiano]\n  A=80  μ=52.5  σ=4");
}

TEST(Raman, PeakCountIsClamped) {
  const ExperimentalEngine e;
  const ArrayXd x = ArrayXd::LinSpaced(200, 0, 10);
  const ArrayXd y = m_lorentzian(x, 2, 5, 0.5);
  struct Case {
    double asked;
    std::size_t fitted;
  };
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1.9, 1}, Case{12, 8}, Case{NAN, 1}}) {
    const RamanResult r = e.raman_deconvolution(x, y, c.asked);
    EXPECT_EQ(r.components.size(), c.fitted) << c.asked;
    EXPECT_EQ(r.params.size(), 3 * c.fitted) << c.asked;
  }
}

TEST(Raman, StartingPositionsFollowTheDetector) {
  const ExperimentalEngine e;
  const ArrayXd x = ArrayXd::LinSpaced(100, 0, 99);  // x equals the index
  // One detected peak at index 80 and N = 2: the evenly spaced 33 and 66 come first. The
  // fitted positions stay near their starts on this broad shoulder-free spectrum only if the
  // starts were right, so check the unmoved pseudo-Voigt η bounds and the text instead.
  const ArrayXd one = m_gaussian(x, 10, 80, 2);
  const RamanResult r = e.raman_deconvolution(x, one, 2, "Pseudo-Voigt");
  ASSERT_EQ(r.params.size(), 10u);
  for (int g = 0; g < 2; ++g) {
    EXPECT_GE(r.params[5 * g + 4], 0.0);
    EXPECT_LE(r.params[5 * g + 4], 1.0);
  }
  EXPECT_EQ(r.peak_texts[0].rfind("Pico 1 [Pseudo-Voigt]\n  A=", 0), 0u);
  EXPECT_EQ(std::count(r.peak_texts[1].begin(), r.peak_texts[1].end(), '='), 5);
  EXPECT_NE(r.peak_texts[1].find("  x₀="), std::string::npos);
  EXPECT_NE(r.peak_texts[1].find("  η="), std::string::npos);

  // Five peaks and N = 3: the three highest, in index order.
  const ArrayXd five = m_gaussian(x, 5, 10, 1.5) + m_gaussian(x, 9, 28, 1.5) +
                       m_gaussian(x, 7, 50, 1.5) + m_gaussian(x, 3, 70, 1.5) +
                       m_gaussian(x, 8, 88, 1.5);
  const RamanResult f = e.raman_deconvolution(x, five, 3, "Gaussiano");
  EXPECT_NEAR(f.params[1], 28, 3);
  EXPECT_NEAR(f.params[4], 50, 3);
  EXPECT_NEAR(f.params[7], 88, 3);
}

TEST(Raman, DegenerateSpectra) {
  const ExperimentalEngine e;
  const ArrayXd x = ArrayXd::LinSpaced(50, 0, 5);
  // Constant: evenly spaced starts with zero amplitude; the fit runs and returns.
  const RamanResult c = e.raman_deconvolution(x, ArrayXd::Constant(50, 3.0), 2);
  EXPECT_EQ(c.components.size(), 2u);
  // Unknown shape: Lorentzian shape, the given name in the texts.
  const RamanResult u = e.raman_deconvolution(x, m_lorentzian(x, 1, 2.5, 0.3), 1, "Voigt");
  EXPECT_EQ(u.peak_texts[0].rfind("Pico 1 [Voigt]\n  A=", 0), 0u);
  EXPECT_NE(u.peak_texts[0].find("x₀="), std::string::npos);

  const std::string prefix = "Deconvolução falhou: ";
  ArrayXd nan_y = m_lorentzian(x, 1, 2.5, 0.3);
  nan_y[7] = NAN;
  const std::vector<std::pair<ArrayXd, ArrayXd>> bad{
      {ArrayXd(), ArrayXd()}, {x, nan_y}, {x.head(2), x.head(2)}, {x, x.head(3)}};
  for (const auto& [bx, by] : bad) {
    try {
      e.raman_deconvolution(bx, by, 2);
      ADD_FAILURE() << "no failure for " << bx.size() << " samples";
    } catch (const UserError& err) {
      EXPECT_EQ(std::string(err.what()).rfind(prefix, 0), 0u) << err.what();
    }
  }
  // All samples at one x: empty position range, so the unbounded fit takes over.
  EXPECT_NO_THROW(
      e.raman_deconvolution(ArrayXd::Constant(30, 1.0), ArrayXd::LinSpaced(30, 0, 1), 1));
}

}  // namespace
}  // namespace veltrano
