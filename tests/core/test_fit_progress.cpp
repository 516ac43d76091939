// Progress and cancellation of the fits: every model of a search is announced before it is
// fitted, a refusal stops the search, and a cancel of the work reaches the solver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "numeric/cancel.h"
#include "numeric/parallel.h"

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

// ---------------------------------------------------------------- cancellation

using Clock = std::chrono::steady_clock;

ArrayXd noisy(ArrayXd y, double sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0.0, sigma);
  for (double& v : y) v += n(gen);
  return y;
}

// Whether every helper of the pool is free: as many tasks as usable cores meet at once. A
// helper that has just ended its task gives itself back a moment later, so one meeting that
// fails is tried again; an abandoned fit holding helpers fails every try for five seconds.
bool all_helpers_free() {
  const auto n = static_cast<std::size_t>(numeric::usable_cores());
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::atomic<std::size_t> arrived{0};
    std::atomic<bool> met{true};
    numeric::parallel_indices(n, [&](std::size_t) {
      if (!met.load()) return;  // this meeting already failed
      arrived.fetch_add(1);
      const auto until = Clock::now() + std::chrono::milliseconds(250);
      while (arrived.load() < n) {
        if (Clock::now() > until) {
          met = false;
          return;
        }
        std::this_thread::yield();
      }
    });
    if (met.load()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct LongWork {
  const char* name;
  std::function<void(const ExperimentalEngine&)> run;
};

// 100,000 samples for the searches and single fits, a long transient for the multi-start fits,
// four pseudo-Voigt peaks for the deconvolution.
std::vector<LongWork> long_work() {
  static const ArrayXd x = ArrayXd::LinSpaced(100'000, -5, 5);
  static const ArrayXd y = noisy(m_gaussian(x, 2.0, 0.3, 0.7) + 0.1 * x, 0.05, 11);
  static const ArrayXd t = ArrayXd::LinSpaced(100'000, 1e-4, 0.1);
  static const ArrayXd tl = noisy(m_thermal_lens_offset(t, 1.0, 0.15, 3e-3, 0.05), 4e-3, 5);
  static const ArrayXd w = ArrayXd::LinSpaced(100'000, 100, 1700);
  static const ArrayXd peaks = noisy(
      m_pseudo_voigt(w, 120, 400, 15, 15, 0.5) + m_pseudo_voigt(w, 80, 700, 20, 20, 0.5) +
          m_pseudo_voigt(w, 150, 1000, 12, 12, 0.5) + m_pseudo_voigt(w, 60, 1350, 25, 25, 0.5),
      1.0, 3);
  return {
      {"Automático", [](auto& e) { e.apply_fit(x, y, "Automático (Melhor Ajuste)"); }},
      {"Ajuste Inteligente", [](auto& e) { e.apply_fit(x, y, "Ajuste Inteligente (IA)"); }},
      {"Lente Térmica", [](auto& e) { e.fit_thermal_lens_robust(t, tl); }},
      {"Shen completo", [](auto& e) { e.fit_shen_full(t, tl, 1.0, {}, 1.5); }},
      {"Raman", [](auto& e) { e.raman_deconvolution(w, peaks, 4, "Pseudo-Voigt"); }},
  };
}

// A cancel from another thread reaches the solver: the work ends with FitCancelled well within a
// second of it, and no helper of the pool is left running an abandoned fit.
TEST(FitCancel, LongWorkStopsSoonAfterTheCancel) {
  const ExperimentalEngine e;
  for (const LongWork& w : long_work()) {
    SCOPED_TRACE(w.name);
    numeric::CancelToken token;
    const numeric::CancelScope scope(&token);
    std::atomic<Clock::rep> cancelled_at{0};
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cancelled_at = Clock::now().time_since_epoch().count();
      token.cancel();
    });
    bool stopped = false;
    try {
      w.run(e);
    } catch (const FitCancelled&) {
      stopped = true;
    }
    const auto ended = Clock::now();
    canceller.join();
    ASSERT_TRUE(stopped) << "ended before the cancel";
    const Clock::time_point at{Clock::duration{cancelled_at.load()}};
    EXPECT_LT(std::chrono::duration<double>(ended - at).count(), 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(all_helpers_free());
  }
}

// A refusal of the progress stops the models already running too, not only the handing out:
// the first model (of the most parameters) is running when the second is announced and refused.
TEST(FitCancel, ARefusalStopsTheRunningModels) {
  const ArrayXd x = ArrayXd::LinSpaced(400'000, -5, 5);
  const ArrayXd y = noisy(m_gaussian(x, 2.0, 0.3, 0.7) + 0.1 * x, 0.05, 12);
  const ExperimentalEngine e;
  Clock::time_point refused;
  EXPECT_THROW(e.apply_fit(x, y, "Automático (Melhor Ajuste)",
                           [&](int started, int) {
                             if (started < 2) return true;
                             refused = Clock::now();
                             return false;
                           }),
               FitCancelled);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - refused).count(), 1.0);
  EXPECT_TRUE(all_helpers_free());
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

// Work under a token that is never cancelled gives the bits it gives without one.
TEST(FitCancel, ATokenNeverCancelledChangesNoResult) {
  const ArrayXd x = ArrayXd::LinSpaced(2000, -5, 5);
  const ArrayXd y = noisy(m_gaussian(x, 2.0, 0.3, 0.7), 0.02, 11);
  const ArrayXd t = ArrayXd::LinSpaced(1000, 1e-4, 0.1);
  const ArrayXd tl = noisy(m_thermal_lens_offset(t, 1.0, 0.15, 3e-3, 0.05), 4e-3, 5);
  const ExperimentalEngine e;
  const auto results = [&] {
    std::vector<std::vector<double>> out;
    for (const char* fit : {"Automático (Melhor Ajuste)", "Ajuste Inteligente (IA)", "Fano"}) {
      const FitResult r = e.apply_fit(x, y, fit);
      out.push_back(*r.params);
      out.push_back({r.r2});
      out.push_back(r.std_errors.values);
    }
    const ThermalLensResult r = e.fit_thermal_lens_robust(t, tl);
    out.push_back(r.params);
    out.push_back(r.std_errors.values);
    out.push_back(e.raman_deconvolution(x, y, 2, "Pseudo-Voigt").params);
    return out;
  };
  const auto plain = results();
  numeric::CancelToken never;
  const numeric::CancelScope scope(&never);
  const auto under = results();
  ASSERT_EQ(plain.size(), under.size());
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(same_bits(plain[i], under[i])) << i;
}

}  // namespace
}  // namespace veltrano
