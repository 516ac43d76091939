// Certified NIST StRD results reached from our own start vectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>

#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "nist_data.h"

namespace veltrano {
namespace {

using test_support::read_nist;

struct NistCase {
  const char* file;
  const char* model;
  int n_obs;
  std::vector<double> certified;  // in our parameter order
};

// CTest's list shows the set, not the struct's bytes.
void PrintTo(const NistCase& c, std::ostream* os) { *os << c.file << " (" << c.model << ")"; }

class NistFit : public ::testing::TestWithParam<NistCase> {};

TEST_P(NistFit, ReachesCertifiedValuesToSixDigits) {
  const NistCase& c = GetParam();
  const auto [x, y] = read_nist(c.file);
  ASSERT_EQ(x.size(), c.n_obs) << c.file;
  const FitResult r = ExperimentalEngine().apply_fit(x, y, c.model);
  ASSERT_TRUE(r.params) << c.model;
  EXPECT_EQ(r.model, c.model);
  ASSERT_EQ(r.params->size(), c.certified.size());
  for (std::size_t i = 0; i < c.certified.size(); ++i) {
    EXPECT_NEAR((*r.params)[i], c.certified[i], 1e-6 * std::abs(c.certified[i]))
        << c.file << " parameter " << i;
  }
}

// Eckerle4: y = (b1/b2)·exp(−½((x − b3)/b2)²) → A = b1/b2, μ = b3, σ = b2.
// Rat42: y = b1/(1 + exp(b2 − b3·x)) → A = b1, k = b3, x0 = b2/b3.
// Misra1d: y = b1·b2·x/(1 + b2·x) → A = b1, B = 1/b2.
INSTANTIATE_TEST_SUITE_P(
    Certified, NistFit,
    ::testing::Values(
        NistCase{"Norris.dat", "Linear", 36, {1.00211681802045, -0.262323073774029}},
        NistCase{"Pontius.dat",
                 "Quadrático",
                 40,
                 {-0.316081871345029e-14, 0.732059160401003e-06, 0.673565789473684e-03}},
        NistCase{"Eckerle4.dat",
                 "Gaussiano",
                 35,
                 {1.5543827178 / 4.0888321754, 451.54121844, 4.0888321754}},
        NistCase{"Rat42.dat",
                 "Sigmoide",
                 9,
                 {72.462237576, 0.067359200066, 2.6180768402 / 0.067359200066}},
        NistCase{
            "Misra1d.dat", "Hipérbole (Michaelis)", 14, {437.36970754, 1.0 / 3.0227324449e-04}}),
    [](const auto& info) {
      std::string s = info.param.file;
      return s.substr(0, s.find('.'));
    });

}  // namespace
}  // namespace veltrano
