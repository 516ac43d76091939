// Progress of the model searches: every model is announced before it is fitted, and a refusal
// stops the search.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/experimental_engine.h"

namespace veltrano {
namespace {

// The engine's side: every model of a search is announced, and a refusal stops the search.
TEST(FitProgress, SearchesAnnounceEachModelAndStopWhenRefused) {
  ArrayXd x = ArrayXd::LinSpaced(200, 0, 10);
  ArrayXd y = x.unaryExpr([](double v) { return 3 * std::exp(-(v - 5) * (v - 5) / 1.28) + 0.2; });
  ExperimentalEngine e;
  std::vector<int> seen;
  const FitResult all = e.apply_fit(x, y, "Automático (Melhor Ajuste)", [&](int done, int total) {
    EXPECT_EQ(total, 25);
    seen.push_back(done);
    return true;
  });
  ASSERT_EQ(seen.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_EQ(all.model, e.apply_fit(x, y, "Automático (Melhor Ajuste)").model);
  seen.clear();
  EXPECT_THROW(e.apply_fit(x, y, "Ajuste Inteligente (IA)",
                           [&](int done, int) {
                             seen.push_back(done);
                             return false;
                           }),
               FitCancelled);
  EXPECT_EQ(seen, std::vector<int>{1});
}

}  // namespace
}  // namespace veltrano
