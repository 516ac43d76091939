// The expression language and the parameter block, case by case.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/parser_engine.h"

namespace veltrano {
namespace {

// One line per entry: name=number, name='text', name=[n values], name~deferred text.
std::string describe(const ParameterSet& ps) {
  // The default stream format prints six significant digits without trailing zeros, so the double
  // 81.0 comes out as 81. The expected strings rely on this.
  std::ostringstream out;
  // Entries print in the order the set holds them, so a comparison of the dump checks position as
  // well as content.
  for (const auto& [name, entry] : ps.entries()) {
    out << name;
    // The order of the checks matters only for the last branch: once number and Value are ruled
    // out, the entry has to be a DeferredParameter, and std::get would throw
    // std::bad_variant_access on any other alternative.
    if (const double* d = std::get_if<double>(&entry)) {
      out << "=" << *d;
    } else if (const Value* v = std::get_if<Value>(&entry)) {
      // A Value that isn't text is shown by its element count alone. np.arange(5) becomes [5
      // values], and the elements themselves are not compared.
      if (v->is_text())
        out << "='" << v->as_text() << "'";
      else
        out << "=[" << v->size() << " values]";
    } else {
      out << "~" << std::get<DeferredParameter>(entry).text;
    }
    // The last entry also ends in a line break, so each expected string must end in one too.
    out << "\n";
  }
  return out.str();
}

// Each row compares the whole dump, so an extra, missing or misplaced entry fails it. Values are
// worked out after all assignments are collected: in a=1, b=a+1, a=10, the last line replaces the
// text in the first place, and b then sees 10 and gives 11. In the same way, s=_text_box already
// sees the BOX text given on the line after it.
TEST(ParameterBlock, Cases) {
  struct Case {
    // Raw text as typed: both line breaks and commas separate entries. The doubled backslash in
    // the Linha row puts a backslash and an n into the input, which the parser turns into the real
    // line break expected in the dump.
    const char* block;
    const char* expected;
  };
  const Case cases[] = {
      {"", "_text_box=''\n"},
      {"BOX=", "_text_box=''\n"},
      {"sigma=9\nA=sigma**2", "_text_box=''\nsigma=9\nA=81\n"},
      {"sigma=9\nA=sigma**2\nb=x*A", "_text_box=''\nsigma=9\nA=81\nb~x*A\n"},
      {"a=1, b=2", "_text_box=''\na=1\nb=2\n"},
      {"a=1\nb=2\na=5", "_text_box=''\na=5\nb=2\n"},
      {"n=3", "_text_box=''\nn=3\n"},
      {"BOX=Linha 1\\nLinha 2", "_text_box='Linha 1\nLinha 2'\n"},
      {"BOX=primeira\nbox=  segunda  ", "_text_box='segunda'\n"},
      {"Box=nota", "_text_box='nota'\n"},
      {"BOX = nota", "_text_box=''\nBOX~nota\n"},
      {"k=foo", "_text_box=''\nk~foo\n"},
      {"_xlabel='Energia'", "_text_box=''\n_xlabel='Energia'\n"},
      {"_ylabel=\"Momento\"", "_text_box=''\n_ylabel='Momento'\n"},
      // a comment line without '=' and blank lines are skipped
      {"  \n# comentário\n\n  a = 2  \n", "_text_box=''\na=2\n"},
      // a cut call is malformed and disappears; the rest after the comma holds no '='
      {"v=bessel(1, 2)", "_text_box=''\n"},
      {"a=(1+", "_text_box=''\n"},
      {"=3, b=", "_text_box=''\n"},
      // truth values become 1 or 0; complex numbers can't be doubles and are deferred
      {"t=2>1, f=2<1", "_text_box=''\nt=1\nf=0\n"},
      {"z=1j", "_text_box=''\nz~1j\n"},
      {"d=1/0", "_text_box=''\nd~1/0\n"},
      // a parameter hides a table entry; a later name can't be used before it is defined
      {"e=2\nf=e*3", "_text_box=''\ne=2\nf=6\n"},
      {"a=b\nb=1", "_text_box=''\na~b\nb=1\n"},
      // re-assignment keeps the first position but evaluates the new text in that place
      {"a=1\nb=a+1\na=10", "_text_box=''\na=10\nb=11\n"},
      {"g=np.arange(5)", "_text_box=''\ng=[5 values]\n"},
      {"g=np.linspace(0, 1, 5)", "_text_box=''\n"},  // cut at its commas
      {"σ=2, λ=σ*3", "_text_box=''\nσ=2\nλ=6\n"},
      {"s=_text_box\nBOX=oi", "_text_box='oi'\ns='oi'\n"},
      {"x=2\nb=x*3", "_text_box=''\nx=2\nb=6\n"},
  };
  const ParserEngine p;
  for (const Case& c : cases)
    EXPECT_EQ(describe(p.parse_parameters(c.block)), c.expected) << c.block;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expressions of x over the samples below: the real part of the value, or the failure text of
// the safe evaluation.
TEST(Expression1D, Cases) {
  // The points are picked to reach the special values: sqrt(-2) is NaN, log(0) is -inf, and x/0
  // gives -inf, NaN and +inf across them. The count matters as well, since the row with
  // np.arange(5) expects the shapes (5) and (6) in its message.
  const ArrayXd x = (ArrayXd(6) << -2.0, -1.0, 0.0, 0.5, 1.0, 2.0).finished();
  using F = std::function<double(double)>;
  struct Case {
    // Passing {} for the function makes an empty std::function, which marks the row as an expected
    // failure. Such a row must also give an error text, because a search for the empty default
    // matches any message.
    Case(const char* b, const char* e, F f, const char* err = "")
        : block(b), expr(e), expected(std::move(f)), error(err) {}
    const char* block;
    const char* expr;
    F expected;         // per sample; empty when an error is expected
    const char* error;  // the text after the prefix must contain this
  };
  // Some rows pin down rules that are easy to break. Powers group from the right, so 2**3**2 is
  // 2**9 = 512. A negative number to a fractional power turns complex: (-8)**(1/3) is 1+1.732j,
  // real part 1, while the array x**0.5 gives NaN below zero. The plain number 10.0**400 is an
  // error, yet an array overflows to infinity: at x=1, 10*1e308 is inf. The remainder takes the
  // divisor's sign: 1 % -0.75 is -0.5. Degree 2.9 is cut to 2, and degree -3 also gives the
  // polynomial of degree 2.
  const Case cases[] = {
      {"", "-x**2", [](double v) { return -v * v; }},
      {"", "2**-1 + 0*x", [](double) { return 0.5; }},
      {"", "2**3**2 + 0*x", [](double) { return 512.0; }},
      {"", "-2**2 + x*0", [](double) { return -4.0; }},
      {"", "(-2)**2 + x*0", [](double) { return 4.0; }},
      {"", "x**-1", [](double v) { return 1.0 / v; }},
      {"", "1/x", [](double v) { return 1.0 / v; }},
      {"", "x/0", [](double v) { return v / 0.0; }},
      {"", "1/0", {}, "divisão por zero"},
      {"", "1%0", {}, "divisão por zero"},
      {"", "1//0", {}, "divisão por zero"},
      {"", "x//0.75", [](double v) { return std::floor(v / 0.75); }},
      {"", "x % 0.75", [](double v) { return v - 0.75 * std::floor(v / 0.75); }},
      {"", "x % -0.75", [](double v) { return v + 0.75 * std::floor(-v / 0.75); }},
      {"", "sqrt(x)", [](double v) { return std::sqrt(v); }},
      {"", "log(x)", [](double v) { return std::log(v); }},
      {"", "arcsin(2*x)", [](double v) { return std::asin(2 * v); }},
      {"", "(-8)**(1/3) + 0*x", [](double) { return 1.0; }},
      {"", "x**0.5", [](double v) { return std::pow(v, 0.5); }},
      {"", "x**1.5", [](double v) { return std::pow(v, 1.5); }},
      {"", "10.0**400", {}, "potência grande demais"},
      {"", "10.0**x * 1e308", [](double v) { return std::pow(10.0, v) * 1e308; }},
      {"sigma=9\nA=sigma**2\nb=x*A", "sin(x)*b", [](double v) { return 81 * v * std::sin(v); }},
      {"n=3", "legendre(n, x)", [](double v) { return 0.5 * (5 * v * v * v - 3 * v); }},
      {"", "legendre(2.9, x)", [](double v) { return 0.5 * (3 * v * v - 1); }},
      {"", "legendre(-3, x)", [](double v) { return 0.5 * (3 * v * v - 1); }},
      {"", "legendre(x, 2)", {}, "deve ser um único número"},
      {"k=foo",
       "k*x",
       {},
       "o parâmetro 'k' (= foo) não pôde ser calculado: nome 'foo' não definido"},
      {"d=1/x\nm=d+1", "m", {}, "'m' (= d+1) não pôde ser calculado"},
      {"k=foo", "sin(x)", [](double v) { return std::sin(v); }},
      {"", "x*y", {}, "nome 'y' não definido"},
      {"y=3", "x*y", [](double v) { return 3 * v; }},
      {"b=y+1", "b*x", [](double v) { return v; }},        // y is 0 in a 1D evaluation
      {"x=100", "x", [](double v) { return v; }},          // x is bound over a parameter named x
      {"z=2j", "x*z*z", [](double v) { return -4 * v; }},  // deferred at parse, complex later
      {"", "0 < x < 1", {}, "comparação encadeada"},
      {"", "(0 < x)*(x < 1)", [](double v) { return (0 < v && v < 1) ? 1.0 : 0.0; }},
      {"", "0 < 1 < x", [](double v) { return v > 1 ? 1.0 : 0.0; }},  // plain pair first
      {"", "x >= 0", [](double v) { return v >= 0 ? 1.0 : 0.0; }},
      {"", "(x == 1) + (x != 1)*2", [](double v) { return v == 1 ? 1.0 : 2.0; }},
      {"", "abs(x) + abs(3+4j)", [](double v) { return std::fabs(v) + 5; }},
      {"", "np.sin(x) + np.cos(x) + np.pi - np.e",
       [](double v) { return std::sin(v) + std::cos(v) + std::numbers::pi - std::numbers::e; }},
      {"", "np.where(x > 0, x, -2*x)", [](double v) { return v > 0 ? v : -2 * v; }},
      {"", "np.erf(x)", [](double v) { return std::erf(v); }},
      {"", ".5 + 5. + 1e-3 + 1E1 + 0*x", [](double) { return 15.501; }},
      {"", "exp(1j*pi*x)", [](double v) { return std::cos(std::numbers::pi * v); }},
      {"", "tan(x) + sinh(x) - cosh(x) + tanh(x) + arctan(x) + arccos(x/2) + log10(x+3)",
       [](double v) {
         // For samples from -2 to 2, x/2 stays within [-1, 1] and x+3 within [1, 5], so arccos and
         // log10 are defined at every point and no NaN hides the other terms.
         return std::tan(v) + std::sinh(v) - std::cosh(v) + std::tanh(v) + std::atan(v) +
                std::acos(v / 2) + std::log10(v + 3);
       }},
      {"", "hbar/h_planck*2*pi + c_light*0 + x*0",
       [](double) { return 1.054571817e-34 / 6.62607015e-34 * 2 * std::numbers::pi; }},
      {"", "sin(x, 2)", {}, "'sin' espera 1 argumento, recebeu 2"},
      {"", "bessel(1)", {}, "'bessel' espera 2 argumentos, recebeu 1"},
      {"", "sph_harm(1, 2, x)", {}, "espera 4 argumentos, recebeu 3"},
      {"", "foo(x)", {}, "função 'foo' não definida"},
      {"", "x + bar", {}, "nome 'bar' não definido"},
      {"", "np.foo(x)", {}, "np.foo"},
      {"", "sin x", {}, "erro de sintaxe na posição 5"},
      {"", "(x + 1", {}, "erro de sintaxe na posição 1"},
      {"", "x + 1)", {}, "erro de sintaxe na posição 6"},
      {"", "x $ 2", {}, "erro de sintaxe na posição 3: caractere inválido '$'"},
      {"", "x = 2", {}, "atribuição"},
      {"", "", {}, "erro de sintaxe na posição 1: expressão vazia"},
      {"", "  \t ", {}, "expressão vazia"},
      {"", "x +\xc2\xa0 1", {}, "posição 4: caractere inválido U+00A0"},
      {"", "sin", {}, "'sin' é uma função"},
      {"", "pi(2)", {}, "constante"},
      {"sin=2", "sin(x)", {}, "não uma função"},
      {"np=3", "np.sin(x)", {}, "'np' foi definido como parâmetro"},
      {"g=np.arange(5)", "g*x", {}, "formatos diferentes: (5) e (6)"},
      {"_xlabel='Energia'", "_xlabel*x", {}, "texto"},
  };
  const ParserEngine p;
  for (const Case& c : cases) {
    // The assertions below print only x or the message, so this trace is what tells which row
    // failed.
    SCOPED_TRACE(std::string(c.block) + " | " + c.expr);
    const ParameterSet ps = p.parse_parameters(c.block);
    // Building stands outside the try block, so even a malformed expression such as "sin x" must
    // build without throwing and report its error on evaluation.
    const Function1D f = p.build_1d_function(c.expr, &ps);
    if (!c.expected) {
      try {
        p.safe_evaluate_1d(f, x);
        // Reached only when the evaluation returns normally, so a row that should fail can't pass
        // in silence.
        ADD_FAILURE() << "no error";
      } catch (const UserError& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(what.rfind("Erro no cálculo 1D: ", 0), 0u) << what;
        EXPECT_NE(what.find(c.error), std::string::npos) << what;
      }
      // Calling the empty c.expected further down would throw std::bad_function_call.
      continue;
    }
    // Only real parts are compared, so exp(1j*pi*x) is checked against cos(pi*x). The six by one
    // shape lets got(i) line up with x[i].
    const ArrayXXd got = p.safe_evaluate_1d(f, x).real_part_as(x.size(), 1);
    for (Eigen::Index i = 0; i < x.size(); ++i) {
      const double want = c.expected(x[i]);
      // NaN equals nothing, itself included, and inf - inf is NaN, so neither can go through
      // EXPECT_NEAR. Infinities are compared exactly, which also checks their sign. For finite
      // values the tolerance is 1e-12 up to magnitude 1 and grows with the value beyond it: 512
      // allows 5.12e-10.
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got(i))) << "x=" << x[i] << " got " << got(i);
      else if (std::isinf(want))
        EXPECT_EQ(got(i), want) << "x=" << x[i];
      else
        EXPECT_NEAR(got(i), want, 1e-12 * std::max(1.0, std::fabs(want))) << "x=" << x[i];
    }
  }
}

}  // namespace
}  // namespace veltrano
