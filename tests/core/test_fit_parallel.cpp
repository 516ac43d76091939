// The searches that fit on several cores give exactly what they give on one: same winner, same
// parameters and R² to the last bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "numeric/parallel.h"

namespace veltrano {
namespace {

// Works on its own copy of y. Noise is drawn once, before the runs, so serial and parallel fits
// see identical data.
ArrayXd noisy(ArrayXd y, double sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0.0, sigma);
  for (double& v : y) v += n(gen);
  return y;
}

// Stricter than ==, which takes 0.0 and −0.0 as equal; it also accepts two NaNs with the same
// bits, which == would not.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// data() of an empty vector may be null, which memcmp must not be given even for zero bytes.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

// Runs f with every call serial, then with the helpers free again.
template <class F>
auto serial_and_parallel(F f) {
  // The call returns the previous limit, which is put back before the second run, so that run and
  // later tests get their helpers again.
  const int before = numeric::set_max_helpers(0);
  auto serial = f();
  numeric::set_max_helpers(before);
  auto parallel = f();
  return std::pair{std::move(serial), std::move(parallel)};
}

struct Series {
  const char* name;
  ArrayXd x, y;
};

// Shapes differ so that the search has different winners to choose from. The decay is shifted to x
// = 0…10, and the thermal lens has its own short time axis.
std::vector<Series> series() {
  const ArrayXd x = ArrayXd::LinSpaced(120, -5, 5);
  const ArrayXd t = ArrayXd::LinSpaced(120, 1e-4, 0.1);
  return {
      {"Gaussian", x, noisy(m_gaussian(x, 2.0, 0.3, 0.7), 0.02, 1)},
      {"Lorentzian", x, noisy(m_lorentzian(x, 1.5, -0.5, 0.4), 0.02, 2)},
      {"Decay", x + 5.0, noisy(m_exp_decay(x + 5.0, 3.0, 1.7, 0.2), 0.01, 3)},
      {"Sine", x, noisy(ArrayXd((2.1 * x).sin() * 0.8 + 0.1), 0.05, 4)},
      {"Line", x, noisy(ArrayXd(0.3 * x - 1.0), 0.1, 5)},
      {"ThermalLens", t, noisy(m_thermal_lens_offset(t, 1.0, 0.15, 3e-3, 0.05), 4e-3, 6)},
  };
}

TEST(ParallelFits, BestOfAllSearchIsTheSerialOne) {
  const ExperimentalEngine e;
  for (const Series& s : series()) {
    SCOPED_TRACE(s.name);
    const auto [serial, parallel] =
        serial_and_parallel([&] { return e.apply_fit(s.x, s.y, "Automático (Melhor Ajuste)"); });
    ASSERT_TRUE(serial.params.has_value());
    ASSERT_TRUE(parallel.params.has_value());
    // Near-equal fits make the winner sensitive to order: it must follow from the models' order
    // and not from which core finishes first.
    EXPECT_EQ(parallel.model, serial.model);
    EXPECT_TRUE(same_bits(*parallel.params, *serial.params));
    EXPECT_TRUE(same_bits(parallel.r2, serial.r2));
  }
}

TEST(ParallelFits, ThermalLensStartsGiveTheSerialResult) {
  const ExperimentalEngine e;
  for (const Series& s : series()) {
    SCOPED_TRACE(s.name);
    for (const char* model : {"Lente Térmica + Offset", "Lente Térmica (Shen)"}) {
      // The search also ends when its time is spent; the two runs can only be compared when
      // neither got near that (a sanitizer's build on a busy machine may).
      double slowest = 0;
      const auto [serial, parallel] = serial_and_parallel([&] {
        const auto start = std::chrono::steady_clock::now();
        ThermalLensResult r;
        try {
          r = e.fit_thermal_lens_robust(s.x, s.y, model);
        } catch (const UserError&) {
          // every start failed: both must say so
        }
        slowest = std::max(
            slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return r;
      });
      if (slowest > 1.0) continue;
      EXPECT_TRUE(same_bits(parallel.params, serial.params)) << model;
      EXPECT_TRUE(same_bits(parallel.r2, serial.r2)) << model;
    }
  }
}

// A long series is evaluated block by block on the free cores inside each fit.
TEST(ParallelFits, LongSeriesFitsGiveTheSerialBits) {
  // The odd length means that blocks of any even size leave a shorter last one, so the uneven end
  // is covered as well.
  const ArrayXd x = ArrayXd::LinSpaced(9001, -5, 5);
  const ArrayXd y = noisy(m_gaussian(x, 2.0, 0.3, 0.7), 0.02, 7);
  const ExperimentalEngine e;
  // None of these models made the data. A good fit is not asked for, just the same bits, which
  // needs the blocks' sums to be combined in a fixed order.
  for (const char* model : {"Duplo Lorentziano", "Oscilação Amortecida", "Exp. Esticada (KWW)",
                            "Hill (Cooperatividade)"}) {
    const auto [serial, parallel] = serial_and_parallel([&] { return e.apply_fit(x, y, model); });
    ASSERT_TRUE(serial.params.has_value()) << model;
    ASSERT_TRUE(parallel.params.has_value()) << model;
    EXPECT_TRUE(same_bits(*parallel.params, *serial.params)) << model;
    EXPECT_TRUE(same_bits(parallel.r2, serial.r2)) << model;
  }
}

}  // namespace
}  // namespace veltrano
