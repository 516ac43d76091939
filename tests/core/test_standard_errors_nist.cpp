// Standard errors against NIST's certified standard deviations, and against an exact Jacobian
// where a relative step would be far wider than the model's features.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/experimental/standard_errors.h"
#include "core/experimental_engine.h"
#include "nist_data.h"

namespace veltrano {
namespace {

using test_support::read_nist;

struct NistErrors {
  const char* file;
  const char* model;
  std::vector<double> sd;  // in our parameter order
};

void PrintTo(const NistErrors& c, std::ostream* os) { *os << c.file << " (" << c.model << ")"; }

class NistStandardErrors : public ::testing::TestWithParam<NistErrors> {};

TEST_P(NistStandardErrors, AgreeWithCertifiedToOnePartInABillion) {
  const NistErrors& c = GetParam();
  const auto [x, y] = read_nist(c.file);
  const FitResult r = ExperimentalEngine().apply_fit(x, y, c.model);
  ASSERT_TRUE(r.params) << c.model;
  ASSERT_EQ(r.std_errors.values.size(), c.sd.size());
  EXPECT_TRUE(r.std_errors.note.empty()) << r.std_errors.note;
  for (std::size_t i = 0; i < c.sd.size(); ++i)
    EXPECT_NEAR(r.std_errors.values[i], c.sd[i], 1e-9 * c.sd[i]) << c.file << " parameter " << i;
}

// Where our parameter is NIST's own (or one over it: SE(1/b) = SE(b)/b²) the number is NIST's
// certified one. Eckerle4's A = b1/b2 and Rat42's x0 = b2/b3 also need the covariances NIST does
// not give: those two were computed at the certified values with 40-digit arithmetic and the
// exact Jacobian, which gives every certified deviation of the two sets to 1e-10.
INSTANTIATE_TEST_SUITE_P(
    Certified, NistStandardErrors,
    ::testing::Values(
        NistErrors{"Norris.dat", "Linear", {0.429796848199937e-03, 0.232818234301152}},
        NistErrors{"Pontius.dat",
                   "Quadrático",
                   {0.486652849992036e-16, 0.157817399981659e-09, 0.107938612033077e-03}},
        NistErrors{"Eckerle4.dat",
                   "Gaussiano",
                   {0.0037683033961571003, 4.6800518816e-02, 4.6803020753e-02}},
        NistErrors{"Rat42.dat", "Sigmoide", {1.7340283401, 3.4465663377e-03, 1.1794406321461269}},
        NistErrors{"Misra1d.dat",
                   "Hipérbole (Michaelis)",
                   {3.6489174345, 2.9334354479e-06 / (3.0227324449e-04 * 3.0227324449e-04)}}),
    [](const auto& info) {
      std::string s = info.param.file;
      return s.substr(0, s.find('.'));
    });

// A narrow peak far from zero: a step of 1e-3 of its centre spans ten widths, over which the
// two sides of a central difference cancel.
TEST(StandardErrors, NarrowPeakFarFromZeroMatchesExactJacobian) {
  const ArrayXd x = ArrayXd::LinSpaced(401, 4990.0, 5010.0);
  const double A = 2.0, mu = 5000.3, s = 0.5;
  const ModelFunction gauss = [](const ArrayXd& t, const std::vector<double>& p) {
    return ArrayXd(p[0] * (-0.5 * ((t - p[1]) / p[2]).square()).exp());
  };
  // A fixed ripple stands in for noise, so that s² is not zero.
  const ArrayXd ripple = 1e-3 * (x * 7.3).sin();
  const ArrayXd y = gauss(x, {A, mu, s}) + ripple;
  const ArrayXd z = (x - mu) / s, e = (-0.5 * z.square()).exp();
  Eigen::MatrixXd J(x.size(), 3);
  J.col(0) = e.matrix();
  J.col(1) = (A * e * z / s).matrix();
  J.col(2) = (A * e * z.square() / s).matrix();
  const double s2 = ripple.square().sum() / static_cast<double>(x.size() - 3);
  const Eigen::MatrixXd cov = s2 * (J.transpose() * J).inverse();
  const StandardErrors se = standard_errors(gauss, x, y, {A, mu, s});
  ASSERT_EQ(se.values.size(), 3u);
  for (Eigen::Index j = 0; j < 3; ++j) {
    const double want = std::sqrt(cov(j, j));
    EXPECT_NEAR(se.values[static_cast<std::size_t>(j)], want, 1e-9 * want) << j;
  }
}

}  // namespace
}  // namespace veltrano
