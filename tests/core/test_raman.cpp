#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  // Eight separate bands, so that eight peaks are a sensible request (eight peaks on one band
  // are a legal but degenerate fit that only crawls towards its zero-residual end).
  const ArrayXd x = ArrayXd::LinSpaced(200, 0, 10);
  ArrayXd y = ArrayXd::Zero(200);
  for (int k = 0; k < 8; ++k) y += m_lorentzian(x, 1.0 + 0.2 * k, 0.8 + 1.2 * k, 0.15);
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

#include "core/experimental/raman.h"

namespace veltrano {
namespace {

TEST(RamanStart, PeakCountRows) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, int>> rows = {{0, 1},   {12, 8},   {2.7, 2}, {-1, 1},
                                                    {8, 8},   {8.9, 8},  {1, 1},   {NAN, 1},
                                                    {inf, 8}, {-inf, 1}, {0.99, 1}};
  for (const auto& [asked, n] : rows) EXPECT_EQ(raman_peak_count(asked), n) << asked;
}

// Starting indices: found peaks merged with evenly spaced ones when too few, the highest ones
// in index order otherwise; then the start groups and the bounds.
TEST(RamanStart, IndicesGroupsAndBounds) {
  const ArrayXd x = ArrayXd::LinSpaced(100, 0, 99);  // x equals the index
  struct Row {
    const char* what;
    ArrayXd y;
    int N;
    std::vector<Eigen::Index> indices;
  };
  const std::vector<Row> rows = {
      // One detected peak at 80 and N = 2: merged 33, 66, 80 → the first two.
      {"one peak, N = 2", m_gaussian(x, 10, 80, 2), 2, {33, 66}},
      {"one peak, N = 3", m_gaussian(x, 10, 80, 2), 3, {24, 49, 74}},
      {"one peak, N = 1", m_gaussian(x, 10, 80, 2), 1, {80}},
      {"five peaks, N = 3",
       m_gaussian(x, 5, 10, 1.5) + m_gaussian(x, 9, 28, 1.5) + m_gaussian(x, 7, 50, 1.5) +
           m_gaussian(x, 3, 70, 1.5) + m_gaussian(x, 8, 88, 1.5),
       3,
       {28, 50, 88}},
      // Two peaks 4 samples apart with N = 8: distance max(3, ⌊100/24⌋) = 4 keeps both.
      {"close peaks",
       m_lorentzian(x, 5, 40, 0.5) + m_lorentzian(x, 4, 44, 0.5),
       8,
       {11, 22, 33, 40, 44, 55, 66, 77}},
      // Closer than the distance: only the higher one survives (N = 1: distance 33).
      {"closer than distance", m_lorentzian(x, 4, 40, 0.5) + m_lorentzian(x, 5, 60, 0.5), 1, {60}},
      // Below B + 0.15·S a maximum is no candidate.
      {"low bump", m_gaussian(x, 10, 30, 2) + m_gaussian(x, 1, 70, 2), 2, {30, 33}},
      {"constant", ArrayXd::Constant(100, 3.0), 2, {33, 66}},
  };
  for (const Row& r : rows) {
    const RamanStart s = raman_start(x, r.y, r.N, false);
    EXPECT_EQ(s.indices, r.indices) << r.what;
    const double B = r.y.minCoeff(), S = r.y.maxCoeff() - B, w = 99.0 / (4 * r.N);
    ASSERT_EQ(s.p0.size(), 3u * r.N) << r.what;
    for (std::size_t g = 0; g < r.indices.size(); ++g) {
      const Eigen::Index i = r.indices[g];
      EXPECT_DOUBLE_EQ(s.p0[3 * g], std::max(r.y[i] - B, 0.05 * S)) << r.what;
      EXPECT_DOUBLE_EQ(s.p0[3 * g + 1], x[i]) << r.what;
      EXPECT_DOUBLE_EQ(s.p0[3 * g + 2], w) << r.what;
    }
    for (int g = 0; g < r.N; ++g) {
      EXPECT_EQ(s.bounds.lower[3 * g], 0.0);
      EXPECT_EQ(s.bounds.lower[3 * g + 1], 0.0);
      EXPECT_EQ(s.bounds.lower[3 * g + 2], 1e-6);
      EXPECT_TRUE(std::isinf(s.bounds.upper[3 * g]));
      EXPECT_EQ(s.bounds.upper[3 * g + 1], 99.0);
      EXPECT_EQ(s.bounds.upper[3 * g + 2], 99.0);
    }
  }
  // A constant spectrum starts from zero amplitudes.
  EXPECT_EQ(raman_start(x, ArrayXd::Constant(100, 3.0), 2, false).p0[0], 0.0);
}

TEST(RamanStart, CollapsedGroupsAndPseudoVoigt) {
  // Three samples and N = 8: the spaced indices collapse to 0 and 1, so six groups of amplitude
  // 0.1·S at x[1] follow; w = 2/32.
  const ArrayXd x = (ArrayXd(3) << 0, 1, 2).finished();
  const ArrayXd y = (ArrayXd(3) << 0, 2, 0.5).finished();
  const RamanStart s = raman_start(x, y, 8, true);
  EXPECT_EQ(s.indices, (std::vector<Eigen::Index>{0, 1}));
  const double w = 2.0 / 32;
  std::vector<double> want{0.1, 0, w, w, 0.5, 2, 1, w, w, 0.5};
  for (int g = 0; g < 6; ++g) want.insert(want.end(), {0.2, 1, w, w, 0.5});
  EXPECT_EQ(s.p0, want);
  ASSERT_EQ(s.bounds.lower.size(), 40u);
  EXPECT_EQ(std::vector<double>(s.bounds.lower.begin(), s.bounds.lower.begin() + 5),
            (std::vector<double>{0, 0, 1e-6, 1e-6, 0}));
  EXPECT_EQ(std::vector<double>(s.bounds.upper.begin() + 1, s.bounds.upper.begin() + 5),
            (std::vector<double>{2, 2, 2, 1}));

  // A range narrower than 1e-6: the width starts at its floor 1e-6, above its upper bound, so
  // the bounded fit refuses the start and the unbounded one runs.
  const ArrayXd xn = ArrayXd::LinSpaced(20, 0, 5e-7);
  const ArrayXd yn = m_lorentzian(xn, 1, 2.5e-7, 1e-7);
  const RamanStart n = raman_start(xn, yn, 1, false);
  EXPECT_EQ(n.p0[2], 1e-6);
  EXPECT_GT(n.p0[2], n.bounds.upper[2]);
  EXPECT_NO_THROW(ExperimentalEngine().raman_deconvolution(xn, yn, 1));
}

}  // namespace
}  // namespace veltrano
