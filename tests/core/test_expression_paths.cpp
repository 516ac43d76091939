// The fast paths of the expression engine against the general evaluation: the tiled element
// loops and every vector width must give the same bits, charge the same work and raise the same
// errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/expression/evaluator.h"
#include "core/expression/parser.h"
#include "core/expression/simd.h"
#include "core/parser_engine.h"

namespace veltrano::expression {
namespace {

// Samples with the awkward values among ordinary ones: signed zeros, infinities, NaN, tiny and
// huge numbers, negatives under roots and logarithms.
ArrayXXd awkward(Eigen::Index rows, Eigen::Index cols) {
  ArrayXXd a(rows, cols);
  const double special[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            5e-324,
                            1e300,
                            -2.5,
                            1e22};
  for (Eigen::Index i = 0; i < a.size(); ++i) {
    // Every thirteenth element in storage order is special and the nine values take turns: index 0
    // holds 0.0, 13 holds -0.0, 104 holds 1e22 and 117 starts again with 0.0. The others lie
    // between -7 and 7. A 1x1 array is therefore just 0.0, and a 7x3 one has only the two zeros.
    a.data()[i] =
        i % 13 == 0 ? special[(i / 13) % 9] : std::sin(0.37 * static_cast<double>(i)) * 7.0;
  }
  return a;
}

// Kind and shape are compared first, so the element loop can take its length from one side and
// index both.
bool same_bits(const Value& a, const Value& b) {
  if (a.kind() != b.kind() || a.ndim() != b.ndim() || a.rows() != b.rows() || a.cols() != b.cols())
    return false;
  // Single numbers are compared with ==, under which 0.0 equals -0.0; in arrays the two count as
  // different.
  if (!a.is_array()) return a.number() == b.number();
  // Bit for bit, except that a NaN is any NaN: which operand's NaN an operation between two
  // NaNs passes on is up to the instruction the compiler picked.
  const auto da = a.real_data(), db = b.real_data();
  for (Eigen::Index i = 0; i < da.size(); ++i) {
    const double p = da.data()[i], q = db.data()[i];
    if (std::isnan(p) && std::isnan(q)) continue;
    if (std::memcmp(&p, &q, sizeof p) != 0) return false;
  }
  return true;
}

// What a caller can observe of one evaluation. When it throws, value keeps its default, so two
// failing runs are told apart by error and work.
struct Outcome {
  Value value;
  std::string error;
  double work = 0;
};

// Evaluates the tree with the tiled path switched on or off and puts the switch back afterwards. A
// UserError becomes part of the outcome; any other exception passes through and the switch is then
// not restored.
Outcome run(const Node& root, const Value& x, const Value* y, const ParameterSet* ps, bool tiled) {
  const bool before = set_tiled_evaluation(tiled);
  Outcome o;
  // A new budget for each run, declared outside the try so that the work charged before an error
  // can still be read and compared.
  Budget budget;
  try {
    o.value = evaluate(root, Scope{&x, y, ps, &budget});
  } catch (const UserError& e) {
    o.error = e.what();
  }
  o.work = budget.work;
  set_tiled_evaluation(before);
  return o;
}

struct PathCase {
  const char* name;
  const char* expr;
};
// GoogleTest finds this by argument lookup and prints the expression when a case fails.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.expr; }

class TiledPath : public ::testing::TestWithParam<PathCase> {};

// Every size has a part that is not a whole number of vectors, and the large one spans several
// tiles and blocks.
TEST_P(TiledPath, SameBitsWorkAndErrorsAsTheGeneralEvaluationAtEveryWidth) {
  const ParserEngine engine;
  // k=0 gives the cases a division by zero between numbers, r2 needs x and y before it has a
  // value, and long has seven elements whatever the grid.
  const ParameterSet ps =
      engine.parse_parameters("A=2.5\nk=0\nr2=x**2+y**2\nlong=np.linspace(0,1,7)");
  const NodePtr root = parse_expression(GetParam().expr);
  // The level is a setting shared with the other tests, so it is kept here and put back at the
  // end.
  const SimdLevel best = simd_level();
  for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    set_simd_level(level);
    for (const auto& [rows, cols] :
         std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {101, 97}, {5003, 2}}) {
      // The trace shows the level in force after the call, not the one asked for.
      SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols) + " level " +
                   std::to_string(static_cast<int>(simd_level())));
      const Value X = Value::real_array(awkward(rows, cols), 2);
      // Reversing moves the special values away from those of X: in the 7x3 grid X has them at
      // storage indices 0 and 13, Y at 20 and 7. In the 1x1 grid both are 0.0, so x/y is 0/0
      // there.
      const Value Y = Value::real_array(awkward(rows, cols).reverse(), 2);
      // Deferred parameters resolve through the engine; use the resolved set for both paths.
      ParameterSet resolved = ParameterSet::empty();
      // The set is filled while it is being read: each deferred text is evaluated against the
      // entries resolved before it.
      for (const auto& [nm, e] : ps.entries()) {
        if (std::holds_alternative<DeferredParameter>(e))
          resolved.set(nm, engine.evaluate(std::get<DeferredParameter>(e).text, &resolved, &X, &Y));
        else
          resolved.set(nm, e);
      }
      const Outcome fast = run(*root, X, &Y, &resolved, true);
      const Outcome slow = run(*root, X, &Y, &resolved, false);
      EXPECT_EQ(fast.error, slow.error);
      EXPECT_TRUE(same_bits(fast.value, slow.value));
      // Exact equality, since a path that charged differently would reach the work limit at
      // another point.
      EXPECT_EQ(fast.work, slow.work);
    }
  }
  set_simd_level(best);
}

// Some of these expressions fail on purpose or yield no array; the runs must then agree on the
// message or the number. The names become part of the test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Expressions, TiledPath,
    ::testing::Values(
        PathCase{"SinRadius", "sin(sqrt(x**2+y**2))"}, PathCase{"Damped", "x**2*exp(-x)+sin(3*x)"},
        PathCase{"Powers", "x**0.5 + x**-1 - x**0 * x**1 + x**3 + 2**x + x**y"},
        PathCase{"Division", "x/y - 1/x + y/3 - (x-x)/0.5"},
        PathCase{"FloorAndModulo", "x//0.3 + x%0.7 + 5//y + 2%x"},
        PathCase{"Functions",
                 "log(y)*cos(x) + np.arcsin(x/8) + abs(y) + np.square(x) + tanh(x) + exp(y)"},
        PathCase{"Parameters", "A*r2 - k*x + pi*e**2"},
        PathCase{"NumbersFolded", "x + sin(2)*cos(1)**2 - (3+4)/7"},
        PathCase{"Negations", "-x - -(y*2)"}, PathCase{"NoArray", "3*A + 1"},
        PathCase{"ZeroDivisionOfNumbers", "x + 1/k"},
        PathCase{"ComplexNumberFallsBack", "x + (-1)**0.5"}, PathCase{"WrongShape", "x + long"},
        PathCase{"Comparison", "(x > 0)*y"},
        PathCase{"NestedFunctions", "sin(sin(sin(sin(sin(sin(sin(sin(x))))))))*x**2.5*1e7"},
        PathCase{"FusedSquaresAndRoots",
                 "sqrt(x**2 - y**2) + sqrt(x*y) - 1/y**2 + x**2/3 + sqrt(2 + x**2)"},
        PathCase{"SquaresOfTemporaries", "(x+1)**2 + (y-2)**2 * (x-y)**2 - sqrt((x*y)**2)"},
        PathCase{"SquaresOnBothSides", "np.square(x) * (x**2 + y)"},
        PathCase{"StepsBeforeFunctions",
                 "exp(-x) * cos(x/7) + log(2+y) - tanh(-y) + sin(0.5-x) + np.sqrt(x*3) + "
                 "exp(-(x+y))"},
        PathCase{"OperationsAfterFunctions",
                 "2*sin(x) - cos(y)/3 + tanh(x)*y + (x - exp(y/9)) * log(y) + np.arctan(x) - x"},
        PathCase{"ResultInTheOtherOperandsBuffer",
                 "x*y + tanh(x) - (x+y)*np.arctan(y) + x/y*sin(y)"},
        PathCase{"SquaresBeforeFunctions", "x**2*exp(-y) - (x+1)**2/cos(y) + y**2 - log(x)"},
        PathCase{"FusedArguments",
                 "cos(x**2 - y**2) * exp(sqrt(x*y)) + log(x/y) + tanh(x**2 + y) - sin(x**2 + 1)"}),
    [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

TEST(TiledPath, BudgetErrorIsTheSameOnALargeGrid) {
  // 2000 × 2000 elements through sixty costly powers: over the work limit in both paths, which
  // stop before evaluating much.
  std::string text = "x";
  // The text grows to sixty powers and sixty products, which over 4 million elements is 480
  // million element operations.
  for (int i = 0; i < 60; ++i) text += "*x**1.5";
  const NodePtr root = parse_expression(text);
  const Value X = Value::real_array(ArrayXXd::Constant(2000, 2000, 1.0), 2);
  const Outcome fast = run(*root, X, nullptr, nullptr, true);
  const Outcome slow = run(*root, X, nullptr, nullptr, false);
  // Without this, two runs that both succeeded would pass the comparison below with empty
  // messages.
  EXPECT_FALSE(fast.error.empty());
  EXPECT_EQ(fast.error, slow.error);
}

// The element loops themselves at each width against one scalar operation per element.
TEST(ElementLoops, EveryWidthGivesTheScalarBits) {
  // 1037 leaves 5 elements over at eight per vector and 1 at four or two, so the remainder is
  // covered too. Specials sit at i % 13 == 0 in aa and at i % 13 == 9 in bb, so each meets an
  // ordinary number.
  const ArrayXXd aa = awkward(1, 1037), bb = awkward(1, 1037).reverse();
  const double* pa = aa.data();
  const double* pb = bb.data();
  const SimdLevel best = simd_level();
  for (const SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    set_simd_level(level);
    const auto n = aa.size();
    std::vector<double> o(static_cast<std::size_t>(n));
    // Recomputes each element with ref and compares it with o, which all the loops reuse, so a
    // check must directly follow its loop. NaNs must match bit for bit here, unlike in same_bits.
    // A failed assertion leaves only this lambda, and the test goes on.
    const auto check = [&](auto ref, const char* what) {
      for (Eigen::Index i = 0; i < n; ++i) {
        const double want = ref(i);
        ASSERT_EQ(std::memcmp(&o[static_cast<std::size_t>(i)], &want, sizeof want), 0)
            << what << " at " << i << " level " << static_cast<int>(simd_level());
      }
    };
    elem_binary(ElemOp::Add, pa, 0, pb, 0, o.data(), n);
    check([&](Eigen::Index i) { return pa[i] + pb[i]; }, "a+b");
    // A null pointer makes the number beside it the operand for every element.
    elem_binary(ElemOp::Sub, nullptr, 1.5, pb, 0, o.data(), n);
    check([&](Eigen::Index i) { return 1.5 - pb[i]; }, "1.5-b");
    elem_binary(ElemOp::Mul, pa, 0, nullptr, -3.0, o.data(), n);
    check([&](Eigen::Index i) { return pa[i] * -3.0; }, "a*-3");
    elem_binary(ElemOp::Div, pa, 0, pb, 0, o.data(), n);
    check([&](Eigen::Index i) { return pa[i] / pb[i]; }, "a/b");
    elem_unary(ElemUnary::Sqrt, pa, o.data(), n);
    check([&](Eigen::Index i) { return std::sqrt(pa[i]); }, "sqrt");
    elem_unary(ElemUnary::Square, pa, o.data(), n);
    check([&](Eigen::Index i) { return pa[i] * pa[i]; }, "square");
    elem_unary(ElemUnary::Negate, pa, o.data(), n);
    check([&](Eigen::Index i) { return -pa[i]; }, "negate");
    elem_unary(ElemUnary::Reciprocal, pa, o.data(), n);
    check([&](Eigen::Index i) { return 1.0 / pa[i]; }, "1/a");
    // Every fused form, against its steps one by one (volatile: no contraction into one).
    for (const ElemOp op : {ElemOp::Add, ElemOp::Sub, ElemOp::Mul, ElemOp::Div}) {
      for (int bits = 0; bits < 8; ++bits) {
        // The three bits run through all combinations of the flags: bits = 5 with Sub, for
        // instance, is sqrt(a*a - b).
        const FusedOp f{op, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        const auto step = [&](double x, double y) {
          volatile double u = f.square_a ? x * x : x;
          volatile double v = f.square_b ? y * y : y;
          // Indexed by the enum's value, so the order here must stay that of ElemOp: Add, Sub,
          // Mul, Div.
          const double ops[] = {u + v, u - v, u * v, u / v};
          volatile double r = ops[static_cast<int>(op)];
          return f.root ? std::sqrt(r) : static_cast<double>(r);
        };
        elem_fused(f, pa, 0, pb, 0, o.data(), n);
        check([&](Eigen::Index i) { return step(pa[i], pb[i]); }, "fused");
        // A number in first place is tried with the even values of bits, where the first operand
        // is not squared.
        if (!f.square_a) {
          elem_fused(f, nullptr, 0.75, pb, 0, o.data(), n);
          check([&](Eigen::Index i) { return step(0.75, pb[i]); }, "fused, number first");
        }
      }
    }
  }
  set_simd_level(best);
}

// sin, cos and exp take 8-wide vector variants where the processor has them; they must give
// what the 4-wide ones give.
TEST(ElementLoops, WideTranscendentalsMatchTheFourWideOnes) {
  const ParserEngine engine;
  const SimdLevel best = simd_level();
  // The level on entry decides, so this must come before any change to it.
  if (best != SimdLevel::Avx512) GTEST_SKIP() << "no 8-wide vector functions here";
  // Ordinary values reach about ±210, several turns of sin and cos, while x/40 keeps the exponent
  // within ±5.25. 4099 leaves three elements over at both widths.
  const Value X = Value::real_array(awkward(1, 4099) * 30.0, 2);
  for (const char* e : {"sin(x)", "cos(x)", "exp(x/40)", "log(abs(x))"}) {
    set_simd_level(SimdLevel::Avx2);
    const Value narrow = engine.evaluate(e, nullptr, &X);
    set_simd_level(SimdLevel::Avx512);
    const Value wide = engine.evaluate(e, nullptr, &X);
    EXPECT_TRUE(same_bits(narrow, wide)) << e;
  }
  set_simd_level(best);
}

}  // namespace
}  // namespace veltrano::expression
