#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/experimental/fitting.h"
#include "core/experimental/models.h"
#include "core/table_export.h"

namespace veltrano {
namespace {

const char* const kAuto = "Automático (Melhor Ajuste)";
const char* const kSmart = "Ajuste Inteligente (IA)";

ArrayXd noisy(ArrayXd y, double sd, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, sd);
  for (double& v : y) v += noise(gen);
  return y;
}

struct Decay {
  ArrayXd x = ArrayXd::LinSpaced(200, 0, 10);
  ArrayXd y = noisy(m_exp_decay(x, 3.0, 2.0, 0.5), 0.03, 1);
};

bool is_exponential(const std::string& model) {
  return model == "Exp. Decaimento" || model == "Exp. Crescimento";
}

void expect_sorted(const std::vector<FitRankEntry>& r, FitCriterion c) {
  for (std::size_t i = 1; i < r.size(); ++i) {
    if (c == FitCriterion::R2)
      EXPECT_GE(r[i - 1].r2, r[i].r2) << i;
    else
      EXPECT_LE(r[i - 1].aicc, r[i].aicc) << i;
  }
}

// By raw R² the best-of-all search takes a six-parameter double peak for a decay; AICc charges
// the parameters that buy nothing and takes the exponential of the truth.
TEST(FitRanking, AiccChoosesTheDecayWhereRSquaredTakesMoreParameters) {
  const Decay d;
  const ExperimentalEngine e;
  const FitResult r2 = e.apply_fit(d.x, d.y, kAuto);
  const FitResult aicc = e.apply_fit(d.x, d.y, kAuto, {}, FitCriterion::AICc);
  ASSERT_TRUE(r2.params && aicc.params);
  EXPECT_FALSE(is_exponential(r2.model));
  EXPECT_GT(r2.params->size(), 3u);
  EXPECT_TRUE(is_exponential(aicc.model)) << aicc.model;
  EXPECT_NEAR((*aicc.params)[1], 2.0, 0.05);
  EXPECT_EQ(aicc.std_errors.values.size(), 3u);

  // Both rankings hold every model fitted, best first, the choice at their head.
  for (const FitResult* f : {&r2, &aicc}) {
    ASSERT_EQ(f->ranking.size(), kRegistrySize);
    EXPECT_EQ(f->ranking.front().model, f->model);
    EXPECT_EQ(f->ranking.front().r2, f->r2);
    EXPECT_EQ(static_cast<std::size_t>(f->ranking.front().k), f->params->size());
  }
  expect_sorted(r2.ranking, FitCriterion::R2);
  expect_sorted(aicc.ranking, FitCriterion::AICc);
  // The same fits, in two orders.
  for (const FitRankEntry& a : aicc.ranking) {
    const auto it = std::find_if(r2.ranking.begin(), r2.ranking.end(),
                                 [&](const FitRankEntry& b) { return b.model == a.model; });
    ASSERT_NE(it, r2.ranking.end()) << a.model;
    EXPECT_EQ(it->aicc, a.aicc) << a.model;
    EXPECT_EQ(it->bic, a.bic) << a.model;
    EXPECT_EQ(it->k, static_cast<int>(find_model(a.model)->params.size())) << a.model;
  }

  // The R² choice is the one the default call makes, bit for bit.
  const FitResult plain = e.apply_fit(d.x, d.y, kAuto);
  EXPECT_EQ(plain.model, r2.model);
  EXPECT_EQ(*plain.params, *r2.params);
}

// The shape search stops at R² > 0.998 as before; by AICc it first fits every model the shape
// brings forward, so that the stop cannot cut a simpler one off.
TEST(FitRanking, ShapeSearchRanksWhatItFitted) {
  const Decay d;
  const ExperimentalEngine e;
  const FitResult r2 = e.apply_fit(d.x, d.y, kSmart);
  ASSERT_EQ(r2.ranking.size(), 1u);  // the first fit of the shape already passes 0.998
  EXPECT_EQ(r2.ranking[0].model, "Exp. Decaimento");
  EXPECT_EQ(r2.model, "Exp. Decaimento");

  const FitResult aicc = e.apply_fit(d.x, d.y, kSmart, {}, FitCriterion::AICc);
  ASSERT_EQ(aicc.ranking.size(), 3u);  // decay, stretched and double exponential
  expect_sorted(aicc.ranking, FitCriterion::AICc);
  EXPECT_EQ(aicc.model, "Exp. Decaimento");
  EXPECT_EQ(*aicc.params, *r2.params);

  // A named fit ranks nothing.
  EXPECT_TRUE(e.apply_fit(d.x, d.y, "Exp. Decaimento").ranking.empty());
}

TEST(FitRanking, EntryFormulasAndUndefinedCases) {
  // n = 10, k = 2, RSS = 0.5 (worked by hand from the Gaussian likelihood, σ² counted).
  ArrayXd y = ArrayXd::Zero(10), f = ArrayXd::Zero(10);
  y[0] = 0.5;
  y[1] = -0.5;  // RSS 0.5
  const FitRankEntry e = fit_rank_entry("Linear", 2, y, f, 0.3);
  EXPECT_EQ(e.model, "Linear");
  EXPECT_EQ(e.k, 2);
  EXPECT_EQ(e.r2, 0.3);
  EXPECT_NEAR(e.aicc, 8.421447928553544, 1e-12);
  EXPECT_NEAR(e.bic, 5.3292032075356826, 1e-12);

  // Too few points for the correction; values that are not finite.
  EXPECT_EQ(fit_rank_entry("Linear", 2, y.head(4), f.head(4), 0).aicc,
            std::numeric_limits<double>::infinity());
  f[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(fit_rank_entry("Linear", 2, y, f, 0).aicc));

  // Exact fits differ by their parameter counts, not by rounding noise.
  const ArrayXd z = ArrayXd::LinSpaced(10, 1, 2);
  ArrayXd z1 = z;
  z1[4] += 1e-17;
  EXPECT_LT(fit_rank_entry("a", 2, z, z, 1).aicc, fit_rank_entry("b", 3, z, z1, 1).aicc);

  // With no finite AICc at all (four points) the search keeps its R² choice.
  const ArrayXd x4 = ArrayXd::LinSpaced(4, 1, 4);
  const ArrayXd y4 = (ArrayXd(4) << 1.0, 2.1, 2.9, 4.2).finished();
  const ExperimentalEngine eng;
  const FitResult a = eng.apply_fit(x4, y4, kAuto, {}, FitCriterion::AICc);
  const FitResult b = eng.apply_fit(x4, y4, kAuto);
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.r2, b.r2);
}

TEST(FitRanking, CsvWithByteOrderMarkInBothFormats) {
  const std::vector<FitRankEntry> ranking{
      {"Exp. Decaimento", 3, 0.99, -845.5, -832.25},
      {"Duplo Lorentziano", 6, 0.995, -840.0, -817.5},
      {"Linear", 2, 0.5, std::numeric_limits<double>::infinity(), 10.0},
  };
  EXPECT_EQ(ranking_to_csv(ranking),
            "\xEF\xBB\xBFModelo,k,R²,AICc,ΔAICc,BIC\n"
            "Exp. Decaimento,3,0.99,-845.5,0,-832.25\n"
            "Duplo Lorentziano,6,0.995,-840,5.5,-817.5\n"
            "Linear,2,0.5,inf,inf,10\n");
  EXPECT_EQ(ranking_to_csv({ranking[0]}, CsvFormat::Brazilian),
            "\xEF\xBB\xBFModelo;k;R²;AICc;ΔAICc;BIC\n"
            "Exp. Decaimento;3;0,99;-845,5;0;-832,25\n");
  EXPECT_EQ(ranking_to_csv({}), "\xEF\xBB\xBFModelo,k,R²,AICc,ΔAICc,BIC\n");
}

}  // namespace
}  // namespace veltrano
