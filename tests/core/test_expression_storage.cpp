// Large results live in blocks kept between evaluations: a block is handed out again only once
// nobody holds it, the idle ones stay within their bound, and a reused block gives the same
// results as fresh storage, on one thread and on several.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/expression/evaluator.h"
#include "core/expression/parser.h"
#include "core/expression/result_pool.h"
#include "core/parser_engine.h"

namespace veltrano::expression {
namespace {

constexpr std::size_t kLarge = kPooledBytes / sizeof(double) + 1000;  // just over the pool's floor

TEST(ResultStorage, ABlockIsHandedOutAgainOnlyOnceLetGo) {
  const double* first = nullptr;
  {
    const std::shared_ptr<double> a = result_storage(kLarge);
    first = a.get();
    const std::shared_ptr<double> copy = a;  // a second holder of the same block
    const std::shared_ptr<double> b = result_storage(kLarge);
    EXPECT_NE(b.get(), first);
  }
  // Both let go: the next result of that size takes one of them, and every element is usable.
  const std::shared_ptr<double> again = result_storage(kLarge);
  const std::shared_ptr<double> other = result_storage(kLarge);
  EXPECT_TRUE(again.get() == first || other.get() == first);
  for (std::size_t i = 0; i < kLarge; i += 512) again.get()[i] = other.get()[i] = 1.0;
  // Blocks start on a cache line.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again.get()) % 64, 0u);
  // Small results are plain allocations of their own.
  EXPECT_NE(result_storage(10).get(), result_storage(10).get());
  // A count whose bytes do not fit in a size is refused, not wrapped to a block of 2 MiB.
  constexpr std::size_t wraps =
      std::numeric_limits<std::size_t>::max() / sizeof(double) + 1 + kPooledBytes / sizeof(double);
  EXPECT_THROW(result_storage(wraps), std::bad_alloc);
}

TEST(ResultStorage, IdleBlocksStayWithinTheirBound) {
  // Never touched, so these take address space only.
  const std::size_t sizes[] = {8u << 20, 40u << 20, 80u << 20, 100u << 20, 120u << 20, 3u << 20};
  {
    std::vector<std::shared_ptr<double>> held;
    for (const std::size_t bytes : sizes) held.push_back(result_storage(bytes / sizeof(double)));
    held.push_back(result_storage((kPoolBytes + (4u << 20)) / sizeof(double)));  // never kept
  }
  EXPECT_LE(pooled_idle_bytes(), kPoolBytes);
  // A block let go waits for the next result of its size.
  const double* last = result_storage((3u << 20) / sizeof(double)).get();
  EXPECT_GT(pooled_idle_bytes(), 0u);
  EXPECT_EQ(last, result_storage((3u << 20) / sizeof(double)).get());
}

// Bit for bit, NaNs as NaNs.
bool same_bits(const Value& a, const Value& b) {
  if (a.kind() != b.kind() || a.rows() != b.rows() || a.cols() != b.cols()) return false;
  const auto da = a.real_data(), db = b.real_data();
  for (Eigen::Index i = 0; i < da.size(); ++i) {
    const double p = da.data()[i], q = db.data()[i];
    if (std::isnan(p) && std::isnan(q)) continue;
    if (std::memcmp(&p, &q, sizeof p) != 0) return false;
  }
  return true;
}

ArrayXXd grid(Eigen::Index n, double phase) {
  ArrayXXd a(n, n);
  for (Eigen::Index i = 0; i < a.size(); ++i)
    a.data()[i] = std::sin(0.001 * static_cast<double>(i) + phase) * 9.0;
  a(0, 0) = std::nan("");
  a(n - 1, n - 1) = -0.0;
  return a;
}

Value evaluated(const char* text, const Value& X, const Value& Y, bool tiled) {
  const bool before = set_tiled_evaluation(tiled);
  const NodePtr root = parse_expression(text);
  Value v = evaluate(*root, Scope{&X, &Y, nullptr, nullptr});
  set_tiled_evaluation(before);
  return v;
}

// Expressions of the tiled path, of the general one (a comparison) and with truth values; each
// result is over the pool's floor and overwrites blocks other results left behind.
const char* const kExpressions[] = {"sin(sqrt(x**2+y**2))", "x**2*exp(-x)+sin(3*x)",
                                    "(x > 0)*y - x%0.7", "x > y", "log(y)*cos(x) + tanh(x)"};

TEST(ResultStorage, ReusedBlocksGiveTheResultsOfFreshOnes) {
  const Eigen::Index n = 700;  // 3.9 MB a result
  const Value X = Value::real_array(grid(n, 0.0), 2), Y = Value::real_array(grid(n, 1.0), 2);
  std::vector<Value> expected;
  for (const char* e : kExpressions) expected.push_back(evaluated(e, X, Y, false));
  // A held result stays as it was while others are made and let go around it.
  const Value held = evaluated("x*y", X, Y, true);
  const Value held_copy = Value::real_array(ArrayXXd(held.real_data()), 2);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < std::size(kExpressions); ++k) {
      SCOPED_TRACE(kExpressions[k]);
      EXPECT_TRUE(same_bits(evaluated(kExpressions[k], X, Y, true), expected[k]));
      EXPECT_TRUE(same_bits(evaluated(kExpressions[k], X, Y, false), expected[k]));
    }
  }
  EXPECT_TRUE(same_bits(held, held_copy));
}

TEST(ResultStorage, ConcurrentEvaluationsKeepTheirOwnBlocks) {
  const Eigen::Index n = 600;
  const Value X = Value::real_array(grid(n, 0.5), 2), Y = Value::real_array(grid(n, 2.0), 2);
  std::vector<Value> expected;
  for (const char* e : kExpressions) expected.push_back(evaluated(e, X, Y, false));
  const ParserEngine engine;
  std::vector<int> wrong(std::size(kExpressions), 0);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < std::size(kExpressions); ++k) {
    threads.emplace_back([&, k] {
      const Function2D f = engine.build_2d_function(kExpressions[k], nullptr);
      std::vector<Value> kept;  // some results held across the next evaluations
      for (int i = 0; i < 12; ++i) {
        Value v = f(X, Y);
        if (!same_bits(v, expected[k])) ++wrong[k];
        if (i % 3 == 0) kept.push_back(std::move(v));
      }
      for (const Value& v : kept)
        if (!same_bits(v, expected[k])) ++wrong[k];
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < std::size(kExpressions); ++k)
    EXPECT_EQ(wrong[k], 0) << kExpressions[k];
}

}  // namespace
}  // namespace veltrano::expression
