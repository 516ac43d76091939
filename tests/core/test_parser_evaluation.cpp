// Evaluation over grids and long arrays, built functions, deferred parameters, and the limits
// that keep any typed text from crashing or hanging the program.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/parser_engine.h"

namespace veltrano {
namespace {

std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const UserError& e) {
    return e.what();
  }
  return "(no error)";
}

// Rows follow y, columns follow x, as the renderers build their grids.
struct Grid {
  ArrayXXd X, Y;
  Grid(int rows, int cols) {
    const ArrayXd xs = ArrayXd::LinSpaced(cols, -2.0, 2.0);
    const ArrayXd ys = ArrayXd::LinSpaced(rows, -1.0, 3.0);
    X = xs.transpose().replicate(rows, 1);
    Y = ys.replicate(1, cols);
  }
};

TEST(Evaluation2D, GridsKeepTheirShapeAndOrientation) {
  const ParserEngine p;
  const Grid g(7, 5);
  const ParameterSet ps = p.parse_parameters("A=2\nr=sqrt(x**2+y**2)");
  const Value v = p.safe_evaluate_2d(p.build_2d_function("A*sin(r) + y", &ps), g.X, g.Y);
  ASSERT_EQ(v.ndim(), 2);
  ASSERT_EQ(v.rows(), 7);
  ASSERT_EQ(v.cols(), 5);
  const ArrayXXd want = 2 * (g.X.square() + g.Y.square()).sqrt().sin() + g.Y;
  EXPECT_TRUE(v.real_part().isApprox(want, 1e-14));
  // A constant expression stays a number; the renderers broadcast it.
  const Value c = p.safe_evaluate_2d(p.build_2d_function("A", &ps), g.X, g.Y);
  EXPECT_TRUE(c.is_scalar());
  EXPECT_EQ(c.real_part_as(7, 5)(6, 4), 2.0);
  // The result of an expression that is just x must not refer to the caller's grid.
  Value xv;
  {
    const Grid tmp(3, 4);
    xv = p.safe_evaluate_2d(p.build_2d_function("x", nullptr), tmp.X, tmp.Y);
  }
  EXPECT_DOUBLE_EQ(xv.real_part()(2, 3), 2.0);
}

TEST(Evaluation2D, FailuresCarryThePrefix) {
  const ParserEngine p;
  const Grid g(4, 4);
  const Grid other(3, 4);
  const ParameterSet ps = p.parse_parameters("k=foo");
  const auto eval2d = [&](const char* expr, const ArrayXXd& Y) {
    return failure_of([&] { p.safe_evaluate_2d(p.build_2d_function(expr, &ps), g.X, Y); });
  };
  EXPECT_EQ(eval2d("x*y", other.Y),
            "Erro no cálculo 2D: operação entre arrays de formatos diferentes: (4×4) e (3×4)");
  EXPECT_EQ(eval2d("x + z", g.Y), "Erro no cálculo 2D: nome 'z' não definido");
  EXPECT_EQ(eval2d("k*y", g.Y),
            "Erro no cálculo 2D: o parâmetro 'k' (= foo) não pôde ser calculado: nome 'foo' não "
            "definido");
  EXPECT_EQ(eval2d("x +* y", g.Y),
            "Erro no cálculo 2D: erro de sintaxe na posição 4: '*' inesperado");
  EXPECT_EQ(eval2d("bessel(x)", g.Y),
            "Erro no cálculo 2D: 'bessel' espera 2 argumentos, recebeu 1");
  EXPECT_EQ(eval2d("1 % 0 + x", g.Y), "Erro no cálculo 2D: divisão por zero (em '%')");
  // Called directly, the built function fails without the prefix.
  EXPECT_EQ(failure_of([&] { p.build_1d_function("1/0", nullptr)(Value(ArrayXd::Zero(3))); }),
            "divisão por zero");
}

// Work over long arrays is split into blocks; the result must not show the seams.
TEST(Evaluation, BlocksGiveTheSameResultAsElementByElement) {
  const ParserEngine p;
  const int n = 3 * 4096 + 17;
  const ArrayXd x = ArrayXd::LinSpaced(n, -30.0, 30.0);
  const ParameterSet ps = p.parse_parameters("w=x/10\nc=2");
  const Value v = p.safe_evaluate_1d(
      p.build_1d_function("c*sin(w)*exp(-abs(x)/20) + (x > 0) + x**2 % 7 + 1j*x", &ps), x);
  ASSERT_TRUE(v.is_complex());
  ASSERT_EQ(v.size(), n);
  const ArrayXXd re = v.real_part(), im = v.imag_part();
  for (int i = 0; i < n; i += 97) {
    const double xi = x[i];
    const double m = std::fmod(xi * xi, 7.0);
    const double want = 2 * std::sin(xi / 10) * std::exp(-std::fabs(xi) / 20) + (xi > 0) + m;
    EXPECT_NEAR(re(i), want, 1e-12) << i;
    EXPECT_DOUBLE_EQ(im(i), xi) << i;
  }
  // Truth values over blocks stay truth values.
  const Value t = p.safe_evaluate_1d(p.build_1d_function("x >= 0", nullptr), x);
  EXPECT_TRUE(t.is_bool());
  EXPECT_EQ(t.real_part().sum(), (x >= 0).count());
}

// The vector paths of the elementary functions keep the C library's special values.
TEST(Evaluation, ElementaryFunctionsOverArraysKeepSpecialValues) {
  const ParserEngine p;
  const double inf = std::numeric_limits<double>::infinity();
  ArrayXd v(12);
  v << inf, -inf, std::nan(""), 0.0, -0.0, -1.0, 1000.0, -1000.0, 1e300, 1e-310, 3.0, 710.0;
  const ArrayXd x = v.replicate(3, 1);  // longer than one vector step, not a multiple of it
  const Value xv(x);
  const struct {
    const char* expr;
    double (*f)(double);
  } cases[] = {{"sin(x)", [](double a) { return std::sin(a); }},
               {"cos(x)", [](double a) { return std::cos(a); }},
               {"exp(x)", [](double a) { return std::exp(a); }},
               {"log(x)", [](double a) { return std::log(a); }}};
  for (const auto& c : cases) {
    const ArrayXXd got = p.evaluate(c.expr, nullptr, &xv).real_part();
    for (Eigen::Index i = 0; i < x.size(); ++i) {
      const double want = c.f(x[i]);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got(i))) << c.expr << " at " << x[i];
      else if (std::isinf(want))
        EXPECT_EQ(got(i), want) << c.expr << " at " << x[i];
      else
        EXPECT_NEAR(got(i), want, 4e-16 * std::max(1.0, std::fabs(want)))
            << c.expr << " at " << x[i];
    }
  }
}

TEST(Evaluation, BuiltFunctionsAreCalledAgainWithNewValues) {
  const ParserEngine p;
  ParameterSet ps = p.parse_parameters("a=2\nb=a*x");
  const Function1D f = p.build_1d_function("b + a", &ps);
  ps.set("a", 100.0);  // the function holds the set it was built with
  EXPECT_DOUBLE_EQ(f(Value(3.0)).to_double(), 8.0);
  const Value r = f(Value(ArrayXd::LinSpaced(3, 0.0, 2.0)));
  EXPECT_DOUBLE_EQ(r.real_part()(2), 6.0);
  // _resolve_params: deferred entries take their value at the given x; y is 0 when absent.
  const ParameterSet q = p.parse_parameters("a=2\nb=a*x + y\nc=b+1\nd=foo");
  const Value x(4.0);
  const ParameterSet r1 = p._resolve_params(&q, &x, nullptr);
  ASSERT_NE(r1.find("b"), nullptr);
  EXPECT_DOUBLE_EQ(std::get<Value>(*r1.find("b")).to_double(), 8.0);
  EXPECT_TRUE(r1.is_deferred("c"));  // uses another deferred parameter
  EXPECT_TRUE(r1.is_deferred("d"));
  EXPECT_EQ(r1.entries().front().first, "_text_box");
  const ParameterSet r0 = p._resolve_params(nullptr, &x, nullptr);
  EXPECT_EQ(r0.size(), 0u);
}

TEST(Evaluation, ParameterSetKeepsOrderAndLookups) {
  ParameterSet ps;
  ps.set("b", 1.0);
  ps.set("a", Value::text("t"));
  ps.set("b", 2.0);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps.entries()[1].first, "b");
  EXPECT_EQ(ps.number("b"), 2.0);
  EXPECT_EQ(ps.text("a"), "t");
  EXPECT_EQ(ps.text_box(), "");
  EXPECT_TRUE(ps.erase("_text_box"));
  EXPECT_EQ(ps.entries()[0].first, "b");
  EXPECT_EQ(ps.number("b"), 2.0);
  ParameterSet other = ParameterSet::empty();
  other.set("c", 3.0);
  other.set("b", 5.0);
  ps.merge(other);
  EXPECT_EQ(ps.entries()[0].first, "b");
  EXPECT_EQ(ps.number("b"), 5.0);
  EXPECT_EQ(ps.entries()[2].first, "c");
}

// Nothing typed may exhaust the stack, the memory or the time.
TEST(Evaluation, HostileInputGivesErrorsQuickly) {
  const ParserEngine p;
  const Value x(ArrayXd::LinSpaced(100, -1.0, 1.0));
  const auto fails = [&](const std::string& expr, const char* part) {
    const std::string what = failure_of([&] { p.evaluate(expr, nullptr, &x); });
    EXPECT_NE(what.find(part), std::string::npos) << expr.substr(0, 40) << " -> " << what;
  };
  fails(std::string(100000, '(') + "x" + std::string(100000, ')'), "aninhada demais");
  fails(std::string(100000, '-') + "x", "aninhada demais");
  std::string stars(50002, '*');
  stars.front() = stars.back() = '2';
  fails(stars, "erro de sintaxe");
  std::string tower = "x";
  for (int i = 0; i < 5000; ++i) tower += "**x";
  fails(tower, "aninhada demais");
  std::string calls = "x";
  for (int i = 0; i < 5000; ++i) calls = "sin(" + calls + ")";
  fails(calls, "aninhada demais");
  fails(std::string(2000000, '1'), "longa demais");
  fails("np.linspace(0, 1, 1e12)", "no máximo");
  fails("np.arange(1e15)", "no máximo");
  fails(
      "np.ones(1000000) + np.ones(1000000) + np.ones(1000000) + np.ones(1000000) + "
      "np.ones(1000000)",
      "grandes demais");
  fails("legendre(1e9, x)", "grande demais");
  fails("legendre(1e300, x)", "grande demais");
  fails("sph_harm(1, 1e6, x, x)", "grande demais");
  fails("legendre(np.nan, x)", "inválido");
  fails("bessel(8.9e73, x)", "grande demais");
  // Costly special functions count by their cost, not by their elements: these would take
  // minutes over a fine grid and are refused before they start.
  const Grid g(400, 400);
  const Value gx(g.X);
  const auto refused = [&](const std::string& expr) {
    const std::string what = failure_of([&] { p.evaluate(expr, nullptr, &gx); });
    EXPECT_NE(what.find("trabalhosa demais"), std::string::npos) << expr << " -> " << what;
  };
  refused("bessel(5000.5, 1e5*x)");
  refused("legendre(1000, x) + legendre(1000, x) + legendre(1000, x) + legendre(1000, x)");
  refused("sph_harm(1, 1000, x, x) + sph_harm(2, 1000, x, x) + sph_harm(3, 1000, x, x)");
  // A long but flat sum is fine.
  std::string sum = "x";
  for (int i = 0; i < 20000; ++i) sum += "+x";
  EXPECT_DOUBLE_EQ(p.evaluate(sum, nullptr, &x).real_part()(99), 20001.0);
  // A large parameter block: many entries, each looked up by the next one.
  std::string block;
  for (int i = 0; i < 20000; ++i) {
    block += 'p';
    block += std::to_string(i + 1);
    block += "=p";
    block += std::to_string(i);
    block += "+1\n";
  }
  const ParameterSet ps = p.parse_parameters("p0=0\n" + block);
  EXPECT_EQ(ps.number("p20000"), 20000.0);
}

}  // namespace
}  // namespace veltrano
