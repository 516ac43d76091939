/*
 * Calls the tick functions on fixed ranges and compares whole results: where ticks fall on linear
 * and logarithmic axes, how they are labelled, and which minor ticks fill the gaps. The functions
 * keep no state between calls here. Positions from the tick functions are plain vectors that go on
 * to the label formatter, which returns the labels together with one offset text for the whole
 * axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "plot/ticker.h"

using namespace veltrano::plot;

// The count n limits the intervals, not the ticks: 1000 to 5000 with n = 4 gives four steps of
// 1000 and so five ticks. For 0 to 1 with n = 9 a step of 0.1 would need ten intervals, so the
// step is 0.2.
TEST(Ticker, NiceNumbers) {
  struct Case {
    double lo, hi;
    int n;
    std::vector<double> want;
  };
  const Case cases[] = {
      {-10.5, 10.5, 9, {-10, -7.5, -5, -2.5, 0, 2.5, 5, 7.5, 10}},
      {0, 1, 9, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {-1.1, 1.1, 9, {-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1}},
      {0.3, 6.3, 9, {1, 2, 3, 4, 5, 6}},
      {1000, 5000, 4, {1000, 2000, 3000, 4000, 5000}},
      {3, 2, 9, {2, 2.2, 2.4, 2.6, 2.8, 3}},  // reversed limits
      {-0.055, 0.055, 9, {-0.04, -0.02, 0, 0.02, 0.04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    const auto t = nice_ticks(c.lo, c.hi, c.n);
    // A wrong count ends the test here, before the loop could index past the end of the expected
    // list.
    ASSERT_EQ(t.size(), c.want.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.want[i], 1e-12);
  }
  EXPECT_TRUE(nice_ticks(NAN, 1, 9).empty());
  EXPECT_EQ(nice_ticks(2, 2, 9).size(), 1u);
}

TEST(Ticker, LabelsUseFewestDecimalsMinusSignAndOffset) {
  auto l = format_ticks({-1, -0.5, 0, 0.5, 1});
  EXPECT_EQ(l.labels, (std::vector<std::string>{"\u22121.0", "\u22120.5", "0.0", "0.5", "1.0"}));
  EXPECT_EQ(l.offset_text, "");
  l = format_ticks({-10, -5, 0, 5, 10});
  EXPECT_EQ(l.labels.front(), "\u221210");
  EXPECT_EQ(l.labels[2], "0");
  l = format_ticks({0, 0.25, 0.5});
  EXPECT_EQ(l.labels[1], "0.25");
  // The labels are multiples of the offset text: 3e5 is written as 3 beside 1e5.
  l = format_ticks({0, 1e5, 2e5, 3e5});
  EXPECT_EQ(l.labels, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(l.offset_text, "1e5");
  l = format_ticks({-1e-4, 0, 1e-4});
  EXPECT_EQ(l.labels.back(), "1");
  EXPECT_EQ(l.offset_text, "1e\u22124");
}

// A tick's value is its label times the power of ten plus the number after the plus sign. Under
// 1e−4+1234.568 the value 1234.5675 reads −5. Without the offset such labels would be long and
// nearly alike.
TEST(Ticker, TinySpansBesideLargeValuesShowAnOffsetAndDistinctLabels) {
  struct Case {
    double lo, hi;
    std::string offset;
  };
  const Case cases[] = {
      {1e6 - 0.001, 1e6 + 0.001, "1e\u22123+1e6"}, {10000, 10001, "+1e4"},
      {-250000.5, -250000.1, "\u22122.5e5"},       {1234.5671, 1234.5679, "1e\u22124+1234.568"},
      {0.999999, 1.000001, "1e\u22126+1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    const auto t = nice_ticks(c.lo, c.hi, 6);
    ASSERT_GE(t.size(), 3u);
    const auto l = format_ticks(t);
    EXPECT_EQ(l.offset_text, c.offset);
    const std::set<std::string> distinct(l.labels.begin(), l.labels.end());
    EXPECT_EQ(distinct.size(), l.labels.size());
    for (const auto& s : l.labels) EXPECT_LE(s.size(), 10u) << s;  // bytes: the minus takes three
  }
  // An ordinary range keeps its plain labels.
  EXPECT_EQ(format_ticks({1000, 1000.5, 1001}).offset_text, "");
}

// Equal limits move apart by 5% of their value, so 2 becomes 1.9 to 2.1. Zero has no size to
// scale, so it gets a fixed 0.05 each way. The comparison is exact, so even a rounding change
// fails.
TEST(Ticker, NonsingularWidensEqualLimits) {
  EXPECT_EQ(nonsingular(2, 2), std::make_pair(1.9, 2.1));
  EXPECT_EQ(nonsingular(0, 0), std::make_pair(-0.05, 0.05));
  EXPECT_EQ(nonsingular(1, 3), std::make_pair(1.0, 3.0));
  EXPECT_EQ(nonsingular(NAN, 3), std::make_pair(0.0, 1.0));
}

TEST(Ticker, LogarithmicTicksAtDecadesWithMinorsBetween) {
  struct Case {
    double lo, hi;
    int n;
    std::vector<double> want;
  };
  const Case cases[] = {
      {1, 1e4, 9, {1, 10, 100, 1e3, 1e4}},
      {1e-3, 1e9, 5, {1e-3, 1, 1e3, 1e6, 1e9}},  // every third decade
      {0.5, 20, 9, {1, 10}},
      {2, 8, 9, {2, 5}},                    // no decade inside: 1, 2, 5 times them
      {2.1, 2.9, 4, {2.2, 2.4, 2.6, 2.8}},  // not even those: linear ticks
      {1e4, 1, 9, {1, 10, 100, 1e3, 1e4}},  // inverted limits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    const auto t = log_ticks(c.lo, c.hi, c.n);
    ASSERT_EQ(t.size(), c.want.size());
    // Compared as a ratio, since one absolute tolerance cannot suit both 1e-3 and 1e9.
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i] / c.want[i], 1, 1e-12);
  }
  EXPECT_TRUE(log_ticks(-1, 10, 9).empty());
  EXPECT_EQ(format_log_ticks({1e-3, 1, 100}).labels,
            (std::vector<std::string>{"10\u207b\u00b3", "10\u2070", "10\u00b2"}));
  EXPECT_EQ(format_log_ticks({2, 5}).labels, (std::vector<std::string>{"2", "5"}));

  // Multiples 2 to 9 of 1 and of 10 make 8 + 8 = 16, from 2 to 90.
  const auto minor = log_minor_ticks(1, 100, {1, 10, 100});
  ASSERT_EQ(minor.size(), 16u);
  EXPECT_NEAR(minor.front(), 2, 1e-12);
  EXPECT_NEAR(minor.back(), 90, 1e-12);
  // Skipped decades are the minor ticks.
  const auto skipped = log_minor_ticks(1e-3, 1e9, {1e-3, 1, 1e3, 1e6, 1e9});
  // 1e-3 to 1e9 spans 13 decades; five are major, leaving eight.
  EXPECT_EQ(skipped.size(), 8u);

  const auto lin = linear_minor_ticks(-0.1, 1.05, {0, 0.5, 1});  // step 5: five parts
  EXPECT_EQ(lin.size(), 9u);  // -0.1 beyond the first major, then four in each interval
  EXPECT_NEAR(lin.front(), -0.1, 1e-12);
  EXPECT_EQ(linear_minor_ticks(0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}).size(), 15u);  // step 2: four
}
