/*
 * Checks the fitting models from four sides: public functions against their formulas and parameter
 * protections, the tables of labels and selector entries, exact Jacobians, and the bits of the
 * vectorised kernels. The kernel tests go from a registry label to a public function and, through
 * kernel_for, to a kernel that must describe the same curve. Formula checks allow rounding, while
 * checks of vector levels, row blocks and memos compare bits. Jacobians lie column by column, one
 * column per parameter, so row i of parameter j is at i + j times the column stride. The vector
 * level is state outside the tests, so a test that changes it notes the best level first and sets
 * it back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/experimental/models.h"

namespace veltrano {
namespace {

// Both ends are included, and the count comes last here but first in LinSpaced. grid(-3, 3, 13)
// therefore has steps of 0.5, with x = 0 at index 6 and x = 1 at index 8.
ArrayXd grid(double a, double b, int n) { return ArrayXd::LinSpaced(n, a, b); }

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. A heading
// dash takes three bytes but counts once, so headings with accents can be held to the same visible
// length as those without.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ModelLibrary, ProtectionsActAsTheTableSays) {
  // The tests below index this grid directly: 0 is x = -3, 6 is x = 0, 8 is x = 1 and 12 is x = 3.
  // Changing the ends or the count moves those points.
  const ArrayXd x = grid(-3, 3, 13);
  // τ = 0 is replaced by 1e-15: exp(−x/1e-15) is 0 for x > 0, 1 at 0, inf for x < 0.
  const ArrayXd d = m_exp_decay(x, 2.0, 0.0, 1.0);
  // With A = 2 and C = 1, the exponential is 1 at x = 0, which gives 2 + 1 = 3. At x = 3 it has
  // vanished and leaves C = 1, and at x = -3 the exponent is 3e15, which overflows to infinity.
  EXPECT_DOUBLE_EQ(d[6], 3.0);
  EXPECT_DOUBLE_EQ(d[12], 1.0);
  EXPECT_TRUE(std::isinf(d[0]));

  // isApprox is false as soon as either side holds a NaN or an infinity, so these checks also
  // require finite values on the negative half of the grid.
  EXPECT_TRUE(m_gaussian(x, 1.5, 0.3, -2.0).isApprox(m_gaussian(x, 1.5, 0.3, 2.0)));
  // The exponent β is clipped: 5.0 must act as 3.0, and 0.0 as 0.1 in the next check.
  EXPECT_TRUE(m_stretched_exp(x, 1, 1.2, 5.0).isApprox(m_stretched_exp(x, 1, 1.2, 3.0)));
  EXPECT_TRUE(m_stretched_exp(x, 1, 1.2, 0.0).isApprox(m_stretched_exp(x, 1, 1.2, 0.1)));
  // The mixing weight is clipped to the range 0 to 1. A weight of 1.4 leaves the pure Lorentzian
  // of width 0.9, and -1 leaves the pure Gaussian of width 0.7.
  EXPECT_TRUE(m_pseudo_voigt(x, 2, 0.1, 0.7, 0.9, 1.4).isApprox(m_lorentzian(x, 2, 0.1, 0.9)));
  EXPECT_TRUE(m_pseudo_voigt(x, 2, 0.1, 0.7, 0.9, -1).isApprox(m_gaussian(x, 2, 0.1, 0.7)));

  // Log-normal: x ≤ 0 evaluates at 1e-15 in both places.
  const ArrayXd ln = m_lognormal(ArrayXd::LinSpaced(3, -1, 0), 1.0, 0.0, 1.0);
  // The value is about 1e-244, tiny but not zero, so it can be told from a curve that is merely
  // set to 0 for x ≤ 0. Protecting the logarithm alone would not pass: dividing by the real x
  // gives a negative value at -1 and infinity at 0.
  const double at_tiny = std::exp(-std::pow(std::log(1e-15), 2) / 2) / 1e-15;
  EXPECT_DOUBLE_EQ(ln[0], at_tiny);
  EXPECT_DOUBLE_EQ(ln[2], at_tiny);

  const ArrayXd hill = m_hill(x, 2.0, 1.0, 1.5);
  // The first six points are x = -3 to -0.5, where the curve must be exactly 0 and not the NaN
  // that a negative base with the exponent 1.5 would give.
  EXPECT_TRUE((hill.head(6) == 0.0).all());
  EXPECT_NEAR(hill[8], 2.0 * std::pow(1.0, 1.5) / (1 + 1), 1e-15);  // x = 1

  EXPECT_EQ(m_power_law(x, 3.0, 2.0, 0.25)[6], 0.25);  // x = 0 gives C exactly
  // The power is taken of |x| and carries the sign of x: at x = -3 the value is -3·9 + 0.25 =
  // -26.75. A plain square would give 27.25.
  EXPECT_NEAR(m_power_law(x, 3.0, 2.0, 0.25)[0], -3.0 * 9.0 + 0.25, 1e-12);

  const ArrayXd t0 = m_thermal_lens(ArrayXd::Zero(1), 1.7, 0.3, 0.01);
  // At t = 0 the time becomes 1e-30, so the denominator is about 2e28 and b rounds to 1. The
  // signal then starts at its amplitude 1.7 instead of dividing by zero.
  const double b = 1.0 - 0.3 / (1.0 + 2.0 * 0.01 / 1e-30);
  EXPECT_DOUBLE_EQ(t0[0], 1.7 * b * b);
  EXPECT_NEAR(t0[0], 1.7, 1e-12);
}

TEST(ModelLibrary, ValuesMatchTheirFormulas) {
  // The points run from 0.5 to 4 in steps of 0.5. They stay positive, clear of the protections for
  // x ≤ 0, and index 7 is x = 4, which gives the erf check its factor 4 - 1 = 3.
  const ArrayXd x = grid(0.5, 4.0, 8);
  EXPECT_TRUE(
      m_quartic(x, 1, 2, 3, 4, 5).isApprox(x.pow(4) + 2 * x.pow(3) + 3 * x.square() + 4 * x + 5));
  EXPECT_TRUE(
      m_double_exp(x, 2, 1.5, 3, 0.5).isApprox(2 * (-x / 1.5).exp() + 3 * (-x / 0.5).exp()));
  EXPECT_TRUE(
      m_fano(x, 2, 1.5, 0.5, 0.7)
          .isApprox(2 * (0.7 + (x - 1.5) / 0.5).square() / (1 + ((x - 1.5) / 0.5).square())));
  EXPECT_TRUE(m_sigmoid(x, 3, 2, 1).isApprox(3 / (1 + (-2 * (x - 1)).exp())));
  EXPECT_TRUE(
      m_damped_osc(x, 2, 3, 4, 0.5, 1).isApprox(2 * (-x / 3).exp() * (4 * x + 0.5).cos() + 1));
  EXPECT_TRUE(m_hyperbola(x, 2, 3).isApprox(2 * x / (3 + x)));
  EXPECT_NEAR(m_erf_func(x, 2, 0.5, 1, 0.1)[7], 2 * std::erf(0.5 * 3.0) + 0.1, 1e-14);
  // Full Shen model: a value by hand for m = 2, M = 3, V = 1.5, t = 0.01.
  const double N = 2 * 2 * 1.5, D = (49 + 2.25) * (0.002 / 0.02) + 1 + 4 + 2.25;
  // Here N = 6 and D = 51.25·0.1 + 7.25 = 12.375, so the arctangent is about 0.4515 and the result
  // about 1.043. The factor 0.15 is half of θ = 0.3. Since m and M differ, exchanging them would
  // change the value.
  const double v = 1.2 * std::pow(1 - 0.15 * std::atan(N / D), 2);
  EXPECT_NEAR(m_thermal_lens_shen_full(ArrayXd::Constant(1, 0.01), 1.2, 0.3, 0.002, 2, 3, 1.5)[0],
              v, 1e-14);
}

TEST(ModelLibrary, RegistryLabelsAndSelector) {
  const ModelRegistry reg = _all_models();
  // There are 25 registry models but 26 rows of labels: the complete Shen model has labels and no
  // registry entry, because its function also needs a geometry.
  ASSERT_EQ(reg.size(), 25u);
  EXPECT_EQ(reg.front().first, "Linear");
  EXPECT_EQ(reg[8].first, "Gaussiano");
  EXPECT_EQ(reg.back().first, "Lente Térmica + Offset");
  EXPECT_EQ(PARAM_LABELS.size(), 26u);
  for (const auto& [name, f] : reg) {
    ASSERT_TRUE(PARAM_LABELS.count(name)) << name;
    // The number of labels is taken as the number of parameters, so a label row that is too short
    // for its function shows up here. Only the length of the result is checked, not its values.
    const std::vector<double> p(PARAM_LABELS.at(name).size(), 0.5);
    EXPECT_EQ(f(grid(1, 2, 5), p).size(), 5) << name;
  }
  EXPECT_EQ(PARAM_LABELS.at("Lente Térmica (Shen Completo)"),
            (std::vector<std::string>{"I₀", "θ", "tc"}));
  EXPECT_EQ(PARAM_LABELS.at("Duplo Lorentziano"),
            (std::vector<std::string>{"A1", "x01", "γ1", "A2", "x02", "γ2"}));
  EXPECT_EQ(TL_MODELS,
            (std::vector<std::string>{"Lente Térmica (Shen)", "Lente Térmica + Offset"}));

  // The 36 entries are 26 models, 7 headings and 3 entries that are neither: none, smart and
  // automatic. The separator set below holds the last two groups, 7 + 3 = 10.
  ASSERT_EQ(FIT_MODELS.size(), 36u);
  EXPECT_EQ(FIT_MODELS[3], "── Polinomiais ──────────");
  EXPECT_EQ(FIT_MODELS[27], "Lente Térmica (Shen Completo)");
  int headings = 0;
  for (const std::string& e : FIT_MODELS) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (e.rfind("──", 0) == 0) {
      ++headings;
      // Length is counted in characters, not bytes, as accented group names take more bytes. For
      // Polinomiais it is 2 dashes, a blank, 11 letters, a blank and 10 dashes, which makes 25.
      EXPECT_EQ(code_points(e), 25u) << e;
      EXPECT_TRUE(FIT_SEPARATORS.count(e)) << e;
    } else if (!FIT_SEPARATORS.count(e)) {
      EXPECT_TRUE(PARAM_LABELS.count(e)) << e;
    }
  }
  EXPECT_EQ(headings, 7);
  EXPECT_EQ(FIT_SEPARATORS.size(), 10u);
}

TEST(ModelLibrary, ShenFullCarriesItsGeometry) {
  const ShenFullFunction f = make_shen_full(2.0);
  // One argument is enough: with 2.0 alone the geometry comes out as 2, 2, 1. The three-argument
  // call at the end shows that each value can also be given on its own.
  EXPECT_EQ(f.geometry, (ShenGeometry{2.0, 2.0, 1.0}));
  const ModelFunction mf = f;
  // target finds the object only if the std::function holds exactly this type. Wrapping it in a
  // lambda would still evaluate correctly, but the geometry could no longer be read back and this
  // pointer would be null.
  ASSERT_NE(mf.target<ShenFullFunction>(), nullptr);
  EXPECT_EQ(mf.target<ShenFullFunction>()->geometry, (ShenGeometry{2.0, 2.0, 1.0}));
  const ArrayXd t = grid(1e-4, 0.1, 7);
  EXPECT_TRUE(
      mf(t, {1.1, 0.2, 0.003}).isApprox(m_thermal_lens_shen_full(t, 1.1, 0.2, 0.003, 2, 2, 1)));
  EXPECT_EQ(make_shen_full(1.0, 4.0, 3.5e-5).geometry, (ShenGeometry{1.0, 4.0, 3.5e-5}));
}

}  // namespace
}  // namespace veltrano

#include "core/experimental/model_kernels.h"
#include "numeric/parallel.h"
#include "numeric/simd_level.h"

namespace veltrano {
namespace {

// Every registry model's fitting residuals and exact Jacobian agree with a central difference
// of its public function, and vectorised kernels agree with their jet form.
TEST(ModelKernels, JacobiansAreExact) {
  const ArrayXd x = ArrayXd::LinSpaced(41, 0.0, 4.0);  // x = 0 included
  // With y all zero the residuals are the model's values themselves, so they can be compared with
  // the public function directly.
  const ArrayXd y = ArrayXd::Zero(41);
  for (const auto& [name, f] : _all_models()) {
    const kernels::Kernel* k = kernels::kernel_for(name);
    ASSERT_NE(k, nullptr) << name;
    const int K = k->size();
    std::vector<double> p(static_cast<std::size_t>(K));
    for (int j = 0; j < K; ++j) p[j] = 0.8 + 0.31 * j;
    // For three parameters the start 0.8, 1.11, 1.42 becomes 0.8, -1.11, -1.42. The overrides that
    // follow come after the sign changes because they must replace the negated value: β at -1.42
    // would sit outside its clip range, where a change in it no longer moves the curve.
    p[1] = -p[1];  // negative widths and rates check the abs protections
    if (K > 2) p[2] = -p[2];
    if (name == "Exp. Esticada (KWW)") p[2] = 1.3;     // inside β's clip range
    if (name == "Hill (Cooperatividade)") p[2] = 1.5;  // n > 0: finite at x = 0
    if (name == "Pseudo-Voigt") p[4] = 0.4;            // inside η's clip range
    ArrayXd r(41), r2(41);
    std::vector<double> J(41 * K), J2(41 * K);
    // The two calls take different routes to the same numbers: the kernel's own, possibly
    // vectorised, evaluation and its point-by-point form.
    ASSERT_TRUE(k->residuals(x, y, p.data(), r.data(), J.data()));
    ASSERT_TRUE(k->residuals_pointwise(x, y, p.data(), r2.data(), J2.data()));
    EXPECT_TRUE(r.isApprox(f(x, p), 1e-13)) << name;
    EXPECT_TRUE(r2.isApprox(r, 1e-13)) << name;
    for (int j = 0; j < K; ++j) {
      std::vector<double> hi = p, lo = p;
      // The step grows with the parameter but never falls below 1e-6: 0.8 uses 1e-6 and -1.42 uses
      // 1.42e-6. This keeps the difference well above rounding for small parameters too.
      const double h = 1e-6 * std::max(1.0, std::abs(p[j]));
      hi[j] += h;
      lo[j] -= h;
      const ArrayXd num = (f(x, hi) - f(x, lo)) / (2 * h);
      for (int i = 0; i < 41; ++i) {
        // The difference quotient carries truncation and rounding error, hence the loose 1e-5. The
        // next check compares two exact derivatives and can ask for 1e-12. Both bounds are
        // relative for large slopes and absolute near zero.
        EXPECT_NEAR(J[i + 41 * j], num[i], 1e-5 * (1 + std::abs(num[i]))) << name << " p" << j;
        EXPECT_NEAR(J2[i + 41 * j], J[i + 41 * j], 1e-12 * (1 + std::abs(J[i + 41 * j])))
            << name << " p" << j;
      }
    }
  }
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// The whole label table, byte for byte: these strings appear in result texts and batch tables.
TEST(ModelLibrary, EveryLabelRow) {
  using L = std::vector<std::string>;
  // Order matters: the first 25 rows follow the registry and the complete Shen model comes last.
  // Greek letters are written as code points because look-alikes exist: the micro sign U+00B5
  // looks like the letter U+03BC but is a different string.
  const std::vector<std::pair<std::string, L>> rows = {
      {"Linear", {"a", "b"}},
      {"Quadrático", {"a", "b", "c"}},
      {"Cúbico", {"a", "b", "c", "d"}},
      {"Quártico", {"a", "b", "c", "d", "e"}},
      {"Exp. Decaimento", {"A", "\u03c4", "C"}},
      {"Exp. Crescimento", {"A", "\u03c4", "C"}},
      {"Duplo Exponencial", {"A1", "\u03c41", "A2", "\u03c42"}},
      {"Exp. Esticada (KWW)", {"A", "\u03c4", "\u03b2"}},
      {"Gaussiano", {"A", "\u03bc", "\u03c3"}},
      {"Duplo Gaussiano", {"A1", "\u03bc1", "\u03c31", "A2", "\u03bc2", "\u03c32"}},
      {"Log-Normal", {"A", "\u03bc", "\u03c3"}},
      {"Lorentziano", {"A", "x0", "\u03b3"}},
      {"Duplo Lorentziano", {"A1", "x01", "\u03b31", "A2", "x02", "\u03b32"}},
      {"Pseudo-Voigt", {"A", "x0", "\u03c3", "\u03b3", "\u03b7"}},
      {"Senoidal", {"A", "\u03c9", "\u03c6", "C"}},
      {"Oscilação Amortecida", {"A", "\u03c4", "\u03c9", "\u03c6", "C"}},
      {"Lei de Potência", {"A", "n", "C"}},
      {"Sigmoide", {"A", "k", "x0"}},
      {"Tangente Hiperbólica", {"A", "k", "x0", "C"}},
      {"Função Erro (Erf)", {"A", "k", "x0", "C"}},
      {"Fano", {"A", "x0", "\u03b3", "q"}},
      {"Hill (Cooperatividade)", {"A", "K", "n"}},
      {"Hipérbole (Michaelis)", {"A", "B"}},
      {"Lente Térmica (Shen)", {"I_p", "\u03b8", "tc"}},
      {"Lente Térmica + Offset", {"I_p", "\u03b8", "tc", "C"}},
      {"Lente Térmica (Shen Completo)", {"I\u2080", "\u03b8", "tc"}},
  };
  ASSERT_EQ(PARAM_LABELS.size(), rows.size());
  const ModelRegistry reg = _all_models();
  ASSERT_EQ(reg.size(), 25u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [name, labels] = rows[i];
    ASSERT_TRUE(PARAM_LABELS.count(name)) << name;
    EXPECT_EQ(PARAM_LABELS.at(name), labels) << name;
    // Only the first 25 rows have a registry position. Reading reg at index 25 would go past its
    // end.
    if (i < 25) {
      EXPECT_EQ(reg[i].first, name) << "registry position " << i;
    }
  }
}

TEST(ModelLibrary, SelectorEntriesInOrder) {
  const std::string P = "── Polinomiais ──────────", E = "── Exponenciais ─────────",
                    G = "── Gaussianas ───────────", L = "── Lorentzianas ─────────",
                    O = "── Oscilações ───────────", T = "── Lente Térmica ────────",
                    S = "── Especiais ────────────";
  const std::vector<std::string> expected = {"Nenhum",
                                             "Ajuste Inteligente (IA)",
                                             "Automático (Melhor Ajuste)",
                                             P,
                                             "Linear",
                                             "Quadrático",
                                             "Cúbico",
                                             "Quártico",
                                             E,
                                             "Exp. Decaimento",
                                             "Exp. Crescimento",
                                             "Duplo Exponencial",
                                             "Exp. Esticada (KWW)",
                                             G,
                                             "Gaussiano",
                                             "Duplo Gaussiano",
                                             "Log-Normal",
                                             L,
                                             "Lorentziano",
                                             "Duplo Lorentziano",
                                             "Pseudo-Voigt",
                                             O,
                                             "Senoidal",
                                             "Oscilação Amortecida",
                                             T,
                                             "Lente Térmica (Shen)",
                                             "Lente Térmica + Offset",
                                             "Lente Térmica (Shen Completo)",
                                             S,
                                             "Lei de Potência",
                                             "Sigmoide",
                                             "Tangente Hiperbólica",
                                             "Função Erro (Erf)",
                                             "Fano",
                                             "Hill (Cooperatividade)",
                                             "Hipérbole (Michaelis)"};
  // Compares the whole list, so a moved, missing or doubled entry fails even when the counts still
  // agree.
  EXPECT_EQ(FIT_MODELS, expected);
  // Each heading: "── " + group + " " + as many "─" as the table gives.
  const std::vector<std::pair<std::string, int>> tails = {
      {"Polinomiais", 10}, {"Exponenciais", 9},  {"Gaussianas", 11}, {"Lorentzianas", 9},
      {"Oscilações", 11},  {"Lente Térmica", 8}, {"Especiais", 12}};
  // Must stay in the same order as tails, since the loop pairs the two by index.
  const std::vector<std::string> headings = {P, E, G, L, O, T, S};
  for (std::size_t i = 0; i < tails.size(); ++i) {
    std::string h = "── " + tails[i].first + " ";
    for (int k = 0; k < tails[i].second; ++k) h += "─";
    EXPECT_EQ(headings[i], h);
  }
  // A set ignores order and repeats, so this checks only which texts are separators. Their order
  // is covered by the list comparison above.
  EXPECT_EQ(FIT_SEPARATORS,
            (std::set<std::string>{"Nenhum", "Automático (Melhor Ajuste)",
                                   "Ajuste Inteligente (IA)", P, E, G, L, O, T, S}));
}

// The table is the one source of the models' identities: its rows follow the enum, each label
// maps back to its row, and the selector's rows say by their kind (not their text) whether they
// name a model, a search, nothing or a heading.
TEST(ModelTable, IdentitiesAndSelectorRowsAreTyped) {
  const std::vector<ModelEntry>& table = model_table();
  ASSERT_EQ(table.size(), kModelCount);
  std::size_t registry = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ModelEntry& m = table[i];
    // The enum value doubles as the index into the table, so a new model has to go to the same
    // place in both. The next check compares addresses: looking up an id must return the table's
    // own row and not an equal copy.
    EXPECT_EQ(static_cast<std::size_t>(m.id), i);
    EXPECT_EQ(&model_entry(m.id), &m);
    EXPECT_EQ(find_model(m.label), &m) << m.label;
    EXPECT_EQ(fit_choice(m.label).model, &m) << m.label;
    EXPECT_EQ(m.in_registry(), m.id != ModelId::ShenFull) << m.label;
    // Registry rows have a kernel of their parameters' size and a start of that size.
    if (!m.in_registry()) continue;
    ++registry;
    ASSERT_TRUE(m.kernel && m.function && m.start) << m.label;
    EXPECT_EQ(static_cast<std::size_t>(m.kernel->size()), m.params.size()) << m.label;
    // Any short series will do here, since only the number of starting values is checked. It has
    // to match the number of parameters the kernel reads.
    const SeriesEstimates e = series_estimates(grid(1, 2, 5), grid(3, 1, 5));
    EXPECT_EQ(m.start(e).size(), m.params.size()) << m.label;
  }
  EXPECT_EQ(registry, kRegistrySize);
  EXPECT_FALSE(model_entry(ModelId::ShenFull).kernel);
  // Labels match by exact text, including case: the table has "Gaussiano" with a capital. An empty
  // text finds no model either.
  EXPECT_EQ(find_model("gaussiano"), nullptr);
  EXPECT_EQ(find_model(""), nullptr);

  std::vector<std::string> headings;
  for (const FitChoice& c : fit_choices()) {
    if (c.kind == FitChoiceKind::Heading) headings.push_back(c.text);
    // The pointer and the kind have to agree in both directions: a model row without a pointer
    // fails, and so does a heading that carries one.
    EXPECT_EQ(c.model != nullptr, c.kind == FitChoiceKind::Model) << c.text;
    EXPECT_EQ(&fit_choice(c.text), &c) << c.text;
    EXPECT_EQ(is_fit_heading(c.text), c.kind == FitChoiceKind::Heading) << c.text;
  }
  EXPECT_EQ(headings.size(), 7u);
  EXPECT_EQ(fit_choice("Nenhum").kind, FitChoiceKind::None);
  EXPECT_EQ(fit_choice("Ajuste Inteligente (IA)").kind, FitChoiceKind::Smart);
  EXPECT_EQ(fit_choice("Automático (Melhor Ajuste)").kind, FitChoiceKind::Auto);
  // Texts that are no row: typed names, a heading with another length, a heading's group name.
  for (const char* other : {"não é modelo", "── Polinomiais ─────────────", "Polinomiais", ""}) {
    // Unknown text yields a usable row of kind Other, not an error. The heading with extra dashes
    // shows that headings are recognised by their full text and not by the leading dashes.
    EXPECT_EQ(fit_choice(other).kind, FitChoiceKind::Other) << other;
    EXPECT_FALSE(is_fit_heading(other)) << other;
  }
}

// Each protected parameter evaluates exactly as its replacement value.
TEST(ModelLibrary, ProtectionRows) {
  // The samples cover both signs, zero, and 1e-40, which is positive but below the 1e-30 limit
  // that the time protection uses.
  const ArrayXd x = (ArrayXd(7) << -2, -0.5, 0, 1e-40, 0.3, 1, 2.5).finished();
  const ArrayXd xp = (ArrayXd(4) << 0.1, 0.5, 1, 2.5).finished();  // where exp(−x/1e-15) is 0
  using Fn = std::function<ArrayXd(const ArrayXd&)>;
  // Each row pairs a call with the raw parameter and the same call with its replacement written
  // out. A protection that is dropped or uses another constant makes the two differ.
  struct Row {
    const char* what;
    Fn as_given, as_replaced;
  };
  const std::vector<Row> rows = {
      {"Exp. Crescimento τ = 0", [](auto& v) { return m_exp_growth(v, 2, 0, 1); },
       [](auto& v) { return m_exp_growth(v, 2, 1e-15, 1); }},
      {"Duplo Exponencial τ1 = τ2 = 0", [](auto& v) { return m_double_exp(v, 2, 0, 3, 0); },
       [](auto& v) { return m_double_exp(v, 2, 1e-15, 3, 1e-15); }},
      {"Exp. Esticada τ < 0", [](auto& v) { return m_stretched_exp(v, 2, -1.3, 0.7); },
       [](auto& v) { return m_stretched_exp(v, 2, 1.3, 0.7); }},
      {"Exp. Esticada τ = 0", [](auto& v) { return m_stretched_exp(v, 2, 0, 0.7); },
       [](auto& v) { return m_stretched_exp(v, 2, 1e-15, 0.7); }},
      {"Duplo Gaussiano σ < 0", [](auto& v) { return m_double_gaussian(v, 1, 0, -0.4, 2, 1, -0); },
       [](auto& v) { return m_double_gaussian(v, 1, 0, 0.4, 2, 1, 1e-15); }},
      {"Log-Normal σ < 0", [](auto& v) { return m_lognormal(v, 1, 0.2, -0.6); },
       [](auto& v) { return m_lognormal(v, 1, 0.2, 0.6); }},
      {"Lorentziano γ < 0", [](auto& v) { return m_lorentzian(v, 2, 0.3, -0.9); },
       [](auto& v) { return m_lorentzian(v, 2, 0.3, 0.9); }},
      {"Duplo Lorentziano γ", [](auto& v) { return m_double_lorentzian(v, 1, 0, -0.4, 2, 1, 0); },
       [](auto& v) { return m_double_lorentzian(v, 1, 0, 0.4, 2, 1, 1e-15); }},
      {"Pseudo-Voigt σ, γ < 0", [](auto& v) { return m_pseudo_voigt(v, 2, 0.1, -0.7, -0.9, 0.3); },
       [](auto& v) { return m_pseudo_voigt(v, 2, 0.1, 0.7, 0.9, 0.3); }},
      {"Oscilação Amortecida τ = 0", [](auto& v) { return m_damped_osc(v, 2, 0, 3, 0.5, 1); },
       [](auto& v) { return m_damped_osc(v, 2, 1e-15, 3, 0.5, 1); }},
      {"Fano γ < 0", [](auto& v) { return m_fano(v, 2, 0.3, -0.5, 0.7); },
       [](auto& v) { return m_fano(v, 2, 0.3, 0.5, 0.7); }},
      {"Hill K < 0", [](auto& v) { return m_hill(v, 2, -1.5, 2.0); },
       [](auto& v) { return m_hill(v, 2, 1.5, 2.0); }},
      {"Hill K = 0", [](auto& v) { return m_hill(v, 2, 0, 2.0); },
       [](auto& v) { return m_hill(v, 2, 1e-15, 2.0); }},
      {"Hipérbole B = 0", [](auto& v) { return m_hyperbola(v, 2, 0); },
       [](auto& v) { return m_hyperbola(v, 2, 1e-15); }},
      {"Lente Térmica + Offset t ≈ 0",
       [](auto& v) { return m_thermal_lens_offset(v, 1.5, 0.2, 0.01, 0.3); },
       [](auto& v) {
         // Replaces the times by hand before the call, so the model's own protection has nothing
         // left to do. Of the samples only 0 and 1e-40 are changed; negative times such as -0.5
         // are larger than the limit in size and stay as they are.
         return m_thermal_lens_offset(
             v.unaryExpr([](double t) { return std::abs(t) < 1e-30 ? 1e-30 : t; }), 1.5, 0.2, 0.01,
             0.3);
       }},
      {"Shen completo t ≈ 0",
       [](auto& v) { return m_thermal_lens_shen_full(v, 1.5, 0.2, 0.01, 2, 3, 1.5); },
       [](auto& v) {
         return m_thermal_lens_shen_full(
             v.unaryExpr([](double t) { return std::abs(t) < 1e-30 ? 1e-30 : t; }), 1.5, 0.2, 0.01,
             2, 3, 1.5);
       }},
  };
  for (const Row& r : rows) {
    for (const ArrayXd* v : {&x, &xp}) {
      const ArrayXd a = r.as_given(*v), b = r.as_replaced(*v);
      for (Eigen::Index i = 0; i < v->size(); ++i) {
        // NaN never equals itself, so it needs its own branch. Infinities do compare equal and go
        // through the exact check.
        if (std::isnan(b[i])) {
          EXPECT_TRUE(std::isnan(a[i])) << r.what << " at x = " << (*v)[i];
        } else {
          EXPECT_EQ(a[i], b[i]) << r.what << " at x = " << (*v)[i];
        }
      }
    }
  }
  // The replaced t is 1e-30, not t itself: at t = 0 the Shen curve is close to I₀.
  EXPECT_NEAR(m_thermal_lens_shen_full(ArrayXd::Zero(1), 1.5, 0.2, 0.01, 2, 3, 1.5)[0], 1.5, 1e-12);
  // The replacement drops the sign: -1e-31 becomes +1e-30, so both calls must give the same value.
  EXPECT_EQ(m_thermal_lens_offset(ArrayXd::Constant(1, -1e-31), 1.5, 0.2, 0.01, 0.3)[0],
            m_thermal_lens_offset(ArrayXd::Constant(1, 1e-30), 1.5, 0.2, 0.01, 0.3)[0]);
}

// Fits evaluate long series block by block on several threads: every registry model gives the
// bits of one call over the whole series, with lengths that are not a multiple of any vector
// width and one below it.
TEST(ModelKernels, BlocksGiveTheWholeSeriesBits) {
  // The short series has 3 points, the long one 2·4096 + 5 = 8197, which leaves a remainder for
  // widths of 2, 4 and 8 doubles.
  for (const Eigen::Index n : {Eigen::Index{3}, Eigen::Index{2 * 4096 + 5}}) {
    const ArrayXd x = ArrayXd::LinSpaced(n, -1.5, 4.0);
    const ArrayXd y = (0.7 * x).cos();
    for (const auto& [name, f] : _all_models()) {
      SCOPED_TRACE(name + " n=" + std::to_string(n));
      const kernels::Kernel* k = kernels::kernel_for(name);
      const int K = k->size();
      std::vector<double> p(static_cast<std::size_t>(K));
      for (int j = 0; j < K; ++j) p[j] = 0.9 + 0.27 * j;
      // The general rule would give 0.9 + 4·0.27 = 1.98, which the clip turns into 1. The value
      // 0.4 keeps both the Gaussian and the Lorentzian part in the curve.
      if (name == "Pseudo-Voigt") p[4] = 0.4;
      const auto m = static_cast<std::size_t>(n);
      std::vector<double> r(m), J(m * K), rb(m), Jb(m * K);
      ASSERT_TRUE(k->residuals(x, y, p.data(), r.data(), J.data()));
      // The blocks may run at the same time. They share rb and Jb without a lock because each one
      // writes only its own rows, lo to lo + len - 1, in every column.
      numeric::parallel_rows(m, [&](std::size_t lo, std::size_t len) {
        const auto i = static_cast<Eigen::Index>(lo), l = static_cast<Eigen::Index>(len);
        // The block's Jacobian starts at row i, but its columns are still n apart, as in the full
        // matrix. Passing the block length l instead would write column 1 into rows of column 0.
        EXPECT_TRUE(k->residuals_rows(x.segment(i, l), y.segment(i, l), p.data(), rb.data() + i,
                                      Jb.data() + i, n));
      });
      EXPECT_EQ(std::memcmp(r.data(), rb.data(), m * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(J.data(), Jb.data(), J.size() * sizeof(double)), 0);
    }
  }
}

// Kernels with loops of their own for wider vectors give the bits of the plain build.
TEST(ModelKernels, EveryVectorLevelGivesThePlainBits) {
  // 1001 leaves one point over after vectors of 2, 4 or 8 doubles, so the handling of the tail is
  // tested along with the main loop.
  const Eigen::Index n = 1001;
  const ArrayXd x = ArrayXd::LinSpaced(n, -1.5, 4.0);
  const ArrayXd y = (0.7 * x).cos();
  const numeric::SimdLevel best = numeric::simd_level();
  for (const auto& [name, f] : _all_models()) {
    SCOPED_TRACE(name);
    const kernels::Kernel* k = kernels::kernel_for(name);
    std::vector<double> p(static_cast<std::size_t>(k->size()));
    for (int j = 0; j < k->size(); ++j) p[j] = 0.9 + 0.27 * j;
    const auto m = static_cast<std::size_t>(n);
    std::vector<double> r(m), J(m * p.size()), rb(m), Jb(m * p.size());
    // Sse2 is the baseline here. The second run writes into separate buffers, so the results of
    // both levels exist side by side for the comparison.
    numeric::set_simd_level(numeric::SimdLevel::Sse2);
    ASSERT_TRUE(k->residuals(x, y, p.data(), r.data(), J.data()));
    numeric::set_simd_level(best);
    ASSERT_TRUE(k->residuals(x, y, p.data(), rb.data(), Jb.data()));
    EXPECT_EQ(std::memcmp(r.data(), rb.data(), m * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(J.data(), Jb.data(), J.size() * sizeof(double)), 0);
  }
}

// The thermal-lens element loop against the array expressions it replaced, at every vector
// level, for lengths below, at and past a vector width, with the time protection in play.
TEST(ModelKernels, ThermalLensLoopGivesTheArrayBits) {
  const double p[4] = {1.3, 0.17, 3e-3, -0.05};
  // Reference for f = p0·b² with b = 1 - p1/u and u = 1 + 2·p2/t. The third column follows from
  // the chain rule: 2·p0·b times p1/u² times 2/t. Since bits are compared, the order of the
  // operations matters as well: an algebraically equal rearrangement can round differently.
  const auto by_arrays = [&](const ArrayXd& t, bool offset, ArrayXd& f, Eigen::MatrixXd& J) {
    const ArrayXd tt = t.unaryExpr([](double v) { return kernels::tl_time(v); });
    const ArrayXd u = 1.0 + 2.0 * p[2] / tt;
    const ArrayXd b = 1.0 - p[1] / u;
    f = p[0] * b * b;
    if (offset) f = f + p[3];
    J.resize(t.size(), offset ? 4 : 3);
    J.col(0) = (b * b).matrix();
    J.col(1) = (-2.0 * p[0] * b / u).matrix();
    J.col(2) = (4.0 * p[0] * p[1] * b / (u * u * tt)).matrix();
    if (offset) J.col(3).setOnes();
  };
  const numeric::SimdLevel best = numeric::simd_level();
  for (const Eigen::Index n : {Eigen::Index{1}, Eigen::Index{3}, Eigen::Index{1001}}) {
    ArrayXd t = ArrayXd::LinSpaced(n, -2e-3, 0.1);
    const double odd[] = {0.0, -1e-31, 1e-30, -4e-4, 1e-3};
    for (Eigen::Index i = 0; i < std::min<Eigen::Index>(n, 5); ++i) {
      // Spreads the five special times over a long series so that they fall among ordinary
      // samples: for n = 1001 they go to 0, 200, 400, 600 and 800. Below five points n / 5 is 0
      // and would put all of them at index 0, so they are placed one after another instead.
      t[n < 5 ? i : i * (n / 5)] = odd[i];
    }
    const ArrayXd y = (30.0 * t).cos();
    for (const bool offset : {false, true}) {
      ArrayXd f;
      Eigen::MatrixXd J;
      by_arrays(t, offset, f, J);
      const int K = offset ? 4 : 3;
      // The stride exceeds the number of rows by 3, which leaves a gap after each column where
      // stray writes can be seen.
      const Eigen::Index ld = n + 3;  // a block of a longer Jacobian
      for (const auto level :
           {numeric::SimdLevel::Sse2, numeric::SimdLevel::Avx2, numeric::SimdLevel::Avx512}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                     " level=" + std::to_string(static_cast<int>(level)));
        numeric::set_simd_level(level);
        // Values and residuals, each without and with the Jacobian.
        for (const bool residuals : {false, true}) {
          const ArrayXd want = residuals ? ArrayXd(f - y) : f;
          // A null pointer asks the kernel for plain values; with y given it returns f - y.
          const double* ys = residuals ? y.data() : nullptr;
          std::vector<double> fv(n), fj(n), Jv(static_cast<std::size_t>(ld * K), 7.0);
          kernels::thermal_lens_vec(t, ys, p, fv.data(), nullptr, ld, offset);
          kernels::thermal_lens_vec(t, ys, p, fj.data(), Jv.data(), ld, offset);
          EXPECT_EQ(std::memcmp(fv.data(), want.data(), n * sizeof(double)), 0) << residuals;
          EXPECT_EQ(std::memcmp(fj.data(), want.data(), n * sizeof(double)), 0) << residuals;
          for (int j = 0; j < K; ++j) {
            EXPECT_EQ(std::memcmp(Jv.data() + j * ld, J.col(j).data(), n * sizeof(double)), 0)
                << "column " << j;
            // The buffer was filled with 7.0, so the first row of the gap must still hold it. A
            // vector loop that stores a full vector at the tail would overwrite it.
            EXPECT_EQ(Jv[j * ld + n], 7.0) << "column " << j << " written past its rows";
          }
        }
      }
    }
  }
  numeric::set_simd_level(best);
}

// A kernel that says so gives the same residual bits whether or not it forms the Jacobian:
// fits then let a cost evaluation form the Jacobian ahead for the request that follows. The hot
// vectorised kernels must say so.
TEST(ModelKernels, ResidualsWithAndWithoutJacobianAgreeWhereClaimed) {
  const Eigen::Index n = 4096 + 7;
  const ArrayXd x = ArrayXd::LinSpaced(n, -1.5, 4.0);
  const ArrayXd y = (0.7 * x).cos();
  for (const auto& [name, f] : _all_models()) {
    SCOPED_TRACE(name);
    const kernels::Kernel* k = kernels::kernel_for(name);
    // Kernels that make no such claim are skipped, so one that stopped claiming it would pass
    // unnoticed. The list after the loop prevents that for the models named there.
    if (!k->same_residuals_with_jacobian()) continue;
    std::vector<double> p(static_cast<std::size_t>(k->size()));
    for (int j = 0; j < k->size(); ++j) p[j] = 0.9 + 0.27 * j;
    const auto m = static_cast<std::size_t>(n);
    std::vector<double> r(m), rj(m), J(m * p.size());
    ASSERT_TRUE(k->residuals(x, y, p.data(), r.data(), nullptr));
    ASSERT_TRUE(k->residuals(x, y, p.data(), rj.data(), J.data()));
    EXPECT_EQ(std::memcmp(r.data(), rj.data(), m * sizeof(double)), 0);
  }
  for (const char* hot :
       {"Duplo Exponencial", "Duplo Lorentziano", "Duplo Gaussiano", "Oscilação Amortecida", "Fano",
        "Exp. Esticada (KWW)", "Exp. Decaimento", "Exp. Crescimento", "Senoidal", "Lei de Potência",
        "Tangente Hiperbólica", "Função Erro (Erf)"}) {
    EXPECT_TRUE(kernels::kernel_for(hot)->same_residuals_with_jacobian()) << hot;
  }
}

// The vectorised forms of the point-wise models give the bits of their jets (values and
// Jacobian) and, without the Jacobian, the bits of the plain values, at every vector level, on
// awkward samples (zeros of either sign, the power law's zero base, far tails) and parameters
// at and beyond their protections. NaNs only need to be NaN on both sides.
TEST(ModelKernels, VectorisedFormsGiveTheJetBits) {
  ArrayXd x(49);
  // The 12 chosen values and 37 evenly spaced ones fill the 49 places exactly, as Eigen's comma
  // initialiser requires. A value added here means a larger size above.
  x << 0.0, -0.0, -1e-15, 1e-15, 1e-300, -3.5, 2.0, 7.25, 40.0, -40.0, 1e-8, -1e-8,
      ArrayXd::LinSpaced(37, -6.0, 6.0);
  const ArrayXd y = (0.3 * x).sin();
  const std::vector<std::pair<std::string, std::vector<double>>> cases = {
      {"Exp. Decaimento", {1.3, 0.0, 0.2}},  // τ = 0 is replaced
      {"Exp. Decaimento", {-2.0, -0.7, 1.0}},
      {"Exp. Crescimento", {1.1, 1e-3, -0.4}},  // exp overflows in the tail
      {"Log-Normal", {2.0, 0.3, 0.0}},          // σ at its floor
      {"Log-Normal", {1.0, -1.0, -0.5}},
      {"Pseudo-Voigt", {1.0, 0.5, -0.3, 0.2, 1.7}},  // η above its clip
      {"Pseudo-Voigt", {2.0, -1.0, 0.0, 1e-20, -0.2}},
      {"Pseudo-Voigt", {1.0, 0.0, 0.7, 0.4, 0.5}},
      {"Senoidal", {1.2, 3.1, -0.4, 0.1}},
      {"Senoidal", {1.0, 1e5, 2.0, 0.0}},  // large arguments
      {"Lei de Potência", {1.5, 2.5, -1.0}},
      {"Lei de Potência", {-0.5, -1.3, 0.2}},
      {"Lei de Potência", {1.0, 0.0, 0.0}},
      {"Sigmoide", {1.0, 2.0, 0.5}},
      {"Sigmoide", {1.0, -300.0, 0.0}},  // exp overflows
      {"Tangente Hiperbólica", {1.0, -2.0, 0.3, 0.1}},
      {"Tangente Hiperbólica", {2.0, 0.0, 0.0, 0.0}},
      {"Função Erro (Erf)", {1.0, 3.0, -0.2, 0.5}},
      {"Função Erro (Erf)", {1.0, 1e3, 0.0, 0.0}},
  };
  // Compares bits, so 0.0 and -0.0 count as different, which == would miss. Two NaNs pass even if
  // their bits differ.
  const auto same = [](const double* a, const double* b, Eigen::Index n) {
    for (Eigen::Index i = 0; i < n; ++i) {
      if (std::memcmp(a + i, b + i, sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
        return false;
    }
    return true;
  };
  const numeric::SimdLevel best = numeric::simd_level();
  const Eigen::Index n = x.size();
  for (const auto& [name, p] : cases) {
    const kernels::Kernel* k = kernels::kernel_for(name);
    ASSERT_NE(k, nullptr) << name;
    const auto K = static_cast<Eigen::Index>(p.size());
    ASSERT_EQ(K, k->size()) << name;
    ArrayXd plain(n), r_ref(n);
    std::vector<double> J_ref(static_cast<std::size_t>(n * K));
    // Two references are needed: the plain values here and the jet values below may differ in
    // their last bits. Evaluations without the Jacobian are held to the first and those with it to
    // the second.
    for (Eigen::Index i = 0; i < n; ++i) plain[i] = k->value(x[i], p.data()) - y[i];
    ASSERT_TRUE(k->residuals_pointwise(x, y, p.data(), r_ref.data(), J_ref.data()));
    for (const numeric::SimdLevel level : {numeric::SimdLevel::Sse2, best}) {
      SCOPED_TRACE(name + " p0=" + std::to_string(p[0]) + " level " +
                   std::to_string(static_cast<int>(level)));
      numeric::set_simd_level(level);
      ArrayXd r(n), r0(n);
      std::vector<double> J(J_ref.size());
      ASSERT_TRUE(k->residuals(x, y, p.data(), r.data(), J.data()));
      ASSERT_TRUE(k->residuals(x, y, p.data(), r0.data(), nullptr));
      EXPECT_TRUE(same(r.data(), r_ref.data(), n));
      EXPECT_TRUE(same(J.data(), J_ref.data(), n * K));
      EXPECT_TRUE(same(r0.data(), plain.data(), n));
      // As fits call it: the column taken once, and a memo that the plain and the jet
      // evaluations fill and take from in turn.
      const ArrayXd column = k->column(x);
      // One buffer holds two stretches of n: the arguments and then the values. Filling it with
      // the kNoArgument pattern marks every slot as empty, and a new memo is made for each level
      // so that no result carries over from the other.
      std::vector<double> memo(static_cast<std::size_t>(2 * n),
                               std::bit_cast<double>(kernels::kNoArgument));
      kernels::RowScratch s;
      // A kernel with nothing to precompute returns an empty column, and the scratch then keeps
      // its default pointer.
      if (column.size() != 0) s.column = column.data();
      if (k->memoises()) {
        s.memo_arg = memo.data();
        s.memo_value = memo.data() + n;
      }
      // The order covers each handover: a plain run fills the memo, a Jacobian run takes over from
      // it, a second one repeats with nothing changed, and a plain run follows a Jacobian run.
      for (const bool jacobian : {false, true, true, false}) {
        // Clears the previous round's Jacobian, so a kernel that leaves entries unwritten cannot
        // pass on old values.
        std::fill(J.begin(), J.end(), 0.0);
        ASSERT_TRUE(
            k->residuals_rows_with(x, s, y, p.data(), r.data(), jacobian ? J.data() : nullptr, n));
        EXPECT_TRUE(same(r.data(), jacobian ? r_ref.data() : plain.data(), n)) << jacobian;
        if (jacobian) {
          EXPECT_TRUE(same(J.data(), J_ref.data(), n * K));
        }
      }
    }
    numeric::set_simd_level(best);
  }
}

// Fits hand memoising kernels a memo that lives through the fit: over a run of evaluations
// with and without the Jacobian, at repeated parameters and with one parameter changed at a
// time (a step may leave some alone), every evaluation gives the bits of a fresh one.
TEST(ModelKernels, MemoGivesTheBitsOfFreshEvaluations) {
  const Eigen::Index n = 1001;
  const ArrayXd x = ArrayXd::LinSpaced(n, -1.5, 4.0);
  const ArrayXd y = (0.7 * x).cos();
  // Counts the kernels that were really tested. Without the check at the end the loop could skip
  // every model and still pass.
  int memoising = 0;
  for (const auto& [name, f] : _all_models()) {
    const kernels::Kernel* k = kernels::kernel_for(name);
    if (!k->memoises()) continue;
    ++memoising;
    SCOPED_TRACE(name);
    const int K = k->size();
    std::vector<double> p(static_cast<std::size_t>(K));
    for (int j = 0; j < K; ++j) p[j] = 0.9 + 0.27 * j;
    if (name == "Pseudo-Voigt") p[4] = 0.4;
    const ArrayXd column = k->column(x);
    std::vector<double> memo(static_cast<std::size_t>(3 * n),
                             std::bit_cast<double>(kernels::kNoArgument));
    kernels::RowScratch s;
    if (column.size() != 0) s.column = column.data();
    s.memo_arg = memo.data();
    s.memo_value = memo.data() + n;
    // A third stretch of n, beyond the arguments and values, for kernels that keep one more number
    // per row.
    s.memo_extra = memo.data() + 2 * n;
    const auto m = static_cast<std::size_t>(n);
    std::vector<double> r(m), J(m * p.size()), r_fresh(m), J_fresh(m * p.size());
    // Runs in groups of three: one evaluation without the Jacobian, then two with it. The first
    // group uses the starting parameters, and each later one first changes a single parameter.
    // With K = 3 there are 12 steps, and p[0], p[1] and p[2] change at steps 3, 6 and 9.
    for (int step = 0; step < 3 * (K + 1); ++step) {
      // Earlier changes are kept, so the parameters drift as they do in a fit. The memo is not
      // cleared here: the kernel itself has to notice which stored arguments no longer apply.
      if (step % 3 == 0 && step > 0) p[static_cast<std::size_t>(step / 3 - 1)] *= 1.01;
      const bool jacobian = step % 3 != 0;
      double* Jm = jacobian ? J.data() : nullptr;
      ASSERT_TRUE(k->residuals_rows_with(x, s, y, p.data(), r.data(), Jm, n));
      // The fresh evaluation gets no scratch at all, so it cannot share a stale entry with the run
      // it is compared to.
      ASSERT_TRUE(
          k->residuals(x, y, p.data(), r_fresh.data(), jacobian ? J_fresh.data() : nullptr));
      EXPECT_EQ(std::memcmp(r.data(), r_fresh.data(), m * sizeof(double)), 0) << "step " << step;
      if (jacobian) {
        EXPECT_EQ(std::memcmp(J.data(), J_fresh.data(), J.size() * sizeof(double)), 0)
            << "step " << step;
      }
    }
  }
  EXPECT_EQ(memoising, 11);  // the ten split models and KWW
}

}  // namespace
}  // namespace veltrano
