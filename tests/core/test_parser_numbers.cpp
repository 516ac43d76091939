// Plain numbers, literals and the special functions of the expression language.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "core/parser_engine.h"

namespace veltrano {
namespace {

using cd = std::complex<double>;
// As an expected real part this asks for any NaN. NaN is unequal even to itself, so the loop below
// tests it with isnan and leaves the imaginary part unchecked.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Between plain numbers: exact floor semantics, errors where arrays would give inf/NaN, and
// complex results for negative bases with fractional powers.
TEST(PlainNumbers, Cases) {
  // Rows that expect a failure leave expected at {}, which is not read once error is non-empty.
  struct Case {
    const char* expr;
    cd expected;
    const char* error;  // non-empty: the failure text must contain it
  };
  // Floor division rounds down, so -7//2 is floor(-3.5) = -4, and the remainder takes the
  // divisor's sign: -7 - 3·(-3) = 2, but 7 - (-3)·(-3) = -2. A chain of comparisons joins its
  // pairs: 1 < 3 < 2 is 0 because 3 < 2 fails, whereas comparing the first result, 1, with 2 would
  // give 1. Overflow depends on the operator: 1e308*10 becomes infinity, while 2**1024 is an
  // error. In the other direction (-10)**-400.5 is too small for a double and becomes 0.
  const Case cases[] = {
      {"7//2", {3, 0}, ""},
      {"-7//2", {-4, 0}, ""},
      {"7//-2", {-4, 0}, ""},
      {"7%3", {1, 0}, ""},
      {"-7%3", {2, 0}, ""},
      {"7%-3", {-2, 0}, ""},
      {"7.5%2", {1.5, 0}, ""},
      {"-7.5//2", {-4, 0}, ""},
      {"0**0", {1, 0}, ""},
      {"(-2)**2", {4, 0}, ""},
      {"(-2)**3", {-8, 0}, ""},
      {"(-8)**(1/3)", {1.0000000000000002, 1.7320508075688772}, ""},
      {"(-1)**0.5", {6.123233995736766e-17, 1.0}, ""},
      {"1j**2", {-1, 0}, ""},
      {"(1+2j)*(3-1j)", {5, 5}, ""},
      {"(1+2j)/(3-1j)", {0.1, 0.7}, ""},
      {"1e308*10", {kInf, 0}, ""},
      {"1e999", {kInf, 0}, ""},
      {"1e-999", {0, 0}, ""},
      {"5.e3 + .25", {5000.25, 0}, ""},
      {"1E1j", {0, 10}, ""},
      {"2 > 1", {1, 0}, ""},
      {"1 < 2 < 3", {1, 0}, ""},
      {"1 < 3 < 2", {0, 0}, ""},
      {"(1 < 2) + (2 < 1) + True_ * 0", {}, "nome 'True_' não definido"},
      {"'a' == 'a'", {1, 0}, ""},
      {"1j == 1j", {1, 0}, ""},
      {"sqrt(-1)", {kNaN, 0}, ""},
      {"log(-1)", {kNaN, 0}, ""},
      {"log(0)", {-kInf, 0}, ""},
      {"arcsin(2)", {kNaN, 0}, ""},
      {"exp(1000)", {kInf, 0}, ""},
      {"exp(-1000)", {0, 0}, ""},
      {"sqrt(-4+0j)", {0, 2}, ""},
      {"abs(-3)", {3, 0}, ""},
      {"np.log2(8) + np.floor(-1.5) + np.sign(-3)", {3 - 2 - 1, 0}, ""},
      {"np.real(3+4j) + np.imag(3+4j)", {7, 0}, ""},
      {"1/0", {}, "divisão por zero"},
      {"1/0j", {}, "divisão por zero"},
      {"0**-1", {}, "divisão por zero"},
      {"5%0", {}, "divisão por zero"},
      {"5.0//0", {}, "divisão por zero"},
      {"2**1024", {}, "potência grande demais"},
      {"10**400", {}, "potência grande demais"},
      {"(1+1j)**2100", {}, "potência grande demais"},
      {"(-10)**400.5", {}, "potência grande demais"},
      {"(-10)**-400.5", {0, 0}, ""},
      {"1j//2", {}, "complexos"},
      {"1j < 2", {}, "complexos"},
      {"'a' + 1", {}, "texto"},
      {"-'a'", {}, "texto"},
      {"'sem fim", {}, "aspas"},
      {"1e", {}, "expoente"},
      {"3x", {}, "erro de sintaxe na posição 2"},
      {"np", {}, "prefixo"},
      {"np.sin", {}, "função"},
      {"np.nada", {}, "np.nada não existe"},
      {"a.b", {}, "'.'"},
      {"()", {}, "parênteses vazios"},
      {"sin(1,)", {0.8414709848078965, 0}, ""},
      {"np.zeros(-1)", {}, "inválida"},
      {"np.arange(1, 2, 0)", {}, "passo"},
  };
  const ParserEngine p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    if (*c.error != '\0') {
      try {
        // Just UserError is caught here. Another exception type would leave the loop and fail the
        // whole test, and the rows after it would not run.
        p.evaluate(c.expr, nullptr);
        ADD_FAILURE() << "no error";
      } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    const Value v = p.evaluate(c.expr, nullptr);
    // ASSERT leaves the test at once, so a non-scalar result is not converted below and the
    // remaining rows are skipped.
    ASSERT_TRUE(v.is_scalar());
    const cd got = v.to_complex();
    if (std::isnan(c.expected.real())) {
      EXPECT_TRUE(std::isnan(got.real()));
    } else {
      // The real part is compared within 4 units in the last place, which also accepts equal
      // infinities. The imaginary part gets an absolute margin, since a rounding residue such as
      // 1e-16 is far from 0 when counted in those units.
      EXPECT_DOUBLE_EQ(got.real(), c.expected.real());
      EXPECT_NEAR(got.imag(), c.expected.imag(), 1e-15);
    }
  }
}

TEST(PlainNumbers, KindsOfResults) {
  const ParserEngine p;
  // The kind follows the operands, not the value: 1 + 0j stays complex though its imaginary part
  // is zero, and a bool becomes real once arithmetic is done on it. A fractional power is complex
  // for a negative base and real for a positive one.
  EXPECT_TRUE(p.evaluate("2 < 3", nullptr).is_bool());
  EXPECT_TRUE(p.evaluate("(2 < 3) + 1", nullptr).is_real());
  EXPECT_TRUE(p.evaluate("1 + 0j", nullptr).is_complex());
  EXPECT_TRUE(p.evaluate("(-8)**(1/3)", nullptr).is_complex());
  EXPECT_TRUE(p.evaluate("2**0.5", nullptr).is_real());
  EXPECT_EQ(p.evaluate("'Energia'", nullptr).as_text(), "Energia");
  EXPECT_EQ(p.evaluate("\"d'água\"", nullptr).as_text(), "d'água");
  // A text is the characters between its quotes, backslashes included (captions in TeX).
  EXPECT_EQ(p.evaluate(R"('$\alpha$ (\n)')", nullptr).as_text(), R"($\alpha$ (\n))");
  // The backslash does not escape the quote after it: the expression has four characters, and its
  // text is the two between the quotes.
  EXPECT_EQ(p.evaluate(R"("a\")", nullptr).as_text(), R"(a\)");
  const ParameterSet ps = p.parse_parameters("σ=2\nλ=3\nĀb_1=4\nℵ0=5\nა=6");
  // 2·3 + 4 + 5 + 6 = 21; the names mix letters of several scripts with digits and an underscore.
  EXPECT_DOUBLE_EQ(p.evaluate("σ*λ + Āb_1 + ℵ0 + ა", &ps).to_double(), 21.0);
  EXPECT_THROW(p.evaluate("x²", nullptr), UserError);
  // The byte 0xFF never occurs in valid UTF-8, so this covers input that cannot be decoded into
  // characters.
  EXPECT_THROW(p.evaluate("\xff", nullptr), UserError);
}

// Published values computed with SciPy 1.10.1 (Debian python3-scipy): eval_legendre, jv,
// sph_harm(m, n, azimuthal, polar) and erf.
TEST(SpecialFunctions, AgainstReferenceValues) {
  const ParserEngine p;
  struct Ref {
    const char* expr;
    double re, im;
  };
  // legendre(3, x) is (5x³ - 3x)/2, so 2.0 gives (40 - 6)/2 = 17: arguments outside [-1, 1] are
  // evaluated too. sph_harm(1.9, 2.7, ...) repeats the numbers of sph_harm(1, 2, ...), as a
  // fractional order and degree are cut to whole numbers.
  const Ref refs[] = {
      {"legendre(3, 0.3)", -0.3824999999999999, 0},
      {"legendre(3, 2.0)", 17.0, 0},
      {"legendre(5, -0.7)", 0.3651987499999998, 0},
      {"legendre(10, 0.95)", -0.3548802948408554, 0},
      {"legendre(4, -3.5)", 610.9609375, 0},
      {"legendre(7, 1.0)", 1.0, 0},
      {"bessel(0.5, 1.0)", 0.6713967071418039, 0},
      {"bessel(1.5, 2.5)", 0.5250802646640036, 0},
      {"bessel(2.3, 10.0)", 0.23231764447848763, 0},
      {"bessel(0, 3.0)", -0.2600519549019335, 0},
      {"bessel(1, -2.0)", -0.5767248077568736, 0},
      {"bessel(2, -1.5)", 0.23208767214421475, 0},
      {"bessel(3.7, 0.1)", 9.94379911900523e-07, 0},
      {"bessel(-0.5, 2.0)", -0.23478571040624843, 0},
      {"bessel(10.5, 30.0)", -0.06349736950254564, 0},
      {"bessel(0, 0)", 1.0, 0},
      {"bessel(0.5, 0)", 0.0, 0},
      {"sph_harm(1, 2, 0.7, 0.3)", -0.1668172979122184, -0.14050827169170946},
      {"sph_harm(-1, 2, 0.7, 0.3)", 0.16681729791221836, -0.14050827169170943},
      {"sph_harm(2, 3, 1.2, 2.0)", 0.2593000961472869, -0.23752259338460407},
      {"sph_harm(-3, 3, 0.4, 1.1)", 0.10701458014777748, -0.27525772591827297},
      {"sph_harm(0, 4, 0.0, 0.9)", -0.35610835225076676, 0},
      {"sph_harm(1, 1, 2.0, 0.5)", 0.068930028794603, -0.15061486069197189},
      {"sph_harm(1.9, 2.7, 0.7, 0.3)", -0.1668172979122184, -0.14050827169170946},
      {"np.erf(0.5)", 0.5204998778130465, 0},
      {"np.erf(-1.2)", -0.9103139782296353, 0},
      {"np.erf(2.0)", 0.9953222650189527, 0},
      {"np.erf(1e-3)", 0.0011283787909692363, 0},
  };
  for (const Ref& r : refs) {
    SCOPED_TRACE(r.expr);
    const cd got = p.evaluate(r.expr, nullptr).to_complex();
    // Relative for large values and absolute for small ones: 610.96 allows about 6.1e-11, while a
    // magnitude up to 1 allows 1e-13.
    const double tol = 1e-13 * std::max(1.0, std::abs(cd(r.re, r.im)));
    EXPECT_NEAR(got.real(), r.re, tol);
    EXPECT_NEAR(got.imag(), r.im, tol);
  }
  // Outside their domains: NaN, never an error; an order above the degree gives 0.
  EXPECT_TRUE(std::isnan(p.evaluate("bessel(0.5, -1)", nullptr).to_double()));
  EXPECT_EQ(p.evaluate("bessel(1, 1e308*10)", nullptr).to_double(), 0.0);
  EXPECT_EQ(p.evaluate("sph_harm(3, 2, 0.1, 0.2)", nullptr).to_complex(), cd(0, 0));
  // Over arrays the degree must be one number; x and the angles may be arrays.
  const Value x(ArrayXd::LinSpaced(5, -1.0, 1.0));
  // Y(-1, 2) at polar angle 0.3 is A·e^(-i·theta) with A fixed by the reference at 0.7.
  const cd a = cd(0.16681729791221836, -0.14050827169170943) * std::exp(cd(0, 0.7));
  // The third argument of evaluate supplies the array behind the name x, here -1, -0.5, 0, 0.5, 1.
  const Value v = p.evaluate("sph_harm(-1, 2, x, 0.3)", nullptr, &x);
  ASSERT_TRUE(v.is_complex());
  ASSERT_EQ(v.size(), 5);
  for (int i = 0; i < 5; ++i) {
    const cd want = a * std::exp(cd(0, -(-1.0 + 0.5 * i)));
    EXPECT_NEAR(v.real_part()(i), want.real(), 1e-13);
    EXPECT_NEAR(v.imag_part()(i), want.imag(), 1e-13);
  }
  // The array stands in the first argument, the order, which has to be a single number as well.
  EXPECT_THROW(p.evaluate("sph_harm(x, 2, 0.1, 0.2)", nullptr, &x), UserError);
  EXPECT_THROW(p.evaluate("legendre(2, 1j)", nullptr), UserError);
}

}  // namespace
}  // namespace veltrano
